#pragma once
// The machine's symbol table and pay-line layout as data: symbol names and
// scores, the board's size, and each line as the row it takes on every reel.
// The game, slot-sim and the benchmark all read the same table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Slot_Table {
    std::vector<std::int32_t> scores;
    std::vector<std::string> names;
    int reels = 0;
    int rows = 0;
    std::vector<std::vector<int>> lines;  // lines[i][reel] = row, 0 at the top

    friend bool operator==(const Slot_Table&, const Slot_Table&) = default;

    // Empty when the table can drive a board; otherwise what is wrong with it.
    std::string check() const;
};

// The game's own table (the same as Scripts/data/slot_table.json).
const Slot_Table& game_slot_table();

// {"scores":[...], "names":[...], "reels":5, "rows":3, "lines":[[row per reel], ...]}.
// nullopt with `error` set for malformed text or a table that fails check().
std::optional<Slot_Table> parse_slot_table(std::string_view json_text, std::string& error);

// Limits of a table, so that the exact figures stay cheap to compute.
inline constexpr int slot_table_max_reels = 16;
inline constexpr int slot_table_max_rows = 64;
inline constexpr int slot_table_max_symbols = 4096;
inline constexpr int slot_table_max_lines = 4096;
