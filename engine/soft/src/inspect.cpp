/*
 * Describes scene objects as JSON, finds them by slash-separated path, and reports layout faults
 * in what a scene shows. The dump walks the objects themselves, inactive ones included, and gives
 * layout rects without rotation or scale. layout_problems instead builds a fresh frame and works
 * on screen bounds: one pass over the root's subtree collects the visible buttons and text ink,
 * then pairs of each are compared. Both lists are in frame order, which the pair checks need to
 * recognise nesting.
 */
#include "engine_soft/inspect.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "engine_soft/frame.hpp"
#include "engine_soft/kinds.hpp"

namespace engine_soft {

using engine::Json;
using engine::Object;

namespace {

double round2(double v) {
    return std::round(v * 100) / 100;
}

Json rect_json(const engine::Rect& r) {
    return Json::array({round2(r.x), round2(r.y), round2(r.w), round2(r.h)});
}

// A negative depth means no limit, 0 stops at this object, and n goes n levels further down. The
// "children" key is missing when the depth runs out or there are no children. The rect is passed
// in, so each level lays out its children once from its own rect.
Json dump_at(const Object& o, const engine::Rect& r, int depth) {
    Json j{{"name", o.name},
           {"path", o.path()},
           {"active", o.active_self()},
           {"visible", o.active_in_hierarchy()},
           {"rect", rect_json(r)}};
    // Keyboard and gamepad focus.
    if (o.scene() && o.scene()->selected() == &o) j["selected"] = true;
    // Each component's kind adds its own fields to the same JSON object, disabled components
    // included.
    for (auto& c : o.components()) kind_row(c->widget_kind()).describe(j, *c);
    if (depth != 0 && o.child_count() > 0) {
        auto rects = engine::child_rects(o, r);
        Json kids = Json::array();
        for (std::size_t i = 0; i < o.child_count(); ++i) {
            kids.push_back(dump_at(*o.child(i), rects[i], depth < 0 ? -1 : depth - 1));
        }
        j["children"] = std::move(kids);
    }
    return j;
}

// "name[n]" as its name and n; n is -1 for a plain name.
std::pair<std::string_view, long> split_index(std::string_view part) {
    // The shortest indexed form has four characters, such as "a[0]". Anything malformed, like
    // "ab[]" or "[3]", is taken as a plain name rather than an error.
    if (part.size() < 4 || part.back() != ']') return {part, -1};
    const auto open = part.rfind('[');
    if (open == std::string_view::npos || open == 0 || open + 2 > part.size() - 1)
        return {part, -1};
    long n = 0;
    for (char ch : part.substr(open + 1, part.size() - open - 2)) {
        // Testing n before it grows keeps it at 10000009 or less, so it fits even a 32-bit long.
        if (ch < '0' || ch > '9' || n > 1000000) return {part, -1};
        n = n * 10 + (ch - '0');
    }
    return {part.substr(0, open), n};
}

// The children of `list` that `part` names, in the order to try them.
std::vector<Object*> matches(const std::vector<engine::ObjectPtr>& list, std::string_view part) {
    std::vector<Object*> out;
    for (auto& o : list) {
        if (!o->destroyed() && o->name == part) out.push_back(o.get());
    }
    // Literal matches are already in the list, so an object really named "Item[1]" is tried before
    // the second object named "Item". The index counts from 0 over the siblings of that name that
    // are not destroyed.
    auto [name, n] = split_index(part);
    if (n < 0) return out;
    long seen = 0;
    for (auto& o : list) {
        if (o->destroyed() || o->name != name) continue;
        if (seen++ == n) {
            out.push_back(o.get());
            break;
        }
    }
    return out;
}

// Searches depth first and backtracks: for "Panel/OK" with two objects named "Panel", the second
// is tried when the first has no "OK" below it. Taking only the first match at each level would
// miss such objects.
Object* resolve(const std::vector<engine::ObjectPtr>& list, std::string_view path) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    for (Object* o : matches(list, part)) {
        if (slash == std::string_view::npos) return o;
        if (Object* found = resolve(o->children(), path.substr(slash + 1))) return found;
    }
    return nullptr;
}

// The search starts at the item itself, so a button counts as being above itself.
bool has_button_above(const Frame& f, int i) {
    for (; i >= 0; i = f.items[i].parent) {
        auto* b = f.items[i].object->get_component<engine::Button>();
        if (b && b->enabled) return true;
    }
    return false;
}

}  // namespace

Object* object_at_path(const engine::Scene& scene, std::string_view path) {
    // Without this test an empty path would match a root whose name is empty.
    if (path.empty()) return nullptr;
    return resolve(scene.roots(), path);
}

Json dump_object(const Object& obj, int depth) {
    return dump_at(obj, obj.world_rect(), depth);
}

// Gives the screen box around the laid-out lines rather than the item's rect, which may be larger
// or smaller. The clip is not applied, so callers must do that. There is no result when no line
// has any width.
std::optional<engine::Rect> text_ink_bounds(Fonts& fonts, const FrameItem& it,
                                            const engine::Text& t) {
    const TextLayout l = layout_text(fonts, t.text, style_of(t), {it.rect.w, it.rect.h}, 1);
    if (l.lines.empty()) return std::nullopt;
    float w = 0;
    for (const TextLine& line : l.lines) w = std::max(w, line.width);
    if (w <= 0) return std::nullopt;
    const engine::Rect& rc = it.rect;
    const float block = std::max(l.height, l.line_height);
    // The alignment value counts three columns in each of three rows: 5 gives col 2 and row 1,
    // which is right-aligned and vertically centred.
    const int a = static_cast<int>(t.align);
    const int col = a % 3, row = a / 3;
    // This is the upper edge of the text, as y points up. In a rect 100 high at y = 0, a centred
    // block of 20 has its top at 60 and its bottom at 40.
    const float top = row == 0   ? rc.y + rc.h
                      : row == 1 ? rc.y + (rc.h + block) * 0.5f
                                 : rc.y + block;
    const float x = col == 0 ? rc.x : col == 1 ? rc.x + (rc.w - w) * 0.5f : rc.x + rc.w - w;
    auto c = screen_corners(it.xform, {x, top - block, w, block});
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (auto& p : c) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return engine::Rect{x0, y0, x1 - x0, y1 - y0};
}

namespace {

// An image that paints something: a picture, or a colour that shows.
const engine::Image* drawn_image(const Object& o) {
    auto* img = o.get_component<engine::Image>();
    if (!img || !img->enabled) return nullptr;
    // Only alpha decides: 0.05 or less counts as painting nothing, so such an image is neither a
    // box for text nor a cover.
    return img->color.a > 0.05f ? img : nullptr;
}

// The item a text is read inside: the nearest of itself and its parents
// that is a button or paints a face; -1 for none (then the screen).
int box_of(const Frame& f, int i) {
    for (; i >= 0; i = f.items[i].parent) {
        const Object& o = *f.items[i].object;
        auto* b = o.get_component<engine::Button>();
        if ((b && b->enabled) || drawn_image(o)) return i;
    }
    return -1;
}

// A positive slack widens the area on all four sides, so with 0.5 a rect may stick out by up to
// half a unit.
bool inside(const engine::Rect& r, const engine::Rect& area, float slack) {
    return r.x >= area.x - slack && r.y >= area.y - slack && r.x + r.w <= area.x + area.w + slack &&
           r.y + r.h <= area.y + area.h + slack;
}

}  // namespace

Json layout_problems(const engine::Scene& scene, Fonts& fonts, const Object& root) {
    Json texts = Json::array(), overlaps = Json::array(), offscreen = Json::array(),
         crowded = Json::array(), overflows = Json::array();
    auto result = [&] {
        return Json{{"texts", texts},
                    {"overlaps", overlaps},
                    {"offscreen", offscreen},
                    {"crowded", crowded},
                    {"overflows", overflows}};
    };
    Frame f = build_frame(scene);
    const FrameItem* top = f.find(&root);
    // A root that is inactive, or sits below an inactive parent, has no item in the frame. The
    // report then has its five keys with empty arrays.
    if (!top) return result();
    // Windows live on their top-level object (a canvas that leaves room for
    // a banner is smaller than the screen), and never beyond the screen.
    engine::Rect screen{0, 0, f.screen.x, f.screen.y};
    {
        const Object* outer = &root;
        while (outer->parent()) outer = outer->parent();
        // If the top-level object does not meet the screen at all, the full screen stays as the
        // limit.
        if (const FrameItem* o = f.find(outer))
            if (auto both = intersect(screen_bounds(*o), screen)) screen = *both;
    }
    // Half a unit of rounding is not outside.
    auto outside = [&](const engine::Rect& r) { return !inside(r, screen, 0.5f); };
    // A subtree is contiguous in the frame, so this range covers the root and its shown
    // descendants and nothing else.
    int first = static_cast<int>(top - f.items.data()), last = top->end;

    struct Shown {
        int index;
        engine::Rect bounds;
    };
    std::vector<Shown> buttons, inks;
    for (int i = first; i < last; ++i) {
        const FrameItem& it = f.items[i];
        engine::Rect b = screen_bounds(it);
        // Only the part left by the clip is judged from here on, so a row half scrolled out of a
        // list is not reported for its hidden half.
        std::optional<engine::Rect> seen = it.clip ? intersect(b, *it.clip) : std::optional(b);
        if (!seen) continue;  // scrolled out of view
        bool reported = false;
        // The flag limits an item to one offscreen entry, even when both its control and its text
        // stick out.
        auto report_outside = [&](const engine::Rect& r) {
            if (reported || !outside(r)) return;
            offscreen.push_back({{"path", it.object->path()}, {"rect", rect_json(r)}});
            reported = true;
        };
        for (auto& c : it.object->components()) {
            if (!c->enabled) continue;
            const engine::Component* comp = c.get();
            // Controls, and panels that take presses (a window's face or a control's).
            if (kind_row(comp->widget_kind()).offscreen(*comp)) report_outside(*seen);
            if (auto* t = engine::component_as<engine::Text>(comp); t && !t->text.empty()) {
                TextLayout l = layout_text(fonts, t->text, style_of(*t), {it.rect.w, it.rect.h}, 1);
                // The fit is judged in the item's own units, before rotation or scale, so growth
                // of the selected object does not change the result.
                if (!l.fits) {
                    texts.push_back(
                        {{"path", it.object->path()},
                         {"text", t->text},
                         {"font_size", l.size},
                         {"needed", Json::array({round2(l.width), round2(l.height)})},
                         {"rect", Json::array({round2(it.rect.w), round2(it.rect.h)})}});
                }
                auto ink = text_ink_bounds(fonts, it, *t);
                if (!ink) continue;
                // Text is measured by its visible ink, since an oversized rect with short text in
                // it is no problem in itself.
                std::optional<engine::Rect> shown = it.clip ? intersect(*ink, *it.clip) : ink;
                if (!shown) continue;
                report_outside(*shown);
                inks.push_back({i, *shown});
                // A label reads inside its button or its face; a unit of
                // antialiasing is not outside.
                const int box = box_of(f, i);
                if (box >= 0) {
                    const engine::Rect area = screen_bounds(f.items[box]);
                    if (!inside(*shown, area, 1)) {
                        overflows.push_back({{"path", it.object->path()},
                                             {"text", t->text},
                                             {"ink", rect_json(*shown)},
                                             {"box", f.items[box].object->path()},
                                             {"box_rect", rect_json(area)}});
                    }
                }
            } else if (engine::component_as<engine::Button>(comp)) {
                buttons.push_back({i, *seen});
            }
        }
    }
    // A dimmed layer over the whole screen, even one that closes its dialog
    // when tapped beside it.
    auto backdrop = [&](const FrameItem& it) {
        const engine::Image* img = drawn_image(*it.object);
        return img && img->color.a >= 0.3f && inside(screen, screen_bounds(it), 0.5f);
    };
    // Covered: something above it at its centre takes presses and is no
    // button, or is a dialog's backdrop.
    auto covered = [&](const Shown& s) {
        engine::Vec2 centre{s.bounds.x + s.bounds.w * 0.5f, s.bounds.y + s.bounds.h * 0.5f};
        // Starting at the end of the item's own subtree leaves out its label and icons as well as
        // its parents, which come earlier. The whole frame is scanned, so a dialog outside the
        // inspected root counts too.
        for (int i = static_cast<int>(f.items.size()) - 1; i >= f.items[s.index].end; --i) {
            const FrameItem& it = f.items[i];
            // A plain button on top does not count as a cover; otherwise the overlapping pairs
            // sought below would excuse themselves.
            if (is_raycast_target(*it.object) && item_contains(it, centre) &&
                (!has_button_above(f, i) || backdrop(it))) {
                return true;
            }
        }
        return false;
    };
    for (std::size_t a = 0; a < buttons.size(); ++a) {
        for (std::size_t b = a + 1; b < buttons.size(); ++b) {
            const Shown& x = buttons[a];
            const Shown& y = buttons[b];
            // The later item is a descendant when its index falls before the earlier one's end:
            // with x at 4 ending at 9, y at 6 is nested and y at 9 is not. This relies on the list
            // being in frame order.
            if (y.index < f.items[x.index].end) continue;  // one inside the other
            auto both = intersect(x.bounds, y.bounds);
            if (!both || both->w < 1 || both->h < 1) continue;
            // Done last because each call scans the frame, while the tests above discard most
            // pairs cheaply.
            if (covered(x) || covered(y)) continue;
            overlaps.push_back({{"a", f.items[x.index].object->path()},
                                {"b", f.items[y.index].object->path()},
                                {"area", round2(both->w * both->h)}});
        }
    }
    // Hidden: a face drawn later lies over its middle (a dialog over the screen).
    auto hidden = [&](const Shown& s) {
        engine::Vec2 centre{s.bounds.x + s.bounds.w * 0.5f, s.bounds.y + s.bounds.h * 0.5f};
        for (int i = static_cast<int>(f.items.size()) - 1; i >= f.items[s.index].end; --i) {
            const FrameItem& it = f.items[i];
            const engine::Image* img = drawn_image(*it.object);
            // Unlike covered, this asks what is painted, not what takes presses: an image at half
            // opacity or more hides the text even if it ignores input.
            if (img && img->color.a >= 0.5f && item_contains(it, centre)) return true;
        }
        return false;
    };
    // Two texts whose lines run into each other read as one; two pixels of
    // touching ascenders do not count.
    for (std::size_t a = 0; a < inks.size(); ++a) {
        for (std::size_t b = a + 1; b < inks.size(); ++b) {
            const Shown& x = inks[a];
            const Shown& y = inks[b];
            // Text on a descendant of the other text's object is skipped, as are two texts on the
            // same item.
            if (y.index < f.items[x.index].end) continue;
            auto both = intersect(x.bounds, y.bounds);
            if (!both || both->w < 2 || both->h < 2) continue;
            if (hidden(x) || hidden(y)) continue;
            crowded.push_back({{"a", f.items[x.index].object->path()},
                               {"b", f.items[y.index].object->path()},
                               {"area", round2(both->w * both->h)}});
        }
    }
    return result();
}

}  // namespace engine_soft
