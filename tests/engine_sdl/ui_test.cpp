// Pointer and text events on widgets: what gets pressed, dragged, typed and scrolled.
#include "sdl_fixture.hpp"

using namespace engine;
using namespace engine_sdl;

namespace {

// The helpers call UiInput directly with screen points, so each test controls the exact order of
// downs, moves and ups. Rects are x, y, width, height with y growing upwards.
struct UiTest : sdl_test::SceneFixture {
    UiInput& ui = fe.ui();

    // The listener keeps a reference to the caller's counter, so the counter must outlive any
    // press the button can still receive.
    Button& button(const std::string& name, Rect r, int& presses, Object* parent = nullptr) {
        auto& img = panel(name, r, Color::white(), parent);
        auto& b = img.object().add_component<Button>();
        b.target_image = &img;
        b.add_listener([&presses] { ++presses; });
        return b;
    }
    void click(Vec2 p) {
        ui.pointer_down(p);
        ui.pointer_up(p);
    }
    // Moves in equal steps and releases at the end point: from y 550 to 300 the default five steps
    // pass 500, 450, 400, 350 and 300.
    void drag(Vec2 from, Vec2 to, int steps = 5) {
        ui.pointer_down(from);
        for (int i = 1; i <= steps; ++i) {
            float t = static_cast<float>(i) / steps;
            ui.pointer_move({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        }
        ui.pointer_up(to);
    }
};

TEST_F(UiTest, ThePressGoesToTheTopmostTargetUnderThePointer) {
    struct Case {
        const char* name;
        // Runs once both buttons exist, so a panel added here comes after them and lies on top.
        std::function<void(UiTest&, Object& front)> arrange;
        int below, front;  // presses expected
    };
    const Case cases[] = {
        {"topmost of two", [](UiTest&, Object&) {}, 0, 1},
        {"inactive front", [](UiTest&, Object& f) { f.set_active(false); }, 1, 0},
        {"disabled front button",
         [](UiTest&, Object& f) { f.get_component<Button>()->enabled = false; }, 0,
         0},  // its image still takes the pointer
        {"non-interactable front",
         [](UiTest&, Object& f) { f.get_component<Button>()->interactable = false; }, 0, 0},
        {"backdrop on top",
         [](UiTest& t, Object&) {
             t.panel("backdrop", {0, 0, 720, 1280}, {0, 0, 0, 0.5f});
         },
         0, 0},
        {"see-through overlay on top",
         [](UiTest& t, Object&) {
             t.panel("overlay", {0, 0, 720, 1280}, {0, 0, 0, 0.5f}).raycast_target = false;
         },
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loops over a copy of the child list, so the loop stays valid if destroy() changes the
        // original. The old buttons must go before the next click because their listeners refer to
        // counters of the previous pass.
        for (auto& child : std::vector<ObjectPtr>(canvas->children())) child->destroy();
        scene.tick(0);
        ui.invalidate();
        int below = 0, front = 0;
        button("below", {100, 100, 300, 300}, below);
        Button& f = button("front", {200, 200, 300, 300}, front);
        c.arrange(*this, f.object());
        // The buttons span 100..400 and 200..500 on both axes, so this point lies in their
        // overlap.
        click({300, 300});
        EXPECT_EQ(below, c.below);
        EXPECT_EQ(front, c.front);
    }
}

TEST_F(UiTest, APressCountsOnlyWhenReleasedOverTheSameButton) {
    int a = 0, b = 0;
    Button& ba = button("a", {100, 100, 200, 200}, a);
    button("b", {400, 100, 200, 200}, b);
    ui.pointer_down({200, 200});
    EXPECT_EQ(ba.state, Button::State::Pressed);
    ui.pointer_move({500, 200});
    EXPECT_EQ(ba.state, Button::State::Normal);  // pressed look only while over it
    ui.pointer_up({500, 200});
    // The counters only rise, so a zero sum shows that neither the button pressed first nor the
    // one under the release counted a press.
    EXPECT_EQ(a + b, 0);
    // Hover highlights; a finger leaves nothing highlighted.
    ui.pointer_move({200, 200});
    EXPECT_EQ(ba.state, Button::State::Highlighted);
    ui.pointer_move({50, 50});
    EXPECT_EQ(ba.state, Button::State::Normal);
    // The second argument marks the pointer as a finger. The press counts as usual, but the state
    // returns to Normal because no pointer stays hovering after the release.
    ui.pointer_down({200, 200}, true);
    ui.pointer_up({200, 200}, true);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(ba.state, Button::State::Normal);
}

TEST_F(UiTest, ChildrenOfAButtonPassThePressToIt) {
    int n = 0;
    Button& b = button("btn", {100, 100, 300, 100}, n);
    // A child's rect is relative to its parent: the icon covers 110..190 on both axes, and the
    // label below covers 200..400 by 100..200.
    auto& icon = panel("icon", {10, 10, 80, 80}, {1, 0, 0, 1}, &b.object());
    (void)icon;
    box("label", {100, 0, 200, 100}, &b.object()).add_component<Text>().text = "Spin";
    click({150, 150});  // on the icon
    click({300, 150});  // on the label
    EXPECT_EQ(n, 2);
}

TEST_F(UiTest, ButtonsScrolledOutOfTheirViewCannotBePressed) {
    // A 200-high view over 400 of content anchored at its top: the content
    // spans 300..700 at first, the view 500..700.
    auto& view = box("view", {100, 500, 400, 200});
    auto& sr = view.add_component<ScrollRect>();
    view.add_component<Image>().color = {0.2f, 0.2f, 0.2f, 1};
    auto& content = add("content", &view);
    // Both anchors sit on the view's top edge and the pivot is the content's own top, so the
    // height of 400 hangs down from 700 to 300 while the width follows the view.
    content.rect.anchor_min = {0, 1};
    content.rect.anchor_max = {1, 1};
    content.rect.pivot = {0.5f, 1};
    content.rect.size_delta = {0, 400};
    sr.content = &content;
    int top = 0, low = 0;
    button("top", {0, 300, 400, 100}, top, &content);
    button("low", {0, 0, 400, 100}, low, &content);  // 300..400: below the view
    click({300, 650});
    // This point is inside the low button's rect but outside the view, so the view's bounds must
    // limit the hit as well.
    click({300, 350});
    EXPECT_EQ(top, 1);
    EXPECT_EQ(low, 0);
    // The wheel scrolls to the bottom, where the low button shows.
    for (int i = 0; i < 40; ++i) ui.wheel({300, 600}, -1);
    EXPECT_FLOAT_EQ(sr.vertical_normalized_position(), 0);
    // Fully scrolled, the content has moved up by 400 - 200 = 200, which puts the low button at
    // 500..600.
    click({300, 550});
    EXPECT_EQ(low, 1);
    // Dragging the content scrolls it and presses nothing.
    drag({300, 550}, {300, 300});
    // The drag covers 250 but only 200 can be scrolled, so the position stops at 1, the top.
    EXPECT_FLOAT_EQ(sr.vertical_normalized_position(), 1);
    EXPECT_EQ(low, 1);
    drag({300, 650}, {300, 652});  // a small wobble is still a press
    EXPECT_EQ(top, 2);
}

TEST_F(UiTest, TextFieldsFocusTakeTypingAndEndTheirEdit) {
    auto& fo = box("field", {100, 600, 500, 80});
    fo.add_component<Image>();
    auto& in = fo.add_component<InputField>();
    auto& text = box("text", {0, 0, 500, 80}, &fo).add_component<Text>();
    auto& hint = box("hint", {0, 0, 500, 80}, &fo).add_component<Text>();
    hint.text = "Password";
    in.text_component = &text;
    in.placeholder = &hint;
    in.content_type = InputField::ContentType::Password;
    // The field is started by hand after its text, hint and content type are set; no frame is
    // ticked in this test.
    in.start();
    std::vector<std::string> ended;
    in.add_end_edit([&](const std::string& s) { ended.push_back(s); });
    std::vector<bool> entry;
    ui.on_text_entry = [&](bool on, const Rect&) { entry.push_back(on); };

    ui.text("ignored");  // nothing focused yet
    click({300, 640});
    ASSERT_EQ(ui.focused(), &in);
    EXPECT_TRUE(in.focused);
    ui.text("p4ss");
    ui.text("\xC3\xA9");  // one code point, one mask character
    // The accented letter takes two bytes in UTF-8, and Backspace has to remove both or a stray
    // byte would stay in the text.
    EXPECT_TRUE(ui.key("Backspace"));
    ui.text("!");
    EXPECT_EQ(in.text(), "p4ss!");
    EXPECT_EQ(text.text, "*****");
    EXPECT_FALSE(hint.object().active_self());
    EXPECT_TRUE(ui.key("Return"));
    EXPECT_EQ(ui.focused(), nullptr);
    EXPECT_FALSE(in.focused);
    EXPECT_EQ(ended, std::vector<std::string>{"p4ss!"});
    EXPECT_FALSE(ui.key("Backspace"));  // no field: the game gets the key
    // Focus again, then a press elsewhere ends the edit as well.
    click({300, 640});
    // Two edits have now ended, one by Return and one by this press, and each gave one on and one
    // off notice in entry.
    click({50, 50});
    EXPECT_EQ(ended.size(), 2u);
    EXPECT_EQ(entry, (std::vector<bool>{true, false, true, false}));
    // A field that goes away while focused loses the focus.
    click({300, 640});
    fo.set_active(false);
    ui.invalidate();
    // The focus is checked after this call, and the typed letter must not reach the hidden field.
    ui.text("x");
    EXPECT_EQ(ui.focused(), nullptr);
    EXPECT_EQ(in.text(), "p4ss!");
}

TEST_F(UiTest, SlidersFollowTheDrag) {
    auto& so = box("slider", {100, 600, 520, 40});
    auto& s = so.add_component<Slider>();
    s.min_value = 0;
    s.max_value = 10;
    std::vector<float> seen;
    s.add_listener([&](float v) { seen.push_back(v); });
    SliderGeometry g = slider_geometry({100, 600, 520, 40});
    // Takes the ends of the track from slider_geometry, so the target stays at three quarters of
    // the travel if the slider's layout changes.
    float x75 = g.x0 + 0.75f * (g.x1 - g.x0);
    drag({g.x0, 620}, {x75, 680});  // leaving the bar upwards still drags
    EXPECT_NEAR(s.value(), 7.5f, 0.05f);
    EXPECT_FALSE(seen.empty());
    // A point far past the right end is clamped to max_value.
    drag({x75, 620}, {2000, 620});
    EXPECT_FLOAT_EQ(s.value(), 10);
    s.whole_numbers = true;
    // A click on the track sets the value without a drag: 0.33 of 0..10 is 3.3, which
    // whole_numbers rounds to 3.
    click({g.x0 + 0.33f * (g.x1 - g.x0), 620});
    EXPECT_FLOAT_EQ(s.value(), 3);
    s.interactable = false;
    // The left end would give 0 if the slider still reacted.
    click({g.x0, 620});
    EXPECT_FLOAT_EQ(s.value(), 3);
}

TEST_F(UiTest, DropdownsOpenPickAndCloseWithoutPressingWhatIsBelow) {
    int under = 0;
    button("under", {100, 200, 400, 400}, under);
    auto& dd_o = box("dd", {100, 700, 400, 80});
    dd_o.add_component<Image>();
    auto& dd = dd_o.add_component<Dropdown>();
    dd.add_options({"One", "Two", "Three"});
    std::vector<int> picked;
    dd.add_listener([&](int v) { picked.push_back(v); });
    click({300, 740});
    ASSERT_TRUE(dd.expanded);
    // The row positions come from the layout of the current frame, taken while the list is open,
    // so the test doesn't depend on row heights.
    DropdownList list = dropdown_list(*build_frame(scene).find(&dd_o), dd, scene.screen_size());
    ASSERT_EQ(list.rows.size(), 3u);
    Rect row2 = list.rows[2];
    click({row2.x + 20, row2.y + row2.h / 2});  // over the button below, but the list is on top
    EXPECT_FALSE(dd.expanded);
    // The value is a zero-based index, so 2 is "Three".
    EXPECT_EQ(dd.value(), 2);
    EXPECT_EQ(picked, std::vector<int>{2});
    EXPECT_EQ(under, 0);
    click({300, 740});
    ASSERT_TRUE(dd.expanded);
    click({600, 100});  // outside: only closes
    EXPECT_FALSE(dd.expanded);
    // With the list closed the same area belongs to the button again.
    click({300, 300});
    EXPECT_EQ(under, 1);
}

TEST_F(UiTest, TurnedButtonsAreHitInTheirTurnedShape) {
    int n = 0;
    Button& b = button("bar", {260, 630, 200, 20}, n);
    // Turning about the centre (360, 640) changes the covered area from 260..460 by 630..650 to
    // 350..370 by 540..740. Each click below lies in just one of the two shapes.
    b.object().rect.pivot = {0.5f, 0.5f};
    b.object().rect.anchored_position = {360, 640};
    b.object().rect.rotation = 90;
    click({440, 640});  // where it lay unturned
    EXPECT_EQ(n, 0);
    click({360, 720});
    EXPECT_EQ(n, 1);
}

}  // namespace
