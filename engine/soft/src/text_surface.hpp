#pragma once
// Owning handles for SDL surfaces, and text runs as pixels.
#include <SDL.h>

#include <memory>

#include "engine_soft/text.hpp"

namespace engine_soft {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// One run drawn white (text) or in its colours (emoji), RGBA32, `line_height`
// pixels high for emoji; nullptr when nothing can be drawn.
SurfacePtr render_run_surface(Fonts& fonts, const TextRun& run, int px, bool bold, int line_height);

}  // namespace engine_soft
