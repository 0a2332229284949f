/*
 * Applies a cell's symbol, tint, select effect and clips. load stores the symbol that the getters
 * and click later read, while the other calls change only looks. A reference that is not wired is
 * skipped, and the rest still happens.
 */
#include "Slot_Item.hpp"

#include "Slot_Services.hpp"

void Slot_Item::load(const engine::SpritePtr& sp, std::int32_t index_type,
                     std::int32_t index_score) {
    // win colours the tint and reset clears only the select effect, so the white tint comes back
    // here, with the next symbol.
    if (auto* tint = img_item_color.get()) tint->color = engine::Color::white();
    if (auto* effect = obj_effect_select.get()) effect->set_active(false);
    type = index_type;
    score = index_score;
    if (auto* img = img_item.get()) {
        if (img->sprite != sp) img->sprite = sp;
        img->object().rect.local_scale = {1, 1, 1};
    }
}

void Slot_Item::win(engine::Color32 c) {
    if (auto* tint = img_item_color.get()) tint->color = engine::to_color(c);
    if (auto* effect = obj_effect_select.get()) effect->set_active(true);
    if (auto* a = ani.get()) a->play("slot_item_win");
}

void Slot_Item::reset() {
    if (auto* effect = obj_effect_select.get()) effect->set_active(false);
    if (auto* a = ani.get()) a->play("slot_item_nomal");
}

void Slot_Item::stop_anim() {
    if (auto* a = ani.get()) a->play("slot_item_nomal");
}

void Slot_Item::done() {
    if (auto* a = ani.get()) a->play("slot_item_done");
}

void Slot_Item::play_welcome() {
    if (auto* a = ani.get()) a->play("slot_item_welcome");
}

void Slot_Item::click() {
    if (auto* services = find_on_game_object<Slot_Services>(scene())) {
        services->show_reward_rules_by_type(type);
    }
}
