// Stored settings on the SQLite store: a durable write (WAL, synchronous=FULL, one fsync per
// commit) and a read. Set BENCH_PREFS_DIR to measure on a particular file system; the
// default is the system's temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/prefs.hpp"

namespace fs = std::filesystem;

namespace {

class Store {
  public:
    Store() {
        const char* base = getenv("BENCH_PREFS_DIR");
        std::string templ =
            (base ? fs::path(base) : fs::temp_directory_path()).string() + "/bench-prefs-XXXXXX";
        if (!mkdtemp(templ.data())) std::abort();
        dir_ = templ;
        prefs_ = engine::make_sqlite_prefs(dir_ / "prefs.db");
        // A realistic store: a few dozen settings already there.
        for (int i = 0; i < 50; ++i) prefs_->set_string("setting." + std::to_string(i), "value");
    }
    ~Store() {
        prefs_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    engine::Prefs& prefs() { return *prefs_; }

  private:
    fs::path dir_;
    std::unique_ptr<engine::Prefs> prefs_;
};

void BM_DurableSetInt(benchmark::State& state) {
    Store store;
    int i = 0;
    for (auto _ : state) store.prefs().set_int("coins", ++i);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DurableSetInt)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_DurableSetString(benchmark::State& state) {
    Store store;
    const std::string value(256, 'x');
    for (auto _ : state) store.prefs().set_string("profile", value);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DurableSetString)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_GetInt(benchmark::State& state) {
    Store store;
    store.prefs().set_int("coins", 1234);
    for (auto _ : state) benchmark::DoNotOptimize(store.prefs().get_int("coins"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetInt)->Repetitions(5)->ReportAggregatesOnly();

void BM_GetString(benchmark::State& state) {
    Store store;
    for (auto _ : state) benchmark::DoNotOptimize(store.prefs().get_string("setting.25"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetString)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
