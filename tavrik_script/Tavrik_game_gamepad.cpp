// Gamepads of the game services: creation and detection of controllers.
#include "Tavrik_Gamepad.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_game.hpp"

void Tavrik_game::load_gamepads() {
    if (detection_task_) stop_task(detection_task_);
    detection_task_ = 0;
    Tavrik* h = hub();
    if (!h || h->type_control == TypeControl::None) return;
    // A second start-up (after erasing all data) keeps the gamepads the game
    // made at its start: they live on and poll their keys, and nothing makes
    // them again, so dropping them would take their settings rows for good.
    // Their stored keys are gone with the rest: they read their defaults.
    std::erase_if(list_gamepad, [](const auto& pad) { return !pad; });
    for (const auto& pad : list_gamepad) pad->load_gamepad_data();
    detection_task_ = start_task(detection_gamepad());
    // The engine has no focus navigation of its own to switch off: the
    // console navigation is the only one.
}

Tavrik_Gamepad* Tavrik_game::create_gamepad(const std::string& s_id_gamepad) {
    if (!obj_gamepad_prefab) return nullptr;
    engine::Object* canvas = scene().find("Canvas");
    engine::Object* obj = scene().instantiate(obj_gamepad_prefab, canvas);
    if (!obj) return nullptr;
    auto* pad = obj->get_component<Tavrik_Gamepad>();
    if (!pad) {
        obj->destroy();
        return nullptr;
    }
    obj->rect.stretch();
    obj->rect.local_scale = {1, 1, 1};
    pad->set_tavrik(hub());
    pad->set_id_gamepad(s_id_gamepad);
    pad->load_gamepad_data();
    if (pad->panel_gamepad) pad->panel_gamepad->set_active(false);
    list_gamepad.emplace_back(pad);
    return pad;
}

engine::Task Tavrik_game::detection_gamepad() {
    for (;;) {
        co_await engine::wait_seconds(kDetectionPeriod);
        const engine::Input* in = platform().input;
        const std::vector<std::string> names =
            in ? in->controller_names() : std::vector<std::string>{};
        if (!names.empty()) {
            for (std::size_t i = list_gamepad.size(); i-- > 0;) {
                Tavrik_Gamepad* pad = list_gamepad[i].get();
                if (!pad) continue;
                const bool present = i < names.size();
                if (present && pad->txt_gamepad_name) pad->txt_gamepad_name->text = names[i];
                pad->is_joystick = present;
                pad->is_joystick_press = present;
            }
        }
        if (act_handle_detection) {
            auto act = act_handle_detection;
            act(!names.empty());
        }
    }
}
