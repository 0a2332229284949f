#include "Tavrik_Box_Btn_Panel.hpp"

#include "Tavrik_Button_Item.hpp"

void place_in_container(engine::Object& obj) {
    obj.set_as_last_sibling();
    obj.rect.local_z = 0;
    obj.rect.local_scale = {1, 1, 1};
    obj.rect.rotation = 0;
}

Tavrik_Button_Item* Tavrik_Box_Btn_Panel::create_btn(std::string s_name) {
    if (!btn_prefab) return nullptr;
    engine::Object* obj = scene().instantiate(btn_prefab, &object());
    if (!obj) return nullptr;
    place_in_container(*obj);
    obj->name = std::move(s_name);
    return obj->get_component<Tavrik_Button_Item>();
}
