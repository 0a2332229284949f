/*
 * Packs sampling callbacks into clips and supplies the easing curves and weak-reference setters
 * that such callbacks can use.
 */
#include "scene/kit/clips.hpp"

#include <cmath>
#include <utility>

#include "scene/kit/palette.hpp"

namespace app::kit {

engine::AnimationClip make_clip(std::string name, float length, bool loop,
                                std::function<void(engine::Object&, float)> sample,
                                std::function<void()> on_end) {
    engine::AnimationClip c;
    c.name = std::move(name);
    c.length = length;
    c.loop = loop;
    c.sample = std::move(sample);
    c.on_end = std::move(on_end);
    return c;
}

// Fast start, slow finish: p = 0.5 already gives 1 - 0.125 = 0.875.
float ease_out_cubic(float p) {
    p = clamp01(p);
    return 1 - (1 - p) * (1 - p) * (1 - p);
}

// Overshoots to about 1.1 near p = 0.58, then settles at 1, so results must not be assumed to stay
// within 0..1.
float ease_out_back(float p) {
    p = clamp01(p);
    constexpr float c1 = 1.70158f, c3 = c1 + 1;
    return 1 + c3 * std::pow(p - 1, 3.0f) + c1 * std::pow(p - 1, 2.0f);
}

void set_scale(const engine::Ref<engine::Object>& o, float sx, float sy) {
    if (auto* p = o.get()) p->rect.local_scale = {sx, sy, 1};
}

void set_alpha(const engine::Ref<engine::Image>& img, float a) {
    if (auto* i = img.get()) i->color.a = a;
}

}  // namespace app::kit
