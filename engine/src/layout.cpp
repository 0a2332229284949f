/*
 * Computes rectangles for a tree of objects, with y growing upwards. A child's rectangle comes
 * either from its own anchors or, when the parent has a LayoutGroup, from its turn in a column,
 * row or grid; groups that fit their content are measured first, recursively. Measuring and
 * placing leave the objects untouched, while write_layout stores group results back into the rect
 * transforms on its way down. Two small conversions link screen pixels to world units.
 */
#include "engine/layout.hpp"

#include <algorithm>
#include <cmath>

#include "engine/scene.hpp"
#include "engine/widgets.hpp"

namespace engine {

// The anchors span a region of the parent, size_delta is added to its size, and the pivot point is
// where the result hangs. In a 100 x 100 parent at the origin, anchors and pivot of 0.5 with a 40
// x 20 size_delta give x = 50 - 20 = 30 and y = 50 - 10 = 40.
Rect place_in(const RectTransform& rt, const Rect& p, Vec2 size_override) {
    float ax0 = p.x + rt.anchor_min.x * p.w, ay0 = p.y + rt.anchor_min.y * p.h;
    float ax1 = p.x + rt.anchor_max.x * p.w, ay1 = p.y + rt.anchor_max.y * p.h;
    float w = (ax1 - ax0) + rt.size_delta.x;
    float h = (ay1 - ay0) + rt.size_delta.y;
    // A negative override keeps the computed length, so each axis can be replaced alone; zero is a
    // real size.
    if (size_override.x >= 0) w = size_override.x;
    if (size_override.y >= 0) h = size_override.y;
    // Taken from the anchor region, not from the final size, so an override grows or shrinks the
    // rectangle around its pivot.
    float px = ax0 + (ax1 - ax0) * rt.pivot.x + rt.anchored_position.x;
    float py = ay0 + (ay1 - ay0) * rt.pivot.y + rt.anchored_position.y;
    return {px - rt.pivot.x * w, py - rt.pivot.y * h, w, h};
}

Rect root_rect(const Object& root, Vec2 screen) {
    return place_in(root.rect, Rect{0, 0, screen.x, screen.y});
}

namespace {

// Only the object's own flag counts here, not its ancestors'. Those that fail get no slot and no
// spacing.
bool takes_place(const Object& o) {
    return o.active_self() && !o.destroyed();
}

// Size a child asks for inside a layout: its own size_delta, or what its
// own content needs when it fits its content.
Vec2 child_size(const Object& c, float cross) {
    Vec2 s = c.rect.size_delta;
    // Fitting replaces just the length along the child's own direction: width for a horizontal
    // group, height for a vertical one or a grid. The other length stays as set.
    if (auto* lg = c.get_component<LayoutGroup>(); lg && lg->fit_content) {
        Vec2 pref = preferred_size(c, cross, cross);
        if (lg->kind == LayoutGroup::Kind::Horizontal) {
            s.x = pref.x;
        } else {
            s.y = pref.y;
        }
    }
    return s;
}

// A fixed count wins over the width. Otherwise at least one column is returned, which also keeps
// the callers' divisions by it valid.
int grid_columns(const LayoutGroup& lg, float width) {
    if (lg.constraint_count > 0) return lg.constraint_count;
    // n columns have n - 1 gaps, so one extra gap is added before dividing. With no padding, width
    // 320, cells of 100 and gaps of 10, that is 330 / 110 = 3 columns.
    float avail = width - lg.padding.left - lg.padding.right + lg.grid_spacing.x;
    int n = static_cast<int>(std::floor(avail / (lg.cell_size.x + lg.grid_spacing.x)));
    return std::max(1, n);
}

}  // namespace

// Measures along the group's direction and hands the given length back for the other one. Nested
// fitting groups come back here through child_size. Without a group the answer is simply
// size_delta.
Vec2 preferred_size(const Object& obj, float own_width, float own_height) {
    auto* lg = obj.get_component<LayoutGroup>();
    if (!lg) return obj.rect.size_delta;
    int n = 0;
    float sum = 0;
    for (auto& c : obj.children()) {
        if (!takes_place(*c)) continue;
        Vec2 s = child_size(*c, lg->kind == LayoutGroup::Kind::Vertical
                                    ? own_width - lg->padding.left - lg->padding.right
                                    : own_height - lg->padding.top - lg->padding.bottom);
        sum += lg->kind == LayoutGroup::Kind::Horizontal ? s.x : s.y;
        ++n;
    }
    switch (lg->kind) {
        case LayoutGroup::Kind::Vertical:
            return {own_width,
                    lg->padding.top + lg->padding.bottom + sum + lg->spacing * std::max(0, n - 1)};
        case LayoutGroup::Kind::Horizontal:
            return {lg->padding.left + lg->padding.right + sum + lg->spacing * std::max(0, n - 1),
                    own_height};
        case LayoutGroup::Kind::Grid: {
            int cols = grid_columns(*lg, own_width);
            // Rounds up: 7 children in 3 columns make (7 + 2) / 3 = 3 rows, and no children make
            // 0.
            int rows = (n + cols - 1) / cols;
            return {own_width, lg->padding.top + lg->padding.bottom + rows * lg->cell_size.y +
                                   lg->grid_spacing.y * std::max(0, rows - 1)};
        }
    }
    return obj.rect.size_delta;
}

// The result runs parallel to children(), inactive and destroyed ones included, so callers can
// index both with the same number.
std::vector<Rect> child_rects(const Object& parent, const Rect& pr) {
    const auto& kids = parent.children();
    std::vector<Rect> out(kids.size());
    auto* lg = parent.get_component<LayoutGroup>();
    auto* sr = parent.get_component<ScrollRect>();
    Object* content = sr ? sr->content.get() : nullptr;

    // Children placed by their own rect transforms (and content-fitting ones
    // get their fitted size).
    auto own_place = [&](const Object& c) {
        // The first placement supplies the width and height to measure the content with; the
        // second applies the fitted length around the same pivot.
        Rect r = place_in(c.rect, pr);
        if (auto* clg = c.get_component<LayoutGroup>(); clg && clg->fit_content) {
            Vec2 pref = preferred_size(c, r.w, r.h);
            Vec2 ov{-1, -1};
            if (clg->kind == LayoutGroup::Kind::Horizontal) {
                ov.x = pref.x;
            } else {
                ov.y = pref.y;
            }
            r = place_in(c.rect, pr, ov);
        }
        return r;
    };

    if (!lg) {
        for (std::size_t i = 0; i < kids.size(); ++i) out[i] = own_place(*kids[i]);
    } else {
        const Padding& pad = lg->padding;
        std::vector<std::size_t> placed;
        for (std::size_t i = 0; i < kids.size(); ++i) {
            if (takes_place(*kids[i])) {
                placed.push_back(i);
            } else {
                // Takes no slot in the group but still needs a rectangle, as every index of the
                // result is read.
                out[i] = own_place(*kids[i]);
            }
        }
        if (lg->kind == LayoutGroup::Kind::Grid) {
            int cols = grid_columns(*lg, pr.w);
            float row_w = cols * lg->cell_size.x + (cols - 1) * lg->grid_spacing.x;
            float x0 = pr.x + pad.left;
            float inner = pr.w - pad.left - pad.right;
            // Start keeps the left edge. The whole row width is used for the shift, so a last row
            // with fewer cells lines up with the columns above it.
            if (lg->align == LayoutGroup::Align::Center) x0 += (inner - row_w) * 0.5f;
            if (lg->align == LayoutGroup::Align::End) x0 += inner - row_w;
            // Rows fill downwards from the top edge while a rectangle's y is its bottom, hence the
            // extra cell height taken off for row 0 below.
            float top = pr.y + pr.h - pad.top;
            for (std::size_t k = 0; k < placed.size(); ++k) {
                int col = static_cast<int>(k) % cols, row = static_cast<int>(k) / cols;
                float x = x0 + col * (lg->cell_size.x + lg->grid_spacing.x);
                float y = top - (row + 1) * lg->cell_size.y - row * lg->grid_spacing.y;
                out[placed[k]] = {x, y, lg->cell_size.x, lg->cell_size.y};
            }
        } else {
            bool vertical = lg->kind == LayoutGroup::Kind::Vertical;
            float cross = vertical ? pr.w - pad.left - pad.right : pr.h - pad.top - pad.bottom;
            std::vector<Vec2> sizes;
            float total = 0;
            for (auto i : placed) {
                // Sizes are gathered before anything is placed, since centre and end alignment
                // need the total first.
                Vec2 s = child_size(*kids[i], cross);
                sizes.push_back(s);
                total += vertical ? s.y : s.x;
            }
            // The size is unsigned: with nothing placed, subtracting 1 would wrap to a huge count.
            if (!placed.empty()) total += lg->spacing * (placed.size() - 1);
            float avail = vertical ? pr.h - pad.top - pad.bottom : pr.w - pad.left - pad.right;
            float lead = 0;
            // When the children need more room than there is, this goes negative and they stick
            // out on both sides.
            if (lg->align == LayoutGroup::Align::Center) lead = (avail - total) * 0.5f;
            if (lg->align == LayoutGroup::Align::End) lead = avail - total;
            float cursor = lead;
            for (std::size_t k = 0; k < placed.size(); ++k) {
                Vec2 s = sizes[k];
                Rect r;
                if (vertical) {
                    float w = lg->control_cross_size ? cross : s.x;
                    float x = pr.x + pad.left + (cross - w) * 0.5f;
                    // In a parent 100 tall at y 0 with top padding 10 and spacing 5, a first child
                    // 30 tall gets y = 100 - 10 - 0 - 30 = 60. The cursor moves to 35, so a second
                    // one 20 tall gets y = 35.
                    float y = pr.y + pr.h - pad.top - cursor - s.y;
                    r = {x, y, w, s.y};
                    cursor += s.y + lg->spacing;
                } else {
                    float h = lg->control_cross_size ? cross : s.y;
                    float y = pr.y + pad.bottom + (cross - h) * 0.5f;
                    float x = pr.x + pad.left + cursor;
                    r = {x, y, s.x, h};
                    cursor += s.x + lg->spacing;
                }
                out[placed[k]] = r;
            }
        }
    }

    if (content) {
        for (std::size_t i = 0; i < kids.size(); ++i) {
            if (kids[i].get() != content) continue;
            // Content 1000 tall in a viewport of 400 has 600 to scroll. Position 1 lines up the
            // tops, 0 lines up the bottoms, and 0.5 lifts the content by 300. Shorter content has
            // nothing to scroll and stays at the top. This replaces whatever y was computed above.
            float over = std::max(0.0f, out[i].h - pr.h);
            // Top of the content sits at the top of the viewport, then scrolls.
            out[i].y = pr.y + pr.h - out[i].h + (1.0f - sr->vertical_normalized_position()) * over;
        }
    }
    return out;
}

// The rectangles are computed before any transform is written, so changes to one child can't
// affect its siblings' places in this pass.
void write_layout(Object& obj, const Rect& obj_rect) {
    if (obj.children().empty()) return;
    const auto rects = child_rects(obj, obj_rect);
    const bool laid_out = obj.get_component<LayoutGroup>() != nullptr;
    const auto kids = obj.children();  // a copy: nothing may move under us
    for (std::size_t i = 0; i < kids.size() && i < rects.size(); ++i) {
        Object& c = *kids[i];
        const Rect& r = rects[i];
        if (laid_out && takes_place(c)) {
            RectTransform& rt = c.rect;
            // Both anchors go to the parent's top left corner, which makes size_delta the plain
            // size and anchored_position the pivot's offset from that corner. Feeding these to
            // place_in with the same parent gives r again.
            rt.anchor_min = {0, 1};
            rt.anchor_max = {0, 1};
            rt.size_delta = {r.w, r.h};
            rt.anchored_position = {r.x + rt.pivot.x * r.w - obj_rect.x,
                                    r.y + rt.pivot.y * r.h - (obj_rect.y + obj_rect.h)};
        }
        // The child's rectangle is passed down, which saves measuring the chain of parents again
        // at each level.
        if (c.active_self() && !c.destroyed()) write_layout(c, r);
    }
}

void write_layout(Object& obj) {
    write_layout(obj, obj.world_rect());
}

// The centre of the screen is the world origin; world_to_screen is the exact inverse and must
// change together with this.
Vec2 screen_to_world(Vec2 p, Vec2 screen) {
    return {(p.x - screen.x * 0.5f) / Scene::pixels_per_unit,
            (p.y - screen.y * 0.5f) / Scene::pixels_per_unit};
}

Vec2 world_to_screen(Vec2 w, Vec2 screen) {
    return {w.x * Scene::pixels_per_unit + screen.x * 0.5f,
            w.y * Scene::pixels_per_unit + screen.y * 0.5f};
}

}  // namespace engine
