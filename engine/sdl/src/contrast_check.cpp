/*
 * Measures how well texts and small icons stand out by comparing drawn frames. It gathers the
 * visible subjects under a root from a built frame, then captures the screen three times:
 * complete, without the texts and without the icons. Pixels that differ within a subject's area
 * show where it was painted and what lies behind it, and from these comes one contrast ratio per
 * subject. Those below their needed ratio are returned with their colours. Components are switched
 * off only during a capture, and the scene must not tick between captures, or movement would pass
 * for ink.
 */
#include "engine_sdl/contrast_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "engine/contrast.hpp"
#include "engine_sdl/automation.hpp"
#include "engine_sdl/frame.hpp"

namespace engine_sdl {

using engine::Color;
using engine::Color32;
using engine::Json;

namespace {

// Alpha is set to 1, so captured pixels count as opaque ground.
Color from32(Color32 c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1};
}

// The sum over three channels, from 0 to 765; alpha is ignored. (10, 20, 30) against (13, 20, 26)
// gives 7.
int difference(Color32 a, Color32 b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// Clamped first, so the result stays within 0 to 255; 0.5 becomes 128.
Json rgb(Color c) {
    auto byte = [](float v) {
        return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    };
    return Json::array({byte(c.r), byte(c.g), byte(c.b)});
}

double round2(double v) {
    return std::round(v * 100) / 100;
}

// A logical rectangle's pixels in a captured frame, which may be larger than
// the logical screen and carry bars beside it.
struct Pixels {
    // Held by reference: the image must outlive this object.
    const engine::ImageRGBA& img;
    SDL_Rect view;
    engine::Vec2 logical;

    // Calls f(x, y) with image coordinates for each pixel the rectangle touches, partly covered
    // edge pixels included. Parts beyond the image are cut off, and a screen or view of no size
    // yields no calls instead of a division by zero.
    template <class F>
    void each(const engine::Rect& r, F&& f) const {
        if (logical.x <= 0 || logical.y <= 0 || view.w <= 0 || view.h <= 0) return;
        const float sx = view.w / logical.x, sy = view.h / logical.y;
        const int x0 = std::max(0, static_cast<int>(std::floor(view.x + r.x * sx)));
        const int x1 = std::min(img.width, static_cast<int>(std::ceil(view.x + (r.x + r.w) * sx)));
        // Window rows count from the top, the image's from the bottom.
        const float top = view.y + (logical.y - (r.y + r.h)) * sy;
        const float bottom = view.y + (logical.y - r.y) * sy;
        const int r0 = std::max(0, static_cast<int>(std::floor(top)));
        const int r1 = std::min(img.height, static_cast<int>(std::ceil(bottom)));
        // With a 100 by 50 logical screen in a 200 by 100 view at y 10 of a 120-row image, a
        // rectangle at y 0 and 10 high covers window rows 90 to 109, which are image rows 29 down
        // to 10.
        for (int row = r0; row < r1; ++row) {
            for (int x = x0; x < x1; ++x) f(x, img.height - 1 - row);
        }
    }
};

// One measured component. Either text or icon is set, not both, and later code tells the kinds
// apart by whether text is null.
struct Subject {
    engine::Component* comp = nullptr;
    const engine::Text* text = nullptr;
    const engine::Image* icon = nullptr;
    engine::Rect area;  // on the screen
    float needed = engine::kReadableRatio;
    // Position in the frame's items, which fixes what is drawn after it.
    int index = 0;
    bool tinted_mark = false;  // a grey or white picture, tinted
};

// Pictures drawn in shades of one grey take their colour from the tint.
bool grey_picture(const engine::Sprite& sprite) {
    if (!sprite.image || sprite.image->empty()) return false;
    const auto& px = sprite.image->pixels;
    for (std::size_t k = 0; k + 3 < px.size(); k += 4) {
        // Mostly transparent pixels have no say. A picture with no others therefore counts as
        // grey.
        if (px[k + 3] < 128) continue;
        const int hi = std::max({px[k], px[k + 1], px[k + 2]});
        const int lo = std::min({px[k], px[k + 1], px[k + 2]});
        // The spread between channels decides: (200, 210, 190) spreads 20 and passes, (200, 230,
        // 190) spreads 40 and makes it a coloured picture.
        if (hi - lo > 24) return false;
    }
    return true;
}

// Something drawn later covers the middle of the area: a dialog over it.
bool hidden(const Frame& f, const Subject& s) {
    const engine::Vec2 centre{s.area.x + s.area.w * 0.5f, s.area.y + s.area.h * 0.5f};
    // Stops at the subject's end index, so its own children never count as cover. Only an enabled
    // Image of at least half opacity does, and only at the centre point: a subject covered just at
    // its edge is still measured.
    for (int i = static_cast<int>(f.items.size()) - 1; i >= f.items[s.index].end; --i) {
        const FrameItem& it = f.items[i];
        auto* img = it.object->get_component<engine::Image>();
        if (img && img->enabled && img->color.a >= 0.5f && item_contains(it, centre)) return true;
    }
    return false;
}

// Reorders v, which must not be empty, since size() - 1 would wrap around. For 20 values and p
// 0.10 it returns index 2, the third smallest.
float percentile(std::vector<float>& v, float p) {
    const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// Each channel is taken alone, so the result may be a colour that is not in the list: pure red,
// green and blue give black. v must not be empty but keeps its order.
Color median(std::vector<Color>& v) {
    auto channel = [&](float Color::*m) {
        std::vector<float> c;
        c.reserve(v.size());
        for (const Color& x : v) c.push_back(x.*m);
        return percentile(c, 0.5f);
    };
    return {channel(&Color::r), channel(&Color::g), channel(&Color::b), 1};
}

}  // namespace

Json contrast_problems(Frontend& frontend, engine::Object& root, bool pictures) {
    Json texts = Json::array(), icons = Json::array();
    int measured = 0;
    engine::Scene* scene = root.scene();
    if (!scene) return Json{{"measured", 0}, {"texts", texts}, {"icons", icons}};
    Frame f = build_frame(*scene);
    const FrameItem* top = f.find(&root);
    if (!top) return Json{{"measured", 0}, {"texts", texts}, {"icons", icons}};
    const engine::Rect screen{0, 0, f.screen.x, f.screen.y};

    std::vector<Subject> subjects;
    const int first = static_cast<int>(top - f.items.data());
    // A subtree is one contiguous run of items, from the root's own index up to its end.
    for (int i = first; i < top->end; ++i) {
        const FrameItem& it = f.items[i];
        for (auto& c : it.object->components()) {
            // Besides skipping what is not drawn, this makes the later restore right: all subjects
            // were enabled, so setting them to true brings back the old state.
            if (!c->enabled) continue;
            Subject s;
            s.comp = c.get();
            s.index = i;
            std::optional<engine::Rect> area;
            if (auto* t = engine::component_as<engine::Text>(c.get()); t && !t->text.empty()) {
                if (t->color.a < 0.05f) continue;
                area = text_ink_bounds(frontend.fonts(), it, *t);
                s.text = t;
                const TextLayout l =
                    layout_text(frontend.fonts(), t->text, style_of(*t), {it.rect.w, it.rect.h}, 1);
                // Judged by the size the layout arrived at, not by the one set on the component.
                if (engine::is_large_text(static_cast<float>(l.size), t->bold))
                    s.needed = engine::kLargeReadableRatio;
            } else if (auto* img = engine::component_as<engine::Image>(c.get());
                       img && img->sprite && img->color.a >= 0.5f) {
                // A face with something on it is a background, not an icon.
                if (it.end != i + 1) continue;
                const engine::Rect b = screen_bounds(it);
                // Only sizes from 8 to 160 logical units on both sides are taken as icons.
                if (b.w > 160 || b.h > 160 || b.w < 8 || b.h < 8) continue;
                // As large as its parent: the parent's face (a button's).
                if (it.parent >= 0) {
                    const engine::Rect pb = screen_bounds(f.items[it.parent]);
                    // Half a unit of slack: a 39.6 square in a 40 square parent still counts as
                    // its face.
                    if (b.w >= pb.w - 0.5f && b.h >= pb.h - 0.5f) continue;
                }
                s.tinted_mark = grey_picture(*img->sprite);
                if (!s.tinted_mark && img->sprite->emoji.empty()) continue;
                // A pictograph times a tint is a picture in colours.
                const Color tint = img->color;
                if (!s.tinted_mark && (tint.r < 0.98f || tint.g < 0.98f || tint.b < 0.98f))
                    continue;
                area = b;
                s.icon = img;
                if (std::min(b.w, b.h) >= 48) s.needed = engine::kLargeReadableRatio;
            }
            // Still empty for components of other types and for text without ink bounds.
            if (!area) continue;
            if (it.clip) area = intersect(*area, *it.clip);
            if (area) area = intersect(*area, screen);
            if (!area) continue;
            s.area = *area;
            if (!hidden(f, s)) subjects.push_back(s);
        }
    }
    if (subjects.empty()) return Json{{"measured", 0}, {"texts", texts}, {"icons", icons}};

    // Texts are measured on the frame without texts, icons on the frame
    // without icons: a picture may lie behind a text.
    auto without_those = [&](bool texts_off) {
        // With texts_off true the condition picks the subjects with a text, with false the icons.
        // All are enabled again after the capture.
        for (Subject& s : subjects) {
            if ((s.text != nullptr) == texts_off) s.comp->enabled = false;
        }
        engine::ImageRGBA img = frontend.capture();
        for (Subject& s : subjects) s.comp->enabled = true;
        return img;
    };
    const engine::ImageRGBA with = frontend.capture();
    const engine::ImageRGBA no_texts = without_those(true), no_icons = without_those(false);
    // The last capture lacked the icons; this presents a frame with everything back on.
    frontend.present();
    auto same_size = [&](const engine::ImageRGBA& o) {
        return o.width == with.width && o.height == with.height;
    };
    // Pixels are compared at equal coordinates, so a size change between captures leaves nothing
    // to measure.
    if (with.empty() || !same_size(no_texts) || !same_size(no_icons))
        return Json{{"measured", 0}, {"texts", texts}, {"icons", icons}};
    const Pixels px{with, frontend.viewport(), frontend.logical_size()};

    for (const Subject& s : subjects) {
        const engine::ImageRGBA& without = s.text ? no_texts : no_icons;
        // The pixels the subject itself painted.
        std::vector<Color> ink, behind;
        std::vector<float> ratios;
        // Faint ink differs little from what lies behind it: any change counts.
        px.each(s.area, [&](int x, int y) {
            const Color32 a = with.get(x, y), b = without.get(x, y);
            if (difference(a, b) < 12) return;
            const Color under = from32(b);
            if (s.text) {
                // Uses the text's set colour laid over the ground, not the painted pixel, so
                // half-covered edge pixels do not pass for a weaker ink.
                ratios.push_back(engine::contrast_ratio(engine::over(s.text->color, under), under));
            } else {
                ink.push_back(from32(a));
            }
            // Pushed in step with ink, so for icons index k means the same pixel in both lists.
            behind.push_back(under);
        });
        if (behind.size() < 6) {
            // A text that changed nothing is drawn in the colour behind it.
            if (!s.text) continue;
            px.each(s.area, [&](int x, int y) {
                const Color under = from32(without.get(x, y));
                ratios.push_back(engine::contrast_ratio(engine::over(s.text->color, under), under));
                behind.push_back(under);
            });
            if (behind.empty()) continue;
        }
        Color ink_colour;
        float ratio = 0;
        if (s.text) {
            // The worst tenth is passed over and the next value decides: of 100 pixels, index 10.
            // A text with 15 pixels on a poor ground thus fails though the rest reads well.
            ratio = percentile(ratios, 0.10f);
            ink_colour = s.text->color;
        } else {
            // The strokes' middle (the quarter of its pixels that changed most),
            // where the picture is drawn in full.
            std::vector<std::pair<int, std::size_t>> by_change;
            for (std::size_t k = 0; k < ink.size(); ++k) {
                const Color32 a = engine::to_color32(ink[k]), b = engine::to_color32(behind[k]);
                by_change.push_back({difference(a, b), k});
            }
            std::sort(by_change.begin(), by_change.end(),
                      [](auto& l, auto& r) { return l.first > r.first; });
            std::vector<Color> core_ink, core_behind;
            // At least one pixel is kept: 6 changed pixels give 1, and 40 give 10.
            for (std::size_t k = 0; k < std::max<std::size_t>(1, by_change.size() / 4); ++k) {
                core_ink.push_back(ink[by_change[k].second]);
                core_behind.push_back(behind[by_change[k].second]);
            }
            // A pictograph counts as a mark when it is drawn in one grey
            // (✖️, 🎮); in colours it is a picture.
            if (!s.tinted_mark && !pictures) {
                const Color32 mid = engine::to_color32(median(core_ink));
                if (std::max({mid.r, mid.g, mid.b}) - std::min({mid.r, mid.g, mid.b}) > 30)
                    continue;
                int apart = 0;
                for (const Color& c : core_ink) {
                    if (difference(engine::to_color32(c), mid) > 60) ++apart;
                }
                // More than a quarter far from the median means mixed shades: of 40 core pixels,
                // 11 skip the subject and 10 do not.
                if (apart * 4 > static_cast<int>(core_ink.size())) continue;
            }
            ink_colour = median(core_ink);
            // Replaced so that the "behind" colour reported below is the ground this ratio was
            // measured on.
            behind = core_behind;
            ratio = engine::contrast_ratio(ink_colour, median(behind));
        }
        // Counts subjects that pass as well, but not those skipped above.
        ++measured;
        // The slack matches the rounding in the reply: with 4.5 needed, 4.496 passes, as it would
        // be shown as 4.5.
        if (ratio + 0.005f >= s.needed) continue;
        const Color under = median(behind);
        Json j{{"path", s.comp->object().path()},
               {"ratio", round2(ratio)},
               {"needed", s.needed},
               {"ink", rgb(ink_colour)},
               {"behind", rgb(under)}};
        if (s.text) {
            j["text"] = s.text->text;
            texts.push_back(std::move(j));
        } else {
            icons.push_back(std::move(j));
        }
    }
    return Json{{"measured", measured}, {"texts", texts}, {"icons", icons}};
}

}  // namespace engine_sdl
