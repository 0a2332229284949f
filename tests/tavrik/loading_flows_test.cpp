// Parts whose waits overlap, against the real document server on loopback:
// each closes the loading window it opened, and none is left over the game,
// whichever answer comes first.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tavrik_Box.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_Window_Ads.hpp"
#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_ads.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_list_app.hpp"
#include "docstore/server.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

constexpr const char* kToken = "loading-flows-token";
constexpr const char* kSeed = R"({"app": {
  "slot": {"status": {"stringValue": "publish"}, "name_en": {"stringValue": "slot"},
           "type": {"stringValue": "game"},
           "rank": {"arrayValue": {"values": [{"mapValue": {"fields": {
             "user": {"mapValue": {"fields": {"id": {"stringValue": "ann"},
                                              "name": {"stringValue": "Ann"}}}},
             "scores": {"stringValue": "120"}}}}]}}},
  "puzzle": {"status": {"stringValue": "publish"}, "name_en": {"stringValue": "Puzzle"},
             "type": {"stringValue": "game"}, "describe_en": {"stringValue": "Slide and match"},
             "google_play": {"stringValue": "https://play.example/?id=puzzle"}}
}})";

class LoadingFlowsTest : public HubTest {
  protected:
    std::unique_ptr<docstore::Server> server;

    void SetUp() override {
        docstore::Options opt;
        opt.tokens = {kToken};
        opt.seed_text = kSeed;
        server = std::make_unique<docstore::Server>(opt);
        std::string err;
        ASSERT_TRUE(server->start(err)) << err;
        hub.Dezezozaviv_AppId = "slot";
        hub.server->base_url = server->base_url();
        hub.server->access_token = kToken;
        hub.server->projectId = "demo";
        hub.type_ads = TypeAds::Tavrik_Ads;
        hub.Load_Tavrik();
    }

    int loading_windows() const {
        int n = 0;
        for (const auto& c : canvas.children()) {
            if (!c->destroyed() && c->get_component<Tavrik_Window_Loading>()) ++n;
        }
        return n;
    }
    bool has_window_with(const std::function<bool(engine::Object&)>& is) const {
        for (const auto& c : canvas.children()) {
            if (!c->destroyed() && is(*c)) return true;
        }
        return false;
    }
};

struct Flow {
    const char* name;
    std::function<void(Tavrik&)> open;
    // The window the flow ends with.
    std::function<bool(Tavrik&, engine::Object&)> result;
};

const Flow kHouseAd{
    "house advertisement", [](Tavrik& h) { h.ads->show_tavrik_ads(); },
    [](Tavrik&, engine::Object& w) { return w.get_component<Tavrik_Window_Ads>() != nullptr; }};
const Flow kRanking{"ranking", [](Tavrik& h) { h.game->Show_List_Top_player(); },
                    [](Tavrik& h, engine::Object& w) {
                        return h.game->box_top_player &&
                               h.game->box_top_player.get() == w.get_component<Tavrik_Box>();
                    }};
const Flow kAppList{"app list", [](Tavrik& h) { h.show_list_tavrik_app(); },
                    [](Tavrik& h, engine::Object& w) {
                        return h.tavrik_list_app->box_list_app &&
                               h.tavrik_list_app->box_list_app.get() ==
                                   w.get_component<Tavrik_Box>();
                    }};

TEST_F(LoadingFlowsTest, OverlappingWaitsEachCloseTheirOwnLoadingWindow) {
    const std::pair<Flow, Flow> cases[] = {
        {kHouseAd, kRanking},
        {kRanking, kHouseAd},
        {kHouseAd, kAppList},
        {kAppList, kRanking},
    };
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(std::string(first.name) + " then " + second.name);
        // A new query each time: the parts keep their answers for the run.
        hub.ads->s_data_tavrikapp_all_ads.clear();
        hub.tavrik_list_app = std::make_unique<Tavrik_list_app>(hub);
        first.open(hub);
        second.open(hub);
        EXPECT_EQ(loading_windows(), 2);
        ASSERT_TRUE(tick_until([&] {
            return tp.http().in_flight() == 0 &&
                   has_window_with([&](engine::Object& w) { return first.result(hub, w); }) &&
                   has_window_with([&](engine::Object& w) { return second.result(hub, w); });
        }));
        tick(3);
        EXPECT_EQ(loading_windows(), 0);
        for (engine::Object* w : windows()) {
            EXPECT_EQ(w->get_component<Tavrik_Window_Loading>(), nullptr) << w->name;
        }
        hub.close_all_window();
    }
}

// A part that opens its wait again closes its earlier loading window: the
// earlier answer is no longer waited for, and nothing is left behind.
TEST_F(LoadingFlowsTest, APartOpeningItsWaitAgainLeavesOneLoadingWindow) {
    hub.game->Show_List_Top_player();
    hub.game->Show_List_Top_player();
    EXPECT_EQ(loading_windows(), 1);
    ASSERT_TRUE(tick_until([&] { return tp.http().in_flight() == 0 && hub.game->box_top_player; }));
    tick(3);
    EXPECT_EQ(loading_windows(), 0);
}

}  // namespace
}  // namespace tavrik_test
