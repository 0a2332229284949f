// Flows of the real `slot` executable driven as a player drives it, by
// clicks at the places things are shown and by keys: deleting the chosen
// soundtrack, the account form's avatar row, the camera without a camera,
// the photo grid, the exit prompt's apps and the app list, and the data
// folder's files. Every flow ends on the bare game screen with a spin.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "e2e_fixture.hpp"

namespace {

const std::string kSettings = "Canvas/Box Setting/panel/";
const std::string kSettingsRows = kSettings + "body/obj_list/area_list_contain/";
const std::string kWebStore = "https://store.tavrik.example/?p=app&id=";
const std::string kOwnApp = "slot_tavrik";

// A running game and the player's hand on it.
class Player {
  public:
    explicit Player(Running_slot& game) : game_(game), d_(game) {}

    Json ask(const Json& c) { return d_.ask(c); }
    void advance(double s) { d_.advance(s); }
    void settle() { d_.settle(); }
    void key(const std::string& name) {
        EXPECT_TRUE(ask(cmd("key", {{"name", name}})).value("ok", false)) << name;
        advance(0.3);
    }
    Json object(const std::string& path, int depth = 0) {
        const Json r = ask(cmd("dump", {{"path", path}, {"depth", depth}}));
        return r.contains("object") ? r["object"] : Json();
    }
    bool exists(const std::string& path) { return object(path).is_object(); }
    std::string text(const std::string& path) {
        const Json o = object(path);
        return o.is_object() && o.contains("text") ? o["text"]["text"].get<std::string>() : "";
    }
    // A click at the middle of what `path` shows, as a finger would touch it;
    // the touch must land on it, on something inside it, or on what holds it
    // (a label takes no touches of its own), never on another window.
    void click(const std::string& path) {
        const Json o = object(path);
        ASSERT_TRUE(o.is_object()) << "nothing at " << path;
        ASSERT_TRUE(o.value("visible", false)) << path << " is not shown";
        const Json& r = o["rect"];
        const double x = r[0].get<double>() + r[2].get<double>() / 2;
        const double y = r[1].get<double>() + r[3].get<double>() / 2;
        click_at(x, y, path);
    }
    // The scroll list holding `path` moved to `to` (1 top, 0 bottom), as a
    // finger's drag would.
    void scroll(const std::string& path, double to) {
        EXPECT_TRUE(ask(cmd("scroll", {{"path", path}, {"to", to}})).value("ok", false)) << path;
        advance(0.1);
    }
    void click_at(double x, double y, std::string expected) {
        // Paths name objects without the "[n]" that picks one of a name.
        for (auto at = expected.find('['); at != std::string::npos; at = expected.find('[')) {
            expected.erase(at, expected.find(']', at) + 1 - at);
        }
        const Json reply = ask(cmd("click", {{"x", x}, {"y", y}}));
        const std::string hit = reply.value("hit", Json()).is_string()
                                    ? reply["hit"].get<std::string>()
                                    : std::string("<nothing>");
        EXPECT_TRUE(hit == expected || hit.starts_with(expected + "/") ||
                    (expected.starts_with(hit + "/") && hit.find('/', 7) != std::string::npos))
            << "the click at " << x << ", " << y << " for " << expected << " landed on " << hit;
        advance(0.3);
    }
    // The windows over the game screen, bottom first.
    std::vector<std::string> windows() {
        std::vector<std::string> out;
        const Json canvas = object("Canvas", 1);
        for (const Json& c : canvas.value("children", Json::array())) {
            if (c["name"] != "game_screen" && c.value("visible", false))
                out.push_back(c["name"].get<std::string>());
        }
        return out;
    }
    std::string top() {
        auto w = windows();
        return w.empty() ? "" : w.back();
    }
    // The back key closes the top window until none is left.
    void close_all() {
        for (int i = 0; i < 10 && !windows().empty(); ++i) key("Escape");
        EXPECT_TRUE(windows().empty());
    }
    std::vector<std::string> links() { return ask(cmd("links"))["links"]; }
    Json prefs() { return ask(cmd("prefs"))["prefs"]; }
    // The background-music player of the game.
    Json music() {
        const Json game = object("Game");
        return game.contains("audio") ? game["audio"].back() : Json();
    }
    // A spin from the bare game screen: the bet goes at the click, and the
    // board is evaluated.
    void spin() {
        ASSERT_TRUE(windows().empty()) << top();
        const int before = std::stoi(text(kAmount));
        click(kScreen + "spin_row/btn_spin");
        EXPECT_LT(std::stoi(text(kAmount)), before) << "no bet was taken";
        advance(12);
        EXPECT_EQ(text(kTitle), "Get Rewards");
    }
    // Developer mode, by three touches on the settings box's icon; the
    // settings box open again afterwards, showing its tools row.
    void developer_settings() {
        click(kScreen + "top_bar/btn_setting");
        for (int i = 0; i < 3; ++i) click(kSettings + "header/img_icon");
        EXPECT_EQ(text("Canvas/Window Msg/panel/header/title"), "Change Model App Success!!!");
        close_all();
        click(kScreen + "top_bar/btn_setting");
        scroll(kSettingsRows + "Item_Box", 0);
    }
    // The camera, from the tools row of the developer's settings box.
    void open_camera() {
        click(kSettingsRows + "Item_Box[1]/area_all_btn_extension/btn_extension");
        ASSERT_EQ(top(), "Window Camera");
    }

  private:
    Running_slot& game_;
    Slot_driver d_;
};

class FlowsE2E : public GameE2E {
  protected:
    std::vector<std::string> args_with(std::vector<std::string> extra, bool sound = false) {
        std::vector<std::string> a = game_args();
        if (sound) a.erase(std::find(a.begin(), a.end(), "--mute"));
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path p = work / name;
        std::ofstream(p) << text;
        return p;
    }
};

// ---- The soundtrack ----

TEST_F(FlowsE2E, ADeletedSoundtrackDoesNotStartAgainWhenTheSettingsClose) {
    Running_slot game(work / "run", args_with({}, true));
    ASSERT_TRUE(game.started());
    Player p(game);
    p.advance(1.5);
    ASSERT_EQ(p.music()["clip"], "background");

    p.click(kScreen + "top_bar/btn_setting");
    p.click(kSettingsRows + "list_bk_music");
    p.settle();
    ASSERT_EQ(p.top(), "Box Music");
    p.click("Canvas/Box Music/panel/body/obj_list/area_list_contain/item_bk_music_1");
    p.settle();
    EXPECT_EQ(p.top(), "Box Setting");
    EXPECT_TRUE(fs::exists(data / "music_bk"));
    EXPECT_EQ(p.music()["clip"], "music_bk");
    EXPECT_EQ(p.music()["playing"], true);
    p.click(kSettings + "header/btn_close");

    // The settings box again: its soundtrack row now deletes the track.
    p.click(kScreen + "top_bar/btn_setting");
    p.click(kSettingsRows + "list_bk_music/area_all_btn_extension/btn_extension");
    EXPECT_FALSE(fs::exists(data / "music_bk"));
    EXPECT_EQ(p.top(), "Box Setting");
    EXPECT_FALSE(p.exists(kSettingsRows + "list_bk_music/area_all_btn_extension/btn_extension"));
    p.click(kSettings + "header/btn_close");
    EXPECT_EQ(p.music()["clip"], "background");
    EXPECT_EQ(p.music()["playing"], true);

    // Sound off and on again: still the game's own music.
    p.click(kScreen + "top_bar/btn_setting");
    p.click(kSettingsRows + "sound");
    p.click(kSettingsRows + "sound");
    EXPECT_EQ(p.music()["clip"], "background");
    EXPECT_EQ(p.music()["playing"], true);
    p.click(kSettings + "header/btn_close");
    p.spin();
    EXPECT_EQ(p.music()["clip"], "background");
    EXPECT_EQ(game.finish(), 0) << game.err();
}

// ---- The account form ----

TEST_F(FlowsE2E, TheAvatarRowOfTheAccountFormOpensTheAvatarGrid) {
    Running_slot game(work / "run", game_args());
    ASSERT_TRUE(game.started());
    Player p(game);
    p.advance(1.5);
    p.click(kScreen + "top_bar/btn_user");
    p.click("Canvas/Tavrik Window/panel/buttons/btn_show_register");
    ASSERT_EQ(p.top(), "box_user_form");
    // The row itself, away from its small button at the end.
    const std::string row =
        "Canvas/box_user_form/panel/body/obj_list/area_list_contain/item_avatar";
    EXPECT_EQ(p.text(row + "/txt_name"), "Avatar");
    p.click(row + "/txt_tip");
    p.settle();
    EXPECT_EQ(p.top(), "box_list_avatar");
    p.close_all();
    p.spin();
    EXPECT_EQ(game.finish(), 0) << game.err();
}

// ---- The camera ----

TEST_F(FlowsE2E, TheShutterWithoutACameraSaysSoAndTheLibraryStaysEmpty) {
    const struct {
        const char* name;
        const char* settings;
        const char* message;
    } cases[] = {
        {"none", R"({"cameras": []})", "This device has no camera"},
        {"denied", R"({"permission": "denied"})", "The app has no permission to use the camera"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data);
        fs::create_directories(data);
        const fs::path file = write(std::string(c.name) + ".json", c.settings);
        Running_slot game(work / c.name, args_with({"--camera-settings", file.string()}));
        ASSERT_TRUE(game.started());
        Player p(game);
        p.advance(1.5);
        p.developer_settings();
        p.open_camera();
        EXPECT_FALSE(
            p.object("Canvas/Window Camera/panel/actions/btn_photo_libary").value("visible", true));
        p.click("Canvas/Window Camera/panel/actions/btn_take_photo");
        p.advance(1);
        ASSERT_EQ(p.top(), "Window Msg");
        EXPECT_EQ(p.text("Canvas/Window Msg/panel/header/title"), "Camera");
        EXPECT_EQ(p.text("Canvas/Window Msg/panel/msg_txt_area/msg_txt"), c.message);
        const Json prefs = p.prefs();
        EXPECT_FALSE(prefs.contains("leng_img_photo")) << prefs.dump();
        EXPECT_FALSE(prefs.contains("tavrik_img_photo_0"));
        p.key("Escape");
        ASSERT_EQ(p.top(), "Window Camera");
        // Still no library to open.
        EXPECT_FALSE(
            p.object("Canvas/Window Camera/panel/actions/btn_photo_libary").value("visible", true));
        p.click("Canvas/Window Camera/panel/actions/btn_close");
        p.close_all();
        p.spin();
        EXPECT_EQ(game.finish(), 0) << game.err();
    }
}

// The grid's middle button is a mark, not a button: a touch on it opens
// nothing, while a touch on the photo opens the photo adjust window.
TEST_F(FlowsE2E, ThePhotoGridsMarkOpensNothing) {
    Running_slot game(work / "run", game_args());
    ASSERT_TRUE(game.started());
    Player p(game);
    p.advance(1.5);
    p.developer_settings();
    p.open_camera();
    p.click("Canvas/Window Camera/panel/actions/btn_take_photo");
    p.advance(0.5);
    ASSERT_EQ(p.top(), "Box Setting");
    EXPECT_EQ(p.prefs()["leng_img_photo"], 1);
    p.open_camera();
    p.click("Canvas/Window Camera/panel/actions/btn_photo_libary");
    ASSERT_EQ(p.top(), "Box Photo");
    const std::string cell = "Canvas/Box Photo/panel/body/obj_grid/area_grid_contain/photo_0";
    const std::string mark = cell + "/area_all_btn_extension/btn_extension[1]";
    ASSERT_EQ(p.object(mark + "/icon")["image"]["sprite"], "icon_tavrik_all_category");
    p.click(mark);
    EXPECT_EQ(p.top(), "Box Photo");
    p.click(cell + "/img_icon");
    EXPECT_EQ(p.top(), "Window Photoshop");
    p.close_all();
    p.spin();
    EXPECT_EQ(game.finish(), 0) << game.err();
}

// ---- The maker's other apps ----

TEST_F(FlowsE2E, TheExitStripAndTheAppListOpenTheWebStoreAndLeaveTheGameOut) {
    Running_slot game(work / "run", game_args());
    ASSERT_TRUE(game.started());
    Player p(game);
    p.advance(1.5);

    // The exit prompt, by the back key on the bare game screen.
    p.key("Escape");
    p.settle();
    ASSERT_EQ(p.top(), "window_exit");
    const std::string strip = "Canvas/window_exit/panel/panel_list_app_other/area_list_app";
    const Json icons = p.object(strip, 1).value("children", Json::array());
    ASSERT_FALSE(icons.empty());
    std::vector<std::string> expected;
    for (const Json& icon : icons) {
        const std::string id = icon["name"];
        EXPECT_NE(id, kOwnApp);
        p.click(strip + "/" + id);
        expected.push_back(kWebStore + id);
        EXPECT_EQ(p.links(), expected) << id;
    }
    EXPECT_EQ(p.top(), "window_exit");
    p.click("Canvas/window_exit/panel/buttons/btn_close");
    EXPECT_TRUE(p.windows().empty());

    // The app list: every row, scrolled into view, and a download button.
    p.click(kScreen + "small_buttons/btn_tavrik_app");
    p.settle();
    ASSERT_EQ(p.top(), "box_list_app");
    const std::string body = "Canvas/box_list_app/panel/body/obj_list";
    const std::string rows = body + "/area_list_contain";
    const Json view = p.object(body)["rect"];
    const double bottom = view[1].get<double>(), height = view[3].get<double>();
    std::set<std::string> listed, clicked;
    for (double to : {1.0, 0.75, 0.5, 0.25, 0.0}) {
        p.scroll(rows, to);
        for (const Json& row : p.object(rows, 1).value("children", Json::array())) {
            const std::string id = row["name"];
            listed.insert(id);
            const Json& r = row["rect"];
            const double mid = r[1].get<double>() + r[3].get<double>() / 2;
            if (clicked.contains(id) || mid < bottom + 20 || mid > bottom + height - 20) continue;
            clicked.insert(id);
            p.click_at(r[0].get<double>() + r[2].get<double>() / 3, mid, rows + "/" + id);
            EXPECT_EQ(p.links().back(), kWebStore + id);
            if (clicked.size() == 1) {
                p.click(rows + "/" + id + "/area_all_btn_extension/btn_extension[0]");
                EXPECT_EQ(p.links().back(), kWebStore + id) << "download button";
            }
        }
    }
    EXPECT_FALSE(listed.contains(kOwnApp));
    EXPECT_EQ(clicked, listed);
    EXPECT_GE(listed.size(), 10u);
    for (const std::string& link : p.links()) EXPECT_TRUE(link.starts_with(kWebStore)) << link;
    p.click("Canvas/box_list_app/panel/header/btn_close");
    p.spin();
    EXPECT_EQ(game.finish(), 0) << game.err();
}

// ---- The data folder ----

// A link planted at the document server's database is not followed: nothing
// is made where it points, and the game plays on.
TEST_F(FlowsE2E, APlantedDatabaseLinkIsNotFollowed) {
    const fs::path outside = work / "outside.sqlite";
    fs::create_symlink(outside, data / "docstore.sqlite");
    Running_slot game(work / "run", game_args());
    ASSERT_TRUE(game.started());
    Player p(game);
    p.advance(1.5);
    p.spin();
    EXPECT_EQ(game.finish(), 0) << game.err();
    EXPECT_FALSE(fs::exists(outside));
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(fs::exists(outside.string() + suffix)) << suffix;
    EXPECT_TRUE(fs::is_symlink(data / "docstore.sqlite"));
    EXPECT_NE(game.err().find("symbolic link"), std::string::npos) << game.err();
}

// A data folder that is itself reached through a link keeps what is stored
// in it from one start to the next.
TEST_F(FlowsE2E, ADataFolderReachedThroughALinkKeepsTheBalance) {
    const fs::path via = work / "via";
    fs::create_directory_symlink(data, via);
    std::vector<std::string> args = game_args();
    *std::next(std::find(args.begin(), args.end(), "--data-dir")) = via.string();
    int balance = 0;
    {
        Running_slot game(work / "first", args);
        ASSERT_TRUE(game.started());
        Player p(game);
        p.advance(1.5);
        p.spin();
        balance = std::stoi(p.text(kAmount));
        EXPECT_EQ(game.finish(), 0) << game.err();
        EXPECT_EQ(game.err().find("kept in memory"), std::string::npos) << game.err();
    }
    Running_slot game(work / "second", args);
    ASSERT_TRUE(game.started());
    Player p(game);
    p.advance(1);
    EXPECT_EQ(std::stoi(p.text(kAmount)), balance);
    EXPECT_EQ(p.prefs()["amount"], balance);
    EXPECT_EQ(game.finish(), 0) << game.err();
}

}  // namespace
