// What the camera costs: one frame of a synthetic feed at the default back
// camera's 640 x 480 (drawn at most 30 times a second of game time), and a
// capture of that size: turned, flipped, and stored as Base64 of its PNG.
#include <benchmark/benchmark.h>

#include <memory>

#include "Tavrik_Window_Camera.hpp"
#include "Tavrik_tool.hpp"
#include "engine/camera.hpp"
#include "engine/testing.hpp"

namespace {

void BM_SyntheticFrame640x480(benchmark::State& state) {
    engine::SyntheticCameraSettings s;
    s.fps = 120;
    engine::SyntheticCamera cam(s);
    auto feed = cam.open("Back Camera");
    feed->play();
    for (auto _ : state) {
        cam.poll(1.0 / 120);  // every poll a new frame
        benchmark::DoNotOptimize(feed->texture()->pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyntheticFrame640x480)->Unit(benchmark::kMicrosecond);

engine::ImageRGBA frame() {
    engine::SyntheticCamera cam;
    auto feed = cam.open("Back Camera");
    feed->play();
    cam.poll(0.5);
    return *feed->texture();
}

void BM_RotateImage640x480(benchmark::State& state) {
    const engine::ImageRGBA img = frame();
    for (auto _ : state) benchmark::DoNotOptimize(ImageRotator::RotateImage(img, 90));
}
BENCHMARK(BM_RotateImage640x480)->Unit(benchmark::kMillisecond);

void BM_FlipTexture640x480(benchmark::State& state) {
    const engine::ImageRGBA img = frame();
    for (auto _ : state) benchmark::DoNotOptimize(Tavrik_Window_Camera::FlipTexture(img));
}
BENCHMARK(BM_FlipTexture640x480)->Unit(benchmark::kMicrosecond);

// The photo into stored settings, as the list keeps it.
void BM_StorePhoto640x480(benchmark::State& state) {
    engine::TestPlatform tp;
    const Tavrik_tool tool({}, &tp.platform());
    const engine::ImageRGBA img = frame();
    for (auto _ : state) tool.Settings_Save_texture("tavrik_img_photo_0", img);
    state.counters["stored_bytes"] =
        static_cast<double>(tp.prefs().get_string("tavrik_img_photo_0", "").size());
}
BENCHMARK(BM_StorePhoto640x480)->Unit(benchmark::kMillisecond);

}  // namespace
