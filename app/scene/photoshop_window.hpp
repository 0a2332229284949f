#pragma once
// The photo adjust window's template.
#include "engine/engine.hpp"

namespace app {

// Header with a close button, the photo's preview, and below it (beside it
// in landscape) either the five tool buttons or the chosen tool's icon,
// its slider and the cancel and save buttons.
engine::Template window_photoshop_template();

}  // namespace app
