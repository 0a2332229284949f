// Advertisements as a player meets them, with the mouse and the keys: a
// full-screen advertisement holds the game still until it is closed, a house
// advertisement from memory shows over the window its press opened, and the
// banner and "Learn more" lead to the advertised app's page.
#include <string>
#include <utility>
#include <vector>

#include "e2e_fixture.hpp"

namespace {

const std::string kSpins = kScreen + "stats/panel_spins/txt_count_spin";
const std::string kSpin = kScreen + "spin_row/btn_spin";
const std::string kAuto = kScreen + "spin_row/btn_spin_auto";
const std::string kSetting = kScreen + "top_bar/btn_setting";
const std::string kFull = "Ads/ad_fullscreen";

// The house network's creatives and the pages they advertise.
std::string page_of(const std::string& title) {
    if (title == "Lucky Slots Deluxe")
        return "https://store.tavrik.example/?p=app&id=lucky_slots_deluxe";
    if (title == "Tavrik Puzzle") return "https://store.tavrik.example/?p=app&id=tavrik_puzzle";
    if (title == "Space Runner") return "https://store.tavrik.example/?p=app&id=space_runner";
    return "<no page for " + title + ">";
}

// The size of a screenshot the game wrote; (0, 0) when it is no picture.
std::pair<int, int> picture_size(const fs::path& file) {
    const auto img = engine::decode_image(read_file(file));
    return img ? std::pair{img->width, img->height} : std::pair{0, 0};
}

// A player in front of the running game.
class Player {
  public:
    explicit Player(Running_slot& game) : d(game) {}
    Slot_driver d;

    bool exists(const std::string& path) { return d.ask(dump(path)).value("ok", false); }
    // The text `path` shows; empty when it shows none.
    std::string text(const std::string& path) {
        const Json o = d.ask(dump(path));
        if (!o.contains("object") || !o["object"].contains("text")) return {};
        return o["object"]["text"].value("text", std::string());
    }
    int number(const std::string& path) {
        const std::string t = text(path);
        return t.empty() ? -1 : std::stoi(t);
    }
    int spins() { return number(kSpins); }
    int amount() { return number(kAmount); }
    // A click in the middle of what `path` shows; the path of what it hit.
    std::string click(const std::string& path) {
        const Json o = d.ask(dump(path));
        if (!o.contains("object")) return "<no " + path + ">";
        const Json& r = o["object"]["rect"];
        const double x = r[0].get<double>() + r[2].get<double>() / 2;
        const double y = r[1].get<double>() + r[3].get<double>() / 2;
        const Json hit = d.ask(cmd("click", {{"x", x}, {"y", y}}));
        return hit.contains("hit") && hit["hit"].is_string() ? hit["hit"].get<std::string>() : "";
    }
    void key(const char* name) {
        EXPECT_TRUE(d.ask(cmd("key", {{"name", name}})).value("ok", false)) << name;
    }
    // Names of the objects on the screen's root, bottom first.
    std::vector<std::string> canvas() {
        std::vector<std::string> out;
        const Json c = d.ask(cmd("dump", {{"path", "Canvas"}, {"depth", 1}}));
        if (!c.contains("object")) return out;
        for (const auto& child : c["object"]["children"]) out.push_back(child["name"]);
        return out;
    }
    std::vector<std::string> links() {
        std::vector<std::string> out;
        const Json r = d.ask(cmd("links"));
        for (const auto& l : r.value("links", Json::array())) out.push_back(l);
        return out;
    }
    // Each press of the auto button is an advertising turn.
    void press_auto(int times) {
        for (int i = 0; i < times; ++i) {
            EXPECT_EQ(click(kAuto), kAuto);
            d.advance(0.1);
        }
    }
    // Nothing lies over the game, and Space takes a spin.
    void spin_on_a_clear_screen() {
        EXPECT_EQ(canvas(), (std::vector<std::string>{"game_screen"}));
        EXPECT_FALSE(exists(kFull));
        const int before = spins();
        key("Space");
        d.advance(0.1);
        EXPECT_EQ(spins(), before + 1);
    }
};

class AdsE2E : public GameE2E {};

// Behind an interstitial Space takes no spin, a click on the spin button
// lands on the advertisement, the back key waits for its countdown, and the
// auto spin that falls due waits until it is closed.
TEST_F(AdsE2E, NothingPlaysBehindAnInterstitialAndAutoModeGoesOnAfterIt) {
    Running_slot game(work / "r", game_args());
    ASSERT_TRUE(game.started());
    Player p(game);
    p.d.advance(1.5);
    p.press_auto(4);  // on, off, on, off: four turns, no advertisement yet
    EXPECT_FALSE(p.exists(kFull));
    p.key("Space");
    p.d.advance(0.1);
    EXPECT_EQ(p.spins(), 1);
    EXPECT_EQ(p.amount(), 990);

    p.press_auto(1);  // the fifth turn: the interstitial, and auto mode on
    ASSERT_TRUE(p.exists(kFull));
    p.key("Escape");  // during the countdown: the advertisement stays
    p.d.advance(0.2);
    EXPECT_TRUE(p.exists(kFull));
    EXPECT_EQ(p.canvas(), (std::vector<std::string>{"game_screen"}));  // no exit prompt

    p.d.advance(12);  // the spin ends behind it; the next auto spin falls due
    const int amount = p.amount();
    EXPECT_EQ(p.spins(), 1);
    p.key("Space");
    p.d.advance(0.5);
    const std::string hit = p.click(kSpin);
    EXPECT_EQ(hit.rfind(kFull, 0), 0u) << hit;
    p.d.advance(2);
    EXPECT_EQ(p.spins(), 1);
    EXPECT_EQ(p.amount(), amount);
    EXPECT_TRUE(p.exists(kFull));

    p.key("Escape");  // the countdown is over: it closes the advertisement alone
    p.d.advance(0.3);
    EXPECT_FALSE(p.exists(kFull));
    EXPECT_EQ(p.canvas(), (std::vector<std::string>{"game_screen"}));
    EXPECT_EQ(p.spins(), 2);  // auto mode goes on
    EXPECT_EQ(p.amount(), amount - 10);

    p.press_auto(1);  // off
    p.d.advance(12);
    EXPECT_EQ(p.spins(), 2);
    p.spin_on_a_clear_screen();
    EXPECT_TRUE(p.d.ask(cmd("quit")).value("ok", false));
    EXPECT_EQ(game.finish(), 0) << game.err();
}

// No interstitial fills: each turn shows a house advertisement. The first
// comes from the server; the next from memory, with the settings box its
// press opened lying under it while its countdown runs, in both orientations.
TEST_F(AdsE2E, AHouseAdFromMemoryShowsOverTheWindowItsPressOpened) {
    fs::create_directories(SLOT_SHOTS_DIR);
    std::vector<std::string> args = game_args();
    args.insert(args.end(), {"--ad-settings", "fill_interstitial=0"});
    Running_slot game(work / "r", args);
    ASSERT_TRUE(game.started());
    Player p(game);
    const std::string ad = "Canvas/window_ads";
    const std::string slider = ad + "/panel/timer_area/slider_timer_ads";
    // Once the countdown is over the window is renamed and offers its close button.
    const std::string kClose = "Canvas/window_ads_doe/panel/buttons/btn_close";
    auto countdown = [&] {
        const Json s = p.d.ask(dump(slider));
        return s.contains("object") ? s["object"]["slider"]["value"].get<double>() : -1.0;
    };
    p.d.advance(1.5);

    // The first: the server's answer, then the advertisement over the box.
    p.press_auto(4);
    EXPECT_EQ(p.click(kSetting), kSetting);
    p.d.settle();
    p.d.advance(0.2);
    EXPECT_EQ(p.canvas(), (std::vector<std::string>{"game_screen", "Box Setting", "window_ads"}));
    p.d.advance(10);
    EXPECT_EQ(p.click(kClose), kClose);
    p.d.advance(0.3);
    p.key("Escape");  // the settings box
    p.d.advance(0.3);
    EXPECT_EQ(p.canvas(), (std::vector<std::string>{"game_screen"}));

    // From memory: at once, and still on top of the box opened after it.
    p.press_auto(4);
    EXPECT_EQ(p.click(kSetting), kSetting);
    p.d.advance(0.5);
    EXPECT_EQ(p.canvas(), (std::vector<std::string>{"game_screen", "Box Setting", "window_ads"}));
    const std::string title = ad + "/panel/txt_ads_product_title";
    EXPECT_EQ(p.click(title).rfind(ad + "/", 0), 0u);
    const double early = countdown();
    p.d.advance(1);
    EXPECT_GT(early, 0.04);
    EXPECT_NEAR(countdown(), early + 0.1, 0.01);
    EXPECT_EQ(picture_size(p.d.shot("ads_house_on_top_portrait.png")), (std::pair{720, 1280}));
    p.d.clean(ad);

    p.d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
    p.d.advance(0.3);
    EXPECT_EQ(p.click(title).rfind(ad + "/", 0), 0u);
    // The whole window between the bottom of the screen and the banner.
    const Json panel = p.d.ask(dump(ad + "/panel"))["object"]["rect"];
    const Json banner = p.d.ask(dump("Ads/banner_ads"))["object"]["rect"];
    EXPECT_GE(panel[1].get<double>(), 0);
    EXPECT_LE(panel[1].get<double>() + panel[3].get<double>(), banner[1].get<double>());
    EXPECT_EQ(picture_size(p.d.shot("ads_house_on_top_landscape.png")), (std::pair{1280, 720}));
    p.d.clean(ad);

    p.d.advance(9);
    EXPECT_EQ(p.click(kClose), kClose);
    p.d.advance(0.3);
    EXPECT_EQ(p.canvas(), (std::vector<std::string>{"game_screen", "Box Setting"}));
    p.key("Escape");
    p.d.advance(0.3);
    p.spin_on_a_clear_screen();
    EXPECT_TRUE(p.d.ask(cmd("quit")).value("ok", false));
    EXPECT_EQ(game.finish(), 0) << game.err();
}

// The banner and an interstitial's "Learn more" put the advertised app's
// page into the links the game opened; the interstitial stays until closed.
TEST_F(AdsE2E, TheBannerAndLearnMoreOpenTheAdvertisedAppsPage) {
    Running_slot game(work / "r", game_args());
    ASSERT_TRUE(game.started());
    Player p(game);
    p.d.advance(1.5);
    const std::string banner_page = page_of(p.text("Ads/banner_ads/card/txt_title"));
    EXPECT_EQ(p.click("Ads/banner_ads/card/txt_title").rfind("Ads/banner_ads", 0), 0u);
    p.d.advance(0.1);
    EXPECT_EQ(p.links(), (std::vector<std::string>{banner_page}));

    p.press_auto(5);  // the fifth turn: the interstitial
    ASSERT_TRUE(p.exists(kFull));
    const std::string ad_page = page_of(p.text(kFull + "/card/txt_title"));
    const std::string more = kFull + "/card/btn_learn_more";
    EXPECT_EQ(p.click(more).rfind(more, 0), 0u);
    p.d.advance(0.1);
    EXPECT_EQ(p.links(), (std::vector<std::string>{banner_page, ad_page}));
    EXPECT_TRUE(p.exists(kFull));

    p.d.advance(5);
    EXPECT_EQ(p.click(kFull + "/btn_close_ad").rfind(kFull + "/btn_close_ad", 0), 0u);
    p.d.advance(0.3);
    p.press_auto(1);  // auto mode off again
    p.spin_on_a_clear_screen();
    EXPECT_EQ(p.links().size(), 2u);
    EXPECT_TRUE(p.d.ask(cmd("quit")).value("ok", false));
    EXPECT_EQ(game.finish(), 0) << game.err();
}

}  // namespace
