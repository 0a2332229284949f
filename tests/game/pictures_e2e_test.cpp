// Pictures as a player meets them in the running game: the chosen avatar in
// the account form, the apps of the app list, the header's seasonal
// decoration, the camera's shot and the advertising windows' texts.
#include <map>
#include <string>
#include <vector>

#include "e2e_fixture.hpp"

namespace {

const std::string kSettingsRows = "Canvas/Box Setting/panel/body/obj_list/area_list_contain/";
const std::string kLangRows = "Canvas/Box Lang/panel/body/obj_list/area_list_contain/";
const std::string kForm = "Canvas/box_user_form/panel/body/obj_list/area_list_contain/";

class PicturesE2E : public GameE2E {
  protected:
    static Json object_at(Slot_driver& d, const std::string& path) {
        const Json r = d.ask(cmd("dump", {{"path", path}, {"depth", -1}}));
        return r.contains("object") ? r["object"] : Json::object();
    }
    // Every visible text below `root`.
    static std::vector<std::string> texts(Slot_driver& d, const std::string& root) {
        std::vector<std::string> out;
        std::function<void(const Json&)> walk = [&](const Json& o) {
            if (!o.is_object() || !o.value("visible", false)) return;
            if (o.contains("text") && o["text"].contains("text"))
                out.push_back(o["text"]["text"].get<std::string>());
            if (o.contains("children"))
                for (const Json& c : o["children"]) walk(c);
        };
        walk(object_at(d, root));
        return out;
    }
    static void choose_language(Slot_driver& d, const std::string& key) {
        d.tap("Canvas/game_screen/top_bar/btn_setting");
        d.advance(0.3);
        d.tap(kSettingsRows + "lang");
        d.settle();
        d.advance(0.3);
        d.tap(kLangRows + key);
        d.settle();
        d.advance(0.3);
        d.ask(cmd("key", {{"name", "Escape"}}));
        d.advance(0.3);
    }
    // A screenshot in portrait and one in landscape, each checked for
    // overlaps and overflow; the window is left in portrait.
    static void both_orientations(Slot_driver& d, const std::string& name) {
        d.shot(name + "_portrait.png");
        d.clean();
        d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
        d.advance(0.5);
        d.shot(name + "_landscape.png");
        d.clean();
        d.ask(cmd("resize", {{"width", 720}, {"height", 1280}}));
        d.advance(0.5);
    }
};

// The avatar row of the account form shows the picture taken from the grid
// in place of its web address, and the row keeps no empty band where the
// address was; the address is still the row's value.
TEST_F(PicturesE2E, TheAvatarRowShowsTheChosenPicture) {
    Running_slot game(work, game_args());
    ASSERT_TRUE(game.started());
    Slot_driver d(game);
    d.advance(1.5);
    for (const char* lang : {"en", "de", "vi"}) {
        SCOPED_TRACE(lang);
        if (std::string(lang) != "en") choose_language(d, lang);
        d.tap("Canvas/game_screen/top_bar/btn_user");
        d.advance(0.3);
        d.tap("Canvas/Tavrik Window/panel/buttons/btn_show_register");
        d.advance(0.3);
        d.tap(kForm + "item_avatar/area_all_btn_extension/btn_list_avatar");
        d.settle();
        d.advance(0.3);
        d.tap("Canvas/box_list_avatar/panel/body/obj_grid/area_grid_contain/Item_Box[1]");
        d.advance(0.3);

        const Json row = object_at(d, kForm + "item_avatar");
        ASSERT_TRUE(row.contains("rect"));
        const Json icon = object_at(d, kForm + "item_avatar/img_icon");
        EXPECT_TRUE(icon.value("visible", false));
        EXPECT_NE(icon["image"]["sprite"], "icon_tavrik_avatar");  // the downloaded picture
        EXPECT_FALSE(object_at(d, kForm + "item_avatar/txt_val").value("visible", true));
        for (const std::string& t : texts(d, kForm + "item_avatar"))
            EXPECT_EQ(t.find("/pictures/"), std::string::npos) << t;
        // One row of icon, title and tip: no band under the tip.
        EXPECT_LE(row["rect"][3].get<double>(), 144.0);
        const Json name = object_at(d, kForm + "item_name");
        EXPECT_GE(row["rect"][1].get<double>(),
                  name["rect"][1].get<double>() + name["rect"][3].get<double>());
        both_orientations(d, std::string("pictures_avatar_row_") + lang);
        d.ask(cmd("key", {{"name", "Escape"}}));
        d.advance(0.3);
        d.ask(cmd("key", {{"name", "Escape"}}));
        d.advance(0.3);
    }
}

}  // namespace
