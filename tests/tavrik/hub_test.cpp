#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "Tavrik_Button_Item.hpp"
#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_ads.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

// ---- Start-up ----

struct Switch_case {
    const char* name;
    std::optional<int> stored_sound, stored_vibrate;
    bool sound, vibrate;
};

class SwitchTest : public HubTest, public ::testing::WithParamInterface<Switch_case> {};

TEST_P(SwitchTest, StoredValueIsTheInverseOfTheSwitch) {
    const Switch_case& c = GetParam();
    if (c.stored_sound) tp.prefs().set_int("is_sound", *c.stored_sound);
    if (c.stored_vibrate) tp.prefs().set_int("is_vibrate", *c.stored_vibrate);
    hub.Load_Tavrik();
    EXPECT_EQ(hub.get_status_sound(), c.sound);
    EXPECT_EQ(hub.get_status_vibrate(), c.vibrate);

    hub.play_sound_click();
    hub.play_vibrate();
    hub.act_Escape();  // clicks on its own and through the exit prompt
    EXPECT_EQ(clicks() > 0, c.sound);
    EXPECT_EQ(tp.device().vibrations, c.vibrate ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Stored, SwitchTest,
                         ::testing::Values(Switch_case{"fresh_install", {}, {}, true, true},
                                           Switch_case{"sound_off", 1, {}, false, true},
                                           Switch_case{"vibration_off", {}, 1, true, false},
                                           Switch_case{"both_zero", 0, 0, true, true},
                                           Switch_case{"any_other_value_is_off", -3, 7, false,
                                                       false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Names_case {
    OS os;
    Store store;
    const char* s_os;
    const char* s_store;
};

TEST_F(HubTest, StartUpNamesSystemAndStoreInLowerCase) {
    const Names_case cases[] = {
        {OS::Android, Store::Google_Play, "android", "google_play"},
        {OS::Window, Store::Samsung_Galaxy_Store, "window", "samsung_galaxy_store"},
        {OS::Ios, Store::Amazon_app_store, "ios", "amazon_app_store"},
        {OS::Web, Store::Uptodown, "web", "uptodown"},
        {OS::Android, Store::Microsoft_Store, "android", "microsoft_store"},
        {OS::Android, Store::Tavrik_store, "android", "tavrik_store"},
        {OS::Android, Store::Huawei_store, "android", "huawei_store"},
        {OS::Android, Store::Itch, "android", "itch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s_store);
        hub.os_app = c.os;
        hub.store_public = c.store;
        hub.Load_Tavrik();
        EXPECT_EQ(hub.s_os, c.s_os);
        EXPECT_EQ(hub.s_store, c.s_store);
    }
}

TEST_F(HubTest, StartUpSubscribesMusicRewardOnlyForGames) {
    hub.type_app = TypeApp::Game;
    hub.Load_Tavrik();
    EXPECT_EQ(hub.ads->onRewardedSuccess.size(), 2u);
    hub.ads->onRewardedSuccess.clear();
    hub.type_app = TypeApp::App;
    hub.Load_Tavrik();
    EXPECT_EQ(hub.ads->onRewardedSuccess.size(), 1u);
    for (auto& act : hub.ads->onRewardedSuccess) act();  // handlers are safe to run
}

TEST_F(HubTest, StartUpMarksReadyAndARestartBeginsAnEmptyLogAndStack) {
    EXPECT_FALSE(hub.is_ready);
    hub.Load_Tavrik();
    EXPECT_TRUE(hub.is_ready);
    EXPECT_NE(hub.get_tool(), nullptr);
    ASSERT_NE(hub.tavrik_list_app, nullptr);
    hub.log("before");
    hub.show_msg("open");
    hub.Load_Tavrik();
    EXPECT_TRUE(hub.list_log.empty());
    EXPECT_TRUE(hub.list_Window.empty());
}

// ---- Log and delayed calls ----

TEST_F(HubTest, LogEchoesToTheConsoleOnlyInDeveloperMode) {
    hub.log("quiet");
    hub.model_app = ModelApp::Develope;
    hub.log("loud");
    EXPECT_EQ(hub.list_log, (std::vector<std::string>{"quiet", "loud"}));
    EXPECT_FALSE(tp.console().contains("quiet"));
    EXPECT_TRUE(tp.console().contains("loud"));
}

TEST_F(HubTest, DelayBeforeStartUpLogsNothingAndStillRuns) {
    hub.model_app = ModelApp::Develope;
    int runs = 0;
    hub.delay_function(2, [&] { ++runs; });
    run_seconds(1.75f);
    EXPECT_EQ(runs, 0);
    run_seconds(0.25f);
    EXPECT_EQ(runs, 1);
    run_seconds(3);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(hub.list_log.empty());
    EXPECT_FALSE(tp.console().contains("Delay function"));
}

TEST_F(LoadedHubTest, DelayInDeveloperModeLogsTheTimerInDefaultFloatFormatting) {
    hub.model_app = ModelApp::Develope;
    const std::pair<float, const char*> cases[] = {
        {2.0f, "Delay function 2s"},
        {0.5f, "Delay function 0.5s"},
        {0.1f, "Delay function 0.1s"},
        {1.25f, "Delay function 1.25s"},
    };
    for (const auto& [timer, line] : cases) {
        hub.delay_function(timer, nullptr);
        EXPECT_EQ(hub.list_log.back(), line);
        EXPECT_TRUE(tp.console().contains(line));
    }
    run_seconds(3);  // a call without a function just ends
    EXPECT_EQ(hub.running_tasks(), 0u);
}

TEST_F(LoadedHubTest, DelayInPublishModeLogsNothing) {
    hub.delay_function(0.5f, nullptr);
    EXPECT_TRUE(hub.list_log.empty());
}

TEST_F(LoadedHubTest, StopAllActStopsTheHubsTasksButNotALoadingWindowsTask) {
    hub.model_app = ModelApp::Develope;
    bool delayed = false, attached = false;
    hub.delay_function(1, [&] { delayed = true; });
    auto attached_task = [](bool& flag) -> engine::Task {
        co_await engine::wait_seconds(1);
        flag = true;
    };
    hub.show_loading(attached_task(attached));
    hub.stop_all_act();
    run_seconds(2);
    EXPECT_FALSE(delayed);
    EXPECT_TRUE(attached);
    EXPECT_TRUE(tp.console().contains("Tavrik StopAllCoroutines"));
}

// ---- Small services ----

TEST_F(HubTest, HighlightBlurAddsCapsAndIsOpaque) {
    struct Case {
        engine::Color32 color;
        int fade;
        engine::Color32 want;
    };
    const Case cases[] = {
        {{240, 100, 0, 255}, 30, {255, 130, 30, 255}},
        {{10, 20, 30, 128}, 0, {10, 20, 30, 255}},
        {{0, 0, 0, 0}, 300, {255, 255, 255, 255}},
        {{200, 250, 255, 255}, 10, {210, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        hub.set_color(c.color);
        const engine::Color32 got = hub.get_color_highlight_blur(c.fade);
        EXPECT_EQ(got, c.want) << int(got.r) << "," << int(got.g) << "," << int(got.b) << ","
                               << int(got.a);
    }
}

TEST_F(HubTest, GenerateIdIsThirtyTwoLowerHexDigitsWithoutRepeats) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = hub.generateID();
        ASSERT_EQ(id.size(), 32u);
        ASSERT_TRUE(std::all_of(id.begin(), id.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

TEST_F(HubTest, ScreenshotGoesToANumberedFileInTheDataFolder) {
    std::vector<std::pair<int, int>> asked;
    int next = 0;
    tp.device().random_override = [&](int lo, int hi) {
        asked.emplace_back(lo, hi);
        return next;
    };
    for (int n : {0, 42, 99}) {
        next = n;
        hub.CaptureScreenshot();
        EXPECT_EQ(tp.device().screenshots.back(),
                  tp.device().data_path() / ("screenshot" + std::to_string(n) + ".png"));
    }
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>(3, {0, 100})));
}

TEST_F(HubTest, CreateButtonLabelsItAndPlacesItAtItsParentsOrigin) {
    engine::Object& row = scene.create("row", &canvas);
    Tavrik_Button_Item* free_btn = hub.create_button("Free");
    ASSERT_NE(free_btn, nullptr);
    EXPECT_EQ(free_btn->object().parent(), nullptr);
    EXPECT_EQ(free_btn->txt_val->text, "Free");

    Tavrik_Button_Item* btn = hub.create_button("Buy", &row);
    ASSERT_NE(btn, nullptr);
    EXPECT_EQ(btn->object().parent(), &row);
    EXPECT_EQ(btn->txt_val->text, "Buy");
    EXPECT_EQ(btn->object().rect.anchored_position, (engine::Vec2{0, 0}));
    EXPECT_EQ(btn->object().rect.local_scale, (engine::Vec3{1, 1, 1}));
    int pressed = 0;
    btn->set_act_click([&] { ++pressed; });
    btn->object().get_component<engine::Button>()->press();
    EXPECT_EQ(pressed, 1);
}

TEST_F(HubTest, ClearContainDestroysEveryChild) {
    engine::Object& area = scene.create("area", &canvas);
    for (int i = 0; i < 3; ++i) scene.create("c" + std::to_string(i), &area);
    engine::Ref<engine::Object> first(area.child(0));
    hub.clear_contain(&area);
    EXPECT_EQ(area.child_count(), 0u);
    EXPECT_FALSE(first);
    hub.clear_contain(nullptr);
}

TEST_F(LoadedHubTest, FormCarriesTheSevenFieldsInOrder) {
    tp.prefs().set_string("lang", "vi");
    tp.prefs().set_string("lang_name", "Tiếng Việt");
    tp.device().language = "Vietnamese";
    tp.device().id = "device-7";
    hub.model_app = ModelApp::Develope;
    const Web_Form frm = hub.frm_act("buy");
    const std::vector<std::pair<std::string, std::string>> want{
        {"function", "buy"},         {"lang", "vi"},
        {"lang_name", "Tiếng Việt"}, {"lang_sys", "Vietnamese"},
        {"id_device", "device-7"},   {"os", hub.s_os},
        {"store", hub.s_store}};
    EXPECT_EQ(frm.fields(), want);
    EXPECT_EQ(hub.list_log.back(), "Create Form:buy");

    tp.prefs().delete_all();
    const Web_Form fresh = hub.frm_act("x");
    EXPECT_EQ(fresh.get("lang"), "en");
    EXPECT_EQ(fresh.get("lang_name"), "English");
}

// ---- Connection ----

TEST_F(HubTest, ReachabilityDecidesOfflineAndIsKept) {
    const std::pair<engine::Reachability, bool> cases[] = {
        {engine::Reachability::NotReachable, true},
        {engine::Reachability::ReachableViaCarrierDataNetwork, false},
        {engine::Reachability::ReachableViaLocalAreaNetwork, false},
    };
    EXPECT_TRUE(hub.is_online());
    for (const auto& [reach, offline] : cases) {
        tp.device().reach = reach;
        EXPECT_EQ(hub.is_offline(), offline);
        EXPECT_EQ(hub.is_online(), !offline);
    }
    hub.set_status_online(false);
    EXPECT_FALSE(hub.is_online());
}

TEST_F(HubTest, OfflineStartWithWatchShowsTheLostConnectionMessage) {
    tp.device().reach = engine::Reachability::NotReachable;
    hub.check_lost_internet = true;
    hub.Load_Tavrik();
    ASSERT_TRUE(hub.msg_lost_interne);
    Tavrik_Window_Msg& msg = *hub.msg_lost_interne;
    EXPECT_EQ(msg.msg_title->text, "Lost Internet connection");
    EXPECT_EQ(msg.msg_txt->text,
              "Please check your network connection, currently the app cannot access the "
              "Internet");
    EXPECT_EQ(msg.icon_msg_img->sprite, hub.icon_lost_internet);
    ASSERT_EQ(msg.panel_msg_btn->child_count(), 1u);
    engine::Object& btn = *msg.panel_msg_btn->child(0);
    EXPECT_EQ(btn.get_component_in_children<engine::Text>()->text, "Try checking again!");
    btn.get_component<engine::Button>()->press();
    EXPECT_FALSE(hub.msg_lost_interne);
    EXPECT_TRUE(hub.list_Window.empty());
}

TEST_F(HubTest, OnlineStartOrNoWatchShowsNoMessage) {
    // The language start-up asks about the network itself.
    hub.lang = nullptr;
    hub.check_lost_internet = true;
    hub.Load_Tavrik();
    EXPECT_TRUE(hub.list_Window.empty());
    tp.device().reach = engine::Reachability::NotReachable;
    hub.check_lost_internet = false;
    hub.Load_Tavrik();
    EXPECT_TRUE(hub.list_Window.empty());
    EXPECT_TRUE(hub.is_online());
}

}  // namespace
}  // namespace tavrik_test
