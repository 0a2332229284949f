// An off-screen front-end drawing into more pixels than its logical screen
// (a page's canvas on a high-DPI screen): the screen letterboxed and scaled
// into them, pointers mapped back, screenshots still at the logical size.
#include "sdl_fixture.hpp"

namespace {

using engine::ImageRGBA;

struct PixelSizeTest : sdl_test::SceneFixture {
    PixelSizeTest() { panel("red", {200, 300, 100, 100}, {1, 0, 0, 1}); }
};

bool same(const ImageRGBA& a, const ImageRGBA& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

TEST_F(PixelSizeTest, DrawsTheLogicalScreenScaledIntoThePixelsWithBars) {
    const ImageRGBA logical = shot();
    // Twice the logical screen, and 200 pixels more in height: bars of 100.
    fe.set_pixel_size(1440, 2760);
    EXPECT_EQ(fe.pixel_width(), 1440);
    EXPECT_EQ(fe.pixel_height(), 2760);
    EXPECT_TRUE(fe.present());
    const ImageRGBA shown = fe.window_pixels();
    ASSERT_EQ(shown.width, 1440);
    ASSERT_EQ(shown.height, 2760);
    // Logical point (x, y) is window pixel (2x, 100 + 2y), rows bottom-up.
    const int points[][2] = {{200, 300}, {145, 300}, {250 - 1, 350 - 1}, {719, 0}, {0, 1279}};
    for (const auto& [x, y] : points) {
        const auto want = logical.get(x, y), got = shown.get(2 * x, 100 + 2 * y);
        EXPECT_EQ(got.r, want.r) << x << "," << y;
        EXPECT_EQ(got.g, want.g) << x << "," << y;
        EXPECT_EQ(got.b, want.b) << x << "," << y;
    }
    EXPECT_GT(shown.get(400, 700).r, 200) << "the red panel's centre, doubled";
    for (const int y : {0, 50, 99, 2660, 2759}) {
        const auto bar = shown.get(700, y);
        EXPECT_EQ(bar.r + bar.g + bar.b, 0) << "a bar at row " << y;
    }
    // Screenshots are the logical screen, as before.
    EXPECT_TRUE(same(shot(), logical));
    // Nothing changed: nothing drawn.
    EXPECT_FALSE(fe.present());
}

TEST_F(PixelSizeTest, PointersInThePixelsMapToTheLogicalScreen) {
    fe.set_pixel_size(1440, 2760);
    fe.present();
    // Window pixels are counted from the top here.
    auto p = fe.to_logical(400, 2760 - 100 - 600);
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR(p->x, 200, 0.01);
    EXPECT_NEAR(p->y, 300, 0.01);
    EXPECT_FALSE(fe.to_logical(400, 50).has_value()) << "in the top bar";
    EXPECT_FALSE(fe.to_logical(400, 2760 - 50).has_value()) << "in the bottom bar";
}

TEST_F(PixelSizeTest, KeepsItsPixelsWhenTheScreenTurnsAndGoesBackToTheLogicalSize) {
    fe.set_pixel_size(1440, 2760);
    fe.present();
    fe.resize(1280, 720);  // landscape
    EXPECT_EQ(fe.logical_size().x, 1280);
    EXPECT_EQ(fe.pixel_width(), 1440);
    EXPECT_EQ(fe.pixel_height(), 2760);
    EXPECT_TRUE(fe.present());
    EXPECT_EQ(shot().width, 1280);
    fe.resize(720, 1280);
    fe.set_pixel_size(0, 0);
    EXPECT_EQ(fe.pixel_width(), 720);
    EXPECT_EQ(fe.pixel_height(), 1280);
    EXPECT_TRUE(fe.present());
    const ImageRGBA shown = fe.window_pixels();
    // The whole screen redrawn at its own size: no bar left over.
    EXPECT_TRUE(same(shown, shot()));
}

}  // namespace
