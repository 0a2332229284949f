// The photo adjust window's five tools on a photo of 1280 x 720, each as
// one slider change computes it. Target: under 30 ms each, so that
// dragging the slider keeps the preview moving with the finger.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "Tavrik_Window_Photoshop.hpp"
#include "engine/engine.hpp"

namespace {

// Smooth gradients with some noise, a tenth of it not opaque: the
// branches of every tool are taken as a real photo takes them.
const engine::ImageRGBA& photo() {
    static const engine::ImageRGBA img = [] {
        engine::ImageRGBA out(1280, 720);
        std::uint32_t seed = 12345;
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const auto noise = static_cast<int>(seed >> 28);
                const auto r = static_cast<std::uint8_t>((x * 255 / 1279 + noise) & 0xFF);
                const auto g = static_cast<std::uint8_t>((y * 255 / 719 + noise) & 0xFF);
                const auto b = static_cast<std::uint8_t>(((x + y) / 8 + noise) & 0xFF);
                const auto a = static_cast<std::uint8_t>((seed >> 8) % 10 == 0 ? 128 : 255);
                out.set(x, y, {r, g, b, a});
            }
        }
        return out;
    }();
    return img;
}

void BM_Brightness(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Tavrik_Window_Photoshop::AdjustBrightness(photo(), "37"));
    }
}
BENCHMARK(BM_Brightness)->Unit(benchmark::kMillisecond);

void BM_Saturation(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Tavrik_Window_Photoshop::Saturation(photo(), 0.35f));
    }
}
BENCHMARK(BM_Saturation)->Unit(benchmark::kMillisecond);

void BM_Tint(benchmark::State& state) {
    const engine::Color tints[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const engine::Color tint = tints[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Tavrik_Window_Photoshop::color_text(photo(), 0.6f, tint));
    }
}
// 0 red, 1 green, 2 blue.
BENCHMARK(BM_Tint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
