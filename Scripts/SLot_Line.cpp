#include "SLot_Line.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using Cells = std::vector<engine::Ref<Slot_Item>>;

// The cells of a line, each resolved on first use: evaluation runs for every
// line of every spin, and most lines are settled by their first few cells.
// A cell that has gone matches nothing.
class Resolved {
  public:
    explicit Resolved(const Cells& arr) : arr_(arr), n_(static_cast<int>(arr.size())) {}
    Resolved(const Resolved&) = delete;
    Resolved& operator=(const Resolved&) = delete;

    int size() const { return n_; }
    const Slot_Item* at(int i) const {
        if (i >= kCached) return arr_[i].get();  // longer than any board
        if (!(done_ & (1u << i))) {
            cells_[i] = arr_[i].get();
            done_ |= 1u << i;
        }
        return cells_[i];
    }
    bool same(int i, int j) const {
        const Slot_Item* a = at(i);
        if (!a) return false;
        const Slot_Item* b = at(j);
        return b && a->type == b->type;
    }
    // Start of the first run of `len` adjacent cells of one type, or -1.
    int find_run(int len) const {
        if (len <= 0 || n_ < len) return -1;
        for (int start = 0; start + len <= n_; ++start) {
            int k = 1;
            while (k < len && same(start + k - 1, start + k)) ++k;
            if (k == len) return start;
        }
        return -1;
    }
    // False when no run of `len` can exist. Every window of `len` cells holds
    // a cell at a position of the form k * len + len - 1, so a run must pair
    // one of those cells with a neighbour; only those few cells are looked at.
    bool may_hold_run(int len) const {
        if (len < 2) return n_ >= len;
        for (int c = len - 1; c < n_; c += len) {
            if (same(c - 1, c) || (c + 1 < n_ && same(c, c + 1))) return true;
        }
        return false;
    }
    bool all_same() const {
        for (int i = 1; i < n_; ++i) {
            if (!same(0, i)) return false;
        }
        return n_ < 1 || at(0) != nullptr;
    }

  private:
    static constexpr int kCached = 32;
    const Cells& arr_;
    int n_;
    mutable std::uint32_t done_ = 0;
    mutable const Slot_Item* cells_[kCached];
};

Cells run_of(const Cells& arr, int len) {
    const int start = Resolved(arr).find_run(len);
    if (start < 0) return {};
    return Cells(arr.begin() + start, arr.begin() + start + len);
}

void set_image_color(const engine::Ref<engine::Object>& obj, engine::Color c) {
    if (auto* o = obj.get()) {
        if (auto* img = o->get_component<engine::Image>()) img->color = c;
    }
}

}  // namespace

void SLot_Line::load() {
    const engine::Color c = engine::to_color(color_line);
    set_image_color(obj_line_start, c);
    set_image_color(obj_line_end, c);
    if (auto* line = line_render.get()) {
        line->start_width = line_width;
        line->end_width = line_width;
        line->start_color = c;
        line->end_color = c;
        // The end marker is always the last point, however many cells there are.
        if (line->position_count() < point_count) line->set_position_count(point_count);
        if (auto* start = obj_line_start.get()) line->set_position(0, start->world_position());
        for (std::size_t k = 0; k < slot_item_check.size(); ++k) {
            if (auto* cell = slot_item_check[k].get()) {
                line->set_position(static_cast<int>(k) + 1, cell->object().world_position());
            }
        }
        if (auto* end = obj_line_end.get()) {
            line->set_position(point_count - 1, end->world_position());
        }
    }
    visible(false);
}

void SLot_Line::sprin() {
    list_slot_item_win.clear();
    is_win = false;
    is_win_jackpot = false;
    visible(false);
}

bool SLot_Line::check_true_jackpot_all() const {
    if (slot_item_check.size() < 2) return true;
    return Resolved(slot_item_check).all_same();
}

void SLot_Line::wind_jackpot() {
    list_slot_item_win.insert(list_slot_item_win.end(), slot_item_check.begin(),
                              slot_item_check.end());
}

void SLot_Line::check_reward() {
    // Fewer than three cells can hold no run at all; "all equal" alone would
    // make such a line a jackpot with nothing to pay from.
    const std::size_t n = slot_item_check.size();
    if (n < 3) return;
    int start = -1, len = 0;
    bool jackpot = false;
    if (n <= 32) {
        // Bit i: cells i and i + 1 show one symbol (a cell that has gone
        // matches nothing). Every spin checks every line, and their cells
        // are random: bits decide without a branch that guesses wrong.
        std::uint32_t equal = 0;
        const Slot_Item* prev = slot_item_check[0].get();
        for (std::size_t i = 1; i < n; ++i) {
            const Slot_Item* cell = slot_item_check[i].get();
            equal |= static_cast<std::uint32_t>(prev && cell && prev->type == cell->type)
                     << (i - 1);
            prev = cell;
        }
        const std::uint32_t three = equal & (equal >> 1);  // bit s: a run of three from s
        if (three == 0) return;
        if (equal == (1u << (n - 1)) - 1) {
            jackpot = true;
        } else if (const std::uint32_t four = three & (equal >> 2); four != 0) {
            start = std::countr_zero(four);
            len = 4;
        } else {
            start = std::countr_zero(three);
            len = 3;
        }
    } else {
        const Resolved cells(slot_item_check);
        // No run of three rules out every win, a jackpot included.
        if (!cells.may_hold_run(3)) return;
        if (cells.all_same()) {
            jackpot = true;
        } else {
            for (int l : {4, 3}) {
                start = cells.find_run(l);
                if (start < 0) continue;
                len = l;
                break;
            }
            if (start < 0) return;
        }
    }
    if (jackpot) {
        wind_jackpot();
        is_win = true;
        is_win_jackpot = true;
        return;
    }
    list_slot_item_win.insert(list_slot_item_win.end(), slot_item_check.begin() + start,
                              slot_item_check.begin() + start + len);
    is_win = true;
}

std::vector<engine::Ref<Slot_Item>> SLot_Line::FindThreeObjectsWithSameValue(const Cells& arr) {
    return run_of(arr, 3);
}

std::vector<engine::Ref<Slot_Item>> SLot_Line::FindFourObjectsWithSameValue(const Cells& arr) {
    return run_of(arr, 4);
}

std::int32_t SLot_Line::get_score_win() const {
    if (list_slot_item_win.empty()) return 0;
    const Slot_Item* first = list_slot_item_win.front().get();
    return first ? first->get_score() : 0;
}

engine::SpritePtr SLot_Line::get_sprite_win_slot_item() const {
    if (list_slot_item_win.empty()) return nullptr;
    const Slot_Item* first = list_slot_item_win.front().get();
    if (!first) return nullptr;
    const engine::Image* img = first->img_item.get();
    return img ? img->sprite : nullptr;
}

std::int64_t SLot_Line::get_score() const {
    return score_power(get_score_win(), get_num_win_slot_item());
}

std::int64_t SLot_Line::score_power(std::int32_t score, int cells) {
    // Small powers are whole numbers far below 2^53, which pow() gives
    // exactly: multiplied out, they are the same and cost no call.
    if (score > -1024 && score < 1024 && cells >= 0 && cells <= 5) {
        std::int64_t p = 1;
        for (int i = 0; i < cells; ++i) p *= score;
        return p;
    }
    const double base = std::pow(static_cast<double>(score), cells);
    if (base >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    if (!(base > -0x1p63)) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(base);  // truncates toward zero
}

void SLot_Line::show_slot_item_win() {
    for (auto& ref : list_slot_item_win) {
        if (auto* cell = ref.get()) cell->win(color_line);
    }
    visible(true);
}

void SLot_Line::visible(bool is_show) {
    if (auto* line = line_render.get()) line->enabled = is_show;
}

void SLot_Line::set_in_play(bool in_play) {
    object().set_active(in_play);
    const float alpha = in_play ? 1.0f : marker_alpha_out_of_play;
    for (const auto* marker : {&obj_line_start, &obj_line_end}) {
        engine::Object* m = marker->get();
        if (!m) continue;
        for (auto* img : m->get_components_in_children<engine::Image>()) img->color.a = alpha;
        for (auto* txt : m->get_components_in_children<engine::Text>()) txt->color.a = alpha;
    }
}
