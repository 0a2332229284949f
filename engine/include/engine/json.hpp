#pragma once
// JSON as the framework sees it: ordered objects, whole numbers as 64-bit
// signed integers, other numbers as doubles. The reader never throws.
#include <nlohmann/json.hpp>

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

// Parses `text`; malformed text, and documents nested more than kJsonMaxDepth levels, give
// null. Unsigned whole numbers that fit are turned into signed 64-bit integers, larger
// ones into doubles.
Json parse_json(std::string_view text) noexcept;

// Compact text form; invalid UTF-8 is replaced rather than thrown on.
std::string dump_json(const Json& value, int indent = -1) noexcept;

// False when arrays and objects in `text` nest deeper than `max_depth`;
// checked before parsing, so hostile input never recurses deeply.
bool json_nesting_within(std::string_view text, int max_depth) noexcept;

// Escapes `text` as the body of a JSON string (without the quotes), RFC 8259.
std::string json_escape(std::string_view text);

}  // namespace engine
