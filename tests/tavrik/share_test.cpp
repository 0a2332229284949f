// The share window against the real document server on loopback: which
// template each system opens, the link arriving whole in every "{url}", the
// stored answer and icons reused without a connection, and a failed query.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tavrik_Button_Item.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_Window_Share.hpp"
#include "Tavrik_tool.hpp"
#include "docstore/server.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

namespace fs = std::filesystem;

// Runs the hub's share window against a docstore server started inside the test, with its own seed
// and a temporary picture folder. SetUp writes the pictures, loads the hub and then starts the
// server, which points the hub at its address and token. Tests open the window, wait until tasks
// and requests have settled, and press platform buttons. Results are read from the addresses the
// device was asked to open, the button icons, the stored answer and the number of requests sent.
constexpr const char* kToken = "share-test-token";

// "both" has its own Android address; "blank" an empty one; "ios_only"
// nothing for Android, Windows or the web, and a picture the server lacks.
constexpr const char* kSeed = R"({
  "share": {
    "both": {"icon": {"stringValue": "/pictures/share_both.png"},
             "android": {"stringValue": "https://a.example/s?u={url}"},
             "window": {"stringValue": "https://w.example/s?u={url}"}},
    "blank": {"icon": {"stringValue": "/pictures/share_blank.png"},
              "android": {"stringValue": ""},
              "window": {"stringValue": "https://w.example/blank?u={url}"}},
    "ios_only": {"icon": {"stringValue": "/pictures/share_missing.png"},
                 "ios": {"stringValue": "https://i.example/s?u={url}"}},
    "twice": {"icon": {"stringValue": "/pictures/share_both.png"},
              "window": {"stringValue": "mailto:?subject=Hi&body={url}&back={url}"}}
  }
})";

// The tone fills the red channel, so pictures made with different tones can be told apart. PNG
// keeps pixels exactly, so a downloaded icon can be compared with a fresh call.
engine::ImageRGBA picture(std::uint8_t tone) {
    engine::ImageRGBA img(4, 4);
    for (int y = 0; y < 4; ++y) {
        // x runs from 0 to 3, so green takes 0, 50, 100 and 150 and stays within a byte.
        for (int x = 0; x < 4; ++x)
            img.set(x, y, {tone, static_cast<std::uint8_t>(x * 50), 9, 255});
    }
    return img;
}

// The test's own reading of a percent-encoded text.
std::string percent_decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Two characters must follow the percent sign. In "50%" the sign is at index 2 and 4 < 3
        // fails, so it is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size()) {
            // "%20" gives 32, a space. Text that does not start as hex makes stoi throw, which
            // fails the test.
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            // A plus sign stays a plus, so a space sent as "+" would not compare equal to the
            // original link.
            out += s[i];
        }
    }
    return out;
}

// The address's query parameters, each decoded, in order.
std::vector<std::pair<std::string, std::string>> query_params(const std::string& address) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::size_t q = address.find('?');
    if (q == std::string::npos) return out;
    std::size_t from = q + 1;
    // The <= lets a trailing "&" yield one last empty parameter. After the final part, from is
    // size + 1 and the loop ends.
    while (from <= address.size()) {
        std::size_t end = address.find('&', from);
        if (end == std::string::npos) end = address.size();
        const std::string part = address.substr(from, end - from);
        // Splits at the first "=" only, so any later one stays in the value.
        const std::size_t eq = part.find('=');
        out.emplace_back(part.substr(0, eq),
                         eq == std::string::npos ? "" : percent_decode(part.substr(eq + 1)));
        from = end + 1;
    }
    return out;
}

class ShareTest : public HubTest {
  protected:
    std::unique_ptr<docstore::Server> server;
    // Not owned here; it points to the counting client that count_requests returns.
    Counting_http* http = nullptr;
    fs::path pictures;

    void SetUp() override {
        // Static, so the number grows across the tests of one process; the process id in the
        // folder name keeps parallel runs apart.
        static std::atomic<int> counter{0};
        pictures = fs::temp_directory_path() / ("share_pictures_" + std::to_string(::getpid()) +
                                                "_" + std::to_string(counter++));
        fs::create_directories(pictures);
        // The stream closes at the end of the statement, so the picture is complete before the
        // server starts. share_missing.png is never written.
        std::ofstream(pictures / "share_both.png", std::ios::binary)
            << engine::encode_png(picture(40));
        std::ofstream(pictures / "share_blank.png", std::ios::binary)
            << engine::encode_png(picture(200));
        http = &count_requests();
        hub.Load_Tavrik();
        start_server(kToken);
    }
    void TearDown() override {
        // The server goes first, so that nothing is still serving the folder when it is removed.
        server.reset();
        fs::remove_all(pictures);
    }
    // The server accepts kToken alone, while client_token is what the hub sends. Passing another
    // string gives a server that refuses the query.
    void start_server(const char* client_token) {
        docstore::Options opt;
        opt.tokens = {kToken};
        opt.seed_text = kSeed;
        opt.pictures_dir = pictures.string();
        // A second call in the same test replaces the earlier server, so the address has to be
        // read again below.
        server = std::make_unique<docstore::Server>(opt);
        std::string err;
        // A failed ASSERT leaves this helper only. Called from a test body, the test would go on
        // with the hub's old address.
        ASSERT_TRUE(server->start(err)) << err;
        hub.server->base_url = server->base_url();
        hub.server->access_token = client_token;
        hub.server->projectId = "demo";
    }
    Tavrik_Window_Share* share() const {
        engine::Object* w = window_named("Window Share");
        return w ? w->get_component<Tavrik_Window_Share>() : nullptr;
    }
    // Opens the window and waits for the answer and every icon download.
    Tavrik_Window_Share& open(const std::string& link) {
        hub.show_share(link, "");
        Tavrik_Window_Share* win = share();
        // ASSERT cannot be used in a function that returns a value, hence EXPECT here and in
        // button().
        EXPECT_NE(win, nullptr);
        // Both must be zero: either the hub's tasks or the requests can be finished while the
        // other is still busy.
        EXPECT_TRUE(tick_until([&] { return hub.running_tasks() == 0 && http->in_flight() == 0; }));
        tick();
        return *win;
    }
    std::vector<std::string> buttons(const Tavrik_Window_Share& win) const {
        std::vector<std::string> out;
        for (const auto& c : win.area_all_item_share->children()) {
            if (!c->destroyed()) out.push_back(c->name);
        }
        return out;
    }
    Tavrik_Button_Item& button(const Tavrik_Window_Share& win, const std::string& id) const {
        engine::Object* o = win.area_all_item_share->find_child(id);
        EXPECT_NE(o, nullptr) << id;
        return *o->get_component<Tavrik_Button_Item>();
    }
    // What pressing the platform's button asked the device to open; "" for nothing.
    std::string press(const Tavrik_Window_Share& win, const std::string& id) {
        // Remembering the count keeps an address opened by an earlier press from being taken for
        // this one's.
        const std::size_t before = tp.device().opened_urls.size();
        engine::Object& o = button(win, id).object();
        o.get_component<engine::Button>()->press();
        tick();
        const auto& urls = tp.device().opened_urls;
        // One press may open one address at most.
        EXPECT_LE(urls.size(), before + 1);
        return urls.size() > before ? urls.back() : std::string();
    }
    std::size_t share_queries() const {
        // Matches the body of the query for the share collection, so picture downloads are not
        // counted.
        return http->count(R"({"structuredQuery":{"from":[{"collectionId":"share"}]}})");
    }
};

TEST_F(ShareTest, EachSystemOpensItsOwnTemplateOrWindowsOrNothing) {
    struct Case {
        OS os;
        const char* id;
        const char* opened;  // "": the button does nothing
    };
    // "both" has no iOS template, so iOS falls back to the Windows one. The empty Android template
    // of "blank" counts as none and falls back too. "ios_only" has no Windows template to fall
    // back on, so other systems get nothing.
    const Case cases[] = {
        {OS::Android, "both", "https://a.example/s?u=game"},
        {OS::Ios, "both", "https://w.example/s?u=game"},
        {OS::Window, "both", "https://w.example/s?u=game"},
        {OS::Android, "blank", "https://w.example/blank?u=game"},
        {OS::Ios, "ios_only", "https://i.example/s?u=game"},
        {OS::Android, "ios_only", ""},
        {OS::Web, "ios_only", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(os_name(c.os)) + " " + c.id);
        // The previous case's window must be gone, or share() could find it instead of the new
        // one.
        hub.close_all_window();
        tick();
        hub.os_app = c.os;
        Tavrik_Window_Share& win = open("game");
        // Sorted by id, not in the seed's order, and a platform this system cannot open is still
        // listed.
        EXPECT_EQ(buttons(win), (std::vector<std::string>{"blank", "both", "ios_only", "twice"}));
        EXPECT_EQ(press(win, c.id), c.opened);
        // A button with nothing to open is also shown as disabled.
        EXPECT_EQ(button(win, c.id).object().get_component<engine::Button>()->interactable,
                  *c.opened != '\0');
    }
}

TEST_F(ShareTest, TheAppsOwnLinkArrivesWholeInEveryPlaceholderAndAsTyped) {
    hub.os_app = OS::Window;
    hub.mainhost = "https://store.tavrik.example/";
    hub.Dezezozaviv_AppId = "slot_tavrik";
    // Called without a link, so the hub builds one from mainhost and the app id; open() always
    // passes a link and cannot test this.
    hub.show_share();
    ASSERT_NE(share(), nullptr);
    ASSERT_TRUE(tick_until([&] { return hub.running_tasks() == 0 && http->in_flight() == 0; }));
    Tavrik_Window_Share& win = *share();
    const std::string own = "https://store.tavrik.example/?p=app&id=slot_tavrik";
    EXPECT_EQ(win.inp_link_share->text(), own);
    EXPECT_EQ(win.txt_share_tip->text,
              "Choose the platform below to share this great app with your friends or others");

    // Holds characters with a meaning of their own in an address, and an accented letter that
    // takes more than one byte in UTF-8 and must come back whole.
    const std::string typed = "Café & co #1 50%+?=/";
    for (const std::string& link : {own, typed}) {
        SCOPED_TRACE(link);
        // The window is already built, so this works only if the button reads the field when
        // pressed.
        win.inp_link_share->set_text(link);
        const std::string opened = press(win, "twice");
        ASSERT_TRUE(opened.starts_with("mailto:?subject=Hi&body=")) << opened;
        using P = std::pair<std::string, std::string>;
        // Exactly three parameters: an "&" from the link left unencoded would split off a fourth.
        EXPECT_EQ(query_params(opened),
                  (std::vector<P>{{"subject", "Hi"}, {"body", link}, {"back", link}}));
    }
}

TEST_F(ShareTest, IconsComeFromTheServerOnceAndOfflineTheSameButtonsNeedNoRequest) {
    hub.os_app = OS::Android;
    Tavrik_Window_Share& first = open("game");
    const std::vector<std::string> shown = buttons(first);
    ASSERT_EQ(shown.size(), 4u);
    // Downloaded and kept; the missing picture leaves the share sign in black.
    Tavrik_Button_Item& both = button(first, "both");
    ASSERT_TRUE(both.img_icon->sprite && both.img_icon->sprite->image);
    EXPECT_EQ(both.img_icon->sprite->image->pixels, picture(40).pixels);
    EXPECT_EQ(both.img_icon->color, engine::Color::white());
    // Read back from the stored copy rather than from the button, which shows that the picture was
    // kept.
    EXPECT_EQ(hub.get_tool()->get_texture_to_settings("share_blank")->pixels, picture(200).pixels);
    Tavrik_Button_Item& missing = button(first, "ios_only");
    EXPECT_EQ(missing.img_icon->sprite, hub.sp_icon_share);
    // The tint tells the two cases apart: white leaves a downloaded picture's colours as they are,
    // black marks the fallback sign.
    EXPECT_EQ(missing.img_icon->color, (engine::Color{0, 0, 0, 1}));
    const std::string answer = tp.prefs().get_string(Tavrik_Window_Share::key_share_offline, "");
    EXPECT_EQ(answer, first.s_data_json_share_offline);
    EXPECT_EQ(share_queries(), 1u);
    first.close();
    tick();

    // This changes just what the device reports. The server keeps running, so a needless request
    // would still be sent and counted.
    tp.device().reach = engine::Reachability::NotReachable;
    const std::size_t requests = http->sent.size();
    hub.show_share("game", "");
    Tavrik_Window_Share* again = share();
    ASSERT_NE(again, nullptr);
    // No frame has run since the window opened, so the buttons cannot have waited for any answer.
    EXPECT_EQ(buttons(*again), shown);  // at once, from the stored answer
    // Gives an unwanted request time to show up before the counts are checked.
    run_seconds(1);
    // Only the picture the server never had is asked for again.
    EXPECT_EQ(http->sent.size(), requests + 1);
    // One request from the first opening and one from this.
    EXPECT_EQ(http->count("share_missing.png"), 2u);
    EXPECT_EQ(share_queries(), 1u);
    Tavrik_Button_Item& kept = button(*again, "both");
    ASSERT_TRUE(kept.img_icon->sprite && kept.img_icon->sprite->image);
    EXPECT_EQ(kept.img_icon->sprite->image->pixels, picture(40).pixels);
    EXPECT_EQ(kept.img_icon->color, engine::Color::white());
    // The stored answer carries the templates as well, so a button works fully without a new
    // query.
    EXPECT_EQ(press(*again, "both"), "https://a.example/s?u=game");
}

TEST_F(ShareTest, AFailedQueryLeavesTheWindowWithoutButtonsOrMessage) {
    // A stored answer is for opening without a connection only.
    tp.prefs().set_string(
        Tavrik_Window_Share::key_share_offline,
        R"([{"document":{"name":"projects/demo/databases/(default)/documents/share/old",)"
        R"("fields":{"window":{"stringValue":"https://old.example/?u={url}"}}}}])");
    // Replaces the server from SetUp and gives the hub a token it refuses.
    start_server("wrong-token");
    Tavrik_Window_Share& win = open("game");
    // The query was really sent and refused, not skipped in favour of the stored answer.
    EXPECT_EQ(share_queries(), 1u);
    EXPECT_TRUE(buttons(win).empty());
    // The share window is the only one open, so no error message came up over it.
    EXPECT_EQ(windows(), std::vector<engine::Object*>{&win.object()});
    // The window must not have taken over the stored answer either.
    EXPECT_TRUE(win.s_data_json_share_offline.empty());
}

}  // namespace
}  // namespace tavrik_test
