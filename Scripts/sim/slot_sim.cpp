// slot-sim: plays spins headless through the machine's own drawing and line
// evaluation, and sets the simulated return to player beside the exact one.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "Slot_Board.hpp"
#include "Slot_Table.hpp"
#include "engine/json.hpp"

namespace {

constexpr const char* kUsage =
    "usage: slot-sim [--table FILE] [--spins N] [--bet B] [--lines L] [--seed S] [--json]\n"
    "  --table FILE  symbol table and pay lines as JSON:\n"
    "                {\"scores\":[...], \"names\":[...], \"reels\":5, \"rows\":3,\n"
    "                 \"lines\":[[row for each reel], ...]}   (default: the game's table)\n"
    "  --spins N     spins to play (default 1000000)\n"
    "  --bet B       coins per spin (default 10)\n"
    "  --lines L     lines in play, the first L of the table (default all)\n"
    "  --seed S      seed of the random source (default 1)\n"
    "  --json        print the figures as one JSON object\n";

// `lines` stays unset when not given, because its default is the line count of a table that is not
// loaded yet.
struct Options {
    std::string table_file;
    std::uint64_t spins = 1000000;
    std::int64_t bet = 10;
    std::optional<std::int64_t> lines;
    std::uint64_t seed = 1;
    bool json = false;
};

// Succeeds only if the whole text is one number in T's range: "10x", "+5" and empty text fail, as
// does "-1" for an unsigned T. `out` may be changed even on failure: "1e6" stores 1 before the
// rest is refused.
template <class T>
bool parse_number(std::string_view text, T& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Gives back the exit status, so main can report and leave in one statement.
int fail(const std::string& message) {
    std::cerr << "slot-sim: " << message << "\n";
    return 2;
}

std::optional<std::string> read_file(const std::string& path, std::string& error) {
    std::error_code ec;
    // On Linux a folder can be opened as a stream and fails only when read, so it is caught first
    // for a clear message.
    if (std::filesystem::is_directory(path, ec)) {
        error = "table file \"" + path + "\" is a folder";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open table file \"" + path + "\"";
        return std::nullopt;
    }
    // An empty file gives empty text, not an error; judging the content is left to
    // parse_slot_table.
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = "cannot read table file \"" + path + "\"";
        return std::nullopt;
    }
    return text.str();
}

// Takes a fraction: 0.9494 becomes "94.940 %".
std::string percent(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f %%", 100 * x);
    return buf;
}

}  // namespace

// Arguments are handled from left to right, so a later repeat of an option wins, and a bad
// argument before --help is reported instead of the help. Each fail() here comes before the first
// spin.
int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Moves i onto the value, so the loop does not read it as an option. The next argument is
        // taken even if it starts with dashes.
        auto value = [&](std::string_view name) -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            (void)name;
            return std::string_view(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--json") {
            opt.json = true;
        } else if (arg == "--table" || arg == "--spins" || arg == "--bet" || arg == "--lines" ||
                   arg == "--seed") {
            auto v = value(arg);
            if (!v) return fail(std::string(arg) + " needs a value\n" + kUsage);
            bool ok = true;
            if (arg == "--table") {
                opt.table_file = std::string(*v);
            } else if (arg == "--spins") {
                ok = parse_number(*v, opt.spins) && opt.spins > 0;
            } else if (arg == "--bet") {
                // Parsed in 64 bits and bounded here, so the later cast to 32 bits loses nothing;
                // the minimum of 1 also keeps the divisions by the bet defined.
                ok = parse_number(*v, opt.bet) && opt.bet >= 1 &&
                     opt.bet <= std::numeric_limits<std::int32_t>::max();
            } else if (arg == "--lines") {
                // Only the lower bound can be tested now, as --table may still follow on the
                // command line.
                std::int64_t l = 0;
                ok = parse_number(*v, l) && l >= 1;
                opt.lines = l;
            } else {
                ok = parse_number(*v, opt.seed);
            }
            if (!ok) {
                const char* want = arg == "--seed"    ? "a whole number from 0 to 2^64-1"
                                   : arg == "--bet"   ? "a whole number from 1 to 2147483647"
                                   : arg == "--spins" ? "a whole number of at least 1"
                                                      : "a whole number of at least 1";
                return fail(std::string(arg) + " must be " + want + ", not \"" + std::string(*v) +
                            "\"");
            }
        } else {
            return fail("unknown argument \"" + std::string(arg) + "\"\n" + kUsage);
        }
    }

    Slot_Table table = game_slot_table();
    std::string table_name = "game";
    if (!opt.table_file.empty()) {
        std::string error;
        auto text = read_file(opt.table_file, error);
        if (!text) return fail(error);
        auto parsed = parse_slot_table(*text, error);
        if (!parsed) return fail("bad table \"" + opt.table_file + "\": " + error);
        table = std::move(*parsed);
        table_name = opt.table_file;
    }
    const int line_count = static_cast<int>(table.lines.size());
    const std::int64_t lines = opt.lines.value_or(line_count);
    if (lines > line_count) {
        return fail("--lines " + std::to_string(lines) + " but the table has " +
                    std::to_string(line_count) + " lines");
    }
    const auto bet = static_cast<std::int32_t>(opt.bet);
    // Known by now to be from 1 to line_count, so the cast is lossless.
    const int in_play = static_cast<int>(lines);

    Slot_Board board(table, opt.seed);
    // Welford's running mean and variance of the per-spin payout.
    double mean = 0, m2 = 0, total_paid = 0;
    // `hits` counts spins with at least one winning line, while `jackpots` counts lines, so one
    // spin can add several jackpots but only one hit.
    std::uint64_t hits = 0, jackpots = 0;
    std::int64_t largest = 0;
    for (std::uint64_t n = 1; n <= opt.spins; ++n) {
        const Slot_Board::Spin s = board.spin(bet, in_play);
        const double x = static_cast<double>(s.paid);
        total_paid += x;
        // d is the distance from the mean before this payout, and x - mean below is the distance
        // from the mean after it; the product needs both. Payouts 0 and 30 give d = 30, a mean of
        // 15 and m2 = 30 * 15 = 450, which divided by n - 1 = 1 is their variance.
        const double d = x - mean;
        mean += d / static_cast<double>(n);
        m2 += d * (x - mean);
        if (s.winning_lines > 0) ++hits;
        jackpots += static_cast<std::uint64_t>(s.jackpots);
        if (s.paid > largest) largest = s.paid;
    }
    const double spins = static_cast<double>(opt.spins);
    // A single spin has no spread to measure and gets 0 instead of a division by zero.
    const double variance = opt.spins > 1 ? m2 / (spins - 1) : 0;
    const double rtp = mean / bet;
    // The error shrinks with the square root of the spins: a variance of 400 over 1000000 spins at
    // bet 10 gives sqrt(0.0004) / 10 = 0.002, printed as 0.200 %.
    const double rtp_se = std::sqrt(variance / spins) / bet;
    const Slot_Exact exact = exact_figures(table, bet, in_play);

    if (opt.json) {
        // Ratios are plain fractions here, while the text output shows percent. total_bet is a
        // floating-point product, so a huge spins * bet does not wrap round.
        engine::Json out = {
            {"table", table_name},
            {"symbols", table.scores.size()},
            {"reels", table.reels},
            {"rows", table.rows},
            {"lines", in_play},
            {"bet", bet},
            {"spins", opt.spins},
            {"seed", opt.seed},
            {"total_bet", spins * bet},
            {"total_paid", total_paid},
            {"rtp_simulated", rtp},
            {"rtp_standard_error", rtp_se},
            {"rtp_exact", exact.rtp},
            {"payout_mean", mean},
            {"payout_variance", variance},
            {"hit_frequency", static_cast<double>(hits) / spins},
            {"line_hit_probability_exact", exact.line_hit_probability},
            {"jackpots", jackpots},
            {"jackpots_expected", exact.jackpots_per_spin * spins},
            {"largest_win", largest},
        };
        std::cout << engine::dump_json(out, 2) << "\n";
        return 0;
    }
    std::printf("table      %s: %zu symbols, %d reels x %d rows, %d lines\n", table_name.c_str(),
                table.scores.size(), table.reels, table.rows, line_count);
    std::printf("play       bet %d on %d lines, %llu spins, seed %llu\n", bet, in_play,
                static_cast<unsigned long long>(opt.spins),
                static_cast<unsigned long long>(opt.seed));
    std::printf("\n%-22s %16s %16s\n", "", "simulated", "exact");
    std::printf("%-22s %16s %16s   (simulated +/- %s, one standard error)\n", "return to player",
                percent(rtp).c_str(), percent(exact.rtp).c_str(), percent(rtp_se).c_str());
    // No exact column: exact_figures knows the chance for one line only, and lines that share
    // cells do not win independently, so it cannot simply be scaled to a whole spin.
    std::printf("%-22s %16s\n", "hit frequency",
                percent(static_cast<double>(hits) / spins).c_str());
    // Both columns are totals over the run, so the per-spin expectation is multiplied by the
    // spins.
    std::printf("%-22s %16llu %16.1f\n", "jackpot lines", static_cast<unsigned long long>(jackpots),
                exact.jackpots_per_spin * spins);
    std::printf("%-22s %16lld\n", "largest spin win", static_cast<long long>(largest));
    std::printf("%-22s %16.3f\n", "payout per spin, mean", mean);
    std::printf("%-22s %16.3f\n", "payout per spin, var.", variance);
    return 0;
}
