// Texts and marks measured against the pixels drawn behind them.
#include "engine_sdl/contrast_check.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/contrast.hpp"
#include "sdl_fixture.hpp"

namespace {

using namespace engine;
using namespace engine_sdl;

TEST(ContrastRatio, FollowsWcag) {
    // Black on white is the largest ratio there is, (1 + 0.05) / (0 + 0.05) = 21, and a colour on
    // itself gives the smallest, 1.
    EXPECT_NEAR(contrast_ratio(Color::black(), Color::white()), 21, 0.01);
    EXPECT_NEAR(contrast_ratio(Color::white(), Color::white()), 1, 1e-6);
    // The house pink against white and black.
    const Color pink{214 / 255.0f, 51 / 255.0f, 132 / 255.0f, 1};
    // The pink's luminance is about 0.184, so white gives 1.05 / 0.234 = 4.48 and black 0.234 /
    // 0.05 = 4.69. They fall on either side of 4.5, the WCAG minimum for normal text.
    EXPECT_NEAR(contrast_ratio(Color::white(), pink), 4.48, 0.05);
    EXPECT_NEAR(contrast_ratio(Color::black(), pink), 4.69, 0.05);
    EXPECT_TRUE(is_large_text(48, false));
    EXPECT_TRUE(is_large_text(38, true));
    // Bold text counts as large at 38 but not at 32, so the bold labels of size 28 below are held
    // to the stricter ratio.
    EXPECT_FALSE(is_large_text(32, true));
}

struct ContrastCheckTest : sdl_test::SceneFixture {
    Text& text(const std::string& name, Rect r, const std::string& s, Color ink, int size = 28,
               Object* parent = nullptr) {
        auto& t = box(name, r, parent).add_component<Text>();
        t.text = s;
        t.color = ink;
        t.font_size = size;
        // Fixing the smallest size keeps a label from shrinking, which could change the ratio it
        // needs.
        t.min_font_size = size;
        t.bold = true;
        return t;
    }
    Json check() { return contrast_problems(fe, *canvas); }
};

TEST_F(ContrastCheckTest, TextsAreMeasuredOnWhatIsDrawnBehindThem) {
    struct Case {
        const char* name;
        Color face, ink;
        int size;
        bool reads;
    };
    const Color pink{214 / 255.0f, 51 / 255.0f, 132 / 255.0f, 1};
    const Color row{49 / 255.0f, 45 / 255.0f, 75 / 255.0f, 1};
    // The two near-white rows differ only in size: the same colours fail at 28 and pass at 48. The
    // last row shows that the ink's alpha counts, since white at 0.3 over black is drawn as a dark
    // grey.
    const Case cases[] = {
        {"white on black", Color::black(), Color::white(), 28, true},
        {"pink tip on a purple row", row, pink, 28, false},
        {"pink tip on black", Color::black(), pink, 28, true},
        {"near white on pink", pink, {0.96f, 0.95f, 0.99f, 1}, 28, false},
        {"near white on pink, large", pink, {0.96f, 0.95f, 0.99f, 1}, 48, true},
        {"grey on grey", {0.5f, 0.5f, 0.5f, 1}, {0.55f, 0.55f, 0.55f, 1}, 28, false},
        {"half-faded white on black", Color::black(), {1, 1, 1, 0.3f}, 28, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& face = panel("face", {100, 500, 520, 120}, c.face);
        text("label", {20, 20, 480, 80}, "Readable words", c.ink, c.size, &face.object());
        const Json r = check();
        // The label must be counted even when it passes; otherwise an empty list could mean that
        // nothing was measured.
        EXPECT_EQ(r["measured"], 1) << r;
        EXPECT_EQ(r["texts"].empty(), c.reads) << r;
        // The second condition keeps `[0]` from being read on an empty list when the expectation
        // above has failed.
        if (!c.reads && !r["texts"].empty()) {
            EXPECT_EQ(r["texts"][0]["path"], "Canvas/face/label");
            EXPECT_LT(r["texts"][0]["ratio"].get<double>(), r["texts"][0]["needed"].get<double>());
        }
        face.object().destroy();
        // The face has to be gone before the next case, or its label would be measured as well.
        scene.tick(0);
    }
}

TEST_F(ContrastCheckTest, MarksOfOneColourAreMeasuredPicturesInColoursAreNot) {
    const Color pink{214 / 255.0f, 51 / 255.0f, 132 / 255.0f, 1};
    auto& header = panel("header", {0, 1000, 720, 96}, pink);
    // A white square mark tinted grey: a mark in an ink.
    ImageRGBA white(40, 40, {255, 255, 255, 255});
    auto& grey = panel("grey_mark", {600, 28, 40, 40}, {0.38f, 0.38f, 0.4f, 1}, &header.object());
    // The sprite is plain white, so the grey tint alone decides the colour that is drawn.
    grey.sprite = make_sprite("mark", white);
    // Stripes of red and blue: a picture.
    ImageRGBA stripes(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            stripes.set(x, y, x < 20 ? Color32{230, 30, 30, 255} : Color32{30, 60, 230, 255});
    auto& picture = panel("picture", {500, 28, 40, 40}, Color::white(), &header.object());
    picture.sprite = make_sprite("stripes", stripes);
    Json r = check();
    // Only the mark is counted: the half red, half blue picture has no single ink to compare with
    // the header.
    EXPECT_EQ(r["measured"], 1) << r;
    ASSERT_EQ(r["icons"].size(), 1u) << r;
    EXPECT_EQ(r["icons"][0]["path"], "Canvas/header/grey_mark");
    EXPECT_LT(r["icons"][0]["ratio"].get<double>(), 2);
    // Tinted black, the same mark reads on the pink.
    grey.color = Color::black();
    r = check();
    EXPECT_TRUE(r["icons"].empty()) << r;
}

TEST_F(ContrastCheckTest, WhatADialogCoversIsNotMeasured) {
    auto& face = panel("face", {100, 500, 520, 120}, {0.5f, 0.5f, 0.5f, 1});
    text("label", {20, 20, 480, 80}, "Grey words", {0.55f, 0.55f, 0.55f, 1}, 28, &face.object());
    EXPECT_EQ(check()["texts"].size(), 1u);
    // It is added after the face and so lies over it, covering the whole screen at alpha 0.7.
    auto& dialog = panel("dialog", {0, 0, 720, 1280}, {0, 0, 0, 0.7f});
    dialog.object().rect.stretch();
    const Json r = check();
    // Zero measured means that the covered label was skipped, not that it was measured and passed.
    EXPECT_EQ(r["measured"], 0) << r;
    EXPECT_TRUE(r["texts"].empty());
}

}  // namespace
