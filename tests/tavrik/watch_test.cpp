// The connectivity watch with a lost-connection panel, and the orientation
// watch with its portrait and landscape groups, in game time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Tavrik_DeviceOrientationChange.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_lost_internet.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

using engine::DeviceOrientation;
using engine::Object;
using engine::Reachability;

// Remembers when it was asked about the network.
class Asked_device : public engine::TestDevice {
  public:
    const engine::Scene* scene = nullptr;
    mutable std::vector<double> asked;
    Reachability reachability() const override {
        asked.push_back(scene ? scene->time() : 0);
        return reach;
    }
};

class WatchTest : public HubTest {
  protected:
    Asked_device device;
    Object& panel_obj = scene.create("lost_panel", &canvas);
    Tavrik_lost_internet& panel = panel_obj.add_component<Tavrik_lost_internet>();
    Object& look_online = scene.create("online", &panel_obj);
    Object& look_offline = scene.create("offline", &panel_obj);
    int online_events = 0, offline_events = 0;

    void SetUp() override {
        device.scene = &scene;
        tp.platform().device = &device;
        panel.emp_online.emplace_back(&look_online);
        panel.emp_offline.emplace_back(&look_offline);
        panel.act_when_online.add([this] { ++online_events; });
        panel.act_when_offline.add([this] { ++offline_events; });
        hub.tavrik_lost_internet = &panel;
        hub.check_lost_internet = true;
        // The advertising and language start-ups ask about the network too;
        // these tests count the watch's own questions.
        hub.ads = nullptr;
        hub.lang = nullptr;
    }
    std::size_t lost_messages() const {
        std::size_t n = 0;
        for (Object* w : windows()) n += w->name == "Window Msg" ? 1 : 0;
        return n;
    }
    bool shows_online() const { return look_online.active_self() && !look_offline.active_self(); }
    bool shows_offline() const { return look_offline.active_self() && !look_online.active_self(); }
};

TEST_F(WatchTest, OfflineStartShowsTheMessageAndOfflineLookUntilTheNetworkReturns) {
    device.reach = Reachability::NotReachable;
    hub.Load_Tavrik();
    EXPECT_EQ(lost_messages(), 1u);
    ASSERT_TRUE(hub.msg_lost_interne);
    EXPECT_EQ(hub.msg_lost_interne->msg_title->text, "Lost Internet connection");
    EXPECT_TRUE(shows_offline());
    EXPECT_EQ(offline_events, 1);
    EXPECT_EQ(online_events, 0);
    EXPECT_EQ(panel.tavrik.get(), &hub);
    EXPECT_FALSE(hub.is_online());

    run_seconds(17);  // three more checks, all offline
    EXPECT_EQ(lost_messages(), 1u);
    EXPECT_EQ(offline_events, 1);
    EXPECT_TRUE(shows_offline());

    device.reach = Reachability::ReachableViaCarrierDataNetwork;
    const double back = scene.time();
    double seen = -1;
    for (int i = 0; i < 40 && seen < 0; ++i) {
        scene.tick(0.25f);
        if (online_events > 0) seen = scene.time();
    }
    ASSERT_GE(seen, 0) << "the online look never came back";
    EXPECT_LE(seen - back, 5.0 + 1e-6);
    EXPECT_TRUE(shows_online());
    EXPECT_TRUE(hub.is_online());
    EXPECT_EQ(panel.running_tasks(), 0u);
    // The message stays until the player closes it.
    EXPECT_EQ(lost_messages(), 1u);

    // No watch after that: no more checks and no more events.
    const std::size_t asks = device.asked.size();
    run_seconds(30);
    EXPECT_EQ(device.asked.size(), asks);
    EXPECT_EQ(online_events, 1);
    EXPECT_EQ(offline_events, 1);
}

TEST_F(WatchTest, LongOfflineChecksEveryFiveSecondsWithOneTaskAlive) {
    device.reach = Reachability::NotReachable;
    hub.Load_Tavrik();
    for (int step = 0; step < 4 * 60; ++step) {
        scene.tick(0.25f);
        ASSERT_EQ(panel.running_tasks(), 1u) << "at " << scene.time() << " s";
    }
    // The start-up check at 0 s, then one every 5 s of game time.
    ASSERT_EQ(device.asked.size(), 1u + 12u);
    for (std::size_t i = 1; i < device.asked.size(); ++i) {
        EXPECT_NEAR(device.asked[i], 5.0 * static_cast<double>(i), 1e-6) << i;
    }
    EXPECT_EQ(lost_messages(), 1u);
    EXPECT_EQ(offline_events, 1);
    EXPECT_EQ(hub.running_tasks(), 0u);
}

TEST_F(WatchTest, PollingGoesOnWithTheMessageClosed) {
    device.reach = Reachability::NotReachable;
    hub.Load_Tavrik();
    engine::Object& btn = *hub.msg_lost_interne->panel_msg_btn->child(0);
    btn.get_component<engine::Button>()->press();  // "Try checking again!" only closes
    EXPECT_EQ(lost_messages(), 0u);
    EXPECT_EQ(device.asked.size(), 1u);
    run_seconds(5);
    EXPECT_EQ(device.asked.size(), 2u);
    device.reach = Reachability::ReachableViaLocalAreaNetwork;
    run_seconds(5);
    EXPECT_TRUE(shows_online());
    EXPECT_EQ(online_events, 1);
}

TEST_F(WatchTest, OnlineStartShowsTheOnlineLookAndStartsNoPolling) {
    hub.Load_Tavrik();
    EXPECT_EQ(lost_messages(), 0u);
    EXPECT_TRUE(shows_online());
    EXPECT_EQ(online_events, 1);
    EXPECT_EQ(offline_events, 0);
    EXPECT_EQ(panel.running_tasks(), 0u);
    EXPECT_FALSE(panel.tavrik);  // set only when the start finds the device offline
}

TEST_F(WatchTest, WithoutTheWatchNothingShowsAndCallersStillGetAnswers) {
    hub.check_lost_internet = false;
    device.reach = Reachability::NotReachable;
    hub.Load_Tavrik();
    run_seconds(12);
    EXPECT_EQ(lost_messages(), 0u);
    EXPECT_TRUE(look_online.active_self());  // as the scene left them
    EXPECT_TRUE(look_offline.active_self());
    EXPECT_EQ(online_events + offline_events, 0);
    EXPECT_EQ(scene.task_count(), 0u);
    EXPECT_TRUE(device.asked.empty());
    EXPECT_TRUE(hub.is_offline());
    device.reach = Reachability::ReachableViaLocalAreaNetwork;
    EXPECT_FALSE(hub.is_offline());
}

TEST_F(WatchTest, OfflineStartWithoutAPanelShowsOnlyTheMessage) {
    hub.tavrik_lost_internet = nullptr;
    device.reach = Reachability::NotReachable;
    hub.Load_Tavrik();
    EXPECT_EQ(lost_messages(), 1u);
    EXPECT_EQ(scene.task_count(), 0u);
    run_seconds(11);
    EXPECT_EQ(device.asked.size(), 1u);
    EXPECT_EQ(online_events + offline_events, 0);
}

TEST_F(WatchTest, SecondStartUpKeepsOneChainOfChecks) {
    device.reach = Reachability::NotReachable;
    hub.Load_Tavrik();
    run_seconds(2);
    hub.Load_Tavrik();
    EXPECT_EQ(panel.running_tasks(), 1u);
    device.asked.clear();
    run_seconds(20);
    EXPECT_EQ(device.asked.size(), 4u);
    EXPECT_EQ(panel.running_tasks(), 1u);
}

TEST_F(WatchTest, SceneSwitchesThePanelAndTheHubFollows) {
    // `tavrik` is not set yet: the panel finds the scene's hub.
    panel.offline();
    EXPECT_TRUE(shows_offline());
    EXPECT_FALSE(hub.is_online());
    EXPECT_EQ(offline_events, 1);
    panel.online();
    EXPECT_TRUE(shows_online());
    EXPECT_TRUE(hub.is_online());
    EXPECT_EQ(online_events, 1);
    // A destroyed object in a group is passed over.
    look_offline.destroy();
    panel.set_model_by_status_internet(true);
    EXPECT_FALSE(look_online.active_self());
    EXPECT_EQ(offline_events, 2);
}

// ---- Orientation ----

class OrientationTest : public ::testing::Test {
  protected:
    engine::TestPlatform tp;
    engine::Scene scene{tp.platform()};
    Object& root = scene.create("screen");
    Object& portrait = scene.create("portrait", &root);
    Object& landscape = scene.create("landscape", &root);
    Tavrik_DeviceOrientationChange* watch = nullptr;
    std::vector<std::string> events;

    void SetUp() override {
        scene.set_screen_size({720, 1280});
        tp.device().orient = DeviceOrientation::Portrait;
        watch = &root.add_component<Tavrik_DeviceOrientationChange>();
        watch->emp_portrait.emplace_back(&portrait);
        watch->emp_Landscape.emplace_back(&landscape);
        watch->OnResolutionChange.add([this] { events.push_back("size"); });
        watch->OnOrientationChange.add([this] { events.push_back("orientation"); });
    }
    void run_seconds(float s) {
        for (float t = 0; t < s - 1e-4f; t += 0.25f) scene.tick(0.25f);
    }
    bool shows_portrait() const { return portrait.active_self() && !landscape.active_self(); }
    bool shows_landscape() const { return landscape.active_self() && !portrait.active_self(); }
};

TEST_F(OrientationTest, FirstCheckRecordsWithoutEvents) {
    scene.set_screen_size({1280, 720});
    tp.device().orient = DeviceOrientation::LandscapeLeft;
    scene.tick(0.25f);
    EXPECT_TRUE(shows_landscape());
    EXPECT_FALSE(watch->get_status_portrait());
    run_seconds(3);
    EXPECT_TRUE(events.empty());
}

TEST_F(OrientationTest, FlatAfterPortraitChangesNothingThenLandscapeRightFiresOnce) {
    run_seconds(1);
    EXPECT_TRUE(shows_portrait());
    tp.device().orient = DeviceOrientation::FaceUp;
    run_seconds(3);
    tp.device().orient = DeviceOrientation::FaceDown;
    run_seconds(2);
    tp.device().orient = DeviceOrientation::Unknown;
    run_seconds(2);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(shows_portrait());

    tp.device().orient = DeviceOrientation::LandscapeRight;
    run_seconds(3);
    EXPECT_EQ(events, std::vector<std::string>{"orientation"});
    EXPECT_TRUE(shows_landscape());
    EXPECT_FALSE(watch->get_status_portrait());
}

TEST_F(OrientationTest, SquareScreenIsPortrait) {
    scene.set_screen_size({900, 900});
    scene.tick(0.25f);
    EXPECT_TRUE(shows_portrait());
    // From landscape to square, by the size alone.
    scene.set_screen_size({1280, 720});
    run_seconds(1.25f);
    EXPECT_TRUE(shows_landscape());
    scene.set_screen_size({720, 720});
    run_seconds(1.25f);
    EXPECT_TRUE(shows_portrait());
    EXPECT_EQ(events, (std::vector<std::string>{"size", "size"}));
}

TEST_F(OrientationTest, SizeAndOrientationInOneStepFireBothSizeFirst) {
    scene.tick(0.25f);
    scene.set_screen_size({1280, 720});
    tp.device().orient = DeviceOrientation::LandscapeLeft;
    run_seconds(1);
    EXPECT_EQ(events, (std::vector<std::string>{"size", "orientation"}));
    EXPECT_TRUE(shows_landscape());
}

TEST_F(OrientationTest, UpsideDownFiresAndKeepsTheGroups) {
    for (bool start_landscape : {false, true}) {
        SCOPED_TRACE(start_landscape);
        events.clear();
        scene.set_screen_size(start_landscape ? engine::Vec2{1280, 720} : engine::Vec2{720, 1280});
        tp.device().orient =
            start_landscape ? DeviceOrientation::LandscapeLeft : DeviceOrientation::Portrait;
        run_seconds(2);
        events.clear();
        EXPECT_EQ(watch->get_status_portrait(), !start_landscape);
        tp.device().orient = DeviceOrientation::PortraitUpsideDown;
        run_seconds(2);
        EXPECT_EQ(events, std::vector<std::string>{"orientation"});
        EXPECT_EQ(shows_portrait(), !start_landscape);
        EXPECT_EQ(shows_landscape(), start_landscape);
    }
}

TEST_F(OrientationTest, ChecksOncePerDelayAndAtOnceWhenAsked) {
    scene.tick(0.25f);
    EXPECT_TRUE(watch->is_watching());
    scene.set_screen_size({1280, 720});
    for (int i = 0; i < 3; ++i) scene.tick(0.25f);
    EXPECT_TRUE(events.empty());  // the next poll is 1 s after the first
    scene.tick(0.25f);
    EXPECT_EQ(events, std::vector<std::string>{"size"});

    // The front-end's turn is seen at once, and not seen again by the poll.
    scene.set_screen_size({720, 1280});
    watch->check_for_change();
    EXPECT_EQ(events, (std::vector<std::string>{"size", "size"}));
    EXPECT_TRUE(shows_portrait());
    run_seconds(3);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(OrientationTest, NotLoadedOnStartLeavesTheGroupsUntilAChange) {
    watch->is_load_on_start = false;
    scene.set_screen_size({1280, 720});
    scene.tick(0.25f);
    EXPECT_TRUE(portrait.active_self());
    EXPECT_TRUE(landscape.active_self());
    scene.set_screen_size({720, 1280});
    run_seconds(1.25f);
    EXPECT_TRUE(shows_portrait());
}

TEST_F(OrientationTest, DestroyedWatchStopsWithoutStoppingAnotherOne) {
    scene.tick(0.25f);
    EXPECT_EQ(watch->running_tasks(), 1u);
    Object& other_root = scene.create("other");
    Object& other_landscape = scene.create("l", &other_root);
    auto& other = other_root.add_component<Tavrik_DeviceOrientationChange>();
    other.emp_Landscape.emplace_back(&other_landscape);
    scene.tick(0.25f);
    root.destroy();
    scene.tick(0.25f);
    EXPECT_EQ(scene.task_count(), 1u);
    // The other instance still sees a change that the first never recorded.
    scene.set_screen_size({1280, 720});
    run_seconds(1.25f);
    EXPECT_FALSE(other.get_status_portrait());
    EXPECT_TRUE(other_landscape.active_self());
}

}  // namespace
}  // namespace tavrik_test
