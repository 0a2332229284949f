// Reels and cells: drawing, the spin and its end, themes, the cell's button.
#include <gtest/gtest.h>

#include <set>

#include "slot_fixture.hpp"

namespace {

using slot_test::Board;
using slot_test::kReels;
using slot_test::kRows;

// Compares pictures by pointer, not by content, and folds duplicates, so a reel showing one symbol
// in all three cells gives a set of size one. The pointers do not own the sprites; the board's
// sprite lists keep them alive.
std::set<const engine::Sprite*> pictures_of(const Board& b, int reel) {
    std::set<const engine::Sprite*> out;
    for (auto* cell : b.cells[reel]) out.insert(cell->img_item->sprite.get());
    return out;
}

// Sets up a bare reel instead of a Board, because Board replaces the device's random function with
// its own queue and generator.
TEST(SlotReel, DrawsAreUniformOverTheSymbols) {
    engine::TestPlatform tp(20240601);
    engine::Scene scene(tp.platform());
    auto& obj = scene.create("slot");
    auto& reel = obj.add_component<Slot>();
    std::vector<Slot_Item*> cells;
    for (int i = 0; i < 3; ++i) {
        cells.push_back(&scene.create("item", &obj).add_component<Slot_Item>());
        reel.slot_item.emplace_back(cells.back());
    }
    constexpr int kSymbols = 9;
    // Nine default-constructed sprite pointers are enough: only the list's size matters here, as
    // the test looks at types and scores and not at pictures.
    reel.list_sp_item_slot = std::make_shared<const std::vector<engine::SpritePtr>>(kSymbols);
    // Each score is 10 plus its index, so a cell that paired a type with another symbol's score
    // would fail the check below.
    reel.list_score_item_slot = std::make_shared<const std::vector<std::int32_t>>(
        std::vector<std::int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18});
    std::vector<int> counts(kSymbols);
    constexpr int kDraws = 30000;
    for (int i = 0; i < kDraws; ++i) {
        reel.change_all_sp_item_slot();
        for (auto* c : cells) {
            ASSERT_GE(c->get_type(), 0);
            ASSERT_LT(c->get_type(), kSymbols);
            ASSERT_EQ(c->get_score(), 10 + c->get_type());
            ++counts[c->get_type()];
        }
    }
    // Three cells drawn 30000 times over nine symbols: 90000 / 9 = 10000 expected hits for each
    // symbol.
    const double expected = 3.0 * kDraws / kSymbols;
    double chi2 = 0;
    for (int n : counts) chi2 += (n - expected) * (n - expected) / expected;
    // 8 degrees of freedom: above 26.12 with probability 0.001 for a fair draw.
    EXPECT_LT(chi2, 26.12) << "counts far from uniform";
    // Cells of one reel are drawn independently: both pairs of the same and
    // of different symbols occur.
    std::set<std::pair<int, int>> pairs;
    // Two cells have 81 possible pairs, and 200 fair draws reach about 74 of them. If both cells
    // shared one draw, at most 9 pairs could appear, so the bound of 40 separates the two cases
    // clearly.
    for (int i = 0; i < 200; ++i) {
        reel.change_all_sp_item_slot();
        pairs.insert({cells[0]->get_type(), cells[1]->get_type()});
    }
    EXPECT_GT(pairs.size(), 40u);
}

// With one score there is one symbol, so index 0 is the only possible draw and no board needs
// queuing. The win is rounded down per line before it is summed: 10 * 3125 * 5 / 9 gives 17361,
// and nine lines give 156249, not 156250.
TEST(SlotReel, OneSymbolFillsEveryCellAfterEverySpin) {
    Board b({.scores = {5}});
    b.start();
    for (int spin = 0; spin < 3; ++spin) {
        b.spin_to_end();
        for (int r = 0; r < kReels; ++r) {
            for (auto* cell : b.cells[r]) {
                EXPECT_EQ(cell->get_type(), 0);
                EXPECT_EQ(cell->img_item->sprite, b.sprites[0]);
            }
        }
    }
    // Every line is a jackpot of 5^5 at bet 10 over 9 lines, each spin.
    EXPECT_EQ(b.manager->scores_recent_wins_val, 9 * (10 * 3125 * 5 / 9));
}

TEST(SlotReel, SpinShowsTheStripWithTheOldBoardAndEndsOnItsClip) {
    Board b;
    b.start();
    // The old pictures must be saved before spin(), which already replaces the symbols in the
    // cells.
    std::vector<std::set<const engine::Sprite*>> before;
    for (int r = 0; r < kReels; ++r) before.push_back(pictures_of(b, r));
    b.queue_board({"IIIII", "IIIII", "IIIII"});
    // One clip per reel, following r % 4 + 1: reels 0 and 4 share the shortest clip, and reel 3
    // gets the longest.
    b.queue_clips({1, 2, 3, 4, 1});
    b.manager->spin();
    for (int r = 0; r < kReels; ++r) {
        Slot& reel = *b.reels[r];
        SCOPED_TRACE(r);
        EXPECT_TRUE(reel.get_status_spin());
        EXPECT_TRUE(reel.obj_effect_slot->active_self());
        EXPECT_FALSE(reel.obj_all_slot->active_self());
        for (auto& img : reel.img_item_slot_effect_animation) {
            EXPECT_TRUE(before[r].count(img->sprite.get())) << "strip shows the new board";
        }
        // The outcome is fixed at once, behind the strip.
        EXPECT_EQ(pictures_of(b, r), std::set<const engine::Sprite*>{b.sprites[8].get()});
        EXPECT_EQ(reel.ain->current(), "slot_play_" + std::to_string(r % 4 + 1));
    }
    // Reel 0 plays the 0.6 s clip, reel 3 the 1.5 s one.
    b.run_for(0.65);
    // At 0.65 s the two 0.6 s clips have ended, while the next one, reel 1's 0.9 s clip, is still
    // running.
    EXPECT_FALSE(b.reels[0]->get_status_spin());
    EXPECT_TRUE(b.reels[3]->get_status_spin());
    EXPECT_EQ(b.reels[0]->ain->current(), "slot_nomal");
    EXPECT_TRUE(b.reels[0]->obj_all_slot->active_self());
    EXPECT_FALSE(b.reels[0]->obj_effect_slot->active_self());
    EXPECT_EQ(b.cells[0][0]->ani->current(), "slot_item_done");
    EXPECT_EQ(b.services->count(slot_sound::reel_stop), 2);  // reels 0 and 4
    // The win is announced only once the last reel has stopped, although the outcome has been
    // known since the start of the spin.
    EXPECT_NE(b.title(), "Get Rewards");
    ASSERT_TRUE(b.run_until([&] { return !b.any_reel_spinning(); }));
    EXPECT_EQ(b.services->count(slot_sound::reel_stop), kReels);
    EXPECT_EQ(b.title(), "Get Rewards");
}

TEST(SlotReel, StrayClipEndsAndMissingClipsNeitherEvaluateAgainNorHang) {
    Board b;
    b.start();
    b.queue_losing_board();
    b.spin_to_end();
    // The counts are taken after the first spin has finished, so any later change can only come
    // from the stray call below.
    const int stops = b.services->count(slot_sound::reel_stop);
    const int refusals = b.services->count(slot_sound::refusal);
    b.reels[2]->stop_anim();  // a clip end at rest
    EXPECT_EQ(b.services->count(slot_sound::reel_stop), stops);
    EXPECT_EQ(b.services->count(slot_sound::refusal), refusals);  // no second "no score"

    // A reel whose spin clips are missing stops on the next frame.
    b.reels[1]->ain->clips.clear();
    b.queue_losing_board();
    b.manager->spin();
    // One tick is 0.01 s, far below the shortest clip of 0.6 s, so a reel at rest here cannot have
    // been stopped by a clip's end.
    b.scene.tick(slot_test::kStep);
    EXPECT_FALSE(b.reels[1]->get_status_spin());
    ASSERT_TRUE(b.run_until([&] { return !b.manager->is_spin; }));
    EXPECT_EQ(b.manager->count_spin, 2);
}

TEST(SlotReel, ThemeChangeRedrawsWithNewPicturesAndSameScores) {
    Board b;
    b.start();
    b.manager->change_theme(std::make_shared<const std::vector<engine::SpritePtr>>(b.other_theme),
                            {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8"});
    EXPECT_EQ(b.manager->list_name_item_slot.front(), "n0");
    const auto& scores = *b.manager->list_score_item_slot;
    for (int r = 0; r < kReels; ++r) {
        // Compares the shared pointers themselves: the reels must use the manager's list, not
        // equal copies of it.
        EXPECT_EQ(b.reels[r]->list_sp_item_slot, b.manager->list_sp_item_slot);  // shared
        EXPECT_EQ(b.reels[r]->list_score_item_slot.get(), &scores);
        for (auto* cell : b.cells[r]) {
            // The type indexes both the sprite and the score list, so picture and score must agree
            // for whatever symbol the redraw picked.
            EXPECT_EQ(cell->img_item->sprite, b.other_theme[cell->get_type()]);
            EXPECT_EQ(cell->get_score(), scores[cell->get_type()]);
            EXPECT_EQ(cell->ani->current(), "slot_item_welcome");
        }
    }
}

TEST(SlotItem, LoadReturnsAWinnerToRestAndClickOpensItsRules) {
    Board b;
    b.start();
    Slot_Item& cell = *b.cells[2][1];
    // Leaves the icon enlarged, as an interrupted win animation could; load() has to put the scale
    // back to 1.
    cell.img_item->object().rect.local_scale = {1.4f, 1.4f, 1};
    cell.win({255, 0, 0, 255});
    EXPECT_EQ(cell.img_item_color->color, (engine::Color{1, 0, 0, 1}));
    EXPECT_TRUE(cell.obj_effect_select->active_self());
    EXPECT_EQ(cell.ani->current(), "slot_item_win");
    // Loading the same symbol must still clear the tint, the selection effect and the scale, so
    // load() cannot skip its work when the picture is unchanged.
    cell.load(cell.img_item->sprite, cell.get_type(), cell.get_score());  // same symbol
    EXPECT_EQ(cell.img_item_color->color, engine::Color::white());
    EXPECT_FALSE(cell.obj_effect_select->active_self());
    EXPECT_EQ(cell.img_item->object().rect.local_scale, (engine::Vec3{1, 1, 1}));

    // Type 6 and score 3 differ on purpose: the click must report the type.
    cell.load(b.sprites[6], 6, 3);
    cell.click();
    EXPECT_EQ(b.services->rules, std::vector<int>{6});
}

// Without services, b.services stays null and must not be read in this test. A click has to pass
// quietly, and the spin has to finish with no delay_function to call it back.
TEST(SlotItem, WorksWithoutTheGameServices) {
    Board b({.services = false});
    b.start();
    b.cells[0][0]->click();
    b.queue_board({"AAAAA", "BBBBB", "CCCCC"});
    b.spin_to_end();
    EXPECT_EQ(b.manager->count_spin, 1);
    EXPECT_GT(b.manager->amount, 1000);  // the display ran to its end
}

}  // namespace
