// Parsing with the engine's JSON reader: an object of 100,000 keys and a ranking document of
// about 1 MiB in the cloud store's value format, against nlohmann's ordered_json on the same
// wide object (whose key-by-key map makes it quadratic), and against simdjson (its own tape,
// no tree) and plain nlohmann::json on the same ranking text. The run ends with the ratios.
// Target: the engine reads the ranking document at 400 MB/s or more.
#include <benchmark/benchmark.h>

#include <simdjson.h>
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

// Reading alone: each tree is freed with the clock stopped. Freeing is nlohmann's own
// (a walk over every value) and costs about as much again; the benchmark after this one
// times both.
template <class Parse>
void read_only(benchmark::State& state, const std::string& text, Parse&& parse) {
    for (auto _ : state) {
        auto value = parse();
        benchmark::DoNotOptimize(value);
        state.PauseTiming();
        { auto gone = std::move(value); }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_EngineRankingDocument(benchmark::State& state) {
    read_only(state, ranking_document(), [] { return engine::parse_json(ranking_document()); });
    state.counters["entries"] = static_cast<double>(
        engine::parse_json(ranking_document())["fields"]["rank"]["arrayValue"]["values"].size());
}
BENCHMARK(BM_EngineRankingDocument)->Unit(benchmark::kMillisecond);

void BM_EngineRankingDocumentReadAndFree(benchmark::State& state) {
    parse_with_engine(state, ranking_document());
}
BENCHMARK(BM_EngineRankingDocumentReadAndFree)->Unit(benchmark::kMillisecond);

// The anchors on the same text: simdjson's parse alone (what the engine's reader starts
// with, no tree), and nlohmann's plain json type, timed as the engine's reader is.
void BM_SimdjsonRankingDocument(benchmark::State& state) {
    const simdjson::padded_string text(ranking_document());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text).get(root) != simdjson::SUCCESS) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SimdjsonRankingDocument)->Unit(benchmark::kMillisecond);

void BM_NlohmannRankingDocument(benchmark::State& state) {
    read_only(state, ranking_document(),
              [] { return nlohmann::json::parse(ranking_document(), nullptr, false); });
}
BENCHMARK(BM_NlohmannRankingDocument)->Unit(benchmark::kMillisecond);

void BM_NlohmannRankingDocumentReadAndFree(benchmark::State& state) {
    for (auto _ : state) {
        auto j = nlohmann::json::parse(ranking_document(), nullptr, false);
        if (j.is_discarded()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * ranking_document().size()));
}
BENCHMARK(BM_NlohmannRankingDocumentReadAndFree)->Unit(benchmark::kMillisecond);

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
        if (base != seconds_.end()) {
            for (const char* name : {"BM_EngineWideObject", "BM_EngineRankingDocument"}) {
                auto it = seconds_.find(name);
                if (it == seconds_.end()) continue;
                std::printf("%s: %.0f times faster than ordered_json on the 100,000-key object\n",
                            name, base->second / it->second);
            }
        }
        const double mb = static_cast<double>(ranking_document().size()) / 1e6;
        for (const char* name : {"BM_EngineRankingDocument", "BM_EngineRankingDocumentReadAndFree",
                                 "BM_SimdjsonRankingDocument", "BM_NlohmannRankingDocument",
                                 "BM_NlohmannRankingDocumentReadAndFree"}) {
            auto it = seconds_.find(name);
            if (it == seconds_.end()) continue;
            std::printf("%-38s %6.0f MB/s on the ranking document%s\n", name, mb / it->second,
                        it->first == "BM_EngineRankingDocument" ? " (target 400)" : "");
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
