#include "scene/kit/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace app::kit {
namespace {

engine::Color32 to32(Color c) {
    return engine::to_color32(c);
}

// Signed distance from (px, py) to a rounded box: negative inside.
float rounded_box(float px, float py, float x0, float y0, float x1, float y1, float r) {
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    const float qx = std::fabs(px - cx) - ((x1 - x0) * 0.5f - r);
    const float qy = std::fabs(py - cy) - ((y1 - y0) * 0.5f - r);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// `over` laid on a shadow of alpha `shadow`, both straight (not premultiplied).
Color over_shadow(Color over, float shadow) {
    const float a = over.a + shadow * (1 - over.a);
    if (a <= 0) return {0, 0, 0, 0};
    const float f = over.a / a;
    return {over.r * f, over.g * f, over.b * f, a};
}

// Pixels x0 .. x1 - 1 of row `row` (rows counted from the bottom) set to `c`.
void fill_run(engine::ImageRGBA& img, int row, int x0, int x1, engine::Color32 c) {
    if (x1 <= x0) return;
    std::uint8_t* p = img.pixels.data() + (static_cast<std::size_t>(row) * img.width + x0) * 4;
    const std::uint8_t one[4] = {c.r, c.g, c.b, c.a};
    std::memcpy(p, one, 4);
    // The run doubles from what is already there.
    for (std::size_t done = 4, all = static_cast<std::size_t>(x1 - x0) * 4; done < all;) {
        const std::size_t n = std::min(done, all - done);
        std::memcpy(p + done, p, n);
        done += n;
    }
}

// Pixel x of row `row` (rows counted from the bottom) from pixel `from` of
// the same row.
void copy_pixel(engine::ImageRGBA& img, int row, int x, int from) {
    std::uint8_t* r = img.pixels.data() + static_cast<std::size_t>(row) * img.width * 4;
    std::memcpy(r + static_cast<std::size_t>(x) * 4, r + static_cast<std::size_t>(from) * 4, 4);
}

std::string color_key(Color c) {
    const engine::Color32 k = to32(c);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", k.r, k.g, k.b, k.a);
    return buf;
}

}  // namespace

engine::ImageRGBA vertical_gradient(int w, int h, Color top, Color bottom) {
    engine::ImageRGBA img(w, h);
    for (int y = 0; y < h; ++y) {
        const Color c = mix(bottom, top, h > 1 ? static_cast<float>(y) / (h - 1) : 0);
        fill_run(img, y, 0, w, to32(c));
    }
    return img;
}

engine::ImageRGBA round_face(int size, Color body, Color rim, float rim_width) {
    const int pad = static_cast<int>(kShadowPad), full = size + 2 * pad;
    engine::ImageRGBA img(full, full);
    const float c = full * 0.5f;
    const float r = size * 0.5f - 1;
    // Lit from straight above, the face is the same on both sides: the
    // right half is the left one mirrored.
    const int half = (full + 1) / 2;
    for (int y = 0; y < full; ++y) {
        for (int x = 0; x < half; ++x) {
            const float dx = x + 0.5f - c, dy = y + 0.5f - c;  // dy > 0 is the upper half
            const float d = std::sqrt(dx * dx + dy * dy);
            const float edge = clamp01(r - d + 0.5f);
            Color col{0, 0, 0, 0};
            if (edge > 0) {
                const float t = clamp01((dy / r + 1) * 0.5f);
                const Color ring =
                    mix(mix(rim, Color{0, 0, 0, 1}, 0.35f), mix(rim, Color::white(), 0.35f), t);
                // Light from above: brighter near the top, darker at the rim.
                const float lx = dx, ly = dy - r * 0.45f;
                const float ld = std::sqrt(lx * lx + ly * ly) / (r * 1.6f);
                Color inner = mix(mix(body, Color::white(), 0.28f),
                                  mix(body, Color{0, 0, 0, 1}, 0.35f), clamp01(ld));
                // Gloss on the upper third.
                const float gy = (dy - r * 0.42f) / (r * 0.42f), gx = dx / (r * 0.72f);
                const float g = gx * gx + gy * gy;
                if (g < 1) inner = mix(inner, Color::white(), 0.22f * (1 - g));
                // One soft pixel between the body and the rim.
                col = mix(inner, ring, clamp01(d - (r - rim_width) + 0.5f));
                col.a = edge;
            }
            // The shadow falls a little below the face.
            const float sy = dy + 6;
            const float ds = std::sqrt(dx * dx + sy * sy) - r;
            const float k = clamp01(1 - (ds + 5.6f) / 16);
            const Color out = over_shadow(col, 0.45f * k * k * (3 - 2 * k));
            if (out.a > 0) img.set(x, y, to32(out));
        }
        for (int x = half; x < full; ++x) copy_pixel(img, y, x, full - 1 - x);
    }
    return img;
}

engine::ImageRGBA reel_shade(int w, int h, bool dark_at_top) {
    engine::ImageRGBA img(w, h);
    for (int y = 0; y < h; ++y) {
        const float t = h > 1 ? static_cast<float>(y) / (h - 1) : 0;  // 0 at the bottom row
        const float a = 0.55f * (dark_at_top ? t * t : (1 - t) * (1 - t));
        fill_run(img, y, 0, w, to32({0.02f, 0.02f, 0.08f, a}));
    }
    return img;
}

engine::ImageRGBA rounded_picture(int w, int h, float radius,
                                  const std::function<Color(float, float)>& fill) {
    engine::ImageRGBA img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            // Whole pixels away from the corners are covered.
            const bool inner = (px > radius && px < w - radius && py > 1 && py < h - 1) ||
                               (py > radius && py < h - radius && px > 1 && px < w - 1);
            const float cover =
                inner ? 1.0f : clamp01(0.5f - rounded_box(px, py, 0, 0, w, h, radius));
            if (cover <= 0) continue;
            Color c = fill(px, py);
            c.a *= cover;
            img.set(x, h - 1 - y, to32(c));
        }
    }
    return img;
}

engine::ImageRGBA rounded_picture_rows(
    int w, int h, float radius,
    const std::function<void(float y, std::vector<Color>& colors)>& fill_row) {
    engine::ImageRGBA img(w, h);
    std::vector<Color> colors(static_cast<std::size_t>(std::max(w, 0)));
    auto same = [](const Color& a, const Color& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    };
    for (int y = 0; y < h; ++y) {
        const float py = y + 0.5f;
        fill_row(py, colors);
        const int row = h - 1 - y;
        for (int x = 0; x < w;) {
            const float px = x + 0.5f;
            const bool inner = (px > radius && px < w - radius && py > 1 && py < h - 1) ||
                               (py > radius && py < h - radius && px > 1 && px < w - 1);
            if (inner) {
                // A run of one colour inside the corners is turned into bytes once.
                const Color& c = colors[static_cast<std::size_t>(x)];
                int end = x + 1;
                while (end < w && same(colors[static_cast<std::size_t>(end)], c)) {
                    const float pe = end + 0.5f;
                    const bool in = (pe > radius && pe < w - radius && py > 1 && py < h - 1) ||
                                    (py > radius && py < h - radius && pe > 1 && pe < w - 1);
                    if (!in) break;
                    ++end;
                }
                fill_run(img, row, x, end, to32(c));
                x = end;
                continue;
            }
            const float cover = clamp01(0.5f - rounded_box(px, py, 0, 0, w, h, radius));
            if (cover > 0) {
                Color c = colors[static_cast<std::size_t>(x)];
                c.a *= cover;
                img.set(x, row, to32(c));
            }
            ++x;
        }
    }
    return img;
}

engine::ImageRGBA panel_picture(int w, int h, const Panel_Look& look) {
    constexpr float kBlur = 16, kDrop = 6, kAlpha = 0.45f;
    const float pad = look.shadow ? kShadowPad : 0;
    const int pw = w + 2 * static_cast<int>(pad), ph = h + 2 * static_cast<int>(pad);
    auto pixel = [&](float px, float py) {
        const float d = rounded_box(px, py, pad, pad, pad + w, pad + h, look.radius);
        Color inside = look.fill;
        if (look.rim.a > 0) inside = mix(look.fill, look.rim, clamp01(d + look.rim_width + 0.5f));
        Color out = with_alpha(inside, inside.a * clamp01(0.5f - d));
        if (look.shadow) {
            const float ds = rounded_box(px, py - kDrop, pad, pad, pad + w, pad + h, look.radius);
            const float k = clamp01(1 - (ds + kBlur * 0.35f) / kBlur);
            out = over_shadow(out, kAlpha * k * k * (3 - 2 * k));
        }
        return out;
    };
    engine::ImageRGBA img(pw, ph);
    auto put = [&](int x, int row, float px, float py) {
        const Color out = pixel(px, py);
        if (out.a > 0) img.set(x, row, to32(out));
    };
    // Far enough inside, away from the corners, the rim and the shadow's
    // edge, every pixel is the same: those runs are filled without the
    // distance, most of a panel's area.
    const float inset = look.radius + std::max(look.rim_width, kBlur * 0.35f) + 2;
    const int in_x0 = static_cast<int>(std::ceil(pad + inset));
    const int in_x1 = static_cast<int>(std::floor(pad + w - inset));
    const int in_y0 = static_cast<int>(std::ceil(pad + kDrop + inset));
    const int in_y1 = static_cast<int>(std::floor(pad + h - inset));
    const engine::Color32 plain = to32(pixel(pad + w * 0.5f, pad + h * 0.5f));
    // Between those columns a pixel depends on its row only, between those
    // rows on its column only: nearer the edge across than along, or so far
    // in both ways that nothing changes. The shadow falls straight down, so
    // the right half is the left one mirrored.
    const bool middle = in_x0 < in_x1;
    const int half = (pw + 1) / 2;
    const int left_end = middle ? in_x0 : half;
    int template_row = -1;
    for (int y = 0; y < ph; ++y) {
        const int row = ph - 1 - y;
        const float py = y + 0.5f;
        if (middle && y >= in_y0 && y < in_y1) {
            if (template_row < 0) {
                for (int x = 0; x < left_end; ++x) put(x, row, x + 0.5f, py);
                fill_run(img, row, in_x0, in_x1, plain);
                for (int x = in_x1; x < pw; ++x) copy_pixel(img, row, x, pw - 1 - x);
                template_row = row;
            } else {
                std::memcpy(img.pixels.data() + static_cast<std::size_t>(row) * pw * 4,
                            img.pixels.data() + static_cast<std::size_t>(template_row) * pw * 4,
                            static_cast<std::size_t>(pw) * 4);
            }
            continue;
        }
        for (int x = 0; x < left_end; ++x) put(x, row, x + 0.5f, py);
        if (middle) {
            put(in_x0, row, in_x0 + 0.5f, py);
            if (in_x1 - in_x0 > 1) {
                const engine::Color32 along = img.get(in_x0, row);
                fill_run(img, row, in_x0 + 1, in_x1, along);
            }
        }
        for (int x = std::max(in_x1, half); x < pw; ++x) copy_pixel(img, row, x, pw - 1 - x);
    }
    return img;
}

namespace {

// Whether (x, y) lies in the five-pointed star of outer radius `r` centred
// at the origin, one point up (y up).
bool in_star(float x, float y, float r) {
    constexpr float kPi = 3.14159265f;
    float px[10], py[10];
    for (int i = 0; i < 10; ++i) {
        const float a = kPi / 2 + i * kPi / 5;
        const float ri = (i % 2 == 0) ? r : r * 0.45f;
        px[i] = ri * std::cos(a);
        py[i] = ri * std::sin(a);
    }
    bool inside = false;
    for (int i = 0, j = 9; i < 10; j = i++) {
        if ((py[i] > y) != (py[j] > y) &&
            x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i]) {
            inside = !inside;
        }
    }
    return inside;
}

// Distance from (x, y) to the segment from (ax, ay) to (bx, by).
float segment_distance(float x, float y, float ax, float ay, float bx, float by) {
    const float vx = bx - ax, vy = by - ay;
    const float t = clamp01(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy));
    const float dx = x - ax - t * vx, dy = y - ay - t * vy;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

engine::ImageRGBA star_picture(int size) {
    engine::ImageRGBA img(size, size);
    const float s = static_cast<float>(size);
    const float r = s * 0.5f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    // Rows run from the bottom up; the top point reaches
                    // further from the centre than the feet, so it sits low.
                    const float dx = x + (sx + 0.5f) / 4 - s * 0.5f;
                    const float dy = y + (sy + 0.5f) / 4 - s * 0.45f;
                    hits += in_star(dx, dy, r) ? 1 : 0;
                }
            }
            if (hits > 0) img.set(x, y, to32(with_alpha(Color::white(), hits / 16.0f)));
        }
    }
    return img;
}

engine::ImageRGBA star_outline_picture(int size, float stroke) {
    engine::ImageRGBA img(size, size);
    const float s = static_cast<float>(size);
    const float r = s * 0.5f;
    // A point lies in the outline when it is in the star but a smaller,
    // inset star does not hold it.
    const float inner = std::max(0.0f, 1.0f - 2.4f * stroke / s);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int ring = 0, fill = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    const float dx = x + (sx + 0.5f) / 4 - s * 0.5f;
                    const float dy = y + (sy + 0.5f) / 4 - s * 0.45f;
                    if (!in_star(dx, dy, r)) continue;
                    const float cx = dx / inner, cy = dy / inner;
                    if (in_star(cx, cy, r)) {
                        ++fill;
                    } else {
                        ++ring;
                    }
                }
            }
            const float a = (ring + fill * 0.14f) / 16.0f;
            if (a > 0) img.set(x, y, to32(with_alpha(Color::white(), a)));
        }
    }
    return img;
}

engine::ImageRGBA switch_knob_picture(int w, int h, bool on) {
    engine::ImageRGBA img(w, h);
    const float r = h * 0.5f - 3;
    const float cx = on ? w - h * 0.5f : h * 0.5f, cy = h * 0.5f;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float d = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
            // The shadow falls a little below the knob (rows run bottom up).
            const float sd = std::sqrt((px - cx) * (px - cx) + (py - cy + 2) * (py - cy + 2));
            const float shadow = clamp01((r + 3 - sd) / 4) * 0.35f;
            const float knob = clamp01(r - d + 0.5f);
            const Color c = over_shadow(with_alpha(Color::white(), knob), shadow);
            if (c.a > 0) img.set(x, y, to32(c));
        }
    }
    return img;
}

engine::ImageRGBA medal_picture(int size, Color metal, Color ribbon) {
    engine::ImageRGBA img(size, size);
    const float s = static_cast<float>(size);
    const float cx = s * 0.5f, cy = s * 0.40f, r = s * 0.36f;  // y up: the disc sits low
    const Color ribbon_dark = mix(ribbon, Color{0, 0, 0, 1}, 0.3f);
    const Color rim = mix(metal, Color{0, 0, 0, 1}, 0.35f);
    const Color star = mix(metal, Color::white(), 0.45f);
    // The colour at a point, straight alpha.
    auto sample = [&](float x, float y) {
        Color c{0, 0, 0, 0};
        // Two ribbon tails from the top edge down behind the disc.
        const float band = s * 0.09f;
        if (segment_distance(x, y, s * 0.22f, s, cx, cy) < band) c = ribbon;
        if (segment_distance(x, y, s * 0.78f, s, cx, cy) < band) c = ribbon_dark;
        const float dx = x - cx, dy = y - cy;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d < r) {
            // Lit from the upper left.
            const float light = clamp01(0.5f + (dy - dx) / (2.8f * r));
            c = mix(mix(metal, Color{0, 0, 0, 1}, 0.2f), mix(metal, Color::white(), 0.3f), light);
            if (d > r * 0.82f) c = rim;
            if (in_star(dx, dy, r * 0.58f)) c = star;
        }
        return c;
    };
    // Four by four samples a pixel smooth the edges.
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float r_sum = 0, g_sum = 0, b_sum = 0, a_sum = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    const Color c = sample(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
                    r_sum += c.r * c.a;
                    g_sum += c.g * c.a;
                    b_sum += c.b * c.a;
                    a_sum += c.a;
                }
            }
            if (a_sum <= 0) continue;
            img.set(x, y, to32({r_sum / a_sum, g_sum / a_sum, b_sum / a_sum, a_sum / 16}));
        }
    }
    return img;
}

engine::ImageRGBA spinner_ring(int size) {
    engine::ImageRGBA img(size, size);
    const float c = (size - 1) * 0.5f;
    const float outer = size * 0.46f, inner = size * 0.34f;
    constexpr float kPi = 3.14159265f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = x - c, dy = y - c;
            const float d = std::sqrt(dx * dx + dy * dy);
            // One pixel of soft edge on both rims.
            const float edge = clamp01(std::min(outer - d, d - inner) + 0.5f);
            // The arc fades towards its tail and leaves a quarter open.
            float a = std::atan2(dy, dx) / (2 * kPi);
            if (a < 0) a += 1;
            const float tail = a < 0.25f ? 0.0f : (a - 0.25f) / 0.75f;
            const float alpha = edge * tail;
            if (alpha <= 0) continue;
            img.set(x, y, {255, 255, 255, static_cast<std::uint8_t>(std::lround(alpha * 255))});
        }
    }
    return img;
}

engine::ImageRGBA vertical_motion_blur(const engine::ImageRGBA& img, int radius) {
    if (img.empty() || radius <= 0) return img;
    const int w = img.width, h = img.height, n = 2 * radius + 1;
    engine::ImageRGBA out(w, h);
    // Premultiplied running sums per column, so colour does not bleed from
    // transparent pixels; rows beyond the edges count as clear.
    std::vector<std::uint32_t> sum(static_cast<std::size_t>(w) * 4);
    auto add_row = [&](int y, int sign) {
        if (y < 0 || y >= h) return;
        for (int x = 0; x < w; ++x) {
            const engine::Color32 c = img.get(x, y);
            std::uint32_t* s = &sum[static_cast<std::size_t>(x) * 4];
            const std::uint32_t v[4] = {c.r * c.a / 255u, c.g * c.a / 255u, c.b * c.a / 255u, c.a};
            for (int k = 0; k < 4; ++k) s[k] = sign > 0 ? s[k] + v[k] : s[k] - v[k];
        }
    };
    for (int y = -radius; y < radius; ++y) add_row(y, 1);
    for (int y = 0; y < h; ++y) {
        add_row(y + radius, 1);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t* s = &sum[static_cast<std::size_t>(x) * 4];
            const std::uint32_t a = s[3] / n;
            if (a == 0) continue;
            auto channel = [&](std::uint32_t v) {
                return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, v * 255 / s[3]));
            };
            out.set(x, y,
                    {channel(s[0]), channel(s[1]), channel(s[2]), static_cast<std::uint8_t>(a)});
        }
        add_row(y - radius, -1);
    }
    return out;
}

engine::SpritePtr Picture_Cache::get(const std::string& key,
                                     const std::function<engine::ImageRGBA()>& make) {
    auto& sp = sprites_[key];
    if (!sp) sp = engine::make_sprite(key, source ? source(key, make) : make());
    return sp;
}

engine::SpritePtr Picture_Cache::panel(int w, int h, const Panel_Look& look) {
    const std::string key = "panel:" + std::to_string(w) + "x" + std::to_string(h) + ":" +
                            std::to_string(std::lround(look.radius)) + ":" + color_key(look.fill) +
                            ":" + (look.shadow ? "s" : "-") + ":" + color_key(look.rim) + ":" +
                            std::to_string(std::lround(look.rim_width));
    return get(key, [&] { return panel_picture(w, h, look); });
}

Picture_Cache& picture_cache(engine::Scene& scene) {
    engine::Object* holder = scene.find("scene_kit");
    if (!holder) holder = &scene.create("scene_kit");
    if (auto* cache = holder->get_component<Picture_Cache>()) return *cache;
    return holder->add_component<Picture_Cache>();
}

}  // namespace app::kit
