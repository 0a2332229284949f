#pragma once
#include <cstdint>

#include "engine/engine.hpp"

// One symbol cell of a reel.
class Slot_Item : public engine::Component {
  public:
    // Wired by the scene.
    engine::Ref<engine::Image> img_item;
    engine::Ref<engine::Image> img_item_color;
    engine::Ref<engine::Animator> ani;
    engine::Ref<engine::Object> obj_effect_select;
    std::int32_t type = 0;
    std::int32_t score = 0;

    // Always returns the cell to rest, even when the symbol stays the same.
    void load(const engine::SpritePtr& sp, std::int32_t index_type, std::int32_t index_score);
    std::int32_t get_type() const { return type; }
    std::int32_t get_score() const { return score; }
    void win(engine::Color32 c);
    // Hooks for the cell's own clips.
    void reset();
    void stop_anim();
    void done();
    void play_welcome();
    // The cell's button: the reward rules with this symbol marked.
    void click();
};
