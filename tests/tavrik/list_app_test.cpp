// The maker's other apps against the real document server on loopback: the
// filtered list box, the exit prompt's strip of icons, the store links and
// the copies kept for offline use.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Button_Item.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_Window_Exit.hpp"
#include "Tavrik_lang.hpp"
#include "Tavrik_list_app.hpp"
#include "Tavrik_tool.hpp"
#include "docstore/server.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

using engine::Json;

// App_server accepts this token and wire() hands the same one to the hub, so both sides agree
// without a sign-in step.
constexpr const char* kToken = "list-app-test-token";

// Twelve games with icons, four apps of which three have none, and a draft.
const std::vector<std::string> kGames = {"g01", "g02", "g03", "g04", "g05", "g06",
                                         "g07", "g08", "g09", "g10", "g11", "g12"};
// The ids are kept in ascending order because sorted(rows()) is compared with this list as it
// stands. An id serves as record id, picture file name, object name of the row and storage key of
// the icon.
const std::vector<std::string> kApps = {"p01", "p02", "p03", "p04"};
// Their records carry no icon field, yet App_server still writes a picture file for them. A row
// that shows a plain kind picture therefore proves that the record decides, not a missing file.
const std::set<std::string> kWithoutIcon = {"p02", "p03", "p04"};

// The package ends in the record id, so "p01" gives com.maker.p01. TheAppNeverListsItself relies
// on that form when it sets the hub's package id.
std::string google_play(const std::string& id) {
    return "market://details?id=com.maker." + id;
}
std::string microsoft_store(const std::string& id) {
    return "ms-windows-store://pdp/?ProductId=" + id;
}

// The document service stores typed values, so a plain string has to be wrapped under
// "stringValue" before it can be a field.
Json text(const std::string& s) {
    return Json{{"stringValue", s}};
}

// Builds the "app" collection: twelve games, four apps and one draft, seventeen records of which
// sixteen are published. The tests derive their expected counts from these numbers.
std::string seed_text() {
    Json apps = Json::object();
    auto add = [&](const std::string& id, const std::string& type, bool published) {
        Json f = Json::object();
        f["name_en"] = text("Name " + id);
        f["status"] = text(published ? "publish" : "draft");
        f["type"] = text(type);
        // The field is left out altogether for records without an icon, rather than stored empty.
        if (!kWithoutIcon.contains(id)) f["icon"] = text("/pictures/" + id + ".png");
        f["google_play"] = text(google_play(id));
        f["microsoft_store"] = text(microsoft_store(id));
        // A field that the list's query does not select.
        // ListShowsEveryPublishedRecordInANewOrderOnEachOpening looks for this text in the kept
        // answer to prove that unselected fields stay on the server.
        f["describe_en"] = text("not asked for");
        apps[id] = f;
    };
    for (const auto& id : kGames) add(id, "game", true);
    for (const auto& id : kApps) add(id, "app", true);
    // The draft is otherwise a complete game, so the status filter alone keeps it out. It would
    // turn up as a seventeenth row if that filter were dropped.
    add("d01", "game", false);
    // Vietnamese names for a few; an empty one falls back to English.
    apps["g01"]["name_vi"] = text("Trò chơi một");
    // An empty name and a missing one are separate cases: g02 has the field with no text, while
    // g03 has no name_vi field at all.
    apps["g02"]["name_vi"] = text("");
    return Json{{"app", apps}}.dump();
}

// A picture per app, in a colour of its own.
engine::Color32 icon_color(const std::string& id) {
    // The number sets red and the letter sets green, so g01 and p01 share red 10 but differ in
    // green. The highest id, g12, gives 120, which fits a byte. An id must be one letter followed
    // by digits, or stoi throws.
    const int n = std::stoi(id.substr(1));
    return {static_cast<std::uint8_t>(10 * n), static_cast<std::uint8_t>(id[0]), 90, 255};
}

// A document server that lives as long as one test, with its own picture directory. The
// constructor records whether the start worked, since a fatal gtest assertion cannot be used in a
// constructor; the fixture's SetUp checks it through started() and error().
class App_server {
  public:
    App_server() {
        static std::atomic<int> counter{0};
        // The process id keeps parallel test processes apart and the counter keeps servers within
        // one process apart, so no two of them write to or delete the same directory.
        pictures_ =
            std::filesystem::temp_directory_path() /
            ("list_app_pictures_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(pictures_);
        for (const auto* list : {&kGames, &kApps}) {
            for (const std::string& id : *list) {
                // The temporary stream is closed at the end of the statement, so the picture is
                // complete on disk before the server starts. One colour fills the image, which
                // lets a test identify it by a single pixel.
                std::ofstream(pictures_ / (id + ".png"), std::ios::binary)
                    << engine::encode_png(engine::ImageRGBA(8, 8, icon_color(id)));
            }
        }
        docstore::Options opt;
        opt.tokens = {kToken};
        opt.seed_text = seed_text();
        opt.pictures_dir = pictures_.string();
        server_ = std::make_unique<docstore::Server>(opt);
        // A failed start leaves its reason in error_, which SetUp prints.
        started_ = server_->start(error_);
    }
    ~App_server() {
        // The server has to go before the directory it was given, so that it cannot be asked for a
        // picture from a directory that is being removed.
        server_.reset();
        std::filesystem::remove_all(pictures_);
    }
    bool started() const { return started_; }
    const std::string& error() const { return error_; }
    docstore::Server& server() { return *server_; }

  private:
    std::filesystem::path pictures_;
    std::unique_ptr<docstore::Server> server_;
    bool started_ = false;
    std::string error_;
};

// Takes a copy, so the caller keeps the order in which the rows were shown. Membership checks need
// this because the list is shuffled.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The sixteen ids a list without a type filter must show; the draft is left out.
std::vector<std::string> all_published() {
    std::vector<std::string> out = kGames;
    out.insert(out.end(), kApps.begin(), kApps.end());
    return sorted(out);
}

// Joins a loaded hub to a server of its own. Tests that call Load_Tavrik again must also read the
// apps pointer again from the hub, as the offline tests do.
class ListAppTest : public LoadedHubTest {
  protected:
    // As a member of the derived class it is destroyed before the scene and the platform in
    // HubTest, so the server is already gone while the scene is torn down.
    App_server as;
    Tavrik_list_app* apps = nullptr;

    // When the server did not start, the assertion ends SetUp and gtest skips the test body.
    // Load_Tavrik runs while the hub still has the dead address from HubTest; wire() comes after
    // it because it reads the list component from the loaded hub.
    void SetUp() override {
        ASSERT_TRUE(as.started()) << as.error();
        LoadedHubTest::SetUp();
        wire();
    }
    void wire() {
        apps = hub.tavrik_list_app.get();
        hub.server->base_url = as.server().base_url();
        hub.server->access_token = kToken;
        hub.server->projectId = "demo";
    }
    // Waits until no request is in flight and no picture is being decoded. Both are needed,
    // because a finished download still has to pass through the decoder. The wait gives up after
    // 20 seconds without failing, so it is left to the checks that follow to notice.
    void settle() {
        // Pictures decode on a worker once their answer is in.
        tick_until([&] {
            return tp.http().in_flight() == 0 && tp.platform().picture_decoder->pending() == 0;
        });
        // A few more frames let the scene take up results that arrived last.
        tick(3);
    }

    Tavrik_Box* open_list() {
        apps->show_list_tavrik_app();
        // Two ways out: the box exists, or the requests have ended without producing one. The
        // second keeps the offline tests from waiting 20 seconds, and the result is then null.
        tick_until([&] { return apps->box_list_app || tp.http().in_flight() == 0; });
        return apps->box_list_app.get();
    }
    void close_list() {
        if (apps->box_list_app) apps->box_list_app->close();
        tick();
    }
    // Picks out the children that carry a row component and skips others in the same area. The
    // pointers belong to the box now open, so they must be fetched again after it closes or the
    // filter changes.
    std::vector<Tavrik_Box_Item*> row_items() {
        std::vector<Tavrik_Box_Item*> out;
        Tavrik_Box* box = apps->box_list_app.get();
        if (!box) return out;
        for (const auto& child : box->area_all_item->children()) {
            if (auto* item = child->get_component<Tavrik_Box_Item>()) out.push_back(item);
        }
        return out;
    }
    // The rows' ids in the order shown.
    std::vector<std::string> rows() {
        // A row's object name is its record id, which is what lets the tests match rows to the
        // seed.
        std::vector<std::string> out;
        for (Tavrik_Box_Item* item : row_items()) out.push_back(item->object().name);
        return out;
    }
    Tavrik_Box_Item* row(const std::string& id) {
        for (Tavrik_Box_Item* item : row_items()) {
            if (item->object().name == id) return item;
        }
        return nullptr;
    }
    // The buttons come in child order: the download button at index 0, and the share button at
    // index 1 when the hub has a share window.
    std::vector<Tavrik_Box_Btn_Item*> extensions(Tavrik_Box_Item& item) {
        std::vector<Tavrik_Box_Btn_Item*> out;
        for (const auto& child : item.area_all_btn_extension->children()) {
            if (auto* b = child->get_component<Tavrik_Box_Btn_Item>()) out.push_back(b);
        }
        return out;
    }

    // Opens the prompt as a player does, with the back key. Callers close their windows first, so
    // the press arrives with an empty window stack. After settle() the query and the icons are
    // done and the strip can be read.
    Tavrik_Window_Exit* open_exit() {
        press_back();
        settle();
        return apps->window_exit.get();
    }
    // Gives an empty list both when there is no prompt and when its strip has no icons; tests that
    // need icons assert that the result is not empty.
    std::vector<Tavrik_Button_Item*> exit_buttons() {
        std::vector<Tavrik_Button_Item*> out;
        if (!apps->window_exit) return out;
        for (const auto& child : apps->window_exit->area_list_app->children()) {
            if (auto* b = child->get_component<Tavrik_Button_Item>()) out.push_back(b);
        }
        return out;
    }
    std::vector<std::string> exit_ids() {
        std::vector<std::string> out;
        for (Tavrik_Button_Item* b : exit_buttons()) out.push_back(b->object().name);
        return out;
    }
    // What a press asked the device to open; "" for nothing.
    std::string opened_by(const std::function<void()>& press) {
        // Clearing first keeps an address from an earlier press from being taken for the result of
        // this one.
        tp.device().opened_urls.clear();
        press();
        return tp.device().opened_urls.empty() ? "" : tp.device().opened_urls.back();
    }
};

// ---- The list box ----

TEST_F(ListAppTest, ListShowsEveryPublishedRecordInANewOrderOnEachOpening) {
    // A set keeps distinct orders only, so its size tells how many different ones were seen. With
    // sixteen rows, six equal shuffles in a row are out of the question in practice.
    std::set<std::vector<std::string>> orders;
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(open_list(), nullptr) << "opening " << i;
        const std::vector<std::string> shown = rows();
        EXPECT_EQ(sorted(shown), all_published()) << "opening " << i;
        orders.insert(shown);
        close_list();
    }
    EXPECT_GE(orders.size(), 2u) << "the same order six times";
    EXPECT_TRUE(windows().empty()) << "no loading window is left";

    ASSERT_NE(open_list(), nullptr);
    Tavrik_Box& box = *apps->box_list_app;
    EXPECT_EQ(box.object().name, "box_list_app");
    EXPECT_EQ(box.txt_title->text, "Applications from the developer");
    EXPECT_EQ(box.img_icon->sprite, hub.icon_tavrik);
    Tavrik_Box_Item& game = *row("g05");
    EXPECT_EQ(game.txt_name->text, "Name g05");
    EXPECT_EQ(game.txt_tip->text, "game");
    EXPECT_EQ(row("p01")->txt_tip->text, "app");
    // The answer is kept for this run and the next.
    EXPECT_FALSE(apps->s_data_tavrikapp_all.empty());
    // The copy in storage must equal the one in memory, since a later start without a network
    // reads the stored one.
    EXPECT_EQ(tp.prefs().get_string(Tavrik_list_app::key_data_all, ""), apps->s_data_tavrikapp_all);
    EXPECT_EQ(apps->s_data_tavrikapp_all.find("not asked for"), std::string::npos);
}

TEST_F(ListAppTest, TitlesFallBackToTheEnglishName) {
    // Sets the key directly instead of switching the language, as this seed has no language packs
    // to switch to.
    hub.lang->s_lang_key = "vi";
    ASSERT_NE(open_list(), nullptr);
    EXPECT_EQ(row("g01")->txt_name->text, "Trò chơi một");
    EXPECT_EQ(row("g02")->txt_name->text, "Name g02");  // an empty Vietnamese name
    EXPECT_EQ(row("g03")->txt_name->text, "Name g03");  // none at all
}

// An answer holds the names of the language it was asked in: after a change
// of language the list asks again, and without the server it shows the
// answer it has rather than nothing.
TEST_F(ListAppTest, AfterALanguageChangeTheListAsksForTheNamesInTheNewLanguage) {
    // Each step opens the list in one language. In the last one the server is down and the kept
    // answer was asked for in "vi"; it has no name_de, so g01 shows its English name "Name g01"
    // and not the Vietnamese one.
    struct Step {
        const char* lang;
        bool server_up;
        const char* g01;
    };
    for (const Step& step : {Step{"en", true, "Name g01"}, Step{"vi", true, "Trò chơi một"},
                             Step{"en", true, "Name g01"}, Step{"vi", true, "Trò chơi một"},
                             Step{"de", false, "Name g01"}}) {
        SCOPED_TRACE(step.lang);
        // The server is not started again, so a step without it has to be the last.
        if (!step.server_up) as.server().stop();
        hub.lang->s_lang_key = step.lang;
        ASSERT_NE(open_list(), nullptr);
        settle();
        ASSERT_NE(row("g01"), nullptr);
        EXPECT_EQ(row("g01")->txt_name->text, step.g01);
        close_list();
    }
}

TEST_F(ListAppTest, IconsAreDownloadedAndKeptOnlyForRecordsThatHaveOne) {
    const engine::ImageRGBA cached(4, 4, {1, 2, 3, 255});
    // Stores a picture for g02 that differs from the served one: the served red is 20, this one is
    // 1. The pixel read below thus shows whether the stored picture was used or replaced by a
    // download.
    hub.get_tool()->Settings_Save_texture("g02", cached);
    ASSERT_NE(open_list(), nullptr);
    // Waits for one stored icon of each kind, which shows that downloads are kept under the record
    // id; settle() then waits for the rest.
    ASSERT_TRUE(tick_until([&] { return tp.prefs().has_key("g01") && tp.prefs().has_key("p01"); }));
    settle();
    for (const std::string& id : all_published()) {
        SCOPED_TRACE(id);
        engine::Image& icon = *row(id)->img_icon;
        if (kWithoutIcon.contains(id)) {
            // Nothing is downloaded or kept; the row shows a picture of its kind.
            EXPECT_TRUE(icon.object().active_self());
            EXPECT_EQ(icon.sprite, hub.icon_tavrik_app);
            EXPECT_FALSE(tp.prefs().has_key(id));
            continue;
        }
        ASSERT_TRUE(icon.object().active_self());
        ASSERT_TRUE(icon.sprite && icon.sprite->image);
        // White leaves the picture untinted, so the downloaded colours appear as they are.
        EXPECT_EQ(icon.color, engine::Color::white());
        const engine::Color32 expected =
            id == "g02" ? engine::Color32{1, 2, 3, 255} : icon_color(id);
        EXPECT_EQ(icon.sprite->image->get(0, 0), expected);
    }
}

TEST_F(ListAppTest, SwitchingTheFilterClosesTheOldBoxAndAFilledCacheOpensAtOnce) {
    ASSERT_NE(open_list(), nullptr);
    // A Ref turns false once its object is gone, so it can be tested after the box has closed,
    // where a raw pointer would dangle.
    const engine::Ref<Tavrik_Box> first = apps->box_list_app;
    ASSERT_TRUE(apps->btn_header_app->get_component<engine::Button>()->press());
    // The app answer is not there yet, so the new box comes some frames later. Comparing with the
    // first box keeps the old one from ending the wait.
    ASSERT_TRUE(tick_until([&] { return apps->box_list_app && apps->box_list_app != first; }));
    EXPECT_FALSE(first) << "the old box is closed";
    EXPECT_EQ(apps->type, Tavrik_app_type::app);
    EXPECT_EQ(sorted(rows()), kApps);
    // One window means that neither the old box nor the loading window stayed behind.
    EXPECT_EQ(windows().size(), 1u);
    const engine::Color lit = engine::to_color(hub.color_highlight);
    EXPECT_EQ(apps->btn_header_app->icon->color, lit);
    EXPECT_NE(apps->btn_header_all->icon->color, lit);
    EXPECT_NE(apps->btn_header_game->icon->color, lit);
    EXPECT_EQ(apps->btn_header_all->icon->sprite, hub.icon_tavrik_all_category);
    EXPECT_EQ(apps->btn_header_game->icon->sprite, hub.icon_tavrik_game);
    EXPECT_FALSE(tp.prefs().get_string(Tavrik_list_app::key_data_app, "").empty());

    // Both filters have answers now: no request, the box is there at once.
    as.server().stop();
    // The header button is named by a pointer to member and looked up at the moment of the press,
    // because a switch of filter replaces the box and its header buttons with it.
    for (auto [header, expected] : {std::pair{&Tavrik_list_app::btn_header_all, all_published()},
                                    std::pair{&Tavrik_list_app::btn_header_app, kApps}}) {
        const engine::Ref<Tavrik_Box> before = apps->box_list_app;
        ASSERT_TRUE((apps->*header)->get_component<engine::Button>()->press());
        // Checked without a frame in between: with an answer at hand the new box is built during
        // the press itself.
        EXPECT_NE(apps->box_list_app, before);
        EXPECT_FALSE(before);
        EXPECT_EQ(sorted(rows()), expected);
        tick();
        EXPECT_EQ(windows().size(), 1u);
    }
    // The games were never asked for: the list waits behind the loading window.
    ASSERT_TRUE(apps->btn_header_game->get_component<engine::Button>()->press());
    settle();
    EXPECT_EQ(apps->type, Tavrik_app_type::game);
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(top()->name, "window_loading");
}

TEST_F(ListAppTest, ARowAndItsDownloadButtonOpenTheStorePageAndShareOpensTheShareWindow) {
    // A stand-alone share window; the marker child lets the test tell it from other windows on top
    // of the stack.
    hub.window_share_prefab = [](engine::Scene& s) {
        auto root = s.make_object("share_window");
        root->add_child(s.make_object("share_marker"));
        return root;
    };
    ASSERT_NE(open_list(), nullptr);
    Tavrik_Box_Item& item = *row("g04");
    const auto ext = extensions(item);
    ASSERT_EQ(ext.size(), 2u);
    EXPECT_EQ(ext[0]->icon->sprite, hub.icon_tavrik_download);
    EXPECT_EQ(ext[1]->icon->sprite, hub.sp_icon_share);
    EXPECT_EQ(ext[0]->get_component<engine::Image>()->color, engine::to_color(hub.color_highlight));
    // The scene's store has no field of its own in the record: Google Play's.
    EXPECT_EQ(opened_by([&] { item.get_component<engine::Button>()->press(); }),
              google_play("g04"));
    EXPECT_EQ(opened_by([&] { ext[0]->get_component<engine::Button>()->press(); }),
              google_play("g04"));
    // Sharing opens a window in the game and no address, hence the empty result.
    EXPECT_EQ(opened_by([&] { ext[1]->get_component<engine::Button>()->press(); }), "");
    EXPECT_EQ(windows().size(), 2u) << "the share window over the list";
    EXPECT_NE(top()->find_child("share_marker"), nullptr);

    // Without a share window there is no share button.
    hub.close_all_window();
    // The share button depends on the hub having this template when the list is built, so the list
    // is opened anew after clearing it.
    hub.window_share_prefab = nullptr;
    ASSERT_NE(open_list(), nullptr);
    EXPECT_EQ(extensions(*row("g04")).size(), 1u);
}

TEST_F(ListAppTest, TheSettingsEntryOpensTheListOverTheSettings) {
    Tavrik_Box* settings = hub.Create_Setting();
    ASSERT_NE(settings, nullptr);
    engine::Object* entry = settings->area_all_item->find_child("Item_Box");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->get_component<engine::Button>()->press());
    ASSERT_TRUE(tick_until([&] { return apps->box_list_app != nullptr; }));
    EXPECT_EQ(sorted(rows()), all_published());
    // windows() lists the oldest first, so this checks that the settings stay open underneath and
    // the list lies on top.
    EXPECT_EQ(windows(),
              (std::vector<engine::Object*>{&settings->object(), &apps->box_list_app->object()}));
}

// ---- Store links ----

struct Link_case {
    const char* name;
    Store store;
    // For a store without such a field a row opens Google Play's link, while an exit icon opens
    // nothing.
    bool own_field;  // the record has a link field for this store
    // gtest finds this by argument lookup and prints the case's name instead of its raw bytes.
    friend void PrintTo(const Link_case& c, std::ostream* os) { *os << c.name; }
};

class ListAppLinkTest : public ListAppTest, public ::testing::WithParamInterface<Link_case> {};

TEST_P(ListAppLinkTest, RowsFallBackToGooglePlayButExitIconsDoNot) {
    const Link_case& c = GetParam();
    hub.store_public = c.store;
    // Any store but Microsoft's gives the Google Play address, which for Samsung and the maker's
    // store is the row's fallback. For example, row g01 under Samsung opens the market page of
    // com.maker.g01, whereas its exit icon opens "".
    auto own = [&](const std::string& id) {
        return c.store == Store::Microsoft_Store ? microsoft_store(id) : google_play(id);
    };
    ASSERT_NE(open_list(), nullptr);
    for (Tavrik_Box_Item* item : row_items()) {
        SCOPED_TRACE(item->object().name);
        EXPECT_EQ(opened_by([&] { item->get_component<engine::Button>()->press(); }),
                  own(item->object().name));
    }
    close_list();
    ASSERT_NE(open_exit(), nullptr);
    const auto buttons = exit_buttons();
    ASSERT_FALSE(buttons.empty());
    for (Tavrik_Button_Item* b : buttons) {
        SCOPED_TRACE(b->object().name);
        EXPECT_EQ(opened_by([&] { b->get_component<engine::Button>()->press(); }),
                  c.own_field ? own(b->object().name) : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, ListAppLinkTest,
                         ::testing::Values(Link_case{"GooglePlay", Store::Google_Play, true},
                                           Link_case{"MicrosoftStore", Store::Microsoft_Store,
                                                     true},
                                           Link_case{"Samsung", Store::Samsung_Galaxy_Store, false},
                                           Link_case{"MakersStore", Store::Tavrik_store, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Off the phone an app market's address opens nothing: rows and exit icons
// open the app's page in the maker's web store instead, as the rating
// window does, and so does an exit icon without a link of its store.
TEST_F(ListAppTest, OffThePhoneMarketLinksBecomeTheWebStorePage) {
    hub.mainhost = "https://store.maker.example/";
    auto web = [&](const std::string& id) { return hub.mainhost + "?p=app&id=" + id; };
    struct Case {
        const char* name;
        OS os;
        Store store;
        // The expected address for a record id, held separately for rows and exit icons because
        // they differ in the last case: on a phone with the maker's store a row falls back to
        // Google Play and an icon opens nothing.
        std::function<std::string(const std::string&)> row, icon;
    };
    // The Microsoft Store case keeps its own link on the desktop, since that is not an app
    // market's address and needs no replacement.
    const Case cases[] = {
        {"desktop, Google Play", OS::Window, Store::Google_Play, web, web},
        {"desktop, the maker's store", OS::Window, Store::Tavrik_store, web, web},
        {"web page, Samsung", OS::Web, Store::Samsung_Galaxy_Store, web, web},
        {"desktop, Microsoft Store", OS::Window, Store::Microsoft_Store, microsoft_store,
         microsoft_store},
        {"phone, Google Play", OS::Android, Store::Google_Play, google_play, google_play},
        {"phone, the maker's store", OS::Android, Store::Tavrik_store, google_play,
         [](const std::string&) { return std::string(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.os_app = c.os;
        hub.store_public = c.store;
        ASSERT_NE(open_list(), nullptr);
        for (Tavrik_Box_Item* item : row_items()) {
            const std::string id = item->object().name;
            SCOPED_TRACE(id);
            EXPECT_EQ(opened_by([&] { item->get_component<engine::Button>()->press(); }),
                      c.row(id));
            // The download button has to lead to the same page as a press on the row.
            EXPECT_EQ(
                opened_by([&] { extensions(*item)[0]->get_component<engine::Button>()->press(); }),
                c.row(id));
        }
        close_list();
        ASSERT_NE(open_exit(), nullptr);
        const auto buttons = exit_buttons();
        ASSERT_FALSE(buttons.empty());
        for (Tavrik_Button_Item* b : buttons) {
            const std::string id = b->object().name;
            SCOPED_TRACE(id);
            EXPECT_EQ(opened_by([&] { b->get_component<engine::Button>()->press(); }), c.icon(id));
        }
        // Closes the prompt so that the next case starts with no window open.
        apps->window_exit->btn_close();
        tick();
    }
}

// The app's own record, known by its id or by its package in the market,
// is in neither its list nor its exit prompt.
TEST_F(ListAppTest, TheAppNeverListsItself) {
    // Two ways to recognise the app itself: g03 by its record id, and p01 by the package in its
    // Google Play link.
    hub.Dezezozaviv_AppId = "g03";
    hub.s_package_id = "com.maker.p01";
    std::vector<std::string> others;
    for (const std::string& id : all_published()) {
        if (id != "g03" && id != "p01") others.push_back(id);
    }
    ASSERT_NE(open_list(), nullptr);
    EXPECT_EQ(sorted(rows()), others);
    close_list();
    apps->type = Tavrik_app_type::game;  // eleven others, ten of them shown
    // One opening could miss g03 by luck: if it were still among twelve candidates, an even draw
    // of ten would leave it out one time in six. Four openings bring that down to 1 in 1296.
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(open_exit(), nullptr);
        const std::vector<std::string> ids = exit_ids();
        EXPECT_EQ(ids.size(), 10u);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "g03"), 0);
        apps->window_exit->btn_close();
        tick();
    }
}

// ---- The exit prompt ----

TEST_F(ListAppTest, ExitPromptShowsAtMostTenIconsInANewOrderAndOnlyOfRecordsWithOne) {
    apps->type = Tavrik_app_type::game;  // twelve, every one with an icon
    std::set<std::vector<std::string>> orders;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Tavrik_Window_Exit* win = open_exit();
        ASSERT_NE(win, nullptr);
        EXPECT_TRUE(win->panel_list_app_other->active_self());
        const std::vector<std::string> ids = exit_ids();
        ASSERT_EQ(ids.size(), 10u);
        // A set drops duplicates, so a size of ten proves that no app is shown twice.
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 10u);
        for (const std::string& id : ids) {
            EXPECT_TRUE(std::find(kGames.begin(), kGames.end(), id) != kGames.end()) << id;
        }
        orders.insert(ids);
        // The gamepad list must hold exactly these two objects of the window's UI, with none of
        // the strip's icons added.
        EXPECT_EQ(apps->list_btn_gamepad, (std::vector<engine::Ref<engine::Object>>{
                                              win->UI->obj_gamepad[0], win->UI->obj_gamepad[1]}));
        win->btn_close();
        tick();
    }
    EXPECT_GE(orders.size(), 2u);

    // All sixteen: the three apps without an icon never show.
    apps->type = Tavrik_app_type::all;
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(open_exit(), nullptr);
        const std::vector<std::string> ids = exit_ids();
        // Ten records are drawn from sixteen and those without an icon are then skipped. If all
        // three such apps are among the ten, seven icons remain; if none is, there are ten.
        EXPECT_GE(ids.size(), 7u);
        EXPECT_LE(ids.size(), 10u);
        for (const std::string& id : ids) EXPECT_FALSE(kWithoutIcon.contains(id)) << id;
        apps->window_exit->btn_close();
        tick();
    }
    // Opening and closing the prompt must not end the game by itself.
    EXPECT_FALSE(tp.device().quit_called);
}

TEST_F(ListAppTest, ExitIconsAreDownloadedOnceAndThenComeFromTheCache) {
    apps->type = Tavrik_app_type::game;
    ASSERT_NE(open_exit(), nullptr);
    settle();
    for (Tavrik_Button_Item* b : exit_buttons()) {
        const std::string id = b->object().name;
        SCOPED_TRACE(id);
        ASSERT_TRUE(b->img_icon->object().active_self());
        EXPECT_EQ(b->img_icon->sprite->image->get(0, 0), icon_color(id));
        EXPECT_TRUE(tp.prefs().has_key(id));
    }
    apps->window_exit->btn_close();
    tick();
    as.server().stop();
    ASSERT_NE(open_exit(), nullptr);
    for (Tavrik_Button_Item* b : exit_buttons()) {
        // The second opening may draw either of the two games that were left out of the first ten.
        // Their icons were not downloaded and cannot be now, so they are passed over; at least
        // eight others are still checked.
        if (!tp.prefs().has_key(b->object().name)) continue;  // not in the first ten
        EXPECT_TRUE(b->img_icon->object().active_self()) << b->object().name;
    }
}

// ---- Offline ----

TEST_F(ListAppTest, StartedOfflineTheListAndTheExitPromptComeFromStorage) {
    // The list and the prompt are each opened once online so that their answers reach storage. The
    // prompt is opened with the game filter, and the same filter is set again after the restart.
    ASSERT_NE(open_list(), nullptr);
    close_list();
    apps->type = Tavrik_app_type::game;
    ASSERT_NE(open_exit(), nullptr);
    apps->window_exit->btn_close();
    tick();
    // The next start, without a network.
    as.server().stop();
    tp.device().reach = engine::Reachability::NotReachable;
    hub.Load_Tavrik();
    // The pointer is read again because loading the hub sets up the list component anew; the
    // filter is back to showing all types, as the next line checks.
    apps = hub.tavrik_list_app.get();
    EXPECT_EQ(apps->type, Tavrik_app_type::all);
    ASSERT_NE(open_list(), nullptr);
    EXPECT_EQ(sorted(rows()), all_published());
    close_list();
    apps->type = Tavrik_app_type::game;
    ASSERT_NE(open_exit(), nullptr);
    EXPECT_TRUE(apps->window_exit->panel_list_app_other->active_self());
    // Games all have icons, so the strip must be full; with all types the count could drop to
    // seven.
    EXPECT_EQ(exit_ids().size(), 10u);
}

TEST_F(ListAppTest, AFailedQueryOnceTheHubKnowsItIsOfflineUsesTheStoredCopy) {
    ASSERT_NE(open_list(), nullptr);
    close_list();
    hub.Load_Tavrik();  // online: nothing read from storage
    apps = hub.tavrik_list_app.get();
    // Loading online leaves the answer in memory empty although storage has one, so the list below
    // has to try the server first and can succeed only through the stored copy.
    ASSERT_TRUE(apps->s_data_tavrikapp_all.empty());
    as.server().stop();
    // Without this call the hub would still think it is online, and the failed query would leave
    // the loading window waiting, as the next test shows.
    hub.set_status_online(false);  // as the connection watch finds out
    ASSERT_NE(open_list(), nullptr);
    EXPECT_EQ(sorted(rows()), all_published());
    EXPECT_EQ(windows().size(), 1u);
}

TEST_F(ListAppTest, OfflineWithoutStoredCopiesTheListWaitsAndTheStripStaysHidden) {
    // Online at start-up, the stored copies are not read.
    tp.prefs().set_string(Tavrik_list_app::key_data_all, "[]");
    as.server().stop();
    for (bool started_offline : {false, true}) {
        SCOPED_TRACE(started_offline ? "started offline" : "started online");
        // Has to be set before Load_Tavrik, which decides at that point whether to read the stored
        // copies.
        tp.device().reach = started_offline ? engine::Reachability::NotReachable
                                            : engine::Reachability::ReachableViaLocalAreaNetwork;
        hub.Load_Tavrik();
        apps = hub.tavrik_list_app.get();
        EXPECT_EQ(open_list(), nullptr);
        settle();
        EXPECT_EQ(apps->box_list_app.get(), nullptr);
        ASSERT_EQ(windows().size(), 1u);
        EXPECT_EQ(top()->name, "window_loading");
        // Removes the loading window so that the back key meets an empty stack and brings up the
        // exit prompt.
        hub.close_all_window();
        tick();
        Tavrik_Window_Exit* win = open_exit();
        ASSERT_NE(win, nullptr);
        EXPECT_FALSE(win->panel_list_app_other->active_self());
        EXPECT_TRUE(exit_buttons().empty());
        hub.close_all_window();
        tick();
    }
}

// ---- The query ----

TEST_F(ListAppTest, TheQueryAsksForPublishedAppsOfTheFilterAndTheLinkFields) {
    hub.lang->s_lang_key = "de";
    // Compared as an ordered list, repeats included, so "uptodown" stands in it twice. The first
    // entry follows the language key: "de" gives name_de, with name_en next to it for the
    // fallback.
    const std::vector<std::string> fields = {
        "name_de", "name_en",          "uptodown",    "icon",
        "type",    "amazon_app_store", "google_play", "huawei_store",
        "itch",    "microsoft_store",  "uptodown"};
    struct Case {
        Tavrik_app_type type;
        const char* type_filter;  // nullptr: none
    };
    for (const Case c : {Case{Tavrik_app_type::all, nullptr}, Case{Tavrik_app_type::app, "app"},
                         Case{Tavrik_app_type::game, "game"}}) {
        apps->type = c.type;
        const Json q = engine::parse_json(apps->Get_Query())["structuredQuery"];
        std::vector<std::string> selected;
        for (const Json& f : q["select"]["fields"]) selected.push_back(f["fieldPath"]);
        EXPECT_EQ(selected, fields);
        // The limit lies above the sixteen published records of the seed, so the other tests see
        // complete lists.
        EXPECT_EQ(q["limit"], 20);
        EXPECT_EQ(q["from"][0]["collectionId"], "app");
        std::vector<std::string> filters;
        for (const Json& f : q["where"]["compositeFilter"]["filters"]) {
            const Json& ff = f["fieldFilter"];
            // Flattens a filter into one line such as "type EQUAL game", which makes the
            // comparison and a failure message easy to read.
            filters.push_back(ff["field"]["fieldPath"].get<std::string>() + " " +
                              ff["op"].get<std::string>() + " " +
                              ff["value"]["stringValue"].get<std::string>());
        }
        // The status filter comes first and is present for each type; with no type filter the
        // composite holds this single entry.
        std::vector<std::string> expected = {"status EQUAL publish"};
        if (c.type_filter) expected.push_back(std::string("type EQUAL ") + c.type_filter);
        EXPECT_EQ(filters, expected);
    }
}

}  // namespace
}  // namespace tavrik_test
