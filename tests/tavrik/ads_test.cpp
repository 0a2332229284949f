// Advertising on the house network: interstitial turns, rewarded requests and
// their routing, banners, consent, and the house advertisements served by a
// real document server on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Tavrik_Box.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_Window_Ads.hpp"
#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_ads.hpp"
#include "Tavrik_game.hpp"
#include "docstore/server.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

// Two published apps and a draft, as the "app" collection holds them.
const char* kSeed = R"({"app": {
  "puzzle": {"status": {"stringValue": "publish"}, "name_en": {"stringValue": "Puzzle"},
             "describe_en": {"stringValue": "Slide and match"},
             "tavrik_store": {"stringValue": "https://store.example/?id=puzzle"}},
  "runner": {"status": {"stringValue": "publish"}, "name_en": {"stringValue": "Runner"},
             "describe_en": {"stringValue": "Run and jump"},
             "tavrik_store": {"stringValue": "https://store.example/?id=runner"}},
  "draft":  {"status": {"stringValue": "draft"}, "name_en": {"stringValue": "Draft"}}
}})";

// A query answer of one published app, as the store sends it.
const char* kOneApp =
    R"([{"document": {"name": "projects/p/databases/(default)/documents/app/puzzle",
  "fields": {"status": {"stringValue": "publish"}, "name_en": {"stringValue": "Puzzle"},
             "describe_en": {"stringValue": "Slide and match"}}}}])";

class AdsTest : public HubTest {
  protected:
    Tavrik_ads& ads = *hub.ads;
    engine::HouseAdNetwork& net = tp.ads();

    void start(TypeAds type) {
        hub.type_ads = type;
        hub.Load_Tavrik();
    }
    int house_windows() const {
        int n = 0;
        for (const auto& c : canvas.children()) {
            if (!c->destroyed() && c->get_component<Tavrik_Window_Ads>()) ++n;
        }
        return n;
    }
    bool logged(std::string_view line) const {
        return std::find(hub.list_log.begin(), hub.list_log.end(), line) != hub.list_log.end();
    }
    std::ptrdiff_t log_index(std::string_view line) const {
        auto it = std::find(hub.list_log.begin(), hub.list_log.end(), line);
        return it == hub.list_log.end() ? -1 : it - hub.list_log.begin();
    }
    int count_logged(std::string_view line) const {
        return static_cast<int>(std::count(hub.list_log.begin(), hub.list_log.end(), line));
    }
};

TEST_F(AdsTest, EveryFifthTurnShowsAndTheCountRestarts) {
    start(TypeAds::Tavrik_Ads);
    ads.s_data_tavrikapp_all_ads = kOneApp;
    std::vector<int> shown_at;
    for (int turn = 1; turn <= 10; ++turn) {
        const int before = house_windows();
        ads.show_ads_Interstitial();
        if (house_windows() > before) shown_at.push_back(turn);
    }
    EXPECT_EQ(shown_at, (std::vector<int>{5, 10}));

    hub.click_show_ads = 1;  // every turn
    const int before = house_windows();
    ads.show_ads_Interstitial();
    ads.show_ads_Interstitial();
    EXPECT_EQ(house_windows(), before + 2);
}

TEST_F(AdsTest, AShowingTurnBeforeAnInterstitialIsLoadedShowsAHouseAdAndLoadsOne) {
    net.settings.fill_interstitial = false;
    start(TypeAds::Admob_Ads);
    ads.s_data_tavrikapp_all_ads = kOneApp;
    hub.click_show_ads = 1;
    run_seconds(1.5);  // initialised; the interstitial failed to load
    ASSERT_TRUE(ads.is_ads_admob);
    EXPECT_TRUE(logged("interstitial ad failed to load an ad with error : No fill."));
    const std::size_t requests = net.requests.size();

    ads.show_ads_Interstitial();
    EXPECT_EQ(house_windows(), 1);
    EXPECT_EQ(net.showing(), nullptr);
    const auto not_ready =
        log_index("Interstitial ad is not ready yet! (id:house-interstitial-slot)");
    ASSERT_GE(not_ready, 0);
    EXPECT_EQ(hub.list_log.at(static_cast<std::size_t>(not_ready) + 1),
              "Loading the interstitial ad. (house-interstitial-slot)");
    EXPECT_EQ(net.requests.size(), requests + 1);
    // The keyword request of interstitials.
    EXPECT_EQ(net.requests.back().keywords,
              (std::vector<std::string>{"game", "life", "love", "fun", "video"}));

    // Once one is loaded, the network shows it instead.
    net.settings.fill_interstitial = true;
    ads.show_ads_Interstitial();
    run_seconds(1);
    ads.show_ads_Interstitial();
    ASSERT_NE(net.showing(), nullptr);
    EXPECT_FALSE(net.showing()->rewarded);
    EXPECT_TRUE(logged("Showing interstitial Admob Ad! (id:house-interstitial-slot)"));
    // Its close button comes only with the end of the countdown; closing loads the next.
    net.close_showing();
    EXPECT_NE(net.showing(), nullptr);
    run_seconds(net.settings.countdown);
    net.close_showing();
    tick();
    EXPECT_EQ(net.showing(), nullptr);
    EXPECT_TRUE(logged("Interstitial ad full screen content closed."));
    EXPECT_EQ(hub.list_log.back(), "Loading the interstitial ad. (house-interstitial-slot)");
}

TEST_F(AdsTest, WithHouseAdsOnlyARewardedRequestDoesNothing) {
    start(TypeAds::Tavrik_Ads);
    int granted = 0, refused = 0;
    ads.onRewardedSuccess.push_back([&] { ++granted; });
    ads.show_ads_Rewarded("shop", [&] { ++refused; });
    run_seconds(10);
    EXPECT_EQ(granted, 0);
    EXPECT_EQ(refused, 1);  // the requester learns at once that nothing comes
    EXPECT_EQ(net.showing(), nullptr);
    EXPECT_TRUE(net.requests.empty());  // the network was never set up
}

TEST_F(AdsTest, ARewardReachesItsSubscribersInOrderBeforeItsLogLine) {
    start(TypeAds::Admob_Ads);
    run_seconds(1.5);
    const std::string line = "Rewarded ad rewarded the user. Type: coins, amount: 1.";
    std::vector<std::string> calls;
    ads.onRewardedSuccess.clear();
    for (const char* name : {"first", "second", "third"}) {
        ads.onRewardedSuccess.push_back([&, name] {
            EXPECT_FALSE(logged(line)) << name;
            calls.push_back(name);
        });
    }
    int refused = 0;
    ads.show_ads_Rewarded("theme", [&] { ++refused; });
    ASSERT_NE(net.showing(), nullptr);
    EXPECT_TRUE(net.showing()->rewarded);
    EXPECT_TRUE(ads.is_reward_for("theme"));
    EXPECT_FALSE(ads.is_reward_for("shop"));
    run_seconds(net.settings.countdown + 0.5);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_TRUE(logged(line));
    net.close_showing();
    tick();
    EXPECT_EQ(refused, 0);
    // Spent: the next offer has a fresh one.
    EXPECT_EQ(count_logged("Loading the rewarded ad. (house-rewarded-slot)"), 2);
    run_seconds(1);
    ads.show_ads_Rewarded("shop", [&] { ++refused; });
    ASSERT_NE(net.showing(), nullptr);

    // Closed before its end: nothing granted, the requester told.
    calls.clear();
    run_seconds(1);
    net.close_showing();
    tick();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(ads.is_reward_for("shop"));
}

TEST_F(AdsTest, ARewardedAdThatFailsToShowEndsTheRequestAndIsReloaded) {
    start(TypeAds::Admob_Ads);
    run_seconds(1.5);
    net.settings.show_error = "Internal error.";
    int granted = 0, refused = 0;
    ads.onRewardedSuccess = {[&] { ++granted; }};
    ads.show_ads_Rewarded("music", [&] { ++refused; });
    tick();
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(granted, 0);
    EXPECT_TRUE(
        logged("Rewarded ad failed to open full screen content with error : Internal error."));
    EXPECT_EQ(count_logged("Loading the rewarded ad. (house-rewarded-slot)"), 2);
}

TEST_F(AdsTest, NoBannerWithoutAnIdOrWhenNotShownAtStartButOneLater) {
    struct Case {
        const char* name;
        std::string id;
        bool at_start;
        bool shown;
    };
    for (const Case& c : {Case{"no id", "", true, false}, Case{"not at start", "b", false, false},
                          Case{"both", "b", true, true}}) {
        SCOPED_TRACE(c.name);
        engine::TestPlatform p;
        engine::Scene s(p.platform());
        app::create_canvas(s);
        Tavrik& h = app::create_tavrik(s);
        h.id_ads_Banner_android = c.id;
        h.show_banner_ads_start = c.at_start;
        h.Load_Tavrik();
        for (int i = 0; i < 8; ++i) s.tick(0.25f);
        EXPECT_EQ(p.ads().banners().size(), c.shown ? 1u : 0u);
        if (!c.id.empty() && !c.shown) {
            h.ads->create_banner_ads();
            for (int i = 0; i < 4; ++i) s.tick(0.25f);
            ASSERT_EQ(p.ads().banners().size(), 1u);
            EXPECT_EQ(p.ads().banners()[0].position, engine::AdPosition::Top);
            EXPECT_EQ(p.ads().banners()[0].unit_id, "b");
        }
    }
}

TEST_F(AdsTest, ConsentIsAskedWhileRequiredAndNotAgain) {
    net.settings.consent = engine::ConsentStatus::Required;
    net.settings.consent_form_available = true;
    start(TypeAds::Admob_Ads);
    EXPECT_EQ(net.consent_parameters.debug_geography, engine::DebugGeography::EEA);
    EXPECT_FALSE(net.consent_parameters.tag_for_under_age_of_consent);
    EXPECT_TRUE(net.request_configuration.same_app_key_enabled);
    run_seconds(1.5);
    ASSERT_TRUE(net.consent_form_showing());
    press_back();  // the form keeps the back key
    EXPECT_TRUE(net.consent_form_showing());
    net.answer_consent_form();
    run_seconds(2);
    EXPECT_FALSE(net.consent_form_showing());
    EXPECT_EQ(net.consent_status(), engine::ConsentStatus::Obtained);
    // Advertisements load independently of the form.
    EXPECT_TRUE(ads.is_ads_admob);
}

TEST_F(AdsTest, TheHouseAdCannotBeClosedBeforeTenSeconds) {
    start(TypeAds::Tavrik_Ads);
    ads.s_data_tavrikapp_all_ads = kOneApp;
    hub.click_show_ads = 1;
    ads.show_ads_Interstitial();
    engine::Object* win = top();
    ASSERT_NE(win, nullptr);
    auto* w = win->get_component<Tavrik_Window_Ads>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(win->name, "window_ads");
    EXPECT_EQ(w->txt_ads_product_title->text, "Puzzle");
    EXPECT_EQ(w->txt_ads_product_tip->text, "Slide and match");
    EXPECT_FALSE(w->button_close_ads->active_self());
    tick(594);  // 9.9 s of frames
    EXPECT_FALSE(w->button_close_ads->active_self());
    EXPECT_NEAR(w->slider_timer_ads->value(), 0.99f, 0.005f);
    tick(12);
    EXPECT_TRUE(w->button_close_ads->active_self());
    EXPECT_EQ(win->name, "window_ads_doe");
    w->close();
    tick();
    EXPECT_EQ(house_windows(), 0);
}

// A house advertisement served from memory opens before the window of the
// same press: it stays over that window and over any opened while it shows,
// on the stack and on the screen, and the back key closes it first.
struct Opened_after {
    const char* name;
    std::function<engine::Object*(Tavrik&)> open;
};

class HouseAdOnTopTest : public AdsTest, public ::testing::WithParamInterface<Opened_after> {};

TEST_P(HouseAdOnTopTest, TheAdStaysOverWindowsOpenedAfterIt) {
    hub.type_control = TypeControl::GamePad;
    start(TypeAds::Tavrik_Ads);
    ads.s_data_tavrikapp_all_ads = kOneApp;
    hub.click_show_ads = 1;
    ads.show_ads_Interstitial();
    engine::Object* ad = top();
    ASSERT_NE(ad, nullptr);
    ASSERT_NE(ad->get_component<Tavrik_Window_Ads>(), nullptr);
    engine::Object* opened = GetParam().open(hub);
    ASSERT_NE(opened, nullptr);
    tick();
    EXPECT_EQ(top(), ad);
    EXPECT_EQ(windows(), (std::vector<engine::Object*>{opened, ad}));
    EXPECT_GT(ad->sibling_index(), opened->sibling_index());
    // Keys go where the player looks: every console control lies in the ad.
    ASSERT_TRUE(hub.game);
    ASSERT_FALSE(hub.game->list_obj_gamapad_console.empty());
    for (const auto& o : hub.game->list_obj_gamapad_console) {
        ASSERT_TRUE(o);
        EXPECT_EQ(o->get_component_in_parent<Tavrik_Window_Ads>(),
                  ad->get_component<Tavrik_Window_Ads>())
            << o->path();
    }

    // A second window while it shows goes under it too.
    engine::Object* msg = &hub.show_msg("Later", "Opened while the ad shows")->object();
    EXPECT_EQ(windows(), (std::vector<engine::Object*>{opened, msg, ad}));
    EXPECT_GT(ad->sibling_index(), msg->sibling_index());

    press_back();
    EXPECT_EQ(windows(), (std::vector<engine::Object*>{opened, msg}));
    press_back();
    press_back();
    EXPECT_TRUE(windows().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, HouseAdOnTopTest,
    ::testing::Values(
        Opened_after{"message", [](Tavrik& h) { return &h.show_msg("Title", "Text")->object(); }},
        Opened_after{"loading", [](Tavrik& h) { return &h.show_loading()->object(); }},
        Opened_after{"box", [](Tavrik& h) { return &h.Create_Box()->object(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The embedded document server's house advertisements: one query a run.
TEST_F(AdsTest, TheFirstHouseAdQueriesOnceLaterOnesComeFromMemory) {
    docstore::Options opts;
    opts.seed_text = kSeed;
    docstore::Server server(opts);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    hub.server->base_url = server.base_url();
    hub.server->projectId = "p";
    start(TypeAds::Tavrik_Ads);
    ASSERT_TRUE(ads.s_data_tavrikapp_all_ads.empty());

    ads.show_tavrik_ads();
    ASSERT_NE(window_named("window_loading"), nullptr);
    for (int i = 0; i < 600 && house_windows() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        tick();
    }
    ASSERT_EQ(house_windows(), 1);
    EXPECT_EQ(window_named("window_loading"), nullptr);
    const std::string answer = ads.s_data_tavrikapp_all_ads;
    EXPECT_NE(answer.find("puzzle"), std::string::npos);
    EXPECT_EQ(answer.find("Draft"), std::string::npos);
    EXPECT_EQ(tp.prefs().get_string("s_data_tavrikapp_all_ads"), answer);
    auto* w = top()->get_component<Tavrik_Window_Ads>();
    const std::string title = w->txt_ads_product_title->text;
    EXPECT_TRUE(title == "Puzzle" || title == "Runner") << title;
    EXPECT_EQ(w->url_ads_download,
              "https://store.example/?id=" + std::string(title == "Puzzle" ? "puzzle" : "runner"));

    // Later ones: no loading window, no query, even with the server gone.
    server.stop();
    for (int k = 0; k < 3; ++k) {
        ads.show_tavrik_ads();
        EXPECT_EQ(window_named("window_loading"), nullptr);
    }
    EXPECT_EQ(house_windows(), 4);
}

TEST_F(AdsTest, OfflineTheStoredAnswerServesAndAFailedQueryShowsNothing) {
    tp.device().reach = engine::Reachability::NotReachable;
    tp.prefs().set_string("s_data_tavrikapp_all_ads", kOneApp);
    start(TypeAds::Tavrik_Ads);
    EXPECT_EQ(ads.s_data_tavrikapp_all_ads, kOneApp);
    ads.show_tavrik_ads();
    EXPECT_EQ(house_windows(), 1);

    // Nothing stored and no server: nothing at all, and the loading window goes.
    engine::TestPlatform p;
    p.device().reach = engine::Reachability::NotReachable;
    engine::Scene s(p.platform());
    app::create_canvas(s);
    Tavrik& h = app::create_tavrik(s);
    h.type_ads = TypeAds::Tavrik_Ads;
    h.server->base_url = "http://127.0.0.1:1";
    h.Load_Tavrik();
    h.ads->show_tavrik_ads();
    for (int i = 0; i < 300 && h.loading; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        s.tick(kFrame);
    }
    EXPECT_FALSE(h.loading);
    EXPECT_TRUE(h.ads->s_data_tavrikapp_all_ads.empty());
}

}  // namespace
}  // namespace tavrik_test
