#pragma once
// A small icon button: in a box's header, or at the end of a box item as
// its extension button (delete, show password, ...).
#include "Tavrik.hpp"

class Tavrik_Box_Btn_Item : public engine::Component {
  public:
    engine::Ref<engine::Image> icon;
    // A word beside the icon saying what the button does; the scene's
    // template may leave it out.
    engine::Ref<engine::Text> txt_label;
    On_event_change act_click;

    // The button's press calls it.
    void click();
    void set_act(On_event_change act) { act_click = std::move(act); }
    void set_icon(engine::SpritePtr sp);
    void set_icon_color(engine::Color32 color);
    // Shows `s_label` beside the icon; an empty text hides it.
    void set_label(std::string s_label);
    // Tint of the button's own background (the image on its object).
    void set_color(engine::Color32 color);
};
