/*
 * Picks text, face and plate colours by contrast ratio and writes them to live objects on each
 * update, touching a colour only when it differs. Readable_Ink takes the face as given, works out
 * its drawn colour and changes the texts; Readable_Backing goes the other way, holding a tinted
 * text or picture fixed and moving the face, then running the linked Readable_Ink so the other
 * texts follow in the same pass. Pictograph_Plate changes neither: it borrows drawn_face through a
 * private probe and slips a plate between picture and face.
 */
#include "scene/kit/contrast.hpp"

#include <algorithm>
#include <vector>

#include "scene/kit/builders.hpp"
#include "scene/kit/pictures.hpp"

namespace app::kit {

using engine::contrast_ratio;

Color readable_ink(Color face, float needed) {
    face.a = 1;
    for (Color house : {kText, kInk}) {
        if (contrast_ratio(house, face) >= needed) return house;
    }
    // White and black ratios against one face multiply to 21 under the WCAG formula, so the better
    // of the two is never below about 4.58.
    return contrast_ratio(Color::white(), face) >= contrast_ratio(Color::black(), face)
               ? Color::white()
               : Color::black();
}

namespace {
Color times(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, 1};
}
}  // namespace

// Walks from `base` in twentieths, so k = 5 is a quarter of the way to the end colour. Step 0 is
// `base` itself, which therefore stays unchanged where it already reads. The test uses the tinted
// product but the untinted colour is returned, because the button applies the tint again when
// drawing.
Color backing_for(Color ink, Color base, Color tint, float needed) {
    ink.a = 1;
    base.a = 1;
    tint = {clamp01(tint.r), clamp01(tint.g), clamp01(tint.b), 1};
    // Twenty steps towards each end: fine enough to stay near the house look.
    constexpr int kSteps = 20;
    for (Color end : {Color::black(), Color::white()}) {
        for (int k = 0; k <= kSteps; ++k) {
            const Color c = mix(base, end, static_cast<float>(k) / kSteps);
            if (contrast_ratio(ink, times(c, tint)) >= needed) return {c.r, c.g, c.b, 1};
        }
    }
    // Neither end reached the floor. A white face under the tint is drawn as the tint itself and a
    // black one stays black, so these two ratios compare the extremes.
    return contrast_ratio(ink, tint) >= contrast_ratio(ink, Color::black()) ? Color::white()
                                                                            : Color::black();
}

void Readable_Ink::add(engine::Text& t) {
    texts.emplace_back(&t);
}

Color Readable_Ink::drawn_face() const {
    const engine::Image* f = face.get();
    if (!f) return fills.empty() ? under : Color{fills[0].r, fills[0].g, fills[0].b, 1};
    Color c = f->color;
    // A baked face carries its colour in its picture.
    if (const auto* baked = f->object().get_component<Baked_Panel>()) {
        c = times(c, baked->look.fill);
        c.a = f->color.a * baked->look.fill.a;
    }
    // A baked panel is a child of the object it backs, so its button is looked for on the parent;
    // a plain image has the button on its own object. The tint counts only if the button really
    // targets this image.
    const engine::Object* owner = f->object().get_component<Baked_Panel>() && f->object().parent()
                                      ? f->object().parent()
                                      : &f->object();
    if (const auto* b = owner->get_component<engine::Button>(); b && b->target_image.get() == f) {
        c = times(c, b->colors.normal);
        c.a = f->color.a * b->colors.normal.a;
    }
    const Color below = under_image ? engine::over(under_image->color, under) : under;
    return engine::over(c, below);
}

void Readable_Ink::apply() {
    if (const engine::Object* o = texts_of.get()) {
        for (const auto& child : o->children()) {
            auto* t = child->get_component<engine::Text>();
            // The excepted text gets its colour from elsewhere; if it were listed, its first
            // colour would be stored in own_ and could be written back over later ones.
            if (!t || t == except.get()) continue;
            bool known = false;
            for (const auto& k : texts) known = known || k.get() == t;
            if (!known) texts.emplace_back(t);
        }
    }
    // The colours the texts were made with, kept while they read.
    while (own_.size() < texts.size()) {
        const engine::Text* t = texts[own_.size()].get();
        own_.push_back(t ? t->color : kText);
    }
    std::vector<Color> behind;
    if (face || fills.empty()) {
        behind.push_back(drawn_face());
    } else {
        for (Color c : fills) behind.push_back({c.r, c.g, c.b, 1});
    }
    // The worst of what lies behind.
    auto reads = [&](Color ink) {
        // Starts above the highest possible ratio, 21, so the first colour behind replaces it.
        float worst = 100;
        for (const Color& b : behind) worst = std::min(worst, contrast_ratio(ink, b));
        return worst;
    };
    Color best = kText;
    for (Color c : {kInk, Color::white(), Color::black()}) {
        // The 0.01 margin keeps the earlier candidate on a near tie.
        if (reads(c) > reads(best) + 0.01f) best = c;
    }
    // The house colours first where they read.
    for (Color c : {kText, kInk}) {
        if (reads(c) >= needed) {
            best = c;
            break;
        }
    }
    for (std::size_t k = 0; k < texts.size(); ++k) {
        engine::Text* t = texts[k].get();
        if (!t) continue;
        const Color own = own_[k];
        // Tests the stored colour, not the current one, so a text returns to its own colour once
        // the face allows it.
        Color want = reads(own) >= needed ? own : best;
        want.a = t->color.a;  // a row fading out keeps its fade
        if (!(t->color == want)) t->color = want;
    }
}

void Readable_Backing::apply() {
    engine::Image* f = face.get();
    const engine::Text* t = tinted.get();
    const engine::Image* pic = tinted_picture.get();
    if (!f || (!t && !pic)) return;
    const Color colour = t ? t->color : pic->color;
    // Starts from `base` each time, not from the face's current colour; otherwise the 8% lean
    // below would add up from one update to the next.
    Color start = base;
    if (const engine::Button* b = tint_from.get(); b && !(b->colors.normal == plain))
        start = mix(base, b->colors.normal, 0.08f);
    const Color want = backing_for(colour, start);
    if (!(f->color == want)) f->color = want;
    // Must come after the face is set, since the ink reads the face's colour.
    if (ink) ink->apply();
}

namespace {

// The middle colour of a picture's opaque pixels: what it reads as.
Color picture_colour(const engine::Sprite& sprite) {
    if (!sprite.image || sprite.image->empty()) return Color::white();
    const auto& px = sprite.image->pixels;
    std::vector<float> ch[3];
    for (std::size_t k = 0; k + 3 < px.size(); k += 4) {
        if (px[k + 3] < 128) continue;
        for (int c = 0; c < 3; ++c) ch[c].push_back(px[k + c] / 255.0f);
    }
    if (ch[0].empty()) return Color::white();
    float mid[3];
    for (int c = 0; c < 3; ++c) {
        // With an even count this is the upper of the two middle values: of 4 pixels, the third
        // smallest.
        auto m = ch[c].begin() + static_cast<std::ptrdiff_t>(ch[c].size() / 2);
        std::nth_element(ch[c].begin(), m, ch[c].end());
        mid[c] = *m;
    }
    return {mid[0], mid[1], mid[2], 1};
}

}  // namespace

void Pictograph_Plate::update(float) {
    engine::Image* ic = icon.get();
    engine::Image* pl = plate.get();
    if (!ic || !pl) return;
    engine::Object& icon_obj = ic->object();
    engine::Object& plate_obj = pl->object();
    const bool drawn = icon_obj.active_self() && ic->enabled && ic->sprite;
    // Scanning pixels is costly, so the colour is worked out only when the sprite pointer changes.
    // The outcome is kept until then, a failure included, and an unknown colour means no plate.
    if (drawn && ic->sprite.get() != sprite_) {
        sprite_ = ic->sprite.get();
        known_ = true;
        if (ic->sprite->image && !ic->sprite->image->empty()) {
            glyph_ = picture_colour(*ic->sprite);
        } else if (const auto& make = picture_cache(scene()).emoji;
                   make && !ic->sprite->emoji.empty()) {
            const engine::SpritePtr drawn_emoji = make(ic->sprite->emoji);
            known_ = drawn_emoji != nullptr;
            if (known_) glyph_ = picture_colour(*drawn_emoji);
        } else {
            known_ = false;
        }
    }
    bool need = false;
    Color plate_colour = kText;
    if (drawn && known_) {
        const Color g = times(glyph_, ic->color);
        if (face_probe_.face.get() != face.get()) face_probe_.face = face;
        const Color f = face ? face_probe_.drawn_face() : kWindowPanel;
        const engine::Rect r = icon_obj.world_rect();
        // A pictograph at least 48 on its shorter side is held to the lower ratio for large text,
        // a smaller one to the full text ratio.
        const float needed =
            std::min(r.w, r.h) >= 48 ? engine::kLargeReadableRatio + 0.1f : kInkRatio;
        need = contrast_ratio(g, f) < needed;
        plate_colour = contrast_ratio(kText, g) >= contrast_ratio(kInk, g) ? kText : kInk;
    }
    shown_ = need;
    if (plate_obj.active_self() != need) plate_obj.set_active(need);
    if (!need) return;
    if (!(pl->color == plate_colour)) pl->color = plate_colour;
    // The pictograph's place, grown by the margin on every side.
    engine::RectTransform rt = icon_obj.rect;
    rt.size_delta.x += 2 * margin;
    rt.size_delta.y += 2 * margin;
    // Growing a rectangle moves its centre unless the pivot is in the middle, so the position
    // makes up for it. With margin 4, pivot 0 shifts by -4, pivot 0.5 by 0 and pivot 1 by +4.
    rt.anchored_position.x += (rt.pivot.x - 0.5f) * 2 * margin;
    rt.anchored_position.y += (rt.pivot.y - 0.5f) * 2 * margin;
    plate_obj.rect = rt;
    const engine::Rect r = icon_obj.world_rect();
    // A pictograph sits on a rounded plate; a drawn mark (a switch's knob) on a disc.
    const float side = std::min(r.w, r.h) + 2 * margin;
    // A 40 x 40 icon with margin 4 gives side 48: corner 14 for an emoji, 24 (half the side, a
    // full disc) for a drawn mark.
    const float corner = std::round((ic->sprite->emoji.empty() ? 0.5f : 0.3f) * side);
    if (pl->corner_radius != corner) pl->corner_radius = corner;
}

Pictograph_Plate& add_pictograph_plate(engine::Scene& s, engine::Image& icon, engine::Image& face,
                                       float margin) {
    engine::Object& icon_obj = icon.object();
    engine::Object* parent = icon_obj.parent();
    engine::Object& plate_obj = add_child(s, parent ? *parent : icon_obj, "plate");
    // Takes the icon's place among its siblings, so the plate comes before the icon and is drawn
    // beneath it.
    plate_obj.set_sibling_index(icon_obj.sibling_index());
    auto& img = add_image(plate_obj, kText, 12);
    img.raycast_target = false;
    plate_obj.set_active(false);
    auto& p = (parent ? *parent : icon_obj).add_component<Pictograph_Plate>();
    p.icon = &icon;
    p.face = &face;
    p.plate = &img;
    p.margin = margin;
    return p;
}

}  // namespace app::kit
