#include "engine/json.hpp"

#include <cstdint>
#include <limits>

namespace engine {
namespace {

void normalise_numbers(Json& j) {
    if (j.is_number_unsigned()) {
        auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            j = static_cast<std::int64_t>(u);
        } else {
            j = static_cast<double>(u);
        }
    } else if (j.is_structured()) {
        for (auto& child : j) normalise_numbers(child);
    }
}

}  // namespace

Json parse_json(std::string_view text) noexcept {
    try {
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
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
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
