// The real game, driven through its automation interface: a big win's
// celebration, the moment the coins run out and the shop, in both
// orientations and in English, German and Vietnamese. Fixed seeds make the
// first spin of a fresh start win a known amount.
#include <gtest/gtest.h>

#include <memory>

#include "e2e_fixture.hpp"

namespace {

const std::string kShow = kScreen + "win_celebration";
const std::string kBanner = kShow + "/banner";
const std::string kPlus = kScreen + "stats/panel_amount/btn_shop_coin";

// First spins of a fresh start at bet 10 on nine lines.
struct Seeded_win {
    const char* seed;
    int win;
};
constexpr Seeded_win kBig{"1141", 120};
constexpr Seeded_win kHuge{"297", 355};
constexpr Seeded_win kMega{"642", 568};
constexpr const char* kLosingSeed = "7";

// The texts of a language as the chooser leaves them in the stored settings.
void store_language(const fs::path& data, const std::string& lang) {
    const Json seed = engine::parse_json(read_file(DOCSTORE_DEMO_SEED));
    ASSERT_TRUE(seed["lang_app"].contains(lang)) << lang;
    auto prefs = engine::make_sqlite_prefs(data / "prefs.sqlite");
    for (const auto& [key, value] : seed["lang_app"][lang].items()) {
        if (value.is_object() && value.contains("stringValue"))
            prefs->set_string(key, value["stringValue"].get<std::string>());
    }
    prefs->set_string("lang", lang);
}

// The text the seed's pack of `lang` gives `key`.
std::string pack_text(const std::string& lang, const std::string& key) {
    const Json seed = engine::parse_json(read_file(DOCSTORE_DEMO_SEED));
    return seed["lang_app"][lang][key]["stringValue"].get<std::string>();
}

class WinAndShopE2E : public GameE2E {
  protected:
    std::unique_ptr<Running_slot> game;
    std::unique_ptr<Slot_driver> p;

    void launch(const std::string& seed, bool landscape = false) {
        fs::create_directories(SLOT_SHOTS_DIR);
        game = std::make_unique<Running_slot>(work / ("run_" + seed), game_args(seed));
        ASSERT_TRUE(game->started());
        p = std::make_unique<Slot_driver>(*game);
        if (landscape) p->ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
        p->advance(1.5);
    }
    Json object(const std::string& path) { return p->ask(dump(path))["object"]; }
    // What the label at `path` shows; "" where there is none.
    std::string text(const std::string& path) {
        const Json r = p->ask(dump(path));
        if (!r.contains("object") || !r["object"].contains("text")) return {};
        return r["object"]["text"].value("text", std::string());
    }
    bool active(const std::string& path) { return object(path).value("active", false); }
    int stored_amount() { return p->ask(cmd("prefs"))["prefs"].value("amount", 0); }
    // Nothing clipped or overlapping, and every text of `part` readable on
    // what lies behind it.
    void looks_right(const std::string& part) {
        p->clean();
        const Json r = p->ask(cmd("contrast_check", {{"path", part}}));
        EXPECT_EQ(r["problems"], 0) << r.dump(2);
    }
    // Spins, then ticks until the books hold `balance`: the evaluation.
    void spin_until_stored(int balance) {
        p->tap(kScreen + "spin_row/btn_spin");
        for (int k = 0; k < 200 && stored_amount() != balance; ++k) p->advance(0.05);
        ASSERT_EQ(stored_amount(), balance);
    }
};

struct Win_case {
    const char* name;
    Seeded_win spin;
    const char* lang;
    bool landscape;
    const char* title_key;
    const char* shot;  // "" for none
};

class CelebrationE2E : public WinAndShopE2E, public ::testing::WithParamInterface<Win_case> {};

// The whole win is in the books at the evaluation; the banner over the board
// names the tier in the player's language and counts up while coins fly to
// the balance; a tap skips it, and the next spin is the player's.
TEST_P(CelebrationE2E, ABigWinIsCelebratedOverTheBoardAndATapSkipsIt) {
    const Win_case& c = GetParam();
    if (std::string(c.lang) != "en") store_language(data, c.lang);
    launch(c.spin.seed, c.landscape);
    EXPECT_FALSE(active(kShow));
    spin_until_stored(990 + c.spin.win);
    ASSERT_TRUE(active(kShow));
    EXPECT_EQ(text(kBanner + "/ribbon/txt_title"), pack_text(c.lang, c.title_key));
    EXPECT_EQ(text(kBanner + "/txt_skip"), pack_text(c.lang, "win_skip"));
    // Over the board.
    const Json board = object(kScreen + "board_area")["rect"];
    const Json banner = object(kBanner)["rect"];
    const double board_x = board[0].get<double>() + board[2].get<double>() / 2;
    const double board_y = board[1].get<double>() + board[3].get<double>() / 2;
    EXPECT_NEAR(banner[0].get<double>() + banner[2].get<double>() / 2, board_x, 2);
    EXPECT_NEAR(banner[1].get<double>() + banner[3].get<double>() / 2, board_y, 2);

    p->advance(1.2);
    const int counted = std::stoi(text(kBanner + "/txt_meter"));
    EXPECT_GT(counted, 0);
    EXPECT_LT(counted, c.spin.win);
    EXPECT_TRUE(active(kScreen + "coin_flight"));
    EXPECT_EQ(stored_amount(), 990 + c.spin.win);  // the books stay as they were
    if (*c.shot) {
        p->shot(c.shot);
        looks_right(kShow);
    }
    p->tap(kShow + "/btn_skip");
    p->advance(0.05);
    EXPECT_EQ(text(kBanner + "/txt_meter"), std::to_string(c.spin.win));
    p->advance(0.5);
    EXPECT_FALSE(active(kShow));
    p->advance(2.0);
    EXPECT_EQ(text(kAmount), std::to_string(990 + c.spin.win));
    EXPECT_EQ(stored_amount(), 990 + c.spin.win);
    p->tap(kScreen + "spin_row/btn_spin");
    p->advance(0.1);
    EXPECT_EQ(stored_amount(), 980 + c.spin.win);  // the next bet is taken
    EXPECT_EQ(game->finish(), 0) << game->err();
}

INSTANTIATE_TEST_SUITE_P(Wins, CelebrationE2E,
                         ::testing::Values(Win_case{"huge_portrait", kHuge, "en", false, "win_huge",
                                                    "win_huge_portrait.png"},
                                           Win_case{"huge_landscape", kHuge, "en", true, "win_huge",
                                                    "win_huge_landscape.png"},
                                           Win_case{"huge_german_landscape", kHuge, "de", true,
                                                    "win_huge", "win_huge_german_landscape.png"},
                                           Win_case{"huge_vietnamese_portrait", kHuge, "vi", false,
                                                    "win_huge", "win_huge_vietnamese_portrait.png"},
                                           Win_case{"big", kBig, "en", false, "win_big", ""},
                                           Win_case{"mega_german", kMega, "de", false, "win_mega",
                                                    "win_mega_german_portrait.png"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WinAndShopE2E, AWinOfFewerThanTenBetsIsNotCelebrated) {
    launch(kLosingSeed);
    p->tap(kScreen + "spin_row/btn_spin");
    for (int k = 0; k < 100; ++k) {
        p->advance(0.05);
        EXPECT_FALSE(active(kShow));
    }
}

struct Broke_case {
    const char* name;
    const char* lang;
    bool landscape;
};

class OutOfCoinsE2E : public WinAndShopE2E, public ::testing::WithParamInterface<Broke_case> {};

// 5 coins at bet 10: the spin is taken and the balance shows -5, in the
// warning colour, with the shop's "+" pulsing; the next spin is refused and
// the shop opens with the coins first, the free purse where the player looks
// first; the purse brings the look back.
TEST_P(OutOfCoinsE2E, TheEmptyBalanceWarnsAndTheShopOpensOnItsCoins) {
    const Broke_case& c = GetParam();
    if (std::string(c.lang) != "en") store_language(data, c.lang);
    {
        auto prefs = engine::make_sqlite_prefs(data / "prefs.sqlite");
        prefs->set_int("amount", 5);
    }
    launch(kLosingSeed, c.landscape);
    const Json normal = object(kAmount)["text"]["color"];
    EXPECT_FALSE(active(kScreen + "stats/panel_amount/plus_glow"));
    p->tap(kScreen + "spin_row/btn_spin");
    p->advance(6);
    ASSERT_EQ(text(kAmount), "-5");
    EXPECT_EQ(stored_amount(), -5);
    const Json warning = object(kAmount)["text"]["color"];
    EXPECT_NE(warning, normal);
    EXPECT_GT(warning[0].get<double>(), 0.9);  // red
    EXPECT_LT(warning[2].get<double>(), 0.5);
    EXPECT_TRUE(active(kScreen + "stats/panel_amount/plus_glow"));
    p->tap(kScreen + "spin_row/btn_spin");
    p->advance(0.3);
    EXPECT_EQ(text(kTitle), pack_text(c.lang, "msg_no_coins"));
    p->shot(std::string("out_of_coins_") + c.name + ".png");
    looks_right(kScreen + "stats");
    p->advance(1.9);
    const std::string shop = "Canvas/Box Shop";
    ASSERT_TRUE(p->ask(dump(shop)).value("ok", false));
    p->advance(0.4);
    const std::string cards = shop + "/panel/body/obj_grid/area_grid_contain";
    const Json list = p->ask(cmd("dump", {{"path", cards}, {"depth", 1}}))["object"];
    ASSERT_TRUE(list.contains("children")) << list.dump();
    ASSERT_EQ(list["children"].size(), 6u);
    EXPECT_EQ(list["children"][0]["name"], "item_shop_0");  // the free purse first
    EXPECT_EQ(list["children"][1]["name"], "item_shop_1");
    // The coin cards carry the out-of-coins ribbon; the themes do not.
    for (int k = 0; k < 6; ++k) {
        const std::string card = cards + "/item_shop_" + std::to_string(k);
        EXPECT_EQ(active(card + "/ribbon"), k < 3) << k;
    }
    EXPECT_EQ(text(cards + "/item_shop_0/ribbon/label"), pack_text(c.lang, "shop_out_of_coins"));
    EXPECT_EQ(text(cards + "/item_shop_0/btn_price/label"), pack_text(c.lang, "shop_free"));
    p->shot(std::string("shop_out_of_coins_") + c.name + ".png");
    looks_right("Canvas/Box Shop");

    p->tap(cards + "/item_shop_0/btn_price");
    p->advance(0.3);
    EXPECT_FALSE(p->ask(dump(shop)).value("ok", false));
    EXPECT_EQ(stored_amount(), 995);
    p->advance(2.0);
    EXPECT_EQ(text(kAmount), "995");
    EXPECT_EQ(object(kAmount)["text"]["color"], normal);
    EXPECT_FALSE(active(kScreen + "stats/panel_amount/plus_glow"));
    EXPECT_EQ(game->finish(), 0) << game->err();
}

INSTANTIATE_TEST_SUITE_P(Looks, OutOfCoinsE2E,
                         ::testing::Values(Broke_case{"portrait", "en", false},
                                           Broke_case{"landscape", "en", true},
                                           Broke_case{"german_landscape", "de", true},
                                           Broke_case{"vietnamese_portrait", "vi", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Shop_case {
    const char* name;
    bool landscape;
};

class ShopE2E : public WinAndShopE2E, public ::testing::WithParamInterface<Shop_case> {};

// The shop's cards with their prices, the chosen category as a tile; 5,000
// coins for an advertisement watched to its end: in the books at the reward,
// shown over the balance with flying coins once the advertisement closes.
TEST_P(ShopE2E, CardsPricesAndCoinsThatArriveAfterTheAd) {
    const Shop_case& c = GetParam();
    launch(kLosingSeed, c.landscape);
    const std::string shop = "Canvas/Box Shop";
    const std::string header = shop + "/panel/header/area_btn_header/btn_header";
    const std::string cards = shop + "/panel/body/obj_grid/area_grid_contain/";
    p->tap(kScreen + "top_bar/btn_shop");
    p->advance(0.4);
    auto face = [&](int k) {
        return object(header + "[" + std::to_string(k) + "]")["image"]["color"];
    };
    const Json tile = Json::array({1.0, 1.0, 1.0, 1.0});
    EXPECT_EQ(face(0), tile);
    EXPECT_NE(face(1), tile);
    EXPECT_EQ(text(cards + "item_shop_1/btn_price/label"), "Watch an ad");
    EXPECT_EQ(text(cards + "item_shop_3/mark/label"), "In use");
    p->shot(std::string("shop_") + c.name + ".png");
    looks_right("Canvas/Box Shop");
    p->tap(header + "[1]");
    p->advance(0.3);
    EXPECT_EQ(face(1), tile);
    EXPECT_NE(face(0), tile);

    p->tap(cards + "item_shop_1/btn_price");
    p->advance(6.0);  // watched to its end
    EXPECT_EQ(stored_amount(), 6000);
    const std::string area = kScreen + "amount_effect_area";
    EXPECT_FALSE(active(area + "/effect_prize/body"));  // still under the ad
    EXPECT_FALSE(active(kScreen + "coin_flight"));
    p->tap("Ads/ad_fullscreen/btn_close_ad");
    p->advance(0.4);
    EXPECT_TRUE(active(area + "/effect_prize/body"));
    EXPECT_EQ(text(area + "/effect_prize/body/pill/txt_msg"), "+5000");
    EXPECT_TRUE(active(kScreen + "coin_flight"));
    p->shot(std::string("shop_coins_arrive_") + c.name + ".png");
    looks_right(kScreen + "stats");
    p->advance(2.5);
    EXPECT_FALSE(active(kScreen + "coin_flight"));
    EXPECT_EQ(text(kAmount), "6000");
    EXPECT_EQ(game->finish(), 0) << game->err();
}

INSTANTIATE_TEST_SUITE_P(Orientations, ShopE2E,
                         ::testing::Values(Shop_case{"portrait", false},
                                           Shop_case{"landscape", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
