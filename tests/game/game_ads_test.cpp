// The game under the house network's advertisements: what covers the whole
// screen takes every key and press until it goes, and the advertisements
// lead to their apps' pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_ads.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "scene/game_scene.hpp"

namespace {

using engine::Object;

constexpr float kFrame = 1.0f / 60;

class GameAdsTest : public ::testing::Test {
  protected:
    engine::TestPlatform tp;
    engine::Scene scene{tp.platform()};
    std::optional<app::Game_Scene> game;
    engine::HouseAdNetwork& net = tp.ads();

    // With the network initialised and its advertisements loaded.
    void start(app::GameConfig config = {}) {
        game = app::build_game_scene(scene, config);
        run(1.5f);
    }
    void run(float seconds) {
        for (float t = 0; t < seconds; t += kFrame) scene.tick(kFrame);
    }
    bool finish_spin() {
        for (float t = 0; t < 30; t += kFrame) {
            scene.tick(kFrame);
            if (!game->machine->is_spin) return true;
        }
        return false;
    }
    void key(const char* name) {
        tp.input().tap(name);
        scene.tick(kFrame);
    }
    void show_interstitial() {
        game->hub->click_show_ads = 1;
        game->hub->ads->show_ads_Interstitial();
        game->hub->click_show_ads = 5;
    }
    std::size_t live_windows() const {
        std::size_t n = 0;
        for (const auto& w : game->hub->list_Window) n += w ? 1 : 0;
        return n;
    }
    bool logged(std::string_view line) const {
        const auto& log = game->hub->list_log;
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

bool press(Object* o) {
    auto* b = o ? o->get_component<engine::Button>() : nullptr;
    return b && b->press();
}

class CoverTest;

// Each thing that covers the screen, how it comes and how the player ends it.
struct Cover_case {
    const char* name;
    std::function<void(engine::HouseAdSettings&)> before_start;
    std::function<void(CoverTest&)> cover;
    std::function<void(CoverTest&)> uncover;
};

class CoverTest : public GameAdsTest, public ::testing::WithParamInterface<Cover_case> {
  public:
    using GameAdsTest::net;
    using GameAdsTest::run;
    using GameAdsTest::show_interstitial;
    Tavrik_ads& ads() { return *game->hub->ads; }
};

// An auto spin that falls due behind the cover waits, the keys of the
// screen do nothing, and play goes on once the cover has gone.
TEST_P(CoverTest, NothingOfTheGameActsBehindIt) {
    const Cover_case& c = GetParam();
    if (c.before_start) c.before_start(net.settings);
    start();
    c.cover(*this);
    ASSERT_TRUE(net.covers_screen());
    game->machine->spin_auto();
    game->machine->spin();  // under way as the cover came: it ends
    ASSERT_TRUE(finish_spin());
    const std::int32_t amount = game->machine->amount;
    run(3);
    EXPECT_EQ(game->machine->count_spin, 1);
    EXPECT_EQ(game->machine->amount, amount);
    key("Space");
    key("A");  // the auto switch
    run(0.5f);
    EXPECT_EQ(game->machine->count_spin, 1);
    EXPECT_FALSE(game->machine->is_spin);
    EXPECT_TRUE(game->machine->is_spin_auto);
    EXPECT_EQ(game->machine->amount, amount);

    c.uncover(*this);
    ASSERT_FALSE(net.covers_screen());
    run(0.2f);
    EXPECT_EQ(game->machine->count_spin, 2);
    EXPECT_TRUE(game->machine->is_spin);
}

INSTANTIATE_TEST_SUITE_P(
    Covers, CoverTest,
    ::testing::Values(Cover_case{"interstitial", nullptr,
                                 [](CoverTest& t) { t.show_interstitial(); },
                                 [](CoverTest& t) {
                                     t.run(static_cast<float>(t.net.settings.countdown));
                                     t.net.close_showing();
                                 }},
                      Cover_case{"rewarded", nullptr,
                                 [](CoverTest& t) { t.ads().show_ads_Rewarded(); },
                                 [](CoverTest& t) { t.net.close_showing(); }},
                      Cover_case{"consent_form",
                                 [](engine::HouseAdSettings& s) {
                                     s.consent = engine::ConsentStatus::Required;
                                     s.consent_form_available = true;
                                 },
                                 [](CoverTest&) {},  // it shows at start-up
                                 [](CoverTest& t) { t.net.answer_consent_form(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The advertisement is on the screen the moment it shows, so a press later
// in the same frame lands on it and not on the game.
TEST_F(GameAdsTest, TheAdIsDrawnTheMomentItShows) {
    start();
    show_interstitial();
    const Object* view = scene.find_path("Ads/ad_fullscreen");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->active_in_hierarchy());
    const engine::Rect r = view->world_rect();
    const engine::Vec2 screen = scene.screen_size();
    EXPECT_EQ(r.w, screen.x);
    EXPECT_EQ(r.h, screen.y);
}

// With a gamepad the keys move nothing under the advertisement: start does
// not spin, select does not switch auto mode, b does not close the window
// below; once it has gone they play again.
TEST_F(GameAdsTest, GamepadKeysDoNothingBehindAnAd) {
    app::GameConfig config;
    config.type_control = TypeControl::GamePad;
    start(config);
    show_interstitial();
    key("Return");            // start
    key("Joystick1Button0");  // select
    run(0.5f);
    EXPECT_EQ(game->machine->count_spin, 0);
    EXPECT_FALSE(game->machine->is_spin_auto);
    game->hub->show_msg("Title", "A window under the advertisement");
    key("A");  // b
    EXPECT_EQ(live_windows(), 1u);

    run(static_cast<float>(net.settings.countdown));
    net.close_showing();
    run(0.1f);
    key("A");
    EXPECT_EQ(live_windows(), 0u);
    key("Return");
    EXPECT_EQ(game->machine->count_spin, 1);
}

// The back key belongs to the advertisement: refused during the countdown,
// then it closes the advertisement alone; the window below waits for the next.
TEST_F(GameAdsTest, TheBackKeyActsOnTheAdAlone) {
    start();
    game->hub->show_msg("Title", "A window under the advertisement");
    show_interstitial();
    key("Escape");
    EXPECT_NE(net.showing(), nullptr);
    EXPECT_EQ(live_windows(), 1u);
    run(static_cast<float>(net.settings.countdown));
    key("Escape");
    EXPECT_EQ(net.showing(), nullptr);
    EXPECT_EQ(live_windows(), 1u);
    EXPECT_EQ(scene.find_path("Ads/ad_fullscreen"), nullptr);
    key("Escape");
    EXPECT_EQ(live_windows(), 0u);
}

// A press on the banner or on "Learn more" opens the advertised app's page
// as every link of the app opens: only web, mail and store addresses.
struct Press_case {
    const char* name;
    bool banner;
    const char* link;
    bool opens;
};

class AdLinkTest : public GameAdsTest, public ::testing::WithParamInterface<Press_case> {};

TEST_P(AdLinkTest, APressOpensTheAdvertisedAppsPage) {
    const Press_case& c = GetParam();
    for (auto& creative : net.settings.creatives) creative.link = c.link;
    start();
    Object* target = nullptr;
    if (c.banner) {
        target = scene.find_path("Ads/banner_ads");
    } else {
        show_interstitial();
        target = scene.find_path("Ads/ad_fullscreen/card/btn_learn_more");
    }
    ASSERT_TRUE(press(target));
    scene.tick(kFrame);
    if (c.opens) {
        EXPECT_EQ(tp.device().opened_urls, (std::vector<std::string>{c.link}));
    } else {
        EXPECT_TRUE(tp.device().opened_urls.empty());
        EXPECT_TRUE(logged(std::string("Link not opened: ") + c.link));
    }
    EXPECT_TRUE(logged(c.banner ? "Banner view was clicked." : "Interstitial ad was clicked."));
    // The advertisement stays until the player closes it.
    if (!c.banner) {
        EXPECT_NE(net.showing(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Presses, AdLinkTest,
    ::testing::Values(
        Press_case{"banner", true, "https://store.tavrik.example/?p=app&id=space_runner", true},
        Press_case{"learn_more", false, "market://details?id=com.tavrik.tavrik_puzzle", true},
        Press_case{"banner_local_file", true, "file:///etc/passwd", false},
        Press_case{"learn_more_script", false, "javascript:alert(1)", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
