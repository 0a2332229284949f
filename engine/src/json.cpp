/*
 * Turns text into Json values and back without letting an exception reach the caller: input that
 * cannot be parsed becomes a null value. Text first passes a linear nesting check, then the
 * parser, then a walk that leaves signed integers and doubles as the only number kinds. Beside
 * that path stand a string hash keyed with bytes drawn once per run, and an escaper for text
 * placed inside a JSON string.
 */
#include "engine/json.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "sodium_init.hpp"

namespace engine {

// The hash copies eight bytes out of the digest, so a shorter digest would be read past its end.
static_assert(crypto_shorthash_BYTES >= sizeof(std::uint64_t));

// The key is drawn on the first call and kept, so equal strings hash alike within a run but
// differently in the next. Don't store the result or depend on an order made from it.
std::size_t detail::json_key_hash(std::string_view key) noexcept {
    static const auto secret = [] {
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

// Uses its own stack instead of recursion. The stored child pointers stay valid because only
// numbers are replaced and no container changes size. An unsigned 5 becomes signed 5;
// 9223372036854775808, one above the signed maximum, becomes a double and may lose low digits in
// other cases.
void normalise_numbers(Json& root) {
    std::vector<Json*> pending{&root};
    while (!pending.empty()) {
        Json& j = *pending.back();
        pending.pop_back();
        if (j.is_number_unsigned()) {
            auto u = j.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                j = static_cast<std::int64_t>(u);
            } else {
                j = static_cast<double>(u);
            }
        } else if (j.is_structured()) {
            for (auto& child : j) pending.push_back(&child);
        }
    }
}

}  // namespace

// Counts brackets outside strings only, so "[[" within quotes adds nothing, and an escaped quote
// does not end the string. [[1]] reaches depth 2: it passes with max_depth 2 and fails with 1.
// Whether brackets match is left to the parser.
bool json_nesting_within(std::string_view text, int max_depth) noexcept {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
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

// A valid text of just null gives the same result as a failure, so callers cannot tell the two
// apart.
Json parse_json(std::string_view text) noexcept {
    try {
        if (!json_nesting_within(text, kJsonMaxDepth)) return Json();
        Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (j.is_discarded()) return Json();
        normalise_numbers(j);
        return j;
    } catch (...) {
        return Json();
    }
}

std::string dump_json(const Json& value, int indent) noexcept {
    try {
        // The replace handler substitutes invalid UTF-8, where the default one would throw.
        return value.dump(indent, ' ', false, Json::error_handler_t::replace);
    } catch (...) {
        return "null";
    }
}

std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and land in the
    // control-character branch.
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
