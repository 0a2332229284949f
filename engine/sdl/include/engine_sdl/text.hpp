#pragma once
// The software front-end's text, as the desktop front-end names it.
#include "engine_soft/text.hpp"

namespace engine_sdl {
using namespace engine_soft;
}  // namespace engine_sdl
