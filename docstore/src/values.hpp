#pragma once
// The service's value format: validation into one canonical form, the
// service's ordering of values, field paths and timestamps.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.hpp"

namespace docstore::detail {

using Json = engine::Json;

// A request the service refuses, with the HTTP code, the canonical status
// name and the message of the service's error body.
struct ApiError : std::exception {
    int http = 400;
    std::string status;
    std::string message;
    Json details;  // null, or the array of the error's "details"

    ApiError(int http_code, std::string status_name, std::string text)
        : http(http_code), status(std::move(status_name)), message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }
};

ApiError invalid_argument(std::string message);
ApiError not_found(std::string message);
ApiError already_exists(std::string message);
ApiError failed_precondition(std::string message);

// The error body the service sends: {"error":{"code":..,"message":..,"status":..}}.
std::string error_body(const ApiError& error);

// Firestore nests maps and arrays at most this deep: a map field holding a
// map is two levels.
inline constexpr int kMaxValueDepth = 20;
// The largest document the service stores, in its own size measure.
inline constexpr std::size_t kMaxDocumentBytes = 1048576;

// The service's storage size of a canonical value, and of a document (its
// path relative to ".../documents/" and its fields), as the service counts
// them against kMaxDocumentBytes.
std::size_t value_size(const Json& value);
std::size_t document_size(std::string_view path, const Json& fields);
// Throws the service's INVALID_ARGUMENT when the document is too large.
void check_document_size(const std::string& name, std::string_view path, const Json& fields);

// Parses JSON in time linear in its size, keeping member order. A repeated member
// keeps its last value. Nothing when the text is not JSON or nests deeper
// than `max_depth`.
std::optional<Json> parse_json(std::string_view text, int max_depth);

// Adds a member known not to be there yet, without searching for it.
void append_member(Json& object, std::string key, Json value);

// Whether `text` nests arrays and objects at most `max_depth` deep; a linear
// scan that keeps no state per level, run before a parser that recurses.
bool json_nesting_within(std::string_view text, int max_depth);

// Bytes of Base64 text (standard or URL-safe, padding optional); nothing
// when the text is not Base64.
std::optional<std::string> b64_decode(std::string_view text);

// Checks one value object and returns its canonical form; throws ApiError
// naming `where` when the value is not one the service accepts.
Json normalise_value(const Json& value, const std::string& where, int depth = 0);

// Same for the "fields" member of a document or map: name -> value object.
Json normalise_fields(const Json& fields, const std::string& where, int depth = 0);

// Drops the "fields"/"values" members of empty maps and arrays, as the
// service does, after a mask has edited canonical fields.
void compact_fields(Json& fields);

// The service's order of values across and within kinds: null, booleans,
// numbers (NaN first, integers and doubles together), timestamps, strings,
// bytes, references, geo points, arrays, maps. Inputs are canonical.
int compare_values(const Json& a, const Json& b);
int type_order(const Json& value);
bool is_nan_value(const Json& value);
bool is_null_value(const Json& value);

// Timestamps as RFC 3339 text.
struct Timestamp {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;
};
std::optional<Timestamp> parse_timestamp(std::string_view text);
std::string format_timestamp(Timestamp t);                  // 0, 3, 6 or 9 fraction digits
std::string format_micros(std::int64_t micros);             // always 6 fraction digits
std::optional<std::int64_t> timestamp_micros(Timestamp t);  // exact micros or nothing

// Field paths: dot-separated names, names quoted in backticks when they are
// not simple identifiers.
using FieldPath = std::vector<std::string>;
inline const char* kNameField = "__name__";
FieldPath parse_field_path(std::string_view text, const std::string& where);
std::string field_path_text(const FieldPath& path);

// Names that begin and end with "__" are the service's own; no document
// field may carry one, nor an empty name.
bool is_reserved_name(std::string_view name);
void check_field_path(const FieldPath& path, const std::string& where);
// The same for every field name of canonical document fields, maps within
// maps and arrays included.
void check_field_names(const Json& fields, const std::string& where);

const Json* find_field(const Json& fields, const FieldPath& path);
void set_field(Json& fields, const FieldPath& path, const Json& value);
void erase_field(Json& fields, const FieldPath& path);
Json project_fields(const Json& fields, const std::vector<FieldPath>& paths);

// Compares document names / reference values segment by segment.
int compare_paths(std::string_view a, std::string_view b);

}  // namespace docstore::detail
