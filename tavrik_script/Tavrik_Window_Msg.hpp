#pragma once
// The message dialog: a title, an icon, a text and a row of buttons.
#include <cstdint>
#include <string>

#include "Tavrik.hpp"
#include "Tavrik_UI.hpp"

enum class Msg_Icon : std::int32_t { Alert = 0, Error = 1, Success = 2, Question = 3 };

class Tavrik_Window_Msg : public engine::Component {
  public:
    engine::Ref<Tavrik_UI> UI;
    engine::Ref<Tavrik> tavrik;
    engine::SpritePtr icon_msg_alert;
    engine::SpritePtr icon_msg_error;
    engine::SpritePtr icon_msg_success;
    engine::SpritePtr icon_msg_question;
    engine::Ref<engine::Image> icon_msg_img;
    engine::Ref<engine::Text> msg_title;
    engine::Ref<engine::Text> msg_txt;
    engine::Ref<engine::Object> panel_msg_btn;
    engine::Template item_btn_msg_prefab;
    // The way out of a dialog without buttons of its own, shown until a
    // button is added: a touch screen has no back key.
    engine::Ref<engine::Object> obj_btn_close;

    void load(Tavrik& tavrik);
    void set_title(std::string s);
    void set_msg(std::string s);
    void set_icon(Msg_Icon icon);
    void set_icon_customer(engine::SpritePtr sp);
    // A button that runs `act` only; the dialog stays open.
    engine::Object* add_btn_msg(std::string txt, On_event_change act);
    void update_btns_gamepad_console();
    // The close control and a tap beside the panel: closes a dialog that has
    // no buttons; one with buttons is answered through them and stays.
    void btn_close();
    bool has_btn_msg() const;
    void close();
};
