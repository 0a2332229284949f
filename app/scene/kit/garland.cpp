/*
 * Paints a strip of repeated motifs into an RGBA image by asking, for each point, which shapes
 * cover it. draw_garland takes nine points per pixel, converts them to the strip's own 20-unit
 * grid and averages what sample returns. sample finds the motif cell a point falls in and layers
 * the shapes with over, dark halo first and colour on top, so the order of its tests is the
 * drawing order. Nothing is kept between calls.
 */
#include "scene/kit/garland.hpp"

#include <algorithm>
#include <cmath>

namespace app::kit {
namespace {

struct Ink {
    float r, g, b, a;
};

constexpr float kPi = 3.14159265f;
constexpr float kStep = 48;  // one motif every this many units
// The motifs are drawn on a 20-unit strip, shown this much smaller.
constexpr float kDrawn = 20 / kGarlandHeight;

Ink hex(std::uint32_t v, float a = 1) {
    return {((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f, a};
}

// Source-over with straight alpha: colours are weighted by alpha, then divided by the combined
// alpha, hence the early return at zero. A 0.9 ink on a 0.35 halo gives 0.9 + 0.35 * 0.1 = 0.935.
Ink over(Ink dst, Ink src) {
    const float a = src.a + dst.a * (1 - src.a);
    if (a <= 0) return {0, 0, 0, 0};
    auto ch = [&](float s, float d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
    return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), a};
}

// The sagging line the motifs hang from, y measured down from the top.
float wire_y(float fx) {
    // `fx` runs from 0 to 1 across one motif. The wire is at 2.5 at both ends, so neighbours join,
    // and at 6.5 in the middle.
    return 2.5f + 4.0f * std::sin(kPi * fx);
}

bool heart(float x, float y, float cx, float cy, float s) {
    // v is flipped because y runs down while the heart's curve points up. The lower tip lies at v
    // = -1, which is 1.25 * s below `cy`: 19.25 for the 5.4 heart at 12.5, just inside the strip.
    const float u = (x - cx) / s, v = (cy - y) / s + 0.25f;
    const float q = u * u + v * v - 1;
    return q * q * q - u * u * v * v * v <= 0;
}

bool star(float x, float y, float cx, float cy, float r) {
    // Four points: thin where it leaves the centre along the axes.
    const float dx = std::fabs(x - cx), dy = std::fabs(y - cy);
    // Reaches r along an axis but only r / 4 each way on the diagonal: 7.5 against about 1.9.
    return std::sqrt(dx) + std::sqrt(dy) <= std::sqrt(r);
}

// One sample of the strip; (x, y) in units, y down.
Ink sample(Garland kind, float x, float y, float width) {
    // Whole motifs only, centred, with the header's rounded corners clear.
    const float span = std::floor((width - 40) / kStep) * kStep;
    // A header 624 wide is 780 strip units: 15 motifs span 720 and start at 30. Below 71 header
    // units no whole motif fits and the strip stays clear.
    const float start = (width - span) / 2;
    if (span <= 0 || x < start || x >= start + span) return {0, 0, 0, 0};
    const float local = std::fmod(x - start, kStep);
    const int index = static_cast<int>((x - start) / kStep);
    const float fx = local / kStep;
    const float cx = kStep / 2;
    Ink out{0, 0, 0, 0};
    const Ink shade{0, 0, 0, 0.35f};  // a halo that reads on any header colour
    auto wire = [&](Ink colour) {
        const float d = std::fabs(y - wire_y(fx));
        if (d <= 2.0f) out = over(out, shade);
        if (d <= 0.9f) out = over(out, colour);
    };
    switch (kind) {
        case Garland::noel: {
            wire(hex(0x1E6B34));
            static const std::uint32_t kBulbs[] = {0xE53935, 0xFFC107, 0x43A047, 0x1E88E5};
            const float by = 13.5f;
            // Squared distance in an ellipse of radii 4.2 and 5.5, with 1 at the bulb's edge; the
            // halo's 1.45 reaches about 1.2 times as far.
            const float e = ((local - cx) / 4.2f) * ((local - cx) / 4.2f) +
                            ((y - by) / 5.5f) * ((y - by) / 5.5f);
            if (e <= 1.45f) out = over(out, shade);
            // The cap goes on before the bulb, which covers its lower end.
            if (std::fabs(local - cx) <= 2.2f && y >= 6 && y <= 9.5f)
                out = over(out, hex(0x5D4037));
            if (e <= 1) {
                out = over(out, hex(kBulbs[index % 4]));
                const float hx = local - (cx - 1.5f), hy = y - (by - 2);
                if (hx * hx + hy * hy <= 1.6f) out = over(out, Ink{1, 1, 1, 0.85f});
            }
            break;
        }
        case Garland::new_year: {
            static const std::uint32_t kSparks[] = {0xFFD54F, 0xFFFFFF, 0xFFB300, 0xE1F5FE};
            const float sy = index % 2 ? 7.5f : 12.0f;
            if (star(local, y, cx, sy, 9.5f)) out = over(out, shade);
            if (star(local, y, cx, sy, 7.5f)) out = over(out, hex(kSparks[index % 4]));
            // Confetti between the sparkles.
            static const std::uint32_t kDots[] = {0xFF4081, 0x40C4FF, 0x69F0AE, 0xFFD740};
            // The dot sits high where the sparkle hangs low, and the other way round.
            const float dx = local - 8, dy = y - (index % 2 ? 14.0f : 5.0f);
            if (dx * dx + dy * dy <= 5.0f) out = over(out, shade);
            if (dx * dx + dy * dy <= 2.6f) out = over(out, hex(kDots[index % 4]));
            break;
        }
        case Garland::halloween: {
            wire(hex(0x212121));
            const float top = wire_y(0.5f), tip = 18.5f, half = 9;
            // t goes from 0 at the wire's lowest point to 1 at the tip, and the half width shrinks
            // with it: 4.5 at t = 0.5. The rim uses the same triangle with slack on every side.
            const float t = (y - top) / (tip - top);
            const bool flag = t >= 0 && t <= 1 && std::fabs(local - cx) <= half * (1 - t);
            const bool rim =
                t >= -0.12f && t <= 1.08f && std::fabs(local - cx) <= half * (1 - t) + 1.6f;
            if (rim) out = over(out, shade);
            if (flag) out = over(out, hex(index % 2 ? 0x4A148C : 0xFF8F00));
            break;
        }
        case Garland::valentine: {
            wire(hex(0xFFFFFF, 0.9f));
            static const std::uint32_t kHearts[] = {0xE53935, 0xFF80AB, 0xFFFFFF};
            if (heart(local, y, cx, 12.5f, 6.6f)) out = over(out, shade);
            if (heart(local, y, cx, 12.5f, 5.4f)) out = over(out, hex(kHearts[index % 3]));
            break;
        }
    }
    return out;
}

}  // namespace

engine::ImageRGBA draw_garland(Garland kind, int width, int scale) {
    width = std::max(width, 1);
    scale = std::clamp(scale, 1, 4);
    const int w = width * scale, h = static_cast<int>(kGarlandHeight) * scale;
    engine::ImageRGBA img(w, h);
    constexpr int kSub = 3;
    auto byte = [](float v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    };
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    const float x = (px + (sx + 0.5f) / kSub) / scale;
                    const float y = (py + (sy + 0.5f) / kSub) / scale;
                    const Ink c = sample(kind, x * kDrawn, y * kDrawn, width * kDrawn);
                    // Colours are summed weighted by alpha and divided by the alpha sum, so clear
                    // samples don't darken the edges. Three opaque red samples out of nine give
                    // full red at alpha 85.
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            const engine::Color32 c = a > 0 ? engine::Color32{byte(r / a), byte(g / a), byte(b / a),
                                                              byte(a / (kSub * kSub))}
                                            : engine::Color32{0, 0, 0, 0};
            img.set(px, h - 1 - py, c);  // rows from the bottom up
        }
    }
    return img;
}

}  // namespace app::kit
