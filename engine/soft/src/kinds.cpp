/*
 * Gives the widget kinds their behaviour through one constexpr table, in which a row of functions
 * serves each kind and do-nothing functions fill the entries a kind has no use for. The functions
 * take a plain Component and cast it to the type their row stands for. The gather functions have
 * to run over the frame's items first: they fill the Painter's tints and fields, which painting,
 * fingerprinting and ink measuring read back, and queue the open dropdown lists. Paint, ink and
 * fingerprint of a kind describe the same picture, so a change to what is drawn usually has to
 * reach all three.
 */
#include "engine_soft/kinds.hpp"

#include <string>
#include <string_view>

#include "engine_soft/ui.hpp"
#include "painter.hpp"

namespace engine_soft {

using engine::Component;
using engine::Json;

namespace {

// ---- shared by the rows ----

template <class T>
const T& as(const Component& c) {
    // The cast is unchecked: c must really be a T. That holds as long as a component is only
    // handed to the functions of the row for its own kind.
    return static_cast<const T&>(c);
}
template <class T>
T& as(Component& c) {
    return static_cast<T&>(c);
}

void gather_nothing(Painter&, const FrameItem&, const Component&) {}
void paint_nothing(Painter&, const FrameItem&, const Component&) {}
void fingerprint_nothing(Painter&, Fingerprint&, const Component&) {}
void ink_nothing(Painter&, InkScan&, const FrameItem&, const Component&) {}
Hit hit_nothing(const Component&) {
    return Hit::None;
}
void press_nothing(UiInput&, Component&, Vec2) {}
void release_nothing(UiInput&, Component&) {}
void describe_nothing(Json&, const Component&) {}
bool offscreen_never(const Component&) {
    return false;
}
// Used by the same four rows that answer Hit::Handler: Button, InputField, Slider and Dropdown. An
// Image decides by its own state in image_offscreen.
bool offscreen_always(const Component&) {
    return true;
}
Hit hit_handler(const Component&) {
    return Hit::Handler;
}

// A component drawn over its item's whole rectangle.
void ink_rect(InkScan& scan, const FrameItem& it) {
    // Adds to the scan instead of overwriting it, so several components can be scanned in a row.
    // The box is the bounds of the transformed rectangle, which for a rotated item is larger than
    // the item itself.
    ++scan.drawers;
    scan.box = Painter::unite(scan.box, Painter::bounds_of(it.xform, it.rect));
}

// Keeps three decimals so that descriptions don't carry float noise: 0.8f widens to about
// 0.80000001 and comes out as 0.8, and 0.66667 comes out as 0.667.
double round3(double v) {
    return std::round(v * 1000) / 1000;
}

Json color_json(const engine::Color& c) {
    return Json::array({round3(c.r), round3(c.g), round3(c.b), round3(c.a)});
}

const char* state_name(engine::Button::State s) {
    switch (s) {
        case engine::Button::State::Normal:
            return "Normal";
        case engine::Button::State::Highlighted:
            return "Highlighted";
        case engine::Button::State::Pressed:
            return "Pressed";
        case engine::Button::State::Selected:
            return "Selected";
        case engine::Button::State::Disabled:
            return "Disabled";
    }
    // Reached only by a value outside the enumerators; the switch has no default, which lets a
    // compiler warn when a new state is not handled.
    return "Normal";
}

const char* content_name(engine::InputField::ContentType t) {
    switch (t) {
        case engine::InputField::ContentType::Standard:
            return "Standard";
        case engine::InputField::ContentType::IntegerNumber:
            return "IntegerNumber";
        case engine::InputField::ContentType::EmailAddress:
            return "EmailAddress";
        case engine::InputField::ContentType::Password:
            return "Password";
    }
    return "Standard";
}

// ---- Text ----

// Where a text's lines go, as draw_text places them, in layout units.
Rect text_box(Painter& pt, const FrameItem& it, const engine::Text& t) {
    const Rect& rc = it.rect;
    // pt.fields maps a Text to the InputField that shows through it, and field_gather fills it.
    // Without that step a field's text would be measured from the Text's own string.
    auto* fl = pt.fields.find(&t);
    // Holds the field's string for the rest of the function, because the view below points into
    // it.
    std::string shown = fl ? (*fl)->display_text() : std::string();
    std::string_view text = fl ? std::string_view(shown) : std::string_view(t.text);
    if (text.empty()) return rc;
    const TextLayout& l = pt.layout(t, text, {rc.w, rc.h});
    float w = 0;
    // The layout is measured in device pixels, so widths and heights are divided by the scale to
    // get back to layout units. The widest line sets the width of the block.
    for (const TextLine& line : l.lines) w = std::max(w, line.width / pt.scale);
    float block = std::max(l.height, l.line_height) / pt.scale;
    // The alignment counts row by row from the upper left: the remainder by 3 is the column and
    // the quotient is the row. Value 5 gives column 2 and row 1, which is middle right.
    int a = static_cast<int>(t.align);
    int col = a % 3, row = a / 3;
    // y grows upwards here, and top is the upper edge of the text block. In a rectangle at y 0
    // with height 100, a block of 40 has its top at 100 for the upper row, 70 for the middle row
    // and 40 for the lower row.
    float top = row == 0 ? rc.y + rc.h : row == 1 ? rc.y + (rc.h + block) * 0.5f : rc.y + block;
    float x = col == 0 ? rc.x : col == 1 ? rc.x + (rc.w - w) * 0.5f : rc.x + rc.w - w;
    // Pictographs may stand a little above and below their line.
    float pad = std::max(4.0f, t.font_size * 0.25f);
    // The union with the rectangle matters both ways: text that overflows widens the box, and text
    // that is smaller still reports the whole rectangle.
    return pt.unite(rc, {x - pad, top - block - pad, w + 2 * pad, block + 2 * pad});
}

// The text a Text shows: its own, or its field's as the field shows it.
struct Shown {
    // Null when no InputField shows through the Text; the text is then the component's own string.
    const engine::InputField* field = nullptr;
    std::string masked;
    std::string_view text;
};
Shown shown_text(Painter& pt, const engine::Text& t) {
    Shown s;
    if (auto* f = pt.fields.find(&t)) s.field = *f;
    if (s.field) s.masked = s.field->display_text();
    s.text = s.field ? std::string_view(s.masked) : std::string_view(t.text);
    return s;
}

void text_paint(Painter& pt, const FrameItem& it, const Component& c) {
    const auto& t = as<engine::Text>(c);
    const Shown s = shown_text(pt, t);
    // An empty field that has focus goes on, because draw_text also supplies the end position and
    // the height that the caret needs. Other empty texts have nothing to draw.
    if (s.text.empty() && !(s.field && s.field->focused)) return;
    float ch = 0;
    Vec2 end = pt.draw_text(it, t, s.text, &ch);
    if (s.field && s.field->focused) pt.draw_caret(it, end, ch, t.color);
}

void text_fingerprint(Painter& pt, Fingerprint& k, const Component& c) {
    const auto* t = &as<engine::Text>(c);
    // A number that differs per kind goes in first, so that two components of different kinds
    // don't give the same fingerprint just because the values after it agree. The other
    // fingerprint functions do the same with their own numbers.
    k.u(3);
    auto* fl = pt.fields.find(t);
    const engine::InputField* field = fl ? *fl : nullptr;
    if (field) {
        k.s(field->display_text());
        // The caret's blink counts only while the field has focus, so an unfocused field keeps its
        // fingerprint when the blink changes. Starting at 2 keeps a focused field apart from the 0
        // of an unfocused one.
        k.u(field->focused ? 2 + pt.caret_on() : 0);
    } else {
        k.s(t->text);
    }
    k.c(t->color);
    // Two sizes share one 64-bit value: the font size in the upper half and the minimum size in
    // the lower half.
    k.u(static_cast<std::uint64_t>(t->font_size) << 32 | t->min_font_size);
    // Each flag has its own bit, so different combinations can't add up to the same number: bold
    // with best fit is 5, wrap with best fit is 3.
    k.u(t->bold * 4 + t->wrap * 2 + t->best_fit);
    k.u(static_cast<std::uint64_t>(t->align));
}

void text_ink(Painter& pt, InkScan& scan, const FrameItem& it, const Component& c) {
    ++scan.drawers;
    scan.box = Painter::unite(scan.box,
                              Painter::bounds_of(it.xform, text_box(pt, it, as<engine::Text>(c))));
}

void text_describe(Json& j, const Component& c) {
    const auto* t = &as<engine::Text>(c);
    // Reports the component's own string, even when an InputField shows something else through it;
    // field_describe reports that one.
    j["text"] = {{"text", t->text},
                 {"font_size", t->font_size},
                 {"color", color_json(t->color)},
                 {"enabled", t->enabled}};
}

// ---- Image ----

void draw_image(Painter& pt, const FrameItem& it, const Image& img) {
    Color col = img.color;
    // The tint is set by button_gather and multiplies the image's own colour. image_fingerprint
    // and image_ink apply the same product, so all three agree on the colour shown.
    if (const Color* t = pt.tints.find(&img)) col = mul(col, *t);
    // A fully transparent image draws nothing at all, its shadow included.
    if (col.a <= 0) return;
    Rect rc = it.rect;
    if (img.shadow) {
        float blur = pt.style->shadow_blur;
        // Shapes are asked for in whole device pixels, and the blur is at least one pixel even
        // when a small scale would round it to zero.
        int bpx = std::max(1, static_cast<int>(std::lround(blur * pt.scale)));
        // The radius can't exceed half of the shorter side, or opposite corners would overlap: a
        // radius of 40 on a 100 by 50 rectangle becomes 25 before scaling.
        float rr = std::min({img.corner_radius, rc.w * 0.5f, rc.h * 0.5f}) * pt.scale;
        if (const Shape* s =
                pt.shape(ShapeKind::Shadow, static_cast<int>(std::lround(rr)), 0, bpx)) {
            // Taken back from the rounded pixel count instead of the style's blur, so the
            // rectangle grows by as much as the shape's blur really measures.
            float grow = bpx / pt.scale;
            Rect sr{rc.x - grow + pt.style->shadow_offset.x,
                    rc.y - grow + pt.style->shadow_offset.y, rc.w + 2 * grow, rc.h + 2 * grow};
            Color sc = pt.style->shadow;
            // The shadow fades together with the image that casts it.
            sc.a *= col.a;
            // The middle of the shadow is hidden under an opaque panel.
            float k = s->corner / pt.scale;
            // The part of the shadow inside its corner pieces. With a 100 by 100 panel at the
            // origin, a grow of 10, an offset of (0, -4) and a corner of 20, the shadow starts at
            // (-10, -14) with side 120, and the middle at (10, 6) with side 80.
            Rect mid{sr.x + k, sr.y + k, sr.w - 2 * k, sr.h - 2 * k};
            bool opaque = col.a >= 0.999f && !img.sprite && img.outline <= 0;
            // The middle is left out only when it lies wholly within the panel, as it does in the
            // example above. With a larger offset part of it would show beyond the panel's edge
            // and has to be drawn.
            bool hidden = opaque && mid.x >= rc.x && mid.y >= rc.y &&
                          mid.x + mid.w <= rc.x + rc.w && mid.y + mid.h <= rc.y + rc.h;
            pt.nine_slice(it.xform, sr, *s, sc, !hidden);
        }
    }
    if (img.outline > 0) {
        float rr = std::min({img.corner_radius, rc.w * 0.5f, rc.h * 0.5f}) * pt.scale;
        float thick = std::min({img.outline, rc.w * 0.5f, rc.h * 0.5f});
        int tpx = std::max(1, static_cast<int>(std::lround(thick * pt.scale)));
        if (const Shape* s =
                pt.shape(ShapeKind::Outline, static_cast<int>(std::lround(rr)), tpx, 0)) {
            // The last argument leaves out the middle, so only the ring is drawn and whatever lies
            // inside it stays visible.
            pt.nine_slice(it.xform, rc, *s, col, false);
        }
        // An outlined image is only a frame, with its shadow if it has one: its sprite and its
        // fill are not drawn.
        return;
    }
    const engine::Sprite* sp = img.sprite.get();
    // No sprite, or a sprite with neither a picture nor an emoji, is drawn as a plain coloured
    // rectangle, rounded if it has a radius.
    if (!sp || (!sp->image && sp->emoji.empty())) {
        if (img.corner_radius > 0) {
            pt.rounded(it.xform, rc, img.corner_radius, col);
        } else {
            pt.fill(it.xform, rc, col);
        }
        return;
    }
    if (!sp->image) {
        float side = std::min(rc.w, rc.h);
        if (side <= 0) return;
        // The size is rounded up to a multiple of 8 pixels, so that an emoji that changes size
        // slowly reuses a texture instead of asking for one per pixel. A side of 30 at scale 1.5
        // is 45 pixels and asks for 48. The limits are 8 and 512.
        int px = std::clamp(static_cast<int>(std::ceil(side * pt.scale / 8)) * 8, 8, 512);
        if (const CachedTexture* e = pt.emoji_texture(sp->emoji, px)) {
            // An emoji is square and centred in the rectangle, whatever preserve_aspect says.
            Rect d{rc.x + (rc.w - side) * 0.5f, rc.y + (rc.h - side) * 0.5f, side, side};
            pt.texture(it.xform, d, e->tex.get(), {0, 0, e->w, e->h}, col);
        }
        return;
    }
    const PictureTexture* p = pt.picture(sp->image, 0);
    if (!p) return;
    // Shrinks the rectangle to the picture's proportions and centres it. A 200 by 100 picture has
    // ratio 2; in a 100 by 100 rectangle it is limited by the width, so it becomes 50 high and
    // moves up by 25. The size tests keep the divisions away from zero.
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
        pt.rounded_texture(it.xform, rc, img.corner_radius, p->tex.get(), col);
    } else {
        pt.texture(it.xform, rc, p->tex.get(), {0, 0, p->w, p->h}, col);
    }
}

void image_paint(Painter& pt, const FrameItem& it, const Component& c) {
    draw_image(pt, it, as<Image>(c));
}

void image_fingerprint(Painter& pt, Fingerprint& k, const Component& c) {
    const auto* img = &as<Image>(c);
    k.u(1);
    Color col = img->color;
    // Hashes the tinted colour, not the plain one. This is how a button's change of state is
    // noticed, since the Button row has no fingerprint of its own.
    if (const Color* t = pt.tints.find(img)) col = mul(col, *t);
    k.c(col);
    k.p(img->sprite.get());
    if (img->sprite) {
        k.p(img->sprite->image.get());
        // The emoji counts only without a picture, because draw_image prefers the picture when a
        // sprite has both.
        if (!img->sprite->image) k.s(img->sprite->emoji);
        // The fingerprint holds only the sprite's address. Keeping a reference stops the sprite
        // from being freed and its address from being reused by another one, which would look
        // unchanged.
        pt.keep.push_back(img->sprite);
    }
    k.u(img->shadow * 2 + img->preserve_aspect);
    k.f(img->corner_radius);
    k.f(img->outline);
}

void image_ink(Painter& pt, InkScan& scan, const FrameItem& it, const Component& c) {
    const auto& img = as<Image>(c);
    const Rect& rc = it.rect;
    ++scan.drawers;
    ++scan.covers;
    Rect b = rc;
    if (img.shadow) {
        // The larger offset component is added on all four sides, so the box is a little generous
        // but holds the shadow in whichever direction it falls. Two device pixels are added for
        // rounding and soft edges.
        float g =
            pt.style->shadow_blur +
            std::max(std::fabs(pt.style->shadow_offset.x), std::fabs(pt.style->shadow_offset.y)) +
            2 / pt.scale;
        b = {rc.x - g, rc.y - g, rc.w + 2 * g, rc.h + 2 * g};
    }
    scan.box = Painter::unite(scan.box, Painter::bounds_of(it.xform, b));
    if (img.outline > 0 && !img.shadow) {
        // A frame drawn as a ring: only its sides change when it does.
        float rr = std::min({img.corner_radius, rc.w * 0.5f, rc.h * 0.5f}) * pt.scale;
        float thick = std::min({img.outline, rc.w * 0.5f, rc.h * 0.5f}) * pt.scale;
        // k is the side of a corner square, large enough for the curve and the ring's thickness; e
        // is the depth of the straight strips. With radius 12, outline 2 and scale 1, k is 14 and
        // e is 4.
        float k = (std::max(rr, thick) + 2) / pt.scale;
        // Between the corners only the ring's own thickness is drawn.
        float e = std::min(k, (thick + 2) / pt.scale);
        // The ring is split up only if its corner squares don't meet. On a smaller frame the
        // strips would have no length left, and the box alone describes it.
        if (k * 2 < rc.w && k * 2 < rc.h) {
            const float x1 = rc.x + rc.w, y1 = rc.y + rc.h;
            // Four corner squares, then the top, bottom, left and right strips between them. A 200
            // by 100 frame with k 14 and e 4 has strips 172 by 4 and 4 by 72, so its large
            // interior is not reported as changed.
            const Rect sides[8] = {{rc.x, y1 - k, k, k},
                                   {x1 - k, y1 - k, k, k},
                                   {rc.x, rc.y, k, k},
                                   {x1 - k, rc.y, k, k},
                                   {rc.x + k, y1 - e, rc.w - 2 * k, e},
                                   {rc.x + k, rc.y, rc.w - 2 * k, e},
                                   {rc.x, rc.y + k, e, rc.h - 2 * k},
                                   {x1 - e, rc.y + k, e, rc.h - 2 * k}};
            // These eight fill scan.pieces, which segment_boxes takes as an array of eight, so
            // npieces has to be zero when this loop begins.
            for (const Rect& sd : sides)
                scan.pieces[static_cast<std::size_t>(scan.npieces++)] =
                    Painter::bounds_of(it.xform, sd);
            scan.pieces_set = true;
        }
    }
    // One opaque colour hides what is below it.
    scan.has_cover = false;
    // Only a plain filled rectangle can cover: a sprite may have see-through parts, a radius
    // leaves the corners open, and an outline leaves the middle open.
    if (!img.sprite && !img.shadow && img.outline <= 0 && img.corner_radius <= 0) {
        Color col = img.color;
        if (const Color* t = pt.tints.find(&img)) col = mul(col, *t);
        Affine t = pt.base * it.xform;
        // Opacity is judged after conversion to 8 bits, as it is drawn. A rotated rectangle
        // doesn't fill its device rectangle, so it can't count as a cover.
        if (to_sdl(col).a == 255 && axis_aligned(t)) {
            // The cover is in device coordinates, through pt.base, while the box and the pieces
            // stay in layout units.
            scan.cover = Painter::device_rect(t, rc);
            scan.has_cover = true;
        }
    }
}

// A panel that takes presses and shows.
bool image_offscreen(const Component& c) {
    const auto& img = as<Image>(c);
    // Looks at the image's own alpha without any tint, since no Painter is at hand to look one up.
    return img.raycast_target && img.color.a > 0.05f;
}

Hit image_hit(const Component& c) {
    return as<Image>(c).raycast_target ? Hit::Target : Hit::None;
}

void image_describe(Json& j, const Component& c) {
    const auto* img = &as<Image>(c);
    Json sprite = nullptr;
    if (img->sprite) sprite = img->sprite->name;
    j["image"] = {{"sprite", sprite}, {"color", color_json(img->color)}, {"enabled", img->enabled}};
    // The emoji key is added only when there is one, while the sprite key is always present and
    // null without a sprite.
    if (img->sprite && !img->sprite->emoji.empty()) j["image"]["emoji"] = img->sprite->emoji;
}

// ---- RawImage ----

void draw_raw(Painter& pt, const FrameItem& it, const engine::RawImage& raw) {
    // The version goes along with the texture so that pixels changed under the same pointer can be
    // told from the old ones; raw_fingerprint hashes it for the same reason.
    const PictureTexture* p = pt.picture(raw.texture, raw.version);
    if (!p) return;
    auto clampi = [](float v, int hi) {
        // Rounds to whole texels and stays within the texture, so uv values outside 0 to 1 are cut
        // off and do not repeat.
        return std::clamp(static_cast<int>(std::lround(v)), 0, hi);
    };
    int x0 = clampi(raw.uv.x * p->w, p->w), x1 = clampi((raw.uv.x + raw.uv.w) * p->w, p->w);
    // uv counts from the bottom while texture rows count from the top, hence the flip. For a
    // height of 100, uv.y 0 with uv.h 0.25 gives rows 75 to 100, the lowest quarter.
    int y0 = clampi((1 - raw.uv.y - raw.uv.h) * p->h, p->h),
        y1 = clampi((1 - raw.uv.y) * p->h, p->h);
    pt.texture(it.xform, it.rect, p->tex.get(), {x0, y0, x1 - x0, y1 - y0}, raw.color);
}

void raw_paint(Painter& pt, const FrameItem& it, const Component& c) {
    draw_raw(pt, it, as<engine::RawImage>(c));
}

void raw_fingerprint(Painter& pt, Fingerprint& k, const Component& c) {
    const auto* raw = &as<engine::RawImage>(c);
    k.u(2);
    k.p(raw->texture.get());
    k.u(raw->version);
    k.r(raw->uv);
    k.c(raw->color);
    if (raw->texture) pt.keep.push_back(raw->texture);
}

void raw_ink(Painter&, InkScan& scan, const FrameItem& it, const Component&) {
    ink_rect(scan, it);
}

void raw_describe(Json& j, const Component& c) {
    const auto* raw = &as<engine::RawImage>(c);
    j["raw_image"] = {{"has_texture", raw->texture != nullptr}, {"color", color_json(raw->color)}};
}

// ---- Button ----

// The tint of a button; the scene's selected one (keyboard and gamepad
// focus) shows its selected colour while nothing else is happening to it.
Color button_tint(const engine::Button& b, bool selected) {
    // Hovering, pressing and disabling win over the selection: only a button in its Normal state
    // shows the selected colour.
    if (!selected || !b.interactable || b.state != engine::Button::State::Normal) {
        return b.current_tint();
    }
    Color c = b.colors.selected;
    float k = b.colors.color_multiplier;
    // The multiplier may push a channel past full strength, so each one is capped: 0.8 times 1.5
    // gives 1, not 1.2.
    return {std::min(1.0f, c.r * k), std::min(1.0f, c.g * k), std::min(1.0f, c.b * k),
            std::min(1.0f, c.a * k)};
}

void button_gather(Painter& pt, const FrameItem& it, const Component& c) {
    const auto* b = &as<engine::Button>(c);
    const Image* target = b->target_image.get();
    // With no target, the Image on the button's own object is tinted instead. A target reported as
    // expired gets no such substitute, so an unrelated image isn't coloured by mistake.
    if (!target && !b->target_image.expired()) target = it.object->get_component<Image>();
    // The target may belong to another object, drawn earlier than the button. All gathering
    // therefore has to be finished before any image is painted or fingerprinted.
    if (target) pt.tints.set(target, button_tint(*b, it.object == pt.selected));
}

void button_press(UiInput& ui, Component& c, Vec2) {
    auto& b = as<engine::Button>(c);
    if (b.interactable) ui.hold_button(b);
}

void button_describe(Json& j, const Component& c) {
    const auto* b = &as<engine::Button>(c);
    j["button"] = {{"interactable", b->interactable},
                   {"enabled", b->enabled},
                   {"state", state_name(b->state)},
                   {"tint", color_json(b->current_tint())}};
}

// ---- InputField ----

void field_gather(Painter& pt, const FrameItem&, const Component& c) {
    const auto* f = &as<engine::InputField>(c);
    // Makes the Text show this field's display text, and the caret while it has focus. A field
    // without a text component registers nothing and draws its caret in field_paint.
    if (auto* t = f->text_component.get()) pt.fields.set(t, f);
}

void field_paint(Painter& pt, const FrameItem& it, const Component& c) {
    const auto* in = &as<engine::InputField>(c);
    // When the field has a text component, text_paint draws the caret at the end of the text;
    // drawing one here as well would show two.
    if (in->focused && !in->text_component) {
        const Rect& rc = it.rect;
        // The caret takes 60 percent of the height and is centred: in a field 50 high it is 30
        // tall and starts 10 above the lower edge.
        float h = rc.h * 0.6f;
        pt.draw_caret(it, {rc.x + 12, rc.y + (rc.h - h) * 0.5f}, h, Color::white());
    }
}

void field_fingerprint(Painter& pt, Fingerprint& k, const Component& c) {
    const auto* in = &as<engine::InputField>(c);
    k.u(6);
    k.u(in->focused ? 2 + pt.caret_on() : 0);
    // Whether there is a text component decides if field_paint draws a caret, so it is part of the
    // fingerprint. The text itself is hashed by text_fingerprint.
    k.u(in->text_component.get() != nullptr);
}

void field_ink(Painter&, InkScan& scan, const FrameItem& it, const Component&) {
    ink_rect(scan, it);
}

void field_press(UiInput& ui, Component& c, Vec2) {
    // A press only holds the field; focus follows in field_release.
    if (as<engine::InputField>(c).interactable) ui.hold(c);
}

void field_release(UiInput& ui, Component& c) {
    ui.focus(&as<engine::InputField>(c));
}

void field_describe(Json& j, const Component& c) {
    const auto* in = &as<engine::InputField>(c);
    j["input"] = {{"text", in->display_text()},
                  {"content", content_name(in->content_type)},
                  {"focused", in->focused},
                  {"interactable", in->interactable}};
}

// ---- Slider ----

void draw_slider(Painter& pt, const FrameItem& it, const engine::Slider& s) {
    SliderGeometry g = slider_geometry(it.rect);
    float k = s.interactable ? 1.0f : 0.5f;
    auto fade = [k](Color c) { return Color{c.r, c.g, c.b, c.a * k}; };
    // The track is never thicker than the handle, so the handle hides the rounded end of the fill.
    float th = std::min(g.track_height, g.radius * 2);
    // The handle's centre runs from x0 to x1: with x0 10, x1 110 and a normalized value of 0.25 it
    // stands at 35.
    float hx = g.x0 + s.normalized_value() * (g.x1 - g.x0);
    // Half a thickness is added at either end, so the round caps are centred on x0 and x1. Track,
    // fill and handle go in this order because each is drawn over the one before.
    pt.rounded(it.xform, {g.x0 - th * 0.5f, g.y - th * 0.5f, g.x1 - g.x0 + th, th}, th * 0.5f,
               fade(s.track_color));
    pt.rounded(it.xform, {g.x0 - th * 0.5f, g.y - th * 0.5f, hx - g.x0 + th, th}, th * 0.5f,
               fade(s.fill_color));
    pt.rounded(it.xform, {hx - g.radius, g.y - g.radius, 2 * g.radius, 2 * g.radius}, g.radius,
               fade(s.handle_color));
}

void slider_paint(Painter& pt, const FrameItem& it, const Component& c) {
    draw_slider(pt, it, as<engine::Slider>(c));
}

void slider_fingerprint(Painter&, Fingerprint& k, const Component& c) {
    const auto* sl = &as<engine::Slider>(c);
    k.u(4);
    // The normalized value is what places the handle, so a change of value and range that leaves
    // the handle where it was doesn't count as a change.
    k.f(sl->normalized_value());
    k.u(sl->interactable);
    k.c(sl->track_color);
    k.c(sl->fill_color);
    k.c(sl->handle_color);
}

void slider_ink(Painter&, InkScan& scan, const FrameItem& it, const Component&) {
    ink_rect(scan, it);
}

void slider_press(UiInput& ui, Component& c, Vec2 p) {
    auto& s = as<engine::Slider>(c);
    // Passes the pointer's position along, unlike the other presses, because where a slider is
    // touched decides its value.
    if (s.interactable) ui.hold_slider(s, p);
}

void slider_describe(Json& j, const Component& c) {
    const auto* s = &as<engine::Slider>(c);
    j["slider"] = {{"value", s->value()},
                   {"min", s->min_value},
                   {"max", s->max_value},
                   {"interactable", s->interactable}};
}

// ---- Dropdown ----

void draw_arrow(Painter& pt, const FrameItem& it, const engine::Dropdown& dd) {
    const Rect& rc = it.rect;
    float size = std::min(16.0f, rc.h * 0.25f);
    // Leaves the arrow out when it would be too small to read or would crowd the box. A height of
    // 40 gives size 10 and needs a width of at least 40.
    if (size <= 2 || rc.w < 4 * size) return;
    Color col{1, 1, 1, dd.interactable ? 0.9f : 0.45f};
    // Takes the caption's colour but keeps the alpha chosen above, so a dropdown that can't be
    // used still has a dim arrow.
    if (auto* t = dd.caption_text.get()) col = {t->color.r, t->color.g, t->color.b, col.a};
    float cx = rc.x + rc.w - 16 - size, cy = rc.y + rc.h * 0.5f;
    // With y upwards, 1 puts the flat side above and the tip below, so the arrow points down while
    // the list is closed; -1 turns it over while the list is open.
    float dir = dd.expanded ? -1.0f : 1.0f;
    // The triangle goes straight to the canvas, so the base transform has to be applied here.
    Affine t = pt.base * it.xform;
    SDL_Color c = to_sdl(col);
    SDL_Vertex v[3] = {pt.vertex(t.apply({cx - size, cy + dir * size * 0.5f}), c),
                       pt.vertex(t.apply({cx + size, cy + dir * size * 0.5f}), c),
                       pt.vertex(t.apply({cx, cy - dir * size * 0.5f}), c)};
    pt.cv.triangles(nullptr, v, 3, nullptr, 0);
}

void draw_list(Painter& pt, const FrameItem& it, const engine::Dropdown& dd) {
    DropdownList list = dropdown_list(it, dd, pt.screen);
    // The list is laid out against the screen and not inside the dropdown's item, so it is drawn
    // with an identity transform and doesn't follow the item's own.
    Affine id;
    if (const Shape* s = pt.shape(
            ShapeKind::Shadow, static_cast<int>(std::lround(12 * pt.scale)), 0,
            std::max(1, static_cast<int>(std::lround(pt.style->shadow_blur * pt.scale))))) {
        // Repeats the rounding used for the shape's blur above, so that rectangle and shape agree
        // in size.
        float grow = std::max(1.0f, std::round(pt.style->shadow_blur * pt.scale)) / pt.scale;
        Rect sr{list.panel.x - grow, list.panel.y - grow + pt.style->shadow_offset.y,
                list.panel.w + 2 * grow, list.panel.h + 2 * grow};
        pt.nine_slice(id, sr, *s, pt.style->shadow, true);
    }
    pt.rounded(id, list.panel, 12, pt.style->list_panel);
    // The rows borrow the caption's font and colour; without a caption they keep the defaults of a
    // new Text. Wrapping is off so that an option stays on one line.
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
        // No row is highlighted when the value matches none of them.
        if (static_cast<int>(i) == dd.value()) pt.rounded(id, row, 8, pt.style->list_highlight);
        Rect text_rc{row.x + 16, row.y, row.w - 32, row.h};
        // The rows and the options share one index, so the list must not have more rows than the
        // dropdown has options.
        if (const auto& pic = dd.options[i].image) {
            // The picture takes 70 percent of the row's height and pushes the text aside. In a row
            // 40 high it is 28 wide and spans 12 to 40, and the text starts at 56 instead of 16.
            float side = row.h * 0.7f;
            FrameItem pic_item;
            pic_item.rect = {row.x + 12, row.y + (row.h - side) * 0.5f, side, side};
            Image img;
            img.sprite = pic;
            img.preserve_aspect = true;
            draw_image(pt, pic_item, img);
            text_rc.x += side + 12;
            text_rc.w -= side + 12;
        }
        FrameItem text_item;
        text_item.rect = text_rc;
        pt.draw_text(text_item, proto, dd.options[i].text, nullptr);
    }
}

void dropdown_gather(Painter& pt, const FrameItem& it, const Component& c) {
    const auto* dd = &as<engine::Dropdown>(c);
    // A dropdown clipped away to nothing doesn't show its list, even if it is still marked as
    // expanded.
    const bool hidden = it.clip && (it.clip->w <= 0 || it.clip->h <= 0);
    // Stores a pointer to the item, so the frame's items must stay where they are until the
    // overlays have been drawn.
    if (dd->expanded && !hidden) pt.overlays.emplace_back(&it, dd);
}

void dropdown_paint(Painter& pt, const FrameItem& it, const Component& c) {
    const auto* dd = &as<engine::Dropdown>(c);
    draw_arrow(pt, it, *dd);
    // The range test guards the index below: the value may be negative, or past the end if options
    // were removed.
    if (!dd->caption_text && dd->value() >= 0 &&
        dd->value() < static_cast<int>(dd->options.size())) {
        // No caption of its own: show the chosen option.
        FrameItem cap = it;
        // Leaves 16 on the left and 48 on the right. That is the room of the largest arrow: a
        // margin of 16 and a width of twice 16.
        cap.rect = {it.rect.x + 16, it.rect.y, it.rect.w - 64, it.rect.h};
        engine::Text proto;
        proto.align = engine::TextAlign::MiddleLeft;
        proto.wrap = false;
        pt.draw_text(cap, proto, dd->options[dd->value()].text, nullptr);
    }
}

void dropdown_overlay(Painter& pt, const FrameItem& it, const Component& c) {
    draw_list(pt, it, as<engine::Dropdown>(c));
}

void dropdown_fingerprint(Painter& pt, Fingerprint& k, const Component& c) {
    const auto* dd = &as<engine::Dropdown>(c);
    k.u(5);
    // The two flags take the lowest bits and the value sits above them: value 2, expanded and
    // interactable gives 11.
    k.u(static_cast<std::uint64_t>(dd->value()) * 4 + dd->expanded * 2 + dd->interactable);
    k.p(dd->caption_text.get());
    // The arrow takes its colour from the caption, so a new caption colour changes this
    // component's picture too.
    if (auto* cap = dd->caption_text.get()) k.c(cap->color);
    for (const auto& o : dd->options) {
        k.s(o.text);
        k.p(o.image.get());
        // As with sprites in image_fingerprint, the reference keeps the hashed address from being
        // reused.
        if (o.image) pt.keep.push_back(o.image);
    }
    if (dd->expanded) k.u(pt.scene_selected_hash);
}

void dropdown_ink(Painter&, InkScan& scan, const FrameItem& it, const Component& c) {
    ink_rect(scan, it);
    // Only ever turns the flag on, so a closed dropdown doesn't undo what another component asked
    // for.
    scan.whole = scan.whole || as<engine::Dropdown>(c).expanded;  // its list may open anywhere
}

void dropdown_press(UiInput& ui, Component& c, Vec2) {
    if (as<engine::Dropdown>(c).interactable) ui.hold(c);
}

void dropdown_release(UiInput& ui, Component& c) {
    auto& dd = as<engine::Dropdown>(c);
    // Works as a toggle, except that a dropdown without options stays closed.
    dd.expanded = !dd.expanded && !dd.options.empty();
    if (dd.expanded) ui.open_list(dd);
    // Asks for a new picture on closing as well as on opening, since the arrow turns and the list
    // appears or goes.
    ui.invalidate();
}

void dropdown_describe(Json& j, const Component& c) {
    const auto* d = &as<engine::Dropdown>(c);
    Json opts = Json::array();
    for (auto& opt : d->options) opts.push_back(opt.text);
    j["dropdown"] = {{"value", d->value()},
                     {"options", opts},
                     {"expanded", d->expanded},
                     {"interactable", d->interactable}};
}

// ---- ScrollRect ----

void scroll_describe(Json& j, const Component& c) {
    const auto* sr = &as<engine::ScrollRect>(c);
    j["scroll"] = {{"position", round3(sr->vertical_normalized_position())}};
}

// ---- LineRenderer ----

void draw_line(Painter& pt, const engine::LineRenderer& lr) {
    const auto& pts = lr.positions;
    // A line needs two points; with fewer there is no segment and no box either.
    if (pts.size() < 2) return;
    std::vector<Vec2> p(pts.size());
    std::vector<float> along(pts.size(), 0);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // line_box and segment_boxes repeat this test. The three have to stay in step, or the
        // reported area would no longer match what is drawn.
        if (!std::isfinite(pts[i].x) || !std::isfinite(pts[i].y) || std::fabs(pts[i].x) > 1e4f ||
            std::fabs(pts[i].y) > 1e4f) {
            return;  // a point gone wild: no line rather than a screen-filling one
        }
        // Positions are in world space, so the item's own transform plays no part; the points end
        // up in device pixels.
        p[i] = pt.base.apply(engine::world_to_screen({pts[i].x, pts[i].y}, pt.screen));
        // along holds the distance travelled up to each point, so width and colour change with
        // length and not with the number of points.
        if (i > 0) along[i] = along[i - 1] + std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    }
    float total = along.back();
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    auto at = [&](std::size_t i, float& w, SDL_Color& c) {
        // With segments of 30 and 10 the middle point has t 0.75, so a width going from 1 to 5 is
        // 4 there. A line of no length uses 0 and avoids dividing by zero.
        float t = total > 0 ? along[i] / total : 0;
        w = lerp(lr.start_width, lr.end_width, t) * engine::Scene::pixels_per_unit * pt.scale;
        c = to_sdl(
            {lerp(lr.start_color.r, lr.end_color.r, t), lerp(lr.start_color.g, lr.end_color.g, t),
             lerp(lr.start_color.b, lr.end_color.b, t), lerp(lr.start_color.a, lr.end_color.a, t)});
    };
    std::vector<SDL_Vertex> v;
    std::vector<int> idx;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        float dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
        float len = std::hypot(dx, dy);
        // Two equal points have no direction, and the division below would fail.
        if (len <= 0) continue;
        // The unit normal of the segment. The corners lie half a width to either side of its ends.
        float nx = -dy / len, ny = dx / len;
        float w0, w1;
        SDL_Color c0, c1;
        at(i, w0, c0);
        at(i + 1, w1, c1);
        // The index of this segment's first vertex. It can't be worked out from i, because skipped
        // segments add no vertices.
        int b = static_cast<int>(v.size());
        v.push_back(pt.vertex({p[i].x + nx * w0 * 0.5f, p[i].y + ny * w0 * 0.5f}, c0));
        v.push_back(pt.vertex({p[i].x - nx * w0 * 0.5f, p[i].y - ny * w0 * 0.5f}, c0));
        v.push_back(pt.vertex({p[i + 1].x - nx * w1 * 0.5f, p[i + 1].y - ny * w1 * 0.5f}, c1));
        v.push_back(pt.vertex({p[i + 1].x + nx * w1 * 0.5f, p[i + 1].y + ny * w1 * 0.5f}, c1));
        // Two triangles share the diagonal from the first to the third corner and make up the
        // quad.
        idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    if (!v.empty()) {
        pt.cv.triangles(nullptr, v.data(), static_cast<int>(v.size()), idx.data(),
                        static_cast<int>(idx.size()));
    }
    // Round joins between segments.
    for (std::size_t i = 1; i + 1 < p.size(); ++i) {
        float w;
        SDL_Color c;
        at(i, w, c);
        // On a line of two pixels or less the gap hardly shows, so the disc is saved.
        if (w > 2) pt.disc(p[i], w * 0.5f, c);
    }
}

Rect line_box(Painter& pt, const engine::LineRenderer& lr) {
    if (lr.positions.size() < 2) return {0, 0, 0, 0};
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const auto& q : lr.positions) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || std::fabs(q.x) > 1e4f ||
            std::fabs(q.y) > 1e4f) {
            return {0, 0, 0, 0};
        }
        Vec2 p = engine::world_to_screen({q.x, q.y}, pt.screen);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    // Half of the greater width, since the line reaches that far from its centre, plus two device
    // pixels for soft edges. Absolute values are used because a negative width draws just as wide.
    float w = std::max(std::fabs(lr.start_width), std::fabs(lr.end_width)) *
                  engine::Scene::pixels_per_unit * 0.5f +
              2 / pt.scale;
    return {x0 - w, y0 - w, x1 - x0 + 2 * w, y1 - y0 + 2 * w};
}

// The boxes of a line's segments (with its width and round joins), at
// most eight: a longer line's segments are taken several to a box.
// None for a line that draws nothing.
int segment_boxes(Painter& pt, const engine::LineRenderer& lr, std::array<Rect, 8>& out) {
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
                    2 / pt.scale;
    const std::size_t segs = q.size() - 1;
    // Rounds up so that eight boxes are enough: 20 segments give 3 to a box and 7 boxes, of which
    // the last holds 2.
    const std::size_t per = (segs + out.size() - 1) / out.size();
    int n = 0;
    for (std::size_t s0 = 0; s0 < segs; s0 += per) {
        const std::size_t s1 = std::min(segs, s0 + per);
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        // Runs up to and including s1, because n segments have n + 1 points; neighbouring boxes
        // share a point and leave no gap.
        for (std::size_t i = s0; i <= s1; ++i) {
            Vec2 p = engine::world_to_screen({q[i].x, q[i].y}, pt.screen);
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        out[static_cast<std::size_t>(n++)] = {x0 - w, y0 - w, x1 - x0 + 2 * w, y1 - y0 + 2 * w};
    }
    return n;
}

void line_paint(Painter& pt, const FrameItem&, const Component& c) {
    draw_line(pt, as<engine::LineRenderer>(c));
}

void line_fingerprint(Painter&, Fingerprint& k, const Component& c) {
    const auto* lr = &as<engine::LineRenderer>(c);
    k.u(7);
    for (const auto& p : lr->positions) {
        // Only x and y are hashed, as the drawing uses nothing else of a position.
        k.f(p.x);
        k.f(p.y);
    }
    k.f(lr->start_width);
    k.f(lr->end_width);
    k.c(lr->start_color);
    k.c(lr->end_color);
}

void line_ink(Painter& pt, InkScan& scan, const FrameItem&, const Component& c) {
    const auto& lr = as<engine::LineRenderer>(c);
    ++scan.drawers;
    scan.box = Painter::unite(scan.box, line_box(pt, lr));
    // A line lands on its segments' boxes, not on the box of all of it.
    scan.npieces = segment_boxes(pt, lr, scan.pieces);
    // A line that draws nothing has no pieces, and the flag says so.
    scan.pieces_set = scan.npieces > 0;
}

// ---- AudioSource ----

void audio_describe(Json& j, const Component& c) {
    const auto* a = &as<engine::AudioSource>(c);
    // An object may carry several players: each in component order.
    if (!j.contains("audio")) j["audio"] = Json::array();
    // Both branches are made Json because the conditional needs one common type; a player without
    // a clip is listed with null.
    j["audio"].push_back({{"clip", a->clip ? Json(a->clip->name) : Json(nullptr)},
                          {"playing", a->is_playing()},
                          {"loop", a->loop}});
}

using K = engine::WidgetKind;

// In the order of engine::WidgetKind.
constexpr KindRows kRows{{
    // A script's own component: nothing for the front-end.
    {.kind = K::None,
     .name = "None",
     .gather = gather_nothing,
     .paint = paint_nothing,
     .overlay = paint_nothing,
     .fingerprint = fingerprint_nothing,
     .ink = ink_nothing,
     .hit = hit_nothing,
     .press = press_nothing,
     .release = release_nothing,
     .describe = describe_nothing,
     .offscreen = offscreen_never},
    {.kind = K::Text,
     .name = "Text",
     .gather = gather_nothing,
     .paint = text_paint,
     .overlay = paint_nothing,
     .fingerprint = text_fingerprint,
     .ink = text_ink,
     .hit = hit_nothing,
     .press = press_nothing,
     .release = release_nothing,
     .describe = text_describe,
     .offscreen = offscreen_never},
    {.kind = K::Image,
     .name = "Image",
     .gather = gather_nothing,
     .paint = image_paint,
     .overlay = paint_nothing,
     .fingerprint = image_fingerprint,
     .ink = image_ink,
     .hit = image_hit,
     .press = press_nothing,
     .release = release_nothing,
     .describe = image_describe,
     .offscreen = image_offscreen},
    {.kind = K::RawImage,
     .name = "RawImage",
     .gather = gather_nothing,
     .paint = raw_paint,
     .overlay = paint_nothing,
     .fingerprint = raw_fingerprint,
     .ink = raw_ink,
     .hit = hit_nothing,
     .press = press_nothing,
     .release = release_nothing,
     .describe = raw_describe,
     .offscreen = offscreen_never},
    // Draws nothing itself: it tints its target image.
    {.kind = K::Button,
     .name = "Button",
     .gather = button_gather,
     .paint = paint_nothing,
     .overlay = paint_nothing,
     .fingerprint = fingerprint_nothing,
     .ink = ink_nothing,
     .hit = hit_handler,
     .press = button_press,
     .release = release_nothing,  // a held button clicks through UiInput
     .describe = button_describe,
     .offscreen = offscreen_always},
    {.kind = K::InputField,
     .name = "InputField",
     .gather = field_gather,
     .paint = field_paint,
     .overlay = paint_nothing,
     .fingerprint = field_fingerprint,
     .ink = field_ink,
     .hit = hit_handler,
     .press = field_press,
     .release = field_release,
     .describe = field_describe,
     .offscreen = offscreen_always},
    {.kind = K::Slider,
     .name = "Slider",
     .gather = gather_nothing,
     .paint = slider_paint,
     .overlay = paint_nothing,
     .fingerprint = slider_fingerprint,
     .ink = slider_ink,
     .hit = hit_handler,
     .press = slider_press,
     .release = release_nothing,  // a held slider follows the pointer through UiInput
     .describe = slider_describe,
     .offscreen = offscreen_always},
    {.kind = K::Dropdown,
     .name = "Dropdown",
     .gather = dropdown_gather,
     .paint = dropdown_paint,
     .overlay = dropdown_overlay,
     .fingerprint = dropdown_fingerprint,
     .ink = dropdown_ink,
     .hit = hit_handler,
     .press = dropdown_press,
     .release = dropdown_release,
     .describe = dropdown_describe,
     .offscreen = offscreen_always},
    // Clips and scrolls its children (build_frame, UiInput::wheel).
    {.kind = K::ScrollRect,
     .name = "ScrollRect",
     .gather = gather_nothing,
     .paint = paint_nothing,
     .overlay = paint_nothing,
     .fingerprint = fingerprint_nothing,
     .ink = ink_nothing,
     .hit = hit_nothing,
     .press = press_nothing,
     .release = release_nothing,
     .describe = scroll_describe,
     .offscreen = offscreen_never},
    // Places its children (engine::child_rects): nothing of its own.
    {.kind = K::LayoutGroup,
     .name = "LayoutGroup",
     .gather = gather_nothing,
     .paint = paint_nothing,
     .overlay = paint_nothing,
     .fingerprint = fingerprint_nothing,
     .ink = ink_nothing,
     .hit = hit_nothing,
     .press = press_nothing,
     .release = release_nothing,
     .describe = describe_nothing,
     .offscreen = offscreen_never},
    {.kind = K::LineRenderer,
     .name = "LineRenderer",
     .gather = gather_nothing,
     .paint = line_paint,
     .overlay = paint_nothing,
     .fingerprint = line_fingerprint,
     .ink = line_ink,
     .hit = hit_nothing,
     .press = press_nothing,
     .release = release_nothing,
     .describe = describe_nothing,
     .offscreen = offscreen_never},
    // Poses objects; what it poses is drawn as it stands.
    {.kind = K::Animator,
     .name = "Animator",
     .gather = gather_nothing,
     .paint = paint_nothing,
     .overlay = paint_nothing,
     .fingerprint = fingerprint_nothing,
     .ink = ink_nothing,
     .hit = hit_nothing,
     .press = press_nothing,
     .release = release_nothing,
     .describe = describe_nothing,
     .offscreen = offscreen_never},
    {.kind = K::AudioSource,
     .name = "AudioSource",
     .gather = gather_nothing,
     .paint = paint_nothing,
     .overlay = paint_nothing,
     .fingerprint = fingerprint_nothing,
     .ink = ink_nothing,
     .hit = hit_nothing,
     .press = press_nothing,
     .release = release_nothing,
     .describe = audio_describe,
     .offscreen = offscreen_never},
}};

// Compares the number of each row's kind with the row's place in the table. It runs while
// compiling, so a misplaced row stops the build.
constexpr bool in_kind_order() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<std::size_t>(kRows[i].kind) != i) return false;
    }
    return true;
}
// This is what makes it valid to use a widget kind as an index into the table. A new kind needs
// its row at the matching place.
static_assert(in_kind_order(), "one row per widget kind, in the order of engine::WidgetKind");

}  // namespace

// The table is a constant with static storage, so the reference stays valid for the whole run.
const KindRows& kind_rows() {
    return kRows;
}

}  // namespace engine_soft
