// The game scene as the app assembles it, started and played headless on the
// test platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Effect_prize.hpp"
#include "SLot_Line.hpp"
#include "Slot.hpp"
#include "Slot_Item.hpp"
#include "Slot_Table.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_ads.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "scene/game_scene.hpp"

namespace {

using engine::Object;

constexpr float kFrame = 1.0f / 60;

class GameSceneTest : public ::testing::Test {
  protected:
    engine::TestPlatform tp;
    engine::Scene scene{tp.platform()};
    std::optional<app::Game_Scene> game;

    // Stored settings must be in place before the scene starts.
    app::Game_Scene& build() {
        game = app::build_game_scene(scene, app::GameConfig{});
        return *game;
    }
    app::Game_Scene& start() {
        build();
        scene.tick(kFrame);
        return *game;
    }
    void run(float seconds) {
        for (float t = 0; t < seconds; t += kFrame) scene.tick(kFrame);
    }
    // Ticks until the machine is idle again; false when it never gets there.
    bool finish_spin(float limit = 30) {
        for (float t = 0; t < limit; t += kFrame) {
            scene.tick(kFrame);
            if (!game->machine->is_spin) return true;
        }
        return false;
    }
    Slot_Item& cell(int reel, int row) {
        return *game->machine->slots[static_cast<std::size_t>(reel)]
                    ->slot_item[static_cast<std::size_t>(row)];
    }
    std::vector<engine::SpritePtr> board_sprites() {
        std::vector<engine::SpritePtr> out;
        for (auto& reel : game->machine->slots) {
            for (auto& c : reel->slot_item) out.push_back(c->img_item->sprite);
        }
        return out;
    }
    Object* screen_object(const std::string& path) {
        return scene.find_path("Canvas/game_screen/" + path);
    }
    std::size_t prize_effects() {
        Object* area = game->machine->area_body_all_effect.get();
        std::size_t n = 0;
        for (auto& child : area->children()) n += child->destroyed() ? 0 : 1;
        return n;
    }
    // Draws a fixed board for the next spin: symbols come from `rows` (reel
    // by reel, top row first); every other draw takes its lowest value, so
    // each reel plays its first clip.
    void rig_board(std::vector<std::vector<int>> by_reel) {
        auto symbols = std::make_shared<std::vector<int>>();
        for (auto& reel : by_reel) symbols->insert(symbols->end(), reel.begin(), reel.end());
        auto next = std::make_shared<std::size_t>(0);
        const int n = static_cast<int>(game_slot_table().scores.size());
        tp.device().random_override = [symbols, next, n](int min, int max) {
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
    std::optional<int> stored_sound;
    std::optional<const char*> stored_theme;
    bool music;
    int theme;  // index into symbol_themes(), or -1: the scene's own board stays
};

class StartTest : public GameSceneTest, public ::testing::WithParamInterface<Start_case> {};

TEST_P(StartTest, StartsInItsOrderWithStoredSoundAndTheme) {
    const Start_case& c = GetParam();
    if (c.stored_sound) tp.prefs().set_int("is_sound", *c.stored_sound);
    if (c.stored_theme) tp.prefs().set_string("s_sel_name_theme", *c.stored_theme);
    build();
    const auto scene_board = board_sprites();
    EXPECT_FALSE(tp.device().keep_awake);
    scene.tick(kFrame);

    EXPECT_TRUE(tp.device().keep_awake);
    EXPECT_TRUE(game->hub->is_ready);
    // The hub's own reward handlers come first, the shop's after them.
    ASSERT_TRUE(game->hub->ads);
    EXPECT_EQ(game->hub->ads->onRewardedSuccess.size(), 3u);
    EXPECT_EQ(game->game_ani->ani->current(), "game_ain_load");
    EXPECT_EQ(tp.audio().count("background"), c.music ? 1u : 0u);
    if (c.music) {
        EXPECT_TRUE(game->games->sound[5]->is_playing());
    }

    if (c.theme < 0) {
        EXPECT_EQ(board_sprites(), scene_board);
    } else {
        // The machine holds the theme's pictures and every cell shows one.
        const auto& theme = c.theme == 0   ? *game->shop->list_sp_themea
                            : c.theme == 1 ? *game->shop->list_sp_themeb
                                           : *game->shop->list_sp_themec;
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
    EXPECT_EQ(game->machine->txt_amount->text, "1000");
    EXPECT_EQ(game->machine->num_line, 9);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, StartTest,
    ::testing::Values(Start_case{"fresh_install", {}, {}, true, 0},
                      Start_case{"sound_off", 1, {}, false, 0},
                      Start_case{"animals", {}, "theme_b", true, 1},
                      Start_case{"space_sound_off", 1, "theme_c", false, 2},
                      Start_case{"unknown_theme_keeps_the_scene_board", {}, "theme_x", true, -1},
                      Start_case{"empty_theme_name", {}, "", true, -1}),
    [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_EQ(hub.server->tavrik.get(), &hub);
}

TEST_F(GameSceneTest, IntroEndsAtRestWithLinesOnTheFinalLayout) {
    start();
    Object* motion = screen_object("board_area/board_motion");
    ASSERT_NE(motion, nullptr);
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
    rig_board(kMiddleSevens);
    game->games->btn_spin();
    EXPECT_EQ(game->machine->txt_amount->text, "990");

    // Record when each reel stops.
    std::vector<int> stop_order;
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
        most_effects = std::max(most_effects, prize_effects());
        if (prize_effects() > 0) {
            auto* effect =
                game->machine->area_body_all_effect->get_component_in_children<Effect_prize>();
            effect_text_seen = effect_text_seen || (effect && effect->txt_msg->text == "x3");
        }
    }
    ASSERT_FALSE(game->machine->is_spin);
    EXPECT_EQ(stop_order, (std::vector<int>{0, 1, 2, 3, 4}));

    // 7 scores 4: 4^3 x bet 10 / 9 lines, credited once.
    EXPECT_EQ(game->machine->txt_amount->text, std::to_string(990 + 640 / 9));
    EXPECT_EQ(tp.prefs().get_int("amount"), 990 + 640 / 9);
    EXPECT_EQ(game->machine->txt_msg_title->text, "Get Rewards");
    EXPECT_EQ(game->machine->txt_msg_tip->text, "+71 (1 Line)");
    const auto& log = game->hub->list_log;
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                                return l.find("Leaderboard: score 71 ") != std::string::npos;
                            }),
              1);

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
        const bool lit = r < 3;
        EXPECT_EQ(cell(r, 1).img_item_color->color == color, lit) << "reel " << r;
        EXPECT_EQ(cell(r, 1).obj_effect_select->active_self(), lit) << "reel " << r;
    }
    EXPECT_EQ(cell(0, 1).ani->current(), "slot_item_win");

    EXPECT_EQ(most_effects, 1u);
    EXPECT_TRUE(effect_text_seen);
    run(2.0f);
    EXPECT_EQ(prize_effects(), 0u);
    EXPECT_TRUE(middle.line_render->enabled);  // the line-check pulse left it lit
}

TEST_F(GameSceneTest, ReelsAlwaysStopLeftToRight) {
    start();
    run(1.5f);
    for (int spin = 0; spin < 12; ++spin) {
        SCOPED_TRACE(spin);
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
        ASSERT_TRUE(finish_spin());
    }
}

TEST_F(GameSceneTest, SoundSwitchSilencesEverySound) {
    for (bool sound_on : {true, false}) {
        SCOPED_TRACE(sound_on);
        engine::TestPlatform platform;
        platform.prefs().set_int("is_sound", sound_on ? 0 : 1);
        engine::Scene s(platform.platform());
        app::Game_Scene g = app::build_game_scene(s, app::GameConfig{});
        s.tick(kFrame);
        for (int i = 0; i < 90; ++i) s.tick(kFrame);
        g.games->btn_spin();
        g.games->btn_spin();  // refused while spinning
        g.games->btn_spin_auto();
        g.games->btn_spin_auto();
        for (int i = 0; i < 600 && g.machine->is_spin; ++i) s.tick(kFrame);
        for (int i = 0; i < 5; ++i) g.games->play_sound(i);
        if (sound_on) {
            EXPECT_EQ(platform.audio().count("spin"), 2u);
            EXPECT_GE(platform.audio().count("refusal"), 1u);
            EXPECT_EQ(platform.audio().count("reel_stop"), 5u + 1u);
            EXPECT_GE(platform.audio().count("click"), 2u);
        } else {
            EXPECT_TRUE(platform.audio().played.empty());
        }
    }
}

TEST_F(GameSceneTest, ClosingSettingsFollowsTheSoundSwitch) {
    start();
    engine::AudioSource& music = *game->games->sound[5];
    EXPECT_TRUE(music.is_playing());
    game->hub->is_sound = false;
    game->games->act_close_setting({"is_sound"});
    EXPECT_FALSE(music.is_playing());
    game->hub->is_sound = true;
    game->games->act_close_setting({});
    EXPECT_TRUE(music.is_playing());
    EXPECT_EQ(tp.audio().count("background"), 2u);
}

// ---- Buttons ----

TEST_F(GameSceneTest, ScreenButtonsReachTheirHandlers) {
    start();
    run(1.5f);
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
    EXPECT_TRUE(screen_object("steppers/bet_stepper/obj_btn_remove_best")->active_self());
    press("steppers/line_stepper/obj_btn_remove_line");
    EXPECT_EQ(game->machine->txt_number_line->text, "8");
    EXPECT_FALSE(game->machine->slot_line[8]->object().active_self());
    press("spin_row/btn_spin_auto");
    EXPECT_TRUE(game->machine->is_spin_auto);
    EXPECT_EQ(game->machine->img_btn_spin_auto->sprite, game->machine->sp_spin_auto_off);
    press("spin_row/btn_spin_auto");
    press("spin_row/btn_spin");
    EXPECT_TRUE(game->machine->is_spin);
    EXPECT_EQ(game->machine->img_btn_spin->sprite, game->machine->sp_spin_off);
    ASSERT_TRUE(finish_spin());
    EXPECT_EQ(game->machine->img_btn_spin->sprite, game->machine->sp_spin_on);

    // Every window button hides the lines first; the ad turn counts each one.
    const char* windows[] = {"top_bar/btn_setting",
                             "top_bar/btn_user",
                             "top_bar/btn_shop",
                             "stats/panel_amount/btn_shop_coin",
                             "small_buttons/btn_rank",
                             "small_buttons/btn_rate",
                             "small_buttons/btn_share",
                             "small_buttons/btn_tavrik_app",
                             "small_buttons/btn_show_reward_rules"};
    for (const char* path : windows) {
        SCOPED_TRACE(path);
        game->machine->check_line();
        press(path);
        for (auto& line : game->machine->slot_line) EXPECT_FALSE(line->line_render->enabled);
    }
}

TEST_F(GameSceneTest, SpaceSpinsOnlyWhileNoWindowIsOpen) {
    start();
    run(1.5f);
    game->hub->show_msg("Title", "A window over the game");
    tp.input().tap("Space");
    scene.tick(kFrame);
    EXPECT_FALSE(game->machine->is_spin);
    game->hub->close_all_window();
    scene.tick(kFrame);
    tp.input().tap("Space");
    scene.tick(kFrame);
    EXPECT_TRUE(game->machine->is_spin);
    EXPECT_EQ(game->machine->count_spin, 1);
}

TEST_F(GameSceneTest, TappingACellAsksForItsRules) {
    start();
    run(1.5f);
    Slot_Item& c = cell(2, 1);
    c.object().get_component<engine::Button>()->press();
    const std::string expected = "symbol " + std::to_string(c.get_type());
    const auto& log = game->hub->list_log;
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
        return l.find(expected) != std::string::npos;
    }));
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
    const Grant_case cases[] = {
        {0, 1000, ""},     {1, 5000, ""},     {2, 99999, ""},
        {4, 0, "theme_b"}, {5, 0, "theme_c"}, {3, 0, "theme_a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const int before = game->machine->amount;
        const std::size_t effects = prize_effects();
        game->shop->act_item_shop(c.item);
        EXPECT_EQ(game->machine->amount, before + c.coins);
        if (c.coins) {
            EXPECT_EQ(tp.prefs().get_int("amount"), before + c.coins);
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
    auto reward = [&] {
        for (auto& fn : game->hub->ads->onRewardedSuccess) {
            if (fn) fn();
        }
    };
    reward();  // nothing chosen yet
    EXPECT_EQ(game->machine->amount, 1000);
    game->shop->watch_ads_shop_item(1);
    reward();
    EXPECT_EQ(game->machine->amount, 6000);
    reward();  // another feature's reward: the shop item was granted already
    EXPECT_EQ(game->machine->amount, 6000);
}

// ---- Layout ----

// Every active button of the game screen, with its rectangle.
std::vector<std::pair<std::string, engine::Rect>> buttons_of(Object& root) {
    std::vector<std::pair<std::string, engine::Rect>> out;
    std::function<void(Object&)> walk = [&](Object& o) {
        if (!o.active_self()) return;
        if (o.get_component<engine::Button>()) out.emplace_back(o.path(), o.world_rect());
        for (auto& c : o.children()) walk(*c);
    };
    walk(root);
    return out;
}

bool overlap(const engine::Rect& a, const engine::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
bool inside(const engine::Rect& r, engine::Vec2 screen) {
    return r.x >= 0 && r.y >= 0 && r.x + r.w <= screen.x && r.y + r.h <= screen.y;
}

TEST_F(GameSceneTest, LayoutFitsBothOrientations) {
    start();
    run(1.5f);
    for (engine::Vec2 size : {engine::Vec2{1280, 720}, engine::Vec2{720, 1280}}) {
        SCOPED_TRACE(size.x);
        scene.set_screen_size(size);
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
            EXPECT_GE(board.y, spin.y + spin.h);  // board above the controls
        }
        for (auto& ref : game->machine->slot_line) {
            SLot_Line& line = *ref;
            const engine::Vec3 start = line.obj_line_start->world_position();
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
