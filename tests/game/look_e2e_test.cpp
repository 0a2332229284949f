// The settings box, the language chooser and the game screen as a player
// sees them in the running game: switches that say on or off, languages in
// their own words, and no English left on a screen shown in another language.
#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e_fixture.hpp"

namespace {

const std::string kSettingsRows = "Canvas/Box Setting/panel/body/obj_list/area_list_contain/";
const std::string kLangRows = "Canvas/Box Lang/panel/body/obj_list/area_list_contain/";

class LookE2E : public GameE2E {
  protected:
    static std::string label(Slot_driver& d, const std::string& path) {
        const Json o = d.ask(dump(path));
        if (!o.contains("object") || !o["object"].contains("text"))
            return std::string("<").append(path).append(">");
        return o["object"]["text"]["text"].get<std::string>();
    }
    // Every visible text below `root`, by path.
    static void collect(const Json& o, std::map<std::string, std::string>& out) {
        if (!o.is_object() || !o.value("visible", false)) return;
        if (o.contains("text") && o["text"].contains("text")) {
            const std::string t = o["text"]["text"].get<std::string>();
            if (!t.empty()) out[o["path"].get<std::string>()] = t;
        }
        if (o.contains("children"))
            for (const Json& c : o["children"]) collect(c, out);
    }
    static std::map<std::string, std::string> texts(Slot_driver& d, const std::string& root) {
        std::map<std::string, std::string> out;
        collect(d.ask(cmd("dump", {{"path", root}, {"depth", -1}}))["object"], out);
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
    // The texts of the game screen and of the windows opened from it, one
    // after another, each closed again.
    static std::map<std::string, std::string> every_screen(Slot_driver& d) {
        std::map<std::string, std::string> all;
        for (auto& [p, t] : texts(d, "Canvas")) all[p + "#start"] = t;
        // A spin puts the board's texts of a draw and of its outcome up.
        d.tap(kScreen + "spin_row/btn_spin");
        d.advance(0.2);
        for (auto& [p, t] : texts(d, "Canvas")) all[p + "#spinning"] = t;
        d.advance(12);
        for (auto& [p, t] : texts(d, "Canvas")) all[p + "#after"] = t;
        for (const char* button :
             {"small_buttons/btn_show_reward_rules", "top_bar/btn_shop", "top_bar/btn_setting"}) {
            d.tap(kScreen + button);
            d.advance(0.4);
            for (auto& [p, t] : texts(d, "Canvas")) all[p + "#" + button] = t;
            d.ask(cmd("key", {{"name", "Escape"}}));
            d.advance(0.4);
        }
        return all;
    }
};

// Sound and vibration are switches whose track and knob follow the state,
// pressed on the switch itself or on the row; the language row names the
// current language in its own words, and so does every row of the chooser.
TEST_F(LookE2E, SettingsShowSwitchesAndLanguagesInTheirOwnWords) {
    Running_slot game(work, game_args());
    ASSERT_TRUE(game.started());
    Slot_driver d(game);
    d.advance(1.5);
    d.tap("Canvas/game_screen/top_bar/btn_setting");
    d.advance(0.4);

    struct Case {
        const char* row;
        const char* key;
    };
    // Vibration has its row only where the device vibrates; the desktop has sound.
    for (const Case c : {Case{"sound", "is_sound"}}) {
        SCOPED_TRACE(c.row);
        const std::string sw = kSettingsRows + c.row + "/area_all_btn_extension/switch";
        auto look = [&] {
            const Json o = d.ask(dump(sw))["object"];
            const Json knob = d.ask(dump(sw + "/icon"))["object"];
            return std::make_pair(o["image"]["color"], knob["image"]["sprite"]);
        };
        const auto on = look();
        EXPECT_EQ(on.first, Json::array({0.839, 0.2, 0.518, 1.0}));  // the main colour
        EXPECT_EQ(on.second, "switch_on");
        d.tap(sw);
        d.advance(0.2);
        const auto off = look();
        EXPECT_NE(off.first, on.first);
        EXPECT_EQ(off.second, "switch_off");
        EXPECT_EQ(d.ask(cmd("prefs"))["prefs"][c.key], 1);
        d.tap(kSettingsRows + c.row);  // the row switches it too
        d.advance(0.2);
        EXPECT_EQ(look(), on);
        EXPECT_EQ(d.ask(cmd("prefs"))["prefs"][c.key], 0);
    }
    EXPECT_EQ(label(d, kSettingsRows + "lang/txt_side"), "English");
    d.shot("look_settings_portrait.png");
    d.clean();
    d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
    d.advance(0.5);
    d.shot("look_settings_landscape.png");
    d.clean();
    d.ask(cmd("resize", {{"width", 720}, {"height", 1280}}));
    d.advance(0.5);

    d.tap(kSettingsRows + "lang");
    d.settle();
    d.advance(0.3);
    const std::map<std::string, std::string> own = {{"en", "English"},
                                                    {"de", "Deutsch"},
                                                    {"fr", "Français"},
                                                    {"es", "Español"},
                                                    {"vi", "Tiếng Việt"}};
    for (const auto& [key, name] : own) {
        EXPECT_EQ(label(d, kLangRows + key + "/txt_name"), name);
        EXPECT_EQ(label(d, kLangRows + key + "/txt_tip"), key);
    }
    d.shot("look_languages_portrait.png");
    d.clean();
    d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
    d.advance(0.5);
    d.shot("look_languages_landscape.png");
    d.tap(kLangRows + "de");
    d.settle();
    d.advance(0.3);
    // The open box follows the switch: its language row now says Deutsch.
    EXPECT_EQ(label(d, kSettingsRows + "lang/txt_side"), "Deutsch");
    EXPECT_EQ(label(d, kSettingsRows + "lang/txt_tip"), "de");
    d.shot("look_settings_de_landscape.png");
    d.ask(cmd("key", {{"name", "Escape"}}));
    d.advance(0.3);
    d.shot("look_game_de_landscape.png");
    d.ask(cmd("resize", {{"width", 720}, {"height", 1280}}));
    d.advance(0.5);
    d.shot("look_game_de_portrait.png");
}

// Erasing all data asks first, with a Yes in the danger colour beside a
// quieter No; the row itself reads as a warning.
TEST_F(LookE2E, ErasingAllDataLooksDestructive) {
    Running_slot game(work, game_args());
    ASSERT_TRUE(game.started());
    Slot_driver d(game);
    d.advance(1.5);
    d.tap("Canvas/game_screen/top_bar/btn_setting");
    d.advance(0.4);
    const Json rows =
        d.ask(cmd("dump", {{"path", kSettingsRows.substr(0, kSettingsRows.size() - 1)},
                           {"depth", 1}}))["object"]["children"];
    ASSERT_FALSE(rows.empty());
    // The last row; rows of one name are told apart by their number.
    int same_name = 0;
    for (const Json& r : rows) same_name += r["name"] == rows.back()["name"] ? 1 : 0;
    std::string erase = kSettingsRows + rows.back()["name"].get<std::string>();
    if (same_name > 1) erase.append("[").append(std::to_string(same_name - 1)).append("]");
    const Json title = d.ask(dump(erase + "/txt_name"))["object"]["text"];
    EXPECT_EQ(title["text"], "Clear all application data");
    const Json ink = title["color"];
    EXPECT_GT(ink[0].get<double>(), ink[1].get<double>() + 0.2) << ink;  // reddish
    d.ask(cmd("scroll", {{"path", erase}, {"to", 0.0}}));
    d.advance(0.2);
    d.tap(erase);
    d.advance(0.4);
    // The answer buttons of the open question, in order.
    auto answers = [&d] {
        std::vector<Json> found;
        std::function<void(const Json&)> walk = [&](const Json& o) {
            if (!o.value("visible", false)) return;
            const std::string path = o.value("path", std::string());
            if (o.contains("button") && path.find("panel_msg_btn/") != std::string::npos)
                found.push_back(o);
            if (o.contains("children"))
                for (const Json& c : o["children"]) walk(c);
        };
        walk(d.ask(cmd("dump", {{"path", "Canvas"}, {"depth", -1}}))["object"]);
        return found;
    };
    const std::vector<Json> buttons = answers();
    ASSERT_EQ(buttons.size(), 2u);
    const Json yes = buttons[0]["image"]["color"], no = buttons[1]["image"]["color"];
    EXPECT_NE(yes, no);
    EXPECT_GT(yes[0].get<double>(), yes[1].get<double>() + 0.4) << yes;  // red
    d.shot("look_erase_question_portrait.png");
    d.clean();
    // No leaves everything as it was: the question goes, the box stays.
    d.tap(buttons[1]["path"]);
    d.advance(0.6);
    EXPECT_TRUE(answers().empty());
    EXPECT_TRUE(d.ask(dump("Canvas/Box Setting")).contains("object"));
}

// The game screen and the windows opened from it, shown in German and in
// Vietnamese, keep no text of the English screen at the same place, apart
// from names, numbers and words that are the same in that language.
TEST_F(LookE2E, NoEnglishTextIsLeftInAnotherLanguage) {
    Running_slot game(work, game_args());
    ASSERT_TRUE(game.started());
    Slot_driver d(game);
    d.advance(1.5);
    const auto english = every_screen(d);
    ASSERT_GT(english.size(), 60u);
    // The same in every language: the game's and the advertised apps' names,
    // the symbol of a draw and words these languages borrow.
    const std::set<std::string> same = {"Lucky Slots", "Space Runner", "AUTO", "Ad",
                                        "Apps",        "Online",       "Shop", "Panda",
                                        "Orange",      "Diamant",      "Tiger"};
    // Every English text: of the screens just seen and of the English pack.
    std::set<std::string> english_texts;
    for (const auto& [path, text] : english) english_texts.insert(text);
    const Json seed = engine::parse_json(read_file(DOCSTORE_DEMO_SEED));
    for (const auto& [key, field] : seed["lang_app"]["en"].items())
        english_texts.insert(field.value("stringValue", std::string()));
    for (const char* key : {"de", "vi"}) {
        SCOPED_TRACE(key);
        choose_language(d, key);
        const auto shown = every_screen(d);
        ASSERT_GT(shown.size(), 60u);
        for (const auto& [path, text] : shown) {
            const bool wordy = std::count_if(text.begin(), text.end(),
                                             [](unsigned char c) { return std::isalpha(c); }) >= 3;
            if (!wordy || same.contains(text)) continue;
            EXPECT_FALSE(english_texts.contains(text)) << path << ": \"" << text << "\" is English";
        }
    }
}

}  // namespace
