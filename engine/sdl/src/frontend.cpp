#include "engine_sdl/frontend.hpp"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace engine_sdl {

namespace {

// Keys that type into a focused field rather than reach the game.
bool typing_key(std::string_view name) {
    return name.size() == 1 || name.starts_with("Alpha") || name.starts_with("Keypad") ||
           name == "Space" || name == "Backspace" || name == "Return" || name == "Minus" ||
           name == "Equals" || name == "Comma" || name == "Period" || name == "Slash";
}

// SDL's drivers that show nothing on a screen.
bool no_display_driver(std::string_view driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

// The driver was named through SDL_VIDEODRIVER (the variable or the hint).
bool asked_for_driver(std::string_view driver) {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (!asked) return false;
    // A list such as "x11,offscreen" names each in turn.
    std::string_view list = asked;
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (list.substr(0, comma) == driver) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// The player's own events, as opposed to the window's and the system's.
bool player_input(Uint32 type) {
    switch (type) {
        case SDL_KEYDOWN:
        case SDL_TEXTINPUT:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEWHEEL:
        case SDL_FINGERDOWN:
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYAXISMOTION:
        case SDL_JOYHATMOTION:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERAXISMOTION:
            return true;
        default:
            return false;
    }
}

// An OpenGL renderer on a rasteriser in software (Mesa's llvmpipe, say, where there is
// no graphics card): every present then draws the whole window again on the processor.
bool gl_in_software(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(r, &info) != 0 || !info.name) return false;
    const std::string_view name = info.name;
    if (name != "opengl" && name != "opengles2" && name != "opengles") return false;
    if (!SDL_GL_GetCurrentContext()) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get_string) return false;
    constexpr unsigned int kGlRenderer = 0x1F01;
    const unsigned char* text = get_string(kGlRenderer);
    if (!text) return false;
    const std::string_view gl = reinterpret_cast<const char*>(text);
    for (std::string_view soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
        if (gl.find(soft) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

Frontend::Frontend(FrontendOptions options) : options_(std::move(options)) {
    win_w_ = std::max(1, options_.width);
    win_h_ = std::max(1, options_.height);
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0) sdl_events_ = true;
    if (!options_.headless) {
        auto fail = [this](const std::string& why) {
            if (sdl_renderer_) SDL_DestroyRenderer(sdl_renderer_);
            if (window_) SDL_DestroyWindow(window_);
            sdl_renderer_ = nullptr;
            window_ = nullptr;
            if (sdl_video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
            if (sdl_events_) SDL_QuitSubSystem(SDL_INIT_EVENTS);
            throw std::runtime_error("cannot open a window (" + why +
                                     "); --headless draws off-screen");
        };
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) fail(SDL_GetError());
        sdl_video_ = true;
        // With no display SDL falls back to a driver that draws nowhere, and
        // the game would run unseen; that is only right when asked for.
        if (const char* driver = SDL_GetCurrentVideoDriver();
            driver && no_display_driver(driver) && !asked_for_driver(driver)) {
            fail("no display was found: neither DISPLAY nor WAYLAND_DISPLAY is set");
        }
        window_ =
            SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             win_w_, win_h_, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) fail(SDL_GetError());
        if (!options_.software) {
            Uint32 flags =
                SDL_RENDERER_ACCELERATED | (options_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
            sdl_renderer_ = SDL_CreateRenderer(window_, -1, flags);
            if (sdl_renderer_ && gl_in_software(sdl_renderer_)) {
                SDL_DestroyRenderer(sdl_renderer_);
                sdl_renderer_ = nullptr;
            }
        }
        if (!sdl_renderer_) {
            // Without a graphics card we draw the pixels ourselves (far faster at
            // blending than SDL's software renderer) and copy only the changed
            // rectangles into the window's own pixels, which the window system shows
            // as they are: no texture, and no OpenGL standing in for the display.
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            if (SDL_GetWindowSurface(window_)) {
                surface_ = true;
            } else {
                sdl_renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
                if (!sdl_renderer_) fail(SDL_GetError());
            }
            soft_ = std::make_unique<SoftCanvas>(1, 1);
        }
        SDL_GetWindowSize(window_, &win_w_, &win_h_);
        // SDL types into nothing until a field asks for it.
        SDL_StopTextInput();
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
            sdl_pads_ = true;
            input_.open_controllers();
        }
    }
    logical_ = logical_for(win_w_, win_h_);
    fonts_ = std::make_unique<Fonts>(options_.fonts);
    if (options_.headless) {
        soft_ = std::make_unique<SoftCanvas>(static_cast<int>(logical_.x),
                                             static_cast<int>(logical_.y));
    }
    if (soft_) {
        renderer_ = std::make_unique<Renderer>(*soft_, *fonts_);
    } else {
        sdl_canvas_ = std::make_unique<SdlCanvas>(sdl_renderer_);
        renderer_ = std::make_unique<Renderer>(*sdl_canvas_, *fonts_);
    }
    audio_ = std::make_unique<SdlAudio>(options_.audio);
}

Frontend::~Frontend() {
    ui_.reset();
    shot_.reset();
    renderer_.reset();
    sdl_canvas_.reset();
    if (soft_texture_) SDL_DestroyTexture(soft_texture_);
    if (sdl_renderer_) SDL_DestroyRenderer(sdl_renderer_);
    if (window_) SDL_DestroyWindow(window_);
    fonts_.reset();
    audio_.reset();
    input_.close_controllers();
    if (sdl_pads_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (sdl_video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (sdl_events_) SDL_QuitSubSystem(SDL_INIT_EVENTS);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

UiInput& Frontend::ui() {
    if (!ui_) throw std::logic_error("Frontend::ui: no scene attached");
    return *ui_;
}

void Frontend::attach(engine::Scene& scene) {
    scene_ = &scene;
    ui_ = std::make_unique<UiInput>(scene);
    ui_->on_text_entry = [this](bool on, const Rect& where) {
        if (!window_) return;
        if (on) {
            SDL_Rect vp = viewport();
            float s = logical_.x > 0 ? vp.w / logical_.x : 1;
            int pw = pixel_width(), ph = pixel_height();
            float kx = pw > 0 ? static_cast<float>(win_w_) / pw : 1;
            float ky = ph > 0 ? static_cast<float>(win_h_) / ph : 1;
            SDL_Rect r{static_cast<int>((vp.x + where.x * s) * kx),
                       static_cast<int>((vp.y + (logical_.y - where.y - where.h) * s) * ky),
                       static_cast<int>(where.w * s * kx), static_cast<int>(where.h * s * ky)};
            SDL_SetTextInputRect(&r);
            SDL_StartTextInput();
        } else {
            SDL_StopTextInput();
        }
    };
    scene.set_screen_size(logical_);
    if (on_screen_size) on_screen_size(logical_);
}

void Frontend::apply_orientation() {
    engine::Vec2 want = logical_for(win_w_, win_h_);
    if (want == logical_) return;
    logical_ = want;
    if (!window_ && pixel_w_ == 0) {
        soft_->resize(static_cast<int>(logical_.x), static_cast<int>(logical_.y));
    }
    exposed_ = true;
    if (scene_) scene_->set_screen_size(logical_);
    if (ui_) ui_->invalidate();
    if (on_screen_size) on_screen_size(logical_);
}

void Frontend::resize(int width, int height) {
    width = std::clamp(width, 1, 16384);
    height = std::clamp(height, 1, 16384);
    if (window_) {
        SDL_SetWindowSize(window_, width, height);
        SDL_GetWindowSize(window_, &win_w_, &win_h_);
    } else {
        win_w_ = width;
        win_h_ = height;
    }
    apply_orientation();
}

void Frontend::set_pixel_size(int width, int height) {
    if (window_) return;
    const bool logical = width <= 0 || height <= 0;
    pixel_w_ = logical ? 0 : std::min(width, 16384);
    pixel_h_ = logical ? 0 : std::min(height, 16384);
    const int w = logical ? static_cast<int>(logical_.x) : pixel_w_;
    const int h = logical ? static_cast<int>(logical_.y) : pixel_h_;
    if (w == soft_->width() && h == soft_->height()) return;
    soft_->resize(w, h);
    exposed_ = true;
}

int Frontend::pixel_width() const {
    int w = 0, h = 0;
    if (!window_) return soft_->width();
    if (surface_) {
        const SDL_Surface* s = SDL_GetWindowSurface(window_);
        return s ? s->w : 0;
    }
    SDL_GetRendererOutputSize(sdl_renderer_, &w, &h);
    return w;
}

int Frontend::pixel_height() const {
    int w = 0, h = 0;
    if (!window_) return soft_->height();
    if (surface_) {
        const SDL_Surface* s = SDL_GetWindowSurface(window_);
        return s ? s->h : 0;
    }
    SDL_GetRendererOutputSize(sdl_renderer_, &w, &h);
    return h;
}

SDL_Rect Frontend::viewport() const {
    return letterbox(pixel_width(), pixel_height(), logical_);
}

Vec2 Frontend::map_point(float x, float y) const {
    // Window points to output pixels (high-DPI), then into the letterboxed screen.
    float kx = 1, ky = 1;
    if (window_ && win_w_ > 0 && win_h_ > 0) {
        kx = static_cast<float>(pixel_width()) / win_w_;
        ky = static_cast<float>(pixel_height()) / win_h_;
    }
    SDL_Rect vp = viewport();
    float s = logical_.x > 0 && vp.w > 0 ? vp.w / logical_.x : 1;
    return {(x * kx - vp.x) / s, logical_.y - (y * ky - vp.y) / s};
}

std::optional<Vec2> Frontend::to_logical(float x, float y) const {
    Vec2 p = map_point(x, y);
    if (p.x < 0 || p.y < 0 || p.x >= logical_.x || p.y >= logical_.y) return std::nullopt;
    return p;
}

bool Frontend::pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (scene_ && player_input(e.type)) scene_->note_input();
        switch (e.type) {
            case SDL_QUIT:
                quit_ = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    SDL_GetWindowSize(window_, &win_w_, &win_h_);
                    apply_orientation();
                    exposed_ = true;
                } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                           e.window.event == SDL_WINDOWEVENT_RESTORED) {
                    exposed_ = true;
                } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    quit_ = true;
                }
                break;
            case SDL_KEYDOWN: {
                std::string name = SdlInput::key_name(e.key.keysym.sym);
                bool typing = ui_ && ui_->focused() && typing_key(name);
                bool used = ui_ && ui_->key(name);
                if (!used && !typing && !e.key.repeat) input_.handle(e);
                break;
            }
            case SDL_TEXTINPUT:
                if (ui_) ui_->text(e.text.text);
                break;
            case SDL_MOUSEBUTTONDOWN:
                input_.handle(e);
                if (ui_ && e.button.button == SDL_BUTTON_LEFT) {
                    if (auto p = to_logical(static_cast<float>(e.button.x),
                                            static_cast<float>(e.button.y))) {
                        ui_->pointer_down(*p, e.button.which == SDL_TOUCH_MOUSEID);
                        pointer_down_ = true;
                    }
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (ui_ && e.button.button == SDL_BUTTON_LEFT && pointer_down_) {
                    pointer_down_ = false;
                    ui_->pointer_up(
                        map_point(static_cast<float>(e.button.x), static_cast<float>(e.button.y)),
                        e.button.which == SDL_TOUCH_MOUSEID);
                }
                break;
            case SDL_MOUSEMOTION:
                if (ui_ && (pointer_down_ || e.motion.which != SDL_TOUCH_MOUSEID)) {
                    ui_->pointer_move(
                        map_point(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
                }
                break;
            case SDL_MOUSEWHEEL:
                if (ui_) {
                    int mx = 0, my = 0;
                    SDL_GetMouseState(&mx, &my);
                    float dy = e.wheel.preciseY;
                    if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
                    if (auto p = to_logical(static_cast<float>(mx), static_cast<float>(my)))
                        ui_->wheel(*p, dy);
                }
                break;
            default:
                input_.handle(e);
                break;
        }
    }
    return !quit_;
}

bool Frontend::present() {
    if (!scene_) return false;
    if (!window_) {
        const bool whole = exposed_;
        if (whole) {
            if (pixel_w_ != 0) {
                // The bars beside the screen when the pixels are not its shape.
                soft_->set_clip(nullptr);
                soft_->fill({0, 0, soft_->width(), soft_->height()}, {0, 0, 0, 255});
            }
            renderer_->invalidate();
            exposed_ = false;
        }
        renderer_->set_viewport(viewport());
        if (renderer_->draw_changes(*scene_).empty() && !whole) return false;
        ++presents_;
        return true;
    }
    if (surface_) return present_surface();
    int pw = pixel_width(), ph = pixel_height();
    if (soft_) {
        bool whole = exposed_;
        if (!soft_texture_ || soft_->width() != pw || soft_->height() != ph) {
            soft_->resize(pw, ph);
            if (soft_texture_) SDL_DestroyTexture(soft_texture_);
            soft_texture_ =
                SDL_CreateTexture(sdl_renderer_, SDL_PIXELFORMAT_RGBA32,
                                  SDL_TEXTUREACCESS_STREAMING, std::max(1, pw), std::max(1, ph));
            whole = true;
        }
        if (whole) {
            // The bars around the screen, once; the screen itself is drawn whole.
            soft_->set_clip(nullptr);
            soft_->fill({0, 0, pw, ph}, {0, 0, 0, 255});
            renderer_->invalidate();
        }
        renderer_->set_viewport(viewport());
        const std::vector<SDL_Rect>& drawn = renderer_->draw_changes(*scene_);
        if (drawn.empty() && !whole) return false;
        exposed_ = false;
        if (soft_texture_) {
            // Only what changed goes to the window; SDL's software renderer
            // keeps the rest of the window's pixels.
            const std::vector<SDL_Rect> all{SDL_Rect{0, 0, pw, ph}};
            for (const SDL_Rect& r : whole ? all : drawn) {
                const std::uint32_t* at =
                    soft_->pixels() + static_cast<std::size_t>(r.y) * soft_->width() + r.x;
                SDL_UpdateTexture(soft_texture_, &r, at, soft_->width() * 4);
                SDL_RenderCopy(sdl_renderer_, soft_texture_, &r, &r);
            }
        }
        SDL_RenderPresent(sdl_renderer_);
        ++presents_;
        return true;
    }
    renderer_->set_viewport(viewport());
    const Frame frame = build_frame(*scene_);
    if (exposed_) renderer_->invalidate();
    if (renderer_->find_damage(*scene_, frame).empty()) return false;
    exposed_ = false;
    // A window's back buffer keeps nothing: all of it is drawn.
    SDL_SetRenderDrawColor(sdl_renderer_, 0, 0, 0, 255);
    SDL_RenderSetClipRect(sdl_renderer_, nullptr);
    SDL_RenderClear(sdl_renderer_);
    renderer_->draw_damage(*scene_, frame);
    SDL_RenderPresent(sdl_renderer_);
    ++presents_;
    return true;
}

bool Frontend::present_surface() {
    SDL_Surface* target = SDL_GetWindowSurface(window_);  // a new one after a resize
    if (!target) return false;
    const int pw = target->w, ph = target->h;
    bool whole = exposed_;
    if (soft_->width() != pw || soft_->height() != ph) {
        soft_->resize(pw, ph);
        whole = true;
    }
    if (whole) {
        soft_->set_clip(nullptr);
        soft_->fill({0, 0, pw, ph}, {0, 0, 0, 255});
        renderer_->invalidate();
    }
    renderer_->set_viewport(viewport());
    const std::vector<SDL_Rect>& drawn = renderer_->draw_changes(*scene_);
    if (drawn.empty() && !whole) return false;
    exposed_ = false;
    const std::vector<SDL_Rect> all{SDL_Rect{0, 0, pw, ph}};
    const std::vector<SDL_Rect>& rects = whole ? all : drawn;
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    for (const SDL_Rect& r : rects) {
        const std::uint32_t* from =
            soft_->pixels() + static_cast<std::size_t>(r.y) * soft_->width() + r.x;
        auto* to = static_cast<std::uint8_t*>(target->pixels) +
                   static_cast<std::size_t>(r.y) * target->pitch +
                   static_cast<std::size_t>(r.x) * target->format->BytesPerPixel;
        SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGBA32, from, soft_->width() * 4,
                          target->format->format, to, target->pitch);
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
    ++presents_;
    return true;
}

engine::ImageRGBA Frontend::window_pixels() {
    if (soft_) return soft_->to_image();
    int w = pixel_width(), h = pixel_height();
    if (w <= 0 || h <= 0) return {};
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * h * 4);
    if (SDL_RenderReadPixels(sdl_renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, rows.data(), w * 4) !=
        0) {
        return {};
    }
    engine::ImageRGBA img(w, h);
    std::size_t row = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
        std::memcpy(&img.pixels[static_cast<std::size_t>(h - 1 - y) * row], &rows[y * row], row);
    }
    return img;
}

engine::ImageRGBA Frontend::capture() {
    if (!scene_) return {};
    int w = static_cast<int>(logical_.x), h = static_cast<int>(logical_.y);
    if (!window_ && soft_->width() == w && soft_->height() == h) {
        present();
        return soft_->to_image();
    }
    if (!shot_canvas_) {
        shot_canvas_ = std::make_unique<SoftCanvas>(w, h);
        shot_ = std::make_unique<Renderer>(*shot_canvas_, *fonts_);
    } else if (shot_canvas_->width() != w || shot_canvas_->height() != h) {
        shot_canvas_->resize(w, h);
    }
    shot_->style = renderer_->style;
    shot_->set_viewport({0, 0, w, h});
    shot_->draw(*scene_);
    return shot_canvas_->to_image();
}

std::string Frontend::screenshot_png(std::string* error) {
    engine::ImageRGBA img = capture();
    if (img.empty()) {
        if (error) *error = "nothing to capture";
        return {};
    }
    std::string png = engine::encode_png(img);
    if (png.empty() && error) *error = "cannot encode the picture";
    return png;
}

bool Frontend::save_png(const std::filesystem::path& file, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    std::string png = screenshot_png(error);
    if (png.empty()) return false;
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot write " + file.string());
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    out.close();
    if (!out) return fail("cannot write " + file.string());
    return true;
}

std::string Frontend::renderer_name() const {
    if (soft_) return "software";  // our own pixels, shown through SDL
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(sdl_renderer_, &info) != 0 || !info.name) return "unknown";
    return info.name;
}

}  // namespace engine_sdl
