// Pay lines: which cells of a line win, how a line is drawn, what it pays.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SLot_Line.hpp"
#include "Slot_Item.hpp"
#include "Slot_Manager.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"

namespace {

// Five cells stand side by side on a board, and one line runs over them from left to right. The
// scene owns the components; cells holds plain pointers for comparing and loading, while the line
// holds Refs, which is what lets a test destroy a cell under it.
struct LineTest : ::testing::Test {
    engine::TestPlatform tp;
    engine::Scene scene{tp.platform()};
    std::vector<Slot_Item*> cells;
    SLot_Line* line = nullptr;

    void SetUp() override {
        auto& root = scene.create("board");
        for (int i = 0; i < 5; ++i) {
            auto& o = scene.create("cell_" + std::to_string(i), &root);
            // The x positions are -220, -110, 0, 110 and 220, so every cell has a position of its
            // own and a drawn point can be matched to one cell.
            o.rect.place({0.5f, 0.5f}, {100, 100}, {i * 110.0f - 220, 40});
            cells.push_back(&o.add_component<Slot_Item>());
        }
        line = &scene.create("line", &root).add_component<SLot_Line>();
        // The order of this list is the order in which runs are looked for, so it must follow the
        // cells from left to right.
        for (auto* c : cells) line->slot_item_check.emplace_back(c);
    }

    // One letter per cell, 'A' is symbol 0 with score 3, 'B' symbol 1 with score 2.
    void set(const std::string& types) {
        // Needs a text of at least five letters. Scores keep falling after 'B': 'C' has 1, 'D' 0
        // and 'E' -1, which is why the payout tests use just 'A' and 'B'.
        for (int i = 0; i < 5; ++i) {
            const int t = types[i] - 'A';
            cells[i]->load(nullptr, t, 3 - t);
        }
    }

    // Turns the winning Refs back into cell numbers by comparing pointers. The order of the win
    // list is kept and repeated entries stay repeated, so both would show up in a comparison.
    std::vector<int> winning_positions() const {
        std::vector<int> out;
        for (auto& ref : line->list_slot_item_win) {
            for (int i = 0; i < 5; ++i) {
                if (ref.get() == cells[i]) out.push_back(i);
            }
        }
        return out;
    }
};

struct Pattern {
    const char* cells;
    bool win;
    bool jackpot;
    std::vector<int> positions;
};

// Five equal cells are a jackpot, otherwise a run of four and then one of three is taken. Cells
// must be adjacent: AABAA has four 'A' but no run longer than two, so it wins nothing. Two
// separate runs of three do not fit into five cells, so one run per line is enough.
TEST_F(LineTest, LongestRunNearestTheStartWins) {
    const std::vector<Pattern> cases = {
        {"AAAAA", true, true, {0, 1, 2, 3, 4}},
        {"AAAAB", true, false, {0, 1, 2, 3}},
        {"BAAAA", true, false, {1, 2, 3, 4}},
        {"AABBB", true, false, {2, 3, 4}},
        {"AAABB", true, false, {0, 1, 2}},  // the pair is not paid
        {"ABBBA", true, false, {1, 2, 3}},
        {"AAABA", true, false, {0, 1, 2}},
        {"BBBAA", true, false, {0, 1, 2}},
        {"AABAA", false, false, {}},
        {"ABABA", false, false, {}},
        {"AABBA", false, false, {}},
        {"ABCDE", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cells);
        set(c.cells);
        // One line serves all the cases, so the previous result has to be cleared by sprin before
        // check_reward runs.
        line->sprin();
        line->check_reward();
        EXPECT_EQ(line->get_status_win(), c.win);
        EXPECT_EQ(line->get_status_win_jackpot(), c.jackpot);
        EXPECT_EQ(winning_positions(), c.positions);
        EXPECT_EQ(line->get_num_win_slot_item(), static_cast<int>(c.positions.size()));
    }
}

TEST_F(LineTest, RunFindersReturnTheFirstRunOrNothing) {
    set("BAAAA");
    // In BAAAA the run of four starts at cell 1. A run of three could start at cell 1 or cell 2,
    // and the earlier one is returned. These finders are static and work on the list they are
    // given, without touching the line's state.
    auto four = SLot_Line::FindFourObjectsWithSameValue(line->slot_item_check);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four.front().get(), cells[1]);
    auto three = SLot_Line::FindThreeObjectsWithSameValue(line->slot_item_check);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three.front().get(), cells[1]);
    set("AABAA");
    EXPECT_TRUE(SLot_Line::FindThreeObjectsWithSameValue(line->slot_item_check).empty());
    EXPECT_TRUE(SLot_Line::FindFourObjectsWithSameValue(line->slot_item_check).empty());
}

TEST_F(LineTest, BasePayoutIsScoreToTheRunLength) {
    set("BBBBA");  // score 2, four cells
    line->sprin();
    line->check_reward();
    // get_score_win is the score of one winning cell, here 2, while get_score is the base to be
    // paid, 2 to the power 4 = 16. Mixing them up would pay far too little.
    EXPECT_EQ(line->get_score_win(), 2);
    EXPECT_EQ(line->get_score(), 16);
    set("AAAAA");  // score 3, jackpot
    line->sprin();
    line->check_reward();
    EXPECT_EQ(line->get_score(), 243);
    EXPECT_EQ(SLot_Line::score_power(74, 5), 2219006624LL);  // past 32 bits, kept
    // The true result is near 2^155, so it stops at the largest 64-bit value instead of wrapping
    // to some arbitrary figure.
    EXPECT_EQ(SLot_Line::score_power(std::numeric_limits<std::int32_t>::max(), 5),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(SLot_Line::score_power(-2, 3), -8);
}

// Powers multiplied out where they are small agree with the double-precision
// rule everywhere: on both sides of where one way gives way to the other.
TEST(ScorePower, SmallPowersAgreeWithTheDoublePrecisionRule) {
    // The scores lie close around 1024 because 1024^6 is 2^60 and still fits into 64 bits, while
    // 1024^7 is 2^70 and has to saturate. The exponent 0 gives 1 for every score, 0 included.
    for (std::int32_t score : {0, 1, 2, 3, 74, 1023, 1024, 1025, 99999, -1, -2, -1023, -1024}) {
        for (int cells = 0; cells <= 7; ++cells) {
            const double base = std::pow(static_cast<double>(score), cells);
            // The limits are tested before the cast, because converting a double outside the
            // 64-bit range is undefined. The expected value is the rounded double: 1023^6 is odd
            // and close to 2^60, beyond the 53 bits a double holds exactly, and score_power has to
            // return that same rounded figure.
            const std::int64_t want = base >= 0x1p63    ? std::numeric_limits<std::int64_t>::max()
                                      : base <= -0x1p63 ? std::numeric_limits<std::int64_t>::min()
                                                        : static_cast<std::int64_t>(base);
            EXPECT_EQ(SLot_Line::score_power(score, cells), want) << score << "^" << cells;
        }
    }
}

TEST_F(LineTest, EvaluatingAgainWithoutResetAppends) {
    set("AAAAB");
    line->sprin();
    line->check_reward();
    // The second call adds the same four cells again, which makes eight. Nothing in check_reward
    // clears the list, so every evaluation needs a sprin before it.
    line->check_reward();
    EXPECT_EQ(line->get_num_win_slot_item(), 8);
    line->sprin();
    EXPECT_FALSE(line->get_status_win());
    EXPECT_TRUE(line->list_slot_item_win.empty());
}

TEST_F(LineTest, MissingOrTooFewCellsNeverWin) {
    set("AAAAA");
    // The Ref of the destroyed cell stays in the line's list as an empty place. It has to break
    // the run: if it were skipped, the four remaining 'A' would count as neighbours and win.
    scene.destroy(&cells[2]->object());
    line->sprin();
    line->check_reward();
    EXPECT_FALSE(line->get_status_win());  // A A - A A: no run left

    // Two cells are "all equal", yet hold no run to pay.
    line->slot_item_check.resize(2);
    line->sprin();
    line->check_reward();
    EXPECT_FALSE(line->get_status_win());
    // A line that does not win reports no score and no sprite, so code that shows the prize must
    // check the win status first.
    EXPECT_EQ(line->get_score_win(), 0);
    EXPECT_EQ(line->get_sprite_win_slot_item(), nullptr);
}

TEST_F(LineTest, LoadDrawsThroughMarkersAndCellsThenHides) {
    auto& lr = line->object().add_component<engine::LineRenderer>();
    line->line_render = engine::Ref<engine::LineRenderer>(&lr);
    auto& start = scene.create("start", &line->object());
    // The markers are children of the line, while the cells are children of the board. Local
    // coordinates of the two do not compare, so the points are checked as world positions.
    start.rect.place({0.5f, 0.5f}, {40, 40}, {-330, 0});
    auto& start_img = start.add_component<engine::Image>();
    auto& end = scene.create("end", &line->object());
    end.rect.place({0.5f, 0.5f}, {40, 40}, {330, 80});
    auto& end_img = end.add_component<engine::Image>();
    line->obj_line_start = start.ref();
    line->obj_line_end = end.ref();
    line->color_line = {255, 0, 51, 128};
    // Switched on beforehand, so that finding it off afterwards proves load did it.
    lr.enabled = true;

    line->load();
    const engine::Color c = engine::to_color(line->color_line);
    // Seven points: the start marker, five cells and the end marker. Cell k is therefore point k +
    // 1.
    ASSERT_EQ(lr.position_count(), 7);
    EXPECT_EQ(lr.positions[0], start.world_position());
    for (int k = 0; k < 5; ++k) EXPECT_EQ(lr.positions[k + 1], cells[k]->object().world_position());
    EXPECT_EQ(lr.positions[6], end.world_position());
    // Guards the comparisons above: they would also hold if all the cells lay on one spot.
    EXPECT_NE(lr.positions[1], lr.positions[2]);
    EXPECT_FLOAT_EQ(lr.start_width, 0.1f);
    EXPECT_FLOAT_EQ(lr.end_width, 0.1f);
    EXPECT_EQ(lr.start_color, c);
    EXPECT_EQ(lr.end_color, c);
    EXPECT_EQ(start_img.color, c);
    EXPECT_EQ(end_img.color, c);
    EXPECT_FALSE(lr.enabled);

    // A win lights its cells in the line's colour and draws the line.
    for (auto* cell : cells) {
        auto& tint = cell->object().add_component<engine::Image>();
        cell->img_item_color = engine::Ref<engine::Image>(&tint);
    }
    set("BAAAB");
    // BAAAB wins with cells 1 to 3, so cell 0 has to stay white while the others take the line's
    // colour.
    line->sprin();
    line->check_reward();
    line->show_slot_item_win();
    EXPECT_TRUE(lr.enabled);
    EXPECT_EQ(cells[0]->img_item_color->color, engine::Color::white());
    EXPECT_EQ(cells[1]->img_item_color->color, c);
    EXPECT_EQ(cells[3]->img_item_color->color, c);
    line->visible(false);
    EXPECT_FALSE(lr.enabled);
}

struct PayoutCase {
    std::int64_t base;
    bool jackpot;
    std::int32_t bet;
    std::int32_t lines;
    std::int32_t want;
};

// The payout is bet x base, times 5 for a jackpot, divided by the lines in play, and limited to 32
// bits last. The order matters: 10 x 2219006624 does not fit into 32 bits, yet divided by 100 it
// is a valid 221900662. Division truncates, so 67.5 becomes 67 and -67.5 becomes -67, not -68.
// With the extreme bases even the product passes 64 bits and has to be held in something wider.
TEST(SlotPayout, ComputedInWideArithmeticAndSaturated) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    const std::vector<PayoutCase> cases = {
        {243, true, 10, 4, 3037},  // 10 x 243 x 5 / 4
        {27, false, 10, 4, 67},    // 10 x 27 / 4
        {1, false, 10, 11, 0},     // truncates to nothing
        {-27, false, 10, 4, -67},  // toward zero
        {2219006624LL, true, 10, 9, kMax},
        {2219006624LL, false, 10, 100, 221900662},  // big base, fits after division
        {std::numeric_limits<std::int64_t>::max(), true, 2001, 4, kMax},
        {std::numeric_limits<std::int64_t>::min(), true, 2001, 4, kMin},
        {8, false, 10, 0, 80},  // no lines in play: not a division by zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(Slot_Manager::compute_payout(c.base, c.jackpot, c.bet, c.lines), c.want);
    }
}

}  // namespace
