#include "Tavrik_Gamepad.hpp"

#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_game.hpp"

namespace {

const char* const kDefaultKeys[Tavrik_Gamepad::kKeys] = {
    "UpArrow", "RightArrow", "LeftArrow", "DownArrow", "Joystick1Button0",
    "Return",  "W",          "D",         "S",         "A"};

const engine::Color kWhite{1, 1, 1, 1};

}  // namespace

std::string Tavrik_Gamepad::key_setting(int index) const {
    return id_gamepad + "_gamepad_" + std::to_string(index);
}

engine::Prefs* Tavrik_Gamepad::prefs() const {
    return object().scene() ? platform().prefs : nullptr;
}

void Tavrik_Gamepad::set_tavrik(Tavrik* t) {
    tavrik = t;
    for (int i = 0; i < kKeys; ++i) KeyCode_default[i] = engine::key_code(kDefaultKeys[i]);
}

void Tavrik_Gamepad::set_KeyCode_default(const std::array<engine::KeyCode, kKeys>& keys) {
    KeyCode_default = keys;
    load_gamepad_data();
}

void Tavrik_Gamepad::set_id_gamepad(std::string s_id) {
    id_gamepad = std::move(s_id);
    if (Text_id_gamepad) Text_id_gamepad->text = id_gamepad;
}

void Tavrik_Gamepad::load_gamepad_data() {
    engine::Prefs* p = prefs();
    for (int i = 0; i < kKeys; ++i) {
        std::string name = p ? p->get_string(key_setting(i)) : std::string();
        key_code_gamepad[i] = name.empty() ? KeyCode_default[i] : engine::key_code(name);
    }
}

void Tavrik_Gamepad::delay_function(On_event_change act_func, float timer) {
    start_task(act_delay(std::move(act_func), timer));
}

engine::Task Tavrik_Gamepad::act_delay(On_event_change act_func, float timer) {
    if (act_func) act_func();
    co_await engine::wait_seconds(timer);
    is_joystick_press = true;
}

void Tavrik_Gamepad::update(float dt) {
    (void)dt;
    if (!is_use_gamepad) return;
    const engine::Input* in = platform().input;
    if (!in) return;
    // A full-screen advertisement takes the keys: nothing below it moves.
    if (platform().ads && platform().ads->covers_screen()) return;

    if (is_joystick && is_joystick_press) {
        float h = in->get_axis_raw("Horizontal");
        float v = in->get_axis_raw("Vertical");
        const On_event_change* fire = nullptr;
        if (h >= 1 && on_joystick_right) {
            fire = &on_joystick_right;
        } else if (h <= -1 && on_joystick_left) {
            fire = &on_joystick_left;
        } else if (v >= 1 && on_joystick_up) {
            fire = &on_joystick_up;
        } else if (v <= -1 && on_joystick_down) {
            fire = &on_joystick_down;
        }
        if (fire) {
            is_joystick_press = false;
            delay_function(*fire, kStickLock);
            return;
        }
    }

    const bool any_down = !in->keys_down().empty();
    if (is_setup_gamepad) {
        // Mouse buttons are not keys; the click that pressed a mapping button
        // must not become its key.
        if (!any_down || in->get_mouse_button_down(0) || is_assign_pending_) return;
        for (engine::KeyCode key : engine::all_keys()) {
            if (in->key_down(key)) {
                assign_key(key);
                break;
            }
        }
        return;
    }

    if (!any_down || !is_joystick_press) return;
    std::array<bool, kKeys> pressed{};
    for (int i = 0; i < kKeys; ++i) pressed[i] = in->key_down(key_code_gamepad[i]);
    if (is_mapping) {
        for (std::size_t i = 0; i < img_gamepad_mapping.size(); ++i) {
            if (!img_gamepad_mapping[i]) continue;
            bool black = i < pressed.size() && pressed[i];
            img_gamepad_mapping[i]->color = black ? engine::Color{0, 0, 0, 1} : kWhite;
        }
    }
    // Copies: a callback may replace the callbacks or close this pad's window.
    const auto callbacks = on_button_gamepad;
    for (int i = 0; i < kKeys; ++i) {
        if (pressed[i] && callbacks[i]) callbacks[i]();
    }
}

void Tavrik_Gamepad::assign_key(engine::KeyCode key) {
    clear_duplicate(key);
    const int i = index_setup_gamepad;
    if (Text_set_gamepad_name) {
        Text_set_gamepad_name->text = engine::key_name(key);
        Text_set_gamepad_name->color = {1, 0, 0, 1};
    }
    show_key_name(i, key);
    key_code_gamepad[i] = key;
    if (engine::Prefs* p = prefs()) p->set_string(key_setting(i), engine::key_name(key));
    rest_colors();
    // One key per question: a second key in the next frames would otherwise
    // finish the question twice and skip a key of the walk.
    is_assign_pending_ = true;
    auto self = engine::Ref<Tavrik_Gamepad>(this);
    auto done = [self] {
        if (self) self->finish_setup();
    };
    if (tavrik) {
        tavrik->delay_function(kAssignDelay, done);
    } else {
        start_task([](On_event_change act, float t) -> engine::Task {
            co_await engine::wait_seconds(t);
            act();
        }(done, kAssignDelay));
    }
}

void Tavrik_Gamepad::finish_setup() {
    is_assign_pending_ = false;
    is_mapping = true;
    if (panel_setup_button_gamepad) panel_setup_button_gamepad->set_active(false);
    if (is_edit_all_gamepad) {
        ++index_button_setup_gamepad;
        if (index_button_setup_gamepad < kKeys) {
            setup_button_gamepad(index_button_setup_gamepad);
            return;
        }
        is_edit_all_gamepad = false;
        is_setup_gamepad = false;
        if (obj_btn_edit_all) obj_btn_edit_all->set_active(true);
        if (obj_btn_edit_all_done) obj_btn_edit_all_done->set_active(false);
        if (obj_btn_set_default) obj_btn_set_default->set_active(true);
    } else {
        is_setup_gamepad = false;
    }
}

void Tavrik_Gamepad::clear_duplicate(engine::KeyCode key) {
    engine::Prefs* p = prefs();
    for (int i = 0; i < kKeys; ++i) {
        if (key_code_gamepad[i] != key) continue;
        key_code_gamepad[i] = engine::KeyCode::None;
        if (p) p->delete_key(key_setting(i));
        show_key_name(i, engine::KeyCode::None);
    }
}

void Tavrik_Gamepad::show_key_name(int index, engine::KeyCode key) {
    if (index < 0 || index >= kKeys || !btn_gamepad[index]) return;
    engine::Object& row = btn_gamepad[index]->object();
    engine::Object* named = row.find_descendant("txt_key_name");
    auto* label = named ? named->get_component<engine::Text>()
                        : row.get_component_in_children<engine::Text>();
    if (label) label->text = engine::key_name(key);
}

void Tavrik_Gamepad::rest_colors() {
    for (auto& btn : btn_gamepad) {
        if (!btn) continue;
        if (auto* img = btn->object().get_component<engine::Image>())
            img->color = engine::to_color(color_no_set_gamepad);
    }
    for (auto& img : img_gamepad_mapping) {
        if (img) img->color = kWhite;
    }
}

void Tavrik_Gamepad::setup_button_gamepad(std::int32_t index_btn) {
    if (index_btn < 0 || index_btn >= kKeys) return;
    is_mapping = false;
    rest_colors();
    index_setup_gamepad = index_btn;
    if (btn_gamepad[index_btn] && tavrik) {
        if (auto* img = btn_gamepad[index_btn]->object().get_component<engine::Image>())
            img->color = engine::to_color(tavrik->color_highlight);
    }
    if (txt_gamepad_name_func_game)
        txt_gamepad_name_func_game->text = s_tip_gamepad_func_game[index_btn];
    if (txt_gamepad_name_func_menu)
        txt_gamepad_name_func_menu->text = s_tip_gamepad_func_menu[index_btn];
    if (img_icon_func_gamepad) img_icon_func_gamepad->sprite = sp_icon_func_gamepad[index_btn];
    if (Text_set_gamepad_name) {
        Text_set_gamepad_name->text = engine::key_name(key_code_gamepad[index_btn]);
        Text_set_gamepad_name->color = {0, 0, 1, 1};
    }
    is_setup_gamepad = true;
    if (panel_setup_button_gamepad) panel_setup_button_gamepad->set_active(true);
}

void Tavrik_Gamepad::btn_edit_all_gamepad() {
    is_edit_all_gamepad = true;
    if (obj_btn_edit_all) obj_btn_edit_all->set_active(false);
    if (obj_btn_edit_all_done) obj_btn_edit_all_done->set_active(true);
    if (obj_btn_set_default) obj_btn_set_default->set_active(false);
    index_button_setup_gamepad = 0;
    setup_button_gamepad(0);
}

void Tavrik_Gamepad::btn_edit_all_done_gamepad() {
    is_edit_all_gamepad = false;
    is_setup_gamepad = false;
    is_mapping = true;
    rest_colors();
    if (panel_setup_button_gamepad) panel_setup_button_gamepad->set_active(false);
    if (obj_btn_edit_all) obj_btn_edit_all->set_active(true);
    if (obj_btn_edit_all_done) obj_btn_edit_all_done->set_active(false);
    if (obj_btn_set_default) obj_btn_set_default->set_active(true);
}

void Tavrik_Gamepad::btn_set_default_gamepad() {
    rest_colors();
    key_code_gamepad = KeyCode_default;
    engine::Prefs* p = prefs();
    for (int i = 0; i < kKeys; ++i) {
        if (p) p->delete_key(key_setting(i));
        show_key_name(i, KeyCode_default[i]);
    }
    if (panel_setup_button_gamepad) panel_setup_button_gamepad->set_active(false);
}

void Tavrik_Gamepad::show_setting_gamepad() {
    is_use_gamepad = true;
    object().set_as_last_sibling();
    if (UI && tavrik) UI->set_theme(tavrik->color_highlight);
    if (panel_gamepad) panel_gamepad->set_active(true);
    if (panel_setup_button_gamepad) panel_setup_button_gamepad->set_active(false);
    rest_colors();
    for (int i = 0; i < kKeys; ++i) show_key_name(i, key_code_gamepad[i]);
    is_setup_gamepad = false;
    is_assign_pending_ = false;
    if (obj_btn_edit_all) obj_btn_edit_all->set_active(true);
    if (obj_btn_edit_all_done) obj_btn_edit_all_done->set_active(false);
    if (obj_btn_set_default) obj_btn_set_default->set_active(true);
    if (txt_gamepad_name) {
        const auto names =
            platform().input ? platform().input->controller_names() : std::vector<std::string>{};
        txt_gamepad_name->object().set_active(!names.empty());
        if (!names.empty()) txt_gamepad_name->text = names.back();
    }
    object().name = "Window_Gamepad";
    object().rect.local_z = 0;
    object().rect.anchored_position = {0, 0};
    object().rect.rotation = 0;
    if (tavrik) {
        // Opened again while on the stack: it moves to the top instead of
        // standing there twice.
        int at = tavrik->index_of_window(&object());
        if (at >= 0) tavrik->list_Window.erase(tavrik->list_Window.begin() + at);
        tavrik->add_window(&object());
    }
    is_mapping = true;
    if (tavrik && tavrik->game && UI)
        tavrik->game->set_list_button_gamepad_console(UI->get_list_btn(), 100);
}

void Tavrik_Gamepad::close_setting_gamepad() {
    is_mapping = false;
    if (panel_gamepad) panel_gamepad->set_active(false);
    if (UI) UI->close();
}

void Tavrik_Gamepad::change_status_use_gamepad(Tavrik_Box_Btn_Item& item_btn_extension) {
    is_use_gamepad = !is_use_gamepad;
    if (tavrik) {
        tavrik->show_msg("Gamepad",
                         is_use_gamepad ? "Enabled and used this gamepad!"
                                        : "Disabled and do not use this handle!",
                         Msg_Icon::Alert);
        item_btn_extension.set_icon(is_use_gamepad ? tavrik->icon_tavrik_gamepad_off
                                                   : tavrik->icon_tavrik_gamepad_on);
    }
}
