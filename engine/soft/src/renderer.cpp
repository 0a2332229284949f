#include "engine_soft/renderer.hpp"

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

#include "text_surface.hpp"

namespace engine_soft {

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

// A few pointers looked up many times a frame: a sorted vector, where a
// key set twice keeps its last value.
template <class K, class V>
class PointerMap {
  public:
    void clear() { v_.clear(); }
    void set(const K* k, V value) { v_.emplace_back(k, value); }
    // After the last set, before the first find.
    void seal() {
        std::stable_sort(v_.begin(), v_.end(), [](const auto& a, const auto& b) {
            return std::less<>{}(a.first, b.first);
        });
        std::size_t w = 0;
        for (std::size_t i = 0; i < v_.size(); ++i) {
            if (i + 1 < v_.size() && v_[i + 1].first == v_[i].first) continue;
            v_[w++] = v_[i];
        }
        v_.resize(w);
    }
    const V* find(const K* k) const {
        auto it = std::lower_bound(v_.begin(), v_.end(), k, [](const auto& e, const K* key) {
            return std::less<>{}(e.first, key);
        });
        return it != v_.end() && it->first == k ? &it->second : nullptr;
    }

  private:
    std::vector<std::pair<const K*, V>> v_;
};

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
    PointerMap<Image, Color> tints;
    PointerMap<engine::Text, const engine::InputField*> fields;
    std::vector<std::pair<const FrameItem*, const engine::Dropdown*>> open_lists;

    Impl(Canvas& c, Fonts& f) : cv(c), fonts(f) {}

    // ---- the selection ring ----
    //
    // The frame puts the selected object (keyboard and gamepad focus) after
    // its siblings and a little larger; here two outlines follow its
    // subtree: a dark band and a light one inside it, which stand out on a
    // face and on the screen of any colour. Their objects live as long as
    // the renderer, so a ring that stays costs nothing from frame to frame.
    std::shared_ptr<Object> ring_edge = ring_object("selection_edge");
    std::shared_ptr<Object> ring_band = ring_object("selection_ring");
    Frame ringed;
    const Frame* ring_source = nullptr;  // the frame find_damage was given
    const Frame* ring_frame = nullptr;   // and the one it measured

    static std::shared_ptr<Object> ring_object(std::string name) {
        auto o = std::make_shared<Object>(nullptr, std::move(name));
        o->add_component<Image>().raycast_target = false;
        return o;
    }

    // The corner radius of a control's face, in its layout units.
    static float face_radius(const FrameItem& it) {
        const Object& o = *it.object;
        const Image* face = nullptr;
        if (auto* b = o.get_component<engine::Button>()) {
            if (b->corner_radius >= 0) return b->corner_radius;
            face = b->target_image.get();
        } else if (auto* in = o.get_component<engine::InputField>()) {
            face = in->target_image.get();
        }
        if (!face) face = o.get_component<Image>();
        if (face && face->corner_radius > 0) return face->corner_radius;
        const Rect& r = it.rect;
        // A square face without a radius of its own is most often a disc.
        if (std::fabs(r.w - r.h) <= 0.05f * std::max(r.w, r.h)) return std::min(r.w, r.h) * 0.5f;
        return std::min({12.0f, r.w * 0.5f, r.h * 0.5f});
    }

    // `frame`, or a copy of it with the ring of the scene's selected object.
    const Frame& with_ring(const engine::Scene& scene, const Frame& frame) {
        ring_source = &frame;
        ring_frame = &frame;
        const Object* sel = scene.selected();
        const FrameItem* found = sel ? frame.find(sel) : nullptr;
        if (!found) return frame;
        const FrameItem& it = *found;
        const int s = static_cast<int>(found - frame.items.data());
        const int at = it.end;  // just after the selected subtree
        // Screen units to one layout unit of the selected object.
        const float k = std::sqrt(std::fabs(it.xform.a * it.xform.d - it.xform.b * it.xform.c));
        const Rect b = screen_bounds(it);
        std::optional<Rect> room = Rect{0, 0, frame.screen.x, frame.screen.y};
        if (it.clip) room = intersect(*it.clip, *room);
        if (!room || !(k > 1e-4f) || !std::isfinite(k) || !(b.w > 0) || !(b.h > 0)) return frame;
        const float edge = style->selection_edge_width, band = style->selection_ring_width;
        const float whole = 2 * edge + band;
        // Around the face where its clip and the screen leave room, else over
        // its edge: a ring cut off shows less than one drawn inside.
        const float out = std::clamp(std::min({b.x - room->x, room->x + room->w - (b.x + b.w),
                                               b.y - room->y, room->y + room->h - (b.y + b.h)}),
                                     0.0f, whole);
        const float radius = std::min({face_radius(it), it.rect.w * 0.5f, it.rect.h * 0.5f});
        auto ring = [&](Object& o, float grow, float thick, Color col) {
            auto* img = o.get_component<Image>();
            const float g = grow / k;
            img->color = col;
            img->outline = thick / k;
            img->corner_radius = std::max(0.0f, radius + g);
            FrameItem ri = it;
            ri.object = &o;
            ri.rect = {it.rect.x - g, it.rect.y - g, it.rect.w + 2 * g, it.rect.h + 2 * g};
            return ri;
        };
        const std::size_t n = frame.items.size();
        ringed.screen = frame.screen;
        ringed.items.clear();
        ringed.items.reserve(n + 2);
        ringed.items.insert(ringed.items.end(), frame.items.begin(), frame.items.begin() + at);
        ringed.items.push_back(ring(*ring_edge, out, whole, style->selection_edge));
        ringed.items.push_back(ring(*ring_band, out - edge, band, style->selection_ring));
        ringed.items.insert(ringed.items.end(), frame.items.begin() + at, frame.items.end());
        for (int i = 0; i < static_cast<int>(ringed.items.size()); ++i) {
            FrameItem& x = ringed.items[static_cast<std::size_t>(i)];
            if (i == at || i == at + 1) {
                x.end = i + 1;
            } else if (i > at + 1) {
                if (x.parent >= at) x.parent += 2;
                x.end += 2;
            } else if (i < s && x.end > s) {
                x.end += 2;  // holds the selected object, and now its ring
            }
        }
        ring_frame = &ringed;
        return ringed;
    }

    // ---- textures ----

    TexPtr upload(const std::uint8_t* top, int w, int h, int pitch, bool linear) {
        TexPtr t = cv.make_texture(top, w, h, pitch, linear);
        ++stats->uploads;
        return t;
    }

    TexPtr upload_image(const engine::ImageRGBA& img, bool linear) {
        if (img.empty() ||
            img.pixels.size() < static_cast<std::size_t>(img.width) * img.height * 4) {
            return nullptr;
        }
        // Rows bottom-up: the top row is the last, and each next one comes before it.
        const std::size_t row = static_cast<std::size_t>(img.width) * 4;
        return upload(&img.pixels[static_cast<std::size_t>(img.height - 1) * row], img.width,
                      img.height, -static_cast<int>(row), linear);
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
        if (const Color* t = tints.find(&img)) col = mul(col, *t);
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
                auto* f = fields.find(t);
                const engine::InputField* field = f ? *f : nullptr;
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
                    if (target) tints.set(target, button_tint(*b, it.object == selected));
                } else if (auto* f = engine::component_as<engine::InputField>(comp.get())) {
                    if (auto* t = f->text_component.get()) fields.set(t, f);
                } else if (auto* dd = engine::component_as<engine::Dropdown>(comp.get())) {
                    const bool hidden = it.clip && (it.clip->w <= 0 || it.clip->h <= 0);
                    if (dd->expanded && !hidden) open_lists.emplace_back(&it, dd);
                }
            }
        }
        tints.seal();
        fields.seal();
    }

    // ---- what changed since the last frame ----

    // Where an item's drawing can land, in output pixels: its box; for an
    // outline alone, its corners and sides; for a line, its segments'
    // boxes; and the rectangle it covers with an opaque colour, if any,
    // below which nothing shows.
    struct Ink {
        SDL_Rect box{};
        std::array<SDL_Rect, 8> sides{};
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
                if (const Color* t = tints.find(img)) col = mul(col, *t);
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
                auto* fl = fields.find(t);
                const engine::InputField* field = fl ? *fl : nullptr;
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
        const engine::LineRenderer* only_line = nullptr;
        int images = 0, drawers = 0;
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
                only_line = lr;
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
        for (auto& comp : it.object->components()) {
            if (!comp->enabled) continue;
            switch (comp->widget_kind()) {
                case engine::WidgetKind::Image:
                case engine::WidgetKind::Text:
                case engine::WidgetKind::LineRenderer:
                case engine::WidgetKind::Dropdown:
                case engine::WidgetKind::Slider:
                case engine::WidgetKind::InputField:
                case engine::WidgetKind::RawImage:
                    ++drawers;
                    break;
                default:
                    break;
            }
        }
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
            // Between the corners only the ring's own thickness is drawn.
            float e = std::min(k, (thick + 2) / scale);
            if (k * 2 < rc.w && k * 2 < rc.h) {
                const float x1 = rc.x + rc.w, y1 = rc.y + rc.h;
                const Rect sides[8] = {{rc.x, y1 - k, k, k},
                                       {x1 - k, y1 - k, k, k},
                                       {rc.x, rc.y, k, k},
                                       {x1 - k, rc.y, k, k},
                                       {rc.x + k, y1 - e, rc.w - 2 * k, e},
                                       {rc.x + k, rc.y, rc.w - 2 * k, e},
                                       {rc.x, rc.y + k, e, rc.h - 2 * k},
                                       {x1 - e, rc.y + k, e, rc.h - 2 * k}};
                for (const Rect& sd : sides) {
                    SDL_Rect px = clipped(ink_pixels(bounds_of(it.xform, sd)));
                    if (px.w > 0 && px.h > 0) ink.sides[ink.nsides++] = px;
                }
                if (ink.nsides == 0) ink.box = {};
            }
        }
        if (drawers == 1 && only_line && !whole) {
            // A line lands on its segments' boxes, not on the box of all of it.
            std::array<Rect, 8> boxes;
            const int nb = segment_boxes(*only_line, boxes);
            for (int i = 0; i < nb; ++i) {
                SDL_Rect px = clipped(ink_pixels(boxes[static_cast<std::size_t>(i)]));
                if (px.w > 0 && px.h > 0) ink.sides[ink.nsides++] = px;
            }
            if (nb > 0 && ink.nsides == 0) ink.box = {};
        }
        if (images == 1 && only_image && !only_image->sprite && !only_image->shadow &&
            only_image->outline <= 0 && only_image->corner_radius <= 0) {
            Color col = only_image->color;
            if (const Color* t = tints.find(only_image)) col = mul(col, *t);
            Affine t = base * it.xform;
            if (to_sdl(col).a == 255 && axis_aligned(t)) ink.cover = clipped(device_rect(t, rc));
        }
        return ink;
    }

    // Where a text's lines go, as draw_text places them, in layout units.
    Rect text_box(const FrameItem& it, const engine::Text& t) {
        const Rect& rc = it.rect;
        auto* fl = fields.find(&t);
        std::string shown = fl ? (*fl)->display_text() : std::string();
        std::string_view text = fl ? std::string_view(shown) : std::string_view(t.text);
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

    // The boxes of a line's segments (with its width and round joins), at
    // most eight: a longer line's segments are taken several to a box.
    // None for a line that draws nothing.
    int segment_boxes(const engine::LineRenderer& lr, std::array<Rect, 8>& out) const {
        const auto& q = lr.positions;
        if (q.size() < 2) return 0;
        for (const auto& v : q) {
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || std::fabs(v.x) > 1e4f ||
                std::fabs(v.y) > 1e4f) {
                return 0;
            }
        }
        const float w = std::max(std::fabs(lr.start_width), std::fabs(lr.end_width)) *
                            engine::Scene::pixels_per_unit * 0.5f +
                        2 / scale;
        const std::size_t segs = q.size() - 1;
        const std::size_t per = (segs + out.size() - 1) / out.size();
        int n = 0;
        for (std::size_t s0 = 0; s0 < segs; s0 += per) {
            const std::size_t s1 = std::min(segs, s0 + per);
            float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
            for (std::size_t i = s0; i <= s1; ++i) {
                Vec2 p = engine::world_to_screen({q[i].x, q[i].y}, screen);
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
            out[static_cast<std::size_t>(n++)] = {x0 - w, y0 - w, x1 - x0 + 2 * w, y1 - y0 + 2 * w};
        }
        return n;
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
        k.c(style->selection_ring);
        k.c(style->selection_edge);
        k.f(style->selection_ring_width);
        k.f(style->selection_edge_width);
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
        rebuilds.clear();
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
        order.resize(n);
        changes.clear();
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
                changes.push_back({static_cast<int>(i), fresh ? -1 : s.index, s.ink});
            }
            s.sig = sig;
            s.ink = inks[i];
            s.seen = gen;
            s.index = static_cast<int>(i);
            changed[i] = s.changed;
            order[i] = it.object;
            before = it.object;
        }
        for (auto it = seen.begin(); it != seen.end();) {
            if (it->second.seen != gen) {
                add_damage(it->second.ink);
                changes.push_back({-1, it->second.index, it->second.ink});
                it = seen.erase(it);
            } else {
                ++it;
            }
        }
        kept.clear();
        unstable.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (changed[i] + kSettle > gen && has_ink(inks[i])) {
                unstable.push_back(static_cast<int>(i));
            }
        }
        if (!everything && cv.keeps_pixels()) keep_layer(frame);
        prev_order.swap(order);
        if (everything) damage.assign(1, vp);
    }

    // ---- the cached layer ----
    //
    // A canvas that keeps its pixels keeps a second copy of the screen with
    // what stays still: at each pixel, every item below that pixel's level
    // drawn over the background. A level is the place of an anchor item in
    // this frame's order, held by a region of the screen; a pixel in no
    // region holds every item, one in several the lowest of their levels. A
    // damaged pixel is drawn from the copy and the items from its level up.
    // An item that changes where the copy holds it lowers the level there,
    // and the copy is drawn again from the bottom only where something above
    // it is held; what stopped moving is raised into the copy now and then.

    struct Region {
        SDL_Rect r{};
        std::weak_ptr<const Object> anchor;
        bool bottom = false;  // the copy holds nothing here
        int at = 0;           // the anchor's place this frame
        int was_at = 0;       // and the frame before
        int level(bool before) const { return bottom ? 0 : before ? was_at : at; }
    };
    // What a change did to the order: the item's place now (-1: gone),
    // before (-1: new) and its ink before.
    struct Change {
        int now, was;
        Ink ink;
    };
    // A piece whose copy is drawn again this frame, from the bottom (`from`
    // 0) or from the level it had; the pieces are disjoint.
    struct Rebuild {
        SDL_Rect r;
        int from;
    };
    using Piece = std::pair<SDL_Rect, std::int64_t>;
    std::vector<Region> regions;
    std::vector<Change> changes;
    std::vector<Rebuild> rebuilds;
    std::vector<const Object*> order, prev_order;
    std::vector<int> unstable;  // items with ink that changed within kSettle frames
    std::uint64_t last_raised = 0;
    std::vector<int> xs, ys;
    std::vector<SDL_Rect> cuts;
    std::vector<Piece> pieces, subs;
    std::vector<std::size_t> open, next_open;
    static constexpr std::uint64_t kSettle = 30;  // frames still before an item joins the copy
    static constexpr std::uint64_t kRegrow = 60;  // frames between two raises
    static constexpr std::size_t kMostRegions = 64;

    static bool has_ink(const Ink& ink) {
        return ink.nsides > 0 || (ink.box.w > 0 && ink.box.h > 0);
    }
    template <class F>
    static void each_rect(const Ink& ink, F&& f) {
        if (ink.nsides == 0) {
            if (ink.box.w > 0 && ink.box.h > 0) f(ink.box);
        } else {
            for (int i = 0; i < ink.nsides; ++i) f(ink.sides[i]);
        }
    }

    // The level over a piece that lies wholly inside or outside each region.
    static int level_of(const std::vector<Region>& in, const SDL_Rect& p, int top,
                        bool before = false) {
        int l = top;
        for (const Region& g : in) {
            if (holds(g.r, p)) l = std::min(l, g.level(before));
        }
        return l;
    }
    int level_of(const SDL_Rect& p, int top, bool before = false) const {
        return level_of(regions, p, top, before);
    }

    const std::vector<SDL_Rect>& region_rects() {
        cuts.clear();
        for (const Region& g : regions) cuts.push_back(g.r);
        return cuts;
    }

    // Cuts `r` along the edges of `cut` into cells that lie wholly inside or
    // outside each of them, keys each cell and joins neighbours of the same
    // key into pieces. Cells keyed below zero are left out.
    template <class Key>
    void split(const SDL_Rect& r, const std::vector<SDL_Rect>& cut, Key&& key,
               std::vector<Piece>& out) {
        out.clear();
        if (r.w <= 0 || r.h <= 0) return;
        xs.assign({r.x, r.x + r.w});
        ys.assign({r.y, r.y + r.h});
        for (const SDL_Rect& c : cut) {
            if (!meets(c, r)) continue;
            if (c.x > r.x) xs.push_back(c.x);
            if (c.x + c.w < r.x + r.w) xs.push_back(c.x + c.w);
            if (c.y > r.y) ys.push_back(c.y);
            if (c.y + c.h < r.y + r.h) ys.push_back(c.y + c.h);
        }
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        // Runs of one key along each row of cells; a run the same as one
        // that ends just above it grows down instead.
        open.clear();
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            const int y0 = ys[j], h = ys[j + 1] - ys[j];
            next_open.clear();
            std::size_t i = 0;
            while (i + 1 < xs.size()) {
                const std::int64_t k = key(SDL_Rect{xs[i], y0, xs[i + 1] - xs[i], h});
                std::size_t e = i + 1;
                while (e + 1 < xs.size() && key(SDL_Rect{xs[e], y0, xs[e + 1] - xs[e], h}) == k)
                    ++e;
                const SDL_Rect run{xs[i], y0, xs[e] - xs[i], h};
                i = e;
                bool grown = false;
                for (std::size_t o : open) {
                    SDL_Rect& a = out[o].first;
                    if (out[o].second == k && a.x == run.x && a.w == run.w) {
                        a.h += h;
                        next_open.push_back(o);
                        grown = true;
                        break;
                    }
                }
                if (!grown) {
                    out.push_back({run, k});
                    next_open.push_back(out.size() - 1);
                }
            }
            open.swap(next_open);
        }
        std::erase_if(out, [](const Piece& p) { return p.second < 0; });
    }

    // What of `p` lies outside `h`: up to four rectangles.
    static void subtract(const SDL_Rect& p, const SDL_Rect& h, std::vector<SDL_Rect>& out) {
        SDL_Rect a;
        if (!SDL_IntersectRect(&p, &h, &a)) {
            out.push_back(p);
            return;
        }
        const int px1 = p.x + p.w, py1 = p.y + p.h, ax1 = a.x + a.w, ay1 = a.y + a.h;
        if (a.y > p.y) out.push_back({p.x, p.y, p.w, a.y - p.y});
        if (ay1 < py1) out.push_back({p.x, ay1, p.w, py1 - ay1});
        if (a.x > p.x) out.push_back({p.x, a.y, a.x - p.x, a.h});
        if (ax1 < px1) out.push_back({ax1, a.y, px1 - ax1, a.h});
    }

    void add_rebuild(const SDL_Rect& r, int from) {
        // Only what the pieces already there leave of it.
        std::vector<SDL_Rect> left{r}, next;
        for (const Rebuild& b : rebuilds) {
            next.clear();
            for (const SDL_Rect& p : left) subtract(p, b.r, next);
            left.swap(next);
            if (left.empty()) return;
        }
        for (const SDL_Rect& p : left) {
            rebuilds.push_back({p, from});
            add_damage(p);
        }
    }

    // Whether the copy may hold, inside `p`, an item placed from `from` up
    // to below `to` that did not change this frame (where one that did lay
    // in the copy, it is drawn again anyway).
    bool holds_between(const SDL_Rect& p, int from, int to) const {
        to = std::min(to, static_cast<int>(inks.size()));
        for (int j = std::max(from, 0); j < to; ++j) {
            if (changed[static_cast<std::size_t>(j)] != gen &&
                meets(inks[static_cast<std::size_t>(j)], p)) {
                return true;
            }
        }
        return false;
    }

    // Levels no higher than `at` (the place of `anchor`) over `r`; where the
    // copy holds something from there up, it is drawn again from the bottom.
    void lower(const SDL_Rect& r, const Object* anchor, int at) {
        if (r.w <= 0 || r.h <= 0) return;
        const int top = static_cast<int>(inks.size());
        split(
            r, region_rects(), [&](const SDL_Rect& c) { return level_of(c, top); }, pieces);
        for (const auto& [p, l] : pieces) {
            if (l > at && holds_between(p, at, static_cast<int>(l))) add_rebuild(p, 0);
        }
        add_region(r, anchor, at);
    }

    void add_region(const SDL_Rect& r, const Object* anchor, int at) {
        if (!anchor) return;  // the top: every item, as outside all regions
        for (const Region& g : regions) {
            if (holds(g.r, r) && g.level(false) <= at) return;
        }
        std::erase_if(regions,
                      [&](const Region& g) { return !g.bottom && g.at >= at && holds(r, g.r); });
        // A neighbour that takes little more room together becomes one with
        // it, when nothing held between their levels lies there (the tiles
        // of a running reel, the cells of a column).
        for (std::size_t i = 0; i < regions.size(); ++i) {
            const Region& g = regions[i];
            if (g.bottom) continue;
            const SDL_Rect u = unite(g.r, r);
            if (area(u) <= (area(g.r) + area(r)) * 9 / 8 &&
                !holds_between(u, std::min(g.at, at), std::max(g.at, at))) {
                auto a = g.at <= at ? g.anchor.lock() : std::shared_ptr<const Object>();
                const Object* low = a ? a.get() : anchor;
                const int lo = std::min(g.at, at);
                regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(i));
                return lower(u, low, lo);
            }
        }
        regions.push_back({r, anchor->weak_from_this(), false, at, at});
    }

    // The first item after place `was` of the frame before that is still
    // here, with its place now; none: -1.
    std::pair<const Object*, int> next_still_here(int was) const {
        for (std::size_t j = static_cast<std::size_t>(std::max(was, -1) + 1); j < prev_order.size();
             ++j) {
            auto f = seen.find(prev_order[j]);
            if (f != seen.end() && f->second.seen == gen) return {prev_order[j], f->second.index};
        }
        return {nullptr, -1};
    }

    // Anchors to their places this frame; one that went gives way to the
    // first item after it that is still here, none to the top.
    void place_anchors() {
        for (Region& g : regions) {
            g.was_at = g.at;
            if (g.bottom) continue;
            if (auto a = g.anchor.lock()) {
                auto f = seen.find(a.get());
                if (f != seen.end() && f->second.seen == gen) {
                    g.at = f->second.index;
                    continue;
                }
            }
            auto [o, at] = next_still_here(g.was_at);
            g.at = at;
            if (o) g.anchor = o->weak_from_this();
        }
        std::erase_if(regions, [](const Region& g) { return !g.bottom && g.at < 0; });
    }

    void drop_layer() {
        regions.assign(1, Region{vp, {}, true, 0, 0});
        rebuilds.clear();
    }

    void keep_layer(const Frame& frame) {
        const int was_top = static_cast<int>(prev_order.size());
        place_anchors();
        // Where the copy held what changed or went, it is drawn again from
        // the bottom, below the item's new place (or what followed it).
        std::vector<Region> added;
        for (const Change& c : changes) {
            if (c.was < 0) continue;
            const Object* anchor = nullptr;
            int at = c.now;
            if (c.now >= 0) {
                anchor = frame.items[static_cast<std::size_t>(c.now)].object;
            } else {
                std::tie(anchor, at) = next_still_here(c.was);
            }
            each_rect(c.ink, [&](const SDL_Rect& r) {
                split(
                    r, region_rects(),
                    [&](const SDL_Rect& p) { return level_of(p, was_top, true); }, pieces);
                bool held = false;
                for (const auto& [p, l] : pieces) {
                    if (l > c.was) {
                        add_rebuild(p, 0);
                        held = true;
                    }
                }
                if (held && anchor) added.push_back({r, anchor->weak_from_this(), false, at, at});
            });
        }
        for (const Region& g : added) add_region(g.r, g.anchor.lock().get(), g.at);
        // Where what changed or came lies now, the copy must not hold it.
        for (const Change& c : changes) {
            if (c.now < 0) continue;
            const Object* anchor = frame.items[static_cast<std::size_t>(c.now)].object;
            each_rect(inks[static_cast<std::size_t>(c.now)],
                      [&](const SDL_Rect& r) { lower(r, anchor, c.now); });
        }
        shrink_regions();
        if (gen - last_raised >= kRegrow) raise_layer(frame);
    }

    // What stopped moving goes into the copy: each region is drawn again
    // from its level up to whatever still moves over each part of it.
    void raise_layer(const Frame& frame) {
        last_raised = gen;
        const int top = static_cast<int>(frame.items.size());
        const std::int64_t span = top + 1;
        std::size_t count = regions.size();
        for (std::size_t gi = 0; gi < count;) {
            const Region g = regions[gi];
            // Held down by what still moves: nothing to raise.
            if (!g.bottom && changed[static_cast<std::size_t>(g.at)] + kSettle > gen) {
                ++gi;
                continue;
            }
            std::vector<Region> after = regions;
            after.erase(after.begin() + static_cast<std::ptrdiff_t>(gi));
            std::vector<Region> fresh;
            for (int u : unstable) {
                each_rect(inks[static_cast<std::size_t>(u)], [&](const SDL_Rect& r) {
                    SDL_Rect a;
                    if (!SDL_IntersectRect(&r, &g.r, &a)) return;
                    for (const Region& h : after) {
                        if (holds(h.r, a) && h.level(false) <= u) return;
                    }
                    const Object* o = frame.items[static_cast<std::size_t>(u)].object;
                    fresh.push_back({a, o->weak_from_this(), false, u, u});
                });
            }
            if (fresh.size() > kMostRegions / 4) {
                ++gi;
                continue;
            }
            after.insert(after.end(), fresh.begin(), fresh.end());
            cuts.clear();
            for (const Region& r : regions) cuts.push_back(r.r);
            for (const Region& r : fresh) cuts.push_back(r.r);
            split(
                g.r, cuts,
                [&](const SDL_Rect& c) {
                    return level_of(regions, c, top) * span + level_of(after, c, top);
                },
                pieces);
            bool rises = false;
            for (const auto& [p, k] : pieces) rises = rises || k / span != k % span;
            if (!rises) {
                ++gi;
                continue;
            }
            for (const auto& [p, k] : pieces) {
                const int was = static_cast<int>(k / span), now = static_cast<int>(k % span);
                if (now > was) add_rebuild(p, was);
                if (now < was) add_rebuild(p, 0);
            }
            regions.swap(after);
            --count;  // the fresh ones at the end are not looked at again
        }
        shrink_regions();
    }

    // Too many regions: the two that take least more room together become
    // one, at the lower level.
    void shrink_regions() {
        while (regions.size() > kMostRegions) {
            std::size_t bi = 0, bj = 1;
            std::int64_t best = -1;
            for (std::size_t i = 0; i < regions.size(); ++i) {
                for (std::size_t j = i + 1; j < regions.size(); ++j) {
                    const std::int64_t grow = area(unite(regions[i].r, regions[j].r)) -
                                              area(regions[i].r) - area(regions[j].r);
                    if (best < 0 || grow < best) {
                        best = grow;
                        bi = i;
                        bj = j;
                    }
                }
            }
            const Region a = regions[bi], b = regions[bj];
            regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(bj));
            regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(bi));
            const SDL_Rect u = unite(a.r, b.r);
            if (a.bottom || b.bottom) {
                // The copy is not read at the bottom: nothing to draw again.
                std::erase_if(regions, [&](const Region& g) { return holds(u, g.r); });
                regions.push_back({u, {}, true, 0, 0});
                continue;
            }
            const Region& low = a.at <= b.at ? a : b;
            lower(u, low.anchor.lock().get(), low.at);
        }
    }

    // The last item at or after `from` whose opaque colour holds all of `r`.
    int cover_for(const SDL_Rect& r, int from) const {
        for (int i = static_cast<int>(inks.size()) - 1; i >= from; --i) {
            if (holds(inks[static_cast<std::size_t>(i)].cover, r)) return i;
        }
        return -1;
    }

    // Draws `r` from level `from` (over the copy, or the background at 0);
    // the copy of `r` is taken again below the item at `save_at`, when set.
    void draw_piece(const Frame& frame, const SDL_Rect& r, int from, int save_at) {
        set_limit(r);
        ++stats->rects;
        stats->pixels += area(r);
        const int n = static_cast<int>(frame.items.size());
        if (save_at == 0) save_at = -1;  // a copy of nothing is never read
        int start = from;
        const int cover = cover_for(r, from);
        if (cover >= 0 && (save_at < 0 || cover < save_at)) {
            start = cover;
        } else if (from == 0 || !cv.restore_layer(r)) {
            start = 0;
            cv.fill(r, to_sdl(style->background));
        }
        for (int i = start; i < n; ++i) {
            if (i == save_at) cv.save_layer(r);
            if (meets(inks[static_cast<std::size_t>(i)], r)) {
                draw_item(frame.items[static_cast<std::size_t>(i)]);
            }
        }
        if (save_at == n) cv.save_layer(r);
        set_clip(std::nullopt);
        if (!clip_empty) {
            for (auto [it, dd] : open_lists) draw_list(*it, *dd);
        }
    }

    void draw_damage(const Frame& frame) {
        if (damage.empty()) return;
        const int top = static_cast<int>(frame.items.size());
        if (!cv.keeps_pixels()) {
            draw_piece(frame, vp, 0, -1);
        } else {
            if (everything) {
                // All of the viewport, with a new copy when little moves.
                drop_layer();
                raise_layer(frame);
                if (rebuilds.empty()) rebuilds.push_back({vp, 0});
            }
            for (const Rebuild& b : rebuilds) {
                split(
                    b.r, region_rects(), [&](const SDL_Rect& c) { return level_of(c, top); }, subs);
                for (const auto& [p, l] : subs) draw_piece(frame, p, b.from, static_cast<int>(l));
            }
            region_rects();
            const std::size_t nregions = cuts.size();
            for (const Rebuild& b : rebuilds) cuts.push_back(b.r);
            for (const SDL_Rect& d : damage) {
                split(
                    d, cuts,
                    [&](const SDL_Rect& c) -> std::int64_t {
                        for (std::size_t k = nregions; k < cuts.size(); ++k) {
                            if (holds(cuts[k], c)) return -1;
                        }
                        return level_of(c, top);
                    },
                    subs);
                for (const auto& [p, l] : subs) draw_piece(frame, p, static_cast<int>(l), -1);
            }
        }
        everything = false;
        rebuilds.clear();
        cv.set_clip(nullptr);
        clip.reset();
    }
};

Renderer::Renderer(std::unique_ptr<Canvas> canvas, Fonts& fonts)
    : own_(std::move(canvas)), canvas_(*own_), fonts_(fonts) {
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
    m.ring_source = nullptr;
    if (!m.begin(scene, frame, viewport_of(viewport_, canvas_))) {
        m.damage.clear();
        return m.damage;
    }
    m.find_damage(scene, m.with_ring(scene, frame));
    return m.damage;
}

void Renderer::draw_damage(const engine::Scene& scene, const Frame& given) {
    Impl& m = *impl_;
    m.stats = &stats_;
    m.style = &style;
    // The frame as find_damage measured it, with the selection ring.
    const Frame& frame = m.ring_source == &given && m.ring_frame ? *m.ring_frame : given;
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

}  // namespace engine_soft
