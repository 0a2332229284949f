/*
 * Draws through an SDL_Renderer by turning canvas calls into SDL ones. Textures from make_texture
 * come back to copy and triangles, which cast them to SdlTexture unchecked, so one made by another
 * kind of canvas must not be passed. Blend mode and texture tints persist in SDL between calls, so
 * the drawing methods set those they depend on.
 */
#include <cstring>
#include <vector>

#include "engine_sdl/canvas.hpp"
#include "engine_sdl/renderer.hpp"

namespace engine_sdl {

namespace {

struct SdlTexture : CanvasTexture {
    SDL_Texture* t = nullptr;
    // SDL_DestroyRenderer also frees the renderer's textures, so this must run before it.
    ~SdlTexture() override {
        if (t) SDL_DestroyTexture(t);
    }
};

}  // namespace

std::unique_ptr<CanvasTexture> SdlCanvas::make_texture(const std::uint8_t* rgba, int w, int h,
                                                       int pitch, bool smooth) {
    SDL_Texture* t = SDL_CreateTexture(r_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t) return nullptr;
    std::vector<std::uint8_t> flipped;
    if (pitch < 0) {
        // SDL takes rows top-down only.
        const std::size_t row = static_cast<std::size_t>(w) * 4;
        flipped.resize(row * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            // The signed offset lets y step backwards: with w = 2, h = 3 and pitch = -8, rows at
            // rgba, rgba - 8 and rgba - 16 land at 0, 8 and 16.
            std::memcpy(&flipped[static_cast<std::size_t>(y) * row],
                        rgba + static_cast<std::ptrdiff_t>(y) * pitch, row);
        }
        rgba = flipped.data();
        pitch = static_cast<int>(row);
    }
    SDL_UpdateTexture(t, nullptr, rgba, pitch);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    auto out = std::make_unique<SdlTexture>();
    out->t = t;
    out->w = w;
    out->h = h;
    return out;
}

void SdlCanvas::output_size(int& w, int& h) const {
    // A failed query leaves 0 by 0 instead of stale values.
    w = h = 0;
    SDL_GetRendererOutputSize(r_, &w, &h);
}

void SdlCanvas::set_clip(const SDL_Rect* clip) {
    SDL_RenderSetClipRect(r_, clip);
}

void SdlCanvas::fill(const SDL_Rect& r, SDL_Color c) {
    SDL_SetRenderDrawBlendMode(r_, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r_, c.r, c.g, c.b, c.a);
    SDL_RenderFillRect(r_, &r);
}

void SdlCanvas::copy(CanvasTexture& t, const SDL_Rect& src, const SDL_Rect& dst, SDL_Color mod) {
    SDL_Texture* tex = static_cast<SdlTexture&>(t).t;
    SDL_SetTextureColorMod(tex, mod.r, mod.g, mod.b);
    SDL_SetTextureAlphaMod(tex, mod.a);
    SDL_RenderCopy(r_, tex, &src, &dst);
}

void SdlCanvas::triangles(CanvasTexture* t, const SDL_Vertex* v, int count, const int* indices,
                          int index_count) {
    SDL_Texture* tex = t ? static_cast<SdlTexture*>(t)->t : nullptr;
    if (tex) {
        // Clears the tint an earlier copy left on this texture, so only the vertex colours
        // modulate it.
        SDL_SetTextureColorMod(tex, 255, 255, 255);
        SDL_SetTextureAlphaMod(tex, 255);
    } else {
        // Untextured triangles blend by the draw mode, which an opaque fill may have turned off.
        SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
    }
    SDL_RenderGeometry(r_, tex, v, count, indices, index_count);
}

}  // namespace engine_sdl

namespace engine_soft {

Renderer::Renderer(SDL_Renderer* renderer, Fonts& fonts)
    : Renderer(std::make_unique<engine_sdl::SdlCanvas>(renderer), fonts) {}

}  // namespace engine_soft
