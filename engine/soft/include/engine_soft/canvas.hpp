#pragma once
// What the renderer draws on: a presenter's own canvas (an SDL_Renderer on
// the desktop), or SoftCanvas, our own pixel buffer for off-screen frames,
// windows without a graphics card and pages, which blends far faster than
// SDL's software renderer does. Rectangles, colours and vertices are SDL's
// plain structs; no window or renderer of SDL's is used here.
#include <SDL_rect.h>
#include <SDL_render.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/image.hpp"

namespace engine_soft {

// Room for whole frames: in big pieces the kernel can back with large pages,
// so a frame's first touch takes a few faults instead of one every 4 KiB.
template <class T>
struct Frame_allocator {
    using value_type = T;
    Frame_allocator() = default;
    template <class U>
    Frame_allocator(const Frame_allocator<U>&) {}
    T* allocate(std::size_t n);
    void deallocate(T* p, std::size_t n);
    template <class U>
    bool operator==(const Frame_allocator<U>&) const {
        return true;
    }
};
void* frame_allocate(std::size_t bytes);
void frame_deallocate(void* p, std::size_t bytes);
template <class T>
T* Frame_allocator<T>::allocate(std::size_t n) {
    return static_cast<T*>(frame_allocate(n * sizeof(T)));
}
template <class T>
void Frame_allocator<T>::deallocate(T* p, std::size_t n) {
    frame_deallocate(p, n * sizeof(T));
}
using Frame_pixels = std::vector<std::uint32_t, Frame_allocator<std::uint32_t>>;

struct CanvasTexture {
    virtual ~CanvasTexture() = default;
    int w = 0, h = 0;
};

class Canvas {
  public:
    virtual ~Canvas() = default;
    // From RGBA8 pixels (straight alpha) whose top row is at `rgba` and each
    // next row `pitch` bytes on (negative for rows kept bottom-up); `smooth`
    // scales with interpolation, otherwise to the nearest pixel.
    virtual std::unique_ptr<CanvasTexture> make_texture(const std::uint8_t* rgba, int w, int h,
                                                        int pitch, bool smooth) = 0;
    virtual void output_size(int& w, int& h) const = 0;
    // nullptr: the whole output.
    virtual void set_clip(const SDL_Rect* clip) = 0;
    // Colours have straight alpha; an opaque one replaces what is below.
    virtual void fill(const SDL_Rect& r, SDL_Color c) = 0;
    // The `src` pixels of `t` stretched over `dst`, modulated by `mod`.
    virtual void copy(CanvasTexture& t, const SDL_Rect& src, const SDL_Rect& dst,
                      SDL_Color mod) = 0;
    // Triangles with vertex colours (and texture coordinates from 0 to 1 when
    // `t` is given); `indices` may be nullptr for consecutive triples.
    virtual void triangles(CanvasTexture* t, const SDL_Vertex* v, int count, const int* indices,
                           int index_count) = 0;
    // Finishes the queued drawing.
    virtual void flush() {}
    // Whether what was drawn stays until drawn over (so a frame may draw
    // only what changed); a window's back buffer does not.
    virtual bool keeps_pixels() const { return false; }
    // The pixels of `r` kept aside, and put back: the layers under what
    // moves are composed once. False where the canvas cannot.
    virtual bool save_layer(const SDL_Rect& /*r*/) { return false; }
    virtual bool restore_layer(const SDL_Rect& /*r*/) { return false; }
};

// A frame in memory: RGBA8 pixels, rows top-down.
class SoftCanvas : public Canvas {
  public:
    SoftCanvas(int w, int h);
    // Whether blending may take eight pixels at a time where the processor
    // can (the default); the pixels are the same either way.
    static void allow_wide_blending(bool allow);
    void resize(int w, int h);
    int width() const { return w_; }
    int height() const { return h_; }
    // Four bytes a pixel: red, green, blue, alpha.
    const std::uint32_t* pixels() const { return px_.data(); }
    std::uint32_t* pixels() { return px_.data(); }
    // The frame as an image, rows bottom-up.
    engine::ImageRGBA to_image() const;

    std::unique_ptr<CanvasTexture> make_texture(const std::uint8_t* rgba, int w, int h, int pitch,
                                                bool smooth) override;
    void output_size(int& w, int& h) const override {
        w = w_;
        h = h_;
    }
    void set_clip(const SDL_Rect* clip) override;
    void fill(const SDL_Rect& r, SDL_Color c) override;
    void copy(CanvasTexture& t, const SDL_Rect& src, const SDL_Rect& dst, SDL_Color mod) override;
    void triangles(CanvasTexture* t, const SDL_Vertex* v, int count, const int* indices,
                   int index_count) override;
    bool keeps_pixels() const override { return true; }
    bool save_layer(const SDL_Rect& r) override;
    bool restore_layer(const SDL_Rect& r) override;

  private:
    template <class Tint>
    void blit(const CanvasTexture& t, const SDL_Rect& src, const SDL_Rect& dst, const SDL_Rect& a,
              Tint tint);
    void triangle(const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& c, CanvasTexture* t);
    int w_ = 0, h_ = 0;
    bool span_triangle(const SDL_Vertex& a, const SDL_Vertex& b, const SDL_Vertex& c);
    Frame_pixels px_;
    Frame_pixels layer_;              // saved pixels, the canvas's size
    std::vector<std::uint32_t> row_;  // one row of scaled or gathered texels
    std::vector<int> cols_;           // the texel column of each pixel
    SDL_Rect clip_{0, 0, 0, 0};
};

}  // namespace engine_soft
