// The JSON command channel, and the layout check behind it.
#include <fstream>
#include <sstream>

#include "sdl_fixture.hpp"

using namespace engine;
using namespace engine_sdl;

namespace {

// Remembers the keys each frame saw.
struct KeyLog : Component {
    // There is one entry per update, so the index is the frame number and an empty entry is a
    // frame that ran with no key down. The tests read both the number of ticks and the length of a
    // key press from it.
    std::vector<std::vector<std::string>> frames;
    void update(float) override { frames.push_back(platform().input->keys_down()); }
};

// The coroutine holds `flag` by reference and writes it only after the wait, so the variable has
// to outlive the task.
Task fire_after(double seconds, bool& flag) {
    co_await wait_seconds(seconds);
    flag = true;
}

// The base class supplies scene, front-end and platform, which are constructed before `driver` and
// so can be handed to it here. Commands reach the objects by path, and the tests look at `spins`,
// `keys` and the scene for their effects.
struct AutomationTest : sdl_test::SceneFixture {
    Automation driver{scene, fe, tp.device().data_path()};
    Object* panel_o = nullptr;
    int spins = 0;
    KeyLog* keys = nullptr;

    // The order of the panel's children matters: DumpShowsTheSubtree reads btn_spin, btn_off,
    // btn_locked, label and field as indices 0 to 4 and expects exactly five. Put a new child
    // after them and raise that count, or add it in the test that needs it.
    AutomationTest() {
        panel_o = &box("panel", {0, 0, 720, 1280});
        auto& spin = box("btn_spin", {260, 100, 200, 100}, panel_o);
        auto& img = spin.add_component<Image>();
        img.sprite = make_emoji_sprite("spin_icon", "\xF0\x9F\x8E\xB0");
        // These channel values are exact in binary, so the dumped colour can be compared for plain
        // equality.
        img.color = {1, 0.5f, 0, 1};
        auto& b = spin.add_component<Button>();
        b.target_image = &img;
        b.add_listener([this] { ++spins; });
        auto& off = box("btn_off", {0, 300, 100, 100}, panel_o);
        off.add_component<Image>();
        off.add_component<Button>();
        // The object exists but is inactive, which must give a different error from a path that
        // finds nothing.
        off.set_active(false);
        auto& locked = box("btn_locked", {200, 300, 100, 100}, panel_o);
        locked.add_component<Image>();
        locked.add_component<Button>().interactable = false;
        // Having neither a Button nor an InputField, the label serves the error cases of both
        // `tap` and `type`.
        box("label", {0, 1100, 720, 100}, panel_o).add_component<Text>().text = "Welcome";
        auto& fo = box("field", {100, 700, 520, 80}, panel_o);
        fo.add_component<Image>();
        auto& in = fo.add_component<InputField>();
        // A password field shows something other than what it stores, which lets a test tell the
        // two apart.
        in.content_type = InputField::ContentType::Password;
        // The log sits outside the panel, so it does not appear among the children that the dump
        // test counts.
        keys = &add("keys").add_component<KeyLog>();
    }

    // Command and reply both pass through text, so each test also checks that the driver answers
    // with a line that parses.
    Json send(const std::string& line) { return parse_json(driver.handle(line)); }
    Json send(const Json& j) { return send(dump_json(j)); }
};

// Each line must be refused with a message that names the problem. The checks after the loop then
// cover all the cases at once: no press, no frame, no stray file and no new screen size.
TEST_F(AutomationTest, BadCommandsGetClearErrorsAndChangeNothing) {
    struct Case {
        const char* line;
        // It is looked up with `find`, so the wording around it is free to change.
        const char* error;  // part of the message
    };
    // The table goes from broken JSON, through a wrong shape and an unknown command, to arguments
    // that are missing, of the wrong type or out of range. Advancing 3600 seconds in steps of
    // 0.001 would take 3.6 million ticks, hence "too many steps".
    const Case cases[] = {
        {"not json", "bad JSON"},
        {"{\"cmd\":\"tap\"", "bad JSON"},
        {"[1,2]", "must be a JSON object"},
        {"{\"nocmd\":1}", "\"cmd\""},
        {"{\"cmd\":7}", "\"cmd\""},
        {"{\"cmd\":\"fly\"}", "unknown command \"fly\""},
        {"{\"cmd\":\"tap\"}", "\"path\""},
        {"{\"cmd\":\"tap\",\"path\":\"Canvas/nope\"}", "no object at Canvas/nope"},
        {"{\"cmd\":\"tap\",\"path\":\"Canvas/panel/btn_off\"}", "is not active"},
        {"{\"cmd\":\"tap\",\"path\":\"Canvas/panel/btn_locked\"}", "is not interactable"},
        {"{\"cmd\":\"tap\",\"path\":\"Canvas/panel/label\"}", "has no Button"},
        {"{\"cmd\":\"key\"}", "key name"},
        {"{\"cmd\":\"key\",\"name\":\"Enter\"}", "key name"},
        {"{\"cmd\":\"advance\"}", "\"seconds\""},
        {"{\"cmd\":\"advance\",\"seconds\":-1}", "\"seconds\""},
        {"{\"cmd\":\"advance\",\"seconds\":\"1\"}", "\"seconds\""},
        {"{\"cmd\":\"advance\",\"seconds\":1,\"step\":0}", "\"step\""},
        {"{\"cmd\":\"advance\",\"seconds\":3600,\"step\":0.001}", "too many steps"},
        {"{\"cmd\":\"dump\",\"path\":\"Canvas\",\"depth\":\"x\"}", "\"depth\""},
        {"{\"cmd\":\"screenshot\"}", "\"file\""},
        {"{\"cmd\":\"screenshot\",\"file\":\"x.txt\"}", ".png"},
        {"{\"cmd\":\"screenshot\",\"file\":\"../x.png\"}", "relative name inside"},
        {"{\"cmd\":\"screenshot\",\"file\":\"/tmp/x.png\"}", "relative name inside"},
        {"{\"cmd\":\"resize\",\"width\":0,\"height\":100}", "\"width\""},
        {"{\"cmd\":\"resize\",\"width\":100.5,\"height\":100}", "\"width\""},
        {"{\"cmd\":\"click\",\"x\":\"a\",\"y\":1}", "\"x\""},
        {"{\"cmd\":\"type\",\"path\":\"Canvas/panel/label\",\"text\":\"a\"}", "has no InputField"},
        {"{\"cmd\":\"type\",\"path\":\"Canvas/panel/field\"}", "\"text\""},
        {"{\"cmd\":\"layout_check\",\"path\":\"Canvas/panel/btn_off\"}", "is not active"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The explicit std::string picks the overload for raw lines; a bare `const char*` could
        // also convert to Json, which would quote the line instead of sending it.
        Json r = send(std::string(c.line));
        // These two are asserts because the lines after them index the reply and read the error as
        // a string, which makes no sense for another type.
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(r["ok"], false);
        ASSERT_TRUE(r["error"].is_string());
        EXPECT_NE(r["error"].get<std::string>().find(c.error), std::string::npos) << r["error"];
    }
    EXPECT_EQ(spins, 0);
    // Zero frames shows that an `advance` with bad arguments is refused before its first tick, not
    // part of the way through.
    EXPECT_EQ(scene.frame_count(), 0u);
    // "../x.png" taken literally would land beside the data directory, so that is where the test
    // looks.
    EXPECT_FALSE(std::filesystem::exists(tp.device().data_path().parent_path() / "x.png"));
    EXPECT_EQ(scene.screen_size(), kPortrait);
}

TEST_F(AutomationTest, TapKeyAndAdvanceDriveTheScene) {
    Json r = send(Json{{"cmd", "tap"}, {"path", "Canvas/panel/btn_spin"}, {"id", 7}});
    // The caller's `id` comes back unchanged. Comparing the whole object also rules out extra
    // fields in the reply to a tap.
    EXPECT_EQ(r, (Json{{"ok", true}, {"id", 7}}));
    EXPECT_EQ(spins, 1);

    bool fired = false;
    // The wait of one second spans both advances below: it is still pending at 0.5 and over by
    // 1.02.
    keys->start_task(fire_after(1.0, fired));
    // The key command runs no frame of its own; the press waits for the next tick. The log
    // therefore holds five frames after the advance, not six.
    EXPECT_EQ(send(Json{{"cmd", "key"}, {"name", "Escape"}})["ok"], true);
    r = send(Json{{"cmd", "advance"}, {"seconds", 0.5}, {"step", 0.1}});
    // Five steps of 0.1 make 0.5. Since 0.1 is not exact in binary, this also guards against a
    // rounding remainder turning into a sixth tick.
    EXPECT_EQ(r["ticks"], 5);
    EXPECT_DOUBLE_EQ(r["time"].get<double>(), 0.5);
    ASSERT_EQ(keys->frames.size(), 5u);
    // A key sent once is down for one frame only: the first tick sees it and the second sees
    // nothing.
    EXPECT_EQ(keys->frames[0], std::vector<std::string>{"Escape"});
    EXPECT_TRUE(keys->frames[1].empty());
    EXPECT_FALSE(fired);
    r = send(
        Json{{"cmd", "advance"}, {"seconds", 0.52}});  // default step 0.05: the last one shorter
    // Ten steps of 0.05 cover 0.5 and an eleventh of 0.02 covers the rest, so the clock ends at
    // 0.5 + 0.52 = 1.02 and does not overshoot to 1.05.
    EXPECT_EQ(r["ticks"], 11);
    EXPECT_DOUBLE_EQ(r["time"].get<double>(), 1.02);
    EXPECT_TRUE(fired);
    // Zero seconds is a valid request that runs no tick, unlike the negative value refused above.
    EXPECT_EQ(send(Json{{"cmd", "advance"}, {"seconds", 0}})["ticks"], 0);
}

TEST_F(AutomationTest, ClickAndTypeGoThroughTheWidgets) {
    // The button covers x 260 to 460 and y 100 to 200, so this point is its centre.
    Json r = send(Json{{"cmd", "click"}, {"x", 360}, {"y", 150}});
    EXPECT_EQ(r["hit"], "Canvas/panel/btn_spin");
    EXPECT_EQ(spins, 1);
    // The point is inside the panel's rectangle but on none of its controls. The panel was given
    // no Image or Button, so nothing is hit.
    r = send(Json{{"cmd", "click"}, {"x", 5}, {"y", 5}});
    EXPECT_EQ(r["hit"], nullptr);
    r = send(Json{
        {"cmd", "type"}, {"path", "Canvas/panel/field"}, {"text", "hunter2"}, {"submit", true}});
    // The reply carries what the field displays, seven stars for seven characters, while the
    // component below keeps the real text.
    EXPECT_EQ(r["text"], "*******");
    auto* in = scene.find_path("Canvas/panel/field")->get_component<InputField>();
    EXPECT_EQ(in->text(), "hunter2");
    // With `submit` set, the field has given up its focus by the time the reply arrives.
    EXPECT_FALSE(in->focused);
}

TEST_F(AutomationTest, DumpShowsTheSubtree) {
    Json r = send(Json{{"cmd", "dump"}, {"path", "Canvas/panel"}});
    ASSERT_EQ(r["ok"], true);
    const Json& o = r["object"];
    EXPECT_EQ(o["name"], "panel");
    ASSERT_EQ(o["children"].size(), 5u);
    const Json& spin = o["children"][0];
    EXPECT_EQ(spin["path"], "Canvas/panel/btn_spin");
    // A rectangle is dumped as x, y, width, height. The panel starts at 0, 0, so the numbers equal
    // those given to the button.
    EXPECT_EQ(spin["rect"], Json::array({260, 100, 200, 100}));
    EXPECT_EQ(spin["image"]["sprite"], "spin_icon");
    EXPECT_EQ(spin["image"]["color"], Json::array({1, 0.5, 0, 1}));
    EXPECT_EQ(spin["button"]["interactable"], true);
    EXPECT_EQ(o["children"][1]["active"], false);
    EXPECT_EQ(o["children"][2]["button"]["interactable"], false);
    EXPECT_EQ(o["children"][3]["text"]["text"], "Welcome");
    EXPECT_EQ(o["children"][4]["input"]["content"], "Password");
    r = send(Json{{"cmd", "dump"}, {"path", "Canvas"}, {"depth", 1}});
    // Depth 1 lists the children of Canvas but stops there: the panel has children, yet its entry
    // carries no "children" key.
    EXPECT_FALSE(r["object"]["children"][0].contains("children"));
}

TEST_F(AutomationTest, PrefsScreenshotsAndResize) {
    tp.prefs().set_int("coins", 250);
    tp.prefs().set_string("user", "Ann");
    tp.prefs().set_float("volume", 0.5f);
    Json r = send(Json{{"cmd", "prefs"}});
    // The whole object is compared, so each value must keep its own JSON type and no other key may
    // show up. The volume 0.5 is exact as a float.
    EXPECT_EQ(r["prefs"], (Json{{"coins", 250}, {"user", "Ann"}, {"volume", 0.5}}));

    // The test never creates the "shots" folder; the command has to cope with a file name in a
    // folder of its own.
    r = send(Json{{"cmd", "screenshot"}, {"file", "shots/home.png"}});
    ASSERT_EQ(r["ok"], true) << r;
    auto file = tp.device().data_path() / "shots" / "home.png";
    EXPECT_EQ(r["file"], file.string());
    std::ifstream f(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Decoding the file proves that it is a complete image and not just a file of that name.
    auto img = decode_image(bytes);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 720);
    EXPECT_EQ(img->height, 1280);

    std::vector<Vec2> turns;
    fe.on_screen_size = [&](Vec2 s) { turns.push_back(s); };
    r = send(Json{{"cmd", "resize"}, {"width", 1600}, {"height", 900}});
    // The reply gives scene units, not the requested pixels: 1600 x 900 is scaled by 0.8 to 1280 x
    // 720, the landscape size.
    EXPECT_EQ(r["screen"], Json::array({1280, 720}));
    EXPECT_EQ(scene.screen_size(), kLandscape);
    // Comparing the whole vector means that the callback ran exactly once for one resize.
    EXPECT_EQ(turns, std::vector<Vec2>{kLandscape});
    send(Json{{"cmd", "screenshot"}, {"file", "wide.png"}});
    std::ifstream w(tp.device().data_path() / "wide.png", std::ios::binary);
    std::string wide((std::istreambuf_iterator<char>(w)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(decode_image(wide));
    // The picture follows the scene's new size, 1280 wide, not the 1600 that was asked for.
    EXPECT_EQ(decode_image(wide)->width, 1280);
}

TEST_F(AutomationTest, RunAnswersEachLineUntilQuit) {
    // Five lines go in and three replies come out: the blank line gets none, the garbage ending in
    // a carriage return gets an error without stopping the loop, and `quit` is answered before the
    // loop ends. The last tap is never run, so `spins` stays at 1.
    std::istringstream in(
        "{\"cmd\":\"tap\",\"path\":\"Canvas/panel/btn_spin\"}\n"
        "\n"
        "garbage\r\n"
        "{\"cmd\":\"quit\"}\n"
        "{\"cmd\":\"tap\",\"path\":\"Canvas/panel/btn_spin\"}\n");
    std::ostringstream out;
    driver.run(in, out);
    std::istringstream replies(out.str());
    std::vector<Json> got;
    for (std::string line; std::getline(replies, line);) got.push_back(parse_json(line));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0]["ok"], true);
    EXPECT_EQ(got[1]["ok"], false);
    EXPECT_EQ(got[2]["ok"], true);
    EXPECT_TRUE(driver.quit_requested());
    EXPECT_EQ(spins, 1);
}

struct LayoutCheckTest : sdl_test::SceneFixture {
    Button& button(const std::string& name, Rect r, Object* parent = nullptr) {
        auto& img = panel(name, r, Color::white(), parent);
        return img.object().add_component<Button>();
    }
    // The scene is measured as it stands, so a test can change a text's or an image's field and
    // check again without a tick in between.
    Json check() { return layout_problems(scene, fe.fonts(), *canvas); }
};

TEST_F(LayoutCheckTest, FindsOverlappingButtonsAndClippedTexts) {
    // This button spans x 100 to 300 and the next starts at 280. They share 20 x 100 = 2000 square
    // units, the area expected below.
    button("left", {100, 100, 200, 100});
    button("right", {280, 100, 200, 100});  // 20 units into "left"
    button("apart", {100, 400, 200, 100});
    auto& parent = button("parent", {100, 600, 400, 200});
    button("inner", {10, 10, 100, 100}, &parent.object());  // inside its parent: fine
    auto& t = box("title", {100, 900, 200, 40}).add_component<Text>();
    t.text = "A title far too long for this box";
    t.font_size = 32;
    t.min_font_size = 24;
    // With wrapping off and 24 as the smallest size, the line can neither break nor shrink enough
    // for a box 200 wide.
    t.wrap = false;
    auto& fits = box("fits", {100, 1000, 500, 60}).add_component<Text>();
    fits.text = "Short";

    Json r = check();
    ASSERT_EQ(r["overlaps"].size(), 1u) << r;
    // A pair is reported once, with the button that comes first in the scene as "a".
    EXPECT_EQ(r["overlaps"][0]["a"], "Canvas/left");
    EXPECT_EQ(r["overlaps"][0]["b"], "Canvas/right");
    EXPECT_DOUBLE_EQ(r["overlaps"][0]["area"].get<double>(), 2000);
    ASSERT_EQ(r["texts"].size(), 1u) << r;
    EXPECT_EQ(r["texts"][0]["path"], "Canvas/title");
    // The size reported is the smallest one tried, not the 32 that was set, and `needed` starts
    // with the width at that size.
    EXPECT_EQ(r["texts"][0]["font_size"], 24);
    EXPECT_GT(r["texts"][0]["needed"][0].get<double>(), 200);

    // Shrinking lets it fit: no longer a problem.
    t.min_font_size = 8;
    EXPECT_TRUE(check()["texts"].empty());
}

TEST_F(LayoutCheckTest, ButtonsUnderADialogsBackdropDoNotCount) {
    button("game_button", {100, 100, 300, 100});
    auto& dialog = add("dialog");
    dialog.rect.stretch();
    panel("backdrop", {0, 0, 720, 1280}, {0, 0, 0, 0.6f}, &dialog).object().rect.stretch();
    // This button shares x 200 to 400 and y 120 to 200 with game_button, so only the backdrop
    // between them keeps the pair out of the list.
    button("ok", {200, 120, 300, 100}, &dialog);
    EXPECT_TRUE(check()["overlaps"].empty()) << check();
    // A backdrop that closes its dialog when tapped beside its panel still
    // covers what is below.
    dialog.find_child("backdrop")->add_component<Button>();
    // The face lies at y 500 to 900, clear of both buttons, so it cannot be what hides
    // game_button.
    panel("face", {60, 500, 600, 400}, {0.1f, 0.1f, 0.2f, 1}, &dialog).raycast_target = true;
    EXPECT_TRUE(check()["overlaps"].empty()) << check();
    // Without the backdrop the two would be pressed together.
    dialog.find_child("backdrop")->set_active(false);
    EXPECT_EQ(check()["overlaps"].size(), 1u);
}

}  // namespace

namespace {

TEST_F(LayoutCheckTest, ControlsReachingOutsideTheScreenAreReportedUnlessAScrollViewClipsThem) {
    button("inside", {100, 100, 200, 100});
    // Its right edge is at 600 + 200 = 800, beyond the screen's 720.
    button("past_right", {600, 300, 200, 100});
    auto& t = box("below", {100, -30, 300, 60}).add_component<Text>();
    t.text = "Half gone";
    box("empty_text", {-50, 500, 100, 40}).add_component<Text>();  // shows nothing
    // A long list in a scroll view on the screen: rows beyond it are clipped.
    auto& view = box("view", {0, 600, 720, 300});
    auto& sr = view.add_component<ScrollRect>();
    // The content runs from 1700 below the view's bottom edge up to its top edge, -1700 + 2000 =
    // 300. The row at its foot thus lies at y = 600 - 1700 = -1100, far off the screen, but the
    // view clips it.
    auto& content = box("content", {0, -1700, 720, 2000}, &view);
    sr.content = &content;
    button("row_far", {0, 0, 720, 100}, &content);

    Json r = check();
    ASSERT_EQ(r["offscreen"].size(), 2u) << r;
    EXPECT_EQ(r["offscreen"][0]["path"], "Canvas/past_right");
    EXPECT_EQ(r["offscreen"][1]["path"], "Canvas/below");
    // The rectangle reported is what shows, in screen units.
    EXPECT_EQ(r["offscreen"][0]["rect"], Json::array({600, 300, 200, 100}));
}

// A one-line label of `text` in a `w` x 40 box at (x, y), under `parent`.
Text& label(sdl_test::SceneFixture& f, const std::string& name, Rect r, const std::string& text,
            Object* parent = nullptr) {
    auto& t = f.box(name, r, parent).add_component<Text>();
    t.text = text;
    t.font_size = 24;
    // The smallest size equals the normal one and wrapping is off, so the line keeps its natural
    // width and can run out of its box.
    t.min_font_size = 24;
    t.wrap = false;
    return t;
}

// Labels too wide for their buttons: each fits its own rectangle, yet
// they run into each other and past the buttons they are read on.
TEST_F(LayoutCheckTest, LabelsRunningIntoEachOtherOrPastTheirButtonAreReported) {
    struct Case {
        const char* name;
        float gap;      // between the two buttons
        float label_w;  // each label's rectangle, centred under its button
        const char* left;
        const char* right;
        std::size_t crowded, overflows;
    };
    // Each label's rectangle is 120 wide on a button of 96. With a gap of 8 the centres are 104
    // apart, so neighbouring labels can meet; with 40 they are 136 apart and cannot, although each
    // long word still passes the edge of its button.
    const Case cases[] = {
        {"short words", 8, 120, "Rules", "Rank", 0, 0},
        {"long words", 8, 120, "Rangliste", "Bewerten", 1, 2},
        {"long words, room between", 40, 120, "Rangliste", "Bewerten", 0, 2},
        {"one long word", 8, 120, "Rangliste", "Rank", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row bears the case's name, which is why the expected paths below contain it.
        auto& row = add(c.name);
        row.rect.stretch();
        for (int i = 0; i < 2; ++i) {
            const float x = 100 + i * (96 + c.gap);
            auto& b = button(i ? "right" : "left", {x, 100, 96, 112}, &row);
            // (96 - 120) / 2 = -12 makes the label stick out 12 units on either side of its
            // button.
            label(*this, "label", {(96 - c.label_w) / 2, 0, c.label_w, 32}, i ? c.right : c.left,
                  &b.object());
        }
        const Json r = check();
        // Each line fits its own rectangle, so the check for clipped texts finds nothing and the
        // two lists below have to.
        EXPECT_TRUE(r["texts"].empty()) << r;
        ASSERT_EQ(r["crowded"].size(), c.crowded) << r;
        ASSERT_EQ(r["overflows"].size(), c.overflows) << r;
        if (c.crowded) {
            EXPECT_EQ(r["crowded"][0]["a"], std::string("Canvas/") + c.name + "/left/label");
            EXPECT_EQ(r["crowded"][0]["b"], std::string("Canvas/") + c.name + "/right/label");
        }
        if (c.overflows) {
            EXPECT_EQ(r["overflows"][0]["box"], std::string("Canvas/") + c.name + "/left");
            EXPECT_EQ(r["overflows"][0]["text"], c.left);
        }
        row.destroy();
        // A tick of zero seconds lets the destroyed row go before the next case is measured,
        // without moving the clock.
        scene.tick(0);
    }
}

TEST_F(LayoutCheckTest, AFaceWithoutAButtonIsTheBoxOfItsTextAndADialogHidesWhatItCovers) {
    auto& face = panel("face", {100, 100, 200, 60}, {0.2f, 0.2f, 0.3f, 1});
    // The label's rectangle sticks out 40 units on each side of a face 200 wide. The two labels
    // below stand on no face, so they can crowd each other but overflow nothing.
    label(*this, "wide", {-40, 10, 280, 40}, "A label wider than its face", &face.object());
    label(*this, "under", {100, 300, 400, 40}, "Text under the dialog");
    label(*this, "also_under", {150, 310, 400, 40}, "More text under it");
    Json r = check();
    ASSERT_EQ(r["overflows"].size(), 1u) << r;
    EXPECT_EQ(r["overflows"][0]["path"], "Canvas/face/wide");
    EXPECT_EQ(r["overflows"][0]["box"], "Canvas/face");
    ASSERT_EQ(r["crowded"].size(), 1u) << r;
    // An opaque dialog over both: what it covers is not read.
    auto& dialog = add("dialog");
    dialog.rect.stretch();
    panel("dim", {0, 0, 720, 1280}, {0, 0, 0, 0.6f}, &dialog).object().rect.stretch();
    r = check();
    EXPECT_TRUE(r["crowded"].empty()) << r;
    // A faint veil hides nothing.
    dialog.find_child("dim")->get_component<Image>()->color.a = 0.2f;
    // A veil of alpha 0.6 hid the labels and one of 0.2 does not, so the limit for hiding lies
    // between the two.
    EXPECT_EQ(check()["crowded"].size(), 1u);
}

TEST_F(LayoutCheckTest, WindowsAndDrawnLinesOutsideTheScreenOrTheCanvasAreReported) {
    // The canvas leaves the top 96 units to a banner.
    canvas->rect.stretch(0, 0, 0, 96);
    // This puts the new canvas height, 1280 - 96 = 1184, in place before anything is measured
    // against it.
    scene.tick(0);
    auto& window = add("window");
    window.rect.stretch();
    auto& fits = panel("fits", {60, 100, 600, 1000}, {0.1f, 0.1f, 0.2f, 1}, &window);
    fits.raycast_target = true;
    // Its top is at 100 + 1120 = 1220, still on the screen but above the canvas's 1184. The window
    // before it ends at 1100 and fits.
    auto& tall = panel("tall", {60, 100, 600, 1120}, {0.1f, 0.1f, 0.2f, 1}, &window);
    tall.raycast_target = true;  // its top lies under the banner
    // Only a shadow or a decoration: drawn, but no window.
    panel("glow", {-40, 500, 800, 100}, {1, 1, 1, 0.3f}).raycast_target = false;
    // A rectangle on the screen whose line runs off its right edge.
    auto& t = label(*this, "countdown", {560, 40, 140, 40}, "Ad · 5 seconds left");
    // Aligned left, the line starts at x 560 and all its excess goes right. The box itself ends at
    // 700, on the screen, so only the drawn line can be at fault.
    t.align = TextAlign::MiddleLeft;
    const Json r = check();
    ASSERT_EQ(r["offscreen"].size(), 2u) << r;
    EXPECT_EQ(r["offscreen"][0]["path"], "Canvas/window/tall");
    EXPECT_EQ(r["offscreen"][1]["path"], "Canvas/countdown");
    EXPECT_GT(
        r["offscreen"][1]["rect"][0].get<double>() + r["offscreen"][1]["rect"][2].get<double>(),
        720);
}

TEST_F(AutomationTest, PathsPickTheNthOfSeveralChildrenOfOneName) {
    for (int i = 0; i < 3; ++i) {
        // The rows stand at y 400, 500 and 600, so the y of a dumped rectangle tells which row a
        // path found.
        auto& row = box("row", {0, 400.0f + 100 * i, 100, 50}, panel_o);
        box(i == 1 ? "odd_one" : "mark", {0, 0, 10, 10}, &row);
    }
    box("tag[1]", {0, 0, 10, 10}, panel_o);  // a name of its own that looks indexed
    // Returns the y of the object found, or -1 when the command is refused; no object here stands
    // at -1.
    auto path_of = [&](const std::string& path) {
        Json r = send(Json{{"cmd", "dump"}, {"path", path}, {"depth", 0}});
        return r.value("ok", false) ? r["object"]["rect"][1].get<double>() : -1.0;
    };
    EXPECT_EQ(path_of("Canvas/panel/row"), 400);
    EXPECT_EQ(path_of("Canvas/panel/row[0]"), 400);
    EXPECT_EQ(path_of("Canvas/panel/row[2]"), 600);
    EXPECT_EQ(path_of("Canvas/panel/row[3]"), -1);
    EXPECT_EQ(path_of("Canvas/panel/row[x]"), -1);
    // A plain name tries each of its namesakes until the rest of the path fits.
    EXPECT_EQ(path_of("Canvas/panel/row/odd_one"), 500);
    // An explicit index pins the row: row[1] holds only odd_one, so the search does not move on to
    // the rows that do have a mark.
    EXPECT_EQ(path_of("Canvas/panel/row[1]/mark"), -1);
    // No child is called plain "tag", so this can only match the literal name.
    EXPECT_NE(path_of("Canvas/panel/tag[1]"), -1);
    EXPECT_EQ(path_of("Canvas[0]/panel/row[1]"), 500);
}

TEST_F(AutomationTest, ScrollMovesTheScrollViewAroundThePath) {
    auto& view = box("view", {0, 200, 720, 300}, panel_o);
    auto& sr = view.add_component<ScrollRect>();
    auto& content = box("content", {0, -700, 720, 1000}, &view);
    sr.content = &content;
    box("row", {0, 0, 720, 100}, &content);
    // The path names a row inside the content. The command climbs to the ScrollRect around it and
    // answers with that view's path; the overflow is 1000 - 300 = 700.
    Json r = send(std::string(R"({"cmd":"scroll","path":"Canvas/panel/view/content/row","to":0})"));
    ASSERT_EQ(r["ok"], true) << r;
    EXPECT_EQ(r["path"], "Canvas/panel/view");
    EXPECT_EQ(r["position"], 0);
    EXPECT_EQ(r["overflow"], 700);
    EXPECT_EQ(sr.vertical_normalized_position(), 0);
    send(std::string(R"({"cmd":"scroll","path":"Canvas/panel/view","to":0.5})"));
    EXPECT_EQ(sr.vertical_normalized_position(), 0.5f);
    // The three refusals are a position above 1, a missing position and an object with no scroll
    // view around it. The last check shows that none of them moved the view from 0.5.
    for (const char* bad : {R"({"cmd":"scroll","path":"Canvas/panel/view","to":1.5})",
                            R"({"cmd":"scroll","path":"Canvas/panel/view"})",
                            R"({"cmd":"scroll","path":"Canvas/panel/btn_spin","to":1})"}) {
        Json e = send(std::string(bad));
        EXPECT_EQ(e["ok"], false) << bad;
        EXPECT_TRUE(e.contains("error"));
    }
    EXPECT_EQ(sr.vertical_normalized_position(), 0.5f);
}

}  // namespace
