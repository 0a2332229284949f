/*
 * Builds the objects that windows and buttons are assembled from: panels, headers, labels, text
 * fields, buttons and scrolling lists. Each builder hangs child objects under one it is given,
 * adds components, and returns references or pointers to the parts the caller goes on to fill or
 * wire. Panel backgrounds take two steps: add_panel_background records a look, and bake_panels
 * later fetches a picture once the owner has a size. Two components keep working after the build,
 * one moving a list's scroll handle and one running a callback in the second frame, while
 * Fit_Panel::fit sizes a panel when called.
 */
#include "scene/kit/builders.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "scene/kit/contrast.hpp"

namespace app::kit {

namespace {
// Counts its updates: the second comes in the second frame.
class Second_Frame_Work final : public engine::Component {
  public:
    std::function<void()> work;

    void update(float) override {
        if (++frames_ < 2) return;
        // Switched off before the callback runs, so the work happens once even if it leads to
        // further updates.
        enabled = false;
        // The callback is moved into a local first: it may then destroy this object without
        // destroying the function that is running, and whatever it captured is released right
        // afterwards. An empty function is skipped.
        if (auto w = std::move(work)) w();
    }

  private:
    int frames_ = 0;
};
}  // namespace

// The waiting work lives as a component on the owner's object, so it goes away with that object if
// that is destroyed first. Each call adds its own component with its own count, so several pieces
// of work on one object do not disturb each other.
void in_second_frame(engine::Component& owner, std::function<void()> work) {
    owner.object().add_component<Second_Frame_Work>().work = std::move(work);
}

Object& add_child(Scene& s, Object& parent, std::string name) {
    return *parent.add_child(s.make_object(std::move(name)));
}

// Takes y downwards from the parent's top edge and converts it to the centre position the rect
// wants, where up is positive. For x 10, y 20, w 100, h 40 the centre lands at (60, -40).
void place_from_top_left(Object& o, float x, float y, float w, float h) {
    o.rect.place({0, 1}, {w, h}, {x + w * 0.5f, -(y + h * 0.5f)});
}

void place_full_width_band(Object& o, float left, float right, float top, float h) {
    o.rect.anchor_min = {0, 1};
    o.rect.anchor_max = {1, 1};
    o.rect.pivot = {0.5f, 1};
    // The anchors span the parent's width, so the size here is a difference from it. With left 30
    // and right 10 the band is 40 narrower than the parent and its centre moves 10 to the right,
    // which leaves exactly 30 and 10 at the sides.
    o.rect.size_delta = {-(left + right), h};
    o.rect.anchored_position = {(left - right) * 0.5f, -top};
}

engine::Image& add_image(Object& o, Color color, float corner_radius, bool raycast_target) {
    auto& img = o.add_component<engine::Image>();
    img.color = color;
    img.corner_radius = corner_radius;
    img.raycast_target = raycast_target;
    return img;
}

engine::Text& add_label(Object& o, std::string text, const Text_Style& style) {
    auto& t = o.add_component<engine::Text>();
    t.text = std::move(text);
    t.font_size = style.size;
    // The floor for shrinking is the body size, but a style already smaller than that keeps its
    // own size as the floor, so the minimum never exceeds the font size.
    t.min_font_size = std::min(style.size, kBodyFont);
    t.bold = style.bold;
    t.align = style.align;
    t.color = style.color;
    return t;
}

// Unlike a plain label, a number stays on one line and may shrink to its own, separate floor,
// since a figure broken over two lines would read as two numbers.
engine::Text& add_number_label(Object& o, std::string text, const Text_Style& style) {
    engine::Text& t = add_label(o, std::move(text), style);
    t.wrap = false;
    t.min_font_size = kSmallestNumberFont;
    return t;
}

engine::ColorBlock press_colors() {
    engine::ColorBlock c;
    c.normal = {1, 1, 1, 1};
    c.highlighted = {1.08f, 1.08f, 1.08f, 1};
    c.pressed = {0.70f, 0.70f, 0.70f, 1};
    c.selected = {1.04f, 1.04f, 1.04f, 1};
    c.disabled = {0.55f, 0.55f, 0.6f, 0.6f};
    c.fade_duration = 0.1f;
    return c;
}

// Both the target and the handler may be empty. The builders below that pass no handler return the
// button, so the caller adds its listener later. A baked background must already be on the
// target's object at this point, or its corner radius is not picked up.
engine::Button& add_button(Object& o, engine::Image* target, std::function<void()> on_press) {
    auto& b = o.add_component<engine::Button>();
    b.colors = press_colors();
    if (target) b.target_image = target;
    // A baked face draws its corners in the picture: the ring around a
    // selected button follows them.
    if (const auto* baked = target ? target->object().get_component<Baked_Panel>() : nullptr)
        b.corner_radius = baked->look.radius;
    if (on_press) b.add_listener(std::move(on_press));
    return b;
}

Baked_Panel& add_panel_background(Object& o, const Panel_Look& look) {
    Object& bg = add_child(*o.scene(), o, "panel_bg");
    // Moved to the front of the child list, so the background comes before content the object
    // already holds.
    bg.set_sibling_index(0);
    const float pad = look.shadow ? kShadowPad : 0;
    // Negative insets let the picture reach past the owner on every side, which leaves room for
    // the shadow; without a shadow it matches the owner exactly.
    bg.rect.stretch(-pad, -pad, -pad, -pad);
    auto& baked = bg.add_component<Baked_Panel>();
    baked.look = look;
    add_image(bg, Color::white());
    return baked;
}

// Call it after layout has given the owners their sizes, and again when sizes change. A panel
// whose owner is still 0 wide or high is passed over without being marked, so a later call picks
// it up.
void bake_panels(Object& root) {
    Picture_Cache& cache = picture_cache(*root.scene());
    for (auto* baked : root.get_components_in_children<Baked_Panel>()) {
        Object& o = baked->object();
        const Object* owner = o.parent();
        if (!owner) continue;
        // Measured on the owner rather than on the background, whose own rect may include the
        // shadow's margin.
        const engine::Rect r = owner->world_rect();
        const int w = static_cast<int>(std::lround(r.w)), h = static_cast<int>(std::lround(r.h));
        // Only the rounded size is compared: an owner going from 199.6 to 200.2 wide stays at 200
        // and keeps its picture. A look changed at the same size is likewise not fetched again
        // unless the stored size is reset.
        if (w <= 0 || h <= 0 || (w == baked->baked_w && h == baked->baked_h)) continue;
        if (auto* img = o.get_component<engine::Image>())
            img->sprite = cache.panel(w, h, baked->look);
        baked->baked_w = w;
        baked->baked_h = h;
    }
}

Object& add_round_button(Scene& s, Object& parent, std::string name, Color face, float size,
                         const std::string& glyph, bool glyph_is_emoji,
                         std::function<void()> on_press) {
    Object& o = add_child(s, parent, std::move(name));
    o.rect.size_delta = {size, size};
    // Half the size as corner radius makes the square face a circle. The background is added
    // before the button, because add_button reads the radius from it.
    Baked_Panel& bg = add_panel_background(o, {size * 0.5f, face, true});
    add_button(o, bg.object().get_component<engine::Image>(), std::move(on_press));
    Object& g = add_child(s, o, "icon");
    if (glyph_is_emoji) {
        g.rect.stretch(size * 0.2f, size * 0.2f, size * 0.2f, size * 0.2f);
        auto& img = add_image(g, Color::white());
        // Uses the object's name because the parameter was moved into the object above. At size
        // 100 the insets of 20 leave the emoji 60 by 60.
        img.sprite = engine::make_emoji_sprite(o.name + "_icon", glyph);
        img.preserve_aspect = true;
        add_pictograph_plate(s, img, *bg.object().get_component<engine::Image>(), size * 0.06f);
    } else {
        g.rect.stretch();
        auto& sign = add_label(g, glyph, {static_cast<int>(size * 0.6f), true});
        auto& ink = o.add_component<Readable_Ink>();
        ink.face = bg.object().get_component<engine::Image>();
        ink.add(sign);
    }
    return o;
}

// The face reaches past the button by the shadow's margin, like a baked background with a shadow.
// No sprite is set here; the returned image is for the caller to fill.
engine::Image& add_round_face(Scene& s, Object& button_obj) {
    Object& face = add_child(s, button_obj, "face");
    face.rect.stretch(-kShadowPad, -kShadowPad, -kShadowPad, -kShadowPad);
    return add_image(face, Color::white());
}

void add_backdrop(Scene& s, Object& root) {
    Object& b = add_child(s, root, "backdrop");
    b.rect.stretch();
    // The backdrop takes hits itself, so a press beside the window's panel lands here instead of
    // on what lies behind.
    add_image(b, kBackdrop, 0, true);
}

Object& add_window_panel(Scene& s, Object& root, float width, engine::Padding pad, float spacing,
                         bool full_width_rows) {
    Object& p = add_child(s, root, "panel");
    // Height starts at 0 because the vertical layout below fits the panel to its rows; only the
    // width is fixed.
    p.rect.place({0.5f, 0.5f}, {width, 0});
    auto& img = add_image(p, kWindowPanel, 24, true);
    img.shadow = true;
    auto& lg = p.add_component<engine::LayoutGroup>();
    lg.kind = engine::LayoutGroup::Kind::Vertical;
    lg.padding = pad;
    lg.spacing = spacing;
    lg.fit_content = true;
    lg.control_cross_size = full_width_rows;
    return p;
}

Window_Header add_window_header(Scene& s, Object& panel, std::string title) {
    Object& h = add_child(s, panel, "header");
    // Width 0 leaves the header's width to the panel's layout, so the panel needs full-width rows.
    h.rect.size_delta = {0, kHeaderHeight};
    auto& bg = add_image(h, Color::white(), 16, true);
    auto& lg = h.add_component<engine::LayoutGroup>();
    lg.kind = engine::LayoutGroup::Kind::Horizontal;
    lg.padding = {24, 24, 16, 16};
    lg.spacing = 16;
    lg.control_cross_size = false;

    Object& icon = add_child(s, h, "icon");
    icon.rect.size_delta = {64, 64};
    auto& img = add_image(icon, Color::white());
    img.preserve_aspect = true;
    // Hidden until the caller gives it a picture and switches it on.
    icon.set_active(false);

    Object& t = add_child(s, h, "title");
    // What remains of the window's width after its two side pads, the header's own padding (24 +
    // 24), the icon (64) and the gap (16). The icon's room is set aside even while it is hidden,
    // so the title fits in both cases.
    t.rect.size_delta = {kWindowWidth - 2 * kWindowPad - 48 - 64 - 16, 64};
    auto& txt = add_label(t, std::move(title), {kTitleFont, true, TextAlign::MiddleLeft});
    txt.min_font_size = kBodyFont;
    // The band wears the main colour: the title's ink follows it.
    auto& ink = h.add_component<Readable_Ink>();
    ink.face = &bg;
    ink.add(txt);
    return {&bg, &img, &txt};
}

engine::Text& add_text_block(Scene& s, Object& panel, std::string name, float height,
                             std::string text, Color color) {
    // The outer area is the row the panel's layout sizes; the text sits inside it with margins the
    // layout does not touch. The name is copied here and moved only afterwards.
    Object& area = add_child(s, panel, name + "_area");
    area.rect.size_delta = {0, height};
    Object& o = add_child(s, area, std::move(name));
    o.rect.stretch(24, 16, 24, 16);
    return add_label(o, std::move(text), {kDialogFont, false, TextAlign::MiddleCenter, color});
}

engine::InputField& add_text_field(Scene& s, Object& o, std::string placeholder, int font_size) {
    add_image(o, kField, 12, true);
    auto& input = o.add_component<engine::InputField>();
    Object& shown = add_child(s, o, "text");
    shown.rect.stretch(16, 0, 16, 0);
    auto& shown_text = add_label(shown, "", {font_size, false, TextAlign::MiddleLeft});
    shown_text.wrap = false;
    Object& hint = add_child(s, o, "placeholder");
    hint.rect.stretch(16, 0, 16, 0);
    auto& hint_text =
        add_label(hint, std::move(placeholder), {font_size, false, TextAlign::MiddleLeft});
    // Dimmer than typed text, and still read at 4.5:1 on the field.
    hint_text.color = with_alpha(kTextDim, 0.85f);
    hint_text.wrap = false;
    // The field works through these two labels, which share the same insets so the hint stands
    // where typed text will appear.
    input.text_component = &shown_text;
    input.placeholder = &hint_text;
    return input;
}

Text_Button add_text_button(Scene& s, Object& parent, std::string name, std::string text,
                            Color background, float width) {
    Object& o = add_child(s, parent, std::move(name));
    o.rect.size_delta = {width, 72};
    auto& bg = add_image(o, background, 16, true);
    auto& btn = add_button(o, &bg, {});
    Object& l = add_child(s, o, "label");
    l.rect.stretch(8, 0, 8, 0);
    // One line, shrunk to fit: a two-line label crowds the button, and a
    // long word in another language still fits.
    auto& t = add_label(l, std::move(text), {kDialogFont, true});
    t.wrap = false;
    t.min_font_size = 18;
    // The face may wear the main colour: the label's ink follows it.
    auto& ink = o.add_component<Readable_Ink>();
    ink.face = &bg;
    ink.add(t);
    return {&o, &btn, &bg, &t};
}

Object& add_button_row(Scene& s, Object& parent, std::string name) {
    Object& row = add_child(s, parent, std::move(name));
    row.rect.size_delta = {0, kButtonRowHeight};
    auto& lg = row.add_component<engine::LayoutGroup>();
    lg.kind = engine::LayoutGroup::Kind::Horizontal;
    lg.padding = {24, 24, 16, 24};
    lg.spacing = 16;
    lg.align = engine::LayoutGroup::Align::Center;
    return row;
}

Icon_Button add_icon_button(Scene& s, Object& parent, std::string name, float size,
                            Color background) {
    return make_icon_button(s, add_child(s, parent, std::move(name)), size, background);
}

// Dresses an object that already exists, while add_icon_button makes a new child first. At size
// 100 the insets of 18 leave a 64 by 64 picture, whose sprite the caller sets.
Icon_Button make_icon_button(Scene& s, Object& o, float size, Color background) {
    o.rect.size_delta = {size, size};
    auto& bg = add_image(o, background, 16, true);
    auto& btn = add_button(o, &bg, {});
    Object& ic = add_child(s, o, "icon");
    ic.rect.stretch(size * 0.18f, size * 0.18f, size * 0.18f, size * 0.18f);
    auto& img = add_image(ic, Color::white());
    img.preserve_aspect = true;
    return {&o, &btn, &bg, &img};
}

Scroll_List add_scroll_list(Scene& s, Object& parent, std::string name,
                            engine::LayoutGroup::Kind kind) {
    Object& view = add_child(s, parent, std::move(name));
    view.rect.stretch();
    // Clear but hit: a drag between rows still scrolls.
    add_image(view, Color::clear(), 0, true);
    auto& sr = view.add_component<engine::ScrollRect>();
    Object& content = add_child(s, view, "content");
    content.rect.anchor_min = {0, 1};
    content.rect.anchor_max = {1, 1};
    // Pinned by its top edge, the content grows downwards as the layout fits it to its rows, so
    // the first row stays at the top.
    content.rect.pivot = {0.5f, 1};
    content.rect.size_delta = {0, 0};
    auto& lg = content.add_component<engine::LayoutGroup>();
    lg.kind = kind;
    lg.fit_content = true;
    sr.content = &content;

    // A child of the view, not of the content, so it does not scroll away with the rows.
    Object& h = add_child(s, view, "scroll_handle");
    h.rect.place({1, 1}, {6, 0}, {-2, 0}, {1, 1});
    auto& himg = add_image(h, with_alpha(kText, 0.35f), 3);
    h.add_component<Scroll_Handle>().scroll = &sr;
    return {&view, &content, &sr, &lg, &himg};
}

void Scroll_Handle::update(float) {
    const engine::ScrollRect* sr = scroll.get();
    if (!sr) return;
    Object& me = object();
    const float over = sr->overflow();
    if (over <= 0.5f) {
        if (me.active_self()) me.set_active(false);
        return;
    }
    if (!me.active_self()) me.set_active(true);
    const float view_h = sr->object().world_rect().h;
    const float total = view_h + over;
    // The handle's share of the view equals the view's share of the content: a view of 400 with
    // 600 overflowing gives 400 * 400 / 1000 = 160. Long lists stop at 48 so the handle stays
    // visible.
    const float h = std::max(48.0f, view_h * view_h / total);
    // Position 1 is the top of the list and 0 the end. Using the handle's final height keeps it
    // inside the view: in the example above it travels from 0 to 240.
    const float y = (1 - sr->vertical_normalized_position()) * (view_h - h);
    const engine::Vec2 size{6, std::round(h)}, pos{-2, -std::round(y)};
    // Rounded values are written only when they differ, so an idle list leaves the rect untouched
    // every frame.
    if (!(me.rect.size_delta == size)) me.rect.size_delta = size;
    if (!(me.rect.anchored_position == pos)) me.rect.anchored_position = pos;
}

// Sizes the panel to its parent and its current content, and does nothing without a parent. Call
// it again whenever either changes.
void Fit_Panel::fit() {
    Object& me = object();
    const Object* parent = me.parent();
    if (!parent) return;
    const engine::Rect screen = parent->world_rect();
    const float w = std::min(max_width, screen.w - 2 * margin);
    float need = 0;
    for (const auto& c : contents) {
        const Object* o = c.get();
        if (!o || !o->active_in_hierarchy()) continue;
        need = engine::preferred_size(*o, w - side_pad, 0).y;
        // Only the first content that is active counts, so the list suits alternatives shown one
        // at a time. With none active the height comes down to the chrome alone.
        break;
    }
    // With chrome 200, a screen 1000 high and margin 20, a need of 500 gives 700, and a need of
    // 900 is cut to 960. The outer limit wins on very low screens: the panel never gets smaller
    // than its chrome, even if that breaks the margin.
    const float h = std::max(chrome, std::min(chrome + need, screen.h - 2 * margin));
    const engine::Vec2 size{std::round(w), std::round(h)};
    if (!(me.rect.size_delta == size)) me.rect.size_delta = size;
}

}  // namespace app::kit
