// Language packs against the real document server on loopback: the start in
// English, the chooser (one query a run, the device's language on top, the
// current one lit, the packs of this run selectable offline), packs from
// lang_app and the app's own collection, failures, and the relabelling of
// the screen and of the open windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_User.hpp"
#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_Window_User_Login.hpp"
#include "Tavrik_lang.hpp"
#include "Tavrik_lang_show.hpp"
#include "Tavrik_tool.hpp"
#include "docstore/server.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

namespace fs = std::filesystem;

// The server accepts this token and the hub sends it; a test that wants a refusal gives the hub
// another one.
constexpr const char* kToken = "lang-test-token";

// Builds one document field, such as "key": {"stringValue": "en"}. The text goes in as it is, so a
// caller whose text holds quotes must escape them, as the data_user_login entry of the seed does.
std::string field(const char* key, const char* text) {
    return std::string("\"") + key + "\": {\"stringValue\": \"" + text + "\"}";
}

// en, vi and fr share "setting"; fr lacks "sound_app"; vi tries to write
// settings that are not texts. The app's own collection "app_texts" has a
// vi pack and none for fr. "de" is listed without any pack.
const std::string kSeed = R"({
  "lang": {
    "en": {)" + field("key", "en") +
                          "," + field("name", "English") + "," +
                          field("icon", "/pictures/flag_en.png") + R"(},
    "vi": {)" + field("key", "vi") +
                          "," + field("name", "Vietnamese") + "," +
                          field("icon", "/pictures/flag_vi.png") + R"(},
    "fr": {)" + field("key", "fr") +
                          "," + field("name", "French") + "," +
                          field("icon", "/pictures/flag_fr.png") + R"(},
    "de": {)" + field("key", "de") +
                          "," + field("name", "German") + R"(}
  },
  "lang_app": {
    "en": {)" + field("setting", "Settings") +
                          "," + field("sound_app", "Sound") + "," + field("lang_name", "English") +
                          R"(},
    "vi": {)" + field("setting", "Cài đặt") +
                          "," + field("sound_app", "Âm thanh") + "," + field("login", "Đăng nhập") +
                          "," + field("lang_name", "Vietnamese") + "," + field("amount", "5") +
                          "," + field("data_user_login", "{\\\"name\\\":\\\"intruder\\\"}") + "," +
                          field("icon_en", "AAAA") + "," + field("lang", "xx") + "," +
                          field("s_data_json_list_lang_offline", "[]") + "," +
                          field("pad1_gamepad_0", "Space") + "," +
                          R"("lines": {"integerValue": "9"}},
    "fr": {)" + field("setting", "Paramètres") +
                          "," + field("login", "Connexion") + R"(}
  },
  "app_texts": {
    "vi": {)" + field("setting", "Thiết lập") +
                          "," + field("app_only", "Chỉ của ứng dụng") +
                          R"(}
  }
})";

// Every pixel different, so a flag shown from the wrong file shows.
engine::ImageRGBA flag_picture(std::uint8_t tone) {
    // The tone fills red and tells the flags apart, while x * 40 and y * 60 reach at most 200 and
    // 180 and so fit a byte.
    engine::ImageRGBA img(6, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            img.set(
                x, y,
                {tone, static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 60), 255});
        }
    }
    return img;
}

// Joins the hub to a document server of its own, with counted requests, flag files in a temporary
// folder and a small screen of one label and one flag. Tests prepare stored settings and options
// first and then call Load_Tavrik(), as SetUp leaves that call to them.
class LangTest : public HubTest {
  protected:
    std::unique_ptr<docstore::Server> server;
    // Null until SetUp fills it, and not owned here; it records what the hub sends.
    Counting_http* http = nullptr;
    fs::path pictures;
    Tavrik_lang& lang = *hub.lang;
    // The main scene's labels: one text key and the flag.
    engine::Object& screen = scene.create("screen", &canvas);
    // Declared after screen because members are initialised in the order of declaration, and both
    // objects become children of it.
    engine::Text& label = scene.create("label", &screen).add_component<engine::Text>();
    engine::Image& flag = scene.create("flag", &screen).add_component<engine::Image>();

    void SetUp() override {
        // The process id keeps test runs apart and the counter keeps the tests of one process
        // apart, so no test reads or removes the flags of another.
        static std::atomic<int> counter{0};
        pictures = fs::temp_directory_path() / ("lang_pictures_" + std::to_string(::getpid()) +
                                                "_" + std::to_string(counter++));
        fs::create_directories(pictures);
        // The names match the icon paths in the seed, and the tones 10, 120 and 230 are what
        // same_pixels() is later asked for. No file is written for "de", which has no icon in the
        // list.
        for (auto [key, tone] : {std::pair{"en", 10}, {"vi", 120}, {"fr", 230}}) {
            std::ofstream(pictures / ("flag_" + std::string(key) + ".png"), std::ios::binary)
                << engine::encode_png(flag_picture(static_cast<std::uint8_t>(tone)));
        }
        http = &count_requests();
        start_server(kToken);
        label.text = "Setting";
        // Ties the key "setting" to the label and lists the flag image, so both follow a change of
        // language. The label's first text is the English default that tests expect when nothing
        // is stored.
        auto& show = screen.add_component<Tavrik_lang_show>();
        show.key = {"setting"};
        show.emp = {engine::Ref<engine::Text>(&label)};
        show.List_img_change_icon_lang = {engine::Ref<engine::Image>(&flag)};
        // The hub gets a plain pointer to a component that belongs to the scene's screen object.
        hub.emp_show_lang = &show;
    }
    void TearDown() override {
        // The server goes first, because it serves files out of the folder that is removed next.
        server.reset();
        fs::remove_all(pictures);
    }
    void start_server(const char* token) {
        docstore::Options opt;
        opt.tokens = {token};
        opt.seed_text = kSeed;
        opt.pictures_dir = pictures.string();
        server = std::make_unique<docstore::Server>(opt);
        // A failed start leaves its reason in err, which goes into the assertion's message. The
        // assertion returns from this helper only.
        std::string err;
        ASSERT_TRUE(server->start(err)) << err;
        // The address can be read only after the start. It must be set again whenever a test
        // replaces the server.
        hub.server->base_url = server->base_url();
        hub.server->access_token = kToken;
        hub.server->projectId = "demo";
    }
    // Ticks until the chooser is open and every flag download has ended.
    Tavrik_Box& open_chooser(Act_text after = nullptr) {
        // Without a follow-up the overload with no argument is called, so the tests cover both
        // ways of opening the chooser.
        if (after) {
            lang.show_list_lang(std::move(after));
        } else {
            lang.show_list_lang();
        }
        // Both conditions are needed: the box can be open while flags are still downloading, and
        // tests look at the rows' pictures and the request counts right after this.
        EXPECT_TRUE(tick_until([&] { return lang.box_lang && hub.running_tasks() == 0; }));
        return *lang.box_lang;
    }
    // Lists the rows in the order in which they stand in the box. Children already marked as
    // destroyed can still be in the list, so they are left out.
    std::vector<std::string> row_names() const {
        std::vector<std::string> out;
        if (!lang.box_lang) return out;
        for (const auto& c : lang.box_lang->area_all_item->children()) {
            if (!c->destroyed()) out.push_back(c->name);
        }
        return out;
    }
    // Returns null when no chooser is open, when it has no such row, or when the child has no row
    // component.
    Tavrik_Box_Item* row(const std::string& name) const {
        if (!lang.box_lang) return nullptr;
        engine::Object* o = lang.box_lang->area_all_item->find_child(name);
        return o ? o->get_component<Tavrik_Box_Item>() : nullptr;
    }
    // Pictures of the badges at the row's end, each with whether it takes a press.
    std::vector<std::pair<engine::SpritePtr, bool>> badges(Tavrik_Box_Item& item) const {
        // A badge without an icon gives a null sprite, and one with no button counts as not
        // pressable, so callers need no checks of their own.
        std::vector<std::pair<engine::SpritePtr, bool>> out;
        for (const auto& c : item.area_all_btn_extension->children()) {
            auto* b = c->get_component<Tavrik_Box_Btn_Item>();
            auto* button = c->get_component<engine::Button>();
            out.emplace_back(b && b->icon ? b->icon->sprite : nullptr,
                             button && button->interactable);
        }
        return out;
    }
    // Presses a language row and waits for the switch.
    void choose(const std::string& id) {
        Tavrik_Box_Item* item = row(id);
        ASSERT_NE(item, nullptr) << id;
        // The click starts the switch, which ends over later ticks. It counts as done when the
        // chooser has closed and the loading window is gone, and by then a follow-up given to the
        // chooser has run.
        item->click();
        ASSERT_TRUE(tick_until([&] { return !lang.box_lang && !hub.get_loading_cur(); }));
    }
    void select(const std::string& key) {
        // Switches without the chooser. The wait looks for the new key, so pass a key other than
        // the current one; with the same key the first half of the condition would hold at once.
        lang.Select_lang(key);
        ASSERT_TRUE(tick_until([&] { return lang.s_lang_key == key && !hub.get_loading_cur(); }));
    }
    // Queries of the language list.
    std::size_t list_queries() const {
        // The body is matched as text, so the spelling, the order of the fields and the lack of
        // spaces all matter here.
        return http->count(R"({"structuredQuery":{"from":[{"collectionId":"lang"}]}})");
    }
    // The marker stands for an absent key and so keeps it apart from a key stored with an empty
    // text.
    std::string stored(const char* key) { return tp.prefs().get_string(key, "<none>"); }
    // Finds the first open message window, or null, so it can also serve as the condition of a
    // wait.
    Tavrik_Window_Msg* msg() {
        for (engine::Object* w : windows()) {
            if (auto* m = w->get_component<Tavrik_Window_Msg>()) return m;
        }
        return nullptr;
    }
    // Compares pixels and not pointers, because a flag decoded from a download and one decoded
    // from settings are different sprites. A missing sprite or image gives false.
    bool same_pixels(const engine::SpritePtr& sp, std::uint8_t tone) const {
        return sp && sp->image && sp->image->pixels == flag_picture(tone).pixels;
    }
};

TEST_F(LangTest, FirstStartIsEnglishWithTheDefaultTexts) {
    hub.Load_Tavrik();
    EXPECT_EQ(lang.get_key_lang(), "en");
    EXPECT_EQ(lang.get_sp_lang_cur(), lang.sp_lang_default_en);
    // The built-in flag is compared by pointer: at the first start it must be the default sprite
    // itself, not a picture loaded from somewhere.
    EXPECT_EQ(flag.sprite, lang.sp_lang_default_en);
    EXPECT_EQ(label.text, "Setting");
    // Nothing is stored under this key yet, so the second argument comes back as the fallback.
    EXPECT_EQ(hub.get_lang_text("sound_app", "Sound"), "Sound");
    Tavrik_Box* box = hub.Create_Setting();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->txt_title->text, "Setting");
    EXPECT_EQ(list_queries(), 0u);  // nothing is asked before the chooser opens
    EXPECT_EQ(http->count("/lang_app/"), 0u);
}

TEST_F(LangTest, AStoredLanguageComesBackAtStartWithItsTextsAndFlag) {
    // Everything is stored before Load_Tavrik(), as an earlier run would have left it: the
    // language key, a text under its own key and the flag under "icon_" plus the language.
    tp.prefs().set_string("lang", "vi");
    tp.prefs().set_string("setting", "Cài đặt");
    // A tool of the test's own writes the flag, over the same data folder and platform that the
    // hub will use.
    Tavrik_tool(tp.device().data_path(), &tp.platform())
        .Settings_Save_texture("icon_vi", flag_picture(120));
    hub.Load_Tavrik();
    EXPECT_EQ(lang.get_key_lang(), "vi");
    EXPECT_EQ(label.text, "Cài đặt");
    EXPECT_TRUE(same_pixels(flag.sprite, 120));
    EXPECT_TRUE(same_pixels(lang.get_sp_lang_cur(), 120));
}

TEST_F(LangTest, APackOverwritesItsKeysAndAMissingKeyKeepsThePreviousLanguagesText) {
    hub.Load_Tavrik();
    select("vi");
    EXPECT_EQ(stored("setting"), "Cài đặt");
    EXPECT_EQ(stored("sound_app"), "Âm thanh");
    // The seed's pack has no field named id; the document's own name is stored under that key
    // along with the texts.
    EXPECT_EQ(stored("id"), "vi");
    EXPECT_EQ(stored("lang"), "vi");
    EXPECT_EQ(label.text, "Cài đặt");
    select("fr");
    EXPECT_EQ(stored("setting"), "Paramètres");
    EXPECT_EQ(stored("sound_app"), "Âm thanh");  // fr has none
    // Old texts are not cleared at a switch, so the stored Vietnamese text wins over the English
    // fallback given in the call.
    EXPECT_EQ(hub.get_lang_text("sound_app", "Sound"), "Âm thanh");
    EXPECT_EQ(stored("lang"), "fr");
    EXPECT_EQ(label.text, "Paramètres");
    // One copy for each pack read in this run, vi and fr; English was the start and was not read
    // from the server.
    EXPECT_EQ(lang.data_lang_offline.size(), 2u);
}

TEST_F(LangTest, APackWritesTextsOnlyAndNeverAnotherPartsSettings) {
    // These values sit under keys that the vi pack also carries, so a pack written without a
    // filter would replace them.
    tp.prefs().set_int("amount", 1234);
    tp.prefs().set_string("data_user_login", "{\"name\":\"me\"}");
    tp.prefs().set_string("pad1_gamepad_0", "Return");
    tp.prefs().set_string("icon_en", "kept");
    tp.prefs().set_int("sound_app", 7);  // a number some other part keeps under a text's key
    hub.Load_Tavrik();
    select("vi");
    EXPECT_EQ(tp.prefs().get_int("amount", 0), 1234);
    EXPECT_EQ(stored("data_user_login"), "{\"name\":\"me\"}");
    EXPECT_EQ(stored("pad1_gamepad_0"), "Return");
    EXPECT_EQ(stored("icon_en"), "kept");
    // The pack offers "[]" for this key, which would wipe out the stored list of languages. It was
    // absent before and must stay absent.
    EXPECT_EQ(stored("s_data_json_list_lang_offline"), "<none>");
    // The pack's own "lang" field says "xx"; the key that was selected has to win.
    EXPECT_EQ(stored("lang"), "vi");
    EXPECT_EQ(stored("lines"), "<none>");  // no text: documents carry their texts as strings
    // An ordinary text of the same pack still gets through, so the filter has not simply dropped
    // the whole pack.
    EXPECT_EQ(stored("login"), "Đăng nhập");
    // Here the type decides: the key is a normal text key, but a number is already stored under it
    // and is kept.
    EXPECT_EQ(tp.prefs().get_int("sound_app", 0), 7);
}

TEST_F(LangTest, TheAppsOwnPackWinsAndAMissingOneStillSwitches) {
    hub.collection_document_lang = "app_texts";
    hub.Load_Tavrik();
    struct Case {
        const char* key;
        const char* setting;
        const char* app_only;
    };
    // The order of the cases matters. Both collections have a vi pack and the app's "Thiết lập"
    // wins over "Cài đặt"; for fr only the shared pack exists, so app_only still holds the text
    // that vi left there.
    for (const Case& c : {Case{"vi", "Thiết lập", "Chỉ của ứng dụng"},
                          Case{"fr", "Paramètres", "Chỉ của ứng dụng"}}) {
        SCOPED_TRACE(c.key);
        select(c.key);
        EXPECT_EQ(stored("setting"), c.setting);
        EXPECT_EQ(stored("app_only"), c.app_only);
        EXPECT_EQ(stored("lang"), c.key);
        EXPECT_EQ(label.text, c.setting);
    }
    EXPECT_TRUE(lang.data_lang_offline.contains("lang_data_customer_vi"));
    // A pack that was not found leaves no copy behind.
    EXPECT_FALSE(lang.data_lang_offline.contains("lang_data_customer_fr"));
    // One request for each switch: the app's collection is asked for fr as well, though it has no
    // such pack.
    EXPECT_EQ(http->count("/app_texts/"), 2u);

    // Both packs come back from this run's copies in the same order.
    const std::size_t sent = http->sent.size();
    // The results are read without a tick in between, so the switch from kept copies must be
    // complete when the call returns. "Thiết lập" shows that the app's pack is again written after
    // the shared one.
    lang.Select_lang_offline("vi");
    EXPECT_EQ(stored("setting"), "Thiết lập");
    lang.Select_lang_offline("fr");
    EXPECT_EQ(stored("setting"), "Paramètres");
    EXPECT_EQ(stored("lang"), "fr");
    // The count is the same as before the two switches, so neither sent anything.
    EXPECT_EQ(http->sent.size(), sent);
}

TEST_F(LangTest, TheChooserAsksOnceARunWithTheDevicesLanguageOnTopAndTheCurrentOneLit) {
    // The device gives the language by its name, which is matched with the list's "name" field and
    // not with the key "fr".
    tp.device().language = "French";
    tp.prefs().set_string("lang", "vi");
    hub.Load_Tavrik();
    Tavrik_Box& box = open_chooser();
    EXPECT_EQ(list_queries(), 1u);
    EXPECT_EQ(box.txt_title->text, "Choose your language and country");
    // The device's language leads and the others follow in the order of their keys, although the
    // seed lists en, vi, fr, de. The current language, vi, gets no special place.
    EXPECT_EQ(row_names(), (std::vector<std::string>{"fr", "de", "en", "vi"}));
    EXPECT_EQ(lang.tr_item_lang_systemLanguage.get(), row("fr"));
    // The expected colour is taken from the hub, so the check does not depend on a fixed shade.
    const engine::Color lit = engine::to_color(hub.get_color_highlight_blur(50));
    for (const char* id : {"en", "vi", "fr", "de"}) {
        SCOPED_TRACE(id);
        Tavrik_Box_Item& item = *row(id);
        EXPECT_EQ(item.txt_tip->text, id);
        const bool current = std::string(id) == "vi";
        // Compares two truths, so this one line demands the lit colour on the vi row and forbids
        // it on the other three.
        EXPECT_EQ(item.get_component<engine::Image>()->color == lit, current);
        const auto b = badges(item);
        // The location badge belongs to the device's language alone. No pack has been read yet in
        // this run, so no row has a database badge.
        if (std::string(id) == "fr") {
            ASSERT_EQ(b.size(), 1u);
            EXPECT_EQ(b[0].first, hub.icon_tavrik_location);
            EXPECT_FALSE(b[0].second);  // a badge, not a button
        } else {
            EXPECT_TRUE(b.empty());
        }
    }
    EXPECT_EQ(row("vi")->txt_name->text, "Vietnamese");
    // Flags downloaded into the rows and kept; "de" has none and keeps the icon.
    EXPECT_TRUE(same_pixels(row("vi")->img_icon->sprite, 120));
    EXPECT_TRUE(same_pixels(row("fr")->img_icon->sprite, 230));
    EXPECT_EQ(row("de")->img_icon->sprite, lang.icon);
    // Four rows but three downloads, because "de" names no icon.
    EXPECT_EQ(http->count("/pictures/"), 3u);
    // Each flag is also stored under "icon_" plus its key, which is what makes the second opening
    // below possible without a request.
    EXPECT_TRUE(same_pixels(
        Tavrik_tool(tp.device().data_path(), &tp.platform()).get_picture_to_settings("icon_fr"),
        230));
    // The stored answer is parsed again to show that it is the complete list and can be used
    // offline.
    EXPECT_EQ(Fire_Collection(stored("s_data_json_list_lang_offline")).fire_document.size(), 4u);

    box.close();
    // Gives the closed box a tick to go before the chooser is opened again.
    tick();
    open_chooser();
    // Still one query: the second opening is built from the answer this run already has.
    EXPECT_EQ(list_queries(), 1u);
    EXPECT_EQ(http->count("/pictures/"), 3u);  // the flags come from stored settings now
    EXPECT_EQ(row_names(), (std::vector<std::string>{"fr", "de", "en", "vi"}));
    EXPECT_TRUE(same_pixels(row("en")->img_icon->sprite, 10));
}

TEST_F(LangTest, AStartOfflineUsesTheStoredListAndAnOnlineStartAsksAgain) {
    hub.Load_Tavrik();
    // The first opening goes online and leaves the stored list that the start without a network
    // depends on.
    open_chooser().close();
    tick();
    const std::string answer = stored("s_data_json_list_lang_offline");
    ASSERT_NE(answer, "<none>");
    struct Case {
        engine::Reachability reach;
        std::size_t queries_after;
    };
    // The counts add up over the whole test, so the order matters: the offline start leaves the
    // one earlier query, and the online start adds a second.
    for (const Case& c : {Case{engine::Reachability::NotReachable, 1},
                          Case{engine::Reachability::ReachableViaCarrierDataNetwork, 2}}) {
        // The network state is set before Load_Tavrik(), which stands for a fresh start of the app
        // here.
        tp.device().reach = c.reach;
        hub.Load_Tavrik();
        open_chooser().close();
        tick();
        EXPECT_EQ(list_queries(), c.queries_after);
        if (c.reach == engine::Reachability::NotReachable) {
            // An offline start must not overwrite the stored list, or the next one would have
            // nothing to show.
            EXPECT_EQ(stored("s_data_json_list_lang_offline"), answer);
        }
    }
}

TEST_F(LangTest, APackOfThisRunShowsTheDatabaseBadgeAndSelectsWithoutARequest) {
    hub.Load_Tavrik();
    std::vector<std::string> after;
    // All three openings add to the same list, so its final content shows the order of the
    // switches and that no follow-up ran twice.
    open_chooser([&](const std::string& k) { after.push_back(k); });
    choose("vi");
    EXPECT_EQ(after, std::vector<std::string>{"vi"});
    EXPECT_EQ(stored("lang"), "vi");

    open_chooser([&](const std::string& k) { after.push_back(k); });
    // The choice of vi read its pack, and the copy kept from that gives the row its badge; fr has
    // not been read yet and shows none.
    ASSERT_EQ(badges(*row("vi")).size(), 1u);
    EXPECT_EQ(badges(*row("vi"))[0].first, hub.icon_tavrik_database);
    EXPECT_FALSE(badges(*row("vi"))[0].second);
    EXPECT_TRUE(badges(*row("fr")).empty());
    // Leave vi, then come back to it from this run's copy.
    choose("fr");
    open_chooser([&](const std::string& k) { after.push_back(k); });
    // Counted only after the chooser has opened, so a request made by opening it could not be
    // mistaken for one made by the choice.
    const std::size_t sent = http->sent.size();
    choose("vi");
    EXPECT_EQ(http->sent.size(), sent);
    EXPECT_EQ(stored("setting"), "Cài đặt");
    EXPECT_EQ(stored("lang"), "vi");
    EXPECT_EQ(after, (std::vector<std::string>{"vi", "fr", "vi"}));
}

TEST_F(LangTest, TheFollowUpRunsWithTheNewKeyOnlyForItsOwnOpening) {
    hub.Load_Tavrik();
    std::vector<std::string> seen_lang;
    std::vector<std::string> keys;
    // Asks for the current language from inside the callback, which proves that the switch is
    // complete before the follow-up runs.
    open_chooser([&](const std::string& k) {
        keys.push_back(k);
        seen_lang.push_back(lang.get_key_lang());
    });
    choose("fr");
    EXPECT_EQ(keys, std::vector<std::string>{"fr"});
    EXPECT_EQ(seen_lang, std::vector<std::string>{"fr"});
    EXPECT_EQ(stored("lang"), "fr");
    EXPECT_FALSE(lang.box_lang);
    EXPECT_TRUE(windows().empty());
    // Opened again without one: the earlier follow-up is gone.
    open_chooser();
    choose("vi");
    // The list still holds only "fr", so the second choice did not run the callback of the first
    // opening.
    EXPECT_EQ(keys, std::vector<std::string>{"fr"});
    EXPECT_EQ(stored("lang"), "vi");
}

TEST_F(LangTest, AFailedListQueryShowsTheErrorOverTheLoadingWindow) {
    // The server knows only kToken, so it refuses the list query.
    hub.server->access_token = "not-the-token";
    hub.Load_Tavrik();
    lang.show_list_lang();
    ASSERT_TRUE(tick_until([&] { return msg() != nullptr; }));
    Tavrik_Window_Msg& m = *msg();
    // The status code must appear in the message, so the user sees the server's own error.
    EXPECT_NE(m.msg_txt->text.find("401"), std::string::npos) << m.msg_txt->text;
    EXPECT_FALSE(m.msg_title->object().active_self());
    const auto open = windows();
    // The later checks read both entries, so the number must be right first. The loading window is
    // the lower one and the message lies over it.
    ASSERT_EQ(open.size(), 2u);
    EXPECT_NE(open[0]->get_component<Tavrik_Window_Loading>(), nullptr);
    EXPECT_EQ(open[1], &m.object());
    EXPECT_FALSE(lang.box_lang);
    // A refused query must not be stored as if it were a list.
    EXPECT_EQ(stored("s_data_json_list_lang_offline"), "<none>");
}

TEST_F(LangTest, AnEmptyListClosesTheLoadingWindowAndIsNotKept) {
    // The first server ends before the second starts. The new seed has a pack but no "lang"
    // collection, so the query succeeds with an empty list.
    server.reset();
    docstore::Options opt;
    opt.tokens = {kToken};
    opt.seed_text = R"({"lang_app": {"vi": {"setting": {"stringValue": "Cài đặt"}}}})";
    server = std::make_unique<docstore::Server>(opt);
    ASSERT_TRUE(server->start());
    hub.server->base_url = server->base_url();
    // A recognisable value that an empty answer must leave as it is.
    tp.prefs().set_string("s_data_json_list_lang_offline", "earlier answer");
    hub.Load_Tavrik();
    lang.show_list_lang();
    // No window is open before the loading window appears either, so the query count is checked
    // too; otherwise the wait could end too early.
    ASSERT_TRUE(tick_until([&] { return list_queries() == 1 && windows().empty(); }));
    EXPECT_FALSE(lang.box_lang);
    EXPECT_EQ(stored("s_data_json_list_lang_offline"), "earlier answer");
    // An empty answer does not count as this run's list, so opening the chooser again sends a
    // second query.
    lang.show_list_lang();
    ASSERT_TRUE(tick_until([&] { return list_queries() == 2 && windows().empty(); }));
}

TEST_F(LangTest, AFailedPackReadSwitchesWithoutNewTexts) {
    hub.Load_Tavrik();
    // Vietnamese comes first, so there are texts that can be seen to stay when the next switch
    // brings none.
    select("vi");
    std::vector<std::string> after;
    open_chooser([&](const std::string& k) { after.push_back(k); });
    choose("de");  // listed, but no pack
    EXPECT_EQ(after, std::vector<std::string>{"de"});
    // The switch goes through although no pack could be read: the key changes and the follow-up
    // runs, but the texts stay as they were.
    EXPECT_EQ(lang.get_key_lang(), "de");
    EXPECT_EQ(stored("lang"), "de");
    EXPECT_EQ(stored("setting"), "Cài đặt");
    EXPECT_EQ(label.text, "Cài đặt");
    EXPECT_FALSE(lang.data_lang_offline.contains("lang_data_de"));
    EXPECT_EQ(lang.get_sp_lang_cur(), lang.sp_lang_default_en);  // de has no flag
}

TEST_F(LangTest, TheSettingsBoxAndTheLoginWindowFollowTheSwitch) {
    // Both options are set before Load_Tavrik() and before the settings box is made, because the
    // test needs its language and login rows.
    hub.setting_lang = Setting_Option::Show;
    hub.setting_login = Setting_Option::Show;
    hub.Load_Tavrik();
    Tavrik_Box* box = hub.Create_Setting();
    ASSERT_NE(box, nullptr);
    // These pointers are used again after the switch, so the open box has to relabel its rows in
    // place and not build new ones.
    Tavrik_Box_Item* lang_row =
        box->area_all_item->find_child("lang")->get_component<Tavrik_Box_Item>();
    Tavrik_Box_Item* sound =
        box->area_all_item->find_child("sound")->get_component<Tavrik_Box_Item>();
    EXPECT_EQ(lang_row->txt_tip->text, "en");
    lang_row->click();
    ASSERT_TRUE(tick_until([&] { return lang.box_lang && hub.running_tasks() == 0; }));
    choose("vi");
    EXPECT_EQ(box->txt_title->text, "Cài đặt");
    EXPECT_EQ(sound->txt_name->text, "Âm thanh");
    // The tip of the language row shows the current key itself, not a text from the pack.
    EXPECT_EQ(lang_row->txt_tip->text, "vi");
    EXPECT_TRUE(same_pixels(lang_row->img_icon->sprite, 120));
    EXPECT_TRUE(lang_row->get_change_status());
    EXPECT_EQ(label.text, "Cài đặt");
    EXPECT_TRUE(same_pixels(flag.sprite, 120));
    box->close();
    tick();

    // The login window's own language button relabels it in place, and the
    // settings box below it follows too.
    box = hub.Create_Setting();
    hub.show_login();
    Tavrik_Window_User_Login* login = hub.user->get_cur_window_user_login();
    ASSERT_NE(login, nullptr);
    ASSERT_NE(login->lang_show, nullptr);
    EXPECT_TRUE(same_pixels(login->lang_show->List_img_change_icon_lang[0]->sprite, 120));
    // Text typed by the user shows whether the window is relabelled or rebuilt: after a rebuild
    // the field would be empty.
    login->inp_login_username->set_text("typed@example.org");
    login->btn_show_list_lang();
    ASSERT_TRUE(tick_until([&] { return lang.box_lang && hub.running_tasks() == 0; }));
    choose("fr");
    // Checked before the old pointer is used again, to show that a login window is still open
    // after the chooser has closed.
    ASSERT_TRUE(hub.user->get_cur_window_user_login());
    EXPECT_EQ(login->lang_show->emp[0]->text, "Connexion");
    EXPECT_TRUE(same_pixels(login->lang_show->List_img_change_icon_lang[0]->sprite, 230));
    EXPECT_EQ(login->inp_login_username->text(), "typed@example.org");
    // Finds the row by name at each call, in the settings box that lies below the login window.
    auto row_title = [&](const char* name) {
        return box->area_all_item->find_child(name)
            ->get_component<Tavrik_Box_Item>()
            ->txt_name->text;
    };
    // This row takes its title from the text key "login", which the fr pack has, so it matches the
    // label in the login window.
    EXPECT_EQ(row_title("setting_login"), "Connexion");
    EXPECT_EQ(row_title("sound"), "Âm thanh");  // fr has no sound text: vi's stays
    EXPECT_EQ(label.text, "Paramètres");
}

TEST_F(LangTest, ErasingAllDataBringsTheEnglishLabelsBack) {
    hub.Load_Tavrik();
    // Starts from another language, so the English label and flag at the end can come only from
    // the erasing.
    select("vi");
    ASSERT_EQ(label.text, "Cài đặt");
    // Calls the confirmed action directly, without going through the question that precedes it.
    hub.act_delete_all_data_yes();
    run_seconds(1.5);  // the restart after the message
    EXPECT_EQ(lang.get_key_lang(), "en");
    EXPECT_EQ(label.text, "Setting");
    EXPECT_EQ(flag.sprite, lang.sp_lang_default_en);
    // The copies of this run go as well, so a later choice of vi cannot be served from data that
    // was to be erased.
    EXPECT_TRUE(lang.data_lang_offline.empty());
}

}  // namespace
}  // namespace tavrik_test
