// The game screen on the headless front-end, drawn by the software renderer
// at 720 x 1280: start-up to the first drawn frame, one frame of play, and
// resident memory after some spins.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SLot_Line.hpp"
#include "Slot_Table.hpp"

#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "engine_sdl/engine_sdl.hpp"
#include "scene/game_scene.hpp"

namespace {

engine_sdl::Frontend& frontend() {
    static engine_sdl::Frontend fe = [] {
        engine_sdl::FrontendOptions o;
        o.headless = true;
        o.audio = false;
        o.width = 720;
        o.height = 1280;
        return engine_sdl::Frontend(o);
    }();
    return fe;
}

app::GameConfig config_for(engine_sdl::Frontend& fe) {
    app::GameConfig config;
    config.make_picture = [&fe](const std::string& name, const std::string& emoji, int size) {
        engine::ImageRGBA img = engine_sdl::rasterize_emoji(fe.fonts(), emoji, size);
        return img.empty() ? engine::SpritePtr{} : engine::make_sprite(name, std::move(img));
    };
    return config;
}

// One game on the test platform, attached to the front-end.
struct Game {
    engine::TestPlatform tp{7};
    std::unique_ptr<engine::Scene> scene;
    app::Game_Scene parts;

    explicit Game(engine_sdl::Frontend& fe) {
        tp.platform().input = &fe.input();
        scene = std::make_unique<engine::Scene>(tp.platform());
        parts = app::build_game_scene(*scene, config_for(fe));
        fe.attach(*scene);
    }
};

double rss_mb() {
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Build the scene (symbols rasterised), first tick, first draw with cold
// caches.
void BM_StartupToFirstFrame(benchmark::State& state) {
    engine_sdl::Frontend& fe = frontend();
    for (auto _ : state) {
        fe.renderer().clear_caches();
        Game game(fe);
        game.scene->tick(1.0f / 60);
        fe.present();
        state.PauseTiming();
        game.scene.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// The anchor: one clear and present of a bare 720 x 1280 software surface
// through SDL, in microseconds, the median of many.
double bare_present_us() {
    static const double us = [] {
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_RGBA32);
        SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
        std::vector<double> t;
        for (int i = 0; i < 400; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            SDL_SetRenderDrawColor(r, 13, 10, static_cast<Uint8>(26 + (i & 1)), 255);
            SDL_RenderClear(r);
            SDL_RenderPresent(r);
            t.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                    .count());
        }
        SDL_DestroyRenderer(r);
        SDL_FreeSurface(surface);
        std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
        return t[t.size() / 2];
    }();
    return us;
}

// Frames timed by the caller's loop, against the anchor: x_bare is the
// ratio of a frame's mean time to one bare present.
template <class Step>
void time_frames(benchmark::State& state, Step&& step) {
    double us = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        step();
        us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                  .count();
    }
    us /= static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["bare_us"] = bare_present_us();
    state.counters["x_bare"] = us / bare_present_us();
}

// The same, with `prepare` run before each frame and left out of its time. The clock is
// not stopped for it (stopping costs more than a frame): each frame's own time is handed
// to the benchmark, which runs a fixed number of them.
template <class Prepare, class Step>
void time_frames(benchmark::State& state, Prepare&& prepare, Step&& step) {
    double us = 0;
    for (auto _ : state) {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        step();
        const double frame =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(frame);
        us += frame * 1e6;
    }
    us /= static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["bare_us"] = bare_present_us();
    state.counters["x_bare"] = us / bare_present_us();
}

// One frame of the running game: update and software drawing, alternately
// at rest (only the idle glow pulsing) and with the reels spinning.
void BM_GameFrame(benchmark::State& state) {
    engine_sdl::Frontend& fe = frontend();
    Game game(fe);
    const bool spinning = state.range(0) != 0;
    for (int i = 0; i < 120; ++i) game.scene->tick(1.0f / 60);
    fe.present();
    bare_present_us();
    time_frames(state, [&] {
        // Someone is there: the idle glow goes on breathing instead of resting.
        game.scene->note_input();
        if (spinning && !game.parts.machine->is_spin) game.parts.games->btn_spin();
        game.scene->tick(1.0f / 60);
        fe.present();
    });
    state.SetLabel(spinning ? "spinning (target x3)" : "at rest (target x1.5)");
}
BENCHMARK(BM_GameFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Frames while a winning line is shown: three sevens on the middle line
// every spin, measured only while a line is drawn.
void BM_GameFrameWinLines(benchmark::State& state) {
    engine_sdl::Frontend& fe = frontend();
    Game game(fe);
    const int n = static_cast<int>(game_slot_table().scores.size());
    const std::vector<int> sevens = {1, 8, 6, 2, 8, 7, 3, 8, 0, 4, 1, 6, 5, 2, 7};
    auto next = std::make_shared<std::size_t>(0);
    game.tp.device().random_override = [sevens, next, n](int min, int max) {
        if (min == 0 && max == n) return sevens[(*next)++ % sevens.size()];
        return min;
    };
    auto shown = [&] {
        for (auto& line : game.parts.machine->slot_line) {
            if (line && line->line_render && line->line_render->enabled) return true;
        }
        return false;
    };
    auto to_lines = [&] {
        *next = 0;
        if (!game.parts.machine->is_spin) game.parts.games->btn_spin();
        for (int i = 0; i < 1200 && !shown(); ++i) {
            game.scene->tick(1.0f / 60);
            fe.present();
        }
    };
    for (int i = 0; i < 120; ++i) game.scene->tick(1.0f / 60);
    to_lines();
    bare_present_us();
    time_frames(
        state,
        [&] {
            if (!shown() || !game.parts.machine->is_spin) to_lines();
        },
        [&] {
            game.scene->tick(1.0f / 60);
            fe.present();
        });
    state.SetLabel("win lines shown (target x3)");
}
// Some four spins' worth of shown lines; the spins between them are the set-up.
BENCHMARK(BM_GameFrameWinLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

// Resident memory after playing: spins with their win displays, drawn.
void BM_MemoryWhilePlaying(benchmark::State& state) {
    engine_sdl::Frontend& fe = frontend();
    for (auto _ : state) {
        Game game(fe);
        for (int i = 0; i < 90; ++i) game.scene->tick(1.0f / 60);  // past the intro
        for (int spin = 0; spin < 25; ++spin) {
            game.parts.games->btn_spin();
            for (int f = 0; f < 600 && game.parts.machine->is_spin; ++f) {
                game.scene->tick(1.0f / 60);
                if (f % 4 == 0) fe.present();
            }
        }
        state.counters["rss_MB"] = rss_mb();
        state.counters["spins"] = game.parts.machine->count_spin;
    }
}
BENCHMARK(BM_MemoryWhilePlaying)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
