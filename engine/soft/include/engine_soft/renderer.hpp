#pragma once
// Draws a scene on a Canvas: images, texts, widgets, lines and scroll-view
// clips, in hierarchy order.

#include <memory>
#include <optional>
#include <vector>

#include "engine/engine.hpp"
#include "engine_soft/canvas.hpp"
#include "engine_soft/frame.hpp"
#include "engine_soft/text.hpp"

namespace engine_soft {

// The largest rectangle of the logical screen's shape centred in an output
// of `out_w` x `out_h` pixels.
SDL_Rect letterbox(int out_w, int out_h, engine::Vec2 logical);

struct DrawStats {
    int items = 0;  // objects drawn (an object drawn into two damaged rectangles counts twice)
    int rects = 0;  // output rectangles drawn again
    std::int64_t pixels = 0;  // their area
    int text_renders = 0;     // text runs turned into textures this frame
    int uploads = 0;          // pictures turned into textures this frame
    int layouts = 0;          // texts laid out this frame
    std::size_t cached = 0;   // textures held
};

// Looks of what the widgets do not say themselves.
struct Style {
    engine::Color background{0.05f, 0.04f, 0.10f, 1};  // the logical screen under everything
    engine::Color shadow{0, 0, 0, 0.45f};
    float shadow_blur = 16;  // units
    Vec2 shadow_offset{0, -6};
    engine::Color list_panel{0.10f, 0.09f, 0.18f, 0.98f};
    engine::Color list_highlight{1, 1, 1, 0.14f};
    // The ring around the selected object: a band of `selection_ring`
    // between two of `selection_edge`, so that it stands out against light
    // and dark alike.
    engine::Color selection_ring{1, 1, 1, 1};
    engine::Color selection_edge{0.02f, 0.02f, 0.06f, 1};
    float selection_ring_width = 6;  // units
    float selection_edge_width = 3;
};

class Renderer {
  public:
    // Draws on `canvas`; it and `fonts` must outlive this.
    Renderer(Canvas& canvas, Fonts& fonts);
    // Draws on a canvas of its own; `fonts` must outlive this.
    Renderer(std::unique_ptr<Canvas> canvas, Fonts& fonts);
    // Draws through `renderer` (the desktop presenter's SdlCanvas, built
    // with engine_sdl); it and `fonts` must outlive this.
    Renderer(SDL_Renderer* renderer, Fonts& fonts);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    Style style;

    // Where the logical screen lands on the output, in output pixels. Unset,
    // it fills the whole output.
    void set_viewport(SDL_Rect px) { viewport_ = px; }
    // Draws the scene into the viewport; the rest of the output is left alone
    // and nothing is presented.
    void draw(const engine::Scene& scene, const Frame& frame);
    void draw(const engine::Scene& scene) { draw(scene, build_frame(scene)); }

    // A frame that costs what changed. find_damage compares the frame with
    // what was drawn last (positions, colours, texts, pictures, clips, order)
    // and gives the output rectangles that must be drawn again: none when
    // nothing changed, the whole viewport the first time or after
    // invalidate(). draw_damage then draws just those, over a cached copy of
    // the layers below them that stopped changing, on a canvas that keeps
    // its pixels; on one that does not (a window's back buffer) it draws
    // everything. draw_changes does both and returns the rectangles.
    const std::vector<SDL_Rect>& find_damage(const engine::Scene& scene, const Frame& frame);
    void draw_damage(const engine::Scene& scene, const Frame& frame);
    const std::vector<SDL_Rect>& draw_changes(const engine::Scene& scene, const Frame& frame);
    const std::vector<SDL_Rect>& draw_changes(const engine::Scene& scene) {
        return draw_changes(scene, build_frame(scene));
    }
    void invalidate();
    const DrawStats& stats() const { return stats_; }
    void clear_caches();
    Canvas& canvas() const { return canvas_; }
    Fonts& fonts() const { return fonts_; }

  private:
    struct Impl;
    std::unique_ptr<Canvas> own_;
    std::unique_ptr<Impl> impl_;
    Canvas& canvas_;
    Fonts& fonts_;
    std::optional<SDL_Rect> viewport_;
    DrawStats stats_;
};

}  // namespace engine_soft
