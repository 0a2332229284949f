/*
 * Turns logical rectangles, pictures and text into canvas calls, keeping the textures and text
 * layouts it makes for reuse. A frame is expected to set the frame number, scale, base transform
 * and stats first, then the limit, then a clip before each group of drawing. Primitives multiply
 * the item's transform by the base: upright results snap to whole pixels and go out as fills or
 * copies, others become triangles. Cache lookups stamp what they return with the frame number, and
 * evict() later drops what has an older stamp. Sizes in textures and layouts are output pixels, so
 * they are divided by the scale wherever they meet logical rectangles.
 */
#pragma once
// What painting a widget kind needs: the renderer's canvas, caches and
// drawing primitives in logical units, and what was gathered of the frame
// before it is drawn. Shared by the renderer and the rows of the widget
// kinds (kinds.cpp); nothing outside the software front-end sees it.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine_soft/renderer.hpp"
#include "text_surface.hpp"

namespace engine_soft {

using engine::Color;
using engine::Image;
using engine::Object;

inline Color mul(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

inline SDL_Color to_sdl(Color c) {
    auto k = engine::to_color32(c);
    return {k.r, k.g, k.b, k.a};
}

using TexPtr = std::unique_ptr<CanvasTexture>;

struct CachedTexture {
    TexPtr tex;
    int w = 0, h = 0;
    // Number of the frame that last asked for it; evict() compares against it.
    std::uint64_t used = 0;
};

struct PictureTexture {
    // Weak, so the cache does not keep a picture alive; picture() also uses it to notice that
    // another picture now lives at the same address.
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

// Signed distance from a point to the edge of a box with centre c, half sizes h and corner radius
// r: negative inside, positive outside. With centre 0,0, half sizes 10 and 6 and radius 2, the
// point 13,0 gives qx 5 and qy -4, so 5 - 2 = 3, the gap to the side at x = 10.
inline float rounded_box_distance(float px, float py, float cx, float cy, float hx, float hy,
                                  float r) {
    float qx = std::fabs(px - cx) - (hx - r), qy = std::fabs(py - cy) - (hy - r);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Turns a distance in pixels into the share of a pixel that is covered, with a ramp one pixel wide
// centred on the edge: -0.5 gives 1, 0 gives 0.5, 0.25 gives 0.25 and 0.5 gives 0.
inline float coverage(float d) {
    return std::clamp(0.5f - d, 0.0f, 1.0f);
}

// Expects a transform that already includes the base, whose y flip makes d negative. A mirrored or
// turned item fails the test, even at 90 or 180 degrees, and takes the triangle path.
inline bool axis_aligned(const Affine& m) {
    return std::fabs(m.b) < 1e-5f && std::fabs(m.c) < 1e-5f && m.a > 0 && m.d < 0;
}

// Works on any map whose values have `used`. Entries stamped exactly `older_than` stay. The
// pointers and references that the cache lookups return into erased entries die here, so none may
// be held across the call.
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

// A few pointers looked up many times a frame: a sorted vector, where a
// key set twice keeps its last value.
template <class K, class V>
class PointerMap {
  public:
    void clear() { v_.clear(); }
    void set(const K* k, V value) { v_.emplace_back(k, value); }
    // After the last set, before the first find.
    void seal() {
        // The sort must be stable: equal keys stay in the order they were set, which is what lets
        // the loop below keep the last one. std::less gives a total order even for unrelated
        // pointers, which a plain < does not promise.
        std::stable_sort(v_.begin(), v_.end(), [](const auto& a, const auto& b) {
            return std::less<>{}(a.first, b.first);
        });
        std::size_t w = 0;
        for (std::size_t i = 0; i < v_.size(); ++i) {
            // An entry followed by the same key is dropped. Setting A=1, B=2, A=3 sorts to A=1,
            // A=3, B=2 (if A sorts before B) and leaves A=3, B=2.
            if (i + 1 < v_.size() && v_[i + 1].first == v_[i].first) continue;
            v_[w++] = v_[i];
        }
        v_.resize(w);
    }
    // A binary search, so it relies on seal() having sorted the entries. The pointer returned
    // lasts until the vector is next changed; an unknown key gives null.
    const V* find(const K* k) const {
        auto it = std::lower_bound(v_.begin(), v_.end(), k, [](const auto& e, const K* key) {
            return std::less<>{}(e.first, key);
        });
        return it != v_.end() && it->first == k ? &it->second : nullptr;
    }

  private:
    std::vector<std::pair<const K*, V>> v_;
};

// What of an item's look is hashed to find whether it changed.
struct Fingerprint {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void u(std::uint64_t v) {
        h ^= v;
        h *= 0x100000001b3ull;
        // Multiplication carries changes only towards higher bits; this folds them back into the
        // low ones.
        h ^= h >> 29;
    }
    // Hashes the bits, not the value: 0.0 and -0.0 differ, while a NaN with the same bits counts
    // as unchanged.
    void f(float v) { u(std::bit_cast<std::uint32_t>(v)); }
    // Only the address counts. A change inside the object goes unnoticed unless something else of
    // it, such as a version, is hashed as well.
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

// What the components of one item tell of where their drawing lands.
struct InkScan {
    Rect box{0, 0, 0, 0};  // logical screen units
    int drawers = 0;       // components that draw
    bool whole = false;    // may draw anywhere on the screen
    // The few pieces (logical screen units) that the item's drawing lands
    // on when this component is its only drawer: a ring's corners and
    // sides, a line's segments.
    bool pieces_set = false;
    // Only the first `npieces` entries mean anything, and there is room for eight.
    std::array<Rect, 8> pieces{};
    int npieces = 0;
    // Components that may hide what is below them, and the output pixels
    // the last of them covers with one opaque colour, if it does.
    int covers = 0;
    bool has_cover = false;
    SDL_Rect cover{};
};

class Painter {
  public:
    Painter(Canvas& c, Fonts& f) : cv(c), fonts(f) {}

    Canvas& cv;
    Fonts& fonts;
    // Stamp for the caches. layout() reads a stamp of 0 as "not laid out yet", so layouts are
    // reused only once this is above 0.
    std::uint64_t frame = 0;
    // Output pixels per logical unit. It is a divisor throughout, so it must not be 0.
    float scale = 1;
    Affine base;  // logical screen (y up) to output pixels (y down)
    SDL_Rect vp{};
    Vec2 screen;
    Rect screen_rect;
    std::optional<Rect> clip;  // logical, as last set
    // The primitives below do not look at this; whoever set the clip has to skip drawing while it
    // is true, because the canvas still holds an earlier clip then.
    bool clip_empty = false;
    bool clip_set_empty = false;  // whether `clip` left nothing of `limit`
    SDL_Rect limit{};             // the output rectangle being drawn
    // Must point somewhere before the first cache miss, since uploads, text renders and layouts
    // are counted through it unchecked.
    DrawStats* stats = nullptr;
    const Style* style = nullptr;
    double time = 0;

    // In these maps adding an entry does not move the others, so a pointer from one lookup
    // survives later lookups and ends only when its entry is erased.
    std::unordered_map<std::string, CachedTexture> runs;
    std::unordered_map<std::string, CachedTexture> emojis;
    std::unordered_map<const engine::ImageRGBA*, PictureTexture> pictures;
    std::map<std::tuple<ShapeKind, int, int, int>, Shape> shapes;
    std::unordered_map<std::string, LayoutEntry> layouts;

    // Gathered before drawing a frame: the tint a button gives its image,
    // the field that shows its text through a Text, what is drawn over
    // everything (an open list), the selected object and its hash.
    PointerMap<Image, Color> tints;
    PointerMap<engine::Text, const engine::InputField*> fields;
    std::vector<std::pair<const FrameItem*, const engine::Component*>> overlays;
    const Object* selected = nullptr;
    std::uint64_t scene_selected_hash = 0;
    // The pictures a fingerprint read, alive until the next frame is compared.
    std::vector<std::shared_ptr<const void>> keep;

    bool caret_on() const { return std::fmod(time, 1.0) < 0.5; }

    // ---- textures ----

    TexPtr upload(const std::uint8_t* top, int w, int h, int pitch, bool linear) {
        TexPtr t = cv.make_texture(top, w, h, pitch, linear);
        ++stats->uploads;
        return t;
    }

    TexPtr upload_image(const engine::ImageRGBA& img, bool linear) {
        // The size is checked against the pixels really there, so an image whose buffer is shorter
        // than its dimensions claim is not read past its end.
        if (img.empty() ||
            img.pixels.size() < static_cast<std::size_t>(img.width) * img.height * 4) {
            return nullptr;
        }
        // Rows bottom-up: the top row is the last, and each next one comes before it.
        const std::size_t row = static_cast<std::size_t>(img.width) * 4;
        // A 4 by 3 image has rows of 16 bytes: reading starts at byte 32, and the pitch of -16
        // leads on to 16 and then 0.
        return upload(&img.pixels[static_cast<std::size_t>(img.height - 1) * row], img.width,
                      img.height, -static_cast<int>(row), linear);
    }

    const PictureTexture* picture(const std::shared_ptr<const engine::ImageRGBA>& img,
                                  std::uint64_t version) {
        if (!img || img->empty()) return nullptr;
        auto& e = pictures[img.get()];
        // The address alone does not identify a picture. If the old one is gone, lock() gives null
        // and differs from `img`, so the texture is rebuilt; a new version of the same picture
        // does the same. A failed upload leaves `tex` null and is tried again on the next call.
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
        // The text comes last, so colons within it cannot be confused with the separators: bold
        // "Hi" at 24 pixels and line height 30 is "B24:30:Hi". Emoji ignore the bold flag here, so
        // bold and plain text share one emoji texture.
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
            // When the emoji rasterizer yields nothing, the string is drawn as ordinary text
            // instead. If that is empty too, no texture is kept and the next call tries again.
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

    // Builds a small white shape on first use; all measures are whole output pixels. Fill reads
    // only the radius, Outline also `thick`, Shadow also `blur`. The unused ones are still part of
    // the key, so pass 0 for them or equal shapes are stored twice.
    const Shape* shape(ShapeKind kind, int radius, int thick, int blur) {
        auto key = std::make_tuple(kind, radius, thick, blur);
        auto& s = shapes[key];
        if (!s.tex) {
            // The corner must hold everything that varies, so that the single middle row and
            // column can be stretched. A fill of radius 4 has corner 4 and size 9. An outline gets
            // one pixel more than the larger of radius and thickness, which keeps its middle pixel
            // hollow.
            int corner = kind == ShapeKind::Fill      ? std::max(radius, 1)
                         : kind == ShapeKind::Outline ? std::max(radius, thick) + 1
                                                      : radius + 2 * blur + 1;
            int n = 2 * corner + 1;
            // Every pixel starts opaque white and only alpha is written below, so the colour
            // passed when drawing tints the shape directly.
            std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * n * 4, 255);
            float c = n * 0.5f;
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    float fx = x + 0.5f, fy = y + 0.5f, a = 0;
                    if (kind == ShapeKind::Fill) {
                        a = coverage(rounded_box_distance(fx, fy, c, c, c, c, radius));
                    } else if (kind == ShapeKind::Outline) {
                        float outer = coverage(rounded_box_distance(fx, fy, c, c, c, c, radius));
                        // The hole is the same box shrunk by the thickness on each side, its
                        // radius reduced by as much but not below 0; removing its coverage leaves
                        // the ring.
                        float inner = coverage(rounded_box_distance(
                            fx, fy, c, c, c - thick, c - thick, std::max(0, radius - thick)));
                        a = outer * (1 - inner);
                    } else {
                        // The box is inset by `blur` to leave room for the fade inside the
                        // texture.
                        float d = rounded_box_distance(fx, fy, c, c, c - blur, c - blur, radius);
                        if (blur <= 0) {
                            a = coverage(d);
                        } else {
                            // Alpha falls smoothly from 1 at half the blur inside the box edge to
                            // 0 at a full blur outside it, which is the texture's border. With
                            // blur 4 it is 1 at -2, 0.5 at 1 and 0 at 4.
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

    // Returns a layout measured in output pixels; the reference holds until the entry is evicted.
    // Whatever changes the layout has to be in the key, or a stale one is returned; alignment is
    // missing from it because draw_text() applies that afterwards.
    const TextLayout& layout(const engine::Text& t, std::string_view text, Vec2 box) {
        // Keyed by what is laid out: a huge text costs no more per frame than its shown part.
        const std::string_view shown = shown_part(text);
        std::string key(shown);
        // The ending tells a cut text from a complete one that equals its shown part.
        key += shown.size() < text.size() ? "\x1e\x1f" : "\x1f";
        // The box enters in quarter pixels, so smaller changes reuse the layout: a width of 100.1
        // at scale 1.5 is 600.6 quarters, stored as 601.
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
        // Nothing of the request is on the screen. `clip` and the canvas stay as they are, so a
        // later request for the same clip as before still matches below.
        if (!c) {
            clip_empty = true;
            return;
        }
        // The canvas already has this clip. The flag must be restored all the same, as an
        // off-screen request in between may have set it.
        if (clip && *clip == *c) {
            clip_empty = clip_set_empty;
            return;
        }
        clip = c;
        SDL_Rect px = clip_pixels(*c), a;
        clip_set_empty = clip_empty = !SDL_IntersectRect(&px, &limit, &a);
        if (!clip_empty) cv.set_clip(&a);
    }

    // Rounds outwards so that partly covered pixels stay in: a span from 10.2 to 20.6 becomes 10
    // to 21. The logical top edge, y + h, gives the smaller pixel y because the base flips y.
    SDL_Rect clip_pixels(const Rect& c) const {
        Vec2 p0 = base.apply({c.x, c.y + c.h}), p1 = base.apply({c.x + c.w, c.y});
        int x0 = static_cast<int>(std::floor(p0.x)), y0 = static_cast<int>(std::floor(p0.y));
        int x1 = static_cast<int>(std::ceil(p1.x)), y1 = static_cast<int>(std::ceil(p1.y));
        return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }

    // Drawing from here on is limited to `r` (output pixels).
    void set_limit(const SDL_Rect& r) {
        limit = r;
        // Forgetting the clip forces the next set_clip() to intersect with the new limit;
        // otherwise an equal request would return early with the result for the old one.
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
        // The first two corners take v1, the lower edge of the source, since texture rows run
        // downwards while logical y runs up. This relies on screen_corners() giving the bottom
        // corners first.
        SDL_Vertex v[4] = {vertex(q[0], c, u0, v1), vertex(q[1], c, u1, v1),
                           vertex(q[2], c, u1, v0), vertex(q[3], c, u0, v0)};
        static const int idx[6] = {0, 1, 2, 0, 2, 3};
        cv.triangles(tex, v, 4, idx, 6);
    }

    // Draws the shape as a 3 by 3 grid with unscaled corners and stretched middle parts. With
    // `centre` false the middle cell is left out, which suits a shape that is hollow there.
    void nine_slice(const Affine& m, const Rect& rc, const Shape& s, Color col, bool centre) {
        if (col.a <= 0 || rc.w <= 0 || rc.h <= 0) return;
        // Corner size in logical units, at most half of either side; on a smaller rectangle the
        // corners are squeezed rather than overlapping.
        float k = std::min({s.corner / scale, rc.w * 0.5f, rc.h * 0.5f});
        float xs[4] = {rc.x, rc.x + k, rc.x + rc.w - k, rc.x + rc.w};
        float ys[4] = {rc.y, rc.y + k, rc.y + rc.h - k, rc.y + rc.h};
        int n = s.size, cn = s.corner;
        // Cuts in texture pixels: size 9 with corner 4 gives 0, 4, 5, 9. The vertical ones run
        // backwards because ys climbs from the bottom while texture rows start at the top.
        int us[4] = {0, cn, cn + 1, n};
        int vs[4] = {n, cn + 1, cn, 0};
        Affine t = base * m;
        SDL_Color c = to_sdl(col);
        if (axis_aligned(t)) {
            int px[4], py[4];
            for (int i = 0; i < 4; ++i) {
                // Each cut is rounded once and used by the cells on both sides, so no gaps or
                // overlaps appear between them.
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
        // Nine cells of two triangles need at most 54 indices.
        int idx[54], ni = 0;
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                if (!centre && i == 1 && j == 1) continue;
                // Corners of one cell in the 4 by 4 vertex grid: the first cell is 0, 1, 5, 4.
                int a = j * 4 + i, b = a + 1, cc = a + 5, d = a + 4;
                for (int q : {a, b, cc, a, cc, d}) idx[ni++] = q;
            }
        }
        cv.triangles(s.tex.get(), v, 16, idx, ni);
    }

    void rounded(const Affine& m, const Rect& rc, float radius, Color col) {
        // Limited to half of the shorter side, then taken to pixels: radius 8 on a box 10 high at
        // scale 2 is 5 units, or 10 pixels. Rounding to whole pixels keeps the number of cached
        // shapes small; below one pixel a plain fill does.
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
        // The outer ring keeps the colour and drops only alpha, so the edge fades without
        // darkening.
        SDL_Color c = to_sdl(col), clear{c.r, c.g, c.b, 0};
        float half = 0.5f / scale;  // half a pixel in logical units
        std::vector<SDL_Vertex> v;
        auto add = [&](Vec2 p, SDL_Color cc) {
            // The outer ring lies half a pixel beyond the rectangle; clamping keeps its
            // coordinates within the texture.
            float u = std::clamp((p.x - rc.x) / rc.w, 0.0f, 1.0f);
            float w = std::clamp(1 - (p.y - rc.y) / rc.h, 0.0f, 1.0f);
            v.push_back(vertex(t.apply(p), cc, u, w));
        };
        add({rc.x + rc.w * 0.5f, rc.y + rc.h * 0.5f}, c);
        const Vec2 centres[4] = {{rc.x + rc.w - rr, rc.y + rr},
                                 {rc.x + rc.w - rr, rc.y + rc.h - rr},
                                 {rc.x + rr, rc.y + rc.h - rr},
                                 {rc.x + rr, rc.y + rr}};
        // About one step per 6 pixels of radius: 30 pixels give 5 steps, so 6 points per corner
        // and 24 around.
        int steps = std::clamp(static_cast<int>(std::ceil(rr * scale / 6)), 2, 16);
        // Inner and outer ring vertices alternate: 2k inside the edge, 2k+1 outside.
        for (int k = 0; k < 4; ++k) {
            // Starts at the bottom right corner with its arc from -90 to 0 degrees and goes round
            // counter-clockwise in logical space. The straight sides arise where one arc's last
            // point joins the next one's first.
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
            // The modulo joins the last ring point to the first and closes the outline.
            int in1 = 1 + 2 * ((i + 1) % ring), out1 = in1 + 1;
            // One triangle from the centre to the inner edge, then two for the fading strip
            // outside it.
            idx.insert(idx.end(), {0, in0, in1, in0, out0, out1, in0, out1, in1});
        }
        cv.triangles(tex, v.data(), n, idx.data(), static_cast<int>(idx.size()));
    }

    // Takes output pixels, unlike the other primitives: neither the base nor an item's transform
    // is applied. The circle is a fan of 16 triangles, whose last one wraps back to vertex 1.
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

    // ---- text ----

    // Draws the text; returns where its end is (for a caret), in logical units.
    Vec2 draw_text(const FrameItem& it, const engine::Text& t, std::string_view text,
                   float* caret_height) {
        const Rect& rc = it.rect;
        const TextLayout& l = layout(t, text, {rc.w, rc.h});
        float lh = l.line_height / scale, skip = l.line_skip / scale;
        float block = l.height / scale;
        int a = static_cast<int>(t.align);
        // Alignment counts row by row in threes: 5 is column 2, right, and row 1, middle.
        int col = a % 3, row = a / 3;
        // Top edge of the text block, with y up: a block 20 high centred in a box from 0 to 40
        // starts at 30 and ends at 10.
        float top = row == 0 ? rc.y + rc.h : row == 1 ? rc.y + (rc.h + block) * 0.5f : rc.y + block;
        // Empty text is placed as if it had one line, so the caret stands where the first
        // character would go.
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
                // A run without a texture leaves a gap; the others keep their places, since each
                // carries its own x.
                if (!tex) continue;
                Rect d{x + run.x / scale, lt - tex->h / scale, tex->w / scale, tex->h / scale};
                // Emoji carry their own colours, so they are drawn with white and take only the
                // text's alpha.
                Color c = run.emoji ? Color{1, 1, 1, t.color.a} : t.color;
                texture(it.xform, d, tex->tex.get(), {0, 0, tex->w, tex->h}, c);
            }
            // After the loop this is the right end of the last line at its bottom edge, the corner
            // from which draw_caret() draws upwards.
            end = {x + line.width / scale, lt - lh};
        }
        return end;
    }

    void draw_caret(const FrameItem& it, Vec2 at, float h, Color c) {
        if (std::fmod(time, 1.0) >= 0.5) return;
        // Two logical units, but never less than one output pixel: at scale 0.25 it becomes 4
        // units.
        float w = std::max(2.0f, 1 / scale);
        fill(it.xform, {at.x, at.y, w, h}, c);
    }

    // ---- boxes ----

    static Rect bounds_of(const Affine& m, const Rect& r) {
        FrameItem tmp;
        tmp.xform = m;
        tmp.rect = r;
        return screen_bounds(tmp);
    }

    // An empty `a` yields `b`, so a zero box can start a running union. Only `a` is tested: an
    // empty `b` still counts with its position.
    static Rect unite(const Rect& a, const Rect& b) {
        if (a.w <= 0 || a.h <= 0) return b;
        float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
        float x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
        return {x0, y0, x1 - x0, y1 - y0};
    }
};

}  // namespace engine_soft
