#pragma once
// The share window: its tip, the link field, a grid of platform buttons and
// the close button, in a panel that fits portrait and landscape alike.
#include "engine/engine.hpp"

namespace app {

// One platform button: its icon on a light face.
engine::Template item_share_template();
engine::Template window_share_template();

}  // namespace app
