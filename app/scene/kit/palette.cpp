#include "scene/kit/palette.hpp"

#include <algorithm>

namespace app::kit {

Color with_alpha(Color c, float a) {
    return {c.r, c.g, c.b, a};
}

Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

Palette palette_for(engine::Color32 main) {
    return {engine::to_color(main)};
}

}  // namespace app::kit
