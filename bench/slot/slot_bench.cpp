// The machine's evaluation path per spin: every reel draws its cells, every
// line in play is checked, the winning lines' coins are summed.
#include <benchmark/benchmark.h>

#include "Slot_Board.hpp"
#include "Slot_Table.hpp"

namespace {

void BM_EvaluatedSpin(benchmark::State& state) {
    const bool dressed = state.range(0) != 0;
    const Slot_Table& table = game_slot_table();
    Slot_Board board(table, 42, dressed);
    const int lines = static_cast<int>(table.lines.size());
    std::int64_t paid = 0;
    for (auto _ : state) {
        paid += board.spin(10, lines).paid;
    }
    benchmark::DoNotOptimize(paid);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(dressed ? "game cells" : "bare cells");
}
BENCHMARK(BM_EvaluatedSpin)->Arg(1)->Arg(0);

void BM_ExactFigures(benchmark::State& state) {
    const Slot_Table& table = game_slot_table();
    for (auto _ : state) {
        benchmark::DoNotOptimize(exact_figures(table, 10, 9));
    }
}
BENCHMARK(BM_ExactFigures);

}  // namespace
