#include "scene/kit/marks.hpp"

#include <algorithm>
#include <cmath>

namespace app::kit {
namespace {

float luminance(Color c) {
    auto lin = [](float v) {
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * lin(c.r) + 0.7152f * lin(c.g) + 0.0722f * lin(c.b);
}

}  // namespace

float contrast_ratio(Color a, Color b) {
    const float la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color readable_ink(Color face) {
    const Color white = Color::white(), black{0, 0, 0, 1};
    return contrast_ratio(black, face) > contrast_ratio(white, face) ? black : white;
}

bool Chosen_Tile::is_chosen() const {
    const engine::Image* i = icon.get();
    if (!i) return false;
    const Color c = i->color;
    return c.r < 0.995f || c.g < 0.995f || c.b < 0.995f;
}

Color Chosen_Tile::tile_for(Color tint) {
    const Color light = Color::white();
    return contrast_ratio(tint, light) >= contrast_ratio(tint, kInk) ? light : kInk;
}

void Chosen_Tile::update(float) {
    engine::Image* f = face.get();
    if (!f) return;
    const Color want = is_chosen() ? tile_for(icon->color) : normal_face;
    if (!(f->color == want)) f->color = want;
}

}  // namespace app::kit
