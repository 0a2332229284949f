/*
 * Builds a playable board from a table, plays spins on it, and works out the expected figures of
 * the same game by arithmetic. The constructor makes the reels first and then the lines over their
 * cells; spin() redraws the reels and adds up what the lines pay. exact_figures() needs no board,
 * but prices wins through the same Slot_Manager::compute_payout, so a change to it reaches both
 * results.
 */
#include "Slot_Board.hpp"

#include <bit>
#include <cmath>

#include "Slot_Manager.hpp"

namespace {

// Without `dressed`, the picture, highlight and animator references keep their defaults.
Slot_Item& make_cell(engine::Scene& scene, engine::Object& parent, int row, bool dressed) {
    auto& obj = scene.create("slot_item_" + std::to_string(row), &parent);
    auto& cell = obj.add_component<Slot_Item>();
    if (dressed) {
        auto& color = obj.add_component<engine::Image>();
        cell.img_item_color = engine::Ref<engine::Image>(&color);
        auto& icon = scene.create("img_item", &obj);
        cell.img_item = engine::Ref<engine::Image>(&icon.add_component<engine::Image>());
        auto& effect = scene.create("effect_select", &obj);
        effect.set_active(false);
        cell.obj_effect_select = effect.ref();
        cell.ani = engine::Ref<engine::Animator>(&obj.add_component<engine::Animator>());
    }
    return cell;
}

}  // namespace

Slot_Board::Slot_Board(const Slot_Table& table, std::uint64_t seed, bool dressed)
    : prefs_(engine::make_memory_prefs()),
      device_(engine::DesktopDeviceOptions{.app_name = "slot-sim", .data_dir = {}, .seed = seed}) {
    // The platform holds plain pointers to objects this board owns. They are declared before
    // scene_, so the scene is destroyed while they still exist.
    platform_.prefs = prefs_.get();
    platform_.device = &device_;
    scene_ = std::make_unique<engine::Scene>(platform_);
    engine::Scene& scene = *scene_;

    auto pictures = std::make_shared<std::vector<engine::SpritePtr>>();
    // Undressed boards still get one entry per symbol, a null picture, so the sprite and score
    // lists stay equally long.
    for (std::size_t i = 0; i < table.scores.size(); ++i) {
        const std::string name = i < table.names.size() ? table.names[i] : std::to_string(i);
        pictures->push_back(dressed ? engine::make_emoji_sprite(name, name) : nullptr);
    }
    Slot_Sprite_List sprite_list = pictures;
    Slot_Score_List score_list = std::make_shared<const std::vector<std::int32_t>>(table.scores);

    auto& board = scene.create("board");
    std::vector<std::vector<Slot_Item*>> cells(table.reels);
    for (int r = 0; r < table.reels; ++r) {
        auto& reel_obj = scene.create("slot_" + std::to_string(r), &board);
        auto& reel = reel_obj.add_component<Slot>();
        auto& all = scene.create("all_slot", &reel_obj);
        reel.obj_all_slot = all.ref();
        for (int row = 0; row < table.rows; ++row) {
            Slot_Item& cell = make_cell(scene, all, row, dressed);
            reel.slot_item.emplace_back(&cell);
            cells[r].push_back(&cell);
        }
        reel.list_sp_item_slot = sprite_list;
        reel.list_score_item_slot = score_list;
        reels_.push_back(&reel);
    }
    // Lines refer to the reels' own cells, so lines that cross share a cell. Rows are not checked
    // here: the table must have passed Slot_Table::check().
    for (std::size_t i = 0; i < table.lines.size(); ++i) {
        auto& line_obj = scene.create("slot_line_" + std::to_string(i), &board);
        auto& line = line_obj.add_component<SLot_Line>();
        for (int r = 0; r < table.reels; ++r)
            line.slot_item_check.emplace_back(cells[r][table.lines[i][r]]);
        lines_.push_back(&line);
    }
}

Slot_Board::Spin Slot_Board::spin(std::int32_t bet, int lines) {
    // All reels are drawn before a line is evaluated, because a line takes a cell from every reel.
    for (Slot* reel : reels_) reel->change_all_sp_item_slot();
    Spin out;
    const int in_play = std::min<int>(lines, static_cast<int>(lines_.size()));
    for (int i = 0; i < in_play; ++i) {
        SLot_Line& line = *lines_[i];
        line.sprin();
        line.check_reward();
        if (!line.get_status_win()) continue;
        out.paid += Slot_Manager::compute_payout(line.get_score(), line.get_status_win_jackpot(),
                                                 bet, lines);
        ++out.winning_lines;
        // A jackpot line counts in both totals.
        if (line.get_status_win_jackpot()) ++out.jackpots;
    }
    return out;
}

Slot_Exact exact_figures(const Slot_Table& table, std::int32_t bet, int lines) {
    const int cells = table.reels;
    const int symbols = static_cast<int>(table.scores.size());
    const double p = 1.0 / symbols;
    // Mean coins of a win of n cells, over the symbol it falls on (each
    // equally likely whatever the pattern of equal neighbours).
    auto mean_pay = [&](int n, bool jackpot) {
        double sum = 0;
        for (std::int32_t s : table.scores) {
            sum += Slot_Manager::compute_payout(SLot_Line::score_power(s, n), jackpot, bet, lines);
        }
        return sum / symbols;
    };
    const double pay_jackpot = mean_pay(cells, true);
    const double pay_four = mean_pay(4, false);
    const double pay_three = mean_pay(3, false);

    // Bit i of `equal` says cell i + 1 shows the symbol of cell i.
    const int pairs = cells - 1;
    double line_ev = 0, line_hit = 0;
    // With five reels and nine symbols there are 16 patterns. The one with only bits 0 and 1 set
    // has its first three cells alike and a change after each of cells 2 and 3; its chance is
    // (1/9)^2 * (8/9)^2, about 0.0098. The limit of 16 reels keeps this to 32768 rounds.
    for (unsigned equal = 0; equal < (1u << pairs); ++equal) {
        const int ones = std::popcount(equal);
        const double prob = std::pow(p, ones) * std::pow(1 - p, pairs - ones);
        // A run of len cells is len - 1 set bits side by side: three cells give the mask 0b11,
        // tried at each position that fits.
        auto run = [&](int len) {  // len cells in a row share a symbol somewhere
            const unsigned mask = (1u << (len - 1)) - 1;
            for (int start = 0; start + len - 1 <= pairs; ++start) {
                if (((equal >> start) & mask) == mask) return true;
            }
            return false;
        };
        double pay = 0;
        // Longest first, so a line pays once: a run of four also contains a run of three. A run of
        // five on six reels is priced as four.
        if (ones == pairs) {
            pay = pay_jackpot;
        } else if (run(4)) {
            pay = pay_four;
        } else if (run(3)) {
            pay = pay_three;
        } else {
            continue;
        }
        line_ev += prob * pay;
        line_hit += prob;
    }
    Slot_Exact out;
    // Expected values add up even for lines that share cells, so one line's figure times `lines`
    // is exact. Nine lines, nine symbols and five reels expect 9 / 9^4 = 1/729 jackpots a spin.
    out.rtp = lines * line_ev / bet;
    out.line_hit_probability = line_hit;
    out.jackpots_per_spin = lines * std::pow(p, pairs);
    return out;
}
