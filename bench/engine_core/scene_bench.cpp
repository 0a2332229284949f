// One frame of a scene of 2,000 objects with 500 updating components and
// 200 tasks waiting on game time (target: under 0.2 ms in a release build).
#include <benchmark/benchmark.h>

#include "engine/engine.hpp"
#include "engine/testing.hpp"

using namespace engine;

namespace {

struct Spinner : Component {
    float angle = 0;
    void update(float dt) override { object().rect.rotation = angle += 90 * dt; }
};

struct Waiter : Component {};

Task wait_forever(float period) {
    for (;;) co_await wait_seconds(period);
}

void BM_SceneTick(benchmark::State& state) {
    TestPlatform tp;
    Scene scene(tp.platform());
    auto& canvas = scene.create("Canvas");
    std::vector<Object*> all;
    for (int i = 0; i < 40; ++i) {
        auto& panel = scene.create("panel" + std::to_string(i), &canvas);
        all.push_back(&panel);
        for (int j = 0; j < 49; ++j) all.push_back(&scene.create("item", &panel));
    }
    for (int i = 0; i < 500; ++i) all[i * 3]->add_component<Spinner>();
    for (int i = 0; i < 200; ++i) {
        auto& w = all[i * 7 + 1]->add_component<Waiter>();
        w.start_task(wait_forever(0.5f + (i % 10) * 0.1f));
    }
    scene.tick(0.016f);
    for (auto _ : state) {
        scene.tick(0.016f);
    }
    state.counters["objects"] = static_cast<double>(all.size() + 1);
}
BENCHMARK(BM_SceneTick)->Unit(benchmark::kMicrosecond);

}  // namespace
