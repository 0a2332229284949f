#include "scene/game_scene.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "Effect_prize.hpp"
#include "Game_Ani.hpp"
#include "SLot_Line.hpp"
#include "Slot.hpp"
#include "Slot_Item.hpp"
#include "Slot_Table.hpp"
#include "Tavrik_Server.hpp"
#include "scene/sounds.hpp"
#include "scene/tavrik_scene.hpp"

namespace app {
namespace {

using engine::Color;
using engine::Color32;
using engine::Object;
using engine::Ref;
using engine::Scene;
using engine::TextAlign;

constexpr float kPi = 3.14159265f;

// ---- Look ----

constexpr Color kText{0.96f, 0.95f, 0.99f, 1};
constexpr Color kTextDim{0.74f, 0.72f, 0.86f, 1};
constexpr Color kGold{1.0f, 0.80f, 0.26f, 1};
constexpr Color kPanel{0.09f, 0.07f, 0.20f, 0.92f};
constexpr Color kInk{0.06f, 0.07f, 0.18f, 1};  // text on bright pills
constexpr Color kBackground{0.04f, 0.06f, 0.18f, 1};
constexpr float kGlowHeight = 560;
constexpr int kBody = 24;
constexpr int kTitle = 32;

// Board geometry inside "board_area" (720 x 400), on the grid of 8.
constexpr float kCellW = 96, kCellH = 112, kCellGap = 8;
constexpr float kCabinetPad = 24;
constexpr float kCabinetX = 80;
constexpr float kMarkerW = 48, kMarkerX = 16;
constexpr int kStripImages = 12;
// Symbols fill their cell less this margin on each side.
constexpr float kSymbolInset = 8, kSymbolSize = kCellW - 2 * kSymbolInset;

// Reel clip lengths: each reel runs longer than the one to its left by more
// than the spread of its own four clips, so the reels stop left to right.
constexpr float kSpinBase = 0.9f, kSpinPerReel = 0.35f, kSpinPerClip = 0.08f;

Color with_alpha(Color c, float a) {
    return {c.r, c.g, c.b, a};
}
Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}
Color32 to32(Color c) {
    return engine::to_color32(c);
}

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
float ease_out_cubic(float p) {
    p = clamp01(p);
    return 1 - (1 - p) * (1 - p) * (1 - p);
}
float ease_out_back(float p) {
    p = clamp01(p);
    constexpr float c1 = 1.70158f, c3 = c1 + 1;
    return 1 + c3 * std::pow(p - 1, 3.0f) + c1 * std::pow(p - 1, 2.0f);
}

// ---- Pictures drawn here ----

// Vertical gradient, `top` at the top row.
engine::ImageRGBA vgradient(int w, int h, Color top, Color bottom) {
    engine::ImageRGBA img(w, h);
    for (int y = 0; y < h; ++y) {
        const Color c = mix(bottom, top, h > 1 ? static_cast<float>(y) / (h - 1) : 0);
        for (int x = 0; x < w; ++x) img.set(x, y, to32(c));
    }
    return img;
}

// A round button face of `size` over its soft shadow (kShadowPad around
// it): a radial body lit from the top, a gold rim and a glossy highlight,
// with a soft one-pixel edge.
constexpr float kDiscPad = 24;
engine::ImageRGBA disc(int size, Color body, Color rim, float rim_width) {
    const int pad = static_cast<int>(kDiscPad), full = size + 2 * pad;
    engine::ImageRGBA img(full, full);
    const float c = full * 0.5f;
    const float r = size * 0.5f - 1;
    for (int y = 0; y < full; ++y) {
        for (int x = 0; x < full; ++x) {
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
            // The shadow falls a little below the disc.
            const float sy = dy + 6;
            const float ds = std::sqrt(dx * dx + sy * sy) - r;
            const float k = clamp01(1 - (ds + 5.6f) / 16);
            const float sa = 0.45f * k * k * (3 - 2 * k);
            const float a = col.a + sa * (1 - col.a);
            if (a <= 0) continue;
            const float f = col.a / a;
            img.set(x, y, to32({col.r * f, col.g * f, col.b * f, a}));
        }
    }
    return img;
}

// Dark at one edge, clear at the other: the curve of a reel, top or bottom.
engine::ImageRGBA reel_shade(int w, int h, bool top) {
    engine::ImageRGBA img(w, h);
    for (int y = 0; y < h; ++y) {
        const float t = static_cast<float>(y) / (h - 1);  // 0 at the bottom row
        const float a = 0.55f * (top ? t * t : (1 - t) * (1 - t));
        for (int x = 0; x < w; ++x) img.set(x, y, to32({0.02f, 0.02f, 0.08f, a}));
    }
    return img;
}

float rounded_box(float px, float py, float x0, float y0, float x1, float y1, float r) {
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    const float qx = std::fabs(px - cx) - ((x1 - x0) * 0.5f - r);
    const float qy = std::fabs(py - cy) - ((y1 - y0) * 0.5f - r);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// A rounded rectangle with its corners cut in the picture itself, so it is
// drawn as a plain picture; `fill` gives the colour at (x, y) from the top
// left.
template <class Fill>
engine::ImageRGBA rounded_picture(int w, int h, float radius, Fill fill) {
    engine::ImageRGBA img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float cover = clamp01(0.5f - rounded_box(px, py, 0, 0, w, h, radius));
            if (cover <= 0) continue;
            Color c = fill(px, py);
            c.a *= cover;
            img.set(x, h - 1 - y, to32(c));
        }
    }
    return img;
}

engine::ImageRGBA cell_tile(int w, int h) {
    return rounded_picture(w, h, 14, [h](float, float y) {
        return mix(Color{1.0f, 0.98f, 0.93f, 1}, Color{0.86f, 0.84f, 0.90f, 1}, y / h);
    });
}

// The cabinet: a gold frame lit from above around a dark window for the reels.
engine::ImageRGBA cabinet_picture(int w, int h, float rim) {
    return rounded_picture(w, h, 28, [=](float x, float y) {
        const Color gold = mix(Color{1.0f, 0.86f, 0.42f, 1}, Color{0.62f, 0.40f, 0.10f, 1}, y / h);
        const float d = rounded_box(x, y, rim, rim, w - rim, h - rim, 18);
        const Color window{0.05f, 0.05f, 0.14f, 1};
        // A thin dark line where the window meets the frame.
        const Color edge = mix(gold, Color{0.25f, 0.15f, 0.03f, 1}, 0.6f);
        if (d > 1.5f) return gold;
        if (d > -0.5f) return mix(edge, gold, clamp01((d + 0.5f) / 2));
        return mix(window, edge, clamp01(d + 1.5f));
    });
}

engine::SpritePtr picture(std::string name, engine::ImageRGBA img) {
    return engine::make_sprite(std::move(name), std::move(img));
}

// ---- Building blocks ----

Object& add(Scene& s, Object& parent, std::string name) {
    return *parent.add_child(s.make_object(std::move(name)));
}

// Top-left corner `x`, `y` (down from the parent's top), size `w` x `h`. The
// pivot stays in the middle: pay lines run through the cells' and markers'
// positions, and scale pulses grow from the centre.
void tl(Object& o, float x, float y, float w, float h) {
    o.rect.place({0, 1}, {w, h}, {x + w * 0.5f, -(y + h * 0.5f)});
}
void tl(Object* o, float x, float y, float w, float h) {
    if (o) tl(*o, x, y, w, h);
}
// Full width less `left` and `right`, `h` high, `top` below the parent's top.
void hband(Object& o, float left, float right, float top, float h) {
    o.rect.anchor_min = {0, 1};
    o.rect.anchor_max = {1, 1};
    o.rect.pivot = {0.5f, 1};
    o.rect.size_delta = {-(left + right), h};
    o.rect.anchored_position = {(left - right) * 0.5f, -top};
}

engine::Image& image(Object& o, Color c, float radius = 0, bool raycast = false) {
    auto& img = o.add_component<engine::Image>();
    img.color = c;
    img.corner_radius = radius;
    img.raycast_target = raycast;
    return img;
}

engine::Text& label(Object& o, std::string text, int size, TextAlign align, bool bold,
                    Color color = kText) {
    auto& t = o.add_component<engine::Text>();
    t.text = std::move(text);
    t.font_size = size;
    t.min_font_size = std::min(size, kBody);
    t.bold = bold;
    t.align = align;
    t.color = color;
    return t;
}

engine::ColorBlock press_colors() {
    engine::ColorBlock c;
    c.highlighted = {1.08f, 1.08f, 1.08f, 1};
    c.pressed = {0.70f, 0.70f, 0.70f, 1};
    c.selected = {1.04f, 1.04f, 1.04f, 1};
    c.disabled = {0.55f, 0.55f, 0.6f, 0.6f};
    return c;
}

engine::Button& button(Object& o, engine::Image* target, std::function<void()> act) {
    auto& b = o.add_component<engine::Button>();
    b.colors = press_colors();
    if (target) b.target_image = target;
    b.add_listener(std::move(act));
    return b;
}

// ---- Panels drawn as pictures ----
//
// A rounded panel and its soft shadow are baked into one picture of the
// panel's size on the screen: the software renderer then copies it without
// scaling, where drawing corners and a shadow itself costs it many times more.

constexpr float kShadowPad = 24;  // room around a panel for its shadow
constexpr float kShadowBlur = 16, kShadowDrop = 6, kShadowAlpha = 0.45f;

// What a baked panel looks like; its picture follows its object's size.
class Baked_panel : public engine::Component {
  public:
    float radius = 20;
    Color fill = kPanel;
    bool shadow = true;
    Color rim{0, 0, 0, 0};  // a line just inside the edge, when not clear
    float rim_width = 3;
    int baked_w = 0, baked_h = 0;
};

engine::ImageRGBA panel_picture(int w, int h, float radius, Color fill, bool shadow, Color rim,
                                float rim_width) {
    const float pad = shadow ? kShadowPad : 0;
    const int pw = w + 2 * static_cast<int>(pad), ph = h + 2 * static_cast<int>(pad);
    engine::ImageRGBA img(pw, ph);
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float d = rounded_box(px, py, pad, pad, pad + w, pad + h, radius);
            const float cover = clamp01(0.5f - d);
            Color inside = fill;
            if (rim.a > 0) {
                const float on_rim = clamp01(d + rim_width + 0.5f);
                inside = mix(fill, rim, on_rim);
            }
            Color out = with_alpha(inside, inside.a * cover);
            if (shadow) {
                const float ds =
                    rounded_box(px, py - kShadowDrop, pad, pad, pad + w, pad + h, radius);
                const float k = clamp01(1 - (ds + kShadowBlur * 0.35f) / kShadowBlur);
                const float sa = kShadowAlpha * k * k * (3 - 2 * k);
                // The panel over its shadow.
                const float a = out.a + sa * (1 - out.a);
                if (a > 0) {
                    const float f = out.a / a;
                    out = {out.r * f, out.g * f, out.b * f, a};
                }
            }
            if (out.a > 0) img.set(x, ph - 1 - y, to32(out));
        }
    }
    return img;
}

engine::SpritePtr baked_sprite(int w, int h, float radius, Color fill, bool shadow,
                               Color rim = {0, 0, 0, 0}, float rim_width = 3) {
    auto key_of = [](Color32 c) { return std::tuple(c.r, c.g, c.b, c.a); };
    using Key = std::tuple<int, int, int,
                           std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>, bool,
                           std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>, int>;
    static std::map<Key, engine::SpritePtr> cache;
    const Key key{w,
                  h,
                  static_cast<int>(std::lround(radius)),
                  key_of(to32(fill)),
                  shadow,
                  key_of(to32(rim)),
                  static_cast<int>(std::lround(rim_width))};
    auto& sp = cache[key];
    if (!sp) sp = picture("panel", panel_picture(w, h, radius, fill, shadow, rim, rim_width));
    return sp;
}

// Gives every baked panel below `root` the picture of its current size.
void bake_panels(Object& root) {
    for (auto* bp : root.get_components_in_children<Baked_panel>()) {
        Object& o = bp->object();
        const Object* owner = o.parent();
        if (!owner) continue;
        const engine::Rect r = owner->world_rect();
        const int w = static_cast<int>(std::lround(r.w)), h = static_cast<int>(std::lround(r.h));
        if (w <= 0 || h <= 0 || (w == bp->baked_w && h == bp->baked_h)) continue;
        if (auto* img = o.get_component<engine::Image>()) {
            img->sprite =
                baked_sprite(w, h, bp->radius, bp->fill, bp->shadow, bp->rim, bp->rim_width);
        }
        bp->baked_w = w;
        bp->baked_h = h;
    }
}

// The first child of `o`: its rounded background with a soft shadow.
engine::Image& panel_bg(Object& o, float radius = 20, Color fill = kPanel, bool shadow = true) {
    Object& bg = add(*o.scene(), o, "panel_bg");
    bg.set_sibling_index(0);
    const float pad = shadow ? kShadowPad : 0;
    bg.rect.stretch(-pad, -pad, -pad, -pad);
    auto& bp = bg.add_component<Baked_panel>();
    bp.radius = radius;
    bp.fill = fill;
    bp.shadow = shadow;
    return image(bg, Color::white());
}

// Round button in the main colour with a pictograph or a sign on it.
Object& round_button(Scene& s, Object& parent, std::string name, Color main, float size,
                     const std::string& glyph, bool glyph_is_emoji, std::function<void()> act) {
    Object& o = add(s, parent, std::move(name));
    o.rect.size_delta = {size, size};
    auto& bg = panel_bg(o, size * 0.5f, main, true);
    button(o, &bg, std::move(act));
    Object& g = add(s, o, "icon");
    if (glyph_is_emoji) {
        g.rect.stretch(size * 0.2f, size * 0.2f, size * 0.2f, size * 0.2f);
        auto& img = image(g, Color::white());
        img.sprite = engine::make_emoji_sprite(o.name + "_icon", glyph);
        img.preserve_aspect = true;
    } else {
        g.rect.stretch();
        label(g, glyph, static_cast<int>(size * 0.6f), TextAlign::MiddleCenter, true);
    }
    return o;
}

// ---- Clips ----

engine::AnimationClip clip(std::string name, float length, bool loop,
                           std::function<void(Object&, float)> sample,
                           std::function<void()> on_end = {}) {
    engine::AnimationClip c;
    c.name = std::move(name);
    c.length = length;
    c.loop = loop;
    c.sample = std::move(sample);
    c.on_end = std::move(on_end);
    return c;
}

void set_scale(const Ref<Object>& o, float sx, float sy) {
    if (auto* p = o.get()) p->rect.local_scale = {sx, sy, 1};
}
void set_alpha(const Ref<engine::Image>& img, float a) {
    if (auto* i = img.get()) i->color.a = a;
}

void add_cell_clips(engine::Animator& anim, Ref<Object> symbol, Ref<engine::Image> glow,
                    float delay) {
    anim.add_clip(clip("slot_item_welcome", 0.45f + delay, false, [=](Object&, float t) {
        const float s = t < delay ? 0.0f : ease_out_back((t - delay) / 0.45f);
        set_scale(symbol, s, s);
    }));
    anim.add_clip(clip("slot_item_done", 0.32f, false, [=](Object&, float t) {
        const float p = clamp01(t / 0.32f);
        const float k = 0.14f * std::sin(2 * kPi * p) * (1 - p);
        set_scale(symbol, 1 + k * 0.5f, 1 - k);
    }));
    anim.add_clip(clip("slot_item_win", 0.8f, true, [=](Object&, float t) {
        const float w = 0.5f - 0.5f * std::cos(2 * kPi * t / 0.8f);
        set_scale(symbol, 1 + 0.1f * w, 1 + 0.1f * w);
        set_alpha(glow, 0.55f + 0.45f * w);
    }));
    anim.add_clip(clip("slot_item_nomal", 0.1f, false, [=](Object&, float) {
        set_scale(symbol, 1, 1);
        set_alpha(glow, 1);
    }));
}

void add_reel_clips(engine::Animator& anim, int reel, Ref<engine::ScrollRect> strip,
                    Ref<Slot> slot) {
    constexpr float kLoopsPerSecond = 2.2f;
    constexpr float kBrake = 0.3f;
    for (int k = 1; k <= 4; ++k) {
        const float length = kSpinBase + kSpinPerReel * reel + kSpinPerClip * (k - 1);
        anim.add_clip(clip(
            "slot_play_" + std::to_string(k), length, false,
            [=](Object&, float t) {
                // Full speed, then a short brake into the stop.
                const float run = length - kBrake;
                float u = kLoopsPerSecond * std::min(t, run);
                if (t > run) {
                    const float q = clamp01((t - run) / kBrake);
                    u += kLoopsPerSecond * kBrake * (q - 0.5f * q * q);
                }
                if (auto* sr = strip.get()) sr->set_vertical_normalized_position(u - std::floor(u));
            },
            [slot] {
                if (slot) slot->stop_anim();
            }));
    }
    anim.add_clip(clip("slot_nomal", 0.05f, false, [=](Object&, float) {
        if (auto* sr = strip.get()) sr->set_vertical_normalized_position(1);
    }));
}

// ---- The parts of the screen ----

struct Parts {
    Scene* scene;
    Color main;
    Games* games;
    Slot_Manager* machine;
    Shop_Manager* shop;
    Game_Ani* ani;
};

template <class F>
std::function<void()> on_games(Games* g, F f) {
    return [r = Ref<Games>(g), f] {
        if (r) f(*r);
    };
}
template <class F>
std::function<void()> on_machine(Slot_Manager* m, F f) {
    return [r = Ref<Slot_Manager>(m), f] {
        if (r) f(*r);
    };
}

void build_top_bar(Parts& p, Object& screen) {
    Scene& s = *p.scene;
    Object& bar = add(s, screen, "top_bar");
    round_button(s, bar, "btn_user", p.main, 80, "👤", true,
                 on_games(p.games, [](Games& g) { g.btn_user(); }));
    Object& title = add(s, bar, "title");
    label(title, "Lucky Slots", 40, TextAlign::MiddleLeft, true, kGold).min_font_size = kTitle;
    round_button(s, bar, "btn_shop", p.main, 80, "🛒", true,
                 on_games(p.games, [](Games& g) { g.btn_shop(); }));
    round_button(s, bar, "btn_setting", p.main, 80, "⚙️", true,
                 on_games(p.games, [](Games& g) { g.btn_setting(); }));
}

engine::Text& stat_panel(Scene& s, Object& parent, const std::string& name,
                         const std::string& caption, const std::string& field, Color value_color,
                         float x_text, float w_text) {
    Object& panel = add(s, parent, name);
    panel_bg(panel);
    Object& cap = add(s, panel, "caption");
    tl(cap, x_text, 8, w_text, 28);
    label(cap, caption, kBody, TextAlign::MiddleCenter, false, kTextDim);
    Object& val = add(s, panel, field);
    tl(val, x_text, 36, w_text, 44);
    return label(val, "0", kTitle, TextAlign::MiddleCenter, true, value_color);
}

void build_stats(Parts& p, Object& screen) {
    Scene& s = *p.scene;
    Object& stats = add(s, screen, "stats");

    p.machine->txt_amount =
        &stat_panel(s, stats, "panel_amount", "COINS", "txt_amount", kGold, 76, 144);
    Object& amount = *stats.find_child("panel_amount");
    tl(amount, 0, 0, 288, 88);
    Object& coin = add(s, amount, "icon_coin");
    tl(coin, 12, 16, 56, 56);
    image(coin, Color::white()).sprite = engine::make_emoji_sprite("icon_coin", "🪙");
    Object& plus = round_button(s, amount, "btn_shop_coin", p.main, 48, "+", false,
                                on_games(p.games, [](Games& g) { g.btn_shop_coin(); }));
    tl(plus, 228, 20, 48, 48);

    p.machine->txt_highest_reward_val =
        &stat_panel(s, stats, "panel_highest", "BEST WIN", "txt_highest_reward_val", kGold, 8, 160);
    tl(stats.find_child("panel_highest"), 304, 0, 176, 88);
    p.machine->txt_count_spin =
        &stat_panel(s, stats, "panel_spins", "SPINS", "txt_count_spin", kText, 8, 160);
    tl(stats.find_child("panel_spins"), 496, 0, 176, 88);
}

void build_msg_board(Parts& p, Object& screen) {
    Scene& s = *p.scene;
    Object& board = add(s, screen, "msg_board");
    panel_bg(board, 24);
    board.find_child("panel_bg")->get_component<Baked_panel>()->rim = with_alpha(p.main, 0.85f);
    Object& title = add(s, board, "txt_msg_title");
    hband(title, 24, 24, 12, 40);
    p.machine->txt_msg_title = &label(title, "", kTitle, TextAlign::MiddleCenter, true, kGold);
    Object& tip = add(s, board, "txt_msg_tip");
    hband(tip, 24, 24, 56, 64);
    p.machine->txt_msg_tip = &label(tip, "", 26, TextAlign::MiddleCenter, false, kText);
}

struct Board {
    std::vector<std::vector<Slot_Item*>> cells;  // [reel][row]
};

Board build_board(Parts& p, Object& screen, const Slot_Table& table) {
    Scene& s = *p.scene;
    Object& area = add(s, screen, "board_area");
    Object& motion = add(s, area, "board_motion");
    motion.rect.stretch();

    const int reels = table.reels, rows = table.rows;
    const float reels_w = reels * kCellW + (reels - 1) * kCellGap;
    const float reels_h = rows * kCellH + (rows - 1) * kCellGap;
    const float cab_w = reels_w + 2 * kCabinetPad, cab_h = reels_h + 2 * kCabinetPad;

    // Pictures are made at their size on the screen and drawn without
    // corner clipping, which costs the software renderer the most.
    const auto tile =
        picture("cell_tile", cell_tile(static_cast<int>(kCellW), static_cast<int>(kCellH)));
    const int shade_w = static_cast<int>(cab_w) - 32;
    const auto shade_top = picture("reel_shade_top", reel_shade(shade_w, 64, true));
    const auto shade_bottom = picture("reel_shade_bottom", reel_shade(shade_w, 64, false));

    // A ring in the main colour around the cabinet, which pulses with a win.
    Object& glow = add(s, motion, "frame_glow");
    tl(glow, kCabinetX - 8, -8, cab_w + 16, cab_h + 16);
    auto& glow_img = image(glow, with_alpha(p.main, 0.2f), 36);
    glow_img.outline = 12;

    Object& cabinet = add(s, motion, "cabinet");
    tl(cabinet, kCabinetX, 0, cab_w, cab_h);
    auto& cab_img = image(cabinet, Color::white(), 0, true);
    cab_img.sprite =
        picture("cabinet", cabinet_picture(static_cast<int>(cab_w), static_cast<int>(cab_h), 12));

    Board board;
    board.cells.resize(reels);
    for (int r = 0; r < reels; ++r) {
        Object& reel_obj = add(s, cabinet, "reel_" + std::to_string(r));
        tl(reel_obj, kCabinetPad + r * (kCellW + kCellGap), kCabinetPad, kCellW, reels_h);
        auto& reel = reel_obj.add_component<Slot>();
        auto& reel_anim = reel_obj.add_component<engine::Animator>();
        reel.ain = &reel_anim;

        Object& all = add(s, reel_obj, "obj_all_slot");
        all.rect.stretch();
        reel.obj_all_slot = &all;
        for (int row = 0; row < rows; ++row) {
            Object& cell_obj = add(s, all, "cell_" + std::to_string(row));
            tl(cell_obj, 0, row * (kCellH + kCellGap), kCellW, kCellH);
            auto& cell = cell_obj.add_component<Slot_Item>();
            auto& cell_anim = cell_obj.add_component<engine::Animator>();
            cell.ani = &cell_anim;
            button(cell_obj, nullptr, [c = Ref<Slot_Item>(&cell)] {
                if (c) c->click();
            });

            Object& tint = add(s, cell_obj, "img_item_color");
            tint.rect.stretch();
            auto& tint_img = image(tint, Color::white());
            tint_img.sprite = tile;
            cell.img_item_color = &tint_img;

            Object& sel = add(s, cell_obj, "obj_effect_select");
            sel.rect.stretch(-4, -4, -4, -4);
            auto& sel_img = image(sel, Color::white(), 18);
            sel_img.outline = 6;
            sel.set_active(false);
            cell.obj_effect_select = &sel;

            Object& sym = add(s, cell_obj, "img_item");
            sym.rect.stretch(kSymbolInset, 12, kSymbolInset, 12);
            auto& sym_img = image(sym, Color::white());
            sym_img.preserve_aspect = true;
            cell.img_item = &sym_img;

            add_cell_clips(cell_anim, Ref<Object>(&sym), Ref<engine::Image>(&sel_img),
                           0.04f * (r * rows + row));
            reel.slot_item.emplace_back(&cell);
            board.cells[r].push_back(&cell);
        }

        // The spinning strip: a clipped view scrolled by the spin clips.
        Object& effect = add(s, reel_obj, "obj_effect_slot");
        effect.rect.stretch();
        auto& view = effect.add_component<engine::ScrollRect>();
        view.vertical = false;
        view.scroll_sensitivity = 0;
        Object& strip = add(s, effect, "strip");
        const float strip_h = kStripImages * (kCellH + kCellGap) - kCellGap;
        hband(strip, 0, 0, 0, strip_h);
        view.content = &strip;
        for (int k = 0; k < kStripImages; ++k) {
            Object& back = add(s, strip, "strip_tile_" + std::to_string(k));
            tl(back, 0, k * (kCellH + kCellGap), kCellW, kCellH);
            image(back, with_alpha(Color::white(), 0.35f)).sprite = tile;
            Object& im = add(s, strip, "strip_" + std::to_string(k));
            tl(im, 8, k * (kCellH + kCellGap) + 8, kCellW - 16, kCellH - 16);
            auto& img = image(im, with_alpha(Color::white(), 0.55f));
            img.preserve_aspect = true;
            reel.img_item_slot_effect_animation.emplace_back(&img);
        }
        effect.set_active(false);
        reel.obj_effect_slot = &effect;

        add_reel_clips(reel_anim, r, Ref<engine::ScrollRect>(&view), Ref<Slot>(&reel));
        p.machine->slots.emplace_back(&reel);
    }

    Object& shade_t = add(s, cabinet, "reel_shade_top");
    tl(shade_t, 16, 16, cab_w - 32, 64);
    image(shade_t, Color::white()).sprite = shade_top;
    Object& shade_b = add(s, cabinet, "reel_shade_bottom");
    tl(shade_b, 16, cab_h - 16 - 64, cab_w - 32, 64);
    image(shade_b, Color::white()).sprite = shade_bottom;

    // Pay lines over the board, their numbered markers on both sides on top.
    Object& lines = add(s, motion, "lines");
    lines.rect.stretch();
    Object& left = add(s, motion, "markers_left");
    left.rect.stretch();
    Object& right = add(s, motion, "markers_right");
    right.rect.stretch();

    const auto& colors = pay_line_colors();
    const int n_lines = static_cast<int>(table.lines.size());
    // Markers of the lines that start (or end) on each row share its height.
    auto stack = [&](int row_of_line, int line, bool at_end) {
        int count = 0, index = 0;
        for (int k = 0; k < n_lines; ++k) {
            const int row = at_end ? table.lines[k].back() : table.lines[k].front();
            if (row != row_of_line) continue;
            if (k == line) index = count;
            ++count;
        }
        const float gap = 8;
        const float h = std::min(32.0f, (kCellH - gap * (count - 1)) / std::max(1, count));
        const float used = count * h + (count - 1) * gap;
        const float top = kCabinetPad + row_of_line * (kCellH + kCellGap) + (kCellH - used) * 0.5f;
        return std::pair{top + index * (h + gap), h};
    };
    auto marker = [&](Object& parent, const std::string& name, int line, float x, bool at_end) {
        const int row = at_end ? table.lines[line].back() : table.lines[line].front();
        auto [y, h] = stack(row, line, at_end);
        Object& m = add(s, parent, name);
        tl(m, x, y, kMarkerW, h);
        image(m, Color::white()).sprite = baked_sprite(
            static_cast<int>(kMarkerW), static_cast<int>(h), h * 0.5f, Color::white(), false);
        Object& num = add(s, m, "number");
        num.rect.stretch();
        label(num, std::to_string(line + 1), kBody, TextAlign::MiddleCenter, true, kInk);
        return &m;
    };
    for (int k = 0; k < n_lines; ++k) {
        Object& line_obj = add(s, lines, "line_" + std::to_string(k));
        line_obj.rect.stretch();
        auto& line = line_obj.add_component<SLot_Line>();
        auto& render = line_obj.add_component<engine::LineRenderer>();
        render.set_position_count(SLot_Line::point_count);
        render.enabled = false;
        line.line_render = &render;
        line.color_line = colors[static_cast<std::size_t>(k) % colors.size()];
        for (int r = 0; r < reels && r < static_cast<int>(table.lines[k].size()); ++r) {
            line.slot_item_check.emplace_back(board.cells[r][table.lines[k][r]]);
        }
        line.obj_line_start = marker(left, "line_start_" + std::to_string(k), k, kMarkerX, false);
        line.obj_line_end =
            marker(right, "line_end_" + std::to_string(k), k, kCabinetX + cab_w + 16, true);
        p.machine->slot_line.emplace_back(&line);
    }
    return board;
}

Object& stepper(Parts& p, Object& parent, const std::string& name, const std::string& caption,
                const std::string& minus, const std::string& plus, const std::string& field,
                std::function<void()> on_minus, std::function<void()> on_plus,
                Ref<engine::Text>& value, Ref<Object>& obj_minus, Ref<Object>& obj_plus) {
    Scene& s = *p.scene;
    Object& panel = add(s, parent, name);
    panel_bg(panel);
    Object& m = round_button(s, panel, minus, p.main, 56, "−", false, std::move(on_minus));
    m.rect.place({0, 0.5f}, {56, 56}, {16, 0}, {0, 0.5f});
    Object& cap = add(s, panel, "caption");
    hband(cap, 80, 80, 12, 28);
    label(cap, caption, kBody, TextAlign::MiddleCenter, false, kTextDim);
    Object& val = add(s, panel, field);
    hband(val, 80, 80, 40, 48);
    value = &label(val, "0", 36, TextAlign::MiddleCenter, true, kGold);
    Object& a = round_button(s, panel, plus, p.main, 56, "+", false, std::move(on_plus));
    a.rect.place({1, 0.5f}, {56, 56}, {-16, 0}, {1, 0.5f});
    obj_minus = &m;
    obj_plus = &a;
    return panel;
}

void build_steppers(Parts& p, Object& screen) {
    Object& row = add(*p.scene, screen, "steppers");
    Slot_Manager* m = p.machine;
    stepper(p, row, "bet_stepper", "BET", "obj_btn_remove_best", "obj_btn_add_best",
            "txt_amount_best", on_machine(m, [](Slot_Manager& s) { s.btn_remove_best(); }),
            on_machine(m, [](Slot_Manager& s) { s.btn_add_best(); }), m->txt_amount_best,
            m->obj_btn_remove_best, m->obj_btn_add_best);
    stepper(p, row, "line_stepper", "LINES", "obj_btn_remove_line", "obj_btn_add_line",
            "txt_number_line", on_machine(m, [](Slot_Manager& s) { s.btn_remove_line(); }),
            on_machine(m, [](Slot_Manager& s) { s.btn_add_line(); }), m->txt_number_line,
            m->obj_btn_remove_line, m->obj_btn_add_line);
}

// The face of a round picture button; its pictures carry their shadow.
engine::Image& round_face(Scene& s, Object& button_obj) {
    Object& face = add(s, button_obj, "face");
    face.rect.stretch(-kDiscPad, -kDiscPad, -kDiscPad, -kDiscPad);
    return image(face, Color::white());
}

void build_spin_row(Parts& p, Object& screen) {
    Scene& s = *p.scene;
    Slot_Manager* m = p.machine;
    Object& row = add(s, screen, "spin_row");

    Object& win = add(s, row, "panel_win");
    panel_bg(win);
    Object& cap = add(s, win, "caption");
    hband(cap, 8, 8, 12, 28);
    label(cap, "LAST WIN", kBody, TextAlign::MiddleCenter, false, kTextDim);
    Object& val = add(s, win, "txt_recent_wins_val");
    hband(val, 8, 8, 48, 48);
    m->txt_recent_wins_val = &label(val, "0", 36, TextAlign::MiddleCenter, true, kGold);

    const Color gold{1.0f, 0.78f, 0.28f, 1};
    m->sp_spin_on = picture("sp_spin_on", disc(192, p.main, gold, 12));
    m->sp_spin_off =
        picture("sp_spin_off", disc(192, {0.36f, 0.34f, 0.46f, 1}, {0.55f, 0.52f, 0.6f, 1}, 12));
    m->sp_spin_auto_on = picture("sp_spin_auto_on", disc(128, {0.16f, 0.13f, 0.34f, 1}, p.main, 8));
    m->sp_spin_auto_off = picture("sp_spin_auto_off", disc(128, gold, p.main, 8));

    Object& spin = add(s, row, "btn_spin");
    auto& spin_img = round_face(s, spin);
    spin_img.sprite = m->sp_spin_on;
    button(spin, &spin_img, on_games(p.games, [](Games& g) { g.btn_spin(); }));
    m->img_btn_spin = &spin_img;
    Object& spin_label = add(s, spin, "label");
    spin_label.rect.stretch(24, 24, 24, 24);
    label(spin_label, "SPIN", 44, TextAlign::MiddleCenter, true).min_font_size = kTitle;

    Object& autob = add(s, row, "btn_spin_auto");
    auto& auto_img = round_face(s, autob);
    auto_img.sprite = m->sp_spin_auto_on;
    button(autob, &auto_img, on_games(p.games, [](Games& g) { g.btn_spin_auto(); }));
    m->img_btn_spin_auto = &auto_img;
    Object& auto_label = add(s, autob, "label");
    auto_label.rect.stretch(12, 12, 12, 12);
    label(auto_label, "AUTO", kBody, TextAlign::MiddleCenter, true);
}

void build_small_buttons(Parts& p, Object& screen) {
    Scene& s = *p.scene;
    Object& row = add(s, screen, "small_buttons");
    struct Entry {
        const char* name;
        const char* emoji;
        const char* text;
        void (Games::*act)();
    };
    const Entry entries[] = {
        {"btn_show_reward_rules", "📜", "Rules", &Games::btn_show_reward_rules},
        {"btn_rank", "🏆", "Rank", &Games::btn_rank},
        {"btn_rate", "⭐", "Rate", &Games::btn_rate},
        {"btn_share", "📤", "Share", &Games::btn_share},
        {"btn_tavrik_app", "🎮", "Apps", &Games::btn_tavrik_app},
    };
    for (const auto& e : entries) {
        Object& b = add(s, row, e.name);
        auto& bg = panel_bg(b, 20);
        button(b, &bg, on_games(p.games, [act = e.act](Games& g) { (g.*act)(); }));
        Object& circle = add(s, b, "circle");
        circle.rect.place({0.5f, 1}, {64, 64}, {0, -8}, {0.5f, 1});
        panel_bg(circle, 32, p.main, false);
        Object& icon = add(s, circle, "icon");
        icon.rect.stretch(12, 12, 12, 12);  // 40 units: the emoji font's own steps of 8
        auto& img = image(icon, Color::white());
        img.sprite = engine::make_emoji_sprite(std::string(e.name) + "_icon", e.emoji);
        img.preserve_aspect = true;
        Object& text = add(s, b, "label");
        hband(text, 4, 4, 80, 32);
        label(text, e.text, kBody, TextAlign::MiddleCenter, false);
    }
}

// The prize that floats up from the middle of the screen and fades.
engine::Template effect_prize_template() {
    return [](Scene& s) {
        auto root = s.make_object("effect_prize");
        root->rect.place({0.5f, 0.5f}, {320, 208});
        auto& effect = root->add_component<Effect_prize>();
        auto& anim = root->add_component<engine::Animator>();
        Object& body = add(s, *root, "body");
        body.rect.stretch();
        Object& icon = add(s, body, "img_icon");
        icon.rect.place({0.5f, 1}, {112, 112}, {0, 0}, {0.5f, 1});
        auto& icon_img = image(icon, Color::white());
        icon_img.preserve_aspect = true;
        effect.img_icon = &icon_img;
        Object& pill = add(s, body, "pill");
        pill.rect.place({0.5f, 0}, {224, 80}, {0, 8}, {0.5f, 0});
        auto& pill_img = image(pill, {0.06f, 0.04f, 0.16f, 0.8f}, 40);
        pill_img.shadow = true;
        Object& msg = add(s, pill, "txt_msg");
        msg.rect.stretch(12, 4, 12, 4);
        auto& txt = label(msg, "", 48, TextAlign::MiddleCenter, true, kGold);
        txt.min_font_size = kTitle;
        effect.txt_msg = &txt;

        constexpr float kLength = 1.5f;
        Ref<Object> body_ref(&body);
        Ref<engine::Image> icon_ref(&icon_img), pill_ref(&pill_img);
        Ref<engine::Text> txt_ref(&txt);
        anim.add_clip(clip(
            "effect_prize_float", kLength, false,
            [=](Object&, float t) {
                const float p = clamp01(t / kLength);
                const float pop = p < 0.15f ? 0.6f + 0.5f * ease_out_back(p / 0.15f) : 1.1f;
                const float scale = p < 0.15f ? pop : 1.0f + 0.1f * clamp01(1 - (p - 0.15f) / 0.1f);
                const float a = p < 0.7f ? 1.0f : 1.0f - (p - 0.7f) / 0.3f;
                if (auto* b = body_ref.get()) {
                    b->rect.anchored_position = {0, 176 * ease_out_cubic(p)};
                    b->rect.local_scale = {scale, scale, 1};
                }
                set_alpha(icon_ref, a);
                set_alpha(pill_ref, 0.8f * a);
                if (auto* tx = txt_ref.get()) tx->color.a = a;
            },
            [e = Ref<Effect_prize>(&effect)] {
                if (e) e->stop_ani();
            }));
        anim.default_clip = "effect_prize_float";
        return root;
    };
}

void add_screen_clips(engine::Animator& anim, Ref<Object> motion, Ref<engine::Image> glow,
                      Ref<engine::Image> fade, Game_Ani* game_ani, Color main) {
    const float base_glow = 0.2f;
    auto rest = [=] {
        if (auto* m = motion.get()) {
            m->rect.anchored_position = {0, 0};
            m->rect.local_scale = {1, 1, 1};
        }
        if (auto* f = fade.get()) f->object().set_active(false);
    };
    constexpr float kIntro = 0.9f;
    anim.add_clip(clip(
        "game_ain_load", kIntro, false,
        [=](Object&, float t) {
            const float p = clamp01(t / kIntro);
            if (auto* m = motion.get()) {
                m->rect.anchored_position = {0, 120 * (1 - ease_out_back(p))};
            }
            if (auto* f = fade.get()) {
                const float a = 1 - clamp01(t / 0.55f);
                f->color.a = a;
                f->object().set_active(a > 0);
            }
            set_alpha(glow, base_glow * p);
        },
        [a = Ref<Game_Ani>(game_ani)] {
            if (a) a->stop_anim();
        }));
    anim.add_clip(clip("game_ain", 2.4f, true, [=](Object&, float t) {
        rest();
        set_alpha(glow, base_glow + 0.1f * std::sin(2 * kPi * t / 2.4f));
    }));
    // The pulse of a shown line goes back to rest without touching the lines,
    // which stay lit until the next spin.
    constexpr float kPulse = 0.5f;
    Ref<engine::Animator> self(&anim);
    anim.add_clip(clip(
        "game_ain_check_line", kPulse, false,
        [=](Object&, float t) {
            rest();
            const float w = std::sin(kPi * clamp01(t / kPulse));
            if (auto* g = glow.get()) {
                g->color = with_alpha(mix(main, Color::white(), 0.3f * w), base_glow + 0.7f * w);
                g->object().rect.local_scale = {1 + 0.025f * w, 1 + 0.025f * w, 1};
            }
        },
        [self] {
            if (self) self->play("game_ain");
        }));
}

// Desktop keys of the game screen: Space spins, A toggles auto mode, while
// no window is open over the screen.
class Game_Keys : public engine::Component {
  public:
    Ref<Games> games;
    Ref<Tavrik> hub;

    void update(float) override {
        const engine::Input* input = platform().input;
        if (!input || !games) return;
        if (auto* h = hub.get()) {
            for (const auto& w : h->list_Window) {
                if (w) return;
            }
        }
        if (input->get_key_down("Space")) games->btn_spin();
        if (input->get_key_down("A")) games->btn_spin_auto();
    }
};

engine::SpritePtr symbol_sprite(const GameConfig& config, const std::string& name,
                                const std::string& emoji) {
    if (config.make_picture) {
        const int size =
            static_cast<int>(std::lround(kSymbolSize * std::max(1.0f, config.picture_scale)));
        if (auto sp = config.make_picture(name, emoji, size)) return sp;
    }
    return engine::make_emoji_sprite(name, emoji);
}

}  // namespace

const std::array<Symbol_Theme, 3>& symbol_themes() {
    static const std::array<Symbol_Theme, 3> themes{{
        {"theme_a",
         {"cherries", "lemon", "orange", "grapes", "watermelon", "bell", "star", "diamond",
          "seven"},
         {"🍒", "🍋", "🍊", "🍇", "🍉", "🔔", "⭐", "💎", "7️⃣"}},
        {"theme_b",
         {"mouse", "rabbit", "cat", "dog", "fox", "panda", "tiger", "lion", "dragon"},
         {"🐭", "🐰", "🐱", "🐶", "🦊", "🐼", "🐯", "🦁", "🐲"}},
        {"theme_c",
         {"moon", "earth", "ringed planet", "comet", "satellite", "flying saucer", "rocket",
          "alien", "glowing star"},
         {"🌙", "🌍", "🪐", "☄️", "🛰️", "🛸", "🚀", "👽", "🌟"}},
    }};
    return themes;
}

const std::vector<Color32>& pay_line_colors() {
    static const std::vector<Color32> colors{
        {255, 77, 77, 255},  {255, 196, 0, 255},   {76, 217, 100, 255},
        {41, 182, 246, 255}, {224, 64, 251, 255},  {255, 138, 61, 255},
        {0, 229, 196, 255},  {140, 150, 255, 255}, {198, 255, 61, 255},
    };
    return colors;
}

Game_Scene build_game_scene(Scene& scene, const GameConfig& config) {
    const Slot_Table& table = game_slot_table();
    Game_Scene out;

    // ---- "Tavrik" ----
    Tavrik& hub = create_tavrik(scene);
    hub.os_app = OS::Window;
    hub.store_public = Store::Tavrik_store;
    hub.type_app = TypeApp::Game;
    hub.Dezezozaviv_AppId = kAppRecordId;
    hub.color_highlight = config.color_highlight;
    hub.mainhost = config.mainhost;
    hub.key_api_rest_firestore = config.api_key;
    if (Tavrik_Server* server = hub.server.get()) {
        server->base_url = config.docstore_url;
        server->projectId = config.project_id;
    }
    out.hub = &hub;

    // ---- "Game" ----
    Object& game = scene.create("Game");
    auto& games = game.add_component<Games>();
    auto& machine = game.add_component<Slot_Manager>();
    auto& shop = game.add_component<Shop_Manager>();
    auto& game_ani = game.add_component<Game_Ani>();
    games.tavrik = &hub;
    games.slot_manager = &machine;
    games.game_ani = &game_ani;
    games.sp_reward_rules = engine::make_emoji_sprite("sp_reward_rules", "📜");
    const engine::AudioClipPtr clips[6] = {synth_spin(),    synth_reel_stop(), synth_line_win(),
                                           synth_refusal(), synth_coins(),     synth_background()};
    for (std::size_t i = 0; i < games.sound.size(); ++i) {
        auto& src = game.add_component<engine::AudioSource>();
        src.clip = clips[i];
        if (i == Games::sound_music) {
            src.loop = true;
            src.volume = 0.45f;
        }
        games.sound[i] = &src;
    }
    out.games = &games;
    out.machine = &machine;
    out.shop = &shop;
    out.game_ani = &game_ani;

    // Symbol table and themes.
    std::array<Slot_Sprite_List, 3> pictures;
    std::array<std::vector<std::string>, 3> names;
    for (std::size_t t = 0; t < symbol_themes().size(); ++t) {
        const Symbol_Theme& theme = symbol_themes()[t];
        auto list = std::make_shared<std::vector<engine::SpritePtr>>();
        for (std::size_t i = 0; i < table.scores.size(); ++i) {
            const std::size_t k = i % theme.emoji.size();
            list->push_back(symbol_sprite(config, std::string(theme.id) + "_" + theme.names[k],
                                          theme.emoji[k]));
            names[t].emplace_back(theme.names[k]);
        }
        pictures[t] = std::move(list);
    }
    machine.list_sp_item_slot = pictures[0];
    machine.list_score_item_slot = std::make_shared<std::vector<std::int32_t>>(table.scores);
    machine.list_name_item_slot = names[0];
    machine.effect_prize_prefab = effect_prize_template();

    shop.list_sp_themea = pictures[0];
    shop.list_sp_themeb = pictures[1];
    shop.list_sp_themec = pictures[2];
    shop.list_name_themea = names[0];
    shop.list_name_themeb = names[1];
    shop.list_name_themec = names[2];
    shop.sp_icon_shop = engine::make_emoji_sprite("sp_icon_shop", "🛒");
    shop.sp_icon_coin_shop = engine::make_emoji_sprite("sp_icon_coin_shop", "🪙");
    shop.sp_icon_theme_shop = engine::make_emoji_sprite("sp_icon_theme_shop", "🎨");
    shop.sp_icon_ads = engine::make_emoji_sprite("sp_icon_ads", "📺");
    struct Item {
        const char* emoji;
        const char* name;
        const char* tip;
        bool ads;
        Item_Shop_Type type;
        Item_Shop_Category cat;
    };
    const Item items[] = {
        {"🪙", "1,000 coins", "A small purse to keep spinning", false, Item_Shop_Type::coin_a,
         Item_Shop_Category::coin},
        {"💰", "5,000 coins", "A bag of coins for a few bold bets", true, Item_Shop_Type::coin_b,
         Item_Shop_Category::coin},
        {"🏦", "99,999 coins", "The vault: bet big for a long time", true, Item_Shop_Type::coin_c,
         Item_Shop_Category::coin},
        {"🍒", "Fruit", "Classic fruit machine symbols", false, Item_Shop_Type::theme_a,
         Item_Shop_Category::theme},
        {"🐯", "Animals", "From a little mouse to the dragon", true, Item_Shop_Type::theme_b,
         Item_Shop_Category::theme},
        {"🚀", "Space", "Moons, planets, rockets and aliens", true, Item_Shop_Type::theme_c,
         Item_Shop_Category::theme},
    };
    for (const Item& it : items) {
        shop.list_icon_item.push_back(
            engine::make_emoji_sprite(std::string("item_") + it.name, it.emoji));
        shop.list_name_item.emplace_back(it.name);
        shop.list_tip_item.emplace_back(it.tip);
        shop.list_buy_item.push_back(it.ads);
        shop.list_type_item.push_back(it.type);
        shop.list_category_item.push_back(it.cat);
    }

    // ---- "Canvas" and the game screen ----
    Object& canvas = create_canvas(scene);
    Object& screen = add(scene, canvas, "game_screen");
    screen.rect.stretch();
    out.screen = &screen;

    // A flat opaque fill costs the renderer next to nothing; the purple glow
    // at the top is a picture of the screen's width.
    Object& bg = add(scene, screen, "background");
    bg.rect.stretch();
    image(bg, kBackground, 0, true);
    Object& top_glow = add(scene, bg, "background_glow");
    top_glow.rect.anchor_min = {0, 1};
    top_glow.rect.anchor_max = {1, 1};
    top_glow.rect.pivot = {0.5f, 1};
    top_glow.rect.size_delta = {0, kGlowHeight};
    image(top_glow, Color::white());  // its picture comes with the layout

    const Color main = engine::to_color(config.color_highlight);
    Parts parts{&scene, main, &games, &machine, &shop, &game_ani};
    build_top_bar(parts, screen);
    build_stats(parts, screen);
    build_msg_board(parts, screen);
    Board board = build_board(parts, screen, table);
    build_steppers(parts, screen);
    build_spin_row(parts, screen);
    build_small_buttons(parts, screen);

    Object& effects = add(scene, screen, "area_body_all_effect");
    effects.rect.stretch();
    machine.area_body_all_effect = &effects;

    Object& fade = add(scene, screen, "intro_fade");
    fade.rect.stretch();
    auto& fade_img = image(fade, {0.02f, 0.01f, 0.06f, 0});
    fade.set_active(false);

    auto& keys = screen.add_component<Game_Keys>();
    keys.games = &games;
    keys.hub = &hub;

    auto& anim = screen.add_component<engine::Animator>();
    game_ani.ani = &anim;
    Object* motion = screen.find_child("board_area/board_motion");
    Object* glow = screen.find_child("board_area/board_motion/frame_glow");
    add_screen_clips(anim, Ref<Object>(motion),
                     Ref<engine::Image>(glow ? glow->get_component<engine::Image>() : nullptr),
                     Ref<engine::Image>(&fade_img), &game_ani, main);

    // The board the scene starts with, before any theme is loaded: every
    // symbol of the first theme in a fixed pattern.
    const int symbols = static_cast<int>(table.scores.size());
    for (int r = 0; r < table.reels; ++r) {
        if (auto* reel = machine.slots[static_cast<std::size_t>(r)].get()) {
            reel->list_sp_item_slot = machine.list_sp_item_slot;
            reel->list_score_item_slot = machine.list_score_item_slot;
        }
        for (int row = 0; row < table.rows; ++row) {
            const int type = (r * 2 + row * 4 + 1) % symbols;
            board.cells[r][row]->load((*pictures[0])[type], type, table.scores[type]);
        }
    }

    layout_game_screen(scene);
    return out;
}

void layout_game_screen(Scene& scene) {
    Object* screen = scene.find_path("Canvas/game_screen");
    if (!screen) return;
    const engine::Vec2 size = scene.screen_size();
    const bool landscape = size.x > size.y;
    auto at = [screen](const char* path, float x, float y, float w, float h) {
        tl(screen->find_child(path), x, y, w, h);
    };

    if (!landscape) {
        at("top_bar", 0, 16, size.x, 80);
        at("top_bar/btn_user", 24, 0, 80, 80);
        at("top_bar/title", 120, 0, 384, 80);
        at("top_bar/btn_shop", size.x - 200, 0, 80, 80);
        at("top_bar/btn_setting", size.x - 104, 0, 80, 80);
        at("stats", 24, 112, 672, 88);
        at("msg_board", 24, 216, 672, 128);
        at("board_area", 0, 360, 720, 400);
        at("steppers", 24, 776, 672, 104);
        at("steppers/bet_stepper", 0, 0, 328, 104);
        at("steppers/line_stepper", 344, 0, 328, 104);
        at("spin_row", 24, 896, 672, 192);
        at("spin_row/panel_win", 8, 40, 192, 112);
        at("spin_row/btn_spin", 240, 0, 192, 192);
        at("spin_row/btn_spin_auto", 504, 32, 128, 128);
        at("small_buttons", 48, 1112, 624, 120);
    } else {
        at("top_bar", 0, 16, size.x, 80);
        at("top_bar/btn_user", 24, 0, 80, 80);
        at("top_bar/title", 120, 0, 256, 80);
        at("top_bar/btn_shop", size.x - 200, 0, 80, 80);
        at("top_bar/btn_setting", size.x - 104, 0, 80, 80);
        at("stats", 392, 12, 672, 88);
        at("msg_board", 24, 120, 672, 128);
        at("board_area", 0, 264, 720, 400);
        at("steppers", 728, 176, 528, 104);
        at("steppers/bet_stepper", 0, 0, 256, 104);
        at("steppers/line_stepper", 272, 0, 256, 104);
        at("spin_row", 728, 304, 528, 192);
        at("spin_row/panel_win", 0, 40, 152, 112);
        at("spin_row/btn_spin", 168, 0, 192, 192);
        at("spin_row/btn_spin_auto", 392, 32, 128, 128);
        at("small_buttons", 736, 528, 512, 120);
    }
    if (Object* row = screen->find_child("small_buttons")) {
        const float w = landscape ? 96 : 112, gap = landscape ? 8 : 16;
        for (std::size_t k = 0; k < row->child_count(); ++k) {
            tl(row->child(k), k * (w + gap), 0, w, 120);
        }
    }
    // The glow at the screen's width, so it is copied without scaling.
    if (Object* glow = screen->find_child("background/background_glow")) {
        static std::map<int, engine::SpritePtr> glows;
        const int w = static_cast<int>(size.x);
        auto& sp = glows[w];
        if (!sp) {
            sp = picture("background_glow",
                         vgradient(w, static_cast<int>(kGlowHeight), {0.17f, 0.06f, 0.33f, 1},
                                   with_alpha(kBackground, 0)));
        }
        glow->get_component<engine::Image>()->sprite = sp;
    }
    bake_panels(*screen);
    if (Object* game = scene.find("Game")) {
        if (auto* m = game->get_component<Slot_Manager>()) m->onload_all_line();
    }
}

}  // namespace app
