#pragma once
// The gamepad window: one row per logical key with its picture, what it does
// and the key it has; the panel that asks for a key; edit-all, done,
// defaults and close. Portrait and landscape alike (the rows scroll).
#include "engine/engine.hpp"

namespace app {

engine::Template window_gamepad_template();

}  // namespace app
