// The player ranking at the size of the store's 1 MiB document: from the
// query answer's text to a filled list box (parse, convert, sort, rows
// created). Target: under 100 ms, so that opening it holds the game for a
// few frames at most.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "Tavrik.hpp"
#include "Tavrik_Box.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_game.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "scene/tavrik_scene.hpp"
#ifdef RANK_BENCH_FRONTEND
#include <memory>

#include "Tavrik_UI.hpp"
#include "engine_sdl/engine_sdl.hpp"
#endif

namespace {

constexpr int kEntries = 3000;

// A query answer as the service sends it, entries in report order with
// scores that tie and scatter.
std::string ranking_answer(int entries) {
    std::string out =
        R"([{"document":{"name":"projects/p/databases/(default)/documents/app/slot_tavrik",)"
        R"("fields":{"rank":{"arrayValue":{"values":[)";
    for (int i = 0; i < entries; ++i) {
        if (i) out += ',';
        out += R"({"mapValue":{"fields":{"user":{"mapValue":{"fields":{"id":{"stringValue":"u)";
        out += std::to_string(100000 + i);
        out += R"(f3c9a1b27d4e4e0c9b8a"},"name":{"stringValue":"Player number )";
        out += std::to_string(i);
        out += R"( of the slot club"},"avatar":{"stringValue":"/pictures/avatar_girl_)";
        out += std::to_string(i % 3 + 1);
        out += R"(.png"},"lang":{"stringValue":"en"}}}},"type":{"stringValue":"0"},)";
        out += R"("scores":{"stringValue":")";
        out += std::to_string((i * 7919) % 50000);
        out += R"("},"date":{"stringValue":"2025-11-0)";
        out += std::to_string(i % 9 + 1);
        out += R"(T19:41:07Z"}}}})";
    }
    out += R"(]}}},"createTime":"2025-11-01T10:00:00.000000Z",)";
    out += R"("updateTime":"2025-11-20T10:05:09.123456Z"},"readTime":"2025-11-21T08:00:00Z"}])";
    return out;
}

// The framework's scene on the test platform, started.
struct Hub_scene {
    engine::TestPlatform tp;
    engine::Scene scene{tp.platform()};
    engine::Object& canvas = app::create_canvas(scene);
    Tavrik& hub = app::create_tavrik(scene);
    Hub_scene() {
        // Avatar downloads fail at once instead of leaving the machine.
        hub.server->base_url = "http://127.0.0.1:9";
        hub.Load_Tavrik();
    }
};

void BM_RankingAnswerToFilledBox(benchmark::State& state) {
    const std::string answer = ranking_answer(kEntries);
    Hub_scene hs;
    engine::Scene& scene = hs.scene;
    Tavrik& hub = hs.hub;
    Tavrik_game& game = *hub.game;
    std::size_t rows = 0;
    for (auto _ : state) {
        Tavrik_Box* box = game.show_list_top_player(answer);
        benchmark::DoNotOptimize(box);
        state.PauseTiming();
        rows = box ? box->area_all_item->child_count() : 0;
        hub.close_all_window();
        scene.tick(1.0f / 60);
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["answer_KiB"] = static_cast<double>(answer.size()) / 1024;
    state.SetLabel("target < 100 ms");
}
BENCHMARK(BM_RankingAnswerToFilledBox)->Unit(benchmark::kMillisecond)->Iterations(10);

// Of that, the answer read into the ranking and sorted, without rows.
void BM_RankingParseConvertSort(benchmark::State& state) {
    const std::string answer = ranking_answer(kEntries);
    for (auto _ : state) {
        const Fire_Collection collection(answer);
        const engine::Json record = collection.fire_document.at(0).Get_IDictionary();
        benchmark::DoNotOptimize(rank_order(record["rank"]));
    }
}
BENCHMARK(BM_RankingParseConvertSort)->Unit(benchmark::kMillisecond)->Iterations(10);

// A frame of the scene (without drawing) while that ranking is open.
void BM_FrameWithTheRankingOpen(benchmark::State& state) {
    Hub_scene hs;
    hs.hub.game->show_list_top_player(ranking_answer(kEntries));
    for (auto _ : state) hs.scene.tick(1.0f / 60);
    state.SetLabel("target < 2 ms");
}
BENCHMARK(BM_FrameWithTheRankingOpen)->Unit(benchmark::kMicrosecond)->Iterations(300);

#ifdef RANK_BENCH_FRONTEND
// The first drawn frame of that ranking by the software renderer, the
// moment the player sees it, and a frame scrolled by the wheel.
void BM_RankingDrawn(benchmark::State& state) {
    const bool scrolled = state.range(0) != 0;
    static engine_sdl::Frontend fe = [] {
        engine_sdl::FrontendOptions o;
        o.headless = true;
        o.audio = false;
        o.width = 720;
        o.height = 1280;
        return engine_sdl::Frontend(o);
    }();
    const std::string answer = ranking_answer(kEntries);
    for (auto _ : state) {
        state.PauseTiming();
        auto hs = std::make_unique<Hub_scene>();
        fe.attach(hs->scene);
        hs->scene.tick(1.0f / 60);
        fe.present();
        Tavrik_Box* box = hs->hub.game->show_list_top_player(answer);
        if (scrolled) {
            hs->scene.tick(1.0f / 60);
            fe.present();
            box->UI->scrollRect->scroll_by(96);
        }
        state.ResumeTiming();
        hs->scene.tick(1.0f / 60);
        fe.present();
        state.PauseTiming();
        hs.reset();
        state.ResumeTiming();
    }
    state.SetLabel(scrolled ? "scrolled" : "opened");
}
BENCHMARK(BM_RankingDrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

}  // namespace
