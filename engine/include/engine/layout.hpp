#pragma once
// Rectangles of objects on the logical screen, from their rect transforms,
// the layout groups of their parents and scroll positions.
#include <vector>

#include "engine/object.hpp"
#include "engine/types.hpp"

namespace engine {

// The rectangles of every child of `parent`, whose own rectangle is `parent_rect`.
// Inactive children get their rect transform's rectangle but take no place in a layout.
std::vector<Rect> child_rects(const Object& parent, const Rect& parent_rect);
// Rectangle of a top-level object (it fills the screen's rectangle as its parent).
Rect root_rect(const Object& root, Vec2 screen);
// The rectangle of one child placed by its rect transform alone.
Rect place_in(const RectTransform& rt, const Rect& parent_rect, Vec2 size_override = {-1, -1});
// Writes, below `obj` (whose rectangle is `obj_rect`), the placement that
// each layout group gives its active children into their rect transforms:
// anchored at the parent's top-left corner, with the placed size, so that
// positions read from them match what is drawn.
void write_layout(Object& obj, const Rect& obj_rect);
// The same for one object's subtree, from its current rectangle.
void write_layout(Object& obj);
// Height (or width for a horizontal list) that a content-fitting group needs.
Vec2 preferred_size(const Object& obj, float own_width, float own_height);

Vec2 screen_to_world(Vec2 screen_point, Vec2 screen);
Vec2 world_to_screen(Vec2 world_point, Vec2 screen);

}  // namespace engine
