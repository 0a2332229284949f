// Drawing a scene off-screen and reading back its pixels.
#include <SDL.h>

#include <cmath>
#include <fstream>

#include "sdl_fixture.hpp"

using namespace engine;
using namespace engine_sdl;
using sdl_test::bg32;
using sdl_test::count_coloured;
using sdl_test::count_not;
using sdl_test::near;

namespace {

// Builds small scenes, renders them off-screen and checks single pixels or counts pixels in a
// rectangle. Tests on this fixture add objects with box() or panel(), call shot() and probe the
// picture. Both use logical units with y going up, so the numbers of a panel's rectangle can be
// compared directly with probe points. GoogleTest makes a new fixture for each test, so no scene
// or front-end state carries over between them. The plain tests below need no fixture and call
// text layout, the software canvas, letterboxing and the font functions directly.
struct RenderTest : sdl_test::SceneFixture {};

constexpr Color32 kRed{255, 0, 0, 255};
constexpr Color32 kGreen{0, 255, 0, 255};
constexpr Color32 kBlue{0, 0, 255, 255};

// Each pass adds one image with a button that targets it, takes a new picture and probes the
// centre of that image. Earlier images stay in the scene, so the picture kept at the end shows all
// cases side by side.
TEST_F(RenderTest, ImagesShowTheirTintAndAlpha) {
    struct Case {
        const char* name;
        Color color;
        Button::State state;  // of a button targeting the image
        bool interactable;
        Color32 want;
    };
    const Case cases[] = {
        {"plain", {1, 0, 0, 1}, Button::State::Normal, true, kRed},
        {"half alpha over white",
         {0, 0, 1, 0.5f},
         Button::State::Normal,
         true,
         {127, 127, 255, 255}},
        {"pressed tint", {1, 1, 1, 1}, Button::State::Pressed, true, {199, 199, 199, 255}},
        {"disabled tint over white",
         {0, 0, 0, 1},
         Button::State::Normal,
         false,
         {128, 128, 128, 255}},
    };
    // The white backdrop gives the translucent cases a known colour to blend with: blue at alpha
    // 0.5 leaves about half of white's red and green, hence 127, 127, 255.
    panel("white", {0, 0, 720, 1280}, Color::white());
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The step of 136 leaves a gap of 16 between images 120 wide, so x runs 24, 160, 296, 432.
        // This is the only place where i advances.
        Rect r{24.0f + 136 * i++, 600, 120, 120};
        auto& img = panel(c.name, r, c.color);
        auto& b = img.object().add_component<Button>();
        b.target_image = &img;
        b.interactable = c.interactable;
        if (c.state == Button::State::Selected) {
            b.colors.selected = {10 / 255.0f, 200 / 255.0f, 20 / 255.0f, 1};
            scene.set_selected(&b.object());  // the gamepad's focus; the state stays Normal
        } else {
            b.state = c.state;
        }
        auto pic = shot();
        // Adding 60 to the left edge, and to the bottom edge at 600, gives the centre of the
        // image, clear of its borders.
        EXPECT_TRUE(near(pic.get(static_cast<int>(r.x + 60), 660), c.want, 3))
            << int(pic.get(static_cast<int>(r.x + 60), 660).r) << ","
            << int(pic.get(static_cast<int>(r.x + 60), 660).g) << ","
            << int(pic.get(static_cast<int>(r.x + 60), 660).b);
    }
    keep("tints");
}

TEST_F(RenderTest, HierarchyOrderActiveFlagsAndDisabledComponents) {
    auto& parent = panel("parent", {100, 100, 300, 300}, {1, 0, 0, 1});
    // A child's rectangle counts from its parent's lower left corner, so this one covers 100 to
    // 250 on screen in both directions.
    panel("child", {0, 0, 150, 150}, {0, 1, 0, 1}, &parent.object());  // over its parent
    panel("later", {200, 200, 300, 300}, {0, 0, 1, 1});                // over the earlier sibling
    auto& hidden = panel("hidden", {450, 100, 100, 100}, {1, 1, 0, 1});
    // Deactivating the object and disabling only its component are separate switches; both must
    // leave plain background where the yellow panel would be.
    hidden.object().set_active(false);
    auto& off = panel("off", {600, 100, 100, 100}, {1, 1, 0, 1});
    off.enabled = false;
    auto pic = shot();
    EXPECT_TRUE(near(pic.get(150, 150), kGreen));
    // This point lies in both the parent (100 to 400) and "later" (200 to 500), so blue shows that
    // the later sibling is drawn on top.
    EXPECT_TRUE(near(pic.get(350, 350), kBlue));
    // Only the parent covers this point: the child ends at x 250 and "later" starts at y 200.
    EXPECT_TRUE(near(pic.get(350, 150), kRed));
    EXPECT_TRUE(near(pic.get(500, 150), bg32()));
    EXPECT_TRUE(near(pic.get(650, 150), bg32()));
}

TEST_F(RenderTest, ScrollViewsClipTheirContentAndNestedClipsIntersect) {
    // Viewport 200 high; the content is 600 high, anchored at its top.
    auto& view = box("view", {100, 500, 300, 200});
    view.add_component<Image>().color = {0.2f, 0.2f, 0.2f, 1};
    auto& sr = view.add_component<ScrollRect>();
    auto& content = add("content", &view);
    // Anchoring to the viewport's whole top edge with the pivot at the top makes the width follow
    // the viewport. The height of 600 hangs down from y 700, so the content first spans y 100 to
    // 700.
    content.rect.anchor_min = {0, 1};
    content.rect.anchor_max = {1, 1};
    content.rect.pivot = {0.5f, 1};
    content.rect.size_delta = {0, 600};
    sr.content = &content;
    // Local y 500 to 600 becomes screen y 600 to 700, the upper half of the viewport.
    panel("top_row", {0, 500, 300, 100}, {0, 1, 0, 1}, &content);   // visible at first
    panel("bottom_row", {0, 0, 300, 100}, {1, 0, 0, 1}, &content);  // 400 below the view
    // A second scroll view inside, reaching beyond the first one's right edge.
    auto& inner = box("inner", {200, 420, 200, 60}, &content);
    inner.add_component<ScrollRect>();
    panel("wide", {0, 0, 400, 60}, {0, 0, 1, 1}, &inner);

    auto pic = shot();
    keep("scroll_top");
    EXPECT_TRUE(near(pic.get(250, 650), kGreen));
    EXPECT_TRUE(near(pic.get(250, 480), bg32()));  // content continues below, clipped away
    EXPECT_TRUE(near(pic.get(350, 550), kBlue));   // inner view inside both
    // x 450 is inside the inner clip but outside the outer one, so blue here would mean that the
    // inner clip had replaced the outer one instead of being intersected with it.
    EXPECT_TRUE(near(pic.get(450, 550), bg32()));  // inner content beyond the outer view

    // The content moves up by its excess height, 600 - 200 = 400. The bottom row goes from y 100
    // to 200 up to y 500 to 600, where the next probe expects red.
    sr.set_vertical_normalized_position(0);  // scrolled to the bottom
    pic = shot();
    keep("scroll_bottom");
    EXPECT_TRUE(near(pic.get(250, 550), kRed));
    EXPECT_TRUE(near(pic.get(250, 720), bg32()));  // green row, now above the view
}

TEST_F(RenderTest, LinesShowTheirColoursAlongTheirLength) {
    auto& o = add("line");
    auto& lr = o.add_component<LineRenderer>();
    // World units: 100 screen units each, origin at the screen centre.
    lr.positions = {{-3, 0, 0}, {0, 0, 0}, {3, 2, 0}};
    lr.start_width = lr.end_width = 0.2f;
    lr.start_color = {1, 0, 0, 1};
    lr.end_color = {0, 0, 1, 1};
    auto pic = shot();
    keep("line");
    // The line starts at x 360 - 300 = 60 and ends at (660, 840). Both probes sit just inside an
    // end, where the gradient is still almost the pure end colour.
    Color32 start = pic.get(70, 640), end = pic.get(655, 836);
    EXPECT_GT(start.r, 200);
    EXPECT_LT(start.b, 60);
    EXPECT_GT(end.b, 200);
    EXPECT_LT(end.r, 60);
    EXPECT_FALSE(near(pic.get(360, 640), bg32()));  // the join
    // A width of 0.2 is 20 screen units, so the line reaches about 10 to either side; 60 above the
    // join is well clear of it.
    EXPECT_TRUE(near(pic.get(360, 700), bg32()));   // off the line
    lr.enabled = false;
    EXPECT_TRUE(near(shot().get(70, 640), bg32()));
}

TEST_F(RenderTest, TextIsDrawnInsideItsRectangleAndShrinksToFit) {
    struct Case {
        const char* text;
        Rect rect;
        bool best_fit;
        TextAlign align;
    };
    const Case cases[] = {
        {"Hello", {40, 1100, 400, 60}, false, TextAlign::MiddleLeft},
        {"Best fit shrinks this long sentence until it fits the box",
         {40, 900, 300, 80},
         true,
         TextAlign::UpperCenter},
        {"Right", {40, 700, 640, 60}, false, TextAlign::LowerRight},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The boxes are more than 40 apart vertically, so the margin of 20 counted around each one
        // below does not reach a neighbour's text.
        auto& o = box("text" + std::to_string(i++), c.rect);
        auto& t = o.add_component<Text>();
        t.text = c.text;
        t.font_size = 40;
        t.min_font_size = 10;
        t.best_fit = c.best_fit;
        t.align = c.align;
    }
    auto pic = shot();
    keep("texts");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Rect r = c.rect;
        int inside = count_not(pic, r, bg32());
        // The grown rectangle contains the inner one, so equal counts mean that the 20-unit band
        // around the box holds no text pixels.
        int around = count_not(pic, {r.x - 20, r.y - 20, r.w + 40, r.h + 40}, bg32());
        EXPECT_GT(inside, 200);
        EXPECT_EQ(around, inside);  // nothing spills out
    }
    // Alignment: "Right" ends at the right edge, "Hello" starts at the left one.
    EXPECT_GT(count_not(pic, {560, 700, 120, 60}, bg32()), 50);
    // The box runs from x 40 to 680. Empty pixels in its first 300 units, together with ink in its
    // last 120, show that the text is pushed to the right.
    EXPECT_EQ(count_not(pic, {40, 700, 300, 60}, bg32()), 0);
    EXPECT_GT(count_not(pic, {40, 1100, 60, 60}, bg32()), 50);
}

// Best fit takes the largest size that fits: the same as trying every size
// from the largest down, for single lines and wrapped text, boxes that fit
// everything, nothing, or sizes between.
TEST(TextLayout, BestFitFindsTheLargestSizeThatFits) {
    Fonts fonts;
    ASSERT_TRUE(fonts.ok()) << fonts.error();
    const char* const texts[] = {"Lucky Slots", "Waiting for the prize draw", "1000000",
                                 "Best fit shrinks this long sentence until it fits the box"};
    const engine::Vec2 boxes[] = {{256, 80}, {120, 40}, {400, 120}, {60, 20}, {700, 300}};
    for (const char* text : texts) {
        for (const engine::Vec2 box : boxes) {
            for (const bool wrap : {false, true}) {
                TextStyle style;
                style.font_size = 40;
                style.min_font_size = 12;
                style.wrap = wrap;
                style.best_fit = true;
                // This is the result under test; the loop below finds the expected size
                // independently by laying out the same text at fixed sizes.
                const TextLayout got = layout_text(fonts, text, style, box, 1);
                TextStyle fixed = style;
                fixed.best_fit = false;
                // The minimum size is the answer when no larger size fits, even if the text
                // overflows the box at the minimum too. That is why the loop stops above it and
                // never tries it.
                int want = style.min_font_size;
                for (int size = style.font_size; size > style.min_font_size; --size) {
                    fixed.font_size = size;
                    // Sizes are tried in descending order, so the first that fits is the largest
                    // and the search can stop.
                    if (layout_text(fonts, text, fixed, box, 1).fits) {
                        want = size;
                        break;
                    }
                }
                EXPECT_EQ(got.size, want)
                    << text << " in " << box.x << " x " << box.y << (wrap ? " wrapped" : "");
            }
        }
    }
}

// Text of any size lays out only what a screen can show: its first kMaxLaidOutChars code
// points, ending in an ellipsis when there was more.
TEST(TextLayout, LaysOutOnlyTheShownPartOfAHugeText) {
    Fonts fonts;
    ASSERT_TRUE(fonts.ok()) << fonts.error();
    // Appends whole units until the length is reached, so the result may run slightly over but
    // never ends inside a multi-byte letter.
    auto repeat = [](std::string_view unit, std::size_t bytes) {
        std::string out;
        out.reserve(bytes + unit.size());
        while (out.size() < bytes) out += unit;
        return out;
    };
    const std::size_t kEight = 8u << 20;
    struct Case {
        const char* what;
        std::string text;
        // Expected count of code points, not bytes: the two-byte letters reach the same cap as
        // plain ASCII with twice the bytes.
        std::size_t chars;
        bool cut;
    };
    const Case cases[] = {
        {"short", "abc", 3, false},
        {"exactly the cap", std::string(kMaxLaidOutChars, 'a'), kMaxLaidOutChars, false},
        {"one more", std::string(kMaxLaidOutChars + 1, 'a'), kMaxLaidOutChars, true},
        {"8 MB of words", repeat("lorem ipsum ", kEight), kMaxLaidOutChars, true},
        {"8 MB without a space", std::string(kEight, 'w'), kMaxLaidOutChars, true},
        {"8 MB of two-byte letters", repeat("\xc3\xa9", kEight), kMaxLaidOutChars, true},
        {"8 MB of line breaks", std::string(kEight, '\n'), kMaxLaidOutChars, true},
    };
    TextStyle style;
    style.font_size = 36;
    style.min_font_size = 14;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TextLayout l = layout_text(fonts, c.text, style, {600, 400}, 1.5f);
        EXPECT_EQ(l.chars, c.chars);
        EXPECT_EQ(l.cut, c.cut);
        // A text of n line breaks has n + 1 lines, so the case made only of line breaks sets this
        // upper bound.
        EXPECT_LE(l.lines.size(), kMaxLaidOutChars + 1);
        // What is laid out: the shown part, then the ellipsis when cut.
        std::string laid;
        for (std::size_t i = 0; i < l.lines.size(); ++i) {
            // Line breaks are put back only for texts that contain them. In other texts a new line
            // comes from wrapping and stands for no character in the source.
            if (i > 0 && c.text.find('\n') != std::string::npos) laid += '\n';
            for (const auto& run : l.lines[i].runs) laid += run.text;
        }
        const std::string_view shown = shown_part(c.text);
        EXPECT_EQ(laid.ends_with("\xe2\x80\xa6"), c.cut);
        // The exact comparison is limited to texts without spaces or line breaks. There, joining
        // the runs must give back the shown part byte for byte, plus the ellipsis if it was cut.
        if (c.text.find_first_of(" \n") == std::string::npos) {
            EXPECT_EQ(laid, std::string(shown) + (c.cut ? "\xe2\x80\xa6" : ""));
        }
        // Single-line layout must obey the same cap and report the same cut as the wrapping
        // layout.
        const TextLayout line = layout_line(fonts, c.text, 20, false);
        EXPECT_EQ(line.chars, c.chars);
        EXPECT_EQ(line.cut, c.cut);
    }
    // The cut falls between code points, never inside one.
    EXPECT_EQ(shown_part(repeat("\xc3\xa9", kEight)).size(), 2 * kMaxLaidOutChars);
}

TEST_F(RenderTest, PictographsComeInColourInTextsAndSprites) {
    auto& sprite = panel("cherry", {60, 800, 200, 200}, Color::white());
    sprite.sprite = make_emoji_sprite("cherry", "\xF0\x9F\x8D\x92");  // U+1F352
    auto& o = box("label", {300, 850, 400, 100});
    auto& t = o.add_component<Text>();
    t.text = "Win \xF0\x9F\x92\xB0 100";  // money bag between words
    t.color = Color::white();
    auto pic = shot();
    keep("emoji");
    EXPECT_GT(count_coloured(pic, {60, 800, 200, 200}), 5000);
    // count_coloured wants more than 60 between a pixel's highest and lowest channel. The white
    // letters don't qualify, so the count has to come from the pictograph.
    EXPECT_GT(count_coloured(pic, {300, 850, 400, 100}), 200);
    // An empty area serves as control: it shows that the background itself is not counted as
    // coloured.
    EXPECT_EQ(count_coloured(pic, {60, 500, 600, 250}), 0);
}

TEST_F(RenderTest, ASteadyFrameRendersNoTextAgain) {
    auto& t = box("label", {40, 600, 640, 80}).add_component<Text>();
    t.text = "Balance 1000 \xE2\xAD\x90";  // with a star pictograph
    auto& s = panel("sym", {40, 300, 120, 120}, Color::white());
    s.sprite = make_emoji_sprite("seven", "7\xEF\xB8\x8F\xE2\x83\xA3");
    // This first picture does the text and upload work for the new scene. Without it, the next
    // frame would have to do that work and the zero counts would fail.
    shot();
    const auto& stats = fe.renderer().stats();
    fe.present();
    EXPECT_EQ(stats.text_renders, 0);
    EXPECT_EQ(stats.layouts, 0);
    EXPECT_EQ(stats.uploads, 0);
    // Changing the text must cause layout again, which also shows that the zeros above don't come
    // from a counter that never moves.
    t.text = "Balance 990 \xE2\xAD\x90";
    fe.present();
    EXPECT_GT(fe.renderer().stats().layouts, 0);
}

TEST_F(RenderTest, RoundedCornersShadowsAndOutlines) {
    auto& p = panel("panel", {100, 600, 400, 300}, {0.9f, 0.9f, 0.9f, 1});
    p.corner_radius = 40;
    p.shadow = true;
    auto& ring = panel("ring", {100, 200, 200, 200}, {1, 0, 0, 1});
    ring.outline = 10;
    auto pic = shot();
    keep("shapes");
    EXPECT_TRUE(near(pic.get(300, 750), {230, 230, 230, 255}));
    // The corner's circle has its centre at (140, 860) and radius 40. This point is 38 away on
    // both axes, about 54 in all, so it falls outside the rounded shape.
    EXPECT_TRUE(near(pic.get(102, 898), bg32(), 30));  // the rounded-off corner
    // The point lies 8 below the panel's bottom edge at 600. Comparing channel sums asks only for
    // something darker than the background, not for an exact shadow colour.
    Color32 below = pic.get(300, 592);                 // the shadow under the bottom edge
    EXPECT_LT(below.r + below.g + below.b, bg32().r + bg32().g + bg32().b);
    // Four units in from the left edge is within the outline's 10; the next probe is the centre of
    // the ring.
    EXPECT_TRUE(near(pic.get(104, 300), kRed));
    EXPECT_TRUE(near(pic.get(200, 300), bg32()));  // an outline is hollow
}

TEST_F(RenderTest, RotationAndScaleTurnAroundThePivot) {
    auto& bar = panel("bar", {260, 630, 200, 20}, {0, 1, 0, 1});
    // panel() places by the lower left corner. Once the pivot is the centre, anchored_position
    // means the centre too, so it has to be set again: (360, 640) keeps the bar where it was.
    bar.object().rect.pivot = {0.5f, 0.5f};
    bar.object().rect.anchored_position = {360, 640};
    bar.object().rect.rotation = 90;
    auto& big = panel("big", {0, 0, 40, 40}, {0, 0, 1, 1});
    big.object().rect.pivot = {0.5f, 0.5f};
    big.object().rect.anchored_position = {600, 200};
    big.object().rect.local_scale = {3, 3, 1};
    auto pic = shot();
    // After a quarter turn the 200 x 20 bar covers x 350 to 370 and y 540 to 740.
    EXPECT_TRUE(near(pic.get(360, 720), kGreen));  // along the turned bar
    EXPECT_TRUE(near(pic.get(440, 640), bg32()));  // where it lay before turning
    // 40 units scaled by 3 make 120, so the square covers x 540 to 660 and y 140 to 260. The two
    // probes fall 5 inside and 5 outside its upper right corner.
    EXPECT_TRUE(near(pic.get(655, 255), kBlue));   // scaled three times around its centre
    EXPECT_TRUE(near(pic.get(665, 265), bg32()));
}

TEST_F(RenderTest, WidgetsDrawTheirParts) {
    auto& so = box("slider", {60, 1000, 600, 40});
    auto& s = so.add_component<Slider>();
    s.track_color = {0.2f, 0.2f, 0.2f, 1};
    s.fill_color = {0, 1, 0, 1};
    s.handle_color = {1, 1, 1, 1};
    // Half of a track running from x 60 to 660 puts the handle at x 360, with the fill on its left
    // and bare track on its right.
    s.set_value(0.5f);
    // A dropdown whose open list lies over a later sibling.
    auto& dd_o = box("dropdown", {60, 700, 400, 80});
    dd_o.add_component<Image>().color = {0.3f, 0.3f, 0.5f, 1};
    auto& dd = dd_o.add_component<Dropdown>();
    dd.add_options({"English", "Tiếng Việt", "Deutsch"});
    dd.expanded = true;
    // Created after the dropdown, this panel would cover the open list if drawing followed sibling
    // order alone.
    panel("later", {60, 400, 400, 300}, {1, 0, 0, 1});
    // A password field, focused: masked text and a caret.
    auto& fo = box("field", {60, 200, 600, 80});
    fo.add_component<Image>().color = {0.15f, 0.15f, 0.2f, 1};
    auto& in = fo.add_component<InputField>();
    auto& to = add("text", &fo);
    to.rect.stretch(16, 0, 16, 0);
    auto& txt = to.add_component<Text>();
    txt.align = TextAlign::MiddleLeft;
    in.text_component = &txt;
    in.content_type = InputField::ContentType::Password;
    in.set_text("secret");
    in.focused = true;
    auto pic = shot();
    keep("widgets");
    EXPECT_TRUE(near(pic.get(150, 1020), kGreen));                // fill left of the handle
    EXPECT_TRUE(near(pic.get(500, 1020), {51, 51, 51, 255}));     // track right of it
    EXPECT_TRUE(near(pic.get(360, 1020), {255, 255, 255, 255}));  // the handle
    // The mask is written to the text component: six asterisks for the six letters of "secret".
    EXPECT_EQ(txt.text, "******");
    EXPECT_GT(count_not(pic, {80, 200, 200, 80}, {38, 38, 51, 255}), 100);
    // The list covers the red panel below the dropdown.
    EXPECT_FALSE(near(pic.get(200, 620), kRed));
    // The list does not reach this far down, so red here shows that the panel is drawn and is
    // merely covered at the point above.
    EXPECT_TRUE(near(pic.get(200, 420), kRed));
}

// Feeds NaN, infinity and huge values into rectangles, scales, fonts and lines. Apart from two
// probes on the ring, the test asks only that drawing, layout checks and pointer input complete.
TEST_F(RenderTest, WildNumbersDrawNothingAndBreakNothing) {
    const float nan = std::nanf(""), inf = INFINITY;
    panel("nan", {nan, 100, 100, 100}, {1, 0, 0, 1});
    panel("huge", {0, 0, 3e9f, 3e9f}, {1, 0, 0, 1}).corner_radius = 1e9f;
    auto& ring = panel("ring", {100, 100, 200, 200}, {1, 0, 0, 1});
    ring.outline = 1e9f;  // no thicker than half the rectangle
    auto& turned = panel("turned", {300, 300, 100, 100}, {0, 1, 0, 1});
    turned.object().rect.local_scale = {inf, 1e20f, 1};
    auto& t = box("text", {0, 0, nan, 50}).add_component<Text>();
    t.text = "where";
    t.font_size = 100000;
    auto& lr = add("line").add_component<LineRenderer>();
    lr.positions = {{0, 0, 0}, {nan, 1, 0}, {1e30f, 1e30f, 0}};
    auto pic = shot();
    EXPECT_TRUE(near(pic.get(150, 200), {255, 0, 0, 255}));   // the ring's left side
    // This is the ring's exact centre. "huge" is the same red and its rectangle contains this
    // point, so the check guards against either of them filling it.
    EXPECT_FALSE(near(pic.get(200, 200), {255, 0, 0, 255}));  // and not filled
    auto& wide = add("wide").add_component<LineRenderer>();
    wide.positions = {{-1, -1, 0}, {1, 1, 0}};
    wide.start_width = wide.end_width = 1e12f;
    shot();
    // Layout checks and hit testing read the same wild rectangles as drawing does, so they are run
    // on this scene too. The pointer goes to (350, 350), inside the unscaled rectangle of
    // "turned".
    Json problems = layout_problems(scene, fe.fonts(), *canvas);
    EXPECT_TRUE(problems.is_object());
    fe.ui().pointer_down({350, 350});
    fe.ui().pointer_up({350, 350});
}

TEST_F(RenderTest, PicturesKeepTheirAspectAndRowOrder) {
    ImageRGBA img(2, 1);
    img.set(0, 0, kRed);
    img.set(1, 0, kBlue);
    auto& wide = panel("wide", {100, 600, 400, 400}, Color::white());
    // A 2 x 1 picture keeps its shape in the 400 x 400 box by shrinking to 400 x 200, centred at y
    // 700 to 900. The probe at y 650 therefore sees background.
    wide.sprite = make_sprite("rb", img);
    wide.preserve_aspect = true;
    ImageRGBA tall(1, 2);
    tall.set(0, 0, kGreen);  // bottom row
    tall.set(0, 1, kBlue);
    auto& raw = box("raw", {550, 100, 100, 200}).add_component<RawImage>();
    // The two texels fill a box 200 high, so each covers 100 units: green from y 100 to 200 and
    // blue from 200 to 300.
    raw.texture = std::make_shared<ImageRGBA>(tall);
    auto pic = shot();
    EXPECT_TRUE(near(pic.get(110, 800), kRed));
    EXPECT_TRUE(near(pic.get(490, 800), kBlue));
    EXPECT_TRUE(near(pic.get(300, 650), bg32()));  // 400 x 200 fitted into 400 x 400
    EXPECT_TRUE(near(pic.get(600, 150), kGreen));
    EXPECT_TRUE(near(pic.get(600, 250), kBlue));
}

// The same scene through SDL's renderer and through our own canvas.
TEST_F(RenderTest, SdlRendererAndOwnCanvasAgree) {
    auto& p = panel("panel", {60, 700, 600, 400}, {0.2f, 0.3f, 0.6f, 0.9f});
    p.corner_radius = 32;
    p.shadow = true;
    auto& t = box("title", {60, 1000, 600, 80}, nullptr).add_component<Text>();
    t.text = "Agree \xF0\x9F\x8D\x92";
    t.font_size = 48;
    auto& turned = panel("turned", {200, 300, 300, 120}, {1, 0.6f, 0, 1});
    turned.object().rect.rotation = 30;
    auto& lr = add("line").add_component<LineRenderer>();
    lr.positions = {{-3, -4, 0}, {3, -3, 0}};
    lr.start_width = lr.end_width = 0.3f;
    lr.start_color = {0, 1, 0.5f, 1};
    lr.end_color = {1, 0, 1, 0.5f};

    ImageRGBA ours = shot();
    // SDL_PIXELFORMAT_RGBA32 stores red, green, blue and alpha as successive bytes on any byte
    // order, which lets the comparison below index the bytes directly.
    SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surf);
    ASSERT_NE(sdl, nullptr) << SDL_GetError();
    {
        // The inner block ends this object's life before the SDL renderer it draws with is
        // destroyed. The flush has to come before the surface's pixels are read.
        Renderer theirs(sdl, fe.fonts());
        theirs.draw(scene);
        theirs.canvas().flush();
    }
    int differ = 0;
    for (int y = 0; y < 1280; ++y) {
        // Surface rows go down and ours go up, so logical row 0 is surface row 1279. Rows are
        // stepped by pitch, in bytes, because SDL may pad them.
        const auto* row = static_cast<const std::uint8_t*>(surf->pixels) + (1279 - y) * surf->pitch;
        for (int x = 0; x < 720; ++x) {
            Color32 a = ours.get(x, y), b{row[x * 4], row[x * 4 + 1], row[x * 4 + 2], 255};
            if (!near(a, b, 24)) ++differ;
        }
    }
    if (const char* dir = std::getenv("SDL_TEST_PNG_DIR")) {
        ImageRGBA img(720, 1280);
        for (int y = 0; y < 1280; ++y) {
            const auto* row =
                static_cast<const std::uint8_t*>(surf->pixels) + (1279 - y) * surf->pitch;
            for (int x = 0; x < 720; ++x) {
                img.set(x, y, {row[x * 4], row[x * 4 + 1], row[x * 4 + 2], 255});
            }
        }
        std::ofstream(std::string(dir) + "/agree_sdl.png", std::ios::binary) << encode_png(img);
        std::ofstream(std::string(dir) + "/agree_ours.png", std::ios::binary) << encode_png(ours);
    }
    // The renderer draws into the surface, so it has to be destroyed before the surface is freed.
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surf);
    // The limit is 921600 / 400 = 2304 pixels, a quarter of a percent of the picture; a pixel
    // counts only when some channel is more than 24 apart.
    EXPECT_LT(differ, 720 * 1280 / 400) << differ << " pixels differ";  // edges only
}

TEST(SoftCanvas, BlendsClipsAndLeavesNoSeams) {
    SoftCanvas c(64, 64);  // starts opaque black
    // Unpacks a canvas pixel, which holds red in the lowest byte and alpha in the highest.
    auto px = [&](int x, int y) {
        std::uint32_t p = c.pixels()[y * 64 + x];
        return Color32{static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                       static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)};
    };
    c.fill({0, 0, 64, 64}, {0, 0, 255, 255});
    SDL_Rect clip{0, 0, 32, 64};
    c.set_clip(&clip);
    // Red at alpha 128 over opaque blue gives red 128 and leaves blue 255 - 128 = 127. The fill
    // spans the full width, but the clip stops it at x 32.
    c.fill({0, 0, 64, 8}, {255, 0, 0, 128});
    EXPECT_TRUE(near(px(10, 4), {128, 0, 127, 255}, 1));
    EXPECT_TRUE(near(px(40, 4), {0, 0, 255, 255}, 0));  // outside the clip
    // The clip has to go before the next shapes, which extend past x 32.
    c.set_clip(nullptr);
    // A translucent square of two triangles: pixel centres on the shared
    // diagonal are drawn once.
    SDL_Color g{0, 255, 0, 100};
    SDL_Vertex v[4] = {
        {{8, 10}, g, {0, 0}}, {{56, 10}, g, {0, 0}}, {{56, 58}, g, {0, 0}}, {{8, 58}, g, {0, 0}}};
    int idx[6] = {0, 1, 2, 0, 2, 3};
    c.triangles(nullptr, v, 4, idx, 6);
    // This pixel is itself on the shared diagonal, which runs through (8 + k, 10 + k). Blending
    // the diagonal twice would raise its green from 100 to about 161, and comparison with the
    // other pixels would fail.
    Color32 first = px(9, 11);
    for (int y = 10; y < 58; ++y) {
        for (int x = 8; x < 56; ++x) {
            ASSERT_EQ(px(x, y), first) << x << "," << y;
        }
    }
    EXPECT_TRUE(near(px(7, 30), {0, 0, 255, 255}, 0));
    // A texture: one pixel stretched, and half-transparent texels tinted.
    std::uint8_t white_half[4] = {255, 255, 255, 128};
    auto t = c.make_texture(white_half, 1, 1, 4, false);
    // The yellow tint multiplies the white texel and keeps its alpha of 128, so over blue the
    // result is 128, 128, 127. The target starts at row 60, leaving row 59 untouched.
    c.copy(*t, {0, 0, 1, 1}, {0, 60, 64, 4}, {255, 255, 0, 255});
    EXPECT_TRUE(near(px(30, 62), {128, 128, 127, 255}, 1));
    EXPECT_TRUE(near(px(30, 59), {0, 0, 255, 255}, 0));
}

// Blending eight pixels at a time gives the pixels four at a time give:
// every kind of tint, runs of clear, opaque and partial texels, widths that
// leave a tail, fills and scaled pictures.
TEST(SoftCanvas, WideAndNarrowBlendingDrawTheSamePixels) {
    // A width of 61 is a multiple of neither 8 nor 4, so both blending widths have leftover pixels
    // to handle in each row.
    std::vector<std::uint8_t> noise(61 * 37 * 4), white(61 * 37 * 4);
    // The fixed seed makes the noise the same on every run; the generator relies on 32-bit
    // wraparound and hands out its top eight bits.
    std::uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (std::size_t i = 0; i < noise.size(); i += 4) {
        // Alpha in runs: clear, opaque or anything.
        const std::uint32_t kind = (i / 4 / 9) % 3;
        const std::uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::uint8_t>(next());
        for (int c = 0; c < 3; ++c) noise[i + c] = static_cast<std::uint8_t>(next());
        noise[i + 3] = a;
        white[i] = white[i + 1] = white[i + 2] = 255;
        white[i + 3] = a;
    }
    auto draw = [&](bool wide) {
        // The switch belongs to the class, not to one canvas, so it is set before drawing and
        // turned back on at the end for whatever runs later.
        SoftCanvas::allow_wide_blending(wide);
        SoftCanvas c(200, 160);
        c.fill({0, 0, 200, 160}, {20, 40, 90, 255});
        auto t = c.make_texture(noise.data(), 61, 37, 61 * 4, false);
        auto w = c.make_texture(white.data(), 61, 37, 61 * 4, false);
        auto smooth = c.make_texture(noise.data(), 61, 37, 61 * 4, true);
        const SDL_Color tints[] = {
            {255, 255, 255, 255}, {255, 255, 255, 140}, {200, 90, 30, 255}, {10, 200, 250, 77}};
        int y = 0;
        for (const SDL_Color& k : tints) {
            c.copy(*t, {0, 0, 61, 37}, {3, y, 61, 37}, k);
            c.copy(*w, {0, 0, 61, 37}, {70, y, 61, 37}, k);
            // Drawing 61 x 37 texels into 59 x 39 pixels forces scaling, unlike the two copies
            // before it.
            c.copy(*smooth, {0, 0, 61, 37}, {135, y, 59, 39}, k);
            y += 40;
        }
        // Widths of 187 and 13 leave tails of 3 and 5 pixels after groups of eight.
        c.fill({5, 3, 187, 150}, {250, 120, 10, 99});
        c.fill({1, 1, 13, 13}, {0, 255, 0, 200});
        SoftCanvas::allow_wide_blending(true);
        return c.to_image();
    };
    const ImageRGBA narrow = draw(false), wide = draw(true);
    // Equality is exact, with no tolerance: both paths have to round identically.
    EXPECT_TRUE(narrow.pixels == wide.pixels);
}

TEST(Letterbox, KeepsTheShapeCentred) {
    struct Case {
        int w, h;
        Vec2 logical;
        SDL_Rect want;
    };
    const Case cases[] = {
        {720, 1280, {720, 1280}, {0, 0, 720, 1280}},
        {1000, 1000, {720, 1280}, {218, 0, 563, 1000}},
        {1600, 900, {1280, 720}, {0, 0, 1600, 900}},
        {1000, 300, {1280, 720}, {233, 0, 533, 300}},
    };
    for (const Case& c : cases) {
        // For 1000 x 1000 the height limits the scale: 1000 / 1280 x 720 = 562.5, rounded to 563,
        // and (1000 - 563) / 2 gives x 218 once the half is dropped.
        SDL_Rect r = letterbox(c.w, c.h, c.logical);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
    }
}

TEST_F(RenderTest, TheWindowLetterboxesAndTurnsToLandscape) {
    FrontendOptions o = sdl_test::headless_options();
    o.headless = false;
    o.software = true;
    o.width = 600;
    o.height = 600;
    // SDL's dummy video driver: a window without a display (and, unlike the
    // off-screen one, without loading a GL stack that leaks at exit).
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    struct Reset {
        ~Reset() { SDL_ResetHint(SDL_HINT_VIDEODRIVER); }
    } reset;
    Frontend win(o);
    std::vector<Vec2> turns;
    win.on_screen_size = [&](Vec2 s) { turns.push_back(s); };
    win.attach(scene);
    // stretch() replaces the fixed rectangle with one that follows the canvas, which the check
    // after the turn to landscape depends on.
    panel("fill", {0, 0, 720, 1280}, {1, 0, 0, 1}).object().rect.stretch();
    win.present();
    EXPECT_TRUE(win.software());  // asked for: our own pixels, shown by SDL
    auto out = win.window_pixels();
    ASSERT_EQ(out.width, win.pixel_width());
    // A portrait screen in a square window uses the full height and leaves bars at both sides. At
    // 600 x 600 the viewport is about 338 wide, with bars of about 131.
    SDL_Rect vp = win.viewport();
    EXPECT_EQ(vp.h, win.pixel_height());
    EXPECT_LT(vp.w, win.pixel_width());
    // Rows of the picture go up; the viewport's go down.
    EXPECT_TRUE(near(out.get(vp.x + vp.w / 2, out.height / 2), kRed));
    EXPECT_TRUE(near(out.get(2, out.height / 2), {0, 0, 0, 255}));  // the bar
    EXPECT_TRUE(near(out.get(out.width - 3, out.height / 2), {0, 0, 0, 255}));
    // A window point maps to the logical screen, outside the bars only.
    auto mid = win.to_logical(static_cast<float>(win.window_width()) / 2,
                              static_cast<float>(win.window_height()) / 2);
    ASSERT_TRUE(mid);
    EXPECT_NEAR(mid->x, 360, 2);
    EXPECT_NEAR(mid->y, 640, 2);
    // x 1 lies in the left bar, so no logical point comes back.
    EXPECT_FALSE(win.to_logical(1, 300));

    // A window wider than it is tall switches the scene to the landscape screen, and the callback
    // reports the new size.
    win.resize(900, 500);
    EXPECT_EQ(scene.screen_size(), kLandscape);
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns.back(), kLandscape);
    // capture() returns the logical size of 1280 x 720, not the window's 900 x 500.
    auto pic = win.capture();
    EXPECT_EQ(pic.width, 1280);
    EXPECT_EQ(pic.height, 720);
    // x 1270 lies beyond the old 720-wide screen, so red here can't come from the portrait layout.
    EXPECT_TRUE(near(pic.get(1270, 10), kRed));  // the stretched panel follows the new screen
    win.resize(500, 900);
    EXPECT_EQ(scene.screen_size(), kPortrait);
    fe.attach(scene);  // back to the fixture's front-end before `win` goes
}

TEST(Fonts, MissingFontFilesAreReportedAndDrawNothing) {
    FontPaths paths;
    paths.regular = paths.bold = "/nonexistent/font.ttf";
    paths.emoji = "/nonexistent/emoji.ttf";
    Fonts fonts(paths);
    EXPECT_FALSE(fonts.ok());
    EXPECT_NE(fonts.error().find("/nonexistent/font.ttf"), std::string::npos) << fonts.error();
    EXPECT_TRUE(rasterize_text(fonts, "abc", 32).empty());
    EXPECT_TRUE(rasterize_emoji(fonts, "\xF0\x9F\x8D\x92", 64).empty());
    TextLayout l = layout_text(fonts, "abc", {}, {100, 40}, 1);
    EXPECT_TRUE(l.lines.empty());

    TestPlatform tp;
    Scene scene(tp.platform());
    auto& t = scene.create("Canvas").add_component<Text>();
    t.text = "no font";
    SoftCanvas canvas(720, 1280);
    // The renderer works straight on a software canvas here, with no front-end, so the broken
    // fonts can be passed in.
    Renderer r(canvas, fonts);
    r.draw(scene);  // draws the background and no text
    EXPECT_EQ(r.stats().text_renders, 0);
}

TEST(Rasterize, EmojiAndTextBecomePicturesWithRowsBottomUp) {
    Fonts fonts;
    ASSERT_TRUE(fonts.ok()) << fonts.error();
    ImageRGBA cherry = rasterize_emoji(fonts, "\xF0\x9F\x8D\x92", 128);
    ASSERT_EQ(cherry.width, 128);
    ASSERT_EQ(cherry.height, 128);
    EXPECT_GT(count_coloured(cherry, {0, 0, 128, 128}), 3000);
    // U+2580 fills the upper half of its cell: high rows, since rows go up.
    ImageRGBA half = rasterize_text(fonts, "\xE2\x96\x80", 64, Color::white());
    ASSERT_FALSE(half.empty());
    // The picture is as high as the font's line, not cropped to the glyph; that is what makes the
    // empty lower half visible to the check below.
    EXPECT_EQ(half.height, TTF_FontHeight(fonts.text(64, false)));
    int top = 0, bottom = 0;
    for (int x = 0; x < half.width; ++x) {
        // Counts mostly opaque pixels in one row near the top and one near the bottom. Swapped
        // rows would put the block's ink in the bottom count, which has to be zero.
        top += half.get(x, half.height - 12).a > 128;
        bottom += half.get(x, 8).a > 128;
    }
    EXPECT_GT(top, half.width / 2);
    EXPECT_EQ(bottom, 0);
    EXPECT_TRUE(rasterize_emoji(fonts, "", 64).empty());
    EXPECT_TRUE(rasterize_text(fonts, "x", 0).empty());
}

}  // namespace
