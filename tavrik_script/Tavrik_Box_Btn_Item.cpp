#include "Tavrik_Box_Btn_Item.hpp"

void Tavrik_Box_Btn_Item::click() {
    // A copy: the action may close the box and this button with it.
    if (auto act = act_click) act();
}

void Tavrik_Box_Btn_Item::set_icon(engine::SpritePtr sp) {
    if (!icon) return;
    icon->sprite = std::move(sp);
    // An image without a picture draws as a plain block.
    icon->object().set_active(icon->sprite != nullptr);
}

void Tavrik_Box_Btn_Item::set_icon_color(engine::Color32 color) {
    if (icon) icon->color = engine::to_color(color);
}

void Tavrik_Box_Btn_Item::set_color(engine::Color32 color) {
    if (auto* bg = get_component<engine::Image>()) bg->color = engine::to_color(color);
}

void Tavrik_Box_Btn_Item::set_label(std::string s_label) {
    if (!txt_label) return;
    txt_label->object().set_active(!s_label.empty());
    txt_label->text = std::move(s_label);
}
