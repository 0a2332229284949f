// Big wins celebrated over the board, an empty balance that draws the eye to
// the shop, the shop's cards, and bought coins that show once the
// advertisement has closed; the game scene as the app builds it, headless.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Slot_Table.hpp"
#include "Tavrik_Box.hpp"
#include "Tavrik_ads.hpp"
#include "engine/contrast.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "scene/game_celebration.hpp"
#include "scene/game_scene.hpp"
#include "scene/kit/marks.hpp"

namespace {

using engine::Object;
constexpr float kFrame = 1.0f / 60;

class CelebrationTest : public ::testing::Test {
  protected:
    engine::TestPlatform tp;
    engine::Scene scene{tp.platform()};
    std::optional<app::Game_Scene> game;

    void start() {
        game = app::build_game_scene(scene, app::GameConfig{});
        scene.tick(kFrame);
        run(1.5f);
    }
    void run(float seconds) {
        for (float t = 0; t < seconds; t += kFrame) scene.tick(kFrame);
    }
    // The next spin draws these symbols, reel by reel, top row first.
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
    app::Win_Celebration& show() {
        Object* o = scene.find_path("Canvas/game_screen/win_celebration");
        EXPECT_NE(o, nullptr);
        return *o->get_component<app::Win_Celebration>();
    }
    Object* part(const std::string& path) { return scene.find_path("Canvas/game_screen/" + path); }
    // Spins and ticks until the last reel has stopped and the board is evaluated.
    void spin_to_evaluation() {
        const int count = game->machine->count_spin;
        game->games->btn_spin();
        ASSERT_EQ(game->machine->count_spin, count + 1);
        for (float t = 0; t < 10; t += kFrame) {
            scene.tick(kFrame);
            bool stopped = true;
            for (auto& reel : game->machine->slots) stopped = stopped && !reel->get_status_spin();
            if (stopped) return;
        }
        FAIL() << "the reels never stopped";
    }
};

// Four sevens on the middle line: 4^4 x 10 / 9 = 284, 28 bets.
const std::vector<std::vector<int>> kFourSevens = {
    {1, 8, 6}, {2, 8, 7}, {3, 8, 0}, {4, 8, 6}, {5, 2, 7}};
// Five sevens: a jackpot of 4^5 x 10 x 5 / 9 = 5688.
const std::vector<std::vector<int>> kFiveSevens = {
    {1, 8, 6}, {2, 8, 7}, {3, 8, 0}, {4, 8, 6}, {5, 8, 7}};
// Three diamonds on the top row and three sevens in the middle: 71 + 71.
const std::vector<std::vector<int>> kTwoLines = {
    {7, 8, 6}, {7, 8, 0}, {7, 8, 1}, {4, 1, 6}, {5, 2, 0}};
// Three sevens in the middle: 71, seven bets.
const std::vector<std::vector<int>> kThreeSevens = {
    {1, 8, 6}, {2, 8, 7}, {3, 8, 0}, {4, 1, 6}, {5, 2, 7}};

TEST(WinTier, TheTierFollowsTheWinInBets) {
    struct Case {
        std::int64_t win, bet;
        app::Win_Tier tier;
    };
    const Case cases[] = {
        {0, 10, app::Win_Tier::none},      {99, 10, app::Win_Tier::none},
        {100, 10, app::Win_Tier::big},     {249, 10, app::Win_Tier::big},
        {250, 10, app::Win_Tier::huge},    {499, 10, app::Win_Tier::huge},
        {500, 10, app::Win_Tier::mega},    {20009, 2001, app::Win_Tier::none},
        {20010, 2001, app::Win_Tier::big}, {100, 0, app::Win_Tier::none},
        {-500, 10, app::Win_Tier::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::win_tier(c.win, c.bet), c.tier) << c.win << " at " << c.bet;
    }
    // A bigger win celebrates longer.
    EXPECT_LT(app::celebration_length(app::Win_Tier::big),
              app::celebration_length(app::Win_Tier::huge));
    EXPECT_LT(app::celebration_length(app::Win_Tier::huge),
              app::celebration_length(app::Win_Tier::mega));
}

struct Board_case {
    const char* name;
    const std::vector<std::vector<int>>* board;
    int win;
    const char* title;  // "" for no celebration
};

class CelebratedWin : public CelebrationTest, public ::testing::WithParamInterface<Board_case> {};

// The books hold the whole win from the evaluation on; the banner names the
// tier over the board, its meter counts up to the win and coins fly to the
// balance; it ends by itself within its length.
TEST_P(CelebratedWin, TheBannerCountsUpToTheWinThatIsStoredAlready) {
    const Board_case& c = GetParam();
    start();
    rig_board(*c.board);
    spin_to_evaluation();
    EXPECT_EQ(tp.prefs().get_int("amount"), 990 + c.win);
    EXPECT_EQ(game->machine->scores_recent_wins_val, c.win);
    app::Win_Celebration& w = show();
    if (std::string(c.title).empty()) {
        EXPECT_FALSE(w.is_playing());
        EXPECT_FALSE(w.object().active_self());
        return;
    }
    ASSERT_TRUE(w.is_playing());
    EXPECT_EQ(w.txt_title->text, c.title);
    EXPECT_TRUE(game->games->is_screen_covered());
    // The banner lies over the board.
    const engine::Rect board = part("board_area")->world_rect();
    const engine::Rect banner = w.banner->world_rect();
    EXPECT_NEAR(banner.x + banner.w / 2, board.x + board.w / 2, 1);
    EXPECT_NEAR(banner.y + banner.h / 2, board.y + board.h / 2, 1);

    long last = -1;
    bool counted_between = false, coins_flew = false;
    const float length = app::celebration_length(w.tier());
    float t = 0;
    for (; t < length + 1 && w.is_playing(); t += kFrame) {
        scene.tick(kFrame);
        if (!w.is_playing()) break;
        const long shown = std::stol(w.txt_meter->text);
        EXPECT_GE(shown, last) << "the meter went back at " << t;
        counted_between = counted_between || (shown > 0 && shown < c.win);
        last = shown;
        Object* flight = part("coin_flight");
        coins_flew = coins_flew || (flight && flight->active_self());
        // The books never move while it plays.
        EXPECT_EQ(tp.prefs().get_int("amount"), 990 + c.win);
    }
    EXPECT_EQ(last, c.win);
    EXPECT_TRUE(counted_between);
    EXPECT_TRUE(coins_flew);
    EXPECT_FALSE(w.is_playing());
    EXPECT_NEAR(t, length, 0.1f);
    EXPECT_FALSE(w.object().active_self());
    EXPECT_FALSE(game->games->is_screen_covered());
    EXPECT_EQ(game->machine->txt_amount->text, std::to_string(990 + c.win));
}

INSTANTIATE_TEST_SUITE_P(Boards, CelebratedWin,
                         ::testing::Values(Board_case{"seven_bets", &kThreeSevens, 71, ""},
                                           Board_case{"big", &kTwoLines, 142, "BIG WIN"},
                                           Board_case{"huge", &kFourSevens, 284, "HUGE WIN"},
                                           Board_case{"mega", &kFiveSevens, 5688, "MEGA WIN"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The rays behind the banner are not drawn before the game's first frame,
// yet a celebration has them however soon it comes.
TEST_F(CelebrationTest, TheRaysWaitForTheFirstFramesYetEveryCelebrationHasThem) {
    for (const int frames : {0, 1, 2, 3}) {
        engine::Scene fresh{tp.platform()};
        const app::Game_Scene built = app::build_game_scene(fresh, app::GameConfig{});
        ASSERT_NE(built.machine, nullptr);
        Object* o = fresh.find_path("Canvas/game_screen/win_celebration");
        ASSERT_NE(o, nullptr);
        app::Win_Celebration& w = *o->get_component<app::Win_Celebration>();
        ASSERT_NE(w.rays.get(), nullptr);
        EXPECT_EQ(w.rays->sprite, nullptr) << "drawn before the first frame";
        for (int i = 0; i < frames; ++i) fresh.tick(kFrame);
        if (frames < 2) {
            w.celebrate(500, 10);
            ASSERT_TRUE(w.is_playing());
        }
        ASSERT_NE(w.rays->sprite, nullptr) << "after " << frames << " frames";
        ASSERT_NE(w.rays->sprite->image, nullptr);
        EXPECT_GT(w.rays->sprite->image->width, 0);
    }
}

TEST_F(CelebrationTest, ATapSkipsToTheWholeWinAndAutoModeWaitsForIt) {
    start();
    game->games->btn_spin_auto();
    ASSERT_TRUE(game->machine->is_spin_auto);
    run(0.2f);  // the interstitial's turn may come: none shows in tests
    rig_board(kFourSevens);
    spin_to_evaluation();
    app::Win_Celebration& w = show();
    ASSERT_TRUE(w.is_playing());
    tp.device().random_override = {};
    // The win display ends and auto mode's next spin falls due: it waits.
    run(1.9f);
    ASSERT_FALSE(game->machine->is_spin);
    ASSERT_TRUE(w.is_playing());
    const int spins = game->machine->count_spin;
    EXPECT_EQ(spins, 1);

    auto* skip = part("win_celebration/btn_skip")->get_component<engine::Button>();
    ASSERT_NE(w.txt_meter->text, "284");  // still counting
    ASSERT_TRUE(skip->press());
    scene.tick(kFrame);
    EXPECT_EQ(w.txt_meter->text, "284");
    run(0.4f);
    EXPECT_FALSE(w.is_playing());
    EXPECT_FALSE(part("coin_flight")->active_self());
    // Then auto mode spins on.
    run(0.2f);
    EXPECT_EQ(game->machine->count_spin, spins + 1);
}

TEST_F(CelebrationTest, ItsOwnSoundPlaysOnlyWithSoundOn) {
    // "is_sound" 0 is on, 1 off.
    for (int sound : {1, 0}) {
        SCOPED_TRACE(sound);
        engine::TestPlatform platform;
        platform.prefs().set_int("is_sound", sound == 1 ? 0 : 1);
        engine::Scene s{platform.platform()};
        app::Game_Scene g = app::build_game_scene(s, app::GameConfig{});
        for (float t = 0; t < 1.5f; t += kFrame) s.tick(kFrame);
        ASSERT_EQ(g.hub->is_sound, sound == 1);
        g.machine->act_win_evaluated(284, 10);
        s.tick(kFrame);
        EXPECT_EQ(platform.audio().count("big_win"), sound == 1 ? 1u : 0u);
    }
}

// Below one coin the balance turns to the warning colour and the shop's "+"
// beside it pulses; coins bring the normal look back.
TEST_F(CelebrationTest, AnEmptyBalanceWarnsAndThePlusPulses) {
    tp.prefs().set_int("amount", 5);
    start();
    Object* plus = part("stats/panel_amount/btn_shop_coin");
    Object* glow = part("stats/panel_amount/plus_glow");
    ASSERT_TRUE(plus && glow);
    const engine::Color normal = game->machine->txt_amount->color;
    EXPECT_FALSE(glow->active_self());
    rig_board(kThreeSevens);  // wins 71 with the last 5 coins
    game->machine->spin();
    run(0.1f);
    // -5 on the label while the reels run.
    EXPECT_EQ(game->machine->txt_amount->text, "-5");
    EXPECT_EQ(game->machine->txt_amount->color, app::Out_Of_Coins_Look::kWarning);
    EXPECT_TRUE(glow->active_self());
    float smallest = 10, largest = 0;
    for (float t = 0; t < 1.2f; t += kFrame) {
        scene.tick(kFrame);
        smallest = std::min(smallest, plus->rect.local_scale.x);
        largest = std::max(largest, plus->rect.local_scale.x);
    }
    EXPECT_GT(largest - smallest, 0.1f);
    // Readable on its panel.
    EXPECT_GE(engine::contrast_ratio(app::Out_Of_Coins_Look::kWarning, app::kit::kScreenPanel),
              4.5f);
    // The line's coins are counted up: the look goes back.
    for (float t = 0; t < 6 && game->machine->is_spin; t += kFrame) scene.tick(kFrame);
    scene.tick(kFrame);
    EXPECT_EQ(game->machine->txt_amount->text, "66");
    EXPECT_EQ(game->machine->txt_amount->color, normal);
    EXPECT_FALSE(glow->active_self());
    EXPECT_EQ(plus->rect.local_scale.x, 1.0f);
}

// Coins granted while a rewarded advertisement covers the screen are in the
// books at once; their "+" over the balance and the flying coins wait for
// the advertisement to close.
TEST_F(CelebrationTest, BoughtCoinsShowOverTheBalanceOnceTheAdCloses) {
    start();
    engine::HouseAdNetwork& net = tp.ads();
    game->shop->watch_ads_shop_item(1);
    ASSERT_NE(net.showing(), nullptr);
    run(net.settings.countdown + 0.5f);
    EXPECT_EQ(tp.prefs().get_int("amount"), 6000);
    Object* area = game->machine->area_amount_effect.get();
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->child_count(), 1u);
    Object* effect = area->child(0);
    EXPECT_FALSE(effect->find_child("body")->active_self());
    EXPECT_FALSE(part("coin_flight")->active_self());
    run(1);
    EXPECT_FALSE(effect->find_child("body")->active_self());
    net.close_showing();
    run(0.2f);
    EXPECT_TRUE(effect->find_child("body")->active_self());
    EXPECT_TRUE(part("coin_flight")->active_self());
    // Over the balance, not on the board.
    const engine::Rect balance = part("stats/panel_amount")->world_rect();
    const engine::Rect e = effect->world_rect();
    EXPECT_NEAR(e.x + e.w / 2, balance.x + balance.w / 2, 1);
    EXPECT_LT(e.y, balance.y);
    EXPECT_GE(e.y + e.h, balance.y - 1);  // rising into it
    EXPECT_TRUE(game->machine->area_body_all_effect->children().empty());
    run(2);
    EXPECT_EQ(area->child_count(), 0u);
}

// A box marks its chosen header button by the tint of its icon; the kit
// turns that into a tile that keeps the tinted icon readable, whatever the
// main colour.
TEST(ChosenTile, TheTileKeepsTheTintedIconReadable) {
    for (int r = 0; r <= 255; r += 51) {
        for (int g = 0; g <= 255; g += 51) {
            for (int b = 0; b <= 255; b += 51) {
                const engine::Color tint =
                    engine::to_color({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                      static_cast<std::uint8_t>(b), 255});
                const engine::Color tile = app::kit::Chosen_Tile::tile_for(tint);
                EXPECT_GE(engine::contrast_ratio(tint, tile), 3.0f) << r << "," << g << "," << b;
            }
        }
    }
}

// ---- The shop's cards ----

struct Card {
    std::string price, mark;
    bool price_ad, rim, ribbon;
};

class ShopCardsTest : public CelebrationTest {
  protected:
    Card card(int index) {
        Tavrik_Box* box = game->shop->box_shop.get();
        EXPECT_NE(box, nullptr);
        Object* c =
            box ? box->area_all_item->find_child("item_shop_" + std::to_string(index)) : nullptr;
        EXPECT_NE(c, nullptr) << index;
        if (!c) return {};
        auto text = [&](const char* path) {
            return c->find_child(path)->get_component<engine::Text>()->text;
        };
        const bool marked = c->find_child("mark")->active_self();
        return {text("btn_price/label"), marked ? text("mark/label") : "",
                c->find_child("btn_price/icon")->active_self(), c->find_child("rim")->active_self(),
                c->find_child("ribbon")->active_self()};
    }
    bool press(const std::string& path) {
        Object* o = game->shop->box_shop->area_all_item->find_child(path);
        auto* b = o ? o->get_component<engine::Button>() : nullptr;
        return b && b->press();
    }
};

// Every card says what it costs; the theme on the reels is in use, the free
// one the player's own; choosing another theme moves the mark.
TEST_F(ShopCardsTest, CardsShowTheirPriceAndTheThemeInUse) {
    tp.prefs().set_string("s_sel_name_theme", "theme_c");
    start();
    game->shop->show_shop();
    run(0.1f);
    struct Want {
        int index;
        const char* price;
        bool ad;
        const char* mark;
        bool rim;
    };
    const Want before[] = {
        {0, "Free", false, "", false},       {1, "Watch an ad", true, "", false},
        {2, "Watch an ad", true, "", false}, {3, "Free", false, "Owned", false},
        {4, "Watch an ad", true, "", false}, {5, "Watch an ad", true, "In use", true},
    };
    for (const Want& w : before) {
        SCOPED_TRACE(w.index);
        const Card c = card(w.index);
        EXPECT_EQ(c.price, w.price);
        EXPECT_EQ(c.price_ad, w.ad);
        EXPECT_EQ(c.mark, w.mark);
        EXPECT_EQ(c.rim, w.rim);
        EXPECT_FALSE(c.ribbon);
    }
    // The free theme's price applies it at once and closes the shop.
    ASSERT_TRUE(press("item_shop_3/btn_price"));
    run(0.1f);
    EXPECT_FALSE(game->shop->box_shop);
    EXPECT_EQ(tp.prefs().get_string("s_sel_name_theme"), "theme_a");
    game->shop->show_shop_theme();
    run(0.1f);
    EXPECT_EQ(card(3).mark, "In use");
    EXPECT_TRUE(card(3).rim);
    EXPECT_EQ(card(5).mark, "");
}

// The price of an item behind an advertisement asks for the advertisement
// at once; the card itself still asks first.
TEST_F(ShopCardsTest, AnAdvertisementsPriceAsksForItAndTheFreePurseGivesAtOnce) {
    start();
    engine::HouseAdNetwork& net = tp.ads();
    game->shop->show_shop_coin();
    run(0.1f);
    ASSERT_TRUE(press("item_shop_1"));
    EXPECT_NE(game->shop->msg_shop.get(), nullptr);  // the question first
    EXPECT_EQ(net.showing(), nullptr);
    game->shop->close_msg_shop();
    ASSERT_TRUE(press("item_shop_1/btn_price"));
    ASSERT_NE(net.showing(), nullptr);
    EXPECT_TRUE(net.showing()->rewarded);
    EXPECT_EQ(game->shop->index_temp_act_shop, 1);
    net.close_showing();
    run(0.5f);
    EXPECT_EQ(game->machine->amount, 1000);
    ASSERT_TRUE(press("item_shop_0/btn_price"));
    EXPECT_EQ(game->machine->amount, 2000);
    run(0.1f);
    EXPECT_FALSE(game->shop->box_shop);
}

// Out of coins the coin cards carry a ribbon and a rim; with coins, none do.
TEST_F(ShopCardsTest, OutOfCoinsTheCoinCardsCallForTheEye) {
    start();
    for (int amount : {0, -5, 1}) {
        SCOPED_TRACE(amount);
        game->machine->amount = amount;
        game->shop->show_shop();
        run(0.1f);
        for (int k = 0; k < 6; ++k) {
            const bool call = amount < 1 && k < 3;
            EXPECT_EQ(card(k).ribbon, call) << k;
            if (k < 3) {
                EXPECT_EQ(card(k).rim, call) << k;
            }
        }
    }
}

// The chosen category's button shows as a tile, the others on the header's
// faint face, whatever the main colour.
TEST_F(ShopCardsTest, TheChosenCategoryIsATile) {
    start();
    for (engine::Color32 main :
         {engine::Color32{214, 51, 132, 255}, engine::Color32{255, 236, 120, 255},
          engine::Color32{122, 23, 147, 255}}) {
        game->hub->color_highlight = main;
        for (int chosen = 0; chosen < 3; ++chosen) {
            SCOPED_TRACE(chosen);
            const Item_Shop_Category cats[] = {Item_Shop_Category::all, Item_Shop_Category::coin,
                                               Item_Shop_Category::theme};
            game->shop->show_shop_by_category(cats[chosen]);
            run(0.1f);
            Tavrik_Box* box = game->shop->box_shop.get();
            ASSERT_NE(box, nullptr);
            for (int k = 0; k < 3; ++k) {
                Object* h = box->area_btn_header->child(static_cast<std::size_t>(k));
                const engine::Color face = h->get_component<engine::Image>()->color;
                if (k == chosen) {
                    const engine::Color icon =
                        h->find_child("icon")->get_component<engine::Image>()->color;
                    EXPECT_EQ(face, app::kit::Chosen_Tile::tile_for(icon));
                    EXPECT_GE(engine::contrast_ratio(icon, face), 3.0f);
                } else {
                    EXPECT_EQ(face, app::kit::kSecondaryButton) << k;
                }
            }
        }
    }
}

}  // namespace
