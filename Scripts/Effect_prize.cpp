/*
 * Fills a prize effect's picture and text, skipping an unset reference, and destroys its object on
 * stop_ani.
 */
#include "Effect_prize.hpp"

void Effect_prize::set_icon(engine::SpritePtr sp_ico) {
    if (auto* img = img_icon.get()) img->sprite = std::move(sp_ico);
}

void Effect_prize::set_msg(std::string s_txt) {
    if (auto* t = txt_msg.get()) t->text = std::move(s_txt);
}

void Effect_prize::stop_ani() {
    object().destroy();
}
