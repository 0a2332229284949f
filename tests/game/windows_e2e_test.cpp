// Windows a player closes with the mouse or a finger, on the real game:
// loading windows that overlap, message dialogs without buttons, and a
// location lookup left waiting. Every flow ends on the bare game screen with
// a spin that takes the bet.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_fixture.hpp"

namespace {

const std::string kSpin = kScreen + "spin_row/btn_spin";
const std::string kLogin = "Canvas/Tavrik Window/panel/";

class Windows_session {
  public:
    explicit Windows_session(Running_slot& game) : game_(game), d_(game) {}
    Slot_driver& driver() { return d_; }
    Json ask(const Json& c) { return d_.ask(c); }
    void advance(double s) { d_.advance(s); }
    void settle() { d_.settle(); }
    void key(const char* name) { ask(cmd("key", {{"name", name}})); }

    // The object's rectangle on the screen (logical units, y up); none when
    // there is no such object.
    std::optional<std::array<double, 4>> rect(const std::string& path) {
        const Json r = game_.ask(dump(path));
        if (!r.is_object() || !r.contains("object")) return std::nullopt;
        const Json& a = r["object"]["rect"];
        return std::array<double, 4>{a[0].get<double>(), a[1].get<double>(), a[2].get<double>(),
                                     a[3].get<double>()};
    }
    bool visible(const std::string& path) {
        const Json r = game_.ask(dump(path));
        return r.is_object() && r.contains("object") && r["object"]["visible"].get<bool>();
    }
    // A click where the player sees the object: its centre. The answer names
    // what the click landed on.
    std::string click_on(const std::string& path) {
        const auto r = rect(path);
        EXPECT_TRUE(r) << "no " << path;
        if (!r) return {};
        return click_at((*r)[0] + (*r)[2] / 2, (*r)[1] + (*r)[3] / 2);
    }
    std::string click_at(double x, double y) {
        const Json r = ask(cmd("click", {{"x", x}, {"y", y}}));
        return r.value("hit", Json()).is_string() ? r["hit"].get<std::string>() : std::string();
    }
    // The windows over the game screen, by name.
    std::vector<std::string> windows() {
        std::vector<std::string> out;
        const Json r = ask(cmd("dump", {{"path", "Canvas"}, {"depth", 1}}));
        if (!r.contains("object")) return out;
        for (const Json& c : r["object"]["children"]) {
            const std::string name = c["name"].get<std::string>();
            if (name != "game_screen" && c["active"].get<bool>()) out.push_back(name);
        }
        return out;
    }
    std::string amount() { return text_of(ask(dump(kAmount))); }
    // A spin from the bare screen: a click on the spin button takes the bet.
    void spin_is_taken() {
        EXPECT_EQ(windows(), std::vector<std::string>{});
        const std::string before = amount();
        EXPECT_EQ(click_on(kSpin), kSpin);
        advance(12);
        EXPECT_NE(amount(), before) << "the spin was not taken";
    }

  private:
    Running_slot& game_;
    Slot_driver d_;
};

class WindowsE2E : public GameE2E {
  protected:
    std::vector<std::string> args(std::vector<std::string> extra = {}) {
        std::vector<std::string> a = game_args();
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
};

// Four windows that take an advertisement's turn and one that does not:
// the rank button's turn is then the one that shows an advertisement, and
// without an interstitial the house advertisement's query overlaps the
// ranking's read.
TEST_F(WindowsE2E, RankWithoutAnInterstitialLeavesNoLoadingWindow) {
    Running_slot game(work, args({"--ad-settings", "fill=0"}));
    ASSERT_TRUE(game.started());
    Windows_session s(game);
    s.advance(1.5);
    for (const char* button :
         {"top_bar/btn_setting", "small_buttons/btn_rate", "small_buttons/btn_share",
          "small_buttons/btn_tavrik_app", "top_bar/btn_user"}) {
        SCOPED_TRACE(button);
        EXPECT_EQ(s.click_on(kScreen + button), kScreen + button);
        s.settle();
        s.advance(0.5);
        EXPECT_EQ(s.windows().size(), 1u);
        s.key("Escape");
        s.advance(0.5);
        EXPECT_EQ(s.windows(), std::vector<std::string>{});
    }
    const std::string rank = kScreen + "small_buttons/btn_rank";
    EXPECT_EQ(s.click_on(rank), rank);
    s.settle();
    s.advance(0.5);
    std::vector<std::string> shown = s.windows();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"box_top_player", "window_ads"}));
    // The house advertisement lets itself be closed after its count-down.
    s.advance(11);
    s.key("Escape");
    s.advance(0.5);
    s.key("Escape");
    s.advance(0.5);
    s.spin_is_taken();
    EXPECT_EQ(game.finish(), 0);
}

// A failed sign-in's message has no buttons: it closes by its close control,
// and another by a click beside its panel; the login window stays for a
// second try each time.
TEST_F(WindowsE2E, AFailedSignInsMessageClosesByItsControlOrByAClickBesideIt) {
    Running_slot game(work, args());
    ASSERT_TRUE(game.started());
    Windows_session s(game);
    s.advance(1.5);
    EXPECT_EQ(s.click_on(kScreen + "top_bar/btn_user"), kScreen + "top_bar/btn_user");
    s.advance(0.3);
    const std::string msg = "Canvas/Window Msg/";
    for (const char* way : {"close control", "beside the panel"}) {
        SCOPED_TRACE(way);
        s.driver().type(kLogin + "username/field", "nobody@example.com");
        s.driver().type(kLogin + "password/field", "not-the-password");
        EXPECT_EQ(s.click_on(kLogin + "buttons/btn_user_login"), kLogin + "buttons/btn_user_login");
        s.settle();
        s.advance(0.3);
        ASSERT_EQ(s.windows(), (std::vector<std::string>{"Tavrik Window", "Window Msg"}));
        EXPECT_EQ(text_of(s.ask(dump(msg + "panel/msg_txt_area/msg_txt"))),
                  "This account information is not in the system!");
        ASSERT_TRUE(s.visible(msg + "panel/panel_close/btn_close"));
        if (std::string(way) == "close control") {
            // The look a player gets, in both orientations, and its layout.
            s.driver().shot("msg_dialog_portrait.png");
            s.driver().clean("Canvas/Window Msg");
            s.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
            s.advance(0.3);
            s.driver().shot("msg_dialog_landscape.png");
            s.driver().clean("Canvas/Window Msg");
            s.ask(cmd("resize", {{"width", 720}, {"height", 1280}}));
            s.advance(0.3);
            EXPECT_EQ(s.click_on(msg + "panel/panel_close/btn_close"),
                      msg + "panel/panel_close/btn_close");
        } else {
            const auto panel = s.rect(msg + "panel");
            ASSERT_TRUE(panel);
            // Above the panel, in the middle: dimmed game screen.
            const double x = (*panel)[0] + (*panel)[2] / 2;
            const double y = (*panel)[1] + (*panel)[3] + 40;
            EXPECT_EQ(s.click_at(x, y), msg + "backdrop");
        }
        s.advance(0.3);
        EXPECT_EQ(s.windows(), std::vector<std::string>{"Tavrik Window"});
    }
    EXPECT_EQ(s.click_on(kLogin + "buttons/btn_close"), kLogin + "buttons/btn_close");
    s.advance(0.3);
    s.spin_is_taken();
    EXPECT_EQ(game.finish(), 0);
}

// Without the location permission the lookup leaves its loading window up
// after its one retry; the player cancels it with a click.
TEST_F(WindowsE2E, ALocationLookupWithoutPermissionIsCancelledByAClick) {
    const fs::path settings = work / "location.json";
    fs::create_directories(work);
    std::ofstream(settings) << R"({"permission": "denied"})";
    Running_slot game(work, args({"--location-settings", settings.string()}));
    ASSERT_TRUE(game.started());
    Windows_session s(game);
    s.advance(1.5);
    EXPECT_EQ(s.click_on(kScreen + "top_bar/btn_user"), kScreen + "top_bar/btn_user");
    s.advance(0.3);
    EXPECT_EQ(s.click_on(kLogin + "buttons/btn_show_register"),
              kLogin + "buttons/btn_show_register");
    s.advance(0.3);
    const std::string form = "Canvas/box_user_form/panel/";
    // The full form has the address row and its location button.
    EXPECT_EQ(s.click_on(form + "header/area_btn_header/btn_model_advanced"),
              form + "header/area_btn_header/btn_model_advanced");
    s.advance(0.3);
    const std::string location =
        form + "body/obj_list/area_list_contain/item_address/area_all_btn_extension/btn_location";
    s.ask(cmd("scroll", {{"path", location}, {"to", 0.4}}));
    s.advance(0.3);
    EXPECT_EQ(s.click_on(location), location);
    s.advance(1);
    EXPECT_EQ(s.windows(),
              (std::vector<std::string>{"Tavrik Window", "box_user_form", "window_loading"}));
    // The retry after five seconds, then its wait.
    s.advance(9);
    EXPECT_EQ(s.windows(),
              (std::vector<std::string>{"Tavrik Window", "box_user_form", "window_loading"}));
    const std::string cancel = "Canvas/window_loading/panel/btn_close_session";
    ASSERT_TRUE(s.visible(cancel));
    EXPECT_EQ(s.click_on(cancel), cancel);
    s.advance(0.5);
    EXPECT_EQ(s.windows(), (std::vector<std::string>{"Tavrik Window", "box_user_form"}));
    // Nothing comes back for the lookup called off.
    s.advance(6);
    EXPECT_EQ(s.windows(), (std::vector<std::string>{"Tavrik Window", "box_user_form"}));
    EXPECT_EQ(s.click_on(form + "header/btn_close"), form + "header/btn_close");
    s.advance(0.3);
    EXPECT_EQ(s.click_on(kLogin + "buttons/btn_close"), kLogin + "buttons/btn_close");
    s.advance(0.3);
    s.spin_is_taken();
    EXPECT_EQ(game.finish(), 0);
}

// Started for a window where there is no display, the game says so and
// points to --headless instead of running unseen.
TEST_F(WindowsE2E, WithoutADisplayTheGameSaysSoAndStops) {
    const char* kept[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : kept) {
        const char* v = std::getenv(name);
        saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        unsetenv(name);
    }
    const Slot_run run =
        run_slot(work, {"--mute", "--frames", "5", "--data-dir", data.string()}, {});
    for (const auto& [name, value] : saved) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
    }
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
}

}  // namespace
