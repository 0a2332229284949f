// The game screen on the headless front-end, drawn by the software renderer
// at 720 x 1280: start-up to the first drawn frame, one frame of play, and
// resident memory after some spins.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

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

// One frame of the running game: update and software drawing, alternately
// at rest and with the reels spinning.
void BM_GameFrame(benchmark::State& state) {
    engine_sdl::Frontend& fe = frontend();
    Game game(fe);
    const bool spinning = state.range(0) != 0;
    for (int i = 0; i < 120; ++i) game.scene->tick(1.0f / 60);
    fe.present();
    for (auto _ : state) {
        if (spinning && !game.parts.machine->is_spin) game.parts.games->btn_spin();
        game.scene->tick(1.0f / 60);
        fe.present();
    }
    state.SetLabel(spinning ? "spinning" : "at rest");
}
BENCHMARK(BM_GameFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
