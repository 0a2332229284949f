// The game scene as the app assembles it, started and played headless on the
// test platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <ranges>
#include <set>
#include <string>
#include <vector>

#include "Effect_prize.hpp"
#include "SLot_Line.hpp"
#include "Slot.hpp"
#include "Slot_Item.hpp"
#include "Slot_Table.hpp"
#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_ads.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_list_app.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "scene/game_scene.hpp"
#include "scene/kit/builders.hpp"

namespace {

using engine::Object;

// Simulated seconds advanced by one tick. The timed loops below add this same value to their
// counter, so a time limit is really a number of frames: a limit of 10 allows about 600 ticks,
// however long the test takes in real time.
constexpr float kFrame = 1.0f / 60;

class GameSceneTest : public ::testing::Test {
  protected:
    // The order of these three members matters. The scene is constructed from the platform, so the
    // platform has to come first, and since members are destroyed in reverse order the assembled
    // game goes before the scene and the scene before the platform.
    engine::TestPlatform tp;
    engine::Scene scene{tp.platform()};
    // Empty until build() runs, because a test may first write preferences that start-up reads.
    // The helpers below dereference it without checking, so build(), start() or a direct
    // assignment must come before any of them.
    std::optional<app::Game_Scene> game;

    // Stored settings must be in place before the scene starts.
    app::Game_Scene& build() {
        game = app::build_game_scene(scene, app::GameConfig{});
        return *game;
    }
    // Assembles the scene and runs one frame. The start-up work happens in that first tick, not in
    // build(), so a test that wants to look at the scene before start-up calls build() alone and
    // ticks by itself.
    app::Game_Scene& start() {
        build();
        scene.tick(kFrame);
        return *game;
    }
    // Rounds up to whole frames, so any positive duration gives at least one tick; run(0.1f) is
    // about six. The sum is a float, so tests keep a margin around a moment they care about
    // instead of aiming at the exact frame.
    void run(float seconds) {
        for (float t = 0; t < seconds; t += kFrame) scene.tick(kFrame);
    }
    // Ticks until the machine is idle again; false when it never gets there.
    bool finish_spin(float limit = 30) {
        // Ticks before it looks, so at least one frame passes even when the machine is already
        // idle. The limit is in simulated seconds and stops a spin that hangs from looping
        // forever; callers wrap the result in ASSERT_TRUE to end the test there.
        for (float t = 0; t < limit; t += kFrame) {
            scene.tick(kFrame);
            if (!game->machine->is_spin) return true;
        }
        return false;
    }
    // Reels count from the left and rows from the top, so row 1 is the middle of the three. The
    // indices are not checked; they must lie within the board.
    Slot_Item& cell(int reel, int row) {
        return *game->machine->slots[static_cast<std::size_t>(reel)]
                    ->slot_item[static_cast<std::size_t>(row)];
    }
    // Collects the pictures reel by reel, top row first. The order is fixed, so two snapshots
    // taken at different times can be compared as whole vectors to see whether any cell changed.
    std::vector<engine::SpritePtr> board_sprites() {
        std::vector<engine::SpritePtr> out;
        for (auto& reel : game->machine->slots) {
            for (auto& c : reel->slot_item) out.push_back(c->img_item->sprite);
        }
        return out;
    }
    // Takes a path relative to the game screen. Callers compare the result with nullptr where a
    // missing object should fail the test with a clear message and not crash it.
    Object* screen_object(const std::string& path) {
        return scene.find_path("Canvas/game_screen/" + path);
    }
    // On the board and, for coins added from the shop, over the balance.
    std::size_t prize_effects() {
        std::size_t n = 0;
        for (Object* area :
             {game->machine->area_body_all_effect.get(), game->machine->area_amount_effect.get()}) {
            if (!area) continue;
            // A destroyed child can still be in the list, so only those not marked destroyed are
            // counted. Counting the children alone would report a prize that has already ended.
            for (auto& child : area->children()) n += child->destroyed() ? 0 : 1;
        }
        return n;
    }
    // Draws a fixed board for the next spin: symbols come from `rows` (reel
    // by reel, top row first); every other draw takes its lowest value, so
    // each reel plays its first clip.
    void rig_board(std::vector<std::vector<int>> by_reel) {
        // The symbols and the read position are held by shared pointers because the override is
        // stored in the device and keeps being called long after this function has returned.
        auto symbols = std::make_shared<std::vector<int>>();
        for (auto& reel : by_reel) symbols->insert(symbols->end(), reel.begin(), reel.end());
        auto next = std::make_shared<std::size_t>(0);
        // A symbol draw is recognised only by its range, 0 to the number of symbols. Any other
        // draw with exactly these bounds would also take a value from the list and shift the rest
        // of the board.
        const int n = static_cast<int>(game_slot_table().scores.size());
        tp.device().random_override = [symbols, next, n](int min, int max) {
            // Values are handed out once, in order. With kMiddleSevens the first three draws give
            // reel 0 the symbols 1, 8, 6 and the fifth gives reel 1 its middle 8. After fifteen
            // draws the list is used up and a later symbol draw falls back to the lowest value, 0.
            if (min == 0 && max == n && *next < symbols->size()) return (*symbols)[(*next)++];
            return min;
        };
    }
};

// Three sevens on the middle line and nothing anywhere else.
const std::vector<std::vector<int>> kMiddleSevens = {
    {1, 8, 6}, {2, 8, 7}, {3, 8, 0}, {4, 1, 6}, {5, 2, 7}};

// ---- Start-up ----

struct Start_case {
    const char* name;
    // The stored value is inverted: 1 means the sound is off. Without a value the key is not
    // written at all, which is how a first start looks, and the music then plays.
    std::optional<int> stored_sound;
    // Optional, so that a key that was never written and a key written with some text stay two
    // separate cases.
    std::optional<const char*> stored_theme;
    bool music;
    int theme;  // index into symbol_themes(), or -1: the scene's own board stays
};

class StartTest : public GameSceneTest, public ::testing::WithParamInterface<Start_case> {};

TEST_P(StartTest, StartsInItsOrderWithStoredSoundAndTheme) {
    const Start_case& c = GetParam();
    // The preferences are written before build(), so they are already there whichever of building
    // or start-up reads them.
    if (c.stored_sound) tp.prefs().set_int("is_sound", *c.stored_sound);
    if (c.stored_theme) tp.prefs().set_string("s_sel_name_theme", *c.stored_theme);
    build();
    // Taken before the first tick, while the cells still show what the scene was built with. The
    // cases with theme -1 compare against this snapshot to prove that start-up left the board
    // alone.
    const auto scene_board = board_sprites();
    // Shows that assembling the scene does not start it: the screen is kept awake only from the
    // first tick on.
    EXPECT_FALSE(tp.device().keep_awake);
    scene.tick(kFrame);

    EXPECT_TRUE(tp.device().keep_awake);
    EXPECT_TRUE(game->hub->is_ready);
    // The hub's own reward handlers come first, the shop's after them.
    ASSERT_TRUE(game->hub->ads);
    // Three is the total after one start. A handler registered twice would grant its reward twice,
    // so the count matters as much as the order.
    EXPECT_EQ(game->hub->ads->onRewardedSuccess.size(), 3u);
    EXPECT_EQ(game->game_ani->ani->current(), "game_ain_load");
    EXPECT_EQ(tp.audio().count("background"), c.music ? 1u : 0u);
    if (c.music) {
        // Entry 5 of the sound list is the background music, the one whose plays are counted as
        // "background" above.
        EXPECT_TRUE(game->games->sound[5]->is_playing());
    }

    if (c.theme < 0) {
        EXPECT_EQ(board_sprites(), scene_board);
    } else {
        // The machine holds the theme's pictures and every cell shows one.
        const auto& theme = c.theme == 0   ? *game->shop->list_sp_themea
                            : c.theme == 1 ? *game->shop->list_sp_themeb
                                           : *game->shop->list_sp_themec;
        // Compares the contents of the list and then each cell, because a machine holding the
        // right list could still show pictures left from the board it was built with.
        EXPECT_EQ(*game->machine->list_sp_item_slot, theme);
        for (const auto& sp : board_sprites()) {
            EXPECT_NE(std::find(theme.begin(), theme.end(), sp), theme.end());
        }
        EXPECT_EQ(game->machine->list_name_item_slot[0],
                  app::symbol_themes()[static_cast<std::size_t>(c.theme)].names[0]);
    }

    // The machine started last, on the stored balance.
    EXPECT_EQ(game->machine->txt_msg_title->text, "Waiting for the prize draw");
    EXPECT_EQ(game->machine->txt_msg_tip->text, "Welcome");
    // No case stores an amount, so this is the balance a new player begins with. Other tests build
    // on it: 1000 less a bet of 10 is the 990 seen after the first spin.
    EXPECT_EQ(game->machine->txt_amount->text, "1000");
    EXPECT_EQ(game->machine->num_line, 9);
}

// The last argument turns each case's name into the suffix of its test name, so the names must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Stored, StartTest,
    ::testing::Values(Start_case{"fresh_install", {}, {}, true, 0},
                      Start_case{"sound_off", 1, {}, false, 0},
                      Start_case{"animals", {}, "theme_b", true, 1},
                      Start_case{"space_sound_off", 1, "theme_c", false, 2},
                      Start_case{"unknown_theme_keeps_the_scene_board", {}, "theme_x", true, -1},
                      Start_case{"empty_theme_name", {}, "", true, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The kit's pictures come from where the configuration says (the game keeps
// them between starts); the symbols of the themes not on the reels are made
// only in the second frame, so the first frame waits for one theme alone.
TEST_F(GameSceneTest, PicturesComeFromTheirSourceAndHiddenThemesFollowInTheSecondFrame) {
    tp.prefs().set_string("s_sel_name_theme", "theme_b");
    app::GameConfig config;
    std::vector<std::string> keys;
    // The callback captures the local vector by reference, which works because the vector outlives
    // the calls. It records which keys are asked for and calls make() for those it does not answer
    // itself, so the rest of the kit looks as usual.
    config.kit_pictures = [&keys](const std::string& key,
                                  const std::function<engine::ImageRGBA()>& make) {
        keys.push_back(key);
        // A picture of its own for the cabinet, to see it is the one shown.
        return key == "cabinet" ? engine::ImageRGBA(3, 2, {1, 2, 3, 4}) : make();
    };
    int made = 0;
    config.make_picture = [&made](const std::string& name, const std::string&, int size) {
        // Pictographs drawn once to see their colours are no theme's pictures.
        if (!name.starts_with("emoji_seen_")) ++made;
        // Gives each symbol a plain square instead of drawing it. Only the number of calls is of
        // interest here, and the counter above must not include the pictures made just to look at
        // their colours.
        return engine::make_sprite(name, engine::ImageRGBA(size, size, {9, 9, 9, 255}));
    };
    game = app::build_game_scene(scene, config);
    EXPECT_NE(std::find(keys.begin(), keys.end(), "cabinet"), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), "cell_tile"), keys.end());
    const Object* cabinet = screen_object("board_area/board_motion/cabinet");
    ASSERT_NE(cabinet, nullptr);
    const engine::SpritePtr& shown = cabinet->get_component<engine::Image>()->sprite;
    ASSERT_TRUE(shown && shown->image);
    // The replacement picture is 3 wide, so this width shows that the cabinet uses what the
    // callback returned and not what make() would have drawn.
    EXPECT_EQ(shown->image->width, 3);

    const int per_theme = static_cast<int>(game_slot_table().scores.size());
    // Counts only entries that have pixels. A theme's list exists before its pictures do, so its
    // size alone would not tell whether they have been made.
    auto pictures = [](const Slot_Sprite_List& list) {
        return std::count_if(list->begin(), list->end(),
                             [](const engine::SpritePtr& sp) { return sp && sp->image; });
    };
    EXPECT_EQ(made, per_theme);  // the stored theme only
    EXPECT_EQ(pictures(game->shop->list_sp_themeb), per_theme);
    EXPECT_EQ(pictures(game->shop->list_sp_themea), 0);
    EXPECT_EQ(pictures(game->shop->list_sp_themec), 0);
    scene.tick(kFrame);  // the first frame: still the stored theme only
    // The first frame must add nothing: its whole cost is the one theme on the reels. The other
    // two themes follow in the next tick, which brings the total to three times the number of
    // symbols.
    EXPECT_EQ(made, per_theme);
    for (const auto& sp : board_sprites()) EXPECT_TRUE(sp && sp->image);
    scene.tick(kFrame);
    EXPECT_EQ(made, 3 * per_theme);
    EXPECT_EQ(pictures(game->shop->list_sp_themea), per_theme);
    EXPECT_EQ(pictures(game->shop->list_sp_themec), per_theme);
    // Half a second more is about thirty frames. If the deferred work ran in each frame and not
    // once, the counter would have moved on from three themes.
    run(0.5f);
    EXPECT_EQ(made, 3 * per_theme);  // once
}

// No tick takes place in this test, so each value checked must have been passed on by
// build_game_scene itself, before start-up has had a chance to use it.
TEST_F(GameSceneTest, ConfigurationReachesTheHubAndTheServerClient) {
    app::GameConfig config;
    config.docstore_url = "http://127.0.0.1:4567";
    config.project_id = "demo-project";
    config.api_key = "key-123";
    config.color_highlight = {40, 160, 220, 255};
    game = app::build_game_scene(scene, config);
    Tavrik& hub = *game->hub;
    EXPECT_EQ(hub.os_app, OS::Window);
    EXPECT_EQ(hub.store_public, Store::Tavrik_store);
    EXPECT_EQ(hub.type_app, TypeApp::Game);
    EXPECT_EQ(hub.Dezezozaviv_AppId, "slot_tavrik");
    EXPECT_EQ(hub.key_api_rest_firestore, "key-123");
    EXPECT_EQ(hub.color_highlight, config.color_highlight);
    ASSERT_TRUE(hub.server);
    EXPECT_EQ(hub.server->base_url, "http://127.0.0.1:4567");
    EXPECT_EQ(hub.server->projectId, "demo-project");
    // The server client points back to the hub that owns it. Both ends have to name the same
    // object, so the addresses are compared.
    EXPECT_EQ(hub.server->tavrik.get(), &hub);
}

TEST_F(GameSceneTest, IntroEndsAtRestWithLinesOnTheFinalLayout) {
    start();
    Object* motion = screen_object("board_area/board_motion");
    ASSERT_NE(motion, nullptr);
    // Together with the first frame this is about 0.22 seconds in, well before the slide ends. The
    // second wait brings the total to about 1.2 seconds, after which the board must rest at
    // exactly 0; most tests wait 1.5 seconds to be past the intro.
    run(0.2f);
    EXPECT_NE(motion->rect.anchored_position.y, 0.0f);  // still sliding in
    run(1.0f);
    EXPECT_EQ(game->game_ani->ani->current(), "game_ain");
    EXPECT_EQ(motion->rect.anchored_position.y, 0.0f);
    EXPECT_FALSE(screen_object("intro_fade")->active_self());
    for (auto& ref : game->machine->slot_line) {
        SLot_Line& line = *ref;
        ASSERT_EQ(line.line_render->position_count(), SLot_Line::point_count);
        EXPECT_FALSE(line.line_render->enabled);
        // Point 0 of a line belongs to its start marker, so the cell with index k is point k + 1.
        // The points must match where the cells rest after the intro; points taken while the board
        // was still sliding would be offset. The lines are disabled here but already placed.
        for (std::size_t k = 0; k < line.slot_item_check.size(); ++k) {
            const engine::Vec3 cell_pos = line.slot_item_check[k]->object().world_position();
            EXPECT_NEAR(line.line_render->positions[k + 1].x, cell_pos.x, 1e-4f);
            EXPECT_NEAR(line.line_render->positions[k + 1].y, cell_pos.y, 1e-4f);
        }
    }
}

// ---- A spin through the real scene ----

TEST_F(GameSceneTest, WinningSpinLightsItsLineAndFloatsThePrize) {
    start();
    run(1.5f);
    // Installed only after the intro, so that draws made during start-up cannot use up values
    // meant for the spin.
    rig_board(kMiddleSevens);
    game->games->btn_spin();
    // The bet of 10 is taken at the press, before any reel stops. The prize is added to this 990
    // later, not to the original 1000.
    EXPECT_EQ(game->machine->txt_amount->text, "990");

    // Record when each reel stops.
    std::vector<int> stop_order;
    // All five count as spinning at the start because btn_spin has just run. A reel is recorded in
    // the frame where it changes from spinning to stopped, so each appears once per stop; two
    // stopping in the same frame would be recorded left to right.
    std::vector<bool> was_spinning(5, true);
    std::size_t most_effects = 0;
    bool effect_text_seen = false;
    for (float t = 0; t < 10 && game->machine->is_spin; t += kFrame) {
        scene.tick(kFrame);
        for (int r = 0; r < 5; ++r) {
            const bool spinning = game->machine->slots[r]->get_status_spin();
            if (was_spinning[r] && !spinning) stop_order.push_back(r);
            was_spinning[r] = spinning;
        }
        // Keeps the highest number seen at any moment. A look after the spin alone would miss a
        // prize that had been shown twice and then partly removed.
        most_effects = std::max(most_effects, prize_effects());
        if (prize_effects() > 0) {
            auto* effect =
                game->machine->area_body_all_effect->get_component_in_children<Effect_prize>();
            // The search covers the board area only, while prize_effects() also counts those over
            // the balance, so the component can be missing even when the count is above zero. The
            // text gives the length of the run: three equal cells.
            effect_text_seen = effect_text_seen || (effect && effect->txt_msg->text == "x3");
        }
    }
    ASSERT_FALSE(game->machine->is_spin);
    EXPECT_EQ(stop_order, (std::vector<int>{0, 1, 2, 3, 4}));

    // 7 scores 4: 4^3 x bet 10 / 9 lines, credited once.
    EXPECT_EQ(game->machine->txt_amount->text, std::to_string(990 + 640 / 9));
    // The division is on integers: 640 / 9 is 71, so the balance is 990 + 71 = 1061. The stored
    // amount must agree with the label, otherwise the win would be lost at the next start.
    EXPECT_EQ(tp.prefs().get_int("amount"), 990 + 640 / 9);
    EXPECT_EQ(game->machine->txt_msg_title->text, "Get Rewards");
    EXPECT_EQ(game->machine->txt_msg_tip->text, "+71 (1 Line)");
    // The new highest win goes to the ranking (signed out, it goes no further).
    EXPECT_EQ(game->hub->game->rank_scores_temp, 71);

    // Only the middle line is lit, in its colour, with its three cells.
    const engine::Color color = engine::to_color(app::pay_line_colors()[0]);
    for (std::size_t k = 0; k < game->machine->slot_line.size(); ++k) {
        SLot_Line& line = *game->machine->slot_line[k];
        EXPECT_EQ(line.line_render->enabled, k == 0) << "line " << k;
    }
    SLot_Line& middle = *game->machine->slot_line[0];
    EXPECT_EQ(middle.line_render->start_color, color);
    EXPECT_EQ(middle.obj_line_start->get_component<engine::Image>()->color, color);
    for (int r = 0; r < 5; ++r) {
        // The middle row holds 8, 8, 8, 1, 2, so the run ends at the fourth reel. The last two
        // cells belong to the same line but must stay unlit.
        const bool lit = r < 3;
        EXPECT_EQ(cell(r, 1).img_item_color->color == color, lit) << "reel " << r;
        EXPECT_EQ(cell(r, 1).obj_effect_select->active_self(), lit) << "reel " << r;
    }
    EXPECT_EQ(cell(0, 1).ani->current(), "slot_item_win");

    EXPECT_EQ(most_effects, 1u);
    EXPECT_TRUE(effect_text_seen);
    // Two more seconds let the floating prize finish and be removed, and show that its end does
    // not switch off the winning line.
    run(2.0f);
    EXPECT_EQ(prize_effects(), 0u);
    EXPECT_TRUE(middle.line_render->enabled);  // the line-check pulse left it lit
}

TEST_F(GameSceneTest, ReelsAlwaysStopLeftToRight) {
    start();
    run(1.5f);
    // Twelve spins at a bet of 10 cost 120 at most, so the balance stays at 880 or more even
    // without a single win and no spin is refused for lack of coins.
    for (int spin = 0; spin < 12; ++spin) {
        SCOPED_TRACE(spin);
        // Each spin gets its own fixed seed, 1000 to 1011, so the draws differ between spins but
        // repeat from run to run, and a failure can be reproduced from the traced spin number.
        tp.device().seed_random(1000 + spin);
        game->games->btn_spin();
        std::vector<int> order;
        std::vector<bool> was(5, true);
        for (float t = 0; t < 10 && order.size() < 5; t += kFrame) {
            scene.tick(kFrame);
            for (int r = 0; r < 5; ++r) {
                const bool now = game->machine->slots[r]->get_status_spin();
                if (was[r] && !now) order.push_back(r);
                was[r] = now;
            }
        }
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
        // The loop above ends when the fifth reel stops, but the machine is still busy with the
        // result then. Pressing spin again before it is idle would be refused and the next round
        // would record nothing.
        ASSERT_TRUE(finish_spin());
    }
}

TEST_F(GameSceneTest, SoundSwitchSilencesEverySound) {
    for (bool sound_on : {true, false}) {
        SCOPED_TRACE(sound_on);
        // Each pass has a platform of its own instead of the fixture's, so the play counts start
        // from zero and the stored switch of one pass does not reach the other.
        engine::TestPlatform platform;
        platform.prefs().set_int("is_sound", sound_on ? 0 : 1);
        engine::Scene s(platform.platform());
        app::Game_Scene g = app::build_game_scene(s, app::GameConfig{});
        s.tick(kFrame);
        for (int i = 0; i < 90; ++i) s.tick(kFrame);
        g.games->btn_spin();
        g.games->btn_spin();  // refused while spinning
        // Pressed twice, so auto mode is on and then off again before the reels stop. If it stayed
        // on, further spins would start and the exact counts below would not hold.
        g.games->btn_spin_auto();
        g.games->btn_spin_auto();
        for (int i = 0; i < 600 && g.machine->is_spin; ++i) s.tick(kFrame);
        // Plays sounds 0 to 4 directly. This adds one to the totals: "spin" comes to 2, one from
        // the accepted press and one from here, and "reel_stop" to 6, five reels and one from
        // here.
        for (int i = 0; i < 5; ++i) g.games->play_sound(i);
        if (sound_on) {
            EXPECT_EQ(platform.audio().count("spin"), 2u);
            EXPECT_GE(platform.audio().count("refusal"), 1u);
            EXPECT_EQ(platform.audio().count("reel_stop"), 5u + 1u);
            EXPECT_GE(platform.audio().count("click"), 2u);
        } else {
            // The record is empty altogether, so neither the music at start-up nor the direct
            // calls above got past the switch.
            EXPECT_TRUE(platform.audio().played.empty());
        }
    }
}

TEST_F(GameSceneTest, ClosingSettingsFollowsTheSoundSwitch) {
    start();
    engine::AudioSource& music = *game->games->sound[5];
    EXPECT_TRUE(music.is_playing());
    game->hub->is_sound = false;
    // The list names what was changed in the box. The second call passes an empty list and the
    // music still starts, so the handler goes by the hub's switch and not by the list.
    game->games->act_close_setting({"is_sound"});
    EXPECT_FALSE(music.is_playing());
    game->hub->is_sound = true;
    game->games->act_close_setting({});
    EXPECT_TRUE(music.is_playing());
    // One start comes from start-up and one from the second close. The first close only stops the
    // music and adds none.
    EXPECT_EQ(tp.audio().count("background"), 2u);
}

// The settings box the settings button opened, and one of its rows.
Tavrik_Box& settings_box(app::Game_Scene& g) {
    return *g.hub->box_setting;
}
// Finds the nth live row of a name, counting from 0. The counter goes down only when the name
// matches, because && stops earlier otherwise, so with "Item_Box" and 1 the first such row is
// passed over and the second returned. Null when there are not enough.
Object* settings_row(app::Game_Scene& g, const std::string& name, int nth = 0) {
    for (auto& c : settings_box(g).area_all_item->children()) {
        if (!c->destroyed() && c->name == name && nth-- == 0) return c.get();
    }
    return nullptr;
}
// Returns false for a null object, an object without a button and a button that refuses the press,
// so a test can pass the result of a lookup straight in.
bool press_object(Object* o) {
    auto* b = o ? o->get_component<engine::Button>() : nullptr;
    return b && b->press();
}

TEST_F(GameSceneTest, SettingsBoxStartsAndStopsTheMusicAsItCloses) {
    start();
    run(1.5f);
    engine::AudioSource& music = *game->games->sound[5];
    ASSERT_TRUE(music.is_playing());
    game->games->btn_setting();
    Tavrik_Box& box = settings_box(*game);
    std::vector<std::string> names;
    for (auto& c : box.area_all_item->children()) names.push_back(c->name);
    // The exact order is checked because the shop row is put on top of the hub's own rows. Two
    // rows share the name "Item_Box", which is why settings_row() takes a position as well.
    EXPECT_EQ(names, (std::vector<std::string>{"setting_shop", "lang", "setting_login",
                                               "top_player", "sound", "list_bk_music", "theme",
                                               "rate", "share", "Item_Box", "Item_Box"}));
    auto* shop = settings_row(*game, "setting_shop")->get_component<Tavrik_Box_Item>();
    EXPECT_EQ(shop->txt_name->text, "Shop");
    EXPECT_EQ(shop->txt_tip->text, "You can buy game support items");
    EXPECT_EQ(shop->img_icon->sprite, game->shop->sp_icon_shop);
    // Recoloured after the shop row went on top: "sound" is the second row.
    auto* sound_button = settings_row(*game, "sound")->get_component<engine::Button>();
    EXPECT_NE(sound_button->colors.normal,
              settings_row(*game, "list_bk_music")->get_component<engine::Button>()->colors.normal);

    ASSERT_TRUE(press_object(settings_row(*game, "sound")));
    EXPECT_FALSE(game->hub->is_sound);
    EXPECT_FALSE(music.is_playing());
    // Closing runs the handler that can start the music. With the switch off it must leave the
    // music stopped.
    ASSERT_TRUE(box.btn_close->press());
    EXPECT_FALSE(music.is_playing());
    const std::size_t plays = tp.audio().count("background");

    game->games->btn_setting();
    ASSERT_TRUE(press_object(settings_row(*game, "sound")));
    // The box is looked up again through the hub because btn_setting() opened a new one; the
    // reference taken earlier belongs to the box that was closed.
    ASSERT_TRUE(settings_box(*game).btn_close->press());
    EXPECT_TRUE(game->hub->is_sound);
    EXPECT_TRUE(music.is_playing());
    // The default of -1 tells a missing key from a stored 0, so this proves that switching the
    // sound on was written.
    EXPECT_EQ(tp.prefs().get_int("is_sound", -1), 0);
    // Switching on plays it, and closing starts it again from the start.
    EXPECT_EQ(tp.audio().count("background"), plays + 2);
}

TEST_F(GameSceneTest, EraseAllLeavesTheMachineInMemoryAndOneShopHandler) {
    start();
    run(1.5f);
    // One full spin makes the machine store its balance, so there is an amount to erase. The check
    // on the stored value confirms this before the erase is tried.
    game->machine->spin();
    ASSERT_TRUE(finish_spin());
    const std::int32_t amount = game->machine->amount;
    ASSERT_EQ(tp.prefs().get_int("amount", -1), amount);
    // Written past the hub, whose own switch is still on. After the erase the key is gone, and the
    // switch must read as on, not as the 1 stored here.
    tp.prefs().set_int("is_sound", 1);
    game->games->btn_setting();
    // The second row named "Item_Box" is the one that erases everything. It only opens a question;
    // nothing is removed until the question's first button is pressed.
    ASSERT_TRUE(press_object(settings_row(*game, "Item_Box", 1)));
    auto* question = game->hub->msg_delete_all_data.get();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(press_object(question->panel_msg_btn->child(0)));
    run(1.5f);
    EXPECT_TRUE(tp.prefs().entries().empty());
    EXPECT_TRUE(game->hub->is_sound);
    EXPECT_EQ(game->machine->amount, amount);
    // Still three, as after the first start. If erasing added the shop's handler again, one
    // advertisement would grant the chosen item twice.
    EXPECT_EQ(game->hub->ads->onRewardedSuccess.size(), 3u);
    EXPECT_FALSE(game->games->is_screen_covered());
    // The machine stores its balance again with its next write.
    game->machine->spin();
    ASSERT_TRUE(finish_spin());
    EXPECT_EQ(tp.prefs().get_int("amount", -1), game->machine->amount);
}

TEST_F(GameSceneTest, DeletingTheDownloadedMusicRebuildsTheBoxWithoutTheShopEntry) {
    start();
    run(1.5f);
    game->hub->setting_soundtrack = Setting_Option::Show;
    // The stream is a temporary, closed at the end of the statement, so the file is on disk before
    // the settings box opens. It stands for a downloaded track and gives the music row its delete
    // button.
    std::ofstream(tp.device().data_path() / "music_bk") << "mp3";
    game->games->btn_setting();
    Object* music = settings_row(*game, "list_bk_music");
    ASSERT_NE(music, nullptr);
    Object* del = music->get_component<Tavrik_Box_Item>()->area_all_btn_extension->child(0);
    ASSERT_TRUE(press_object(del));
    // Deleting the track makes the hub build the box anew, so it has to be fetched again. The shop
    // row is added by the game's own settings button, not by the hub, and is therefore gone after
    // this rebuild, but the closing handler must be carried over.
    Tavrik_Box& rebuilt = settings_box(*game);
    EXPECT_EQ(rebuilt.area_all_item->child(0)->name, "lang");
    EXPECT_EQ(settings_row(*game, "setting_shop"), nullptr);
    EXPECT_TRUE(static_cast<bool>(rebuilt.get_act_before_closing_change()));
    std::size_t open = 0;
    // The window list can hold empty entries for windows already closed, so only the filled ones
    // are counted. One open window means the old box did not stay behind the new one.
    for (auto& w : game->hub->list_Window) open += w ? 1 : 0;
    EXPECT_EQ(open, 1u);
}

// ---- Buttons ----

TEST_F(GameSceneTest, ScreenButtonsReachTheirHandlers) {
    start();
    run(1.5f);
    // An ASSERT inside this lambda leaves only the lambda, not the test, so the presses that
    // follow still run after a failure. The path is added to each message to show which button it
    // was.
    auto press = [&](const std::string& path) {
        Object* o = screen_object(path);
        EXPECT_NE(o, nullptr) << path;
        if (!o) return;
        auto* b = o->get_component<engine::Button>();
        ASSERT_NE(b, nullptr) << path;
        EXPECT_TRUE(b->press()) << path;
    };
    press("steppers/bet_stepper/obj_btn_add_best");
    EXPECT_EQ(game->machine->txt_amount_best->text, "11");
    // The bet starts at its lowest, 10, where the lowering button is hidden. At 11 there is
    // something to take off and the button has to appear.
    EXPECT_TRUE(screen_object("steppers/bet_stepper/obj_btn_remove_best")->active_self());
    press("steppers/line_stepper/obj_btn_remove_line");
    EXPECT_EQ(game->machine->txt_number_line->text, "8");
    // Index 8 is the ninth line, the one that drops out when the number goes from 9 to 8.
    EXPECT_FALSE(game->machine->slot_line[8]->object().active_self());
    press("spin_row/btn_spin_auto");
    EXPECT_TRUE(game->machine->is_spin_auto);
    EXPECT_EQ(game->machine->img_btn_spin_auto->sprite, game->machine->sp_spin_auto_off);
    // Switches auto mode off again before the spin; otherwise the machine could start another spin
    // and the button would not settle on its idle picture.
    press("spin_row/btn_spin_auto");
    press("spin_row/btn_spin");
    EXPECT_TRUE(game->machine->is_spin);
    EXPECT_EQ(game->machine->img_btn_spin->sprite, game->machine->sp_spin_off);
    ASSERT_TRUE(finish_spin());
    EXPECT_EQ(game->machine->img_btn_spin->sprite, game->machine->sp_spin_on);
}

// What each window button gives the player: the window it opens, by name, or
// (while that window does not exist yet) a disabled button that opens nothing.
TEST_F(GameSceneTest, WindowButtonsOpenTheirWindows) {
    start();
    run(1.5f);
    // No document service here: the ranking shows this run's earlier answer.
    game->hub->game->s_data_offline_rank_player =
        R"([{"document":{"name":"projects/p/databases/(default)/documents/app/slot_tavrik",)"
        R"("fields":{"rank":{"arrayValue":{"values":[{"mapValue":{"fields":{)"
        R"("user":{"mapValue":{"fields":{"id":{"stringValue":"u1"},"name":{"stringValue":"Ann"}}}},)"
        R"("scores":{"stringValue":"120"}}}}]}}}}}])";
    // And the maker's apps from an earlier answer.
    game->hub->tavrik_list_app->s_data_tavrikapp_all =
        R"([{"document":{"name":"projects/p/databases/(default)/documents/app/a1",)"
        R"("fields":{"name_en":{"stringValue":"A1"},"type":{"stringValue":"game"}}}}])";
    struct Case {
        const char* path;
        const char* window;  // nullptr: not available yet
    };
    const Case cases[] = {
        {"top_bar/btn_setting", "Box Setting"},
        {"top_bar/btn_user", "Tavrik Window"},
        {"top_bar/btn_shop", "Box Shop"},
        {"stats/panel_amount/btn_shop_coin", "Box Shop"},
        {"small_buttons/btn_show_reward_rules", "Tavrik Window"},
        {"small_buttons/btn_rank", "box_top_player"},
        {"small_buttons/btn_rate", "Window Rate"},
        {"small_buttons/btn_share", "Window Share"},
        {"small_buttons/btn_tavrik_app", "box_list_app"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Object* o = screen_object(c.path);
        ASSERT_NE(o, nullptr);
        auto* b = o->get_component<engine::Button>();
        ASSERT_NE(b, nullptr);
        // Run before each press, so that any line it lights has to be off again once the window is
        // open. Lines drawn over a window would cover its text.
        game->machine->check_line();
        const bool pressed = b->press();
        run(0.1f);
        std::vector<std::string> open;
        // Gathers all open windows and not just the newest, so the comparison also fails when a
        // button opens two or when one from the previous case is still there.
        for (auto& w : game->hub->list_Window) {
            if (w) open.push_back(w->name);
        }
        if (c.window) {
            EXPECT_TRUE(pressed);
            EXPECT_EQ(open, std::vector<std::string>{c.window});
            for (auto& line : game->machine->slot_line) EXPECT_FALSE(line->line_render->enabled);
        } else {
            EXPECT_FALSE(b->interactable);
            EXPECT_FALSE(pressed);
            EXPECT_TRUE(open.empty());
        }
        // Every case has to begin with no window open, and the short run lets the closing take
        // effect before the next button is pressed.
        game->hub->close_all_window();
        run(0.1f);
    }
}

TEST_F(GameSceneTest, SpaceSpinsOnlyWhileNoWindowIsOpen) {
    start();
    run(1.5f);
    game->hub->show_msg("Title", "A window over the game");
    // The tap is read in the next tick, so one frame has to pass before the result can be seen.
    tp.input().tap("Space");
    scene.tick(kFrame);
    EXPECT_FALSE(game->machine->is_spin);
    game->hub->close_all_window();
    scene.tick(kFrame);
    tp.input().tap("Space");
    scene.tick(kFrame);
    EXPECT_TRUE(game->machine->is_spin);
    // Exactly one spin: the tap made under the window was dropped, not kept until the window
    // closed.
    EXPECT_EQ(game->machine->count_spin, 1);
}

// The rows of the open reward rules, and how many extension buttons each carries.
std::vector<std::pair<std::string, std::size_t>> rule_rows(Tavrik& hub) {
    std::vector<std::pair<std::string, std::size_t>> out;
    // The newest window is the last in the list. Without an open box the result is empty, which
    // fails the row count in the caller before any row is read.
    Object* win = hub.list_Window.empty() ? nullptr : hub.list_Window.back().get();
    auto* box = win ? win->get_component<Tavrik_Box>() : nullptr;
    if (!box || !box->area_all_item) return out;
    for (auto& row : box->area_all_item->children()) {
        auto* item = row->get_component<Tavrik_Box_Item>();
        out.emplace_back(row->name, item ? item->area_all_btn_extension->child_count() : 0);
    }
    return out;
}

TEST_F(GameSceneTest, TappingACellOpensTheRulesWithItsSymbolMarked) {
    start();
    run(1.5f);
    // Two cells in different reels and rows, to show that the mark follows the symbol in the
    // tapped cell and not a fixed position.
    for (auto [reel, row] : {std::pair{2, 1}, std::pair{0, 0}}) {
        Slot_Item& c = cell(reel, row);
        ASSERT_TRUE(c.object().get_component<engine::Button>()->press());
        const auto rows = rule_rows(*game->hub);
        ASSERT_EQ(rows.size(), game_slot_table().scores.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].first, "rule_" + std::to_string(i));
            // Row i describes symbol i, so the only row with an extension button is the one whose
            // index equals the cell's type. If both cells happen to show the same symbol the check
            // still holds.
            EXPECT_EQ(rows[i].second, static_cast<int>(i) == c.get_type() ? 1u : 0u) << i;
        }
        game->hub->close_all_window();
        run(0.1f);
    }
    // The rules button marks nothing.
    game->games->btn_show_reward_rules();
    for (const auto& r : rule_rows(*game->hub)) EXPECT_EQ(r.second, 0u) << r.first;
}

// The rows state a line's value for the bet and lines of the moment the
// window opens, before the division by the lines in play.
TEST_F(GameSceneTest, RewardRulesReadTheBetAndLinesOfTheMoment) {
    // The values are s cubed, s to the fourth and five times s to the fifth, each times the bet.
    // For a score of 3 and a bet of 10 that is 27 x 10 = 270, 81 x 10 = 810 and 243 x 5 x 10 =
    // 12150. The 5 lines appear only in the text and are not divided in.
    EXPECT_EQ(Games::reward_rule_tip(3, 10, 5),
              "x3 multiplier reward = 270 , x4 multiplier reward = 810 , Jackpot =12150 / 5 Line");
    start();
    run(1.5f);
    // Moves both numbers away from their starting values of 10 and 9, so rows written with fixed
    // defaults would be noticed.
    game->machine->btn_add_best();     // bet 11
    game->machine->btn_remove_line();  // 8 lines
    game->games->btn_show_reward_rules();
    Object* win = game->hub->list_Window.back().get();
    auto* box = win->get_component<Tavrik_Box>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->txt_title->text, "Reward Rules");
    EXPECT_EQ(box->img_icon->sprite, game->games->sp_reward_rules);
    const auto& scores = game_slot_table().scores;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        Object* row = box->area_all_item->child(i);
        auto* item = row->get_component<Tavrik_Box_Item>();
        const double s = scores[i];
        EXPECT_EQ(item->txt_tip->text, Games::reward_rule_tip(s, 11, 8));
        EXPECT_EQ(item->txt_name->text, game->machine->list_name_item_slot[i]);
        EXPECT_EQ(item->img_icon->sprite, (*game->machine->list_sp_item_slot)[i]);
    }
    const std::string& top = box->area_all_item->child(scores.size() - 1)
                                 ->get_component<Tavrik_Box_Item>()
                                 ->txt_tip->text;
    const double s = scores.back();
    const auto whole = [](double v) { return std::to_string(static_cast<long long>(v)); };
    // Worked out here without calling reward_rule_tip, since the loop above compares that function
    // only with itself. The helper cuts off any fraction, as the text shows whole coins.
    EXPECT_EQ(top, "x3 multiplier reward = " + whole(s * s * s * 11) +
                       " , x4 multiplier reward = " + whole(s * s * s * s * 11) +
                       " , Jackpot =" + whole(s * s * s * s * s * 5 * 11) + " / 8 Line");
}

// ---- The shop ----

struct Grant_case {
    int item;
    int coins;               // added to the balance
    const char* theme_name;  // stored afterwards ("" when unchanged)
};

TEST_F(GameSceneTest, GrantingItemsAddsCoinsOrSwitchesTheme) {
    start();
    run(1.5f);
    // The themes come in the order 4, 5, 3 because a fresh start already uses "theme_a". Granting
    // item 3 first would change nothing and could not show that the switch works.
    const Grant_case cases[] = {
        {0, 1000, ""},     {1, 5000, ""},     {2, 99999, ""},
        {4, 0, "theme_b"}, {5, 0, "theme_c"}, {3, 0, "theme_a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // Read anew for each case because the balance carries over: 1000, 2000, 7000, then 106999,
        // which the theme cases must leave unchanged.
        const int before = game->machine->amount;
        const std::size_t effects = prize_effects();
        game->shop->act_item_shop(c.item);
        EXPECT_EQ(game->machine->amount, before + c.coins);
        if (c.coins) {
            EXPECT_EQ(tp.prefs().get_int("amount"), before + c.coins);
            // No frame passes between the two counts, so an effect from an earlier case cannot run
            // out in between and hide the new one.
            EXPECT_EQ(prize_effects(), effects + 1);
        } else {
            EXPECT_EQ(tp.prefs().get_string("s_sel_name_theme"), c.theme_name);
            EXPECT_EQ(cell(0, 0).ani->current(), "slot_item_welcome");
        }
    }
}

TEST_F(GameSceneTest, RewardGrantsOnlyTheShopItemThatWaits) {
    start();
    run(1.5f);
    // Calls every registered handler, as a finished advertisement does. They all hear of each
    // reward, so the shop's handler has to know by itself whether one of its items is waiting.
    auto reward = [&] {
        for (auto& fn : game->hub->ads->onRewardedSuccess) {
            if (fn) fn();
        }
    };
    reward();  // nothing chosen yet
    EXPECT_EQ(game->machine->amount, 1000);
    game->shop->watch_ads_shop_item(1);
    reward();
    // Item 1 is worth 5000 coins, so 1000 becomes 6000. Granting it must also clear the choice,
    // which the third call checks.
    EXPECT_EQ(game->machine->amount, 6000);
    reward();  // another feature's reward: the shop item was granted already
    EXPECT_EQ(game->machine->amount, 6000);
}

// ---- The shop ----

// Names of the shop box's rows, in order.
std::vector<std::string> shop_rows(Shop_Manager& shop) {
    std::vector<std::string> out;
    Tavrik_Box* box = shop.box_shop.get();
    // The box is missing after the shop has closed, so the result is then an empty list instead of
    // a crash.
    if (!box || !box->area_all_item) return out;
    for (auto& c : box->area_all_item->children()) {
        if (!c->destroyed()) out.push_back(c->name);
    }
    return out;
}

TEST_F(GameSceneTest, ShopCategoriesListTheirItemsAndTintTheirHeaderButton) {
    start();
    run(1.5f);
    struct Case {
        Item_Shop_Category cat;
        std::vector<std::string> rows;
        int tinted;  // header button of the category on show
    };
    const Case cases[] = {
        {Item_Shop_Category::all,
         {"item_shop_0", "item_shop_1", "item_shop_2", "item_shop_3", "item_shop_4", "item_shop_5"},
         0},
        {Item_Shop_Category::coin, {"item_shop_0", "item_shop_1", "item_shop_2"}, 1},
        {Item_Shop_Category::theme, {"item_shop_3", "item_shop_4", "item_shop_5"}, 2},
    };
    // The header button of the category on show takes exactly this colour and the other two must
    // differ from it; it is read from the hub because the player can change it.
    const engine::Color main = engine::to_color(game->hub->color_highlight);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cat));
        game->shop->show_shop_by_category(c.cat);
        run(0.1f);
        EXPECT_EQ(shop_rows(*game->shop), c.rows);
        Tavrik_Box* box = game->shop->box_shop.get();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->txt_title->text, "Shop");
        std::vector<Object*> headers;
        for (auto& h : box->area_btn_header->children()) {
            if (!h->destroyed()) headers.push_back(h.get());
        }
        ASSERT_EQ(headers.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            auto* btn = headers[static_cast<std::size_t>(k)]->get_component<Tavrik_Box_Btn_Item>();
            EXPECT_EQ(btn->icon->color == main, k == c.tinted) << k;
        }
        // Each card says what its item costs: an advertisement or nothing.
        for (Object* row : box->area_all_item->children() |
                               std::views::transform([](auto& p) { return p.get(); })) {
            if (row->destroyed()) continue;
            // The prefix "item_shop_" is ten characters long, so substr(10) leaves the number:
            // "item_shop_3" gives 3. The price must be looked up by this number and not by the
            // row's position, since the theme category begins at item 3.
            const int index = std::stoi(row->name.substr(10));
            const std::string price =
                row->find_child("btn_price/label")->get_component<engine::Text>()->text;
            EXPECT_EQ(price, game->shop->list_buy_item[static_cast<std::size_t>(index)]
                                 ? "Watch an ad"
                                 : "Free")
                << row->name;
            EXPECT_EQ(row->find_child("btn_price/icon")->active_self(),
                      game->shop->list_buy_item[static_cast<std::size_t>(index)])
                << row->name;
        }
        // Only one shop box at a time.
        std::size_t boxes = 0;
        for (auto& w : game->hub->list_Window) boxes += w && w->name == "Box Shop";
        EXPECT_EQ(boxes, 1u);
    }
    // Pressing the coin header switches the box to the coin category.
    Tavrik_Box* box = game->shop->box_shop.get();
    // Child 1 is the coin header, matching the tinted index of the coin case. The press replaces
    // the box, so the rows are read through the shop afterwards and not through this pointer.
    ASSERT_TRUE(press_object(box->area_btn_header->child(1)));
    run(0.1f);
    EXPECT_EQ(shop_rows(*game->shop),
              (std::vector<std::string>{"item_shop_0", "item_shop_1", "item_shop_2"}));
}

TEST_F(GameSceneTest, AFreeThemeAppliesPersistsAndClosesTheBox) {
    tp.prefs().set_string("s_sel_name_theme", "theme_c");
    start();
    // Long enough for the intro and for the themes not on the reels to get their pictures, so the
    // switch below is to a theme that is ready.
    run(2.5f);
    EXPECT_EQ(game->machine->list_sp_item_slot, game->shop->list_sp_themec);
    game->shop->show_shop_theme();
    run(0.1f);
    Tavrik_Box* box = game->shop->box_shop.get();
    ASSERT_NE(box, nullptr);
    Object* fruit = box->area_all_item->find_child("item_shop_3");
    ASSERT_TRUE(press_object(fruit));  // free: no dialog, no advertisement
    run(0.1f);
    EXPECT_FALSE(game->shop->box_shop);
    EXPECT_EQ(game->shop->msg_shop.get(), nullptr);
    EXPECT_EQ(tp.prefs().get_string("s_sel_name_theme"), "theme_a");
    EXPECT_EQ(game->machine->list_sp_item_slot, game->shop->list_sp_themea);
    for (auto& sp : board_sprites()) {
        EXPECT_NE(
            std::find(game->shop->list_sp_themea->begin(), game->shop->list_sp_themea->end(), sp),
            game->shop->list_sp_themea->end());
    }
    // The theme in use, granted again, still redraws the board and closes the box.
    run(2);
    // The two seconds before this let the welcome clip of the first grant move on. The clip time
    // read next must be above 0.2, or a clip that merely went on could not be told from one that
    // began again.
    game->shop->show_shop();
    const float shown_for = cell(0, 0).ani->clip_time();
    ASSERT_GT(shown_for, 0.2f);
    game->shop->act_item_shop(3);
    EXPECT_EQ(cell(0, 0).ani->current(), "slot_item_welcome");
    EXPECT_LT(cell(0, 0).ani->clip_time(), shown_for);  // played again from its start
    run(0.1f);
    EXPECT_FALSE(game->shop->box_shop);

    // The next start shows the same theme.
    engine::Scene next(tp.platform());
    app::Game_Scene again = app::build_game_scene(next, app::GameConfig{});
    next.tick(kFrame);
    EXPECT_EQ(again.machine->list_sp_item_slot, again.shop->list_sp_themea);
}

TEST_F(GameSceneTest, AnUnknownStoredThemeKeepsTheScenesReels) {
    tp.prefs().set_string("s_sel_name_theme", "theme_z");
    build();
    const auto before = board_sprites();
    const auto pictures = game->machine->list_sp_item_slot;
    scene.tick(kFrame);
    // Goes past the second frame, in which the remaining themes get their pictures, to show that
    // this later step does not change the reels either.
    run(0.5f);
    EXPECT_EQ(board_sprites(), before);
    EXPECT_EQ(game->machine->list_sp_item_slot, pictures);
}

TEST_F(GameSceneTest, TheVaultOnANegativeBalanceAddsItsCoinsWithAPrize) {
    tp.prefs().set_int("amount", 5);
    start();
    run(1.5f);
    game->machine->spin();  // bet 10 on a balance of 5
    ASSERT_TRUE(finish_spin());
    // Set by hand because the spin before it may win. With -5 the expected sum is fixed: -5 +
    // 99999 = 99994.
    game->machine->amount = -5;
    const std::size_t effects = prize_effects();
    game->shop->act_item_shop(2);
    EXPECT_EQ(game->machine->amount, 99994);
    EXPECT_EQ(tp.prefs().get_int("amount"), 99994);
    EXPECT_EQ(prize_effects(), effects + 1);
}

// A rewarded advertisement asked for in the shop grants the chosen item and
// nothing else; one that ends without a reward leaves nothing waiting.
TEST_F(GameSceneTest, AShopRewardGrantsTheChosenItemOnlyWhenWatchedToTheEnd) {
    start();
    run(1.5f);
    engine::HouseAdNetwork& net = tp.ads();
    game->shop->show_shop_coin();
    game->shop->select_item_shop(1);  // 5,000 coins, behind an advertisement
    ASSERT_NE(game->shop->msg_shop.get(), nullptr);
    ASSERT_TRUE(press_object(game->shop->msg_shop->panel_msg_btn->child(0)));  // "Watch ads"
    ASSERT_NE(net.showing(), nullptr);
    EXPECT_TRUE(net.showing()->rewarded);
    // Two seconds are less than the advertisement's countdown, so closing it now counts as skipped
    // and brings no reward.
    run(2);
    net.close_showing();  // skipped
    run(0.2f);
    EXPECT_EQ(game->machine->amount, 1000);
    // -1 means that no item is waiting. If the index kept its 1, the next reward from any other
    // feature would pay out the 5000 coins.
    EXPECT_EQ(game->shop->index_temp_act_shop, -1);
    // Another feature's reward now grants nothing in the shop (it once granted the item).
    run(1);
    game->hub->ads->show_ads_Rewarded("music", nullptr);
    // Half a second more than the countdown, so this advertisement does earn its reward. It was
    // asked for by the music feature, and the balance must stay as it was.
    run(net.settings.countdown + 0.5f);
    net.close_showing();
    run(0.2f);
    EXPECT_EQ(game->machine->amount, 1000);

    // Watched to the end: the item, once, and the shop closes.
    run(1);
    game->shop->watch_ads_shop_item(1);
    run(net.settings.countdown + 0.5f);
    // The coins are there as soon as the countdown ends, while the advertisement is still on
    // screen. Closing it later shuts the shop but must not credit the item again.
    EXPECT_EQ(game->machine->amount, 6000);
    net.close_showing();
    run(0.2f);
    EXPECT_FALSE(game->shop->box_shop);
    EXPECT_EQ(game->machine->amount, 6000);
}

TEST_F(GameSceneTest, OutOfCoinsTheShopOpensTwoSecondsAfterTheRefusedSpin) {
    tp.prefs().set_int("amount", 5);
    start();
    run(1.5f);
    game->machine->spin();
    ASSERT_TRUE(finish_spin());
    // Emptied by hand so that the refusal does not depend on how the spin before it ended.
    game->machine->amount = 0;
    game->games->btn_spin();
    EXPECT_EQ(game->machine->txt_msg_title->text, "Running out of coins");
    // Checks just before and just after the two seconds: at about 1.9 the shop is still closed, at
    // about 2.1 it is open. The gap on each side is wider than a frame, so rounding in run() does
    // not matter.
    run(1.9f);
    EXPECT_FALSE(game->shop->box_shop);
    run(0.2f);
    ASSERT_TRUE(game->shop->box_shop);
    EXPECT_EQ(shop_rows(*game->shop).size(), 6u);
    // The free purse gets the player spinning again.
    ASSERT_TRUE(press_object(game->shop->box_shop->area_all_item->find_child("item_shop_0")));
    // The first item is free and needs no advertisement, so the press pays at once: 0 + 1000.
    EXPECT_EQ(game->machine->amount, 1000);
}

// The colour the player picks repaints the game screen's main-colour parts at once.
TEST_F(GameSceneTest, ANewMainColourRepaintsTheScreenAndComesBackAtTheNextStart) {
    start();
    run(1.5f);
    // Returns a default colour when the panel is missing. The assertion on the old main colour
    // right after it makes sure that a wrong path is noticed before the repaint is judged.
    auto fill_of = [&](const std::string& path) {
        Object* bg = screen_object(path + "/panel_bg");
        return bg ? bg->get_component<app::kit::Baked_Panel>()->look.fill : engine::Color{};
    };
    const engine::Color old_main = engine::to_color(game->hub->color_highlight);
    ASSERT_EQ(fill_of("top_bar/btn_shop"), old_main);
    const engine::SpritePtr old_spin = game->machine->img_btn_spin->sprite;
    const engine::SpritePtr old_shop_picture =
        screen_object("top_bar/btn_shop/panel_bg")->get_component<engine::Image>()->sprite;

    const engine::Color32 green{0, 160, 80, 255};
    game->hub->change_main_color(green);
    EXPECT_EQ(fill_of("top_bar/btn_shop"), engine::to_color(green));
    EXPECT_EQ(fill_of("stats/panel_amount/btn_shop_coin"), engine::to_color(green));
    // The panel's picture is drawn with its colour already in it, so changing the fill alone would
    // show nothing. A different sprite proves that the picture was made again.
    EXPECT_NE(screen_object("top_bar/btn_shop/panel_bg")->get_component<engine::Image>()->sprite,
              old_shop_picture);
    EXPECT_NE(game->machine->img_btn_spin->sprite, old_spin);
    // The machine changes the button's picture between spin states, so its stored sprite has to be
    // replaced too. If only the button were repainted, the old colour would return after the next
    // spin.
    EXPECT_EQ(game->machine->img_btn_spin->sprite, game->machine->sp_spin_on);
    // Windows opened later take it too.
    game->games->btn_setting();
    run(0.1f);
    Tavrik_Box& box = settings_box(*game);
    EXPECT_EQ(box.UI->emp_theme.front()->color, engine::to_color(green));

    engine::Scene next(tp.platform());
    app::Game_Scene again = app::build_game_scene(next, app::GameConfig{});
    next.tick(kFrame);
    // Read from a second scene on the same platform, so the colour can only have come from the
    // stored preferences.
    EXPECT_TRUE(again.hub->color_highlight == green);
    Object* shop = next.find_path("Canvas/game_screen/top_bar/btn_shop/panel_bg");
    EXPECT_EQ(shop->get_component<app::kit::Baked_Panel>()->look.fill, engine::to_color(green));
}

// ---- Layout ----

// Every active button of the game screen, with its rectangle.
std::vector<std::pair<std::string, engine::Rect>> buttons_of(Object& root) {
    std::vector<std::pair<std::string, engine::Rect>> out;
    // Held in a std::function so that the lambda can call itself. An inactive object ends the walk
    // for its whole branch, because a button under a hidden parent is not on screen either.
    std::function<void(Object&)> walk = [&](Object& o) {
        if (!o.active_self()) return;
        if (o.get_component<engine::Button>()) out.emplace_back(o.path(), o.world_rect());
        for (auto& c : o.children()) walk(*c);
    };
    walk(root);
    return out;
}

bool overlap(const engine::Rect& a, const engine::Rect& b) {
    // The comparisons are strict, so two buttons that share an edge do not overlap: one from 0 to
    // 100 and one starting at 100 pass.
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
bool inside(const engine::Rect& r, engine::Vec2 screen) {
    // The limits are inclusive: a rectangle that exactly fills the screen is inside it.
    return r.x >= 0 && r.y >= 0 && r.x + r.w <= screen.x && r.y + r.h <= screen.y;
}

TEST_F(GameSceneTest, LayoutFitsBothOrientations) {
    start();
    run(1.5f);
    for (engine::Vec2 size : {engine::Vec2{1280, 720}, engine::Vec2{720, 1280}}) {
        SCOPED_TRACE(size.x);
        scene.set_screen_size(size);
        // The layout is called directly, so the positions can be checked without waiting for a
        // frame. The same scene goes from landscape to portrait, which also shows that nothing of
        // the first layout remains in the second.
        app::layout_game_screen(scene);
        const bool landscape = size.x > size.y;
        Object& screen = *game->screen;

        const auto buttons = buttons_of(screen);
        // 15 cells, 4 in the status bar, the raise-bet and remove-line steppers
        // (the other two are hidden at bet 10 with all lines), spin, auto and
        // the row of 5.
        EXPECT_EQ(buttons.size(), 15u + 4u + 2u + 2u + 5u);
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_TRUE(inside(buttons[i].second, size)) << buttons[i].first;
            for (std::size_t j = i + 1; j < buttons.size(); ++j) {
                EXPECT_FALSE(overlap(buttons[i].second, buttons[j].second))
                    << buttons[i].first << " and " << buttons[j].first;
            }
        }
        const char* sections[] = {"top_bar",  "stats",    "msg_board",    "board_area",
                                  "steppers", "spin_row", "small_buttons"};
        for (const char* name : sections) {
            EXPECT_TRUE(inside(screen_object(name)->world_rect(), size)) << name;
        }
        const engine::Rect board = screen_object("board_area")->world_rect();
        const engine::Rect spin = screen_object("spin_row/btn_spin")->world_rect();
        if (landscape) {
            EXPECT_LE(board.x + board.w, spin.x);  // board left, controls right
        } else {
            // The y axis points up and a rectangle's y is its lower edge, so "above" means that
            // the board's lower edge is at or over the upper edge of the spin button.
            EXPECT_GE(board.y, spin.y + spin.h);  // board above the controls
        }
        for (auto& ref : game->machine->slot_line) {
            SLot_Line& line = *ref;
            const engine::Vec3 start = line.obj_line_start->world_position();
            // The points of a line are stored positions that do not follow the objects by
            // themselves. After each layout they have to be set again, or the lines would be drawn
            // where the markers used to be.
            EXPECT_NEAR(line.line_render->positions[0].x, start.x, 1e-4f);
            EXPECT_NEAR(line.line_render->positions[0].y, start.y, 1e-4f);
            for (auto& cell_ref : line.slot_item_check) {
                EXPECT_TRUE(inside(cell_ref->object().world_rect(), size));
            }
        }
    }
}

TEST_F(GameSceneTest, PayLinesHaveDistinctColoursAndNumberedMarkers) {
    start();
    std::set<std::tuple<int, int, int>> colours;
    for (std::size_t k = 0; k < game->machine->slot_line.size(); ++k) {
        SLot_Line& line = *game->machine->slot_line[k];
        // Alpha is left out, so two lines that differ only in transparency count as the same
        // colour. Any duplicate makes the set smaller than the number of lines.
        colours.insert({line.color_line.r, line.color_line.g, line.color_line.b});
        for (Object* m : {line.obj_line_start.get(), line.obj_line_end.get()}) {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->find_child("number")->get_component<engine::Text>()->text,
                      std::to_string(k + 1));
        }
        EXPECT_LT(line.obj_line_start->world_rect().x, line.obj_line_end->world_rect().x);
    }
    EXPECT_EQ(colours.size(), game->machine->slot_line.size());
}

}  // namespace

namespace {

// ---- The screen as a player sees it ----

class GameScreenTest : public GameSceneTest {};

// In both orientations the prize of a win sits over the winning cells, inside
// the board, and the next spin starts with none left.
TEST_F(GameScreenTest, PrizeShowsOverTheWinningCellsAndLeavesWithTheNextSpin) {
    for (engine::Vec2 size : {engine::Vec2{1280, 720}, engine::Vec2{720, 1280}}) {
        SCOPED_TRACE(size.x);
        engine::TestPlatform platform;
        engine::Scene s{platform.platform()};
        // The size is set before the scene is built, so the first layout is already made for this
        // orientation. That, and the wish for a fresh machine each time, is why the fixture's own
        // scene is not used.
        s.set_screen_size(size);
        app::Game_Scene g = app::build_game_scene(s, app::GameConfig{});
        s.tick(kFrame);
        for (float t = 0; t < 1.5f; t += kFrame) s.tick(kFrame);
        auto symbols = std::make_shared<std::vector<int>>();
        for (auto& reel : kMiddleSevens) symbols->insert(symbols->end(), reel.begin(), reel.end());
        auto next = std::make_shared<std::size_t>(0);
        platform.device().random_override = [symbols, next](int min, int max) {
            // The same rule as in rig_board(), which can only rig the fixture's platform. The
            // symbol count is written out as 9 here; if the table's size changes, no draw would
            // match and each cell would get symbol 0.
            if (min == 0 && max == 9 && *next < symbols->size()) return (*symbols)[(*next)++];
            return min;
        };
        g.games->btn_spin();
        Object* effect = nullptr;
        for (float t = 0; t < 6 && !effect; t += kFrame) {
            s.tick(kFrame);
            Object* area = g.machine->area_body_all_effect.get();
            // Leaves the loop in the first frame that has an effect. No tick follows before its
            // rectangle is read, so the pointer is still good there and the prize has hardly begun
            // to rise.
            if (!area->children().empty()) effect = area->children().front().get();
        }
        ASSERT_NE(effect, nullptr);
        const engine::Rect board = s.find_path("Canvas/game_screen/board_area")->world_rect();
        const engine::Rect e = effect->world_rect();
        EXPECT_GE(e.x, board.x);
        EXPECT_LE(e.x + e.w, board.x + board.w);
        EXPECT_GE(e.y, board.y);
        EXPECT_LE(e.y + e.h, board.y + board.h);
        // Centred on the three lit cells of the middle row, as far as the board allows.
        const engine::Rect middle = g.machine->slots[1]->slot_item[1]->object().world_rect();
        EXPECT_NEAR(e.x + e.w / 2, middle.x + middle.w / 2, 1.0f);
        EXPECT_NEAR(e.y + e.h / 2, middle.y + middle.h / 2, 100.0f);

        // The spin ends with its last line shown; the prize is still rising.
        for (float t = 0; t < 6 && g.machine->is_spin; t += kFrame) s.tick(kFrame);
        // Removes the rigged draws, whose list is used up, so that the next spin draws normally.
        platform.device().random_override = {};
        // Makes sure there is still a prize to remove; without it the count of 0 below would prove
        // nothing.
        ASSERT_FALSE(g.machine->area_body_all_effect->children().empty());
        const int spins = g.machine->count_spin;
        g.games->btn_spin();
        EXPECT_EQ(g.machine->count_spin, spins + 1);
        // No frame has passed since the press, so the old prizes must have been destroyed in the
        // call itself and not have simply run out.
        std::size_t alive = 0;
        for (auto& child : g.machine->area_body_all_effect->children()) {
            alive += child->destroyed() ? 0 : 1;
        }
        EXPECT_EQ(alive, 0u);
    }
}

TEST_F(GameScreenTest, MarkersOfLinesOutOfPlayAreDimmed) {
    start();
    run(1.5f);
    // 9 - 3 = 6, so the lines with index 0 to 5 stay in play and 6 to 8 are dimmed. Adding one
    // back below has to light index 6 again.
    for (int k = 0; k < 3; ++k) game->machine->btn_remove_line();  // 6 lines in play
    for (std::size_t k = 0; k < game->machine->slot_line.size(); ++k) {
        SCOPED_TRACE(k);
        SLot_Line& line = *game->machine->slot_line[k];
        const float want = k < 6 ? 1.0f : SLot_Line::marker_alpha_out_of_play;
        // Both the marker's picture and its number are checked, since each has a colour of its own
        // and dimming one would not dim the other.
        for (const auto* marker : {&line.obj_line_start, &line.obj_line_end}) {
            EXPECT_FLOAT_EQ((*marker)->get_component<engine::Image>()->color.a, want);
            EXPECT_FLOAT_EQ((*marker)->find_child("number")->get_component<engine::Text>()->color.a,
                            want);
        }
    }
    game->machine->btn_add_line();
    EXPECT_FLOAT_EQ(
        game->machine->slot_line[6]->obj_line_start->get_component<engine::Image>()->color.a, 1.0f);
}

// A player asked a question does not watch coins being spent behind it.
TEST_F(GameScreenTest, AutoModeWaitsWhileAWindowCoversTheScreen) {
    start();
    run(1.5f);
    game->games->btn_spin_auto();
    game->games->btn_spin();
    // Returns in the frame in which the machine becomes idle, before auto mode has started its
    // next spin, so the window opens in the pause between two spins.
    ASSERT_TRUE(finish_spin());
    const int spins = game->machine->count_spin;
    game->hub->show_msg("Title", "A window over the game");
    // Five seconds without a new spin, while after the window closes 0.2 seconds are enough for
    // one. The long wait therefore shows that auto mode is held back and not merely slow.
    run(5.0f);
    EXPECT_EQ(game->machine->count_spin, spins);
    EXPECT_FALSE(game->machine->is_spin);
    game->hub->close_all_window();
    run(0.2f);
    EXPECT_EQ(game->machine->count_spin, spins + 1);
}

// The auto face's label stays readable: dark ink on the lit face, light
// text on the dark one; both at least 4.5:1 against the face's body.
TEST_F(GameScreenTest, AutoLabelIsReadableOnBothFaces) {
    start();
    run(1.5f);
    // Relative luminance as defined for web accessibility: each channel is made linear first and
    // then weighted, green the most. White gives 1 and black 0.
    auto luminance = [](engine::Color c) {
        auto lin = [](float v) {
            return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        };
        return 0.2126f * lin(c.r) + 0.7152f * lin(c.g) + 0.0722f * lin(c.b);
    };
    // The lighter colour is divided by the darker, so the order of the arguments does not matter.
    // Black on white gives 1.05 / 0.05 = 21, the highest possible; equal colours give 1.
    auto contrast = [&](engine::Color a, engine::Color b) {
        const float la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
    };
    Object* autob = screen_object("spin_row/btn_spin_auto");
    auto* face = autob->find_child("face")->get_component<engine::Image>();
    auto* text = autob->find_child("label")->get_component<engine::Text>();
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        // The button toggles, so the order of the loop matters: the first press switches auto mode
        // on and the second off. The assertion after it keeps the traced value true to the face
        // being measured.
        game->games->btn_spin_auto();
        run(0.1f);
        ASSERT_EQ(game->machine->is_spin_auto, on);
        // The face's body colour: the middle pixel of its picture.
        const auto& img = *face->sprite->image;
        const engine::Color body = engine::to_color(img.get(img.width / 2, img.height / 2));
        EXPECT_GE(contrast(body, text->color), 4.5f);
    }
}

}  // namespace
