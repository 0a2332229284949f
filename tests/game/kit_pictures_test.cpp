// The scene kit's pictures, made the fast way (runs, rows and halves that
// repeat), against their plain definition pixel by pixel: the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scene/kit/palette.hpp"
#include "scene/kit/pictures.hpp"

namespace {

using namespace app::kit;

float box_distance(float px, float py, float x0, float y0, float x1, float y1, float r) {
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    const float qx = std::fabs(px - cx) - ((x1 - x0) * 0.5f - r);
    const float qy = std::fabs(py - cy) - ((y1 - y0) * 0.5f - r);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// A panel as its look defines it, every pixel on its own.
engine::ImageRGBA plain_panel(int w, int h, const Panel_Look& look) {
    constexpr float kBlur = 16, kDrop = 6, kAlpha = 0.45f;
    const float pad = look.shadow ? kShadowPad : 0;
    const int pw = w + 2 * static_cast<int>(pad), ph = h + 2 * static_cast<int>(pad);
    engine::ImageRGBA img(pw, ph);
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float d = box_distance(px, py, pad, pad, pad + w, pad + h, look.radius);
            Color inside = look.fill;
            if (look.rim.a > 0) {
                inside = mix(look.fill, look.rim, clamp01(d + look.rim_width + 0.5f));
            }
            Color out = with_alpha(inside, inside.a * clamp01(0.5f - d));
            if (look.shadow) {
                const float ds =
                    box_distance(px, py - kDrop, pad, pad, pad + w, pad + h, look.radius);
                const float k = clamp01(1 - (ds + kBlur * 0.35f) / kBlur);
                const float s = kAlpha * k * k * (3 - 2 * k);
                const float a = out.a + s * (1 - out.a);
                const float f = a <= 0 ? 0 : out.a / a;
                out = a <= 0 ? Color{0, 0, 0, 0} : Color{out.r * f, out.g * f, out.b * f, a};
            }
            if (out.a > 0) img.set(x, ph - 1 - y, engine::to_color32(out));
        }
    }
    return img;
}

TEST(KitPictures, PanelsAreTheirPlainDefinition) {
    struct Case {
        int w, h;
        Panel_Look look;
    };
    const Color fill{0.07f, 0.05f, 0.14f, 0.92f}, pink{0.84f, 0.2f, 0.52f, 1};
    const Case cases[] = {
        {672, 128, {24, fill, true, pink, 3}},         // the header: wide, rim and shadow
        {704, 328, {32, fill, false, pink, 2}},        // the board's panel, no shadow
        {80, 80, {40, pink, true, {}, 3}},             // a disc: radius half the side
        {48, 32, {16, Color::white(), false, {}, 3}},  // a pill
        {33, 41, {8, {0.3f, 0.8f, 0.5f, 0.5f}, true, {1, 0.8f, 0.3f, 1}, 7}},  // odd sides
        {120, 15, {20, fill, true, pink, 3}},  // lower than its corners
        {17, 112, {60, fill, true, {}, 2}},    // a radius larger than the panel
        {100, 100, {0, pink, true, fill, 3}},  // square corners
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r" << c.look.radius);
        const engine::ImageRGBA fast = panel_picture(c.w, c.h, c.look);
        const engine::ImageRGBA plain = plain_panel(c.w, c.h, c.look);
        ASSERT_EQ(fast.width, plain.width);
        ASSERT_EQ(fast.height, plain.height);
        EXPECT_TRUE(fast.pixels == plain.pixels);
    }
}

// A picture made by rows is the one made pixel by pixel from the same colours.
TEST(KitPictures, RoundedPicturesByRowsAreThoseByPixels) {
    for (const float radius : {0.0f, 14.0f, 28.0f, 50.0f}) {
        auto colour = [](float x, float y) {
            return Color{x / 97, 0.5f, y / 61, x < 40 ? 1.0f : 0.6f};
        };
        const engine::ImageRGBA by_pixel = rounded_picture(97, 61, radius, colour);
        const engine::ImageRGBA by_row =
            rounded_picture_rows(97, 61, radius, [&](float y, std::vector<Color>& row) {
                for (std::size_t x = 0; x < row.size(); ++x) row[x] = colour(x + 0.5f, y);
            });
        EXPECT_TRUE(by_pixel.pixels == by_row.pixels) << "radius " << radius;
    }
}

}  // namespace
