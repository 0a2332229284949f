// The game with --control gamepad, played with its keys alone: up and down
// walk, "S" (a) presses, "A" (b) closes the top window, "Return" (start)
// spins. Every step reads which object is selected from the game itself.
#include "e2e_fixture.hpp"

namespace {

const std::string kList = "Canvas/Box Setting/panel/body/obj_list/area_list_contain";
const std::string kPadPanel = "Canvas/Window_Gamepad/panel_gamepad";

class Gamepad_player {
  public:
    explicit Gamepad_player(Slot_driver& d) : d_(d) {}

    // A key's tap, and a frame or two for it to be read.
    void key(const char* name) {
        EXPECT_TRUE(d_.ask(cmd("key", {{"name", name}})).value("ok", false)) << name;
        d_.advance(0.1);
    }
    void down() { key("DownArrow"); }
    void up() { key("UpArrow"); }
    // "a" and then the walk's wait before it presses, and a little more.
    void press() {
        key("S");
        d_.advance(0.5);
    }
    void back() {
        key("A");
        d_.advance(0.3);
    }
    // The path of the selected object; empty when none is.
    std::string selected() {
        const Json r = d_.ask(dump("Canvas"));
        return r.contains("selected") && r["selected"].is_string()
                   ? r["selected"].get<std::string>()
                   : "";
    }
    // The selected object as dumped (its path may name several: rows share
    // names, so the list is searched for the one marked selected).
    Json selected_object(const std::string& under) {
        const Json r = d_.ask(cmd("dump", {{"path", under}, {"depth", 3}}));
        if (!r.contains("object")) return nullptr;
        std::vector<Json> todo{r["object"]};
        while (!todo.empty()) {
            Json o = todo.back();
            todo.pop_back();
            if (o.value("selected", false)) return o;
            if (o.contains("children")) {
                for (const auto& c : o["children"]) todo.push_back(c);
            }
        }
        return nullptr;
    }
    // The title of the selected row of the settings box; empty when the
    // selection is on none of its rows.
    std::string selected_row_title() {
        const Json row = selected_object(kList);
        if (!row.is_object() || !row.contains("children")) return "";
        for (const auto& c : row["children"]) {
            if (c.value("name", "") == "txt_name") return c["text"]["text"].get<std::string>();
        }
        return "";
    }
    // Walks down the settings box to the row titled `title`; false when a
    // whole round never reaches it.
    bool walk_to_row(const std::string& title) {
        for (int i = 0; i < 40; ++i) {
            if (selected_row_title() == title) return true;
            down();
        }
        return false;
    }
    bool walk_to(const std::string& path) {
        for (int i = 0; i < 40; ++i) {
            if (selected() == path) return true;
            down();
        }
        return false;
    }
    bool is_visible(const std::string& path) {
        const Json r = d_.ask(cmd("dump", {{"path", path}, {"depth", 0}}));
        return r.contains("object") && r["object"].value("visible", false);
    }
    bool exists(const std::string& path) {
        return d_.ask(cmd("dump", {{"path", path}, {"depth", 0}})).value("ok", false);
    }
    std::string text(const std::string& path) {
        const Json r = d_.ask(cmd("dump", {{"path", path}, {"depth", 0}}));
        if (!r.contains("object") || !r["object"].contains("text")) return "";
        return r["object"]["text"].value("text", "");
    }

  private:
    Slot_driver& d_;
};

void expect_png(const fs::path& file, int w, int h) {
    ASSERT_TRUE(fs::exists(file)) << file;
    const auto img = engine::decode_image(read_file(file));
    ASSERT_TRUE(img) << file;
    EXPECT_EQ(img->width, w) << file;
    EXPECT_EQ(img->height, h) << file;
}

// Clearing all data from the settings box keeps the gamepad's own row, which
// still opens its window; on the game screen the walk at the lowest bet and
// the most lines never stops on a hidden stepper button, a button hidden
// while selected hands the selection on, and the walk ends in a spin with no
// window left over the game.
class GamepadE2E : public GameE2E {};

TEST_F(GamepadE2E, AGamepadPlayerClearsAllDataAndStillReachesEveryControl) {
    std::vector<std::string> args = game_args();
    args.insert(args.end(), {"--control", "gamepad"});
    Running_slot game(work / "pad", args);
    ASSERT_TRUE(game.started());
    Slot_driver d(game);
    Gamepad_player pad(d);
    fs::create_directories(SLOT_SHOTS_DIR);
    d.advance(1.5);

    // The lowest bet and the most lines: their "-" and "+" are hidden, and a
    // whole round of the screen never stops on them, from the start on.
    const std::string spin = kScreen + "spin_row/btn_spin";
    const std::string bet_minus = kScreen + "steppers/bet_stepper/obj_btn_remove_best";
    const std::string lines_plus = kScreen + "steppers/line_stepper/obj_btn_add_line";
    const std::string lines_minus = kScreen + "steppers/line_stepper/obj_btn_remove_line";
    auto screen_round = [&](const char* when) {
        ASSERT_EQ(pad.selected(), spin) << when;
        ASSERT_FALSE(pad.is_visible(bet_minus)) << when;
        ASSERT_FALSE(pad.is_visible(lines_plus)) << when;
        std::vector<std::string> round;
        for (int i = 0; i < 20; ++i) {
            pad.down();
            const std::string at = pad.selected();
            ASSERT_FALSE(at.empty()) << when << ", step " << i;
            EXPECT_TRUE(pad.is_visible(at)) << when << ": " << at;
            if (at == spin) break;
            round.push_back(at);
        }
        EXPECT_EQ(round.size(), 12u) << when << ": every shown control of the screen once";
        EXPECT_EQ(std::count(round.begin(), round.end(), bet_minus), 0) << when;
        EXPECT_EQ(std::count(round.begin(), round.end(), lines_plus), 0) << when;
    };
    screen_round("at the start");
    d.shot("gamepad_spin_portrait.png");
    pad.up();  // from the first to the last: the settings
    ASSERT_EQ(pad.selected(), kScreen + "top_bar/btn_setting");
    pad.press();
    ASSERT_TRUE(pad.exists("Canvas/Box Setting"));
    EXPECT_EQ(pad.selected_row_title(), "Shop") << "the game's own row, first";
    ASSERT_TRUE(pad.walk_to_row("Customize Gamepad (gamepad_1)"));
    d.shot("gamepad_row_portrait.png");
    ASSERT_TRUE(pad.walk_to_row("Clear all application data"));
    pad.press();
    // The question, with the selection on its buttons; yes comes first.
    const std::string question = pad.selected();
    ASSERT_NE(question.find("Window Msg"), std::string::npos) << question;
    pad.press();
    d.advance(1.5);  // the success message, then the second start-up
    EXPECT_FALSE(pad.exists("Canvas/Box Setting"));
    EXPECT_EQ(pad.selected(), kScreen + "spin_row/btn_spin");

    // The settings again: the gamepad's row is there and opens its window.
    pad.up();
    ASSERT_EQ(pad.selected(), kScreen + "top_bar/btn_setting");
    pad.press();
    ASSERT_TRUE(pad.walk_to_row("Customize Gamepad (gamepad_1)"));
    pad.press();
    EXPECT_TRUE(pad.is_visible(kPadPanel));
    EXPECT_NE(pad.selected().find("Window_Gamepad"), std::string::npos) << pad.selected();
    pad.back();
    EXPECT_FALSE(pad.is_visible(kPadPanel));
    EXPECT_NE(pad.selected().find("Box Setting"), std::string::npos) << pad.selected();
    pad.back();
    EXPECT_FALSE(pad.exists("Canvas/Box Setting"));

    screen_round("after clearing all data");

    // One line less shows the "+", which the walk then reaches; pressed back
    // to the most lines it hides while selected, and the selection moves on.
    ASSERT_TRUE(pad.walk_to(lines_minus));
    d.shot("gamepad_stepper_portrait.png");
    pad.press();
    EXPECT_EQ(pad.text(kScreen + "steppers/line_stepper/txt_number_line"), "8");
    ASSERT_TRUE(pad.is_visible(lines_plus));
    pad.down();
    ASSERT_EQ(pad.selected(), lines_plus);
    pad.press();
    EXPECT_EQ(pad.text(kScreen + "steppers/line_stepper/txt_number_line"), "9");
    EXPECT_FALSE(pad.is_visible(lines_plus));
    const std::string moved = pad.selected();
    EXPECT_NE(moved, lines_plus);
    EXPECT_TRUE(!moved.empty() && pad.is_visible(moved)) << moved;

    // Landscape: the same three controls.
    d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
    d.advance(0.5);
    ASSERT_TRUE(pad.walk_to(lines_minus));
    d.shot("gamepad_stepper_landscape.png");
    ASSERT_TRUE(pad.walk_to(spin));
    d.shot("gamepad_spin_landscape.png");
    d.clean();
    pad.up();
    pad.press();
    ASSERT_TRUE(pad.walk_to_row("Customize Gamepad (gamepad_1)"));
    d.shot("gamepad_row_landscape.png");
    pad.back();
    d.ask(cmd("resize", {{"width", 720}, {"height", 1280}}));
    d.advance(0.5);

    // No window is left over the game: start spins.
    EXPECT_FALSE(pad.exists("Canvas/Box Setting"));
    EXPECT_FALSE(pad.is_visible(kPadPanel));
    const std::string spins = kScreen + "stats/panel_spins/txt_count_spin";
    EXPECT_EQ(pad.text(spins), "0");
    pad.key("Return");
    d.advance(12);
    EXPECT_EQ(pad.text(spins), "1");
    EXPECT_TRUE(d.ask(cmd("quit")).value("ok", false));
    EXPECT_EQ(game.finish(), 0) << game.err();

    for (const char* shot : {"gamepad_spin_portrait.png", "gamepad_row_portrait.png",
                             "gamepad_stepper_portrait.png"}) {
        expect_png(fs::path(SLOT_SHOTS_DIR) / shot, 720, 1280);
    }
    for (const char* shot : {"gamepad_spin_landscape.png", "gamepad_row_landscape.png",
                             "gamepad_stepper_landscape.png"}) {
        expect_png(fs::path(SLOT_SHOTS_DIR) / shot, 1280, 720);
    }
}

}  // namespace
