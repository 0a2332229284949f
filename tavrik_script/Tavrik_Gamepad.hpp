#pragma once
// One gamepad: ten logical keys mapped to the platform's keys and stored
// under the pad's id, polled every frame, the stick's four directions with a
// short lock-out, and the window in which the player reassigns keys.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Tavrik.hpp"
#include "Tavrik_UI.hpp"
#include "engine/engine.hpp"

class Tavrik_Box_Btn_Item;

// What a game may implement to take the ten keys.
class Tavrik_Gamepad_Event {
  public:
    virtual ~Tavrik_Gamepad_Event() = default;
    virtual void gamepad_keydown_down() = 0;
    virtual void gamepad_keydown_right() = 0;
    virtual void gamepad_keydown_left() = 0;
    virtual void gamepad_keydown_up() = 0;
    virtual void gamepad_keydown_select() = 0;
    virtual void gamepad_keydown_start() = 0;
    virtual void gamepad_keydown_y() = 0;
    virtual void gamepad_keydown_x() = 0;
    virtual void gamepad_keydown_a() = 0;
    virtual void gamepad_keydown_b() = 0;
};

class Tavrik_Gamepad : public engine::Component {
  public:
    static constexpr int kKeys = 10;
    // Logical keys by index.
    enum Key : int { up = 0, right, left, down, select, start, y, x, a, b };
    // After a stick direction fires, nothing is read for this long.
    static constexpr float kStickLock = 0.5f;
    // A pressed key stays on show this long before the next one is asked.
    static constexpr float kAssignDelay = 0.3f;

    Tavrik* tavrik = nullptr;
    std::string id_gamepad;
    engine::Ref<Tavrik_UI> UI;
    engine::Ref<engine::Object> panel_gamepad;
    engine::Ref<engine::Object> panel_setup_button_gamepad;
    engine::Ref<engine::Object> obj_btn_edit_all;
    engine::Ref<engine::Object> obj_btn_edit_all_done;
    engine::Ref<engine::Object> obj_btn_set_default;
    engine::Ref<engine::Text> txt_gamepad_name;
    engine::Ref<engine::Text> txt_gamepad_name_func_game;
    engine::Ref<engine::Text> txt_gamepad_name_func_menu;
    std::array<std::string, kKeys> s_tip_gamepad_func_game;
    std::array<std::string, kKeys> s_tip_gamepad_func_menu;
    // Each has a child text that shows the assigned key's name.
    std::array<engine::Ref<engine::Button>, kKeys> btn_gamepad;
    std::vector<engine::Ref<engine::Image>> img_gamepad_mapping;
    std::array<engine::SpritePtr, kKeys> sp_icon_func_gamepad;
    engine::Ref<engine::Image> img_icon_func_gamepad;
    engine::Ref<engine::Text> Text_set_gamepad_name;
    engine::Ref<engine::Text> Text_id_gamepad;
    engine::Color32 color_no_set_gamepad{255, 255, 255, 255};
    std::array<On_event_change, kKeys> on_button_gamepad;
    On_event_change on_joystick_right;
    On_event_change on_joystick_left;
    On_event_change on_joystick_up;
    On_event_change on_joystick_down;
    std::array<engine::KeyCode, kKeys> key_code_gamepad{};
    bool is_use_gamepad = true;
    bool is_setup_gamepad = false;
    bool is_mapping = false;
    bool is_joystick = false;
    bool is_joystick_press = true;
    bool is_edit_all_gamepad = false;
    std::int32_t index_setup_gamepad = 0;
    std::int32_t index_button_setup_gamepad = 0;
    std::array<engine::KeyCode, kKeys> KeyCode_default{};

    // The stored setting of logical key `index`.
    std::string key_setting(int index) const;

    void set_tavrik(Tavrik* t);
    void set_KeyCode_default(const std::array<engine::KeyCode, kKeys>& keys);
    void set_id_gamepad(std::string s_id);
    const std::string& get_id_gamepad() const { return id_gamepad; }
    void load_gamepad_data();

    void set_gamepad_keydown_up(On_event_change act) { on_button_gamepad[up] = std::move(act); }
    void set_gamepad_keydown_right(On_event_change act) {
        on_button_gamepad[right] = std::move(act);
    }
    void set_gamepad_keydown_left(On_event_change act) { on_button_gamepad[left] = std::move(act); }
    void set_gamepad_keydown_down(On_event_change act) { on_button_gamepad[down] = std::move(act); }
    void set_gamepad_keydown_select(On_event_change act) {
        on_button_gamepad[select] = std::move(act);
    }
    void set_gamepad_keydown_start(On_event_change act) {
        on_button_gamepad[start] = std::move(act);
    }
    void set_gamepad_keydown_y(On_event_change act) { on_button_gamepad[y] = std::move(act); }
    void set_gamepad_keydown_x(On_event_change act) { on_button_gamepad[x] = std::move(act); }
    void set_gamepad_keydown_a(On_event_change act) { on_button_gamepad[a] = std::move(act); }
    void set_gamepad_keydown_b(On_event_change act) { on_button_gamepad[b] = std::move(act); }
    void set_gamepad_Joystick_right(On_event_change act) { on_joystick_right = std::move(act); }
    void set_gamepad_Joystick_left(On_event_change act) { on_joystick_left = std::move(act); }
    void set_gamepad_Joystick_up(On_event_change act) { on_joystick_up = std::move(act); }
    void set_gamepad_Joystick_down(On_event_change act) { on_joystick_down = std::move(act); }
    void set_list_tip_gamepad(const std::array<std::string, kKeys>& s_list_tip) {
        s_tip_gamepad_func_game = s_list_tip;
    }
    void set_joystick_enable_play(bool is_play) { is_joystick = is_joystick_press = is_play; }
    void delay_function(On_event_change act_func, float timer);

    void show_setting_gamepad();
    void close_setting_gamepad();
    void setup_button_gamepad(std::int32_t index_btn);
    void btn_edit_all_gamepad();
    void btn_set_default_gamepad();
    // Ends an assign-all walk before its last key.
    void btn_edit_all_done_gamepad();
    void change_status_use_gamepad(Tavrik_Box_Btn_Item& item_btn_extension);
    bool get_status_use_gampead() const { return is_use_gamepad; }

    void update(float dt) override;

  private:
    engine::Task act_delay(On_event_change act_func, float timer);
    void assign_key(engine::KeyCode key);
    void finish_setup();
    void clear_duplicate(engine::KeyCode key);
    void rest_colors();
    void show_key_name(int index, engine::KeyCode key);
    engine::Prefs* prefs() const;

    // A key was taken and the question ends shortly.
    bool is_assign_pending_ = false;
};
