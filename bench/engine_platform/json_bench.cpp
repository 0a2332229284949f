// Parsing with the engine's JSON reader: an object of 100,000 keys and a ranking document of
// about 1 MiB in the cloud store's value format, against nlohmann's ordered_json on the same
// wide object (whose key-by-key map makes it quadratic). The run ends with the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/json.hpp"

namespace {

constexpr int kWideKeys = 100000;

const std::string& wide_object() {
    static const std::string text = [] {
        std::string s = "{";
        for (int i = 0; i < kWideKeys; ++i) {
            if (i) s += ',';
            s += "\"player_";
            s += std::to_string((i * 7919) % kWideKeys);
            s += "\":";
            s += std::to_string(i);
        }
        return s + "}";
    }();
    return text;
}

// The leaderboard's "app" document: a "rank" array of map entries, as the store sends it.
const std::string& ranking_document() {
    static const std::string text = [] {
        std::string s = R"({"name":"projects/p/databases/(default)/documents/app/slot",)"
                        R"("fields":{"rank":{"arrayValue":{"values":[)";
        for (int i = 0; s.size() < (1u << 20) - 200; ++i) {
            if (i) s += ',';
            std::string n = std::to_string(i);
            s += R"({"mapValue":{"fields":{"id":{"stringValue":"user_)" + n +
                 R"(_a1b2c3d4e5f6a7b8c9d0"},"name":{"stringValue":"Player number )" + n +
                 R"("},"avatar":{"stringValue":"https://example.com/avatars/)" + n +
                 R"(/picture-large.png?size=256&version=3"},)"
                 R"("date":{"stringValue":"2024-05-17T10:22:33.123456Z"},)"
                 R"("level":{"stringValue":")" +
                 std::to_string(i % 90) + R"("},"scores":{"stringValue":")" +
                 std::to_string(1000000 - i * 37) + R"("}}}})";
        }
        return s +
               R"(]}}},"createTime":"2024-01-01T00:00:00Z","updateTime":"2024-01-01T00:00:00Z"})";
    }();
    return text;
}

void parse_with_engine(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        engine::Json j = engine::parse_json(text);
        if (j.is_null()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_EngineWideObject(benchmark::State& state) {
    parse_with_engine(state, wide_object());
}
BENCHMARK(BM_EngineWideObject)->Unit(benchmark::kMillisecond);

void BM_EngineRankingDocument(benchmark::State& state) {
    parse_with_engine(state, ranking_document());
    state.counters["entries"] = static_cast<double>(
        engine::parse_json(ranking_document())["fields"]["rank"]["arrayValue"]["values"].size());
}
BENCHMARK(BM_EngineRankingDocument)->Unit(benchmark::kMillisecond);

// Every key of the wide object looked up once.
void BM_EngineWideObjectFindEveryKey(benchmark::State& state) {
    const engine::Json j = engine::parse_json(wide_object());
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const auto& k : keys) sum += j.find(k)->get<std::int64_t>();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_EngineWideObjectFindEveryKey)->Unit(benchmark::kMillisecond);

// The type engine::Json was before; one run is many seconds.
void BM_OrderedJsonWideObject(benchmark::State& state) {
    for (auto _ : state) {
        auto j = nlohmann::ordered_json::parse(wide_object(), nullptr, false);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wide_object().size()));
}
BENCHMARK(BM_OrderedJsonWideObject)->Unit(benchmark::kMillisecond)->Iterations(1);

// The unordered type, for scale: what a linear parse costs without keeping order.
void BM_UnorderedJsonWideObject(benchmark::State& state) {
    for (auto _ : state) {
        auto j = nlohmann::json::parse(wide_object(), nullptr, false);
        benchmark::DoNotOptimize(j);
    }
}
BENCHMARK(BM_UnorderedJsonWideObject)->Unit(benchmark::kMillisecond);

// Remembers each benchmark's time per iteration to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.iterations > 0 && !run.error_occurred) {
                seconds_[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }
    void print_ratios() const {
        auto base = seconds_.find("BM_OrderedJsonWideObject/iterations:1");
        if (base == seconds_.end()) return;
        for (const char* name : {"BM_EngineWideObject", "BM_EngineRankingDocument"}) {
            auto it = seconds_.find(name);
            if (it == seconds_.end()) continue;
            std::printf("%s: %.0f times faster than ordered_json on the 100,000-key object\n", name,
                        base->second / it->second);
        }
    }

  private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
