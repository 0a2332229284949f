#include "engine_sdl/renderer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "sdl_util.hpp"

namespace engine_sdl {

using engine::Color;
using engine::Image;
using engine::Object;

SDL_Rect letterbox(int out_w, int out_h, Vec2 logical) {
    if (out_w <= 0 || out_h <= 0 || logical.x <= 0 || logical.y <= 0) return {0, 0, 0, 0};
    float s = std::min(out_w / logical.x, out_h / logical.y);
    int w = std::clamp(static_cast<int>(std::lround(logical.x * s)), 1, out_w);
    int h = std::clamp(static_cast<int>(std::lround(logical.y * s)), 1, out_h);
    return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

namespace {

Color mul(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

SDL_Color to_sdl(Color c) {
    auto k = engine::to_color32(c);
    return {k.r, k.g, k.b, k.a};
}

using TexPtr = std::unique_ptr<CanvasTexture>;

struct CachedTexture {
    TexPtr tex;
    int w = 0, h = 0;
    std::uint64_t used = 0;
};

struct PictureTexture {
    std::weak_ptr<const engine::ImageRGBA> src;
    std::uint64_t version = 0;
    TexPtr tex;
    int w = 0, h = 0;
    std::uint64_t used = 0;
};

// A white shape for nine-slice drawing: `size` x `size` pixels whose
// corners of `corner` pixels are drawn as they are and whose middle row and
// column stretch.
struct Shape {
    TexPtr tex;
    int size = 0, corner = 0;
    std::uint64_t used = 0;
};

enum class ShapeKind { Fill, Outline, Shadow };

struct LayoutEntry {
    TextLayout layout;
    std::uint64_t used = 0;
};

float rounded_box_distance(float px, float py, float cx, float cy, float hx, float hy, float r) {
    float qx = std::fabs(px - cx) - (hx - r), qy = std::fabs(py - cy) - (hy - r);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float coverage(float d) {
    return std::clamp(0.5f - d, 0.0f, 1.0f);
}

bool axis_aligned(const Affine& m) {
    return std::fabs(m.b) < 1e-5f && std::fabs(m.c) < 1e-5f && m.a > 0 && m.d < 0;
}

template <class Map>
void evict(Map& map, std::uint64_t older_than) {
    for (auto it = map.begin(); it != map.end();) {
        if (it->second.used < older_than) {
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

struct Renderer::Impl {
    Canvas& cv;
    Fonts& fonts;
    std::uint64_t frame = 0;
    float scale = 1;
    Affine base;  // logical screen (y up) to output pixels (y down)
    SDL_Rect vp{};
    Vec2 screen;
    Rect screen_rect;
    std::optional<Rect> clip;  // logical, as last set
    bool clip_empty = false;
    bool clip_set_empty = false;  // whether `clip` left nothing of `limit`
    SDL_Rect limit{};             // the output rectangle being drawn
    DrawStats* stats = nullptr;
    const Style* style = nullptr;
    double time = 0;

    std::unordered_map<std::string, CachedTexture> runs;
    std::unordered_map<std::string, CachedTexture> emojis;
    std::unordered_map<const engine::ImageRGBA*, PictureTexture> pictures;
    std::map<std::tuple<ShapeKind, int, int, int>, Shape> shapes;
    std::unordered_map<std::string, LayoutEntry> layouts;

    // Gathered before drawing a frame.
    std::unordered_map<const Image*, Color> tints;
    std::unordered_map<const engine::Text*, const engine::InputField*> fields;
    std::vector<std::pair<const FrameItem*, const engine::Dropdown*>> open_lists;

    Impl(Canvas& c, Fonts& f) : cv(c), fonts(f) {}

    // ---- textures ----

    TexPtr upload(const std::uint8_t* top_down, int w, int h, int pitch, bool linear) {
        TexPtr t = cv.make_texture(top_down, w, h, pitch, linear);
        ++stats->uploads;
        return t;
    }

    TexPtr upload_image(const engine::ImageRGBA& img, bool linear) {
        if (img.empty() ||
            img.pixels.size() < static_cast<std::size_t>(img.width) * img.height * 4) {
            return nullptr;
        }
        std::size_t row = static_cast<std::size_t>(img.width) * 4;
        std::vector<std::uint8_t> flipped(row * img.height);
        for (int y = 0; y < img.height; ++y) {
            std::copy_n(&img.pixels[static_cast<std::size_t>(img.height - 1 - y) * row], row,
                        &flipped[static_cast<std::size_t>(y) * row]);
        }
        return upload(flipped.data(), img.width, img.height, static_cast<int>(row), linear);
    }

    const PictureTexture* picture(const std::shared_ptr<const engine::ImageRGBA>& img,
                                  std::uint64_t version) {
        if (!img || img->empty()) return nullptr;
        auto& e = pictures[img.get()];
        if (!e.tex || e.src.lock() != img || e.version != version) {
            e.src = img;
            e.version = version;
            e.tex = upload_image(*img, true);
            e.w = img->width;
            e.h = img->height;
        }
        e.used = frame;
        return e.tex ? &e : nullptr;
    }

    const CachedTexture* run_texture(const TextRun& run, int px, bool bold, int line_h) {
        std::string key(1, run.emoji ? 'E' : bold ? 'B' : 'T');
        key += std::to_string(px);
        key += ':';
        key += std::to_string(line_h);
        key += ':';
        key += run.text;
        auto& e = runs[key];
        if (!e.tex) {
            SurfacePtr s = render_run_surface(fonts, run, px, bold, line_h);
            if (s) {
                e.tex = upload(static_cast<const std::uint8_t*>(s->pixels), s->w, s->h, s->pitch,
                               run.emoji);
                e.w = s->w;
                e.h = s->h;
                ++stats->text_renders;
            }
        }
        e.used = frame;
        return e.tex ? &e : nullptr;
    }

    const CachedTexture* emoji_texture(const std::string& emoji, int px) {
        std::string key = std::to_string(px) + ":" + emoji;
        auto& e = emojis[key];
        if (!e.tex) {
            engine::ImageRGBA img = rasterize_emoji(fonts, emoji, px);
            if (img.empty()) img = rasterize_text(fonts, emoji, px);
            if (!img.empty()) {
                e.tex = upload_image(img, true);
                e.w = img.width;
                e.h = img.height;
                ++stats->text_renders;
            }
        }
        e.used = frame;
        return e.tex ? &e : nullptr;
    }

    const Shape* shape(ShapeKind kind, int radius, int thick, int blur) {
        auto key = std::make_tuple(kind, radius, thick, blur);
        auto& s = shapes[key];
        if (!s.tex) {
            int corner = kind == ShapeKind::Fill      ? std::max(radius, 1)
                         : kind == ShapeKind::Outline ? std::max(radius, thick) + 1
                                                      : radius + 2 * blur + 1;
            int n = 2 * corner + 1;
            std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * n * 4, 255);
            float c = n * 0.5f;
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    float fx = x + 0.5f, fy = y + 0.5f, a = 0;
                    if (kind == ShapeKind::Fill) {
                        a = coverage(rounded_box_distance(fx, fy, c, c, c, c, radius));
                    } else if (kind == ShapeKind::Outline) {
                        float outer = coverage(rounded_box_distance(fx, fy, c, c, c, c, radius));
                        float inner = coverage(rounded_box_distance(
                            fx, fy, c, c, c - thick, c - thick, std::max(0, radius - thick)));
                        a = outer * (1 - inner);
                    } else {
                        float d = rounded_box_distance(fx, fy, c, c, c - blur, c - blur, radius);
                        if (blur <= 0) {
                            a = coverage(d);
                        } else {
                            float t = std::clamp((d + blur * 0.5f) / (blur * 1.5f), 0.0f, 1.0f);
                            a = 1 - t * t * (3 - 2 * t);
                        }
                    }
                    px[(static_cast<std::size_t>(y) * n + x) * 4 + 3] =
                        static_cast<std::uint8_t>(std::lround(a * 255));
                }
            }
            s.tex = upload(px.data(), n, n, n * 4, false);
            s.size = n;
            s.corner = corner;
        }
        s.used = frame;
        return s.tex ? &s : nullptr;
    }

    const TextLayout& layout(const engine::Text& t, std::string_view text, Vec2 box) {
        // Keyed by what is laid out: a huge text costs no more per frame than its shown part.
        const std::string_view shown = shown_part(text);
        std::string key(shown);
        key += shown.size() < text.size() ? "\x1e\x1f" : "\x1f";
        key += std::to_string(t.font_size) + "," + std::to_string(t.min_font_size) + "," +
               (t.bold ? "b" : "") + (t.wrap ? "w" : "") + (t.best_fit ? "f" : "") + "," +
               std::to_string(std::lround(box.x * scale * 4)) + "x" +
               std::to_string(std::lround(box.y * scale * 4)) + "@" +
               std::to_string(std::lround(scale * 1000));
        auto& e = layouts[key];
        if (e.used == 0) {
            e.layout = layout_text(fonts, text, style_of(t), box, scale);
            ++stats->layouts;
        }
        e.used = frame;
        return e.layout;
    }

    // ---- primitives ----

    // The logical clip, intersected with the output rectangle being drawn.
    void set_clip(const std::optional<Rect>& want) {
        std::optional<Rect> c = want ? intersect(*want, screen_rect) : std::optional(screen_rect);
        if (!c) {
            clip_empty = true;
            return;
        }
        if (clip && *clip == *c) {
            clip_empty = clip_set_empty;
            return;
        }
        clip = c;
        SDL_Rect px = clip_pixels(*c), a;
        clip_set_empty = clip_empty = !SDL_IntersectRect(&px, &limit, &a);
        if (!clip_empty) cv.set_clip(&a);
    }

    SDL_Rect clip_pixels(const Rect& c) const {
        Vec2 p0 = base.apply({c.x, c.y + c.h}), p1 = base.apply({c.x + c.w, c.y});
        int x0 = static_cast<int>(std::floor(p0.x)), y0 = static_cast<int>(std::floor(p0.y));
        int x1 = static_cast<int>(std::ceil(p1.x)), y1 = static_cast<int>(std::ceil(p1.y));
        return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }

    // Drawing from here on is limited to `r` (output pixels).
    void set_limit(const SDL_Rect& r) {
        limit = r;
        clip.reset();
        cv.set_clip(&limit);
    }

    SDL_Vertex vertex(Vec2 p, SDL_Color c, float u = 0, float v = 0) {
        return SDL_Vertex{{p.x, p.y}, c, {u, v}};
    }

    // The device pixels an axis-aligned transform puts a logical rectangle on.
    static SDL_Rect device_rect(const Affine& t, const Rect& rc) {
        Vec2 p0 = t.apply({rc.x, rc.y + rc.h}), p1 = t.apply({rc.x + rc.w, rc.y});
        SDL_Rect d{static_cast<int>(std::lround(p0.x)), static_cast<int>(std::lround(p0.y)), 0, 0};
        d.w = static_cast<int>(std::lround(p1.x)) - d.x;
        d.h = static_cast<int>(std::lround(p1.y)) - d.y;
        return d;
    }

    void fill(const Affine& m, const Rect& rc, Color col) {
        if (col.a <= 0 || rc.w <= 0 || rc.h <= 0) return;
        Affine t = base * m;
        SDL_Color c = to_sdl(col);
        if (axis_aligned(t)) {
            SDL_Rect d = device_rect(t, rc);
            if (d.w <= 0 || d.h <= 0) return;
            cv.fill(d, c);
            return;
        }
        auto q = screen_corners(t, rc);
        SDL_Vertex v[4] = {vertex(q[0], c), vertex(q[1], c), vertex(q[2], c), vertex(q[3], c)};
        static const int idx[6] = {0, 1, 2, 0, 2, 3};
        cv.triangles(nullptr, v, 4, idx, 6);
    }

    // Draws the `src` pixels of a texture into the logical rectangle.
    void texture(const Affine& m, const Rect& rc, CanvasTexture* tex, SDL_Rect src, Color col) {
        if (!tex || col.a <= 0 || rc.w <= 0 || rc.h <= 0 || src.w <= 0 || src.h <= 0) return;
        Affine t = base * m;
        SDL_Color c = to_sdl(col);
        if (axis_aligned(t)) {
            SDL_Rect d = device_rect(t, rc);
            if (d.w <= 0 || d.h <= 0) return;
            cv.copy(*tex, src, d, c);
            return;
        }
        const int tw = tex->w, th = tex->h;
        float u0 = static_cast<float>(src.x) / tw, u1 = static_cast<float>(src.x + src.w) / tw;
        float v0 = static_cast<float>(src.y) / th, v1 = static_cast<float>(src.y + src.h) / th;
        auto q = screen_corners(t, rc);
        SDL_Vertex v[4] = {vertex(q[0], c, u0, v1), vertex(q[1], c, u1, v1),
                           vertex(q[2], c, u1, v0), vertex(q[3], c, u0, v0)};
        static const int idx[6] = {0, 1, 2, 0, 2, 3};
        cv.triangles(tex, v, 4, idx, 6);
    }

    void nine_slice(const Affine& m, const Rect& rc, const Shape& s, Color col, bool centre) {
        if (col.a <= 0 || rc.w <= 0 || rc.h <= 0) return;
        float k = std::min({s.corner / scale, rc.w * 0.5f, rc.h * 0.5f});
        float xs[4] = {rc.x, rc.x + k, rc.x + rc.w - k, rc.x + rc.w};
        float ys[4] = {rc.y, rc.y + k, rc.y + rc.h - k, rc.y + rc.h};
        int n = s.size, cn = s.corner;
        int us[4] = {0, cn, cn + 1, n};
        int vs[4] = {n, cn + 1, cn, 0};
        Affine t = base * m;
        SDL_Color c = to_sdl(col);
        if (axis_aligned(t)) {
            int px[4], py[4];
            for (int i = 0; i < 4; ++i) {
                px[i] = static_cast<int>(std::lround(t.apply({xs[i], 0}).x));
                py[i] = static_cast<int>(std::lround(t.apply({0, ys[i]}).y));
            }
            for (int j = 0; j < 3; ++j) {
                for (int i = 0; i < 3; ++i) {
                    if (!centre && i == 1 && j == 1) continue;
                    SDL_Rect d{px[i], py[j + 1], px[i + 1] - px[i], py[j] - py[j + 1]};
                    if (d.w <= 0 || d.h <= 0) continue;
                    SDL_Rect src{us[i], vs[j + 1], us[i + 1] - us[i], vs[j] - vs[j + 1]};
                    cv.copy(*s.tex, src, d, c);
                }
            }
            return;
        }
        SDL_Vertex v[16];
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) {
                v[j * 4 + i] = vertex(t.apply({xs[i], ys[j]}), c, static_cast<float>(us[i]) / n,
                                      static_cast<float>(vs[j]) / n);
            }
        }
        int idx[54], ni = 0;
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                if (!centre && i == 1 && j == 1) continue;
                int a = j * 4 + i, b = a + 1, cc = a + 5, d = a + 4;
                for (int q : {a, b, cc, a, cc, d}) idx[ni++] = q;
            }
        }
        cv.triangles(s.tex.get(), v, 16, idx, ni);
    }

    void rounded(const Affine& m, const Rect& rc, float radius, Color col) {
        float rr = std::min({radius, rc.w * 0.5f, rc.h * 0.5f}) * scale;
        int rpx = static_cast<int>(std::lround(rr));
        if (rpx < 1) return fill(m, rc, col);
        if (const Shape* s = shape(ShapeKind::Fill, rpx, 0, 0)) nine_slice(m, rc, *s, col, true);
    }

    // A picture clipped to a rounded rectangle: a fan of triangles with a
    // one-pixel ring around it that fades out, for smooth edges.
    void rounded_texture(const Affine& m, const Rect& rc, float radius, CanvasTexture* tex,
                         Color col) {
        float rr = std::min({radius, rc.w * 0.5f, rc.h * 0.5f});
        Affine t = base * m;
        SDL_Color c = to_sdl(col), clear{c.r, c.g, c.b, 0};
        float half = 0.5f / scale;  // half a pixel in logical units
        std::vector<SDL_Vertex> v;
        auto add = [&](Vec2 p, SDL_Color cc) {
            float u = std::clamp((p.x - rc.x) / rc.w, 0.0f, 1.0f);
            float w = std::clamp(1 - (p.y - rc.y) / rc.h, 0.0f, 1.0f);
            v.push_back(vertex(t.apply(p), cc, u, w));
        };
        add({rc.x + rc.w * 0.5f, rc.y + rc.h * 0.5f}, c);
        const Vec2 centres[4] = {{rc.x + rc.w - rr, rc.y + rr},
                                 {rc.x + rc.w - rr, rc.y + rc.h - rr},
                                 {rc.x + rr, rc.y + rc.h - rr},
                                 {rc.x + rr, rc.y + rr}};
        int steps = std::clamp(static_cast<int>(std::ceil(rr * scale / 6)), 2, 16);
        // Inner and outer ring vertices alternate: 2k inside the edge, 2k+1 outside.
        for (int k = 0; k < 4; ++k) {
            float a0 = (-90.0f + 90.0f * k) * std::numbers::pi_v<float> / 180.0f;
            for (int i = 0; i <= steps; ++i) {
                float a = a0 + (std::numbers::pi_v<float> / 2) * i / steps;
                float cs = std::cos(a), sn = std::sin(a);
                add({centres[k].x + (rr - half) * cs, centres[k].y + (rr - half) * sn}, c);
                add({centres[k].x + (rr + half) * cs, centres[k].y + (rr + half) * sn}, clear);
            }
        }
        int n = static_cast<int>(v.size()), ring = (n - 1) / 2;
        std::vector<int> idx;
        idx.reserve(ring * 9);
        for (int i = 0; i < ring; ++i) {
            int in0 = 1 + 2 * i, out0 = in0 + 1;
            int in1 = 1 + 2 * ((i + 1) % ring), out1 = in1 + 1;
            idx.insert(idx.end(), {0, in0, in1, in0, out0, out1, in0, out1, in1});
        }
        cv.triangles(tex, v.data(), n, idx.data(), static_cast<int>(idx.size()));
    }

    void disc(Vec2 centre_px, float radius_px, SDL_Color c) {
        constexpr int steps = 16;
        SDL_Vertex v[steps + 1];
        v[0] = vertex(centre_px, c);
        for (int i = 0; i < steps; ++i) {
            float a = 2 * std::numbers::pi_v<float> * i / steps;
            v[i + 1] = vertex(
                {centre_px.x + radius_px * std::cos(a), centre_px.y + radius_px * std::sin(a)}, c);
        }
        int idx[steps * 3];
        for (int i = 0; i < steps; ++i) {
            idx[i * 3] = 0;
            idx[i * 3 + 1] = i + 1;
            idx[i * 3 + 2] = (i + 1) % steps + 1;
        }
        cv.triangles(nullptr, v, steps + 1, idx, steps * 3);
    }

    // ---- widgets ----

    void draw_image(const FrameItem& it, const Image& img) {
        Color col = img.color;
        if (auto t = tints.find(&img); t != tints.end()) col = mul(col, t->second);
        if (col.a <= 0) return;
        Rect rc = it.rect;
        if (img.shadow) {
            float blur = style->shadow_blur;
            int bpx = std::max(1, static_cast<int>(std::lround(blur * scale)));
            float rr = std::min({img.corner_radius, rc.w * 0.5f, rc.h * 0.5f}) * scale;
            if (const Shape* s =
                    shape(ShapeKind::Shadow, static_cast<int>(std::lround(rr)), 0, bpx)) {
                float grow = bpx / scale;
                Rect sr{rc.x - grow + style->shadow_offset.x, rc.y - grow + style->shadow_offset.y,
                        rc.w + 2 * grow, rc.h + 2 * grow};
                Color sc = style->shadow;
                sc.a *= col.a;
                // The middle of the shadow is hidden under an opaque panel.
                float k = s->corner / scale;
                Rect mid{sr.x + k, sr.y + k, sr.w - 2 * k, sr.h - 2 * k};
                bool opaque = col.a >= 0.999f && !img.sprite && img.outline <= 0;
                bool hidden = opaque && mid.x >= rc.x && mid.y >= rc.y &&
                              mid.x + mid.w <= rc.x + rc.w && mid.y + mid.h <= rc.y + rc.h;
                nine_slice(it.xform, sr, *s, sc, !hidden);
            }
        }
        if (img.outline > 0) {
            float rr = std::min({img.corner_radius, rc.w * 0.5f, rc.h * 0.5f}) * scale;
            float thick = std::min({img.outline, rc.w * 0.5f, rc.h * 0.5f});
            int tpx = std::max(1, static_cast<int>(std::lround(thick * scale)));
            if (const Shape* s =
                    shape(ShapeKind::Outline, static_cast<int>(std::lround(rr)), tpx, 0)) {
                nine_slice(it.xform, rc, *s, col, false);
            }
            return;
        }
        const engine::Sprite* sp = img.sprite.get();
        if (!sp || (!sp->image && sp->emoji.empty())) {
            if (img.corner_radius > 0) {
                rounded(it.xform, rc, img.corner_radius, col);
            } else {
                fill(it.xform, rc, col);
            }
            return;
        }
        if (!sp->image) {
            float side = std::min(rc.w, rc.h);
            if (side <= 0) return;
            int px = std::clamp(static_cast<int>(std::ceil(side * scale / 8)) * 8, 8, 512);
            if (const CachedTexture* e = emoji_texture(sp->emoji, px)) {
                Rect d{rc.x + (rc.w - side) * 0.5f, rc.y + (rc.h - side) * 0.5f, side, side};
                texture(it.xform, d, e->tex.get(), {0, 0, e->w, e->h}, col);
            }
            return;
        }
        const PictureTexture* p = picture(sp->image, 0);
        if (!p) return;
        if (img.preserve_aspect && p->w > 0 && p->h > 0 && rc.w > 0 && rc.h > 0) {
            float ia = static_cast<float>(p->w) / p->h;
            if (rc.w / rc.h > ia) {
                float w = rc.h * ia;
                rc = {rc.x + (rc.w - w) * 0.5f, rc.y, w, rc.h};
            } else {
                float h = rc.w / ia;
                rc = {rc.x, rc.y + (rc.h - h) * 0.5f, rc.w, h};
            }
        }
        if (img.corner_radius > 0) {
            rounded_texture(it.xform, rc, img.corner_radius, p->tex.get(), col);
        } else {
            texture(it.xform, rc, p->tex.get(), {0, 0, p->w, p->h}, col);
        }
    }

    void draw_raw(const FrameItem& it, const engine::RawImage& raw) {
        const PictureTexture* p = picture(raw.texture, raw.version);
        if (!p) return;
        auto clampi = [](float v, int hi) {
            return std::clamp(static_cast<int>(std::lround(v)), 0, hi);
        };
        int x0 = clampi(raw.uv.x * p->w, p->w), x1 = clampi((raw.uv.x + raw.uv.w) * p->w, p->w);
        int y0 = clampi((1 - raw.uv.y - raw.uv.h) * p->h, p->h),
            y1 = clampi((1 - raw.uv.y) * p->h, p->h);
        texture(it.xform, it.rect, p->tex.get(), {x0, y0, x1 - x0, y1 - y0}, raw.color);
    }

    // Draws the text; returns where its end is (for a caret), in logical units.
    Vec2 draw_text(const FrameItem& it, const engine::Text& t, std::string_view text,
                   float* caret_height) {
        const Rect& rc = it.rect;
        const TextLayout& l = layout(t, text, {rc.w, rc.h});
        float lh = l.line_height / scale, skip = l.line_skip / scale;
        float block = l.height / scale;
        int a = static_cast<int>(t.align);
        int col = a % 3, row = a / 3;
        float top = row == 0 ? rc.y + rc.h : row == 1 ? rc.y + (rc.h + block) * 0.5f : rc.y + block;
        if (l.lines.empty())
            top = row == 0 ? rc.y + rc.h : row == 1 ? rc.y + (rc.h + lh) * 0.5f : rc.y + lh;
        auto line_x = [&](float w) {
            return col == 0 ? rc.x : col == 1 ? rc.x + (rc.w - w) * 0.5f : rc.x + rc.w - w;
        };
        Vec2 end{line_x(0), top - lh};
        if (caret_height) *caret_height = lh > 0 ? lh : t.font_size * 1.15f;
        for (std::size_t i = 0; i < l.lines.size(); ++i) {
            const TextLine& line = l.lines[i];
            float lt = top - i * skip;
            float x = line_x(line.width / scale);
            for (const TextRun& run : line.runs) {
                const CachedTexture* tex =
                    run_texture(run, l.px, t.bold, static_cast<int>(l.line_height));
                if (!tex) continue;
                Rect d{x + run.x / scale, lt - tex->h / scale, tex->w / scale, tex->h / scale};
                Color c = run.emoji ? Color{1, 1, 1, t.color.a} : t.color;
                texture(it.xform, d, tex->tex.get(), {0, 0, tex->w, tex->h}, c);
            }
            end = {x + line.width / scale, lt - lh};
        }
        return end;
    }

    void draw_caret(const FrameItem& it, Vec2 at, float h, Color c) {
        if (std::fmod(time, 1.0) >= 0.5) return;
        float w = std::max(2.0f, 1 / scale);
        fill(it.xform, {at.x, at.y, w, h}, c);
    }

    void draw_slider(const FrameItem& it, const engine::Slider& s) {
        SliderGeometry g = slider_geometry(it.rect);
        float k = s.interactable ? 1.0f : 0.5f;
        auto fade = [k](Color c) { return Color{c.r, c.g, c.b, c.a * k}; };
        float th = std::min(g.track_height, g.radius * 2);
        float hx = g.x0 + s.normalized_value() * (g.x1 - g.x0);
        rounded(it.xform, {g.x0 - th * 0.5f, g.y - th * 0.5f, g.x1 - g.x0 + th, th}, th * 0.5f,
                fade(s.track_color));
        rounded(it.xform, {g.x0 - th * 0.5f, g.y - th * 0.5f, hx - g.x0 + th, th}, th * 0.5f,
                fade(s.fill_color));
        rounded(it.xform, {hx - g.radius, g.y - g.radius, 2 * g.radius, 2 * g.radius}, g.radius,
                fade(s.handle_color));
    }

    void draw_arrow(const FrameItem& it, const engine::Dropdown& dd) {
        const Rect& rc = it.rect;
        float size = std::min(16.0f, rc.h * 0.25f);
        if (size <= 2 || rc.w < 4 * size) return;
        Color col{1, 1, 1, dd.interactable ? 0.9f : 0.45f};
        if (auto* t = dd.caption_text.get()) col = {t->color.r, t->color.g, t->color.b, col.a};
        float cx = rc.x + rc.w - 16 - size, cy = rc.y + rc.h * 0.5f;
        float dir = dd.expanded ? -1.0f : 1.0f;
        Affine t = base * it.xform;
        SDL_Color c = to_sdl(col);
        SDL_Vertex v[3] = {vertex(t.apply({cx - size, cy + dir * size * 0.5f}), c),
                           vertex(t.apply({cx + size, cy + dir * size * 0.5f}), c),
                           vertex(t.apply({cx, cy - dir * size * 0.5f}), c)};
        cv.triangles(nullptr, v, 3, nullptr, 0);
    }

    void draw_list(const FrameItem& it, const engine::Dropdown& dd) {
        DropdownList list = dropdown_list(it, dd, screen);
        Affine id;
        if (const Shape* s =
                shape(ShapeKind::Shadow, static_cast<int>(std::lround(12 * scale)), 0,
                      std::max(1, static_cast<int>(std::lround(style->shadow_blur * scale))))) {
            float grow = std::max(1.0f, std::round(style->shadow_blur * scale)) / scale;
            Rect sr{list.panel.x - grow, list.panel.y - grow + style->shadow_offset.y,
                    list.panel.w + 2 * grow, list.panel.h + 2 * grow};
            nine_slice(id, sr, *s, style->shadow, true);
        }
        rounded(id, list.panel, 12, style->list_panel);
        engine::Text proto;
        if (auto* cap = dd.caption_text.get()) {
            proto.font_size = cap->font_size;
            proto.min_font_size = cap->min_font_size;
            proto.bold = cap->bold;
            proto.color = cap->color;
        }
        proto.align = engine::TextAlign::MiddleLeft;
        proto.wrap = false;
        for (std::size_t i = 0; i < list.rows.size(); ++i) {
            Rect row = list.rows[i];
            if (static_cast<int>(i) == dd.value()) rounded(id, row, 8, style->list_highlight);
            Rect text_rc{row.x + 16, row.y, row.w - 32, row.h};
            if (const auto& pic = dd.options[i].image) {
                float side = row.h * 0.7f;
                FrameItem pic_item;
                pic_item.rect = {row.x + 12, row.y + (row.h - side) * 0.5f, side, side};
                Image img;
                img.sprite = pic;
                img.preserve_aspect = true;
                draw_image(pic_item, img);
                text_rc.x += side + 12;
                text_rc.w -= side + 12;
            }
            FrameItem text_item;
            text_item.rect = text_rc;
            draw_text(text_item, proto, dd.options[i].text, nullptr);
        }
    }

    void draw_line(const engine::LineRenderer& lr) {
        const auto& pts = lr.positions;
        if (pts.size() < 2) return;
        std::vector<Vec2> p(pts.size());
        std::vector<float> along(pts.size(), 0);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            if (!std::isfinite(pts[i].x) || !std::isfinite(pts[i].y) ||
                std::fabs(pts[i].x) > 1e4f || std::fabs(pts[i].y) > 1e4f) {
                return;  // a point gone wild: no line rather than a screen-filling one
            }
            p[i] = base.apply(engine::world_to_screen({pts[i].x, pts[i].y}, screen));
            if (i > 0)
                along[i] = along[i - 1] + std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
        }
        float total = along.back();
        auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
        auto at = [&](std::size_t i, float& w, SDL_Color& c) {
            float t = total > 0 ? along[i] / total : 0;
            w = lerp(lr.start_width, lr.end_width, t) * engine::Scene::pixels_per_unit * scale;
            c = to_sdl({lerp(lr.start_color.r, lr.end_color.r, t),
                        lerp(lr.start_color.g, lr.end_color.g, t),
                        lerp(lr.start_color.b, lr.end_color.b, t),
                        lerp(lr.start_color.a, lr.end_color.a, t)});
        };
        std::vector<SDL_Vertex> v;
        std::vector<int> idx;
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
            float dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
            float len = std::hypot(dx, dy);
            if (len <= 0) continue;
            float nx = -dy / len, ny = dx / len;
            float w0, w1;
            SDL_Color c0, c1;
            at(i, w0, c0);
            at(i + 1, w1, c1);
            int b = static_cast<int>(v.size());
            v.push_back(vertex({p[i].x + nx * w0 * 0.5f, p[i].y + ny * w0 * 0.5f}, c0));
            v.push_back(vertex({p[i].x - nx * w0 * 0.5f, p[i].y - ny * w0 * 0.5f}, c0));
            v.push_back(vertex({p[i + 1].x - nx * w1 * 0.5f, p[i + 1].y - ny * w1 * 0.5f}, c1));
            v.push_back(vertex({p[i + 1].x + nx * w1 * 0.5f, p[i + 1].y + ny * w1 * 0.5f}, c1));
            idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
        }
        if (!v.empty()) {
            cv.triangles(nullptr, v.data(), static_cast<int>(v.size()), idx.data(),
                         static_cast<int>(idx.size()));
        }
        // Round joins between segments.
        for (std::size_t i = 1; i + 1 < p.size(); ++i) {
            float w;
            SDL_Color c;
            at(i, w, c);
            if (w > 2) disc(p[i], w * 0.5f, c);
        }
    }

    void draw_item(const FrameItem& it) {
        // A rectangle gone wild (not a number, or far off any screen) draws nothing.
        constexpr float far = 1e6f;
        const Rect& r = it.rect;
        Rect b = screen_bounds(it);
        for (float v : {r.x, r.y, r.w, r.h, b.x, b.y, b.w, b.h}) {
            if (!std::isfinite(v) || std::fabs(v) > far) return;
        }
        set_clip(it.clip);
        if (clip_empty) return;
        if (clip) {
            // Far outside the scroll view: nothing of it shows.
            constexpr float margin = 64;
            Rect b = screen_bounds(it);
            if (!intersect({b.x - margin, b.y - margin, b.w + 2 * margin, b.h + 2 * margin},
                           *clip)) {
                return;
            }
        }
        ++stats->items;
        for (auto& comp : it.object->components()) {
            if (!comp->enabled) continue;
            engine::Component* c = comp.get();
            if (auto* img = engine::component_as<engine::Image>(c)) {
                draw_image(it, *img);
            } else if (auto* raw = engine::component_as<engine::RawImage>(c)) {
                draw_raw(it, *raw);
            } else if (auto* t = engine::component_as<engine::Text>(c)) {
                auto f = fields.find(t);
                const engine::InputField* field = f == fields.end() ? nullptr : f->second;
                std::string shown = field ? field->display_text() : std::string();
                std::string_view text = field ? std::string_view(shown) : std::string_view(t->text);
                if (text.empty() && !(field && field->focused)) continue;
                float ch = 0;
                Vec2 end = draw_text(it, *t, text, &ch);
                if (field && field->focused) draw_caret(it, end, ch, t->color);
            } else if (auto* s = engine::component_as<engine::Slider>(c)) {
                draw_slider(it, *s);
            } else if (auto* dd = engine::component_as<engine::Dropdown>(c)) {
                draw_arrow(it, *dd);
                if (!dd->caption_text && dd->value() >= 0 &&
                    dd->value() < static_cast<int>(dd->options.size())) {
                    // No caption of its own: show the chosen option.
                    FrameItem cap = it;
                    cap.rect = {it.rect.x + 16, it.rect.y, it.rect.w - 64, it.rect.h};
                    engine::Text proto;
                    proto.align = engine::TextAlign::MiddleLeft;
                    proto.wrap = false;
                    draw_text(cap, proto, dd->options[dd->value()].text, nullptr);
                }
            } else if (auto* in = engine::component_as<engine::InputField>(c)) {
                if (in->focused && !in->text_component) {
                    const Rect& rc = it.rect;
                    float h = rc.h * 0.6f;
                    draw_caret(it, {rc.x + 12, rc.y + (rc.h - h) * 0.5f}, h, Color::white());
                }
            } else if (auto* lr = engine::component_as<engine::LineRenderer>(c)) {
                draw_line(*lr);
            }
        }
    }

    // The tint of a button; the scene's selected one (keyboard and gamepad
    // focus) shows its selected colour while nothing else is happening to it.
    static Color button_tint(const engine::Button& b, bool selected) {
        if (!selected || !b.interactable || b.state != engine::Button::State::Normal) {
            return b.current_tint();
        }
        Color c = b.colors.selected;
        float k = b.colors.color_multiplier;
        return {std::min(1.0f, c.r * k), std::min(1.0f, c.g * k), std::min(1.0f, c.b * k),
                std::min(1.0f, c.a * k)};
    }

    void gather(const Frame& frame, const Object* selected) {
        tints.clear();
        fields.clear();
        open_lists.clear();
        for (const FrameItem& it : frame.items) {
            for (auto& comp : it.object->components()) {
                if (!comp->enabled) continue;
                if (auto* b = engine::component_as<engine::Button>(comp.get())) {
                    const Image* target = b->target_image.get();
                    if (!target && !b->target_image.expired())
                        target = it.object->get_component<Image>();
                    if (target) tints[target] = button_tint(*b, it.object == selected);
                } else if (auto* f = engine::component_as<engine::InputField>(comp.get())) {
                    if (auto* t = f->text_component.get()) fields[t] = f;
                } else if (auto* dd = engine::component_as<engine::Dropdown>(comp.get())) {
                    const bool hidden = it.clip && (it.clip->w <= 0 || it.clip->h <= 0);
                    if (dd->expanded && !hidden) open_lists.emplace_back(&it, dd);
                }
            }
        }
    }

    // ---- what changed since the last frame ----

    // Where an item's drawing can land, in output pixels: its box; for an
    // outline alone, the four sides; and the rectangle it covers with an
    // opaque colour, if any, below which nothing shows.
    struct Ink {
        SDL_Rect box{};
        std::array<SDL_Rect, 4> sides{};
        int nsides = 0;
        SDL_Rect cover{};
    };
    struct Seen {
        std::uint64_t sig = 0;
        std::uint64_t changed = 0;  // generation of its last change
        std::uint64_t seen = 0;     // generation it was last in
        int index = 0;
        Ink ink;
    };
    std::unordered_map<const Object*, Seen> seen;
    std::vector<Ink> inks;               // this frame's, by item
    std::vector<std::uint64_t> changed;  // this frame's, by item
    std::vector<SDL_Rect> damage;
    // The pictures of the frame before, alive until this one is compared, so
    // that no new picture takes the address of one that went.
    std::vector<std::shared_ptr<const void>> keep, kept;
    std::uint64_t gen = 0;
    bool everything = true;  // the next frame draws all of the viewport
    SDL_Rect last_vp{};
    Vec2 last_screen;
    std::uint64_t last_style = 0;
    // The first `layer_items` items drawn over the background, kept aside
    // by the canvas; what moves is drawn over a copy of them.
    int layer_items = 0;
    bool layer_ok = false;
    // Where items inside the layer changed in place since it was composed
    // (a counter, a message): the layer is stale there only, so those
    // pixels are drawn from the bottom and the rest still comes from it.
    std::vector<SDL_Rect> holes;
    std::int64_t holes_area = 0;
    std::uint64_t last_composed = 0;
    static constexpr std::uint64_t kSettle = 30;  // frames still before an item joins the layer
    static constexpr std::uint64_t kRegrow = 60;  // frames between two compositions
    static constexpr std::size_t kMostHoles = 16;

    struct Hash {
        std::uint64_t h = 0xcbf29ce484222325ull;
        void u(std::uint64_t v) {
            h ^= v;
            h *= 0x100000001b3ull;
            h ^= h >> 29;
        }
        void f(float v) { u(std::bit_cast<std::uint32_t>(v)); }
        void p(const void* ptr) { u(reinterpret_cast<std::uintptr_t>(ptr)); }
        void c(const Color& k) {
            f(k.r);
            f(k.g);
            f(k.b);
            f(k.a);
        }
        void r(const Rect& k) {
            f(k.x);
            f(k.y);
            f(k.w);
            f(k.h);
        }
        void s(std::string_view t) { u(std::hash<std::string_view>{}(t)); }
    };

    bool caret_on() const { return std::fmod(time, 1.0) < 0.5; }

    std::uint64_t signature(const FrameItem& it, const Object* before) {
        Hash k;
        k.p(before);
        k.r(it.rect);
        for (float v : {it.xform.a, it.xform.b, it.xform.c, it.xform.d, it.xform.e, it.xform.f})
            k.f(v);
        k.u(it.clip.has_value());
        if (it.clip) k.r(*it.clip);
        for (auto& comp : it.object->components()) {
            if (!comp->enabled) continue;
            const engine::Component* c = comp.get();
            if (auto* img = engine::component_as<engine::Image>(c)) {
                k.u(1);
                Color col = img->color;
                if (auto t = tints.find(img); t != tints.end()) col = mul(col, t->second);
                k.c(col);
                k.p(img->sprite.get());
                if (img->sprite) {
                    k.p(img->sprite->image.get());
                    if (!img->sprite->image) k.s(img->sprite->emoji);
                    keep.push_back(img->sprite);
                }
                k.u(img->shadow * 2 + img->preserve_aspect);
                k.f(img->corner_radius);
                k.f(img->outline);
            } else if (auto* raw = engine::component_as<engine::RawImage>(c)) {
                k.u(2);
                k.p(raw->texture.get());
                k.u(raw->version);
                k.r(raw->uv);
                k.c(raw->color);
                if (raw->texture) keep.push_back(raw->texture);
            } else if (auto* t = engine::component_as<engine::Text>(c)) {
                k.u(3);
                auto fl = fields.find(t);
                const engine::InputField* field = fl == fields.end() ? nullptr : fl->second;
                if (field) {
                    k.s(field->display_text());
                    k.u(field->focused ? 2 + caret_on() : 0);
                } else {
                    k.s(t->text);
                }
                k.c(t->color);
                k.u(static_cast<std::uint64_t>(t->font_size) << 32 | t->min_font_size);
                k.u(t->bold * 4 + t->wrap * 2 + t->best_fit);
                k.u(static_cast<std::uint64_t>(t->align));
            } else if (auto* sl = engine::component_as<engine::Slider>(c)) {
                k.u(4);
                k.f(sl->normalized_value());
                k.u(sl->interactable);
                k.c(sl->track_color);
                k.c(sl->fill_color);
                k.c(sl->handle_color);
            } else if (auto* dd = engine::component_as<engine::Dropdown>(c)) {
                k.u(5);
                k.u(static_cast<std::uint64_t>(dd->value()) * 4 + dd->expanded * 2 +
                    dd->interactable);
                k.p(dd->caption_text.get());
                if (auto* cap = dd->caption_text.get()) k.c(cap->color);
                for (const auto& o : dd->options) {
                    k.s(o.text);
                    k.p(o.image.get());
                    if (o.image) keep.push_back(o.image);
                }
                if (dd->expanded) k.u(scene_selected_hash);
            } else if (auto* in = engine::component_as<engine::InputField>(c)) {
                k.u(6);
                k.u(in->focused ? 2 + caret_on() : 0);
                k.u(in->text_component.get() != nullptr);
            } else if (auto* lr = engine::component_as<engine::LineRenderer>(c)) {
                k.u(7);
                for (const auto& p : lr->positions) {
                    k.f(p.x);
                    k.f(p.y);
                }
                k.f(lr->start_width);
                k.f(lr->end_width);
                k.c(lr->start_color);
                k.c(lr->end_color);
            }
        }
        return k.h;
    }
    std::uint64_t scene_selected_hash = 0;

    // Logical rectangle to the output pixels it may touch, with a margin for
    // smoothed edges, inside the viewport.
    SDL_Rect ink_pixels(const Rect& r, float margin_px = 2) const {
        Vec2 p0 = base.apply({r.x, r.y + r.h}), p1 = base.apply({r.x + r.w, r.y});
        auto lim = [](float v, int lo, int hi) {
            if (!(v == v)) return lo;
            return static_cast<int>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
        };
        int x0 = lim(std::floor(std::min(p0.x, p1.x) - margin_px), vp.x, vp.x + vp.w);
        int x1 = lim(std::ceil(std::max(p0.x, p1.x) + margin_px), vp.x, vp.x + vp.w);
        int y0 = lim(std::floor(std::min(p0.y, p1.y) - margin_px), vp.y, vp.y + vp.h);
        int y1 = lim(std::ceil(std::max(p0.y, p1.y) + margin_px), vp.y, vp.y + vp.h);
        return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }

    static Rect bounds_of(const Affine& m, const Rect& r) {
        FrameItem tmp;
        tmp.xform = m;
        tmp.rect = r;
        return screen_bounds(tmp);
    }

    static Rect unite(const Rect& a, const Rect& b) {
        if (a.w <= 0 || a.h <= 0) return b;
        float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
        float x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
        return {x0, y0, x1 - x0, y1 - y0};
    }

    Ink ink_of(const FrameItem& it) {
        Ink ink;
        const Rect& rc = it.rect;
        for (float v : {rc.x, rc.y, rc.w, rc.h, it.xform.e, it.xform.f}) {
            if (!std::isfinite(v) || std::fabs(v) > 1e6f) return ink;  // drawn as nothing
        }
        Rect box{0, 0, 0, 0};
        bool drawn = false, outline_only = true, whole = false;
        const Image* only_image = nullptr;
        int images = 0;
        for (auto& comp : it.object->components()) {
            if (!comp->enabled) continue;
            const engine::Component* c = comp.get();
            if (auto* img = engine::component_as<engine::Image>(c)) {
                drawn = true;
                ++images;
                only_image = img;
                Rect b = rc;
                if (img->shadow) {
                    float g = style->shadow_blur +
                              std::max(std::fabs(style->shadow_offset.x),
                                       std::fabs(style->shadow_offset.y)) +
                              2 / scale;
                    b = {rc.x - g, rc.y - g, rc.w + 2 * g, rc.h + 2 * g};
                    outline_only = false;
                }
                if (img->outline <= 0) outline_only = false;
                box = unite(box, bounds_of(it.xform, b));
            } else if (auto* t = engine::component_as<engine::Text>(c)) {
                drawn = true;
                outline_only = false;
                box = unite(box, bounds_of(it.xform, text_box(it, *t)));
            } else if (auto* lr = engine::component_as<engine::LineRenderer>(c)) {
                drawn = true;
                outline_only = false;
                box = unite(box, line_box(*lr));
            } else if (auto* dd = engine::component_as<engine::Dropdown>(c)) {
                drawn = true;
                outline_only = false;
                box = unite(box, bounds_of(it.xform, rc));
                whole = whole || dd->expanded;  // its list may open anywhere
            } else if (engine::component_as<engine::Slider>(c) ||
                       engine::component_as<engine::InputField>(c) ||
                       engine::component_as<engine::RawImage>(c)) {
                drawn = true;
                outline_only = false;
                box = unite(box, bounds_of(it.xform, rc));
            }
        }
        if (!drawn) return ink;
        SDL_Rect clip_px = it.clip ? clip_pixels(*it.clip) : vp;
        auto clipped = [&](SDL_Rect r) {
            SDL_Rect a{};
            if (!SDL_IntersectRect(&r, &clip_px, &a)) return SDL_Rect{};
            return a;
        };
        ink.box = whole ? vp : clipped(ink_pixels(box));
        if (outline_only && images == 1 && !whole) {
            // A frame drawn as a ring: only its sides change when it does.
            float rr = std::min({only_image->corner_radius, rc.w * 0.5f, rc.h * 0.5f}) * scale;
            float thick = std::min({only_image->outline, rc.w * 0.5f, rc.h * 0.5f}) * scale;
            float k = (std::max(rr, thick) + 2) / scale;
            if (k * 2 < rc.w && k * 2 < rc.h) {
                const Rect sides[4] = {{rc.x, rc.y + rc.h - k, rc.w, k},
                                       {rc.x, rc.y, rc.w, k},
                                       {rc.x, rc.y + k, k, rc.h - 2 * k},
                                       {rc.x + rc.w - k, rc.y + k, k, rc.h - 2 * k}};
                for (const Rect& sd : sides) {
                    SDL_Rect px = clipped(ink_pixels(bounds_of(it.xform, sd)));
                    if (px.w > 0 && px.h > 0) ink.sides[ink.nsides++] = px;
                }
                if (ink.nsides == 0) ink.box = {};
            }
        }
        if (images == 1 && only_image && !only_image->sprite && !only_image->shadow &&
            only_image->outline <= 0 && only_image->corner_radius <= 0) {
            Color col = only_image->color;
            if (auto t = tints.find(only_image); t != tints.end()) col = mul(col, t->second);
            Affine t = base * it.xform;
            if (to_sdl(col).a == 255 && axis_aligned(t)) ink.cover = clipped(device_rect(t, rc));
        }
        return ink;
    }

    // Where a text's lines go, as draw_text places them, in layout units.
    Rect text_box(const FrameItem& it, const engine::Text& t) {
        const Rect& rc = it.rect;
        auto fl = fields.find(&t);
        std::string shown = fl == fields.end() ? std::string() : fl->second->display_text();
        std::string_view text = fl == fields.end() ? std::string_view(t.text) : shown;
        if (text.empty()) return rc;
        const TextLayout& l = layout(t, text, {rc.w, rc.h});
        float w = 0;
        for (const TextLine& line : l.lines) w = std::max(w, line.width / scale);
        float block = std::max(l.height, l.line_height) / scale;
        int a = static_cast<int>(t.align);
        int col = a % 3, row = a / 3;
        float top = row == 0 ? rc.y + rc.h : row == 1 ? rc.y + (rc.h + block) * 0.5f : rc.y + block;
        float x = col == 0 ? rc.x : col == 1 ? rc.x + (rc.w - w) * 0.5f : rc.x + rc.w - w;
        // Pictographs may stand a little above and below their line.
        float pad = std::max(4.0f, t.font_size * 0.25f);
        return unite(rc, {x - pad, top - block - pad, w + 2 * pad, block + 2 * pad});
    }

    Rect line_box(const engine::LineRenderer& lr) {
        if (lr.positions.size() < 2) return {0, 0, 0, 0};
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const auto& q : lr.positions) {
            if (!std::isfinite(q.x) || !std::isfinite(q.y) || std::fabs(q.x) > 1e4f ||
                std::fabs(q.y) > 1e4f) {
                return {0, 0, 0, 0};
            }
            Vec2 p = engine::world_to_screen({q.x, q.y}, screen);
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        float w = std::max(std::fabs(lr.start_width), std::fabs(lr.end_width)) *
                      engine::Scene::pixels_per_unit * 0.5f +
                  2 / scale;
        return {x0 - w, y0 - w, x1 - x0 + 2 * w, y1 - y0 + 2 * w};
    }

    static bool meets(const SDL_Rect& a, const SDL_Rect& b) {
        return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w &&
               a.y < b.y + b.h && b.y < a.y + a.h;
    }
    static bool meets(const Ink& ink, const SDL_Rect& r) {
        if (ink.nsides == 0) return meets(ink.box, r);
        for (int i = 0; i < ink.nsides; ++i) {
            if (meets(ink.sides[i], r)) return true;
        }
        return false;
    }
    static bool holds(const SDL_Rect& outer, const SDL_Rect& inner) {
        return outer.w > 0 && outer.h > 0 && inner.x >= outer.x && inner.y >= outer.y &&
               inner.x + inner.w <= outer.x + outer.w && inner.y + inner.h <= outer.y + outer.h;
    }
    static std::int64_t area(const SDL_Rect& r) { return static_cast<std::int64_t>(r.w) * r.h; }
    static SDL_Rect unite(const SDL_Rect& a, const SDL_Rect& b) {
        SDL_Rect u;
        SDL_UnionRect(&a, &b, &u);
        return u;
    }

    // Few rectangles: two that take little more room together than apart
    // become one (the sides of a ring stay four).
    void add_damage(SDL_Rect r) {
        SDL_Rect a;
        if (r.w <= 0 || r.h <= 0 || !SDL_IntersectRect(&r, &vp, &a)) return;
        r = a;
        for (bool merged = true; merged;) {
            merged = false;
            for (std::size_t i = 0; i < damage.size(); ++i) {
                SDL_Rect u = unite(damage[i], r);
                if (area(u) <= (area(damage[i]) + area(r)) * 9 / 8) {
                    r = u;
                    damage.erase(damage.begin() + static_cast<std::ptrdiff_t>(i));
                    merged = true;
                    break;
                }
            }
        }
        damage.push_back(r);
        constexpr std::size_t kMost = 12;
        while (damage.size() > kMost) {
            std::size_t bi = 0, bj = 1;
            std::int64_t best = -1;
            for (std::size_t i = 0; i < damage.size(); ++i) {
                for (std::size_t j = i + 1; j < damage.size(); ++j) {
                    std::int64_t grow =
                        area(unite(damage[i], damage[j])) - area(damage[i]) - area(damage[j]);
                    if (best < 0 || grow < best) {
                        best = grow;
                        bi = i;
                        bj = j;
                    }
                }
            }
            damage[bi] = unite(damage[bi], damage[bj]);
            damage.erase(damage.begin() + static_cast<std::ptrdiff_t>(bj));
        }
    }
    void add_damage(const Ink& ink) {
        if (ink.nsides == 0) {
            add_damage(ink.box);
        } else {
            for (int i = 0; i < ink.nsides; ++i) add_damage(ink.sides[i]);
        }
    }

    std::uint64_t style_hash() const {
        Hash k;
        k.c(style->background);
        k.c(style->shadow);
        k.f(style->shadow_blur);
        k.f(style->shadow_offset.x);
        k.f(style->shadow_offset.y);
        k.c(style->list_panel);
        k.c(style->list_highlight);
        return k.h;
    }

    // Sets up the output for `frame`; false when there is nothing to draw on.
    bool begin(const engine::Scene& scene, const Frame& frame, SDL_Rect viewport) {
        time = scene.time();
        screen = frame.screen;
        screen_rect = {0, 0, frame.screen.x, frame.screen.y};
        vp = viewport;
        scale = frame.screen.x > 0 ? vp.w / frame.screen.x : 1;
        if (!(scale > 0)) return false;
        base = {scale, 0, 0, -scale, static_cast<float>(vp.x), vp.y + frame.screen.y * scale};
        return true;
    }

    void find_damage(const engine::Scene& scene, const Frame& frame) {
        ++gen;
        damage.clear();
        gather(frame, scene.selected());
        Hash sel;
        sel.p(scene.selected());
        scene_selected_hash = sel.h;
        const std::uint64_t sh = style_hash();
        // Where things land in pixels depends on these; an item that did not
        // change keeps its ink otherwise.
        const bool moved_all =
            !(vp.x == last_vp.x && vp.y == last_vp.y && vp.w == last_vp.w && vp.h == last_vp.h) ||
            !(screen == last_screen) || sh != last_style;
        if (moved_all) everything = true;
        last_vp = vp;
        last_screen = screen;
        last_style = sh;

        kept.swap(keep);
        keep.clear();
        const std::size_t n = frame.items.size();
        inks.resize(n);
        changed.resize(n);
        bool layer_broken = false;
        const Object* before = nullptr;
        for (std::size_t i = 0; i < n; ++i) {
            const FrameItem& it = frame.items[i];
            const std::uint64_t sig = signature(it, before);
            auto [e, fresh] = seen.try_emplace(it.object);
            Seen& s = e->second;
            inks[i] = fresh || moved_all || s.sig != sig ? ink_of(it) : s.ink;
            if (fresh || s.sig != sig) {
                if (!fresh) add_damage(s.ink);
                add_damage(inks[i]);
                s.changed = gen;
                if (!fresh && s.index == static_cast<int>(i) && s.index < layer_items) {
                    layer_broken = !add_hole(s.ink) || !add_hole(inks[i]) || layer_broken;
                } else if (static_cast<int>(i) < layer_items || (!fresh && s.index < layer_items)) {
                    layer_broken = true;
                }
            }
            s.sig = sig;
            s.ink = inks[i];
            s.seen = gen;
            s.index = static_cast<int>(i);
            changed[i] = s.changed;
            before = it.object;
        }
        for (auto it = seen.begin(); it != seen.end();) {
            if (it->second.seen != gen) {
                add_damage(it->second.ink);
                if (it->second.index < layer_items) layer_broken = true;
                it = seen.erase(it);
            } else {
                ++it;
            }
        }
        kept.clear();
        if (layer_broken) {
            // Drawn from the bottom for a while; composed again once things settle.
            layer_ok = false;
            layer_items = 0;
            last_composed = gen;
            clear_holes();
        }
        if (everything) {
            damage.assign(1, vp);
        } else if (cv.keeps_pixels() && gen - last_composed >= kRegrow &&
                   (stable_prefix() > layer_items ||
                    (!holes.empty() && stable_prefix() >= layer_items))) {
            // What stopped moving joins the cached layer: one whole frame now,
            // cheaper frames after.
            everything = true;
            damage.assign(1, vp);
        }
    }

    // False when the layer has too much stale in it to be worth keeping.
    bool add_hole(const Ink& ink) {
        auto one = [this](const SDL_Rect& r) {
            if (r.w <= 0 || r.h <= 0) return true;
            for (SDL_Rect& h : holes) {
                if (holds(h, r)) return true;
            }
            holes.push_back(r);
            holes_area += area(r);
            return holes.size() <= kMostHoles && holes_area * 4 <= area(vp);
        };
        if (ink.nsides == 0) return one(ink.box);
        bool ok = true;
        for (int i = 0; i < ink.nsides; ++i) ok = one(ink.sides[i]) && ok;
        return ok;
    }
    void clear_holes() {
        holes.clear();
        holes_area = 0;
    }

    // Leading items that have not changed for a while.
    int stable_prefix() const {
        int k = 0;
        while (k < static_cast<int>(changed.size()) && changed[k] + kSettle <= gen) ++k;
        return k;
    }

    // The last item at or after `from` whose opaque colour holds all of `r`.
    int cover_for(const SDL_Rect& r, int from) const {
        for (int i = static_cast<int>(inks.size()) - 1; i >= from; --i) {
            if (holds(inks[i].cover, r)) return i;
        }
        return -1;
    }

    // A damaged rectangle drawn over the layer where the layer holds, and
    // from the bottom where it went stale: `r` cut around each hole.
    void draw_over_layer(const Frame& frame, const SDL_Rect& r) {
        if (!layer_ok || holes.empty()) return draw_rect(frame, r, -1);
        struct Piece {
            SDL_Rect r;
            bool stale;
        };
        std::vector<Piece> pieces{{r, false}};
        for (const SDL_Rect& h : holes) {
            const std::size_t count = pieces.size();
            for (std::size_t k = 0; k < count; ++k) {
                SDL_Rect p = pieces[k].r, a;
                if (pieces[k].stale || !SDL_IntersectRect(&p, &h, &a)) continue;
                pieces[k] = {a, true};
                const int px1 = p.x + p.w, py1 = p.y + p.h, ax1 = a.x + a.w, ay1 = a.y + a.h;
                if (a.y > p.y) pieces.push_back({{p.x, p.y, p.w, a.y - p.y}, false});
                if (ay1 < py1) pieces.push_back({{p.x, ay1, p.w, py1 - ay1}, false});
                if (a.x > p.x) pieces.push_back({{p.x, a.y, a.x - p.x, a.h}, false});
                if (ax1 < px1) pieces.push_back({{ax1, a.y, px1 - ax1, a.h}, false});
            }
        }
        for (const Piece& p : pieces) draw_rect(frame, p.r, -1, p.stale);
    }

    void draw_rect(const Frame& frame, const SDL_Rect& r, int layer_at, bool stale = false) {
        set_limit(r);
        ++stats->rects;
        stats->pixels += area(r);
        const int n = static_cast<int>(frame.items.size());
        const bool use_layer = layer_ok && !stale;
        int start = use_layer ? layer_items : 0;
        const int cover = cover_for(r, start);
        if (cover >= 0) {
            start = cover;
        } else if (!(use_layer && layer_items > 0 && cv.restore_layer(r))) {
            start = 0;
            cv.fill(r, to_sdl(style->background));
        }
        for (int i = start; i < n; ++i) {
            if (i == layer_at) {
                cv.set_clip(nullptr);
                layer_ok = cv.save_layer(vp);
                layer_items = layer_ok ? i : 0;
                clip.reset();
                cv.set_clip(&limit);
            }
            if (meets(inks[i], r)) draw_item(frame.items[i]);
        }
        if (layer_at == n) {
            cv.set_clip(nullptr);
            layer_ok = cv.save_layer(vp);
            layer_items = layer_ok ? n : 0;
        }
        set_clip(std::nullopt);
        if (!clip_empty) {
            for (auto [it, dd] : open_lists) draw_list(*it, *dd);
        }
    }

    void draw_damage(const Frame& frame) {
        if (damage.empty()) return;
        if (everything || !cv.keeps_pixels()) {
            // The whole viewport; the layer is composed on the way when the
            // canvas keeps pixels.
            int layer_at = -1;
            layer_ok = false;
            layer_items = 0;
            clear_holes();
            if (cv.keeps_pixels()) {
                const int k = stable_prefix();
                const int cover = cover_for(vp, 0);
                if (k > 0 && cover <= k) layer_at = k;
            }
            draw_rect(frame, vp, layer_at);
            everything = false;
            last_composed = gen;
        } else {
            for (const SDL_Rect& r : damage) draw_over_layer(frame, r);
        }
        cv.set_clip(nullptr);
        clip.reset();
    }
};

Renderer::Renderer(SDL_Renderer* renderer, Fonts& fonts)
    : own_(std::make_unique<SdlCanvas>(renderer)), canvas_(*own_), fonts_(fonts) {
    impl_ = std::make_unique<Impl>(canvas_, fonts);
}

Renderer::Renderer(Canvas& canvas, Fonts& fonts)
    : impl_(std::make_unique<Impl>(canvas, fonts)), canvas_(canvas), fonts_(fonts) {}

Renderer::~Renderer() = default;

void Renderer::clear_caches() {
    impl_->runs.clear();
    impl_->emojis.clear();
    impl_->pictures.clear();
    impl_->shapes.clear();
    impl_->layouts.clear();
}

void Renderer::invalidate() {
    impl_->everything = true;
}

namespace {

SDL_Rect viewport_of(const std::optional<SDL_Rect>& set, const Canvas& canvas) {
    if (set) return *set;
    int w = 0, h = 0;
    canvas.output_size(w, h);
    return {0, 0, w, h};
}

}  // namespace

const std::vector<SDL_Rect>& Renderer::find_damage(const engine::Scene& scene, const Frame& frame) {
    Impl& m = *impl_;
    stats_ = {};
    m.stats = &stats_;
    m.style = &style;
    if (!m.begin(scene, frame, viewport_of(viewport_, canvas_))) {
        m.damage.clear();
        return m.damage;
    }
    m.find_damage(scene, frame);
    return m.damage;
}

void Renderer::draw_damage(const engine::Scene& scene, const Frame& frame) {
    Impl& m = *impl_;
    m.stats = &stats_;
    m.style = &style;
    if (!m.begin(scene, frame, viewport_of(viewport_, canvas_))) return;
    ++m.frame;
    m.draw_damage(frame);

    if (m.frame % 64 == 0) {
        std::uint64_t old = m.frame > 300 ? m.frame - 300 : 0;
        evict(m.runs, old);
        evict(m.emojis, old);
        evict(m.pictures, old);
        evict(m.shapes, old);
        evict(m.layouts, old);
    }
    stats_.cached = m.runs.size() + m.emojis.size() + m.pictures.size() + m.shapes.size();
}

const std::vector<SDL_Rect>& Renderer::draw_changes(const engine::Scene& scene,
                                                    const Frame& frame) {
    if (!find_damage(scene, frame).empty()) draw_damage(scene, frame);
    return impl_->damage;
}

void Renderer::draw(const engine::Scene& scene, const Frame& frame) {
    find_damage(scene, frame);
    impl_->everything = true;
    impl_->damage.assign(1, impl_->vp);
    draw_damage(scene, frame);
}

}  // namespace engine_sdl
