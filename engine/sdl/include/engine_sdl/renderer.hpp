#pragma once
// The software front-end's renderer, as the desktop front-end names it.
#include "engine_soft/renderer.hpp"

namespace engine_sdl {
using namespace engine_soft;
}  // namespace engine_sdl
