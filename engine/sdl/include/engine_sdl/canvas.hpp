#pragma once
// The desktop's hardware canvas: the software front-end's drawing through an
// SDL_Renderer.
#include <SDL.h>

#include "engine_soft/canvas.hpp"

namespace engine_sdl {

using namespace engine_soft;

// Draws through an SDL_Renderer it does not own.
class SdlCanvas : public Canvas {
  public:
    explicit SdlCanvas(SDL_Renderer* r) : r_(r) {}
    SDL_Renderer* sdl() const { return r_; }

    std::unique_ptr<CanvasTexture> make_texture(const std::uint8_t* rgba, int w, int h, int pitch,
                                                bool smooth) override;
    void output_size(int& w, int& h) const override;
    void set_clip(const SDL_Rect* clip) override;
    void fill(const SDL_Rect& r, SDL_Color c) override;
    void copy(CanvasTexture& t, const SDL_Rect& src, const SDL_Rect& dst, SDL_Color mod) override;
    void triangles(CanvasTexture* t, const SDL_Vertex* v, int count, const int* indices,
                   int index_count) override;
    void flush() override { SDL_RenderFlush(r_); }

  private:
    SDL_Renderer* r_;
};

}  // namespace engine_sdl
