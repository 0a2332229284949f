#include "Tavrik_Button_Item.hpp"

void Tavrik_Button_Item::on_click() {
    if (act) act();
}

void Tavrik_Button_Item::set_bk_color(engine::Color32 color_bk) {
    if (img_bk) img_bk->color = engine::to_color(color_bk);
}

void Tavrik_Button_Item::set_label_color(engine::Color32 color_label) {
    const engine::Color c = engine::to_color(color_label);
    if (img_icon) img_icon->color = c;
    if (txt_val) txt_val->color = c;
}

void Tavrik_Button_Item::set_icon(engine::SpritePtr sp_icon) {
    if (!img_icon) return;
    img_icon->sprite = std::move(sp_icon);
    // An image without a picture draws as a plain block, so it stays hidden until it has one.
    img_icon->object().set_active(img_icon->sprite != nullptr);
}

void Tavrik_Button_Item::set_icon_white(engine::SpritePtr sp_icon) {
    set_icon(std::move(sp_icon));
    if (img_icon) img_icon->color = engine::Color::white();
}

void Tavrik_Button_Item::set_label(std::string s_txt) {
    if (txt_val) txt_val->text = std::move(s_txt);
}
