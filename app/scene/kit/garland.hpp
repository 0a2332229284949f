#pragma once
// The season's decoration of a box's header: a garland hung along the
// header's top edge (lights at Christmas, sparkles at New Year, bunting at
// Halloween, hearts on Valentine's Day), drawn for the header's width.
#include <cstdint>

#include "engine/image.hpp"

namespace app::kit {

enum class Garland : std::uint8_t { noel, new_year, halloween, valentine };

// Height of the strip in units; it hangs from the header's top edge.
inline constexpr float kGarlandHeight = 16;

// The strip `width` units wide at `scale` pixels per unit: clear between
// its motifs, so the header's colour shows through.
engine::ImageRGBA draw_garland(Garland kind, int width, int scale);

}  // namespace app::kit
