// The photo adjust window: its three image operations against worked
// examples and an independent reading of their arithmetic, and the window
// on the scene's real template: the preview's size, the tools' sliders,
// previews that never compound, cancel, and save into the data folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Tavrik_HSBColor.hpp"
#include "Tavrik_Window_Photoshop.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

namespace fs = std::filesystem;
using engine::Color32;
using engine::ImageRGBA;
using PS = Tavrik_Window_Photoshop;

ImageRGBA uniform(int w, int h, Color32 c) {
    return ImageRGBA(w, h, c);
}

// Every pixel different, alpha included; a quarter of them not opaque.
ImageRGBA pattern(int w, int h) {
    ImageRGBA img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Pixels where x + y is a multiple of 4 get an alpha of (x * 13 + y) % 255, which is
            // at most 254, so they can't turn out opaque by chance. Pixel (0, 0) has alpha 0;
            // pixel (1, 0) is {37, 1, 7, 255}.
            const bool opaque = (x + y) % 4 != 0;
            img.set(x, y,
                    {static_cast<std::uint8_t>(x * 37 + y), static_cast<std::uint8_t>(y * 53 + x),
                     static_cast<std::uint8_t>((x * 7 + y * 11) & 0xFF),
                     static_cast<std::uint8_t>(opaque ? 255 : (x * 13 + y) % 255)});
        }
    }
    return img;
}

// ---- Brightness ----

// The arithmetic as a picture's channels are painted: c / 255 plus the
// offset in 255ths, back to 8 bits by rounding.
std::uint8_t brightness_by_floats(std::uint8_t c, int slider) {
    // Whole-number division drops the fraction: 43 gives 2193 / 10 = 219, so 36 are taken off.
    // Over the slider's 30 to 60 the offset runs from -102 to 51, so the clamp matters just for
    // values outside that range.
    const int offset = std::clamp(slider * 51 / 10 - 255, -255, 255);
    // Negative results are raised to 0 here, while the upper end is left to channel_to_byte: 250
    // with 51 added goes in as 301 / 255.
    const float f = std::max(c / 255.0f + static_cast<float>(offset) / 255.0f, 0.0f);
    return engine::channel_to_byte(f);
}

TEST(PhotoBrightness, WorkedExamplesOfOpaquePixels) {
    // The value is text because AdjustBrightness takes the slider's setting as a string.
    struct Case {
        const char* value;
        std::uint8_t in, out;
    };
    const Case cases[] = {
        {"50", 0, 0},     {"50", 137, 137}, {"50", 255, 255},  // offset 0
        {"30", 200, 98},  {"30", 102, 0},   {"30", 50, 0},     // 102 off, floored
        {"43", 100, 64},  {"43", 20, 0},                       // the first value: 36 off
        {"60", 100, 151}, {"60", 250, 255},                    // 51 on, at most 255
        {"31", 200, 103},                                      // 31 * 51 / 10 = 158: 97 off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " on " + std::to_string(c.in));
        const ImageRGBA got = PS::AdjustBrightness(uniform(2, 2, {c.in, c.in, c.in, 255}), c.value);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(got.get(x, y), (Color32{c.out, c.out, c.out, 255}));
        }
    }
}

TEST(PhotoBrightness, EverySliderValueMatchesTheFloatArithmetic) {
    // One row holds all 256 channel values. Green runs backwards and blue at half speed, so
    // mixed-up channels would give wrong results as well as wrong arithmetic.
    ImageRGBA all(256, 1);
    for (int c = 0; c < 256; ++c) {
        const auto v = static_cast<std::uint8_t>(c);
        all.set(c, 0,
                {v, static_cast<std::uint8_t>(255 - c), static_cast<std::uint8_t>(c / 2), 255});
    }
    // All 31 whole settings of the slider are tried, and the assertions stop at the first mismatch
    // and name its setting and column.
    for (int slider = 30; slider <= 60; ++slider) {
        const ImageRGBA got = PS::AdjustBrightness(all, std::to_string(slider));
        for (int c = 0; c < 256; ++c) {
            const Color32 in = all.get(c, 0), out = got.get(c, 0);
            ASSERT_EQ(out.r, brightness_by_floats(in.r, slider)) << slider << " " << c;
            ASSERT_EQ(out.g, brightness_by_floats(in.g, slider)) << slider << " " << c;
            ASSERT_EQ(out.b, brightness_by_floats(in.b, slider)) << slider << " " << c;
            ASSERT_EQ(out.a, 255);
        }
    }
}

TEST(PhotoBrightness, OnlyFullyOpaquePixelsChangeAndTheInputStays) {
    const ImageRGBA in = pattern(9, 7);
    const ImageRGBA before = in;
    // The two ends of the slider: 30 takes 102 off each channel, 60 adds 51.
    for (const char* value : {"30", "60"}) {
        const ImageRGBA got = PS::AdjustBrightness(in, value);
        ASSERT_EQ(got.width, 9);
        ASSERT_EQ(got.height, 7);
        int changed = 0;
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 9; ++x) {
                const Color32 a = in.get(x, y), b = got.get(x, y);
                if (a.a != 255) {
                    EXPECT_EQ(b, a) << value << " at " << x << "," << y;
                } else {
                    EXPECT_EQ(b.a, 255);
                    changed += b == a ? 0 : 1;
                }
            }
        }
        // Without this count an operation that did nothing would pass. Of the 63 pixels 47 are
        // opaque, and the margin leaves room for those whose channels already sit at the limit.
        EXPECT_GT(changed, 30) << value;
    }
    EXPECT_TRUE(in.pixels == before.pixels);
}

TEST(PhotoBrightness, TextThatIsNoWholeNumberChangesNothing) {
    const ImageRGBA in = pattern(5, 5);
    for (const char* value : {"", "43.5", "abc", "4 3", "43 "}) {
        EXPECT_TRUE(PS::AdjustBrightness(in, value).pixels == in.pixels) << "\"" << value << "\"";
    }
    // Far outside the slider the offset stays at its bounds.
    EXPECT_EQ(PS::AdjustBrightness(in, "99999999999").get(1, 0).r, 255);
    // Pixel (1, 0) is opaque with red 37, so an offset of 255 either way takes it to 255 or to 0.
    // Both numbers are too large for 32 bits; a wrapped value could land on some other offset.
    EXPECT_EQ(PS::AdjustBrightness(in, "-99999999999").get(1, 0).r, 0);
}

// ---- Saturation ----

TEST(PhotoSaturation, WorkedExamples) {
    struct Case {
        Color32 in;
        float angle;
        Color32 out;
    };
    // Saturation is (max - min) / max and the angle is added to it, with the brightest channel
    // kept. For {0, 128, 255} by 1 it becomes 2: the lowest channel would be -255 and is held at
    // 0, while the middle one is -255 + 510 * 128 / 255 = 1.
    const Case cases[] = {
        // Grey has hue 0: half saturation makes it reddish.
        {{128, 128, 128, 255}, 0.5f, {128, 64, 64, 255}},
        // Black stays black; alpha is kept.
        {{0, 0, 0, 255}, 0.5f, {0, 0, 0, 255}},
        {{0, 0, 0, 40}, 1.0f, {0, 0, 0, 40}},
        {{100, 100, 100, 77}, 1.0f, {100, 0, 0, 77}},
        // Saturation 0.25 + 0.5: the lowest channel drops to a quarter.
        {{200, 150, 150, 255}, 0.5f, {200, 50, 50, 255}},
        // Beyond full, the lowest channel stays at 0 and the middle one
        // moves on: nothing holds the saturation at 1.
        {{255, 0, 0, 255}, 0.5f, {255, 0, 0, 255}},
        {{0, 128, 255, 255}, 1.0f, {0, 1, 255, 255}},
        // Hue 1/6 (yellow at half saturation): the middle channel follows.
        {{200, 200, 100, 255}, 0.5f, {200, 200, 0, 255}},
    };
    for (const Case& c : cases) {
        // Reading the far corner of a 3 by 2 picture also shows that the walk reaches the last
        // pixel.
        const ImageRGBA got = PS::Saturation(uniform(3, 2, c.in), c.angle);
        EXPECT_EQ(got.get(2, 1), c.out)
            << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b) << " by " << c.angle;
    }
    // Reads the result back through the HSB model: {128, 64, 64} has saturation (128 - 64) / 128 =
    // 0.5 and hue 0, which is what the grey case should have gained.
    const Tavrik_HSBColor grey = Tavrik_HSBColor::FromColor(
        engine::to_color(PS::Saturation(uniform(1, 1, {128, 128, 128, 255}), 0.5f).get(0, 0)));
    EXPECT_NEAR(grey.s, 0.5f, 1e-6);
    EXPECT_EQ(grey.h, 0.0f);
}

TEST(PhotoSaturation, AddingNothingGivesEveryColourBack) {
    // Every eighth value of each channel, and the ends.
    ImageRGBA in(33 * 33, 33);
    for (int r = 0; r < 33; ++r) {
        for (int g = 0; g < 33; ++g) {
            for (int b = 0; b < 33; ++b) {
                // The last step is 32 * 8 = 256, which would wrap to 0 in 8 bits; the cap makes it
                // 255, the end of the range.
                auto v = [](int i) { return static_cast<std::uint8_t>(std::min(255, i * 8)); };
                in.set(r * 33 + g, b, {v(r), v(g), v(b), static_cast<std::uint8_t>(r * 7)});
            }
        }
    }
    const ImageRGBA before = in;
    // Even with nothing added each colour may go to HSB and back, so this demands that the
    // rounding returns the exact bytes for all 35937 colours. Alpha varies with r, from 0 to 224,
    // and must survive too.
    EXPECT_TRUE(PS::Saturation(in, 0).pixels == in.pixels);
    EXPECT_TRUE(in.pixels == before.pixels);
}

// ---- Tints ----

TEST(PhotoTint, OnlyEveryThirdPixelInStorageOrderChanges) {
    // An odd width, so the stripes run diagonally and a walk by columns
    // or a restart at each row would show.
    const Color32 base{100, 150, 200, 128};
    // With 7 pixels a row, row 0 changes at x = 0, 3 and 6, but row 1 starts at index 7 and
    // changes at x = 2 and 5, which are indices 9 and 12.
    const ImageRGBA in = uniform(7, 5, base);
    const ImageRGBA before = in;
    // The base has alpha 128 and the tint alpha 1, so a full tint also makes the chosen pixels
    // opaque; an amount of 0 has to leave the same pixels as they were.
    const ImageRGBA full = PS::color_text(in, 1, {1, 0, 0, 1});
    const ImageRGBA none = PS::color_text(in, 0, {1, 0, 0, 1});
    for (int i = 0; i < 35; ++i) {
        const int x = i % 7, y = i / 7;
        EXPECT_EQ(full.get(x, y), (i % 3 == 0 ? Color32{255, 0, 0, 255} : base)) << i;
        EXPECT_EQ(none.get(x, y), base) << i;
    }
    EXPECT_TRUE(in.pixels == before.pixels);
}

TEST(PhotoTint, ATintOfOneIsTheTintItselfForEveryColour) {
    const ImageRGBA in = pattern(12, 9);
    struct Tint {
        engine::Color color;
        Color32 want;
    };
    const Tint tints[] = {{{1, 0, 0, 1}, {255, 0, 0, 255}},
                          {{0, 1, 0, 1}, {0, 255, 0, 255}},
                          {{0, 0, 1, 1}, {0, 0, 255, 255}}};
    for (const Tint& t : tints) {
        // At an amount of 1 nothing of the old pixel may remain, neither its hue nor its alpha,
        // whatever colour it had. The pattern supplies many hues and some pixels that are not
        // opaque.
        const ImageRGBA got = PS::color_text(in, 1, t.color);
        for (std::size_t i = 0; i < 12 * 9; ++i) {
            const int x = static_cast<int>(i % 12), y = static_cast<int>(i / 12);
            EXPECT_EQ(got.get(x, y), i % 3 == 0 ? t.want : in.get(x, y)) << i;
        }
    }
}

TEST(PhotoTint, BlendsInTheHsbModel) {
    struct Case {
        Color32 in;
        engine::Color to;
        float t;
        Color32 out;
    };
    // The grey case traced: brightness goes from 101 to (101 + 255) / 2 = 178 and saturation from
    // 0 to 0.5, so the two lower channels are 178 * 0.5 = 89. For black just the brightness
    // blends: 0.4 * 255 = 102.
    const Case cases[] = {
        // Green toward blue: the hue turns 120 to 240 through cyan.
        {{0, 255, 0, 255}, {0, 0, 1, 1}, 0.5f, {0, 255, 255, 255}},
        // Red toward blue: the shorter way is back through 300 (magenta).
        {{255, 0, 0, 255}, {0, 0, 1, 1}, 0.5f, {255, 0, 255, 255}},
        // Grey takes the tint's hue; saturation and brightness go halfway.
        {{101, 101, 101, 255}, {1, 0, 0, 1}, 0.5f, {178, 89, 89, 255}},
        // Black takes the tint's hue and saturation at once.
        {{0, 0, 0, 255}, {0, 1, 0, 1}, 0.4f, {0, 102, 0, 255}},
        // Alpha goes linearly too.
        {{255, 0, 0, 55}, {1, 0, 0, 1}, 0.5f, {255, 0, 0, 155}},
        // t beyond 1 counts as 1.
        {{10, 20, 30, 255}, {0, 0, 1, 1}, 43, {0, 0, 255, 255}},
        {{10, 20, 30, 255}, {0, 0, 1, 1}, -2, {10, 20, 30, 255}},
    };
    for (const Case& c : cases) {
        // A picture of one pixel is enough, since index 0 is among the pixels that the every-third
        // rule tints.
        const ImageRGBA got = PS::color_text(uniform(1, 1, c.in), c.t, c.to);
        EXPECT_EQ(got.get(0, 0), c.out)
            << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b) << " by " << c.t;
    }
}

// ---- The preview's size ----

TEST(PhotoPreviewSize, FitsThePhotoIntoTheBoxKeepingItsAspect) {
    struct Case {
        engine::Vec2 box;
        int w, h;
        engine::Vec2 want;
    };
    // The longer side of the photo takes the box's side and the other follows the aspect: 560 *
    // 720 / 1280 = 315, and 200 * 300 / 600 = 100. A width of 0 has no aspect to follow, so the
    // box comes back unchanged.
    const Case cases[] = {
        {{560, 560}, 1280, 720, {560, 315}},  // landscape: the box's width
        {{560, 560}, 720, 1280, {315, 560}},  // portrait: the box's height
        {{560, 560}, 300, 300, {560, 560}},   // square: as landscape
        {{400, 200}, 300, 600, {100, 200}},   // portrait in a wide box
        {{480, 480}, 0, 10, {480, 480}},      // no photo: the box stays
    };
    for (const Case& c : cases) {
        const engine::Vec2 got = PS::fit_size(c.box, c.w, c.h);
        EXPECT_FLOAT_EQ(got.x, c.want.x) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(got.y, c.want.y) << c.w << "x" << c.h;
    }
}

// ---- The window ----

class PhotoshopTest : public LoadedHubTest {
  protected:
    // Shared as const, so the window can hold the same picture without being able to write to it
    // through this pointer. The pattern includes pixels that are not opaque, so previews and saved
    // files are also checked on alpha.
    const std::shared_ptr<const ImageRGBA> photo =
        std::make_shared<const ImageRGBA>(pattern(12, 8));
    // Set by open(); the helpers below go through it, so a test has to open a window before using
    // them.
    PS* win = nullptr;

    // Creates the window from the hub's prefab, hands it the photo, then paints the theme. The
    // closing tick runs a frame, so tests look at a window that has been through one update.
    PS& open(std::shared_ptr<const ImageRGBA> p) {
        engine::Object* obj = hub.create_window(hub.window_photoshop_prefab);
        EXPECT_NE(obj, nullptr);
        win = obj ? obj->get_component<PS>() : nullptr;
        EXPECT_NE(win, nullptr);
        win->show(std::move(p));
        win->UI->set_theme(hub.color_highlight);
        tick();
        return *win;
    }
    // Needs a photo in the window: without one the texture is null, so the test for that case
    // compares the pointer itself.
    const ImageRGBA& preview() const { return *win->rawImage_Photo->texture; }
    // Both panels are looked at, so a state with both or neither showing counts as neither the
    // menu nor the value panel.
    bool menu_shown() const {
        return win->panel_edit_photo_tool_menu->active_self() &&
               !win->panel_edit_photo_tool_val->active_self();
    }
    bool value_shown() const {
        return !win->panel_edit_photo_tool_menu->active_self() &&
               win->panel_edit_photo_tool_val->active_self();
    }
    // Looks the button up by its object name in the template. Pressing it also tests the
    // template's wiring, which a direct call to the window's method would skip.
    engine::Button& button(const std::string& name) const {
        engine::Object* o = win->object().find_descendant(name);
        EXPECT_NE(o, nullptr) << name;
        return *o->get_component<engine::Button>();
    }
    // Moves the slider as a player does: its change reaches the window
    // through the template's binding.
    void slide(float v) { win->slider_edit_photo->set_value(v); }
    // Reads the file as raw bytes, since PNG data would be damaged by text conversion on some
    // platforms. A missing file gives an empty string, which then fails to decode.
    std::string saved(int index) {
        std::ifstream f(tp.device().data_dir / ("img_photo_" + std::to_string(index)),
                        std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(PhotoshopTest, ShowFitsThePreviewAndOpensOnTheToolMenu) {
    struct Case {
        engine::Vec2 screen;
        int w, h;
        engine::Vec2 want;
    };
    // The expected sizes follow from a square preview of 560 on the upright screen and 480 on the
    // wide one: 480 * 720 / 1280 = 270 and 480 * 600 / 800 = 360.
    const Case cases[] = {
        {{720, 1280}, 1280, 720, {560, 315}},
        {{720, 1280}, 720, 1280, {315, 560}},
        {{1280, 720}, 1280, 720, {480, 270}},
        {{1280, 720}, 600, 800, {360, 480}},
    };
    for (const Case& c : cases) {
        // The screen is set before the window opens, so this covers the first fit; a turn with the
        // window already open is tested separately.
        scene.set_screen_size(c.screen);
        PS& w = open(std::make_shared<const ImageRGBA>(pattern(c.w, c.h)));
        const engine::Vec2 size = w.rawImage_Photo->object().rect.size_delta;
        EXPECT_FLOAT_EQ(size.x, c.want.x) << c.w << "x" << c.h << " on " << c.screen.x;
        EXPECT_FLOAT_EQ(size.y, c.want.y) << c.w << "x" << c.h << " on " << c.screen.x;
        // Before any tool is chosen the preview shows the very picture kept as the original, not
        // an edited one.
        EXPECT_EQ(w.rawImage_Photo->texture, w.tex_original_photo);
        EXPECT_EQ(w.rawImage_Photo->color, engine::Color::white());
        EXPECT_TRUE(menu_shown());
        w.close();
        tick();
    }
}

TEST_F(PhotoshopTest, TurningTheScreenFitsThePhotoIntoTheNewPreview) {
    PS& w = open(std::make_shared<const ImageRGBA>(pattern(1280, 720)));
    // The new size is looked at after a tick, because the window fits its photo again in the
    // course of a frame. Turning back must give the first size once more, so no rounding or
    // shrinking may build up.
    scene.set_screen_size({1280, 720});
    tick();
    EXPECT_FLOAT_EQ(w.rawImage_Photo->object().rect.size_delta.x, 480);
    EXPECT_FLOAT_EQ(w.rawImage_Photo->object().rect.size_delta.y, 270);
    scene.set_screen_size({720, 1280});
    tick();
    EXPECT_FLOAT_EQ(w.rawImage_Photo->object().rect.size_delta.x, 560);
    EXPECT_FLOAT_EQ(w.rawImage_Photo->object().rect.size_delta.y, 315);
}

TEST_F(PhotoshopTest, EachToolButtonSetsItsToolSliderAndIcon) {
    PS& w = open(photo);
    struct Case {
        int tool;
        float min, max, value;
        bool whole;
    };
    // Tools 2 to 4 keep whatever the slider was left at.
    const Case cases[] = {
        {0, 30, 60, 43, true},  {2, 30, 60, 43, true},  {1, 0, 1, 0.5f, false},
        {3, 0, 1, 0.5f, false}, {4, 0, 1, 0.5f, false}, {0, 30, 60, 43, true},
    };
    // The order of the cases matters: tool 2 comes right after tool 0 and inherits 30 to 60 at 43,
    // while 3 and 4 come after tool 1 and inherit 0 to 1 at 0.5. The last case shows that tool 0
    // sets its own range again.
    for (const Case& c : cases) {
        SCOPED_TRACE("tool " + std::to_string(c.tool));
        ASSERT_TRUE(menu_shown());
        ASSERT_TRUE(button("btn_tool_photo[" + std::to_string(c.tool) + "]").press());
        EXPECT_EQ(w.sel_tool_edit_photo, c.tool);
        EXPECT_TRUE(value_shown());
        EXPECT_EQ(w.img_icon_tool_photo->sprite,
                  w.icon_func_photo_tool[static_cast<std::size_t>(c.tool)]);
        // Needed beside the comparison above, which would also hold if both icons were null.
        EXPECT_NE(w.img_icon_tool_photo->sprite, nullptr);
        const engine::Slider& s = *w.slider_edit_photo;
        EXPECT_EQ(s.min_value, c.min);
        EXPECT_EQ(s.max_value, c.max);
        EXPECT_EQ(s.value(), c.value);
        EXPECT_EQ(s.whole_numbers, c.whole);
        // Back to the menu, which the next round asserts before pressing its tool button.
        ASSERT_TRUE(button("btn_cancel").press());
    }
    // Icons differ, so the value panel tells the tools apart.
    for (std::size_t i = 0; i < 5; ++i) {
        for (std::size_t j = i + 1; j < 5; ++j)
            EXPECT_NE(w.icon_func_photo_tool[i]->emoji, w.icon_func_photo_tool[j]->emoji);
    }
}

TEST_F(PhotoshopTest, EachToolPreviewsItsOwnOperationOnTheBase) {
    PS& w = open(photo);
    const ImageRGBA& base = *photo;
    struct Case {
        int tool;
        float value;
        ImageRGBA want;
    };
    // The wanted pictures come from the same static operations that the tests above check by
    // numbers, so this test is about which operation and colour each tool picks. Tool 1 has to
    // come before tools 2 to 4: they keep its range of 0 to 1, in which 0.6 is a valid setting.
    const Case cases[] = {
        {0, 30, PS::AdjustBrightness(base, "30")},
        {0, 57, PS::AdjustBrightness(base, "57")},
        {1, 0.8f, PS::Saturation(base, 0.8f)},
        {2, 0.6f, PS::color_text(base, 0.6f, {1, 0, 0, 1})},
        {3, 0.6f, PS::color_text(base, 0.6f, {0, 1, 0, 1})},
        {4, 0.6f, PS::color_text(base, 0.6f, {0, 0, 1, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tool " + std::to_string(c.tool));
        w.btn_sel_tool_photo(c.tool);
        slide(c.value);
        EXPECT_TRUE(preview().pixels == c.want.pixels);
        // A preview must not touch the base picture, or the next tool in the loop would start from
        // an edited one.
        EXPECT_TRUE(w.tex_original_photo->pixels == base.pixels);
        w.btn_cancel_tool_photo();
    }
    // Choosing a tool previews the slider's first value at once.
    w.btn_sel_tool_photo(0);
    // No slide() comes before this: tool 0 starts the slider at 43, and the preview has to show
    // that setting already.
    EXPECT_TRUE(preview().pixels == PS::AdjustBrightness(base, "43").pixels);
}

TEST_F(PhotoshopTest, MovingTheSliderNeverCompoundsAndCancelRestoresExactly) {
    PS& w = open(photo);
    const ImageRGBA before = *photo;
    w.btn_sel_tool_photo(0);
    // An opaque channel of 137 must end at 137 - 102 = 35, as if the slider had gone to 30 once.
    // Were each move applied to the last preview, the channel would end at 0.
    for (float v : {30.0f, 31.0f, 30.0f, 60.0f, 30.0f}) slide(v);
    EXPECT_TRUE(preview().pixels == PS::AdjustBrightness(before, "30").pixels);
    w.btn_sel_tool_photo(1);  // a second tool, straight from the first
    for (float v : {0.9f, 0.2f, 1.0f, 0.2f}) slide(v);
    // The second tool starts from the unedited photo, not from the brightness preview that was
    // left without cancelling.
    EXPECT_TRUE(preview().pixels == PS::Saturation(before, 0.2f).pixels);

    ASSERT_TRUE(button("btn_cancel").press());
    EXPECT_TRUE(menu_shown());
    EXPECT_TRUE(preview().pixels == before.pixels);
    EXPECT_TRUE(w.tex_original_photo->pixels == before.pixels);
    // The test's own picture is shared with the window, so it is checked as well as the window's
    // two.
    EXPECT_TRUE(photo->pixels == before.pixels);
}

TEST_F(PhotoshopTest, SaveWritesThePreviewAsPngAndALaterSaveReplacesIt) {
    PS& w = open(photo);
    // The index picks the file name, here img_photo_7. The check at the end that img_photo_0 does
    // not exist shows that the index was used.
    w.index_photo_edit = 7;
    ASSERT_TRUE(button("btn_tool_photo[0]").press());
    slide(30);
    ASSERT_TRUE(button("btn_save").press());
    EXPECT_TRUE(menu_shown());
    const ImageRGBA first = PS::AdjustBrightness(*photo, "30");
    // Saving makes the preview the new base, so later tools build on it and cancel returns to it
    // instead of to the first photo.
    EXPECT_TRUE(w.tex_original_photo->pixels == first.pixels);
    std::optional<ImageRGBA> file = engine::decode_image(saved(7));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->width, 12);
    EXPECT_EQ(file->height, 8);
    // PNG is lossless, so the decoded file has to match exactly, alpha included.
    EXPECT_TRUE(file->pixels == first.pixels);

    // The next tool works on the saved picture; cancel keeps it.
    ASSERT_TRUE(button("btn_tool_photo[4]").press());
    slide(1);
    ASSERT_TRUE(button("btn_cancel").press());
    EXPECT_TRUE(preview().pixels == first.pixels);
    ASSERT_TRUE(button("btn_tool_photo[0]").press());
    slide(60);
    ASSERT_TRUE(button("btn_save").press());
    // Computed from the first save, not from the photo: an opaque channel of 200 goes to 98 and
    // then to 149, whereas 60 applied to the photo would give 251.
    const ImageRGBA second = PS::AdjustBrightness(first, "60");
    file = engine::decode_image(saved(7));
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->pixels == second.pixels);
    EXPECT_FALSE(fs::exists(tp.device().data_dir / "img_photo_0"));
}

TEST_F(PhotoshopTest, WithoutAPhotoNothingIsShownOrSaved) {
    // Tried with a null pointer and with an image of no pixels; the window has to treat both as
    // having no photo.
    for (auto p :
         {std::shared_ptr<const ImageRGBA>(), std::make_shared<const ImageRGBA>(ImageRGBA())}) {
        PS& w = open(p);
        w.btn_sel_tool_photo(0);
        slide(31);
        w.btn_save_tool_photo();
        // The tools run from 0 to 4, so 9 would be outside the icon list. Neither this nor the
        // calls before it may leave the menu or write a file.
        w.btn_sel_tool_photo(9);  // no such tool
        EXPECT_EQ(w.rawImage_Photo->texture, nullptr);
        EXPECT_TRUE(menu_shown());
        EXPECT_FALSE(fs::exists(tp.device().data_dir / "img_photo_0"));
        w.close();
        tick();
    }
}

TEST_F(PhotoshopTest, TheCloseButtonClosesAndTheThemePaintsHeaderAndSave) {
    PS& w = open(photo);
    // The same highlight colour that open() passed to set_theme, converted to the float form that
    // images hold.
    const engine::Color main = engine::to_color(hub.color_highlight);
    auto color_of = [&](const std::string& name) {
        return w.object().find_descendant(name)->get_component<engine::Image>()->color;
    };
    EXPECT_EQ(color_of("header"), main);
    EXPECT_EQ(color_of("btn_save"), main);
    // Counted before the press, so the check is that exactly one window went, however many others
    // are open. The tick lets the closing take effect before the count is read again.
    const std::size_t open_windows = windows().size();
    ASSERT_TRUE(button("btn_close").press());
    tick();
    EXPECT_EQ(windows().size(), open_windows - 1);
    EXPECT_EQ(window_named("Tavrik Window"), nullptr);
}

}  // namespace
}  // namespace tavrik_test
