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
        p->clean();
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

}  // namespace
