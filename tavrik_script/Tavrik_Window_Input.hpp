#pragma once
// The single-value input window: a text field or a slider and a done button.
#include <cstdint>
#include <string>

#include "Tavrik.hpp"
#include "Tavrik_UI.hpp"

enum class Window_Input_value_Type : std::int32_t { input_field = 0, slider = 1 };

class Tavrik_Window_Input : public engine::Component {
  public:
    engine::Ref<Tavrik_UI> UI;
    engine::Ref<engine::Text> title;
    engine::Ref<engine::Text> tip;
    engine::Ref<engine::Image> img_icon;
    engine::Ref<engine::InputField> inp_text;
    engine::Ref<engine::Slider> inp_slider;
    Act_text act_done;
    engine::Ref<Tavrik> tavrik;
    Window_Input_value_Type type_input = Window_Input_value_Type::input_field;

    void load(Tavrik& cr);
    void set_inp_type(Window_Input_value_Type t);
    void set_icon(engine::SpritePtr sp_icon);
    void set_title(std::string s_title);
    void set_tip(std::string s_tip);
    // A slider takes the text as a decimal number; a text that is not one leaves it as it was.
    void set_val(const std::string& s_val);
    std::string get_val() const;
    // The done button: hands the value over; the window stays open.
    void inp_done_act();
    void set_act_done(Act_text act) { act_done = std::move(act); }
    void close();
};
