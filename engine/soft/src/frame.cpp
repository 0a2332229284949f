/*
 * Flattens the shown objects of a scene into one list of items, parents before children and later
 * items on top, and answers geometry questions from it. build_frame descends from each root
 * through add_item, which hands clip and transform down to the children. Item rects stay in
 * untransformed layout units with y pointing up; screen_corners and screen_bounds carry them to
 * the screen, and item_contains takes a point the other way for hit_test.
 */
#include "engine_soft/frame.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine_soft/kinds.hpp"

namespace engine_soft {

using engine::Object;

// The right-hand transform acts first: translate(10, 0) * scale(2, 2) takes x = 3 to 16, not 26.
Affine Affine::operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,     a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
}

std::optional<Affine> Affine::inverse() const {
    float det = a * d - b * c;
    // A scale of 0 on either axis gives a zero determinant and no way back; NaN and infinity also
    // stop here.
    if (std::fabs(det) < 1e-12f || !std::isfinite(det)) return std::nullopt;
    float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return Affine{ia, ib, ic, id, -(ia * e + ic * f), -(ib * e + id * f)};
}

Affine Affine::rotate(float degrees) {
    float r = degrees * std::numbers::pi_v<float> / 180.0f;
    float cs = std::cos(r), sn = std::sin(r);
    return {cs, sn, -sn, cs, 0, 0};
}

const FrameItem* Frame::find(const Object* o) const {
    // Asked a few times per input event, so a scan beats keeping a map of
    // every item every frame.
    for (const FrameItem& it : items) {
        if (it.object == o) return &it;
    }
    return nullptr;
}

// Rects that only touch do not intersect: x from 0 to 10 against 10 to 15 gives x0 = x1 and no
// result.
std::optional<Rect> intersect(const Rect& a, const Rect& b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

namespace {

bool shown(const Object& o) {
    return o.active_self() && !o.destroyed();
}

Affine local_transform(const Object& o, const Rect& r) {
    const auto& rt = o.rect;
    if (rt.rotation == 0 && rt.local_scale.x == 1 && rt.local_scale.y == 1) return {};
    // Read right to left: the pivot moves to the origin, scale and rotation act there, and it
    // moves back, so the pivot stays put.
    float px = r.x + r.w * rt.pivot.x, py = r.y + r.h * rt.pivot.y;
    return Affine::translate(px, py) * Affine::rotate(rt.rotation) *
           Affine::scale(rt.local_scale.x, rt.local_scale.y) * Affine::translate(-px, -py);
}

// The selected object grows about its centre by this many units on its
// longer side (by at most kSelectedGrowMost), as far as its clip and the
// screen leave room.
constexpr float kSelectedGrow = 8;
constexpr float kSelectedGrowMost = 1.12f;

Affine selected_growth(const FrameItem& item, Vec2 screen) {
    const Rect b = screen_bounds(item);
    const float hw = b.w * 0.5f, hh = b.h * 0.5f;
    // The negated comparisons make NaN sizes leave here too, before the divisions below.
    if (!(hw > 0) || !(hh > 0) || !std::isfinite(hw + hh)) return {};
    std::optional<Rect> room = Rect{0, 0, screen.x, screen.y};
    if (item.clip) room = intersect(*item.clip, *room);
    if (!room) return {};
    const float cx = b.x + hw, cy = b.y + hh;
    // A 200 by 100 item has hw = 100, so g = 1.08 and each end moves out 8 units; a 40 by 40 one
    // would get 1.4 and is held to 1.12.
    float g = std::min(kSelectedGrowMost, 1 + kSelectedGrow / std::max(hw, hh));
    // Each ratio is the scale at which that side meets the edge of the room. A side already
    // touching gives 1, which means no growth at all.
    g = std::min({g, (cx - room->x) / hw, (room->x + room->w - cx) / hw, (cy - room->y) / hh,
                  (room->y + room->h - cy) / hh});
    if (!(g > 1)) return {};
    return Affine::translate(cx, cy) * Affine::scale(g, g) * Affine::translate(-cx, -cy);
}

// `clip` and `parent_xform` are what the parent hands its children.
void add_item(Frame& frame, Object& o, const Rect& r, int parent, const std::optional<Rect>& clip,
              const Affine& parent_xform, const Object* selected) {
    FrameItem item;
    item.object = &o;
    item.rect = r;
    item.parent = parent;
    const Affine own = local_transform(o, r);
    item.xform = own.is_identity() ? parent_xform : parent_xform * own;
    item.clip = clip;
    if (&o == selected) {
        // Growth is worked out in screen space from the transform just set, so it multiplies on
        // the left; the children inherit it.
        const Affine grow = selected_growth(item, frame.screen);
        if (!grow.is_identity()) item.xform = grow * item.xform;
    }
    const int me = static_cast<int>(frame.items.size());
    frame.items.push_back(item);

    const auto& kids = o.children();
    if (!kids.empty()) {
        const Affine xform = item.xform;
        std::optional<Rect> kid_clip = clip;
        if (auto* sr = o.get_component<engine::ScrollRect>(); sr && sr->enabled) {
            // The view limits the children, not the item itself, and a rotated view clips to its
            // axis-aligned bounds.
            Rect view = screen_bounds(item);
            // An empty clip hides everything below it.
            kid_clip = clip ? intersect(*clip, view).value_or(Rect{view.x, view.y, 0, 0}) : view;
        }
        auto rects = engine::child_rects(o, r);
        // The selected child after its siblings: none of them covers it.
        std::size_t last = kids.size();
        for (std::size_t i = 0; i < kids.size(); ++i) {
            if (kids[i].get() == selected) {
                last = i;
            } else if (shown(*kids[i])) {
                add_item(frame, *kids[i], rects[i], me, kid_clip, xform, selected);
            }
        }
        if (last < kids.size() && shown(*kids[last]))
            add_item(frame, *kids[last], rects[last], me, kid_clip, xform, selected);
    }
    // Looked up again by index because the recursion may have moved the vector's storage. The
    // subtree is now the half-open range from me to end.
    frame.items[static_cast<std::size_t>(me)].end = static_cast<int>(frame.items.size());
}

}  // namespace

Frame build_frame(const engine::Scene& scene) {
    Frame frame;
    frame.screen = scene.screen_size();
    frame.items.reserve(512);
    for (auto& root : scene.roots()) {
        if (shown(*root)) {
            add_item(frame, *root, engine::root_rect(*root, frame.screen), -1, std::nullopt, {},
                     scene.selected());
        }
    }
    return frame;
}

std::array<Vec2, 4> screen_corners(const Affine& m, const Rect& r) {
    return {m.apply({r.x, r.y}), m.apply({r.x + r.w, r.y}), m.apply({r.x + r.w, r.y + r.h}),
            m.apply({r.x, r.y + r.h})};
}

std::array<Vec2, 4> screen_corners(const FrameItem& item) {
    return screen_corners(item.xform, item.rect);
}

Rect screen_bounds(const FrameItem& item) {
    if (item.xform.is_identity()) return item.rect;
    auto c = screen_corners(item);
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (auto& p : c) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// The clip is in screen space and tests the point as it is; the rect is in layout space, so the
// point goes back through the inverse. An item with no inverse is never hit.
bool item_contains(const FrameItem& item, Vec2 p) {
    if (item.clip && !item.clip->contains(p)) return false;
    if (item.xform.is_identity()) return item.rect.contains(p);
    auto inv = item.xform.inverse();
    return inv && item.rect.contains(inv->apply(p));
}

bool is_raycast_target(const Object& o) {
    for (auto& c : o.components()) {
        if (c->enabled && kind_row(c->widget_kind()).hit(*c) != Hit::None) return true;
    }
    return false;
}

// Runs from the topmost item down, so a child wins over its parent; items that take no hits let
// the point through. Returns an index, or -1.
int hit_test(const Frame& frame, Vec2 p) {
    for (int i = static_cast<int>(frame.items.size()) - 1; i >= 0; --i) {
        const FrameItem& it = frame.items[i];
        if (is_raycast_target(*it.object) && item_contains(it, p)) return i;
    }
    return -1;
}

DropdownList dropdown_list(const FrameItem& item, const engine::Dropdown& dd, Vec2 screen) {
    constexpr float pad = 8;
    Rect b = screen_bounds(item);
    // With no options the panel keeps the height of one row and the division below never sees
    // zero.
    int n = std::max<int>(1, static_cast<int>(dd.options.size()));
    float row = std::max(1.0f, b.h);
    float need = n * row + 2 * pad;
    float below = b.y, above = screen.y - (b.y + b.h);
    // For a 30 high box at y = 100 on a 400 high screen, five options need 166 against 100 below
    // and 270 above, so the list opens upward. Ten would need 316, and the rows shrink to 25.4.
    bool down = need <= below || below >= above;
    float room = down ? below : above;
    if (need > room) row = std::max(1.0f, (room - 2 * pad) / n);
    float h = n * row + 2 * pad;
    DropdownList out;
    out.panel = {b.x, down ? b.y - h : b.y + b.h, b.w, h};
    // Rows are laid from the top down, so rows[i] belongs to options[i].
    float top = out.panel.y + h - pad;
    for (int i = 0; i < static_cast<int>(dd.options.size()); ++i) {
        out.rows.push_back({b.x + pad, top - (i + 1) * row, b.w - 2 * pad, row});
    }
    return out;
}

SliderGeometry slider_geometry(const Rect& r) {
    // Insetting both ends by the radius keeps a circle centred at either end within the width: 200
    // by 40 gives radius 20 and ends at 20 and 180.
    float radius = std::max(1.0f, std::min(r.h * 0.5f, r.w * 0.25f));
    return {r.x + radius, r.x + r.w - radius, r.y + r.h * 0.5f, radius,
            std::max(4.0f, r.h * 0.35f)};
}

}  // namespace engine_soft
