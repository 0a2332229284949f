#pragma once
// The desktop front-end: SDL, a window (or an off-screen canvas), the
// renderer, fonts, input and sound, for one scene at a time.
#include <SDL.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "engine_sdl/audio.hpp"
#include "engine_sdl/canvas.hpp"
#include "engine_sdl/input.hpp"
#include "engine_sdl/renderer.hpp"
#include "engine_sdl/text.hpp"
#include "engine_sdl/ui.hpp"

namespace engine_sdl {

// Logical screens: a phone held upright, or on its side when the window is
// wider than high.
inline constexpr engine::Vec2 kPortrait{720, 1280};
inline constexpr engine::Vec2 kLandscape{1280, 720};
inline engine::Vec2 logical_for(int width, int height) {
    return width > height ? kLandscape : kPortrait;
}

struct FrontendOptions {
    // No window: drawing goes to an off-screen canvas of the logical size.
    bool headless = false;
    // The software renderer even when a hardware one exists.
    bool software = false;
    bool vsync = true;
    bool audio = true;
    int width = 450, height = 800;  // window size in points
    std::string title = "Lucky Slots";
    FontPaths fonts;
};

class Frontend {
  public:
    // Throws std::runtime_error with the reason when no window or renderer
    // can be made (no display: use headless).
    explicit Frontend(FrontendOptions options = {});
    ~Frontend();
    Frontend(const Frontend&) = delete;
    Frontend& operator=(const Frontend&) = delete;

    // Shows `scene`: its logical screen follows the window's shape, pointer
    // events go to its widgets. Calls on_screen_size with the size.
    void attach(engine::Scene& scene);
    engine::Scene* scene() const { return scene_; }
    // The logical screen turned (portrait <-> landscape).
    std::function<void(engine::Vec2 logical)> on_screen_size;

    // Reads the window's events: keys and controllers into input(), pointers
    // and typing into ui(), resizes. False once the window was closed.
    bool pump();
    // Draws what changed in the attached scene and shows it; false (and
    // nothing drawn or shown) when nothing did.
    bool present();
    // How many times present() showed something.
    std::uint64_t presents() const { return presents_; }
    // The attached scene drawn now at its logical size; rows bottom-up.
    engine::ImageRGBA capture();
    // capture() as PNG bytes; empty (with the reason in `error`) when there is none.
    std::string screenshot_png(std::string* error = nullptr);
    // capture() as a PNG file; false (and `error`) when it cannot be written.
    bool save_png(const std::filesystem::path& file, std::string* error = nullptr);

    // New window size in points; the logical screen turns with it.
    void resize(int width, int height);
    int window_width() const { return win_w_; }
    int window_height() const { return win_h_; }
    // Output size in pixels (larger than the window on high-DPI screens).
    int pixel_width() const;
    int pixel_height() const;
    // Off-screen only: draw into this many pixels (a page's canvas on a
    // high-DPI screen), the logical screen letterboxed into them; 0 x 0 goes
    // back to the logical size. Pointer positions are then in these pixels.
    void set_pixel_size(int width, int height);
    engine::Vec2 logical_size() const { return logical_; }
    // Window point to logical screen point (y up); nullopt in the bars.
    std::optional<engine::Vec2> to_logical(float x, float y) const;
    // Where the logical screen is drawn in the window, in pixels.
    SDL_Rect viewport() const;

    bool headless() const { return options_.headless; }
    // Drawing is ours, in memory (headless, or no hardware renderer).
    bool software() const { return soft_ != nullptr; }
    // The whole output as last presented, bars included; rows bottom-up.
    engine::ImageRGBA window_pixels();
    bool quit_requested() const { return quit_; }
    void request_quit() { quit_ = true; }
    // SDL's name of its renderer, or "software" when the pixels are ours.
    std::string renderer_name() const;

    SdlInput& input() { return input_; }
    SdlAudio& audio() { return *audio_; }
    Fonts& fonts() { return *fonts_; }
    Renderer& renderer() { return *renderer_; }
    UiInput& ui();

  private:
    void apply_orientation();
    Vec2 map_point(float x, float y) const;
    bool present_surface();

    FrontendOptions options_;
    bool sdl_video_ = false;
    bool sdl_events_ = false;
    bool sdl_pads_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdl_renderer_ = nullptr;   // the window's
    std::unique_ptr<SdlCanvas> sdl_canvas_;  // drawing through it
    // Off-screen frames, and windows drawn without a graphics card: our own
    // pixels, shown through a streaming texture.
    std::unique_ptr<SoftCanvas> soft_;
    SDL_Texture* soft_texture_ = nullptr;
    // Our pixels go straight into the window's surface (no SDL renderer at all).
    bool surface_ = false;
    std::uint64_t presents_ = 0;
    std::unique_ptr<Fonts> fonts_;
    std::unique_ptr<Renderer> renderer_;
    // Screenshots of a window are drawn off-screen at the logical size.
    std::unique_ptr<SoftCanvas> shot_canvas_;
    std::unique_ptr<Renderer> shot_;
    SdlInput input_;
    std::unique_ptr<SdlAudio> audio_;
    std::unique_ptr<UiInput> ui_;
    engine::Scene* scene_ = nullptr;
    int win_w_ = 0, win_h_ = 0;
    int pixel_w_ = 0, pixel_h_ = 0;  // set_pixel_size's; 0: the logical size
    engine::Vec2 logical_ = kPortrait;
    bool quit_ = false;
    bool pointer_down_ = false;
    bool exposed_ = true;  // the window must be drawn whole
};

}  // namespace engine_sdl
