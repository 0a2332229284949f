/*
 * Recolours a tile's face from its icon's tint: any tint but white marks the tile as chosen.
 */
#include "scene/kit/marks.hpp"

#include "engine/contrast.hpp"

namespace app::kit {

bool Chosen_Tile::is_chosen() const {
    const engine::Image* i = icon.get();
    if (!i) return false;
    const Color c = i->color;
    // The slack lets 254 of 255 still pass for white, while 253 counts as tinted.
    return c.r < 0.995f || c.g < 0.995f || c.b < 0.995f;
}

Color Chosen_Tile::tile_for(Color tint) {
    const Color light = Color::white();
    return engine::contrast_ratio(tint, light) >= engine::contrast_ratio(tint, kInk) ? light : kInk;
}

void Chosen_Tile::update(float) {
    engine::Image* f = face.get();
    if (!f) return;
    // is_chosen is false without an icon, which guards the dereference.
    const Color want = is_chosen() ? tile_for(icon->color) : normal_face;
    if (!(f->color == want)) f->color = want;
}

}  // namespace app::kit
