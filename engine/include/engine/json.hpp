#pragma once
// JSON as the framework sees it: ordered objects, whole numbers as 64-bit
// signed integers, other numbers as doubles. The reader never throws.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/json_map.hpp"

namespace engine {

// Objects keep their members in insertion order and find them by key in constant time.
using Json = nlohmann::basic_json<IndexedMap>;

// Copying, comparing and dumping recurse once per level; this depth leaves every build,
// sanitizers included, ample stack. The cloud store nests at most 20 maps and arrays in a
// document, some 80 levels of its JSON.
inline constexpr int kJsonMaxDepth = 256;

// What one text may become. Three bytes of text can make eighty in memory (`{},` in
// `[{},{},...]`), so a text is bounded by what it builds, not only by its length. A
// ranking document builds 6 to 7 bytes a byte of text and 47,000 values a MiB: the
// defaults hold one of 8 MiB, the largest answer a server may send.
struct JsonLimits {
    int max_depth = kJsonMaxDepth;
    std::size_t max_values = 1'000'000;
    // Bytes of the built tree: values, members, strings and their heap blocks.
    std::size_t max_bytes = 64u << 20;
};

// Parses `text`; malformed text, documents nested more than kJsonMaxDepth levels and
// documents past the default JsonLimits give null. Unsigned whole numbers that fit are
// turned into signed 64-bit integers, larger ones into doubles.
Json parse_json(std::string_view text) noexcept;
// The same within `limits`; on failure `error` (when given) says why.
Json parse_json(std::string_view text, const JsonLimits& limits, std::string* error) noexcept;

// Compact text form; invalid UTF-8 is replaced rather than thrown on.
std::string dump_json(const Json& value, int indent = -1) noexcept;

// False when arrays and objects in `text` nest deeper than `max_depth`;
// checked before parsing, so hostile input never recurses deeply.
bool json_nesting_within(std::string_view text, int max_depth) noexcept;

// Escapes `text` as the body of a JSON string (without the quotes), RFC 8259.
std::string json_escape(std::string_view text);

}  // namespace engine
