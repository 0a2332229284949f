#include "engine_sdl/app.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>
#include <thread>

#include "engine_sdl/automation.hpp"

namespace engine_sdl {

namespace {

template <class T>
bool parse_number(std::string_view s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::string usage(std::string_view program) {
    return "usage: " + std::string(program) +
           " [options]\n"
           "  --headless            draw off-screen, no window\n"
           "  --automation          read one JSON command per line on stdin\n"
           "  --seed N              fix the random numbers\n"
           "  --data-dir DIR        where stored settings and files live\n"
           "  --screenshot-dir DIR  where automation screenshots may be written\n"
           "  --width N --height N  window size (wider than high: landscape)\n"
           "  --software            use the software renderer\n"
           "  --no-vsync            do not wait for the display\n"
           "  --mute                no sound\n"
           "  --frames N            stop after N frames\n"
           "  --screenshot FILE     write a PNG of the last frame when stopping\n";
}

ParsedArgs parse_args(int argc, const char* const* argv) {
    ParsedArgs out;
    AppOptions& o = out.options;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i] ? argv[i] : "";
        std::string_view inline_value;
        bool has_inline = false;
        if (a.starts_with("--")) {
            if (auto eq = a.find('='); eq != std::string_view::npos) {
                inline_value = a.substr(eq + 1);
                a = a.substr(0, eq);
                has_inline = true;
            }
        }
        auto value = [&](std::string_view& v) {
            if (has_inline) {
                v = inline_value;
                return true;
            }
            if (i + 1 >= argc || !argv[i + 1]) {
                out.error = std::string(a) + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        auto whole = [&](int& target, int lo, int hi) {
            std::string_view v;
            if (!value(v)) return false;
            int n = 0;
            if (!parse_number(v, n) || n < lo || n > hi) {
                out.error = std::string(a) + " must be a whole number from " + std::to_string(lo) +
                            " to " + std::to_string(hi) + ", not \"" + std::string(v) + "\"";
                return false;
            }
            target = n;
            return true;
        };
        std::string_view v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--automation") {
            o.automation = true;
        } else if (a == "--software") {
            o.software = true;
        } else if (a == "--no-vsync") {
            o.vsync = false;
        } else if (a == "--mute") {
            o.mute = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--width") {
            if (!whole(o.width, 1, 16384)) return out;
        } else if (a == "--height") {
            if (!whole(o.height, 1, 16384)) return out;
        } else if (a == "--frames") {
            if (!whole(o.frames, 0, 1000000000)) return out;
        } else if (a == "--seed") {
            if (!value(v)) return out;
            std::uint64_t s = 0;
            if (!parse_number(v, s)) {
                out.error = "--seed must be a whole number from 0 to 18446744073709551615, not \"" +
                            std::string(v) + "\"";
                return out;
            }
            o.seed = s;
        } else if (a == "--data-dir" || a == "--screenshot-dir" || a == "--screenshot") {
            if (!value(v)) return out;
            if (v.empty()) {
                out.error = std::string(a) + " needs a non-empty value";
                return out;
            }
            (a == "--data-dir"         ? o.data_dir
             : a == "--screenshot-dir" ? o.screenshot_dir
                                       : o.screenshot) = v;
        } else {
            o.extra.emplace_back(argv[i] ? argv[i] : "");
        }
    }
    return out;
}

FrontendOptions frontend_options(const AppOptions& o) {
    FrontendOptions f;
    f.headless = o.headless;
    f.software = o.software;
    f.vsync = o.vsync;
    f.audio = !o.mute;
    f.width = o.width;
    f.height = o.height;
    return f;
}

namespace {

// Commands from stdin while the window stays live. The scene moves only
// with "advance"; between commands the window is drawn again only where
// something changed (a window event, a press), which is mostly nothing.
void automate_window(Automation& a, Frontend& fe) {
    std::string pending;
    bool open = true;
    while (open && !a.quit_requested() && fe.pump()) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buf[4096];
            ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                open = false;
            } else {
                pending.append(buf, static_cast<std::size_t>(n));
            }
            for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.find_first_not_of(" \t") == std::string::npos) continue;
                std::cout << a.handle(line) << '\n' << std::flush;
                if (a.quit_requested()) break;
            }
        }
        fe.present();
    }
}

// Until the next frame is due. Events that come meanwhile are read at the
// start of that frame, so sleeping costs no latency; SDL's own wait would
// poll every millisecond once controllers are open. A window whose scene
// stood still for a few frames waits longer, until input comes.
void wait_for_frame(Frontend& fe, std::chrono::steady_clock::time_point due, int still_frames,
                    std::chrono::microseconds period) {
    using namespace std::chrono;
    if (!fe.headless() && still_frames >= 3) {
        const auto left = duration_cast<milliseconds>(due + 3 * period - steady_clock::now());
        if (left.count() > 0) SDL_WaitEventTimeout(nullptr, static_cast<int>(left.count()));
        return;
    }
    std::this_thread::sleep_until(due);
}

}  // namespace

int frame_loop(Frontend& fe, engine::Scene& scene, const std::function<bool()>& go_on,
               const std::function<void(float dt)>& on_frame) {
    // One frame a display period at most. A frame that changes nothing
    // draws and presents nothing, and the loop sleeps until the next
    // frame is due or input comes, whatever the renderer (a vsync
    // present only paces the frames that draw).
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(16667);
    auto last = clock::now();
    int still = 0, frames = 0;
    while (go_on() && fe.pump()) {
        auto now = clock::now();
        float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        scene.tick(std::clamp(dt, 0.0f, 0.1f));
        fe.ui().invalidate();
        if (on_frame) on_frame(dt);
        if (fe.quit_requested()) break;
        still = fe.present() ? 0 : still + 1;
        ++frames;
        if (!go_on()) break;
        wait_for_frame(fe, now + period, still, period);
    }
    return frames;
}

int run(Frontend& fe, engine::Scene& scene, const AppOptions& options, const AppCallbacks& cb) {
    engine::Platform& plat = scene.platform();
    if (!plat.input) plat.input = &fe.input();
    if (!plat.audio) plat.audio = &fe.audio();
    auto* desk = dynamic_cast<engine::DesktopDevice*>(plat.device);
    auto sizes = [&] {
        if (!desk) return;
        desk->width = fe.window_width();
        desk->height = fe.window_height();
    };
    fe.on_screen_size = [&](engine::Vec2 s) {
        sizes();
        if (cb.on_screen_size) cb.on_screen_size(s);
    };
    fe.attach(scene);
    if (desk) {
        desk->on_capture_png = [&fe] { return fe.screenshot_png(); };
        desk->on_quit = [&fe] { fe.request_quit(); };
    }
    if (cb.on_start) cb.on_start(fe);

    if (options.automation) {
        std::filesystem::path shots = options.screenshot_dir;
        if (shots.empty() && desk) shots = desk->data_path();
        if (shots.empty()) shots = options.data_dir;
        Automation a(scene, fe, shots);
        if (desk) desk->on_open_url = [&a](const std::string& url) { a.link_opened(url); };
        fe.present();
        if (fe.headless()) {
            a.run(std::cin, std::cout);
        } else {
            automate_window(a, fe);
        }
        if (desk) desk->on_open_url = nullptr;
    } else {
        int frames = 0;
        frame_loop(
            fe, scene, [&] { return options.frames <= 0 || frames < options.frames; },
            [&](float dt) {
                ++frames;
                sizes();
                if (cb.on_frame) cb.on_frame(dt);
            });
    }

    int code = 0;
    if (!options.screenshot.empty()) {
        std::string why;
        if (!fe.save_png(options.screenshot, &why)) {
            std::cerr << "screenshot: " << why << "\n";
            code = 1;
        }
    }
    if (desk) {
        desk->on_capture_png = nullptr;
        desk->on_quit = nullptr;
    }
    fe.on_screen_size = nullptr;
    return code;
}

}  // namespace engine_sdl
