#pragma once
// The software front-end's ui, as the desktop front-end names it.
#include "engine_soft/ui.hpp"

namespace engine_sdl {
using namespace engine_soft;
}  // namespace engine_sdl
