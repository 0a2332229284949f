/*
 * Reads JSON text into a Json tree under limits on nesting, number of values and estimated memory,
 * and turns trees and strings back into JSON text. parse_json goes through one of two read_json
 * versions, chosen at build time. The simdjson one charges a Budget while it builds the tree; the
 * other lets nlohmann parse the whole text and adds up the cost afterwards. Both turn unsigned
 * integers into signed ones or doubles, so callers meet the same number kinds. A failure comes
 * back as a null Json, with the reason in the error string if the caller gave one.
 */
#include "engine/json.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if SLOT_JSON_SIMDJSON
#include <simdjson.h>
#endif

#include "sodium_init.hpp"

namespace engine {

// json_key_hash copies eight bytes out of the hash; a shorter output would make that copy read
// past its end.
static_assert(crypto_shorthash_BYTES >= sizeof(std::uint64_t));

// Hashes with a random key drawn once per run, so nobody can prepare colliding keys in advance.
// The same text therefore hashes differently in the next run: do not store these values or let
// output depend on their order.
std::size_t detail::json_key_hash(std::string_view key) noexcept {
    static const auto secret = [] {
        // A static's initialiser runs once even when several threads arrive together, so all
        // hashes of a run share one key.
        ensure_sodium();
        std::array<unsigned char, crypto_shorthash_KEYBYTES> k{};
        randombytes_buf(k.data(), k.size());
        return k;
    }();
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                     secret.data());
    std::uint64_t h = 0;
    std::memcpy(&h, out, sizeof h);
    return static_cast<std::size_t>(h);
}

namespace {

// What the built tree takes in memory, as the budget counts it: the heap blocks of
// objects, arrays and long strings with the allocator's own bytes around each, and the
// value slots inside them.
constexpr std::size_t kBlock = 16;
constexpr std::size_t kShortString = 15;  // held inside std::string itself

constexpr std::size_t heap_block(std::size_t bytes) {
    return bytes + kBlock;
}
// 15 characters cost nothing extra; 16 cost 16 + 1 for the terminator + 16 for the block = 33
// bytes.
constexpr std::size_t text_bytes(std::size_t length) {
    return length > kShortString ? heap_block(length + 1) : 0;
}
// For a string that is a value: the tree holds it by pointer, so the std::string object is a heap
// block of its own. A member's key sits inside the member's slot and is charged with text_bytes
// alone.
constexpr std::size_t string_bytes(std::size_t length) {
    return heap_block(sizeof(std::string)) + text_bytes(length);
}
// Covers the slots for keys and values, but not the text of long keys, which callers add. With 9
// members the index is bit_ceil(36) = 64 slots, so 512 + 16 bytes; with 7 there is none.
std::size_t object_bytes(std::size_t members) {
    std::size_t b = heap_block(sizeof(Json::object_t));
    if (members == 0) return b;
    b += heap_block(members * sizeof(Json::object_t::value_type));
    // The index of a large object: 8 bytes a slot, at least four slots a member.
    if (members >= 8) b += heap_block(8 * std::bit_ceil(std::max<std::size_t>(16, members * 4)));
    return b;
}
std::size_t array_bytes(std::size_t elements) {
    std::size_t b = heap_block(sizeof(Json::array_t));
    if (elements > 0) b += heap_block(elements * sizeof(Json));
    return b;
}

// Running totals for one text. They only grow, and a failed call leaves them past the limit, so
// the caller has to stop at the first false. `limits` is held by reference and must outlive the
// Budget; `error` may be null.
struct Budget {
    const JsonLimits& limits;
    std::string* error;
    std::size_t values = 0;
    std::size_t bytes = 0;

    // Takes one more value of `b` bytes; false, with the reason, past the limits.
    bool take(std::size_t b) {
        // The limit itself is allowed: with max_values 3 the third value passes and the fourth
        // fails.
        if (++values > limits.max_values) {
            return fail("JSON text holds more than " + std::to_string(limits.max_values) +
                        " values");
        }
        return add(b);
    }
    // Bytes that are no value of their own (a member's key, the root's slot).
    bool add(std::size_t b) {
        bytes += b;
        if (bytes > limits.max_bytes) {
            return fail("JSON text would take more than " + std::to_string(limits.max_bytes >> 10) +
                        " KiB in memory");
        }
        return true;
    }
    // Returns false in every case, so a caller can report and give up in one return statement.
    bool fail(std::string why) {
        if (error) *error = std::move(why);
        return false;
    }
};

// 9223372036854775807 stays an integer; one more no longer fits and becomes the double
// 9223372036854775808.0. Larger values may lose their low digits to rounding.
Json as_signed(std::uint64_t u) {
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(u);
    }
    return static_cast<double>(u);
}

#if SLOT_JSON_SIMDJSON

// The tape of a parsed text turned into the tree. Each container is made with room
// for exactly its members, so nothing is copied or moved as it fills.
bool build(const simdjson::dom::element& e, Json& out, Budget& budget, int depth) {
    using simdjson::dom::element_type;
    const element_type type = e.type();
    // `depth` is this call's own copy, so the increment reaches the children but not the siblings.
    // Scalars do not count: with max_depth 1, [1] passes and [[1]] fails.
    if ((type == element_type::OBJECT || type == element_type::ARRAY) &&
        ++depth > budget.limits.max_depth) {
        return budget.fail("JSON text nested deeper than " +
                           std::to_string(budget.limits.max_depth) + " levels");
    }
    switch (type) {
        case element_type::OBJECT: {
            const simdjson::dom::object o = e.get_object().value_unsafe();
            const std::size_t n = o.size();
            // Charged before the reserve below, so an object past the budget is refused before
            // room is made for its members.
            if (!budget.take(object_bytes(n))) return false;
            out = Json::object();
            auto& members = *out.get_ptr<Json::object_t*>();
            members.reserve(n);
            for (const simdjson::dom::key_value_pair kv : o) {
                Json value;
                if (!budget.add(text_bytes(kv.key.size()))) return false;
                if (!build(kv.value, value, budget, depth)) return false;
                // The line after this relies on emplace leaving `value` unmoved when the key is
                // already present.
                auto [at, fresh] = members.emplace(std::string(kv.key), std::move(value));
                // A repeated key keeps its first place and takes the last value.
                if (!fresh) at->second = std::move(value);
            }
            return true;
        }
        case element_type::ARRAY: {
            const simdjson::dom::array a = e.get_array().value_unsafe();
            const std::size_t n = a.size();
            if (!budget.take(array_bytes(n))) return false;
            out = Json::array();
            auto& elements = *out.get_ptr<Json::array_t*>();
            elements.reserve(n);
            for (const simdjson::dom::element child : a) {
                // The slot is added first and the child built inside it, so a finished subtree
                // need not be moved. A failure leaves the tree half filled; read() throws it away.
                elements.emplace_back();
                if (!build(child, elements.back(), budget, depth)) return false;
            }
            return true;
        }
        case element_type::STRING: {
            const std::string_view text = e.get_string().value_unsafe();
            if (!budget.take(string_bytes(text.size()))) return false;
            out = std::string(text);
            return true;
        }
        // Scalars cost no bytes here because their slot was charged with the container, or by
        // read() for the root. They still count towards max_values.
        case element_type::INT64:
            out = e.get_int64().value_unsafe();
            return budget.take(0);
        case element_type::UINT64:
            out = as_signed(e.get_uint64().value_unsafe());
            return budget.take(0);
        case element_type::DOUBLE:
            out = e.get_double().value_unsafe();
            return budget.take(0);
        case element_type::BOOL:
            out = e.get_bool().value_unsafe();
            return budget.take(0);
        case element_type::NULL_VALUE:
            out = nullptr;
            return budget.take(0);
    }
    return budget.fail("JSON text holds a value of an unknown kind");
}

// Texts up to this size are read with a parser and buffer kept for the thread; larger
// ones with their own, so that one large answer does not hold its memory for good.
constexpr std::size_t kKeptCapacity = 2u << 20;

// Parser and input buffer, kept together for reuse; both grow when a longer text comes and do not
// shrink. The tree copies its strings out of them, so a result stays valid after the next read.
// One Reader serves one read at a time.
struct Reader {
    simdjson::dom::parser parser;
    std::unique_ptr<char[]> padded;
    std::size_t padded_size = 0;

    Json read(std::string_view text, const JsonLimits& limits, std::string* error) {
        // The levels are counted again as the tree is built; simdjson's own bound (which
        // counts a little differently) only has to be no tighter.
        const std::size_t depth = static_cast<std::size_t>(std::max(0, limits.max_depth)) + 2;
        // allocate() sets capacity and depth together, so a change of depth alone has to ask again
        // for the capacity already held.
        const std::size_t need = std::max(text.size(), parser.capacity());
        if (parser.max_depth() != depth || parser.capacity() < text.size()) {
            if (parser.allocate(std::max<std::size_t>(need, 1), depth) != simdjson::SUCCESS) {
                if (error) *error = "no memory to read the JSON text";
                return Json();
            }
        }
        // The parser reads up to SIMDJSON_PADDING bytes past the text.
        if (padded_size < text.size() + simdjson::SIMDJSON_PADDING) {
            padded_size = text.size() + simdjson::SIMDJSON_PADDING;
            padded = std::make_unique_for_overwrite<char[]>(padded_size);
        }
        std::memcpy(padded.get(), text.data(), text.size());
        // A reused buffer may still hold the tail of a longer, earlier text here.
        std::memset(padded.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
        simdjson::dom::element root;
        // The false tells simdjson that the padding is already there, so it makes no copy of its
        // own.
        const simdjson::error_code code = parser.parse(padded.get(), text.size(), false).get(root);
        if (code != simdjson::SUCCESS) {
            if (error) {
                *error = code == simdjson::DEPTH_ERROR
                             ? "JSON text nested deeper than " + std::to_string(limits.max_depth) +
                                   " levels"
                             : std::string("malformed JSON text: ") + simdjson::error_message(code);
            }
            return Json();
        }
        Budget budget{limits, error};
        Json out;
        // The root has no container to pay for its slot, so it is added here; build() then counts
        // the root as a value.
        if (!budget.add(sizeof(Json)) || !build(root, out, budget, 0)) return Json();
        return out;
    }
};

Json read_json(std::string_view text, const JsonLimits& limits, std::string* error) {
    // A text of exactly 2 MiB still uses the kept reader; one byte more gets a temporary one,
    // freed when this statement ends.
    if (text.size() > kKeptCapacity) return Reader().read(text, limits, error);
    thread_local Reader reader;
    return reader.read(text, limits, error);
}

#else  // nlohmann's own lexer, where simdjson is not built

// Counts what was built; this path bounds the result, not the memory while reading.
bool within_budget(const Json& root, Budget& budget) {
    // An explicit stack instead of recursion, so deep trees do not use up the call stack. The
    // order of visits does not matter, since the charges are only summed.
    std::vector<const Json*> pending{&root};
    if (!budget.add(sizeof(Json))) return false;
    while (!pending.empty()) {
        const Json& j = *pending.back();
        pending.pop_back();
        std::size_t b = 0;
        if (j.is_object()) {
            b = object_bytes(j.size());
            for (const auto& [k, v] : j.items()) b += text_bytes(k.size());
        } else if (j.is_array()) {
            b = array_bytes(j.size());
        } else if (j.is_string()) {
            b = string_bytes(j.get_ref<const std::string&>().size());
        }
        if (!budget.take(b)) return false;
        if (j.is_structured()) {
            for (const auto& child : j) pending.push_back(&child);
        }
    }
    return true;
}

// nlohmann stores a non-negative integer such as 5 as unsigned; this makes it signed, as build()
// does. Replacing a number in place moves no other node, so the pending pointers stay valid.
void normalise_numbers(Json& root) {
    std::vector<Json*> pending{&root};
    while (!pending.empty()) {
        Json& j = *pending.back();
        pending.pop_back();
        if (j.is_number_unsigned()) {
            j = as_signed(j.get<std::uint64_t>());
        } else if (j.is_structured()) {
            for (auto& child : j) pending.push_back(&child);
        }
    }
}

Json read_json(std::string_view text, const JsonLimits& limits, std::string* error) {
    // Json::parse takes no depth limit, so the raw text is checked before it.
    if (!json_nesting_within(text, limits.max_depth)) {
        if (error) {
            *error = "JSON text nested deeper than " + std::to_string(limits.max_depth) + " levels";
        }
        return Json();
    }
    Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) {
        if (error) *error = "malformed JSON text";
        return Json();
    }
    Budget budget{limits, error};
    if (!within_budget(j, budget)) return Json();
    normalise_numbers(j);
    return j;
}

#endif

}  // namespace

// Counts open brackets outside strings in one pass, without allocating. It does not check that
// brackets pair up by kind or that the text is JSON; that is the parser's work. "[[1]]" passes
// with max_depth 2 and fails with 1.
bool json_nesting_within(std::string_view text, int max_depth) noexcept {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // Skips the character after a backslash: in \" the quote does not end the string,
            // while in \\" the second backslash is used up and the quote does.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// A failure and the text `null` both give a null Json; only `error` tells them apart. It is not
// touched on success, so empty it before the call.
Json parse_json(std::string_view text, const JsonLimits& limits, std::string* error) noexcept {
    try {
        return read_json(text, limits, error);
    } catch (...) {
        if (error) *error = "no memory to read the JSON text";
        return Json();
    }
}

Json parse_json(std::string_view text) noexcept {
    static const JsonLimits defaults;
    return parse_json(text, defaults, nullptr);
}

// Bytes that are not valid UTF-8 come out as the replacement character instead of throwing, and
// other non-ASCII text is written as it is. A negative indent gives one compact line.
std::string dump_json(const Json& value, int indent) noexcept {
    try {
        return value.dump(indent, ' ', false, Json::error_handler_t::replace);
    } catch (...) {
        return "null";
    }
}

// Escapes the inside of a JSON string; the caller adds the surrounding quotes. Bytes from 0x20 up,
// UTF-8 included, pass through unchecked, apart from the quote and the backslash.
std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    // Unsigned matters: as signed chars, bytes from 0x80 up would be negative, pass the `< 0x20`
    // test and index `hex` out of range.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

}  // namespace engine
