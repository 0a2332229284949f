/*
 * Gathers a window's navigable buttons, tints its themed images and texts, and closes it through
 * the hub's window stack when it is listed there.
 */
#include "Tavrik_UI.hpp"

#include "Tavrik.hpp"
#include "Tavrik_Gamepad.hpp"

std::vector<engine::Ref<engine::Object>> Tavrik_UI::get_list_btn() const {
    std::vector<engine::Ref<engine::Object>> list;
    for (const auto& area : area_btns) {
        if (!area) continue;
        for (const auto& child : area->children()) {
            // Children already marked as destroyed can still be listed by their container, so they
            // are left out of the navigation.
            if (!child->destroyed()) list.emplace_back(child.get());
        }
    }
    for (const auto& obj : obj_gamepad) {
        if (obj) list.push_back(obj);
    }
    return list;
}

void Tavrik_UI::set_theme(engine::Color32 color) {
    const engine::Color c = engine::to_color(color);
    for (auto& img : emp_theme) {
        if (img) img->color = c;
    }
    for (auto& txt : emp_theme_txt) {
        if (txt) txt->color = c;
    }
}

void Tavrik_UI::close() {
    bool destroyed = false;
    if (Tavrik* hub = find_tavrik(scene())) {
        // Looked up by identity: the stored index goes stale once an earlier
        // window leaves the stack, and would close a different window.
        int index = hub->index_of_window(&object());
        if (index >= 0) destroyed = hub->close_window(index);
    }
    // Fallback for a window the hub did not destroy, or when no hub is found. An object carrying a
    // Tavrik_Gamepad is kept.
    if (!destroyed && !object().destroyed() && !get_component<Tavrik_Gamepad>()) {
        object().destroy();
    }
}
