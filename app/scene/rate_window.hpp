#pragma once
// The rating window's template.
#include "engine/engine.hpp"

namespace app {

// Header, the store panel (tip, close, feedback and store buttons) and the
// feedback panel (five stars, the comment, back and send), one shown at a
// time in a panel of bounded width: it reads the same in portrait and
// landscape.
engine::Template window_rate_template();

}  // namespace app
