#include "Tavrik_Window_Exit.hpp"

#include "Tavrik_Button_Item.hpp"

void Tavrik_Window_Exit::btn_close() {
    if (UI) {
        UI->close();
    } else {
        object().destroy();
    }
}

void Tavrik_Window_Exit::btn_exit_app() {
    if (Tavrik* hub = find_tavrik(scene())) hub->app_exit();
}

Tavrik_Button_Item* Tavrik_Window_Exit::create_item() {
    if (!area_list_app) return nullptr;
    engine::Object* obj = scene().instantiate(item_app_other_exit_prefab, area_list_app.get());
    if (!obj) return nullptr;
    obj->rect.local_scale = {1, 1, 1};
    obj->rect.anchored_position = {0, 0};
    obj->rect.local_z = 0;
    obj->rect.rotation = 0;
    return obj->get_component<Tavrik_Button_Item>();
}
