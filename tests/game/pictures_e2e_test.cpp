// Pictures as a player meets them in the running game: the chosen avatar in
// the account form, the apps of the app list, the header's seasonal
// decoration, the camera's shot and the advertising windows' texts.
#include <cctype>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e_fixture.hpp"

namespace {

// Each test starts the game, taps through it by object path and judges the JSON dumps of what is
// on the canvas, with screenshots taken along the way. The shared helpers read subtrees, clear
// advertisements out of the way, switch the language and repeat a check in both orientations.
// Expected wording comes from the language packs in the seed file, not from literals here. Most
// steps assume the bare game screen in portrait, so rounds that share a game close their windows
// and turn the screen back before the next one.
const std::string kSettingsRows = "Canvas/Box Setting/panel/body/obj_list/area_list_contain/";
const std::string kLangRows = "Canvas/Box Lang/panel/body/obj_list/area_list_contain/";
const std::string kForm = "Canvas/box_user_form/panel/body/obj_list/area_list_contain/";

class PicturesE2E : public GameE2E {
  protected:
    // The whole subtree at `path`. A missing object comes back as an empty JSON object, so callers
    // can go on to use value() and contains() without a separate check; the default they pass
    // decides whether absence fails the test.
    static Json object_at(Slot_driver& d, const std::string& path) {
        const Json r = d.ask(cmd("dump", {{"path", path}, {"depth", -1}}));
        return r.contains("object") ? r["object"] : Json::object();
    }
    // Every visible text below `root`.
    static std::vector<std::string> texts(Slot_driver& d, const std::string& root) {
        std::vector<std::string> out;
        // A hidden object ends the walk there, so a text that is itself marked visible under a
        // hidden parent is not collected.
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
    // True for hidden objects too: this asks whether the object is there, not whether it can be
    // seen.
    static bool exists(Slot_driver& d, const std::string& path) {
        return d.ask(dump(path)).contains("object");
    }
    // An advertisement that took this press's turn: waited out and closed.
    static void dismiss_ads(Slot_driver& d) {
        if (exists(d, "Ads/ad_fullscreen")) {
            d.advance(6);
            d.tap("Ads/ad_fullscreen/btn_close_ad");
            d.advance(0.5);
        }
        if (exists(d, "Canvas/window_ads")) {
            d.advance(6);
            d.tap("Canvas/window_ads_doe/panel/buttons/btn_close");
            d.advance(0.5);
        }
    }
    // The back key on the top window until only the game screen is left.
    static void close_windows(Slot_driver& d) {
        // The canvas is read again before every press, and the walk stops once no visible child
        // but the game screen remains. Eight rounds bound the loop should a window refuse to
        // close.
        for (int i = 0; i < 8; ++i) {
            bool open = false;
            for (const Json& c : object_at(d, "Canvas").value("children", Json::array()))
                open = open || (c["name"] != "game_screen" && c.value("visible", false));
            if (!open) return;
            d.ask(cmd("key", {{"name", "Escape"}}));
            d.advance(0.3);
        }
    }
    // Needs the bare game screen and returns to it. An advertisement may come up when a window
    // opens and would cover the next row to tap, so both openings are followed by a dismissal.
    // Picking a language leaves the settings box on top, which the one Escape closes.
    static void choose_language(Slot_driver& d, const std::string& key) {
        d.tap("Canvas/game_screen/top_bar/btn_setting");
        d.advance(0.3);
        dismiss_ads(d);
        d.tap(kSettingsRows + "lang");
        d.settle();
        d.advance(0.3);
        dismiss_ads(d);
        d.tap(kLangRows + key);
        d.settle();
        d.advance(0.3);
        d.ask(cmd("key", {{"name", "Escape"}}));
        d.advance(0.3);
    }
    // A screenshot in portrait and one in landscape, each checked for
    // overlaps and overflow; the window is left in portrait.
    static void readable(Slot_driver& d, const std::string& window) {
        // Without a window path the contrast check is left out.
        if (window.empty()) return;
        const Json r = d.ask(cmd("contrast_check", {{"path", window}}));
        EXPECT_EQ(r["problems"], 0) << r.dump(2);
    }
    // Expects portrait on entry, since the first picture is taken without a resize.
    static void both_orientations(Slot_driver& d, const std::string& name,
                                  const std::string& window = "") {
        d.shot(name + "_portrait.png");
        d.clean();
        readable(d, window);
        // The half second after each resize lets the layout follow before it is photographed and
        // measured.
        d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
        d.advance(0.5);
        d.shot(name + "_landscape.png");
        d.clean();
        readable(d, window);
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
    // English comes first because the game starts in it. Later rounds switch in the same running
    // game, so every round has to end on the bare game screen.
    for (const char* lang : {"en", "de", "vi"}) {
        SCOPED_TRACE(lang);
        if (std::string(lang) != "en") choose_language(d, lang);
        d.tap("Canvas/game_screen/top_bar/btn_user");
        d.settle();
        d.advance(0.3);
        dismiss_ads(d);
        d.tap("Canvas/Tavrik Window/panel/buttons/btn_show_register");
        d.advance(0.3);
        d.tap(kForm + "item_avatar/area_all_btn_extension/btn_list_avatar");
        d.settle();
        d.advance(0.3);
        // Numbers in brackets count from 0 among siblings of one name, so this is the grid's
        // second picture.
        d.tap("Canvas/box_list_avatar/panel/body/obj_grid/area_grid_contain/Item_Box[1]");
        d.advance(0.3);

        const Json row = object_at(d, kForm + "item_avatar");
        ASSERT_TRUE(row.contains("rect"));
        const Json icon = object_at(d, kForm + "item_avatar/img_icon");
        // The defaults are chosen so that a missing object fails: the icon counts as hidden when
        // absent, while the text field below counts as visible.
        EXPECT_TRUE(icon.value("visible", false));
        EXPECT_NE(icon["image"]["sprite"], "icon_tavrik_avatar");  // the downloaded picture
        EXPECT_FALSE(object_at(d, kForm + "item_avatar/txt_val").value("visible", true));
        // Hiding the value field alone would not prove the address is gone, so every visible text
        // of the row is searched for a piece of it.
        for (const std::string& t : texts(d, kForm + "item_avatar"))
            EXPECT_EQ(t.find("/pictures/"), std::string::npos) << t;
        // One row of icon, title and tip: no band under the tip.
        EXPECT_LE(row["rect"][3].get<double>(), 144.0);
        const Json name = object_at(d, kForm + "item_name");
        // The y axis points up, so a rectangle's y is its bottom edge. The avatar row must sit
        // wholly above the name row: with the name row at y 300 and 120 high, the avatar row may
        // start no lower than 420.
        EXPECT_GE(row["rect"][1].get<double>(),
                  name["rect"][1].get<double>() + name["rect"][3].get<double>());
        both_orientations(d, std::string("pictures_avatar_row_") + lang, "Canvas/box_user_form");
        // Two windows are open, the form and the account window it was reached from, so it takes
        // two presses.
        d.ask(cmd("key", {{"name", "Escape"}}));
        d.advance(0.3);
        d.ask(cmd("key", {{"name", "Escape"}}));
        d.advance(0.3);
    }
}

// The app list's rows show each app's picture (or, without one, a picture of
// its kind), its name and two buttons that say what they do in the player's
// language; the exit strip's icons are pictures too.
TEST_F(PicturesE2E, TheAppListShowsPicturesNamesAndLabelledButtons) {
    const Json seed = engine::parse_json(read_file(DOCSTORE_DEMO_SEED));
    auto pack_text = [&](const std::string& lang, const std::string& key) {
        return seed["lang_app"][lang][key].value("stringValue", std::string("<none>"));
    };
    Running_slot game(work, game_args());
    ASSERT_TRUE(game.started());
    Slot_driver d(game);
    d.advance(1.5);
    const std::string rows = "Canvas/box_list_app/panel/body/obj_list/area_list_contain";
    for (const char* lang : {"en", "de", "vi", "es"}) {
        SCOPED_TRACE(lang);
        if (std::string(lang) != "en") choose_language(d, lang);
        d.tap(kScreen + "small_buttons/btn_tavrik_app");
        d.settle();
        d.advance(0.5);
        d.settle();
        dismiss_ads(d);
        const Json list = object_at(d, rows);
        ASSERT_TRUE(list.contains("children"));
        ASSERT_GE(list["children"].size(), 8u);
        for (const Json& row : list["children"]) {
            const std::string id = row["name"];
            SCOPED_TRACE(id);
            // The row's parts are looked up by name, so the checks do not depend on the order of
            // its children.
            std::map<std::string, Json> part;
            for (const Json& c : row["children"]) part[c["name"]] = c;
            EXPECT_TRUE(part["img_icon"].value("visible", false));
            EXPECT_FALSE(part["img_icon"]["image"]["sprite"].is_null());
            const std::string title = part["txt_name"]["text"]["text"];
            EXPECT_FALSE(title.empty());
            // An underscore is taken as the sign of an identifier shown where a readable name
            // belongs.
            EXPECT_EQ(title.find('_'), std::string::npos) << title;
            std::vector<std::string> labels;
            // Labels sit one level below the buttons. Hidden ones are skipped, so a button that
            // shows just an icon adds nothing and the comparison below comes up short.
            for (const Json& b : part["area_all_btn_extension"]["children"]) {
                for (const Json& c : b["children"]) {
                    if (c["name"] == "txt_label" && c.value("visible", false))
                        labels.push_back(c["text"]["text"]);
                }
            }
            // Comparing whole vectors fixes the number of labels and their order as well as the
            // words: get first, then share.
            EXPECT_EQ(labels, (std::vector<std::string>{pack_text(lang, "app_get"),
                                                        pack_text(lang, "share")}));
        }
        both_orientations(d, std::string("pictures_app_list_") + lang, "Canvas/box_list_app");
        d.ask(cmd("key", {{"name", "Escape"}}));
        d.advance(0.3);
    }
    // The exit prompt's strip: each icon shows its downloaded picture.
    d.ask(cmd("key", {{"name", "Escape"}}));
    d.settle();
    d.advance(0.5);
    d.settle();
    dismiss_ads(d);
    const Json strip = object_at(d, "Canvas/window_exit/panel/panel_list_app_other/area_list_app");
    ASSERT_TRUE(strip.contains("children"));
    ASSERT_GE(strip["children"].size(), 7u);
    // Finds a visible image named "icon" at any depth. The sprite has to be a string other than
    // "null", so an image object with nothing assigned does not count. It is a std::function
    // because it calls itself.
    std::function<bool(const Json&)> has_picture = [&](const Json& o) {
        if (o.contains("image") && o["image"]["sprite"].is_string() &&
            o["image"]["sprite"] != "null" && o.value("visible", false) && o["name"] == "icon")
            return true;
        if (o.contains("children"))
            for (const Json& c : o["children"])
                if (has_picture(c)) return true;
        return false;
    };
    for (const Json& icon : strip["children"]) EXPECT_TRUE(has_picture(icon)) << icon.dump();
    both_orientations(d, "pictures_exit_strip", "Canvas/window_exit");
}

// A box's header wears the season's garland along its top edge, inside the
// header and clear of its icon; which one shows follows the calendar month
// (none from March to September).
TEST_F(PicturesE2E, TheSeasonsDecorationHangsAlongTheHeader) {
    // Local time decides the month. tm_mon counts from 0, so January is 0 + 1 = 1 and December 11
    // + 1 = 12. Months without a case leave `expected` empty, which the loop below reads as no
    // decoration.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    const int month = tm.tm_mon + 1;
    std::string expected;
    if (month == 1) expected = "obj_hat_new_year";
    if (month == 2) expected = "obj_hat_valentine";
    if (month == 10) expected = "obj_hat_halloween";
    if (month == 11 || month == 12) expected = "obj_hat_noel";

    Running_slot game(work, game_args());
    ASSERT_TRUE(game.started());
    Slot_driver d(game);
    d.advance(1.5);
    d.tap("Canvas/game_screen/top_bar/btn_setting");
    d.advance(0.4);
    dismiss_ads(d);
    const std::string header = "Canvas/Box Setting/panel/header";
    for (const char* orientation : {"portrait", "landscape"}) {
        SCOPED_TRACE(orientation);
        // The box stays open while the screen turns, so the landscape round tests a header laid
        // out again, not one newly built. The header is dumped afresh each round for the same
        // reason.
        if (std::string(orientation) == "landscape") {
            d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
            d.advance(0.5);
        }
        const Json band = object_at(d, header);
        ASSERT_TRUE(band.contains("children"));
        // All visible decorations are gathered, not just the expected one, so two seasons showing
        // at once fail the size check.
        std::vector<Json> shown;
        Json icon;
        for (const Json& c : band["children"]) {
            const std::string name = c["name"];
            if (name.starts_with("obj_hat_") && c.value("visible", false)) shown.push_back(c);
            if (name == "img_icon") icon = c;
        }
        // Outside the decorated months there is nothing to measure, so the round ends here, before
        // the screenshot and the contrast check.
        if (expected.empty()) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        const Json& hat = shown[0];
        EXPECT_EQ(hat["name"], expected);
        EXPECT_EQ(hat["image"]["sprite"], "garland");  // drawn, not a pictograph
        const auto r = [](const Json& o, int i) { return o["rect"][i].get<double>(); };
        // Along the header's top edge, as wide as the header, inside it.
        EXPECT_DOUBLE_EQ(r(hat, 0), r(band, 0));
        // With y up, y plus height is the top edge. For a header at y 1100 and 120 high, a garland
        // 24 high must start at 1196 so that both end at 1220.
        EXPECT_DOUBLE_EQ(r(hat, 2), r(band, 2));
        EXPECT_DOUBLE_EQ(r(hat, 1) + r(hat, 3), r(band, 1) + r(band, 3));
        EXPECT_LE(r(hat, 3), 24.0);
        // Above the icon, not on it.
        ASSERT_TRUE(icon.contains("rect"));
        // Continuing those numbers, the icon's top edge may reach 1196 at most, where the garland
        // begins.
        EXPECT_LE(r(icon, 1) + r(icon, 3), r(hat, 1));
        d.shot(std::string("pictures_season_header_") + orientation + ".png");
        d.clean();
        readable(d, header);
    }
}

// A shot flashes the screen white for a moment and then says, in the
// player's language, that the photo was saved; both go by themselves.
TEST_F(PicturesE2E, AShotFlashesAndSaysItWasSaved) {
    const Json seed = engine::parse_json(read_file(DOCSTORE_DEMO_SEED));
    Running_slot game(work, game_args());
    ASSERT_TRUE(game.started());
    Slot_driver d(game);
    d.advance(1.5);
    // Developer mode, by three touches on the settings box's icon.
    d.tap("Canvas/game_screen/top_bar/btn_setting");
    d.advance(0.3);
    dismiss_ads(d);
    for (int i = 0; i < 3; ++i) d.tap("Canvas/Box Setting/panel/header/img_icon");
    d.advance(0.3);
    // The rounds below begin with a tap on the game screen's own button, which an open window
    // would cover.
    close_windows(d);
    const std::string notice = "Notices/shot_notice";
    // Counts over all six rounds. They share one game and its stored preferences, so the saved
    // number must keep growing and is compared with this total, not with 1.
    int shots = 0;
    for (const char* lang : {"en", "de", "vi"}) {
        for (const char* orientation : {"portrait", "landscape"}) {
            SCOPED_TRACE(std::string(lang) + " " + orientation);
            // The language changes once, in its portrait round, and the landscape round keeps it.
            if (std::string(orientation) == "portrait" && std::string(lang) != "en")
                choose_language(d, lang);
            d.tap("Canvas/game_screen/top_bar/btn_setting");
            d.advance(0.3);
            dismiss_ads(d);
            // The row has to be scrolled into reach before it can be tapped.
            d.ask(cmd("scroll", {{"path", kSettingsRows + "Item_Box"}, {"to", 0.0}}));
            d.advance(0.2);
            d.tap(kSettingsRows + "Item_Box[1]/area_all_btn_extension/btn_extension");
            d.advance(0.5);
            ASSERT_TRUE(exists(d, "Canvas/Window Camera"));
            d.tap("Canvas/Window Camera/panel/actions/btn_take_photo");
            // Steps one frame at a time, for two seconds at most (120 / 60), and stops at the
            // first frame that has the notice. A coarser step could land after the flash has faded
            // and miss what is checked next.
            for (int i = 0; i < 120 && !exists(d, notice); ++i) d.advance(1.0 / 60);
            ASSERT_TRUE(exists(d, notice)) << "no sign of the shot";
            ++shots;
            EXPECT_EQ(d.ask(cmd("prefs"))["prefs"]["leng_img_photo"], shots);
            // At once: a bright flash over the whole screen.
            const Json flash = object_at(d, notice + "/flash");
            // Index 3 of a colour is its alpha.
            EXPECT_GT(flash["image"]["color"][3].get<double>(), 0.5);
            EXPECT_DOUBLE_EQ(flash["rect"][2].get<double>(), object_at(d, "Canvas")["rect"][2]);
            // Then the flash is gone and the note reads the pack's words.
            d.advance(0.5);
            // The flash object is still there with alpha 0, so it is the colour that is read and
            // not whether the object exists.
            EXPECT_DOUBLE_EQ(object_at(d, notice + "/flash")["image"]["color"][3].get<double>(),
                             0.0);
            const Json words = object_at(d, notice + "/note/txt_saved");
            EXPECT_TRUE(words.value("visible", false));
            EXPECT_EQ(words["text"]["text"],
                      seed["lang_app"][lang]["camera_saved"].value("stringValue", "<none>"));
            EXPECT_GT(words["text"]["color"][3].get<double>(), 0.9);
            const Json problems = d.ask(cmd("layout_check", {{"path", "Notices"}}));
            EXPECT_EQ(problems["problems"], 0) << problems.dump(2);
            d.shot(std::string("pictures_shot_saved_") + lang + "_" + orientation + ".png");
            // The notice must be removed, not merely faded out, because a hidden object would
            // still be found.
            d.advance(2.5);
            EXPECT_FALSE(exists(d, notice)) << "the note stays";
            close_windows(d);
            // Turns the screen for the coming round: to landscape after portrait, and back to
            // portrait before the next language. Without this the round's label and the real
            // orientation would drift apart.
            if (std::string(orientation) == "portrait") {
                d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
            } else {
                d.ask(cmd("resize", {{"width", 720}, {"height", 1280}}));
            }
            d.advance(0.5);
        }
    }
}

// The advertising windows speak the player's language: the consent form,
// the full-screen advertisement's labels and countdown, and the house
// advertisement window, each read from the packs and laid out cleanly.
TEST_F(PicturesE2E, AdvertisingWindowsSpeakThePlayersLanguage) {
    const Json seed = engine::parse_json(read_file(DOCSTORE_DEMO_SEED));
    auto args = [this](const std::string& ads) {
        std::vector<std::string> a = game_args();
        a.insert(a.end(), {"--ad-settings", ads});
        return a;
    };
    // A missing text yields its path in brackets, so a failed comparison names the object that was
    // not found.
    auto text = [](Slot_driver& d, const std::string& path) {
        const Json o = object_at(d, path);
        return o.contains("text") ? o["text"]["text"].get<std::string>() : "<" + path + ">";
    };
    // Sets each size itself, so it works from either orientation, and leaves the window open and
    // the screen in portrait for the steps that follow.
    auto check_window = [](Slot_driver& d, const std::string& root, const std::string& shot) {
        for (const char* orientation : {"portrait", "landscape"}) {
            const bool wide = std::string(orientation) == "landscape";
            d.ask(cmd("resize", {{"width", wide ? 1280 : 720}, {"height", wide ? 720 : 1280}}));
            d.advance(0.3);
            d.shot(shot + "_" + orientation + ".png");
            const Json layout = d.ask(cmd("layout_check", {{"path", root}}));
            EXPECT_EQ(layout["problems"], 0) << root << " " << orientation << layout.dump(2);
            const Json ink = d.ask(cmd("contrast_check", {{"path", root}}));
            EXPECT_EQ(ink["problems"], 0) << orientation << ink.dump(2);
        }
        d.ask(cmd("resize", {{"width", 720}, {"height", 1280}}));
        d.advance(0.3);
    };
    // English has to stay first: it has no run that selects it, and a language chosen for a later
    // round would otherwise still be in force.
    for (const std::string lang : {"en", "de", "vi"}) {
        SCOPED_TRACE(lang);
        auto pack = [&](const char* key) {
            return seed["lang_app"][lang][key].value("stringValue", std::string("<none>"));
        };
        // The two runs below never pick a language, yet expect this one's words. They rely on the
        // choice this run stores, so it is made to quit and is waited for before the next game
        // starts.
        if (lang != "en") {
            Running_slot game(work / ("lang_" + lang), game_args());
            ASSERT_TRUE(game.started());
            Slot_driver d(game);
            d.advance(1.5);
            choose_language(d, lang);
            d.ask(cmd("quit"));
            EXPECT_EQ(game.finish(), 0);
        }
        {
            Running_slot game(work / ("consent_" + lang), args("consent=required,consent_form=1"));
            ASSERT_TRUE(game.started());
            Slot_driver d(game);
            d.advance(2.5);
            d.settle();
            d.advance(0.3);
            const std::string form = "Ads/consent_form/panel/";
            ASSERT_TRUE(exists(d, "Ads/consent_form"));
            EXPECT_EQ(text(d, form + "header/title"), pack("ad_consent_title"));
            EXPECT_EQ(text(d, form + "txt_consent_area/txt_consent"), pack("ad_consent_text"));
            EXPECT_EQ(text(d, form + "buttons/btn_refuse/label"), pack("ad_consent_no"));
            EXPECT_EQ(text(d, form + "buttons/btn_consent/label"), pack("ad_consent_yes"));
            check_window(d, "Ads/consent_form", "pictures_ad_consent_" + lang);
            // The form must be answered before the game screen's buttons can be used.
            d.tap(form + "buttons/btn_consent");
            d.advance(0.5);
            // Windows opened one after another until one takes an advertisement's turn.
            for (int i = 0; i < 8 && !exists(d, "Ads/ad_fullscreen"); ++i) {
                d.tap("Canvas/game_screen/top_bar/btn_setting");
                d.settle();
                d.advance(0.3);
                // Looks before closing: once the advertisement is up it has to stay for the checks
                // below, and close_windows would go on pressing Escape.
                if (exists(d, "Ads/ad_fullscreen")) break;
                close_windows(d);
            }
            ASSERT_TRUE(exists(d, "Ads/ad_fullscreen"));
            d.advance(1.2);
            EXPECT_EQ(text(d, "Ads/ad_fullscreen/txt_badge"), pack("ad_label"));
            EXPECT_EQ(text(d, "Ads/ad_fullscreen/card/btn_learn_more/label"),
                      pack("ad_learn_more"));
            // The number changes with time, so the sentence is compared in pieces. For a pack text
            // "Close in {n}" the marker is at 9: the first nine characters must match and the
            // tenth must be a digit. What follows the number is not compared.
            const std::string count = pack("ad_countdown");
            const std::string shown = text(d, "Ads/ad_fullscreen/txt_countdown");
            const std::size_t at = count.find("{n}");
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(shown.substr(0, at), count.substr(0, at)) << shown;
            // Guards the index on the next line against a text that ends where the number should
            // begin.
            ASSERT_GT(shown.size(), at);
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(shown[at]))) << shown;
            check_window(d, "Ads/ad_fullscreen", "pictures_ad_fullscreen_" + lang);
        }
        {
            // With this setting the full-screen advertisement is not what the run waits for: the
            // house window on the canvas is expected in its place, again within eight openings of
            // the settings box.
            Running_slot game(work / ("house_" + lang), args("fill_interstitial=0"));
            ASSERT_TRUE(game.started());
            Slot_driver d(game);
            d.advance(1.5);
            for (int i = 0; i < 8 && !exists(d, "Canvas/window_ads"); ++i) {
                d.tap("Canvas/game_screen/top_bar/btn_setting");
                d.settle();
                d.advance(0.3);
                if (exists(d, "Canvas/window_ads")) break;
                close_windows(d);
            }
            ASSERT_TRUE(exists(d, "Canvas/window_ads"));
            const std::string win = "Canvas/window_ads/panel/";
            EXPECT_EQ(text(d, win + "header/title"), pack("ad_house_title"));
            EXPECT_EQ(text(d, win + "buttons/btn_close/label"), pack("close"));
            EXPECT_EQ(text(d, win + "buttons/btn_download/label"), pack("ad_download"));
            check_window(d, "Canvas/window_ads", "pictures_ad_house_" + lang);
        }
    }
}

}  // namespace
