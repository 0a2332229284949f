// The rating window against the real document server on loopback: store
// links, the feedback button, stars, an earlier rating shown and replaced,
// and ratings of players who send at the same time kept side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Tavrik_Server.hpp"
#include "Tavrik_User.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_Window_Rate.hpp"
#include "docstore/server.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

using engine::Json;

// Used on both sides by Rate_server; the test of failed requests replaces it in the hub alone and
// later puts it back.
constexpr const char* kToken = "rate-test-token";
constexpr const char* kApp = "slot";
// Neither record has ratings, so each test stores the list it needs. The text "slot" has to match
// kApp.
constexpr const char* kSeed = R"({
  "app": {
    "slot": {"name_en": {"stringValue": "slot"}},
    "other": {"name_en": {"stringValue": "other"}}
  }
})";

// An entry as another device would have stored it, with the stars as text from "1" to "5". The
// name is just the id, while sign_in() uses "Name of ..." and so makes an entry written by the
// window distinguishable from a prepared one.
Json rating(const std::string& id, const std::string& star, const std::string& comment) {
    Json user = Json::object();
    user["id"] = id;
    user["name"] = id;
    user["avatar"] = "";
    user["lang"] = "en";
    Json e = Json::object();
    e["user"] = std::move(user);
    e["star"] = star;
    e["comment"] = comment;
    e["date"] = "2025-05-01T10:00:00Z";
    return e;
}

struct Rate_server {
    std::unique_ptr<docstore::Server> server;
    bool started = false;
    std::string error;
    Rate_server() {
        docstore::Options opt;
        opt.tokens = {kToken};
        opt.seed_text = kSeed;
        server = std::make_unique<docstore::Server>(opt);
        // The result is only recorded here, because fatal assertions cannot be used in a
        // constructor; the tests check it before they wire a hub.
        started = server->start(error);
    }
    void wire(Tavrik& hub) const {
        hub.Dezezozaviv_AppId = kApp;
        // Opening the window must not open a store page as well; the one test that wants this
        // turns it on again.
        hub.auto_open_rate_store = false;
        hub.server->base_url = server->base_url();
        hub.server->access_token = kToken;
        hub.server->projectId = "demo";
    }
};

void sign_in(Tavrik& hub, const std::string& id) {
    Json data = Json::object();
    data["user_id"] = id;
    data["name"] = "Name of " + id;
    data["avatar"] = "/pictures/" + id + ".png";
    data["lang"] = "en";
    hub.user->set_data_user_login(data);
}

class RateTest : public LoadedHubTest {
  protected:
    Rate_server rs;

    // The server is checked and wired before the base set-up loads the hub, so that loading
    // already uses the right address.
    void SetUp() override {
        ASSERT_TRUE(rs.started) << rs.error;
        rs.wire(hub);
        LoadedHubTest::SetUp();
    }
    void settle() {
        // Between the read and the write of one sending there may be no request in flight, so the
        // tasks of the client have to be finished as well.
        tick_until([&] { return tp.http().in_flight() == 0 && hub.server->running_tasks() == 0; });
        tick(3);
    }

    // Returns null if the window did not appear. The window is looked up by name, so tests that
    // open it repeatedly close the old one and tick first.
    Tavrik_Window_Rate* open() {
        hub.show_rate();
        engine::Object* w = window_named("Window Rate");
        return w ? w->get_component<Tavrik_Window_Rate>() : nullptr;
    }
    // The app's record written whole; without `rates` it has no such field.
    void put_record(const std::optional<Json>& rates) {
        Json record = Json::object();
        record["name_en"] = kApp;
        if (rates) record["rates"] = *rates;
        // Stays empty until the server has answered, so a write without an answer and a refused
        // one fail at different assertions.
        std::optional<bool> ok;
        hub.server->Add_Document_To_Collection(
            "app", kApp, Tavrik_Server::Convert_IDictionary_to_json(record),
            [&](const std::string&) { ok = true; }, [&](const std::string&) { ok = false; });
        ASSERT_TRUE(tick_until([&] { return ok.has_value(); }));
        ASSERT_TRUE(*ok);
    }
    Json stored_rates() {
        std::optional<std::string> answer;
        // Reads the record of kApp whatever app id the hub has at the moment, so a test can point
        // the hub elsewhere and still look at this record.
        hub.server->Get_doc_by_path("app", kApp, [&](const std::string& s) { answer = s; });
        EXPECT_TRUE(tick_until([&] { return answer.has_value(); }));
        const Json record = Fire_Document(answer.value_or("")).Get_IDictionary();
        return record.contains("rates") ? record["rates"] : Json();
    }
    // One value for each star, in order. A star in any colour other than the highlight or white
    // fails here, so a half-changed state cannot pass as unlit.
    std::vector<bool> lit(const Tavrik_Window_Rate& w) const {
        std::vector<bool> out;
        const engine::Color main = engine::to_color(hub.color_highlight);
        for (const auto& img : w.img_star_feedback) {
            EXPECT_TRUE(img->color == main || img->color == engine::Color::white());
            out.push_back(img->color == main);
        }
        return out;
    }
    Tavrik_Window_Msg* msg() {
        for (engine::Object* w : windows()) {
            if (auto* m = w->get_component<Tavrik_Window_Msg>()) return m;
        }
        return nullptr;
    }
    // Opens the feedback panel and waits for the earlier rating.
    void open_feedback(Tavrik_Window_Rate& w) {
        w.btn_show_rate_feedback();
        settle();
    }
    void send(Tavrik_Window_Rate& w) {
        // Also returns normally when the sending failed; the caller has to check the message or
        // the stored ratings.
        w.btn_submit_rate_feedback();
        settle();
    }
};

TEST_F(RateTest, TheStoreButtonOpensThePageOfTheBuildsStore) {
    // Each of these values ends up in one of the addresses below, so a mix-up between stores would
    // show. The last address takes its id from the app id set in wire().
    hub.s_package_id = "com.tavrik.slot";
    hub.WindowUWP_ProductId = "9NBLGGH4R315";
    hub.mainhost = "https://store.tavrik.example/";
    struct Case {
        TypeRate type;
        const char* address;
    };
    const Case cases[] = {
        {TypeRate::Market_Android, "market://details?id=com.tavrik.slot"},
        {TypeRate::Ms_Windows_Store, "ms-windows-store://review/?ProductId=9NBLGGH4R315"},
        {TypeRate::Amazon_app_store, "amzn://apps/android?p=com.tavrik.slot"},
        {TypeRate::Link_Share_TavrikApp, "https://store.tavrik.example/?p=app&id=slot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        hub.type_rate = c.type;
        // The device keeps adding to this list, so it is emptied before each window to show what
        // that window alone opened.
        tp.device().opened_urls.clear();
        Tavrik_Window_Rate* w = open();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(tp.device().opened_urls.empty()) << "nothing opens by itself";
        auto* store = w->object().find_descendant("btn_rate")->get_component<engine::Button>();
        ASSERT_TRUE(store->press());
        EXPECT_EQ(tp.device().opened_urls, std::vector<std::string>{c.address});
        w->close();
        tick();
    }
    // Set to open the store at once, the window does so as it opens.
    hub.auto_open_rate_store = true;
    hub.type_rate = TypeRate::Market_Android;
    tp.device().opened_urls.clear();
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(tp.device().opened_urls,
              std::vector<std::string>{"market://details?id=com.tavrik.slot"});
}

TEST_F(RateTest, OnlyASignedInPlayerOfAnAppWithAnIdSeesTheFeedbackButton) {
    struct Case {
        bool signed_in;
        const char* app_id;
        bool shown;
    };
    // Each of the last two cases takes away one condition, either the sign-in or the app id, and
    // either alone must hide the button.
    const Case cases[] = {{true, kApp, true}, {false, kApp, false}, {true, "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signed_in ? "in " : "out ") + c.app_id);
        if (c.signed_in) {
            sign_in(hub, "ann");
        } else {
            // The hub is shared by all cases, so the sign-in of the case before has to be undone.
            hub.user->delete_data_user_login();
        }
        hub.Dezezozaviv_AppId = c.app_id;
        Tavrik_Window_Rate* w = open();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->button_rate_feeedback->active_self(), c.shown);
        EXPECT_TRUE(w->panel_rate_rating->active_self());
        EXPECT_FALSE(w->panel_rate_feedback->active_self());
        EXPECT_EQ(lit(*w), std::vector<bool>(5, false));
        w->close();
        tick();
    }
}

TEST_F(RateTest, TheFourthStarLightsOneToFourAndEachSendingWritesFour) {
    // Bob's rating gives the list something to preserve, and it makes an append land at index 1
    // and not at the start.
    put_record(Json::array({rating("bob", "5", "great")}));
    sign_in(hub, "ann");
    Tavrik_Window_Rate* w = open();
    ASSERT_NE(w, nullptr);
    open_feedback(*w);
    EXPECT_TRUE(w->panel_rate_feedback->active_self());
    // The panel has read the list and found nothing from this player, so the next sending will
    // append.
    EXPECT_EQ(w->index_rate_edit, -1);
    // Buttons count from 0 and stored stars from 1: button 3 lights four stars and is written as
    // "4".
    auto* fourth = w->object().find_descendant("btn_star[3]")->get_component<engine::Button>();
    ASSERT_TRUE(fourth->press());
    EXPECT_EQ(lit(*w), (std::vector<bool>{true, true, true, true, false}));
    w->inp_review_feedback->set_text("fun");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        send(*w);
        const Json rates = stored_rates();
        // Both sendings of one opening append: the panel found no earlier entry.
        ASSERT_EQ(rates.size(), static_cast<std::size_t>(round + 2)) << engine::dump_json(rates);
        EXPECT_EQ(rates[0], rating("bob", "5", "great"));
        const Json& mine = rates[static_cast<std::size_t>(round + 1)];
        EXPECT_EQ(mine["star"], "4");
        EXPECT_EQ(mine["comment"], "fun");
        // This is the time on the test device's clock, not the real one.
        EXPECT_EQ(mine["date"], "2026-01-01T12:00:00Z");
        EXPECT_EQ(mine["user"]["id"], "ann");
        EXPECT_EQ(mine["user"]["name"], "Name of ann");
        EXPECT_EQ(mine["user"]["avatar"], "/pictures/ann.png");
        EXPECT_EQ(mine["user"]["lang"], "en");
        ASSERT_NE(msg(), nullptr);
        EXPECT_EQ(msg()->msg_title->text, "Send Feedback");
        EXPECT_EQ(msg()->icon_msg_img->sprite, msg()->icon_msg_success);
        // Closed so that the next round finds its own message and not this one.
        msg()->close();
        tick();
        EXPECT_EQ(w->index_star_feedback, 3) << "the selection stays";
    }
    EXPECT_NE(window_named("Window Rate"), nullptr) << "the window stays open";
}

TEST_F(RateTest, AnEarlierRatingIsShownAndReplacedNotAppended) {
    put_record(Json::array(
        {rating("bob", "5", "great"), rating("ann", "2", "ok"), rating("cid", "1", "meh")}));
    sign_in(hub, "ann");
    Tavrik_Window_Rate* w = open();
    ASSERT_NE(w, nullptr);
    // Text typed before the panel has loaded must give way to the stored comment and not be mixed
    // with it.
    w->inp_review_feedback->set_text("left over");
    open_feedback(*w);
    EXPECT_EQ(w->index_rate_edit, 1);
    EXPECT_EQ(w->inp_review_feedback->text(), "ok");
    EXPECT_EQ(lit(*w), (std::vector<bool>{true, true, false, false, false}));
    // Also counted from 0, so 4 selects the fifth star and is stored as "5".
    w->btn_sel_rate(4);
    w->inp_review_feedback->set_text("better now");
    send(*w);
    const Json rates = stored_rates();
    // Still three entries: Ann's is replaced at its place, and her neighbours on both sides stay
    // as they were.
    ASSERT_EQ(rates.size(), 3u) << engine::dump_json(rates);
    EXPECT_EQ(rates[0], rating("bob", "5", "great"));
    EXPECT_EQ(rates[1]["user"]["id"], "ann");
    EXPECT_EQ(rates[1]["star"], "5");
    EXPECT_EQ(rates[1]["comment"], "better now");
    EXPECT_EQ(rates[2], rating("cid", "1", "meh"));

    // Back on the store panel, and again to the feedback panel: it reads anew.
    w->btn_close_rate_feedback();
    EXPECT_TRUE(w->panel_rate_rating->active_self());
    EXPECT_FALSE(w->panel_rate_feedback->active_self());
    open_feedback(*w);
    EXPECT_EQ(w->inp_review_feedback->text(), "better now");
    EXPECT_EQ(lit(*w), std::vector<bool>(5, true));
}

TEST_F(RateTest, AnEntryThatMovedIsReplacedWhereItIsNowAndNoOtherIsOverwritten) {
    put_record(Json::array({rating("bob", "5", "great"), rating("ann", "2", "ok")}));
    sign_in(hub, "ann");
    Tavrik_Window_Rate* w = open();
    ASSERT_NE(w, nullptr);
    open_feedback(*w);
    ASSERT_EQ(w->index_rate_edit, 1);
    // Meanwhile the list changed under the open panel.
    put_record(Json::array({rating("ann", "2", "ok"), rating("dan", "3", "fine")}));
    // The panel still remembers index 1, which now belongs to Dan. Selecting 2 will be stored as
    // three stars.
    w->btn_sel_rate(2);
    send(*w);
    const Json rates = stored_rates();
    ASSERT_EQ(rates.size(), 2u) << engine::dump_json(rates);
    // Ann's entry is found again by her id at index 0. Writing to the remembered index would have
    // replaced Dan's rating and left two entries that do not match the checks below.
    EXPECT_EQ(rates[0]["user"]["id"], "ann");
    EXPECT_EQ(rates[0]["star"], "3");
    EXPECT_EQ(rates[1], rating("dan", "3", "fine"));
}

TEST_F(RateTest, ARecordWithoutRatesGetsOneAndNoRecordGetsNothing) {
    put_record(std::nullopt);
    sign_in(hub, "ann");
    Tavrik_Window_Rate* w = open();
    ASSERT_NE(w, nullptr);
    open_feedback(*w);
    EXPECT_EQ(lit(*w), std::vector<bool>(5, false));
    // Sent without choosing a star. No star is lit on the panel, yet the entry is stored with one
    // star and an empty comment.
    send(*w);
    const Json rates = stored_rates();
    ASSERT_EQ(rates.size(), 1u) << engine::dump_json(rates);
    EXPECT_EQ(rates[0]["star"], "1") << "the selection never drops below the first star";
    EXPECT_EQ(rates[0]["comment"], "");
    // Whether a message came is left open here, but it has to be gone before the check for silence
    // below.
    if (msg()) msg()->close();
    tick();

    // An app with no record: nothing is loaded or sent, and nothing said.
    hub.Dezezozaviv_AppId = "missing";
    open_feedback(*w);
    send(*w);
    EXPECT_EQ(msg(), nullptr);
    EXPECT_EQ(tp.http().in_flight(), 0u);
    // Still the single entry from the first sending, read from the "slot" record and not from the
    // missing one.
    EXPECT_EQ(stored_rates().size(), 1u);
}

TEST_F(RateTest, AFailedReadSaysSoAndAFailedSendingKeepsTheStarsAndComment) {
    put_record(Json::array({rating("ann", "3", "hm")}));
    sign_in(hub, "ann");
    Tavrik_Window_Rate* w = open();
    ASSERT_NE(w, nullptr);
    // Changed after the record is written, so that the read of the panel and the later sending are
    // both refused.
    hub.server->access_token = "wrong";
    open_feedback(*w);
    ASSERT_NE(msg(), nullptr);
    EXPECT_FALSE(msg()->msg_txt->text.empty());
    msg()->close();
    tick();
    w->btn_sel_rate(3);
    w->inp_review_feedback->set_text("again");
    send(*w);
    // Unlike the failed read, a failed sending shows no message; the player's input simply stays
    // in the window.
    EXPECT_EQ(msg(), nullptr);
    EXPECT_EQ(hub.get_loading_cur(), nullptr);
    EXPECT_EQ(w->index_star_feedback, 3);
    EXPECT_EQ(w->inp_review_feedback->text(), "again");
    // The right token has to be back before the stored ratings can be read for the last check.
    hub.server->access_token = kToken;
    EXPECT_EQ(stored_rates(), Json::array({rating("ann", "3", "hm")}));
}

// Two devices, each with its own player, send in the same frame: the
// second write finds the record changed, reads again and keeps the first.
TEST(RateConcurrencyTest, TwoPlayersSendingAtOnceBothKeepTheirRatings) {
    Rate_server rs;
    ASSERT_TRUE(rs.started) << rs.error;
    // The scene depends on the platform, and the canvas and hub on the scene, so the order of the
    // members matters. The window is filled in once it has been opened, and belongs to the scene.
    struct Device {
        engine::TestPlatform tp;
        engine::Scene scene{tp.platform()};
        engine::Object& canvas = app::create_canvas(scene);
        Tavrik& hub = app::create_tavrik(scene);
        Tavrik_Window_Rate* win = nullptr;
    };
    std::vector<std::unique_ptr<Device>> devices;
    // The order fixes who is who later: device 0 is Ann and device 1 is Bob.
    for (const char* id : {"ann", "bob"}) {
        auto dev = std::make_unique<Device>();
        rs.wire(dev->hub);
        dev->hub.Load_Tavrik();
        sign_in(dev->hub, id);
        dev->hub.show_rate();
        dev->win = dev->scene.find("Canvas")
                       ->find_descendant("Window Rate")
                       ->get_component<Tavrik_Window_Rate>();
        devices.push_back(std::move(dev));
    }
    auto tick_all = [&] {
        for (auto& dev : devices) dev->scene.tick(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    auto busy = [&] {
        for (auto& dev : devices) {
            if (dev->tp.http().in_flight() > 0 || dev->hub.server->running_tasks() > 0) return true;
        }
        return false;
    };
    // Ticks at least once before asking, so that work which starts only with the next frame is not
    // missed. It gives up after 20 seconds without failing; the caller checks busy() itself.
    auto settle = [&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            tick_all();
        } while (busy() && std::chrono::steady_clock::now() < limit);
    };
    for (auto& dev : devices) dev->win->btn_show_rate_feedback();
    settle();
    // Both reads are answered before either write goes out.
    for (auto& dev : devices) {
        // Ann picks index 4 and Bob index 1, stored as "5" and "2". Both submit before any scene
        // ticks again, so the two sendings overlap.
        dev->win->btn_sel_rate(dev.get() == devices[0].get() ? 4 : 1);
        dev->win->btn_submit_rate_feedback();
    }
    settle();
    ASSERT_FALSE(busy());

    std::optional<std::string> answer;
    devices[0]->hub.server->Get_doc_by_path("app", kApp, [&](const std::string& s) { answer = s; });
    ASSERT_TRUE(tick_scene_until(devices[0]->scene, [&] { return answer.has_value(); }));
    const Json rates = Fire_Document(*answer).Get_IDictionary()["rates"];
    ASSERT_EQ(rates.size(), 2u) << engine::dump_json(rates);
    std::vector<std::string> got;
    for (const Json& e : rates)
        got.push_back(e["user"]["id"].get<std::string>() + e["star"].get<std::string>());
    // Which of the two writes lands first is not fixed, so the pairs of id and stars are sorted
    // before they are compared.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"ann5", "bob2"}));
}

// Links reach the device only with a scheme it may open; others are logged.
TEST_F(RateTest, OpenLinkHandsOnlyWebMailAndStoreAddressesToTheDevice) {
    struct Case {
        const char* url;
        bool opened;
    };
    // The refused ones cover other schemes, an address without a scheme and an empty one. The last
    // has an accepted scheme but contains a line break, which alone is enough to refuse it.
    const Case cases[] = {
        {"https://store.tavrik.example/?p=app&id=slot", true},
        {"http://example.com/", true},
        {"mailto:dev@example.com", true},
        {"market://details?id=com.tavrik.slot", true},
        {"amzn://apps/android?p=com.tavrik.slot", true},
        {"ms-windows-store://review/?ProductId=9N", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"intent://scan/#Intent;end", false},
        {"?p=app&id=slot", false},
        {"", false},
        {"https://example.com/\nrm -rf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        tp.device().opened_urls.clear();
        // Counted before the call, because the log keeps the lines of the earlier cases. A refusal
        // must add exactly one line and an opened link none.
        const std::size_t logged = hub.list_log.size();
        EXPECT_EQ(hub.open_link(c.url), c.opened);
        EXPECT_EQ(tp.device().opened_urls.size(), c.opened ? 1u : 0u);
        ASSERT_EQ(hub.list_log.size(), logged + (c.opened ? 0 : 1));
        if (!c.opened) {
            const std::string& line = hub.list_log.back();
            // A result of 0 means that the line begins with this text.
            EXPECT_EQ(line.rfind("Link not opened: ", 0), 0u) << line;
            // The refused address is part of the input that produced this line, and its line break
            // must not split the entry in two.
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace tavrik_test
