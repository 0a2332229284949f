#pragma once
// A labelled button with an optional icon (button panels, the exit window's
// app list, the hub's create_button).
#include "Tavrik.hpp"

class Tavrik_Button_Item : public engine::Component {
  public:
    engine::Ref<engine::Text> txt_val;
    engine::Ref<engine::Image> img_icon;
    engine::Ref<engine::Image> img_bk;
    On_event_change act;

    // The button's press calls it.
    void on_click();
    void set_act_click(On_event_change act_event) { act = std::move(act_event); }
    void set_bk_color(engine::Color32 color_bk);
    void set_label_color(engine::Color32 color_label);
    void set_icon(engine::SpritePtr sp_icon);
    void set_icon_white(engine::SpritePtr sp_icon);
    void set_label(std::string s_txt);
};
