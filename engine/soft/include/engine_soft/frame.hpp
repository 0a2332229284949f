#pragma once
// Where every active object of a scene is on the logical screen this frame:
// layout rectangles, scale and rotation, scroll-view clips and draw order.
// Drawing and hit-testing both read the same frame, so what is hit is what is
// seen. A frame holds raw object pointers: build it again after a tick.
#include <array>
#include <optional>
#include <vector>

#include "engine/engine.hpp"

namespace engine_soft {

using engine::Rect;
using engine::Vec2;

// Affine map of logical screen points: (x, y) -> (a x + c y + e, b x + d y + f).
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // This map applied after `o`.
    Affine operator*(const Affine& o) const;
    std::optional<Affine> inverse() const;
    bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }

    static Affine translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
    static Affine scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Affine rotate(float degrees);
};

struct FrameItem {
    engine::Object* object = nullptr;
    Rect rect;     // layout rectangle, before scale and rotation
    Affine xform;  // from layout space to the screen (own and ancestors' scale and rotation)
    std::optional<Rect> clip;  // the scroll views above, intersected
    int parent = -1;           // index of the parent's item
    int end = 0;               // one past the last item of this subtree
};

struct Frame {
    Vec2 screen;
    std::vector<FrameItem> items;  // active objects, parents before children, in draw order

    const FrameItem* find(const engine::Object* o) const;
};

// The scene's selected object (keyboard and gamepad focus) comes after its
// siblings and a little larger, as it is drawn and hit.
Frame build_frame(const engine::Scene& scene);
// The four corners of an item's rectangle on the screen: bottom-left,
// bottom-right, top-right, top-left.
std::array<Vec2, 4> screen_corners(const FrameItem& item);
std::array<Vec2, 4> screen_corners(const Affine& m, const Rect& r);
// Axis-aligned bounds of the item on the screen (before clipping).
Rect screen_bounds(const FrameItem& item);
// Whether a screen point falls on the item: inside its turned rectangle and its clip.
bool item_contains(const FrameItem& item, Vec2 p);

std::optional<Rect> intersect(const Rect& a, const Rect& b);

// Takes pointer events: objects with a raycast-target Image or an
// interactive widget.
bool is_raycast_target(const engine::Object& o);
// Topmost raycast target under the point, in reverse draw order; -1 for none.
int hit_test(const Frame& frame, Vec2 p);

// Rows of an expanded dropdown's option list: under the dropdown, or above it
// when the screen has no room below.
struct DropdownList {
    Rect panel;
    std::vector<Rect> rows;
};
DropdownList dropdown_list(const FrameItem& item, const engine::Dropdown& dd, Vec2 screen);

// The slider's geometry inside its rectangle: the handle travels between
// `x0` and `x1` at height `y`, with radius `radius`.
struct SliderGeometry {
    float x0, x1, y, radius, track_height;
};
SliderGeometry slider_geometry(const Rect& r);

}  // namespace engine_soft
