#pragma once
// A gamepad and its key-mapping window. For now only the part the window
// stack needs: the panel that is hidden instead of destroying the window.
#include <string>

#include "engine/engine.hpp"

class Tavrik_Box_Btn_Item;

class Tavrik_Gamepad : public engine::Component {
  public:
    engine::Ref<engine::Object> panel_gamepad;
    std::string id_gamepad;
    bool is_use_gamepad = true;

    void show_setting_gamepad() {}
    void change_status_use_gamepad(Tavrik_Box_Btn_Item& item_btn_extension) {
        (void)item_btn_extension;
    }
};
