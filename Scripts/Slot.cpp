#include "Slot.hpp"

#include <string>

#include "Slot_Manager.hpp"

namespace {
void show(const engine::Ref<engine::Object>& obj, bool on) {
    if (auto* o = obj.get()) o->set_active(on);
}
}  // namespace

int Slot::random_range(int min, int max_exclusive) {
    engine::Device* device = platform().device;
    return device ? device->random_range(min, max_exclusive) : min;
}

void Slot::on_load(Slot_Sprite_List sp_array, Slot_Score_List score_array) {
    show(obj_effect_slot, false);
    show(obj_all_slot, true);
    list_sp_item_slot = std::move(sp_array);
    list_score_item_slot = std::move(score_array);
    change_all_sp_item_slot();
    for (auto& ref : slot_item) {
        if (auto* cell = ref.get()) cell->play_welcome();
    }
}

void Slot::change_all_sp_item_slot() {
    if (!list_sp_item_slot || list_sp_item_slot->empty()) return;
    const auto& pictures = *list_sp_item_slot;
    const int count = static_cast<int>(pictures.size());
    const std::vector<std::int32_t>* scores = list_score_item_slot.get();
    // The whole reel in one draw, one symbol per cell that is there; each
    // cell is looked up once.
    cells_.clear();
    for (auto& ref : slot_item) {
        if (Slot_Item* cell = ref.get()) cells_.push_back(cell);
    }
    draws_.assign(cells_.size(), 0);
    if (engine::Device* device = platform().device) device->random_fill(draws_, 0, count);
    for (std::size_t k = 0; k < cells_.size(); ++k) {
        const int index = draws_[k];
        // A symbol without a score (a short score table) scores nothing rather
        // than reading past the table.
        const std::int32_t score =
            scores && index < static_cast<int>(scores->size()) ? (*scores)[index] : 0;
        cells_[k]->load(pictures[index], index, score);
    }
}

engine::SpritePtr Slot::get_random_sprite_slot_item() {
    if (slot_item.empty()) return nullptr;
    const int index = random_range(0, static_cast<int>(slot_item.size()));
    Slot_Item* cell = slot_item[index].get();
    if (!cell) return nullptr;
    engine::Image* img = cell->img_item.get();
    return img ? img->sprite : nullptr;
}

void Slot::act_spin() {
    // The strip shows the board that is about to go, never the result.
    for (auto& ref : img_item_slot_effect_animation) {
        if (auto* img = ref.get()) img->sprite = get_random_sprite_slot_item();
    }
    show(obj_all_slot, false);
    show(obj_effect_slot, true);
    const std::string clip = "slot_play_" + std::to_string(random_range(1, 5));
    engine::Animator* player = ain.get();
    const bool playing = player && player->play(clip);
    change_all_sp_item_slot();
    is_spin = true;
    if (!playing) {
        // Without its clip the reel would never report and the machine would
        // stay busy for good: stop on the next frame instead.
        scene().log("Slot: no clip \"" + clip + "\" for " + object().path() +
                    ", stopping next frame");
        start_task(stop_next_frame());
    }
}

engine::Task Slot::stop_next_frame() {
    co_await engine::next_frame();
    stop_anim();
}

void Slot::stop_anim() {
    // Only a running spin ends; a stray clip end at rest changes nothing.
    if (!is_spin) return;
    if (auto* player = ain.get()) player->play("slot_nomal");
    show(obj_effect_slot, false);
    show(obj_all_slot, true);
    is_spin = false;
    if (auto* manager = find_on_game_object<Slot_Manager>(scene())) manager->check_reward();
    for (auto& ref : slot_item) {
        if (auto* cell = ref.get()) cell->done();
    }
}
