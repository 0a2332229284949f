#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Slot_Item.hpp"
#include "engine/engine.hpp"

// The symbol table's pictures and scores, shared by the machine and every reel.
using Slot_Sprite_List = std::shared_ptr<const std::vector<engine::SpritePtr>>;
using Slot_Score_List = std::shared_ptr<const std::vector<std::int32_t>>;

// One reel: a column of cells, a moving strip shown while it spins, and the
// reel's animation player, whose spin clips end in stop_anim.
class Slot : public engine::Component {
  public:
    // Wired by the scene.
    std::vector<engine::Ref<Slot_Item>> slot_item;
    std::vector<engine::Ref<engine::Image>> img_item_slot_effect_animation;
    engine::Ref<engine::Animator> ain;
    engine::Ref<engine::Object> obj_effect_slot;
    engine::Ref<engine::Object> obj_all_slot;
    Slot_Sprite_List list_sp_item_slot;
    Slot_Score_List list_score_item_slot;
    bool is_spin = false;

    void on_load(Slot_Sprite_List sp_array, Slot_Score_List score_array);
    void act_spin();
    engine::SpritePtr get_random_sprite_slot_item();
    // Draws a new symbol for every cell, each uniformly from the table.
    void change_all_sp_item_slot();
    // End event of the spin clips.
    void stop_anim();
    bool get_status_spin() const { return is_spin; }

  private:
    engine::Task stop_next_frame();
    int random_range(int min, int max_exclusive);
    std::vector<int> draws_;         // the cells' symbols of the last draw
    std::vector<Slot_Item*> cells_;  // the cells of that draw, looked up once
};
