#pragma once
// The software front-end's frame, as the desktop front-end names it.
#include "engine_soft/frame.hpp"

namespace engine_sdl {
using namespace engine_soft;
}  // namespace engine_sdl
