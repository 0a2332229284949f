/*
 * Supplies the game's built-in table and turns JSON text into a table of the same type. Parsing
 * settles the shape and number type of each field while it fills a table, then hands the whole to
 * check(), which judges sizes and how the fields fit together. Both stop at the first fault and
 * describe it in text.
 */
#include "Slot_Table.hpp"

#include <limits>

#include "engine/json.hpp"

// The order matters: `reels` and `rows` are known to be in range before the lines are measured
// against them. Line numbers in the messages count from 0.
std::string Slot_Table::check() const {
    if (scores.empty()) return "the table has no symbols";
    if (static_cast<int>(scores.size()) > slot_table_max_symbols) {
        return "more than " + std::to_string(slot_table_max_symbols) + " symbols";
    }
    // Names may be left out altogether, but a partial list is refused: with nine scores, zero or
    // nine names pass and eight do not. Position i in both lists is the same symbol.
    if (!names.empty() && names.size() != scores.size()) {
        return "\"names\" has " + std::to_string(names.size()) + " entries but \"scores\" has " +
               std::to_string(scores.size());
    }
    if (reels < 3 || reels > slot_table_max_reels) {
        return "\"reels\" must be from 3 to " + std::to_string(slot_table_max_reels);
    }
    if (rows < 1 || rows > slot_table_max_rows) {
        return "\"rows\" must be from 1 to " + std::to_string(slot_table_max_rows);
    }
    if (lines.empty()) return "the table has no lines";
    if (static_cast<int>(lines.size()) > slot_table_max_lines) {
        return "more than " + std::to_string(slot_table_max_lines) + " lines";
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        if (static_cast<int>(line.size()) != reels) {
            return "line " + std::to_string(i) + " has " + std::to_string(line.size()) +
                   " rows, the board has " + std::to_string(reels) + " reels";
        }
        // Slot_Board indexes its cells with these rows directly, so a row outside the board has to
        // be stopped here.
        for (int row : line) {
            if (row < 0 || row >= rows) {
                return "line " + std::to_string(i) + " uses row " + std::to_string(row) +
                       ", the board has rows 0 to " + std::to_string(rows - 1);
            }
        }
    }
    return {};
}

const Slot_Table& game_slot_table() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const Slot_Table table{
        // Cheap fruit pays little; the bell, star, diamond and seven carry the
        // return. Exact return to player at bet 10 on all nine lines: 94.94 %.
        .scores = {1, 1, 1, 1, 1, 2, 3, 4, 4},
        .names = {"cherries", "lemon", "orange", "grapes", "watermelon", "bell", "star", "diamond",
                  "seven"},
        .reels = 5,
        .rows = 3,
        // The first four are the fewest lines in play: the three rows and the V.
        .lines =
            {
                {1, 1, 1, 1, 1},  // middle row
                {0, 0, 0, 0, 0},  // top row
                {2, 2, 2, 2, 2},  // bottom row
                {0, 1, 2, 1, 0},  // V
                {2, 1, 0, 1, 2},  // inverted V
                {1, 0, 0, 0, 1},  // upper cup
                {1, 2, 2, 2, 1},  // lower cup
                {0, 1, 0, 1, 0},  // upper zig-zag
                {2, 1, 2, 1, 2},  // lower zig-zag
            },
    };
    return table;
}

namespace {

// Both ends of the range are allowed, and `out` is written only on success. Callers pick a range
// that fits the type they then cast to.
bool read_int(const engine::Json& v, long long lo, long long hi, long long& out) {
    if (!v.is_number_integer()) return false;
    const long long x = v.get<long long>();
    if (x < lo || x > hi) return false;
    out = x;
    return true;
}

}  // namespace

std::optional<Slot_Table> parse_slot_table(std::string_view json_text, std::string& error) {
    const engine::Json doc = engine::parse_json(json_text);
    if (!doc.is_object()) {
        error = doc.is_null() ? "not valid JSON" : "the table must be a JSON object";
        return std::nullopt;
    }
    Slot_Table t;
    long long x = 0;
    const auto scores = doc.find("scores");
    if (scores == doc.end() || !scores->is_array()) {
        error = "\"scores\" must be an array of whole numbers";
        return std::nullopt;
    }
    for (const auto& s : *scores) {
        if (!read_int(s, std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max(), x)) {
            error = "\"scores\" must hold 32-bit whole numbers";
            return std::nullopt;
        }
        t.scores.push_back(static_cast<std::int32_t>(x));
    }
    // A missing "names" leaves the list empty, which check() accepts; the other four keys must be
    // present.
    if (auto names = doc.find("names"); names != doc.end()) {
        if (!names->is_array()) {
            error = "\"names\" must be an array of texts";
            return std::nullopt;
        }
        for (const auto& n : *names) {
            if (!n.is_string()) {
                error = "\"names\" must be an array of texts";
                return std::nullopt;
            }
            t.names.push_back(n.get<std::string>());
        }
    }
    // The range here only makes the cast to int lossless, and check() sets the real limits: 20
    // reels get its message, while -1 is refused here.
    for (auto [key, field] : {std::pair{"reels", &t.reels}, std::pair{"rows", &t.rows}}) {
        auto it = doc.find(key);
        if (it == doc.end() || !read_int(*it, 0, 1 << 20, x)) {
            error = std::string("\"") + key + "\" must be a whole number";
            return std::nullopt;
        }
        *field = static_cast<int>(x);
    }
    const auto lines = doc.find("lines");
    if (lines == doc.end() || !lines->is_array()) {
        error = "\"lines\" must be an array of arrays of row indices";
        return std::nullopt;
    }
    for (const auto& line : *lines) {
        if (!line.is_array()) {
            error = "\"lines\" must be an array of arrays of row indices";
            return std::nullopt;
        }
        std::vector<int> rows;
        for (const auto& r : line) {
            // A row of -1 passes this range, so check() can name the line and the row in its
            // message.
            if (!read_int(r, -(1 << 20), 1 << 20, x)) {
                error = "a line's rows must be whole numbers";
                return std::nullopt;
            }
            rows.push_back(static_cast<int>(x));
        }
        t.lines.push_back(std::move(rows));
    }
    // A good table gives empty text, so success also clears what `error` held before.
    error = t.check();
    if (!error.empty()) return std::nullopt;
    return t;
}
