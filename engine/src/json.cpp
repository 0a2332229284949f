#include "engine/json.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace engine {
namespace {

// Copying, dumping and walking a document recurse once per level, so a deeper one would
// overflow the stack of whoever touches it.
constexpr int kMaxDepth = 2048;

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

Json parse_json(std::string_view text) noexcept {
    try {
        if (!json_nesting_within(text, kMaxDepth)) return Json();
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
        return value.dump(indent, ' ', false, Json::error_handler_t::replace);
    } catch (...) {
        return "null";
    }
}

std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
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
