// The machine's evaluation path per spin: every reel draws its cells, every
// line in play is checked, the winning lines' coins are summed. Beside it,
// the same board drawn and evaluated on a flat array, the floor a spin could
// cost; the ratio of the two is printed as a counter.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

#include "SLot_Line.hpp"
#include "Slot_Board.hpp"
#include "Slot_Manager.hpp"
#include "Slot_Table.hpp"
#include "engine/fast_random.hpp"

namespace {

// Fifteen cells in a flat array, the same generator and the same rules.
struct Flat_Board {
    // Held by reference, so the table must outlive the board.
    const Slot_Table& table;
    engine::Fast_Random rng{42};
    // A fixed size avoids allocation; reels * rows must not exceed 32, since the span in spin() is
    // made without a check.
    std::array<int, 32> cells{};

    std::int64_t spin(std::int32_t bet, int lines) {
        const int n = table.reels * table.rows;
        const int symbols = static_cast<int>(table.scores.size());
        // The values are used below as indexes into table.scores.
        rng.fill(std::span<int>(cells.data(), static_cast<std::size_t>(n)), 0, symbols);
        std::int64_t paid = 0;
        for (int l = 0; l < lines; ++l) {
            const auto& rows = table.lines[static_cast<std::size_t>(l)];
            // Finds the longest run of equal neighbours anywhere on the line, not only from the
            // first reel. For 4 4 4 2 2, run goes 1, 2, 3, 1, 2, leaving best = 3 and best_at = 2.
            int best = 1, best_at = 0, run = 1;
            auto at = [&](int r) {
                // Cells lie reel by reel: with three rows, reel 2 and row 1 is cell 7.
                return cells[static_cast<std::size_t>(r * table.rows + rows[r])];
            };
            for (int r = 1; r < table.reels; ++r) {
                run = at(r) == at(r - 1) ? run + 1 : 1;
                // Strictly greater, so the first of equally long runs is kept.
                if (run > best) {
                    best = run;
                    best_at = r;
                }
            }
            if (best < 3) continue;
            // best_at is the run's last cell as it stood at its longest, and any cell of the run
            // would give the same symbol.
            const std::int32_t score = table.scores[static_cast<std::size_t>(at(best_at))];
            paid += Slot_Manager::compute_payout(SLot_Line::score_power(score, best),
                                                 best == table.reels, bet, lines);
        }
        return paid;
    }
};

double flat_ns_per_spin() {
    const Slot_Table& table = game_slot_table();
    Flat_Board flat{table};
    const int lines = static_cast<int>(table.lines.size());
    std::int64_t paid = 0;
    constexpr int kSpins = 2'000'000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kSpins; ++i) paid += flat.spin(10, lines);
    const auto t1 = std::chrono::steady_clock::now();
    // Makes the sum count as used, so the optimiser cannot drop the spins.
    benchmark::DoNotOptimize(paid);
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / kSpins;
}

void BM_EvaluatedSpin(benchmark::State& state) {
    const bool dressed = state.range(0) != 0;
    const Slot_Table& table = game_slot_table();
    Slot_Board board(table, 42, dressed);
    const int lines = static_cast<int>(table.lines.size());
    std::int64_t paid = 0;
    // Own clock readings around the loop give the body a time per spin to divide by the flat
    // figure.
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        paid += board.spin(10, lines).paid;
    }
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(paid);
    state.SetItemsProcessed(state.iterations());
    // The max keeps the divisor from being zero.
    const double ns =
        std::chrono::duration<double, std::nano>(t1 - t0).count() /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    // Runs after the measured loop, so its two million spins do not add to this benchmark's time.
    // An x_flat of 3 means three times the flat cost.
    const double flat = flat_ns_per_spin();
    state.counters["flat_ns"] = flat;
    state.counters["x_flat"] = ns / flat;
    state.SetLabel(dressed ? "game cells" : "bare cells");
}
BENCHMARK(BM_EvaluatedSpin)->Arg(1)->Arg(0);

void BM_FlatArraySpin(benchmark::State& state) {
    const Slot_Table& table = game_slot_table();
    Flat_Board flat{table};
    const int lines = static_cast<int>(table.lines.size());
    std::int64_t paid = 0;
    // The same spin as in flat_ns_per_spin, here timed by the library for its own row in the
    // table.
    for (auto _ : state) paid += flat.spin(10, lines);
    benchmark::DoNotOptimize(paid);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlatArraySpin);

void BM_ExactFigures(benchmark::State& state) {
    const Slot_Table& table = game_slot_table();
    for (auto _ : state) {
        benchmark::DoNotOptimize(exact_figures(table, 10, 9));
    }
}
BENCHMARK(BM_ExactFigures);

}  // namespace
