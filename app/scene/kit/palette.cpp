/*
 * Converts a byte colour to the float colour a palette holds.
 */
#include "scene/kit/palette.hpp"

namespace app::kit {

Palette palette_for(engine::Color32 main) {
    return {engine::to_color(main)};
}

}  // namespace app::kit
