// The machine: start, spins, payouts, the win display, records, auto mode,
// running out of coins and the limits of bet and lines.
#include <gtest/gtest.h>

#include <limits>

#include "slot_fixture.hpp"

namespace {

using slot_test::Board;
using slot_test::kStep;

// Boards, rows from the top. Symbol 0 ('A') scores 1, symbol 6 ('G') 3 and
// symbol 8 ('I') 4 (see Options); lines follow the game's table.
// Three 'G' on the middle row (line 0), nothing else.
const std::vector<std::string> kThreeOnMiddle = {"ABCDE", "GGGHI", "CDEFA"};
// A jackpot of 'A' on the middle row (line 0) and three 'G' on the top row (line 1).
const std::vector<std::string> kJackpotAndThree = {"GGGHB", "AAAAA", "CDEFG"};

// The defaults of a player without stored values. The bet starts at its lower limit and the lines
// at their upper one, which is why one button of each pair is hidden.
TEST(SlotMachine, FirstStartWithAnEmptyStore) {
    Board b;
    b.start();
    Slot_Manager& m = *b.manager;
    EXPECT_EQ(m.amount, 1000);
    EXPECT_EQ(m.amount_best, 10);
    EXPECT_EQ(m.num_line, 9);
    EXPECT_EQ(m.count_spin, 0);
    EXPECT_EQ(m.scores_highest_wins_val, 0);
    EXPECT_FALSE(m.is_spin_auto);
    EXPECT_EQ(b.title(), "Waiting for the prize draw");
    EXPECT_EQ(b.tip(), "Welcome");
    EXPECT_EQ(b.label(m.txt_amount), "1000");
    EXPECT_EQ(b.label(m.txt_amount_best), "10");
    EXPECT_EQ(b.label(m.txt_number_line), "9");
    EXPECT_EQ(b.label(m.txt_highest_reward_val), "0");
    EXPECT_EQ(m.img_btn_spin_auto->sprite, b.sp_auto_on);
    EXPECT_TRUE(b.btn_add_best->active_self());
    EXPECT_FALSE(b.btn_remove_best->active_self());
    EXPECT_FALSE(b.btn_add_line->active_self());
    EXPECT_TRUE(b.btn_remove_line->active_self());
    for (auto* line : b.lines) {
        // An active line object means that the line is in play; an enabled renderer means that it
        // is drawn. At the start all nine are in play and none is drawn.
        EXPECT_TRUE(line->object().active_self());
        EXPECT_FALSE(line->line_render->enabled);
    }
    EXPECT_FALSE(b.tp.prefs().has_key("amount"));  // nothing written by starting
}

TEST(SlotMachine, StoredValuesAreReadAndANonPositiveBalanceBecomes1000) {
    for (int stored : {250, 0, -40}) {
        Board b;
        // Stored before start, because the manager reads its values there. 250 is kept, while 0
        // and -40 are both replaced.
        b.tp.prefs().set_int("amount", stored);
        b.tp.prefs().set_int("scores_highest_wins_val", 777);
        b.start();
        EXPECT_EQ(b.manager->amount, stored > 0 ? stored : 1000);
        EXPECT_EQ(b.manager->scores_highest_wins_val, 777);
    }
}

TEST(SlotMachine, SpinTakesOneBetWhateverTheLines) {
    Board b;
    b.start();
    // Queued before the spin, so that the result is known to be a loss.
    b.queue_losing_board();
    b.manager->spin();
    Slot_Manager& m = *b.manager;
    EXPECT_TRUE(m.is_spin);
    EXPECT_EQ(m.img_btn_spin->sprite, b.sp_spin_off);
    // 1000 - 10 with nine lines in play: the bet is charged once per spin and not per line. The
    // lines count later, as the divisor of each payout.
    EXPECT_EQ(m.amount, 990);
    EXPECT_EQ(b.label(m.txt_amount), "990");
    EXPECT_EQ(b.label(m.txt_count_spin), "1");
    EXPECT_EQ(b.tip(), "Good luck to you!");
    // The title is picked at random, so either text is right. The figure in the second is the
    // number of the spin.
    EXPECT_TRUE(b.title() == "Spinning prize..." || b.title() == "1th prize draw...") << b.title();
    EXPECT_EQ(b.services->sounds, std::vector<int>{slot_sound::spin});
    // The bet is already stored while the reels turn, so leaving the game in the middle of a spin
    // does not bring it back.
    EXPECT_EQ(b.tp.prefs().get_int("amount"), 990);  // stored as the reels start
    ASSERT_TRUE(b.run_until([&] { return !m.is_spin; }));
    EXPECT_EQ(b.tip(), "Very sorry this bonus round you do not score!");
    EXPECT_EQ(b.tp.prefs().get_int("amount"), 990);
    EXPECT_EQ(m.img_btn_spin->sprite, b.sp_spin_on);
}

TEST(SlotMachine, NegativeBalanceIsStoredThenRefusedAndReadAs1000) {
    Board b;
    // A balance of 5 is below the bet of 10 but still positive, and that is enough to spin. It
    // ends at -5.
    b.tp.prefs().set_int("amount", 5);
    b.start();
    b.queue_losing_board();
    b.spin_to_end();
    EXPECT_EQ(b.manager->amount, -5);
    EXPECT_EQ(b.tp.prefs().get_int("amount"), -5);

    // Now the balance is not positive, so the spin is refused before anything changes: the count
    // stays at 1 and no reel moves.
    b.manager->spin();
    EXPECT_EQ(b.title(), "Running out of coins");
    EXPECT_EQ(b.tip(), "You don't have enough coins to spin, please add coins at the shop");
    EXPECT_EQ(b.manager->count_spin, 1);
    EXPECT_FALSE(b.any_reel_spinning());

    b.manager->on_load();  // the next start
    EXPECT_EQ(b.manager->amount, 1000);
}

TEST(SlotMachine, OutOfCoinsOpensTheShopTwoSecondsLaterAndStopsAuto) {
    Board b;
    b.start();
    b.manager->amount = 0;
    b.manager->spin_auto();
    const double pressed = b.scene.time();
    // Read after spin_auto and just before the refused spin, so the difference belongs to the
    // refusal alone.
    const int vibrations = b.services->vibrations;
    b.manager->spin();
    EXPECT_EQ(b.services->sounds.back(), slot_sound::refusal);
    EXPECT_EQ(b.services->vibrations, vibrations + 1);
    // 1.9 seconds is still too early; with the next 0.2 the clock reaches 2.1 and the shop must
    // have opened. The allowance of two steps covers the frame in which the timer fires.
    b.run_for(1.9);
    EXPECT_TRUE(b.services->shop_times.empty());
    b.run_for(0.2);
    ASSERT_EQ(b.services->shop_times.size(), 1u);
    EXPECT_NEAR(b.services->shop_times[0] - pressed, 2.0, 2 * kStep);
    b.run_for(3);
    EXPECT_EQ(b.services->shop_times.size(), 1u);
    // A refused spin does not schedule another, or auto mode would open the shop again and again.
    // The mode itself stays switched on.
    EXPECT_EQ(b.manager->count_spin, 0);  // auto mode schedules nothing from here
    EXPECT_TRUE(b.manager->is_spin_auto);
}

TEST(SlotMachine, PayoutExamplesOnFourLines) {
    struct Case {
        std::vector<std::string> board;
        std::int32_t paid;
        const char* tip;
    };
    // Symbol 6 scores 3: a jackpot pays 10 x 243 x 5 / 4, three of a kind 10 x 27 / 4.
    const std::vector<Case> cases = {
        {{"ABCDE", "GGGGG", "CDEFA"}, 3037, "+3037 (1 Line)"},
        {kThreeOnMiddle, 67, "+67 (1 Line)"},
        // Four in a row of 'I' (score 4) on the top row and three 'G' in the middle.
        {{"IIIIB", "GGGHA", "CDEFG"}, 10 * 256 / 4 + 67, "+707 (2 Line)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip);
        Board b;
        b.start();
        // Nine lines less five leaves four, the divisor in the cases above. The board is queued
        // after that.
        for (int i = 0; i < 5; ++i) b.manager->btn_remove_line();
        ASSERT_EQ(b.manager->num_line, 4);
        b.queue_board(c.board);
        b.spin_to_end();
        EXPECT_EQ(b.manager->scores_recent_wins_val, c.paid);
        EXPECT_EQ(b.tip(), c.tip);
        EXPECT_EQ(b.manager->amount, 1000 - 10 + c.paid);
        EXPECT_EQ(b.tp.prefs().get_int("amount"), 1000 - 10 + c.paid);
    }
}

TEST(SlotMachine, WinningLinesAreCreditedOneByOneAfterTheLastReelStops) {
    Board b;
    b.start();
    b.queue_board(kJackpotAndThree);
    // Gives the reels different clips, so that they do not all stop together and the evaluation
    // has to wait for the slowest.
    b.queue_clips({4, 3, 2, 1, 4});
    b.manager->spin();
    ASSERT_TRUE(b.run_until([&] { return !b.any_reel_spinning(); }));
    const double stopped = b.scene.time();
    EXPECT_NEAR(stopped, 1.5, 2 * kStep);  // the longest clip
    Slot_Manager& m = *b.manager;
    EXPECT_EQ(b.title(), "Get Rewards");
    ASSERT_EQ(m.line_slot_win.size(), 2u);
    EXPECT_EQ(m.line_slot_win[0].get(), b.lines[0]);  // in line order
    EXPECT_EQ(m.line_slot_win[1].get(), b.lines[1]);
    // Each line is divided and truncated by itself: 50 / 9 gives 5 and 270 / 9 gives 30, so the
    // spin pays 35.
    const int pay_jackpot = 10 * 1 * 5 / 9, pay_three = 10 * 27 / 9;
    EXPECT_EQ(m.scores_recent_wins_val, pay_jackpot + pay_three);
    EXPECT_EQ(b.tip(),
              std::string("+").append(std::to_string(pay_jackpot + pay_three)) + " (2 Line)");
    // The whole win is stored at once; only the label waits for the display.
    EXPECT_EQ(m.amount, 990 + pay_jackpot + pay_three);
    EXPECT_EQ(b.tp.prefs().get_int("amount"), 990 + pay_jackpot + pay_three);
    EXPECT_EQ(b.label(m.txt_amount), "990");

    std::vector<std::pair<double, std::string>> changes;
    std::string shown = b.label(m.txt_amount);
    // The condition doubles as an observer: it runs before every tick and notes the time and text
    // whenever the label changes. The wait ends when is_spin falls, after the last line has been
    // shown.
    b.run_until([&] {
        if (b.label(m.txt_amount) != shown) {
            shown = b.label(m.txt_amount);
            changes.emplace_back(b.scene.time() - stopped, shown);
        }
        return !m.is_spin;
    });
    ASSERT_EQ(changes.size(), 2u);
    // One line takes 1 / 1.2 seconds, about 0.83, so the second is credited near 1.67. The
    // allowance grows by a step because each wait can end a frame late. The label goes from 990 to
    // 995 and then to 1025.
    EXPECT_NEAR(changes[0].first, 1 / 1.2, 3 * kStep);
    EXPECT_EQ(changes[0].second, std::to_string(990 + pay_jackpot));
    EXPECT_NEAR(changes[1].first, 2 / 1.2, 4 * kStep);
    EXPECT_EQ(changes[1].second, std::to_string(990 + pay_jackpot + pay_three));
    // Unchanged by the display. The win was added when the reels stopped, so showing the lines
    // must not add it a second time.
    EXPECT_EQ(b.tp.prefs().get_int("amount"), 990 + pay_jackpot + pay_three);
    EXPECT_EQ(b.services->count(slot_sound::line_win), 2);
    EXPECT_EQ(b.services->check_lines, 2);
    EXPECT_EQ(b.services->vibrations, 1);  // the jackpot line

    // Both lines stay lit, with their cells, until the next spin.
    for (int i : {0, 1}) EXPECT_TRUE(b.lines[i]->line_render->enabled);
    EXPECT_FALSE(b.lines[2]->line_render->enabled);
    // Cells are indexed by reel and then by row from the top: [4][1] is the last 'A' of the
    // jackpot, and [3][0] is the 'H' after the three 'G'.
    EXPECT_TRUE(b.cells[4][1]->obj_effect_select->active_self());
    EXPECT_EQ(b.cells[0][0]->ani->current(), "slot_item_win");
    EXPECT_EQ(b.cells[0][0]->img_item_color->color, engine::to_color(b.lines[1]->color_line));
    EXPECT_EQ(b.cells[3][0]->img_item_color->color, engine::Color::white());  // not in the run
    EXPECT_FALSE(b.cells[3][0]->obj_effect_select->active_self());

    // A prize effect per line: the winner's picture and the cell count.
    ASSERT_EQ(b.area->child_count(), 2u);
    auto* first = b.area->child(0)->get_component<slot_test::Test_Prize>();
    EXPECT_EQ(first->msg, "x5");
    EXPECT_EQ(first->icon, b.sprites[0]);
    auto* second = b.area->child(1)->get_component<slot_test::Test_Prize>();
    EXPECT_EQ(second->msg, "x3");
    EXPECT_EQ(second->icon, b.sprites[6]);
    const engine::Vec3 at = b.area->child(0)->world_position();
    EXPECT_NEAR(at.x, 0, 1e-4);
    EXPECT_NEAR(at.y, 0, 1e-4);
    EXPECT_NEAR(at.z, 0, 1e-4);

    b.queue_losing_board();
    b.manager->spin();
    // The old lines go out as soon as the next spin starts, not when its reels stop.
    for (auto* line : b.lines) EXPECT_FALSE(line->line_render->enabled);
}

TEST(SlotMachine, SpinDuringTheDisplayIsOnlyRefused) {
    Board b;
    b.start();
    b.queue_board(kJackpotAndThree);
    b.manager->spin();
    // The reels have stopped by now but the spin is not over. The values are read at this point
    // because the spin has already made sounds and changed the balance, so the checks compare with
    // them instead of with fixed figures.
    ASSERT_TRUE(b.run_until([&] { return b.manager->is_show_line_slot_rewards; }));
    const int spins = b.manager->count_spin;
    const auto amount = b.manager->amount;
    const auto sounds = b.services->sounds.size();
    const int vibrations = b.services->vibrations;
    b.manager->spin();
    EXPECT_EQ(b.services->sounds.size(), sounds + 1);
    EXPECT_EQ(b.services->sounds.back(), slot_sound::refusal);
    EXPECT_EQ(b.services->vibrations, vibrations + 1);
    // Neither the count nor the balance moves, so pressing the button during the display costs the
    // player nothing.
    EXPECT_EQ(b.manager->count_spin, spins);
    EXPECT_EQ(b.manager->amount, amount);
    EXPECT_EQ(b.title(), "Get Rewards");
    EXPECT_FALSE(b.any_reel_spinning());
}

TEST(SlotMachine, AWinThatTruncatesToNothingIsStillShown) {
    Board b({.lines = 11});  // 10 x 1 / 11 = 0
    b.start();
    ASSERT_EQ(b.manager->num_line, 11);
    b.queue_board({"BCDEF", "AAAGH", "CDEFG"});
    b.spin_to_end();
    // The tip follows the amount paid and the display follows the lines won. Here the two differ:
    // two lines win, and each pays 0.
    EXPECT_EQ(b.tip(), "Very sorry this bonus round you do not score!");
    EXPECT_EQ(b.manager->scores_recent_wins_val, 0);
    EXPECT_EQ(b.manager->amount, 990);
    // Lines 0 and 9 both run along the middle row.
    EXPECT_EQ(b.manager->line_slot_win.size(), 2u);
    EXPECT_TRUE(b.lines[0]->line_render->enabled);
    EXPECT_EQ(b.cells[1][1]->img_item_color->color, engine::to_color(b.lines[9]->color_line));
    EXPECT_EQ(b.services->count(slot_sound::refusal), 1);
}

TEST(SlotMachine, ARecordIsStoredAndReportedOncePerSpin) {
    Board b;
    b.start();
    const int pay = 10 * 27 / 9;
    for (int spin = 0; spin < 2; ++spin) {  // the same win twice: no second record
        b.queue_board(kThreeOnMiddle);
        b.spin_to_end();
    }
    // The second win of 30 equals the record and does not exceed it, so nothing is reported for
    // it.
    EXPECT_EQ(b.services->reported, (std::vector<std::pair<int, int>>{{pay, 0}}));
    EXPECT_EQ(b.tp.prefs().get_int("scores_highest_wins_val"), pay);
    b.queue_losing_board();
    b.spin_to_end();
    EXPECT_EQ(b.services->reported.size(), 1u);
    // 2560 / 9 gives 284, which is above 30 and makes a new record.
    b.queue_board({"ABCDE", "IIIIB", "CDEFA"});  // four 'I': 10 x 256 / 9
    b.spin_to_end();
    EXPECT_EQ(b.services->reported.back(), (std::pair<int, int>{2560 / 9, 0}));
    EXPECT_EQ(b.services->reported.size(), 2u);
    EXPECT_EQ(b.label(b.manager->txt_highest_reward_val), std::to_string(2560 / 9));
    EXPECT_EQ(b.label(b.manager->txt_recent_wins_val), std::to_string(2560 / 9));
}

TEST(SlotMachine, AutoModeOnlyRepeatsSpinsThatFinish) {
    Board b;
    b.start();
    b.manager->spin_auto();
    EXPECT_EQ(b.title(), "Change the prize draw mode");
    EXPECT_EQ(b.tip(), "Turn on auto mode!");
    EXPECT_EQ(b.manager->img_btn_spin_auto->sprite, b.sp_auto_off);
    b.run_for(5);
    EXPECT_EQ(b.manager->count_spin, 0);  // switched on while idle: nothing starts
    b.manager->spin_auto();
    EXPECT_EQ(b.tip(), "Turn off auto mode!");
    EXPECT_EQ(b.manager->img_btn_spin_auto->sprite, b.sp_auto_on);

    // Switched on during a spin: the next one starts 1 s after it finishes.
    b.queue_board(kThreeOnMiddle);
    b.manager->spin();
    // One frame passes, so that the mode is switched on in the middle of a running spin.
    b.scene.tick(kStep);
    b.manager->spin_auto();
    // is_spin stays true through the display of the winning line, so the pause of one second is
    // counted from the end of the display and not from the last reel.
    ASSERT_TRUE(b.run_until([&] { return !b.manager->is_spin; }));
    const double finished = b.scene.time();
    // Queued within that pause, before the scheduled spin draws its board.
    b.queue_losing_board();
    ASSERT_TRUE(b.run_until([&] { return b.manager->count_spin == 2; }));
    EXPECT_NEAR(b.scene.time() - finished, 1.0, 2 * kStep);
    // A spin without a win finishes at its last reel and schedules the next.
    ASSERT_TRUE(b.run_until([&] { return !b.manager->is_spin; }));
    const double second = b.scene.time();
    // The mode is looked at when a spin finishes, not when the timer fires. Switching it off now
    // therefore stops the spin after the next: the third still starts, and no fourth follows it.
    b.manager->spin_auto();  // off: the spin already scheduled still comes
    ASSERT_TRUE(b.run_until([&] { return b.manager->count_spin == 3; }));
    EXPECT_NEAR(b.scene.time() - second, 1.0, 2 * kStep);
    ASSERT_TRUE(b.run_until([&] { return !b.manager->is_spin; }));
    b.run_for(3);
    EXPECT_EQ(b.manager->count_spin, 3);
}

TEST(SlotMachine, BetAndLineButtonsFollowTheLimits) {
    Board b;
    b.start();
    Slot_Manager& m = *b.manager;
    // Written directly, so update_amount_ui has to be called before the buttons match. One press
    // leads from 2000 to 2001, the highest bet, and the add button disappears.
    m.amount_best = 2000;
    m.update_amount_ui();
    EXPECT_TRUE(b.btn_add_best->active_self());
    m.btn_add_best();
    EXPECT_EQ(m.get_amount_best(), 2001);
    EXPECT_FALSE(b.btn_add_best->active_self());
    EXPECT_EQ(b.label(m.txt_amount_best), "2001");
    // The other end works alike: 11 goes down to 10, the lowest bet, and the remove button
    // disappears.
    m.amount_best = 11;
    m.update_amount_ui();
    EXPECT_TRUE(b.btn_remove_best->active_self());
    m.btn_remove_best();
    EXPECT_EQ(m.get_amount_best(), 10);
    EXPECT_FALSE(b.btn_remove_best->active_self());

    auto active_lines = [&] {
        int n = 0;
        for (auto* line : b.lines) n += line->object().active_self() ? 1 : 0;
        return n;
    };
    // The button's own visibility ends the loop, so the lower limit of four lines comes from the
    // manager and is checked afterwards.
    while (b.btn_remove_line->active_self()) {
        m.btn_remove_line();
        EXPECT_EQ(b.label(m.txt_number_line), std::to_string(active_lines()));
        EXPECT_TRUE(b.btn_add_line->active_self());
    }
    EXPECT_EQ(m.get_num_line(), 4);
    // The lines in play are shown after a change; the others are out of the scene.
    for (int i = 0; i < 9; ++i) {
        // Lines leave from the end of the list, so with four in play they are 0 to 3.
        EXPECT_EQ(b.lines[i]->object().active_self(), i < 4);
        if (i < 4) {
            EXPECT_TRUE(b.lines[i]->line_render->enabled);
        }
    }
    while (b.btn_add_line->active_self()) m.btn_add_line();
    EXPECT_EQ(m.get_num_line(), 9);
    EXPECT_EQ(active_lines(), 9);
    EXPECT_TRUE(b.btn_remove_line->active_self());
    // Hides the drawing alone; the lines remain in play.
    m.hide_all_line_check();
    for (auto* line : b.lines) EXPECT_FALSE(line->line_render->enabled);
}

TEST(SlotMachine, LinesOutOfPlayAreNotEvaluated) {
    Board b;
    b.start();
    for (int i = 0; i < 5; ++i) b.manager->btn_remove_line();
    // Three 'C' on the bottom row (line 2, in play), three 'I' on the upper
    // zig-zag (line 7, out of play).
    b.queue_board({"IBIDE", "AIFHG", "CCCFA"});
    b.spin_to_end();
    ASSERT_EQ(b.manager->line_slot_win.size(), 1u);
    EXPECT_EQ(b.manager->line_slot_win[0].get(), b.lines[2]);
    // The line was skipped altogether, not evaluated and then left out of the payout.
    EXPECT_FALSE(b.lines[7]->get_status_win());
}

TEST(SlotMachine, PaysTheBetOfTheSpinWhateverTheButtonsDoMeanwhile) {
    Board b;
    b.start();
    b.queue_board(kThreeOnMiddle);
    b.manager->spin();  // bet 10
    // Ninety presses raise the bet from 10 to 100 while the reels turn. The spin still pays 10 x
    // 27 / 9 = 30; with the new bet it would be 300.
    for (int i = 0; i < 90; ++i) b.manager->btn_add_best();
    ASSERT_TRUE(b.run_until([&] { return b.manager->is_show_line_slot_rewards; }));
    EXPECT_EQ(b.tip(), "+30 (1 Line)");
    // One more press during the display checks that crediting the line does not read the current
    // bet either.
    b.manager->btn_add_best();
    ASSERT_TRUE(b.run_until([&] { return !b.manager->is_spin; }));
    EXPECT_EQ(b.manager->amount, 1000 - 10 + 30);
    EXPECT_EQ(b.manager->get_amount_best(), 101);  // the next spin's bet
}

TEST(SlotMachine, BalanceAndPayoutsSaturateInsteadOfWrapping) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // Symbol 0 scores 100: a jackpot base of 10^10 passes 32 bits.
    Board b({.scores = {100, 2, 3, 4, 5, 6, 7, 8, 9}});
    b.start();
    // The bet of 2001 brings the balance to kMax - 2101, and the payout of 2001 x 10^10 x 5 / 9 is
    // itself cut to kMax. Their sum would wrap to a negative number in 32 bits, so the addition
    // has to be limited as well as the payout.
    b.manager->amount = kMax - 100;
    b.manager->amount_best = 2001;
    b.queue_board({"BCDEF", "AAAAA", "DEFGH"});
    b.spin_to_end();
    EXPECT_EQ(b.manager->scores_recent_wins_val, kMax);
    EXPECT_EQ(b.tip(), "+2147483647 (1 Line)");
    EXPECT_EQ(b.manager->amount, kMax);
    EXPECT_EQ(b.tp.prefs().get_int("amount"), kMax);
    EXPECT_EQ(b.services->reported.back().first, kMax);

    b.manager->add_amount(500, nullptr);
    EXPECT_EQ(b.manager->amount, kMax);
    // The lower end: kMin + 5 - 10 lies below the range and stops at kMin.
    b.manager->amount = kMin + 5;
    b.manager->add_amount(-10, nullptr);
    EXPECT_EQ(b.manager->amount, kMin);
}

TEST(SlotMachine, AddAmountCreditsStoresAndShowsTheGift) {
    Board b;
    b.start();
    auto coin = engine::make_emoji_sprite("coin", "C");
    b.manager->add_amount(500, coin);
    EXPECT_EQ(b.manager->amount, 1500);
    EXPECT_EQ(b.tp.prefs().get_int("amount"), 1500);
    // A gift shows in the label at once, unlike a win, whose label waits for each line to be
    // displayed.
    EXPECT_EQ(b.label(b.manager->txt_amount), "1500");
    ASSERT_EQ(b.area->child_count(), 1u);
    auto* prize = b.area->child(0)->get_component<slot_test::Test_Prize>();
    EXPECT_EQ(prize->msg, "+500");
    EXPECT_EQ(prize->icon, coin);
    EXPECT_EQ(b.area->child(0)->rect.local_scale, (engine::Vec3{1, 1, 1}));
}

// The message board reads its texts from the stored language texts and
// puts the figures wherever the language has them.
TEST(SlotMachine, MessagesComeInThePlayersLanguageWithTheirFigures) {
    Board b;
    const std::pair<const char*, const char*> texts[] = {
        {"msg_wait", "En attente du tirage"}, {"msg_welcome", "Bienvenue"},
        {"msg_draw_nth", "{n}e tirage..."},   {"msg_good_luck", "Bonne chance !"},
        {"msg_win", "Résultat du tirage"},    {"msg_win_lines", "+{sum} (lignes : {lines})"},
        {"msg_no_win", "Pas de gain"}};
    // Stored before start, because the two opening messages are shown there.
    for (const auto& [key, text] : texts) b.tp.prefs().set_string(key, text);
    b.start();
    EXPECT_EQ(b.title(), "En attente du tirage");
    EXPECT_EQ(b.tip(), "Bienvenue");
    // The title that counts the draws.
    auto draw = b.tp.device().random_override;
    // Answers 2 for the range 0 to 3, which picks the title with the spin count, and hands every
    // other range to the function that was set before. That function is captured by value, since
    // this assignment replaces it.
    b.tp.device().random_override = [draw](int min, int max) {
        return min == 0 && max == 3 ? 2 : draw(min, max);
    };
    b.queue_board(kThreeOnMiddle);
    b.manager->spin();
    EXPECT_EQ(b.title(), "1e tirage...");
    EXPECT_EQ(b.tip(), "Bonne chance !");
    ASSERT_TRUE(b.run_until([&] { return b.manager->is_show_line_slot_rewards; }));
    EXPECT_EQ(b.title(), "Résultat du tirage");
    // Both placeholders are filled by name, {sum} with 30 and {lines} with 1, so a translation may
    // put them in any order.
    EXPECT_EQ(b.tip(), "+30 (lignes : 1)");
    ASSERT_TRUE(b.run_until([&] { return !b.manager->is_spin; }));
    b.queue_losing_board();
    b.spin_to_end();
    EXPECT_EQ(b.tip(), "Pas de gain");
    EXPECT_EQ(b.manager->count_spin, 2);
}

}  // namespace
