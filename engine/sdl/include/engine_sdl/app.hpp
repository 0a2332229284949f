#pragma once
// What a game's main needs: the common command-line flags and the frame loop.
//
//   auto args = engine_sdl::parse_args(argc, argv);
//   if (!args.error.empty()) { std::cerr << args.error << "\n" << engine_sdl::usage(argv[0]);
//   return 2; } engine_sdl::Frontend fe(engine_sdl::frontend_options(args.options));
//   engine::DesktopDevice device({"slot", args.options.data_dir, args.options.seed});
//   ... Platform{prefs, &fe.input(), &device, http, &fe.audio(), &console}, Scene, assembly ...
//   return engine_sdl::run(fe, scene, args.options, callbacks);
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "engine_sdl/frontend.hpp"

namespace engine_sdl {

struct AppOptions {
    bool headless = false;              // --headless: no window, draws off-screen
    bool automation = false;            // --automation: JSON commands on stdin, replies on stdout
    bool software = false;              // --software: the software renderer
    bool vsync = true;                  // --no-vsync
    bool mute = false;                  // --mute: no sound device
    int width = 450, height = 800;      // --width/--height: window size in points
    std::optional<std::uint64_t> seed;  // --seed N
    std::filesystem::path data_dir;     // --data-dir DIR (empty: the XDG data folder)
    // --screenshot-dir DIR: where automation screenshots may go (empty: the data folder).
    std::filesystem::path screenshot_dir;
    int frames = 0;                    // --frames N: stop after N frames (0: run until quit)
    std::filesystem::path screenshot;  // --screenshot FILE: PNG of the last frame on the way out
    bool help = false;                 // --help
    std::vector<std::string> extra;    // arguments left for the game, in order
};

struct ParsedArgs {
    AppOptions options;
    std::string error;  // empty when the flags were understood
};

// Flags this parser does not know stay in options.extra for the game.
ParsedArgs parse_args(int argc, const char* const* argv);
std::string usage(std::string_view program);

FrontendOptions frontend_options(const AppOptions& options);

struct AppCallbacks {
    // The logical screen turned; also called once before the first frame.
    std::function<void(engine::Vec2 logical)> on_screen_size;
    // Once, after the scene is attached and before the first frame.
    std::function<void(Frontend&)> on_start;
    // After each frame's tick, before drawing.
    std::function<void(float dt)> on_frame;
};

// The frame loop of run(): frames in real time, each drawn and shown only where it
// changed, while `go_on` says so and the window is open. `on_frame` (may be empty) comes
// after each frame's tick, before drawing. Returns the number of frames.
int frame_loop(Frontend& frontend, engine::Scene& scene, const std::function<bool()>& go_on,
               const std::function<void(float dt)>& on_frame);

// Runs the scene until it quits (the window closes, the device is told to
// quit, --frames runs out, or automation ends) and returns the exit code.
// A DesktopDevice in the scene's platform gets its screenshot and quit hooks
// and the window size; an empty input or audio slot gets the front-end's.
int run(Frontend& frontend, engine::Scene& scene, const AppOptions& options,
        const AppCallbacks& callbacks = {});

}  // namespace engine_sdl
