// The season's garland: whole motifs on a clear strip, so the header's own
// colour shows between them, with no block of its own behind them.
#include <gtest/gtest.h>

#include "scene/kit/garland.hpp"

namespace {

using app::kit::Garland;

TEST(Garland, MotifsOnAClearStripWithNoBlockBehindThem) {
    constexpr int kScale = 2;
    for (Garland kind :
         {Garland::noel, Garland::new_year, Garland::halloween, Garland::valentine}) {
        for (int width : {400, 656, 864}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(kind) << " at " << width);
            const engine::ImageRGBA img = app::kit::draw_garland(kind, width, kScale);
            ASSERT_EQ(img.width, width * kScale);
            ASSERT_EQ(img.height, static_cast<int>(app::kit::kGarlandHeight) * kScale);
            int clear = 0, drawn = 0;
            for (int y = 0; y < img.height; ++y) {
                for (int x = 0; x < img.width; ++x) {
                    const engine::Color32 c = img.get(x, y);
                    clear += c.a == 0 ? 1 : 0;
                    drawn += c.a > 200 ? 1 : 0;
                    // The header's rounded corners stay clear.
                    if (x < 16 * kScale || x >= img.width - 16 * kScale) {
                        EXPECT_EQ(c.a, 0) << x << "," << y;
                    }
                }
            }
            const int all = img.width * img.height;
            EXPECT_GT(clear, all * 55 / 100) << "the header shows through";
            EXPECT_GT(drawn, all * 3 / 100) << "motifs are drawn";
            // No square of 8 x 8 units wholly opaque and dark: a glyph's own
            // backing, not a decoration.
            const int block = 8 * kScale;
            for (int y0 = 0; y0 + block <= img.height; y0 += 2) {
                for (int x0 = 0; x0 + block <= img.width; x0 += 2) {
                    bool solid = true;
                    for (int y = y0; y < y0 + block && solid; ++y) {
                        for (int x = x0; x < x0 + block && solid; ++x) {
                            const engine::Color32 c = img.get(x, y);
                            solid = c.a > 200 && c.r + c.g + c.b < 3 * 70;
                        }
                    }
                    ASSERT_FALSE(solid) << "a dark block at " << x0 << "," << y0;
                }
            }
        }
    }
}

}  // namespace
