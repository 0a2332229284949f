#pragma once
#include <cstdint>
#include <vector>

#include "Slot_Item.hpp"
#include "engine/engine.hpp"

// A pay line: a fixed path through the board's cells, drawn as a polyline
// from its start marker through the cells to its end marker.
class SLot_Line : public engine::Component {
  public:
    // Wired by the scene.
    std::vector<engine::Ref<Slot_Item>> slot_item_check;
    engine::Ref<engine::Object> obj_line_start;
    engine::Ref<engine::Object> obj_line_end;
    engine::Ref<engine::LineRenderer> line_render;
    engine::Color32 color_line{255, 255, 255, 255};
    bool is_win = false;
    bool is_win_jackpot = false;
    std::vector<engine::Ref<Slot_Item>> list_slot_item_win;

    // Samples the markers' and cells' positions now; the line is hidden after.
    void load();
    void sprin();
    void check_reward();
    bool get_status_win() const { return is_win; }
    bool get_status_win_jackpot() const { return is_win_jackpot; }
    void wind_jackpot();
    std::int32_t get_score_win() const;
    engine::SpritePtr get_sprite_win_slot_item() const;
    int get_num_win_slot_item() const { return static_cast<int>(list_slot_item_win.size()); }
    // score ^ winning cells, truncated; kept in 64 bits so that large scores
    // saturate later instead of wrapping.
    std::int64_t get_score() const;
    // score ^ cells in double precision, truncated toward zero, saturated at
    // the 64-bit range: the base of every payout.
    static std::int64_t score_power(std::int32_t score, int cells);
    void show_slot_item_win();
    void visible(bool is_show);
    // Takes the line in or out of play: out of play it is hidden and its
    // markers are dimmed, so the player sees which lines a spin pays on.
    void set_in_play(bool in_play);
    static constexpr float marker_alpha_out_of_play = 0.3f;

    static std::vector<engine::Ref<Slot_Item>> FindThreeObjectsWithSameValue(
        const std::vector<engine::Ref<Slot_Item>>& arr);
    static std::vector<engine::Ref<Slot_Item>> FindFourObjectsWithSameValue(
        const std::vector<engine::Ref<Slot_Item>>& arr);
    bool check_true_jackpot_all() const;

    // Points of the polyline: start marker, the cells, end marker (always last).
    static constexpr int point_count = 7;
    static constexpr float line_width = 0.1f;
};
