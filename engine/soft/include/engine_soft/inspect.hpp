#pragma once
// What automation and tests read of a scene: objects by path, what their
// widgets show, and the layout's problems.
#include <optional>
#include <string_view>

#include "engine/engine.hpp"
#include "engine_soft/frame.hpp"
#include "engine_soft/text.hpp"

namespace engine_soft {

// A path is object names from a top-level object, separated by "/". Where
// one parent has several children of the same name, "name[n]" picks the
// n-th of them, counting from 0 in child order ("Canvas/Box Setting/panel/
// body/obj_list/area_list_contain/Item_Box[2]"); a plain name is the first
// that leads to a match. A child whose own name ends in "[n]" is found by
// that name first.

// Below `root`:
// - texts that do not fit their rectangle even at their smallest size;
// - pairs of active buttons whose rectangles overlap (leaving out a button
//   covered by something that is not a button, such as a dialog's backdrop);
// - drawn lines of text, controls (buttons, fields, sliders, dropdowns) and
//   faces that take presses (window panels) reaching outside the screen, or
//   outside the top-level object where that is smaller (a canvas that leaves
//   room for a banner); what a scroll view clips away does not count;
// - pairs of texts whose drawn lines run into each other, unless a face
//   drawn later covers one of them;
// - drawn lines of text reaching beyond the button or face they are read on
//   (the nearest of the text's object and its parents that is a button or
//   paints an image).
// {"texts":[{"path","text","font_size","needed":[w,h],"rect":[w,h]}],
//  "overlaps":[{"a","b","area"}], "offscreen":[{"path","rect":[x,y,w,h]}],
//  "crowded":[{"a","b","area"}],
//  "overflows":[{"path","text","ink":[x,y,w,h],"box","box_rect":[x,y,w,h]}]}
engine::Json layout_problems(const engine::Scene& scene, Fonts& fonts, const engine::Object& root);

// Where a text's lines are drawn on the screen, as the renderer places them
// in its rectangle; none for a text that shows nothing.
std::optional<engine::Rect> text_ink_bounds(Fonts& fonts, const FrameItem& item,
                                            const engine::Text& t);

// An object and what its widgets show, to `depth` levels of children (-1: all).
engine::Json dump_object(const engine::Object& obj, int depth = -1);

// The object at an automation path (see above), or none.
engine::Object* object_at_path(const engine::Scene& scene, std::string_view path);

}  // namespace engine_soft
