#pragma once
// Everything a desktop game's main uses from the front-end.
#include "engine_sdl/app.hpp"
#include "engine_sdl/audio.hpp"
#include "engine_sdl/automation.hpp"
#include "engine_sdl/contrast_check.hpp"
#include "engine_sdl/frame.hpp"
#include "engine_sdl/frontend.hpp"
#include "engine_sdl/input.hpp"
#include "engine_sdl/renderer.hpp"
#include "engine_sdl/text.hpp"
#include "engine_sdl/ui.hpp"
