// Draws the app icon: three sevens in a gold-framed cabinet on the game's
// purple, as a PNG of the size asked for.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "engine/image.hpp"

namespace {

// Straight alpha with channels from 0 to 1. The default is fully transparent, which is what shade
// and the sample sum in main start from.
struct RGBA {
    float r = 0, g = 0, b = 0, a = 0;
};

// t is not clamped, so values outside 0 to 1 run past the two colours. Callers rely on the shape's
// coverage to hide those areas.
RGBA mix(RGBA x, RGBA y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
            x.a + (y.a - x.a) * t};
}

// Source over destination, straight alpha.
RGBA over(RGBA dst, RGBA src, float coverage) {
    // Coverage scales the source's alpha, so a half covered edge pixel acts like a half
    // transparent one.
    const float a = std::clamp(src.a * coverage, 0.0f, 1.0f);
    const float out_a = a + dst.a * (1 - a);
    // With both layers transparent there is no colour to weigh, and the division below would be by
    // zero.
    if (out_a <= 0) return {};
    auto ch = [&](float s, float d) { return (s * a + d * dst.a * (1 - a)) / out_a; };
    return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), out_a};
}

// Signed distance to the edge, negative inside. For the tile at its centre (128, 128), qx and qy
// are 120 - 52 below zero, so the result is -68 - 52 = -120.
float sd_round_rect(float px, float py, float x0, float y0, float x1, float y1, float r) {
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    const float hx = (x1 - x0) * 0.5f, hy = (y1 - y0) * 0.5f;
    const float qx = std::fabs(px - cx) - (hx - r), qy = std::fabs(py - cy) - (hy - r);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Distance to the nearest point of the segment. Clamping t to 0..1 gives the stroke round ends.
// The two end points must differ, or the division is by zero.
float sd_segment(float px, float py, float ax, float ay, float bx, float by, float half_width) {
    const float dx = bx - ax, dy = by - ay;
    const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    const float ex = px - ax - dx * t, ey = py - ay - dy * t;
    return std::sqrt(ex * ex + ey * ey) - half_width;
}

// Turns a distance into coverage over a ramp one pixel wide: 0.5 on the edge, 1 from half a pixel
// inside, 0 from half a pixel outside.
float cover(float d, float px_per_unit) {
    return std::clamp(0.5f - d * px_per_unit, 0.0f, 1.0f);
}

// One pixel of the icon; coordinates in a 256-unit square, y down.
RGBA shade(float x, float y, float k) {
    RGBA c;
    // Rounded tile in the game's background colours.
    const float tile = sd_round_rect(x, y, 8, 8, 248, 248, 52);
    const RGBA top{0.24f, 0.09f, 0.42f, 1}, bottom{0.06f, 0.05f, 0.20f, 1};
    c = over(c, mix(top, bottom, y / 256), cover(tile, k));
    // A soft magenta glow behind the cabinet.
    const float gx = (x - 128) / 120, gy = (y - 132) / 90;
    // Falls from 1 at (128, 132) to 0 on an ellipse of 120 by 90 units; squaring it below softens
    // the rim.
    const float glow = std::max(0.0f, 1 - (gx * gx + gy * gy));
    c = over(c, {0.84f, 0.20f, 0.52f, 0.45f * glow * glow}, cover(tile, k));
    // Gold cabinet frame and the dark reel window.
    const RGBA gold_hi{1.0f, 0.88f, 0.45f, 1}, gold_lo{0.70f, 0.45f, 0.10f, 1};
    // The gradient spans the frame's height, from 0 at y = 64 to 1 at y = 200. The window drawn
    // next is 10 units smaller on each side, which leaves the visible frame.
    c = over(c, mix(gold_hi, gold_lo, (y - 64) / 136),
             cover(sd_round_rect(x, y, 22, 64, 234, 200, 26), k));
    c = over(c, {0.05f, 0.05f, 0.14f, 1}, cover(sd_round_rect(x, y, 32, 74, 224, 190, 18), k));
    // Three ivory cells, each with a red seven.
    for (int i = 0; i < 3; ++i) {
        // Cells are 56 wide with gaps of 4: 40 to 96, 100 to 156 and 160 to 216.
        const float x0 = 40 + i * 60.0f, x1 = x0 + 56;
        const float cell = sd_round_rect(x, y, x0, 82, x1, 182, 10);
        c = over(c, mix(RGBA{1, 0.98f, 0.93f, 1}, RGBA{0.84f, 0.82f, 0.90f, 1}, (y - 82) / 100),
                 cover(cell, k));
        const float cx = (x0 + x1) * 0.5f;
        const float bar = sd_segment(x, y, cx - 14, 108, cx + 14, 108, 6);
        const float stem = sd_segment(x, y, cx + 14, 108, cx - 4, 158, 6.5f);
        // The smaller distance joins bar and stem into one shape, so no seam shows where they
        // meet.
        const float seven = std::min(bar, stem);
        // Subtracting 2.5 grows the shape into a dark outline. It must come before the red, which
        // covers its middle.
        c = over(c, {0.55f, 0.04f, 0.10f, 1}, cover(seven - 2.5f, k));
        c = over(c, {0.93f, 0.16f, 0.22f, 1}, cover(seven, k));
    }
    // Pay line across the middle, and the lamp of the spin button below.
    c = over(c, {1.0f, 0.30f, 0.30f, 0.85f}, cover(sd_segment(x, y, 30, 132, 226, 132, 2.5f), k));
    c = over(c, {0.84f, 0.20f, 0.52f, 1}, cover(sd_round_rect(x, y, 96, 208, 160, 236, 14), k));
    c = over(c, {1, 1, 1, 0.35f}, cover(sd_round_rect(x, y, 104, 212, 152, 220, 4), k));
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " OUT.png [SIZE]\n";
        return 2;
    }
    // Text that is not a number reads as 0 and is raised to 16.
    const int size = argc > 2 ? std::clamp(std::atoi(argv[2]), 16, 1024) : 256;
    const float k = size / 256.0f;  // pixels per unit
    engine::ImageRGBA img(size, size);
    constexpr int kSub = 2;  // supersampling per axis
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            RGBA sum;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    const float x = (px + (sx + 0.5f) / kSub) / k;
                    const float y = (py + (sy + 0.5f) / kSub) / k;
                    const RGBA s = shade(x, y, k * kSub);
                    // Colours are summed weighted by alpha, so transparent samples do not darken
                    // the rounded edge.
                    sum.r += s.r * s.a;
                    sum.g += s.g * s.a;
                    sum.b += s.b * s.a;
                    sum.a += s.a;
                }
            }
            const float n = kSub * kSub;
            auto byte = [](float v) {
                return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
            };
            const float a = sum.a / n;
            // Colour is divided by the summed alpha to undo that weighting, while alpha is the
            // plain mean of the four samples.
            const engine::Color32 out =
                a > 0 ? engine::Color32{byte(sum.r / sum.a), byte(sum.g / sum.a),
                                        byte(sum.b / sum.a), byte(a)}
                      : engine::Color32{0, 0, 0, 0};
            // shade counts y downwards, so the rows are stored in reverse.
            img.set(px, size - 1 - py, out);
        }
    }
    const std::string png = engine::encode_png(img);
    std::ofstream f(argv[1], std::ios::binary);
    if (png.empty() || !(f << png)) {
        std::cerr << argv[0] << ": cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
