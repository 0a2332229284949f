#include "values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace docstore::detail {

ApiError invalid_argument(std::string message) {
    return ApiError(400, "INVALID_ARGUMENT", std::move(message));
}
ApiError not_found(std::string message) {
    return ApiError(404, "NOT_FOUND", std::move(message));
}
ApiError already_exists(std::string message) {
    return ApiError(409, "ALREADY_EXISTS", std::move(message));
}
ApiError failed_precondition(std::string message) {
    return ApiError(400, "FAILED_PRECONDITION", std::move(message));
}

std::string error_body(const ApiError& error) {
    Json inner = Json::object();
    inner["code"] = error.http;
    inner["message"] = error.message;
    inner["status"] = error.status;
    if (!error.details.is_null()) inner["details"] = error.details;
    Json body = Json::object();
    body["error"] = std::move(inner);
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

std::string shown(const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > 120) text = text.substr(0, 117) + "...";
    return text;
}

ApiError bad_value(const std::string& where, const std::string& type, const Json& value) {
    return invalid_argument("Invalid value at '" + where + "' (" + type + "), " + shown(value));
}

ApiError unknown_name(const std::string& name, const std::string& where) {
    return invalid_argument("Invalid JSON payload received. Unknown name \"" + name + "\" at '" +
                            where + "': Cannot find field.");
}

bool parse_int64(std::string_view text, std::int64_t& out) {
    if (text.empty()) return false;
    std::size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size()) return false;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

Json normalise_integer(const Json& v, const std::string& where) {
    std::int64_t n = 0;
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        n = v.get<std::int64_t>();
    } else if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw bad_value(where, "TYPE_INT64", v);
        }
        n = static_cast<std::int64_t>(u);
    } else if (v.is_number_float()) {
        double d = v.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
            d >= 9223372036854775808.0) {
            throw bad_value(where, "TYPE_INT64", v);
        }
        n = static_cast<std::int64_t>(d);
    } else if (v.is_string()) {
        if (!parse_int64(v.get_ref<const std::string&>(), n)) {
            throw bad_value(where, "TYPE_INT64", v);
        }
    } else {
        throw bad_value(where, "TYPE_INT64", v);
    }
    return Json(std::to_string(n));
}

Json double_json(double d) {
    if (std::isnan(d)) return Json("NaN");
    if (std::isinf(d)) return Json(d > 0 ? "Infinity" : "-Infinity");
    return Json(d);
}

std::optional<double> number_of(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.get_ref<const std::string&>();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s == "Infinity") return std::numeric_limits<double>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return d;
}

std::string b64_encode(std::string_view bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) |
                          std::uint8_t(bytes[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    if (i + 1 == bytes.size()) {
        std::uint32_t n = std::uint8_t(bytes[i]) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            parts.push_back(path.substr(start));
            return parts;
        }
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

bool is_document_name(std::string_view name) {
    auto parts = split_path(name);
    if (parts.size() < 7 || parts.size() % 2 == 0) return false;
    if (parts[0] != "projects" || parts[2] != "databases" || parts[4] != "documents") return false;
    for (auto p : parts) {
        if (p.empty()) return false;
    }
    return true;
}

const std::string& kind_of(const Json& v) {
    return v.begin().key();
}

}  // namespace

// Base64, standard or URL-safe alphabet, padding optional.
namespace {

int b64_digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

}  // namespace

std::optional<std::string> b64_decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : text) {
        int d = b64_digit(c);
        if (d < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

Json normalise_fields(const Json& fields, const std::string& where, int depth) {
    if (fields.is_null()) return Json::object();
    if (!fields.is_object()) {
        throw invalid_argument("Invalid JSON payload received. Expected an object at '" + where +
                               "', got " + shown(fields) + ".");
    }
    Json out = Json::object();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        append_member(out, it.key(),
                      normalise_value(it.value(), where + "[\"" + it.key() + "\"]", depth));
    }
    return out;
}

Json normalise_value(const Json& value, const std::string& where, int depth) {
    if (depth > kMaxValueDepth) {
        throw invalid_argument("Invalid value at '" + where + "': maps and arrays nest more than " +
                               std::to_string(kMaxValueDepth) + " levels deep.");
    }
    if (depth == kMaxValueDepth && value.is_object() && value.size() == 1 &&
        (value.contains("mapValue") || value.contains("arrayValue"))) {
        throw invalid_argument("Invalid value at '" + where + "': maps and arrays nest more than " +
                               std::to_string(kMaxValueDepth) + " levels deep.");
    }
    if (!value.is_object())
        throw bad_value(where, "type.googleapis.com/google.firestore.v1.Value", value);
    if (value.empty()) {
        throw invalid_argument("Invalid value at '" + where +
                               "': a value must hold exactly one kind, none was given.");
    }
    static const char* kinds[] = {"nullValue",   "booleanValue",   "integerValue",
                                  "doubleValue", "timestampValue", "stringValue",
                                  "bytesValue",  "referenceValue", "geoPointValue",
                                  "arrayValue",  "mapValue"};
    for (auto it = value.begin(); it != value.end(); ++it) {
        bool known = std::any_of(std::begin(kinds), std::end(kinds),
                                 [&](const char* k) { return it.key() == k; });
        if (!known) throw unknown_name(it.key(), where);
    }
    if (value.size() > 1) {
        throw invalid_argument(
            "Invalid JSON payload received. Oneof field 'value_type' is already set. Cannot set '" +
            std::next(value.begin()).key() + "' at '" + where + "'.");
    }
    const std::string& kind = kind_of(value);
    const Json& v = value.begin().value();
    const std::string at = where + "." + kind;
    Json out = Json::object();

    if (kind == "nullValue") {
        if (!(v.is_null() || (v.is_string() && v.get_ref<const std::string&>() == "NULL_VALUE") ||
              (v.is_number_integer() && v.get<std::int64_t>() == 0))) {
            throw bad_value(at, "type.googleapis.com/google.protobuf.NullValue", v);
        }
        out[kind] = nullptr;
    } else if (kind == "booleanValue") {
        if (!v.is_boolean()) throw bad_value(at, "TYPE_BOOL", v);
        out[kind] = v;
    } else if (kind == "integerValue") {
        out[kind] = normalise_integer(v, at);
    } else if (kind == "doubleValue") {
        auto d = number_of(v);
        if (!d) throw bad_value(at, "TYPE_DOUBLE", v);
        out[kind] = double_json(*d);
    } else if (kind == "timestampValue") {
        std::optional<Timestamp> t;
        if (v.is_string()) t = parse_timestamp(v.get_ref<const std::string&>());
        if (!t) throw bad_value(at, "type.googleapis.com/google.protobuf.Timestamp", v);
        t->nanos -= t->nanos % 1000;  // the service keeps microseconds
        out[kind] = format_timestamp(*t);
    } else if (kind == "stringValue") {
        if (!v.is_string()) throw bad_value(at, "TYPE_STRING", v);
        out[kind] = v;
    } else if (kind == "bytesValue") {
        std::optional<std::string> bytes;
        if (v.is_string()) bytes = b64_decode(v.get_ref<const std::string&>());
        if (!bytes) throw bad_value(at, "TYPE_BYTES", v);
        out[kind] = b64_encode(*bytes);
    } else if (kind == "referenceValue") {
        if (!v.is_string() || !is_document_name(v.get_ref<const std::string&>())) {
            throw bad_value(at, "TYPE_STRING", v);
        }
        out[kind] = v;
    } else if (kind == "geoPointValue") {
        if (!v.is_object()) throw bad_value(at, "type.googleapis.com/google.type.LatLng", v);
        double lat = 0, lng = 0;
        for (auto it = v.begin(); it != v.end(); ++it) {
            auto d = number_of(it.value());
            if (it.key() != "latitude" && it.key() != "longitude") throw unknown_name(it.key(), at);
            if (!d) throw bad_value(at + "." + it.key(), "TYPE_DOUBLE", it.value());
            (it.key() == "latitude" ? lat : lng) = *d;
        }
        if (!(lat >= -90 && lat <= 90) || !(lng >= -180 && lng <= 180)) {
            throw invalid_argument("Invalid value at '" + at +
                                   "': latitude must be in [-90, 90] and longitude in "
                                   "[-180, 180].");
        }
        Json geo = Json::object();
        geo["latitude"] = lat;
        geo["longitude"] = lng;
        out[kind] = std::move(geo);
    } else if (kind == "arrayValue") {
        if (!v.is_object())
            throw bad_value(at, "type.googleapis.com/google.firestore.v1.ArrayValue", v);
        Json values = Json::array();
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it.key() != "values") throw unknown_name(it.key(), at);
            if (it.value().is_null()) continue;
            if (!it.value().is_array()) throw bad_value(at + ".values", "list", it.value());
            std::size_t i = 0;
            for (const Json& element : it.value()) {
                std::string element_at = at + ".values[" + std::to_string(i++) + "]";
                Json item = normalise_value(element, element_at, depth + 1);
                if (kind_of(item) == "arrayValue") {
                    throw invalid_argument("Invalid value at '" + element_at +
                                           "': Cannot convert an array value in an array value.");
                }
                values.push_back(std::move(item));
            }
        }
        Json array = Json::object();
        if (!values.empty()) array["values"] = std::move(values);
        out[kind] = std::move(array);
    } else {  // mapValue
        if (!v.is_object())
            throw bad_value(at, "type.googleapis.com/google.firestore.v1.MapValue", v);
        Json fields = Json::object();
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it.key() != "fields") throw unknown_name(it.key(), at);
            fields = normalise_fields(it.value(), at + ".fields", depth + 1);
        }
        Json map = Json::object();
        if (!fields.empty()) map["fields"] = std::move(fields);
        out[kind] = std::move(map);
    }
    return out;
}

void compact_fields(Json& fields) {
    for (auto& value : fields) {
        if (!value.is_object() || value.empty()) continue;
        auto map = value.find("mapValue");
        if (map != value.end() && map->is_object()) {
            auto f = map->find("fields");
            if (f != map->end()) {
                compact_fields(*f);
                if (f->empty()) map->erase(f);
            }
            continue;
        }
        auto array = value.find("arrayValue");
        if (array != value.end() && array->is_object()) {
            auto vals = array->find("values");
            if (vals != array->end()) {
                for (auto& element : *vals) {
                    Json holder = Json::object();
                    holder["x"] = std::move(element);
                    compact_fields(holder);
                    element = std::move(holder["x"]);
                }
                if (vals->empty()) array->erase(vals);
            }
        }
    }
}

// ---- sizes ----

std::size_t value_size(const Json& value) {
    const std::string& k = kind_of(value);
    const Json& v = value.begin().value();
    if (k == "nullValue" || k == "booleanValue") return 1;
    if (k == "integerValue" || k == "doubleValue" || k == "timestampValue") return 8;
    if (k == "stringValue") return v.get_ref<const std::string&>().size() + 1;
    if (k == "bytesValue") return b64_decode(v.get_ref<const std::string&>()).value_or("").size();
    if (k == "geoPointValue") return 16;
    if (k == "referenceValue") {
        // The name's segments after ".../documents/", each plus one, plus 16.
        auto parts = split_path(v.get_ref<const std::string&>());
        std::size_t size = 16;
        for (std::size_t i = 5; i < parts.size(); ++i) size += parts[i].size() + 1;
        return size;
    }
    std::size_t size = 0;
    if (k == "arrayValue") {
        if (auto values = v.find("values"); values != v.end()) {
            for (const Json& e : *values) size += value_size(e);
        }
        return size;
    }
    if (auto fields = v.find("fields"); fields != v.end()) {
        for (auto it = fields->begin(); it != fields->end(); ++it)
            size += it.key().size() + 1 + value_size(it.value());
    }
    return size;
}

std::size_t document_size(std::string_view path, const Json& fields) {
    std::size_t size = 16 + 32;
    for (auto segment : split_path(path)) size += segment.size() + 1;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        size += it.key().size() + 1 + value_size(it.value());
    return size;
}

namespace {

std::string with_commas(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

void check_document_size(const std::string& name, std::string_view path, const Json& fields) {
    std::size_t size = document_size(path, fields);
    if (size <= kMaxDocumentBytes) return;
    throw invalid_argument("Document '" + name + "' cannot be written because its size (" +
                           with_commas(size) + " bytes) exceeds the maximum allowed size of " +
                           with_commas(kMaxDocumentBytes) + " bytes.");
}

void append_member(Json& object, std::string key, Json value) {
    // The object type keeps a hash index of its members: adding goes through
    // it, in constant time.
    object.get_ref<Json::object_t&>().emplace(std::move(key), std::move(value));
}

namespace {

class Linear_builder {
  public:
    explicit Linear_builder(int max_depth) : max_depth_(max_depth) {}
    Json root;

    bool null() { return place(nullptr); }
    bool boolean(bool b) { return place(b); }
    bool number_integer(std::int64_t n) { return place(n); }
    bool number_unsigned(std::uint64_t n) { return place(n); }
    bool number_float(double d, const std::string&) { return place(d); }
    bool string(std::string& s) { return place(std::move(s)); }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& k) {
        key_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    Json* put(Json&& v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            auto& items = parent.get_ref<Json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        // A repeated member keeps its first place and takes the last value.
        auto [it, added] = parent.get_ref<Json::object_t&>().emplace(key_, std::move(v));
        if (!added) it->second = std::move(v);
        return &it->second;
    }
    bool place(Json&& v) {
        put(std::move(v));
        return true;
    }
    bool open(Json&& container) {
        if (static_cast<int>(stack_.size()) >= max_depth_) return false;
        stack_.push_back(put(std::move(container)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    int max_depth_;
    std::vector<Json*> stack_;  // open containers; each is the last child of the one before
    std::string key_;
};

}  // namespace

std::optional<Json> parse_json(std::string_view text, int max_depth) {
    Linear_builder builder(max_depth);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    return std::move(builder.root);
}

bool json_nesting_within(std::string_view text, int max_depth) {
    return engine::json_nesting_within(text, max_depth);
}

// ---- ordering ----

int type_order(const Json& value) {
    const std::string& k = kind_of(value);
    if (k == "nullValue") return 0;
    if (k == "booleanValue") return 1;
    if (k == "integerValue" || k == "doubleValue") return 2;
    if (k == "timestampValue") return 3;
    if (k == "stringValue") return 4;
    if (k == "bytesValue") return 5;
    if (k == "referenceValue") return 6;
    if (k == "geoPointValue") return 7;
    if (k == "arrayValue") return 8;
    return 9;
}

bool is_nan_value(const Json& value) {
    if (kind_of(value) != "doubleValue") return false;
    const Json& v = value.begin().value();
    return v.is_string() && v.get_ref<const std::string&>() == "NaN";
}

bool is_null_value(const Json& value) {
    return kind_of(value) == "nullValue";
}

namespace {

template <typename T>
int three_way(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_doubles(double a, double b) {
    if (std::isnan(a)) return std::isnan(b) ? 0 : -1;
    if (std::isnan(b)) return 1;
    return three_way(a, b);  // -0.0 == 0.0
}

int compare_int_double(std::int64_t i, double d) {
    if (std::isnan(d)) return 1;
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    double t = std::trunc(d);
    auto ti = static_cast<std::int64_t>(t);
    if (i != ti) return i < ti ? -1 : 1;
    double frac = d - t;
    return frac > 0 ? -1 : (frac < 0 ? 1 : 0);
}

std::int64_t int_of(const Json& v) {
    std::int64_t n = 0;
    parse_int64(v.get_ref<const std::string&>(), n);
    return n;
}

int compare_numbers(const Json& a, const Json& b) {
    bool ai = kind_of(a) == "integerValue", bi = kind_of(b) == "integerValue";
    const Json& av = a.begin().value();
    const Json& bv = b.begin().value();
    if (ai && bi) return three_way(int_of(av), int_of(bv));
    if (ai) return compare_int_double(int_of(av), *number_of(bv));
    if (bi) return -compare_int_double(int_of(bv), *number_of(av));
    return compare_doubles(*number_of(av), *number_of(bv));
}

int compare_timestamps(const Json& a, const Json& b) {
    auto ta = parse_timestamp(a.get_ref<const std::string&>());
    auto tb = parse_timestamp(b.get_ref<const std::string&>());
    if (!ta || !tb)
        return three_way(a.get_ref<const std::string&>(), b.get_ref<const std::string&>());
    if (ta->seconds != tb->seconds) return three_way(ta->seconds, tb->seconds);
    return three_way(ta->nanos, tb->nanos);
}

int compare_strings(const std::string& a, const std::string& b) {
    int c = a.compare(b);  // unsigned bytes: UTF-8 order
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int compare_paths(std::string_view a, std::string_view b) {
    auto pa = split_path(a), pb = split_path(b);
    std::size_t n = std::min(pa.size(), pb.size());
    for (std::size_t i = 0; i < n; ++i) {
        int c = pa[i].compare(pb[i]);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return three_way(pa.size(), pb.size());
}

int compare_values(const Json& a, const Json& b) {
    int ta = type_order(a), tb = type_order(b);
    if (ta != tb) return ta < tb ? -1 : 1;
    const Json& av = a.begin().value();
    const Json& bv = b.begin().value();
    switch (ta) {
        case 0:
            return 0;
        case 1:
            return three_way(av.get<bool>(), bv.get<bool>());
        case 2:
            return compare_numbers(a, b);
        case 3:
            return compare_timestamps(av, bv);
        case 4:
            return compare_strings(av.get_ref<const std::string&>(),
                                   bv.get_ref<const std::string&>());
        case 5: {
            auto da = b64_decode(av.get_ref<const std::string&>()).value_or("");
            auto db = b64_decode(bv.get_ref<const std::string&>()).value_or("");
            return compare_strings(da, db);
        }
        case 6:
            return compare_paths(av.get_ref<const std::string&>(),
                                 bv.get_ref<const std::string&>());
        case 7: {
            int c = compare_doubles(av.value("latitude", 0.0), bv.value("latitude", 0.0));
            return c != 0 ? c
                          : compare_doubles(av.value("longitude", 0.0), bv.value("longitude", 0.0));
        }
        case 8: {
            static const Json empty = Json::array();
            auto ia = av.find("values"), ib = bv.find("values");
            const Json& xa = ia == av.end() ? empty : *ia;
            const Json& xb = ib == bv.end() ? empty : *ib;
            std::size_t n = std::min(xa.size(), xb.size());
            for (std::size_t i = 0; i < n; ++i) {
                int c = compare_values(xa[i], xb[i]);
                if (c != 0) return c;
            }
            return three_way(xa.size(), xb.size());
        }
        default: {
            auto fa = av.find("fields"), fb = bv.find("fields");
            std::vector<std::pair<const std::string*, const Json*>> ea, eb;
            if (fa != av.end()) {
                for (auto it = fa->begin(); it != fa->end(); ++it)
                    ea.emplace_back(&it.key(), &it.value());
            }
            if (fb != bv.end()) {
                for (auto it = fb->begin(); it != fb->end(); ++it)
                    eb.emplace_back(&it.key(), &it.value());
            }
            auto by_key = [](const auto& x, const auto& y) { return *x.first < *y.first; };
            std::sort(ea.begin(), ea.end(), by_key);
            std::sort(eb.begin(), eb.end(), by_key);
            std::size_t n = std::min(ea.size(), eb.size());
            for (std::size_t i = 0; i < n; ++i) {
                int c = compare_strings(*ea[i].first, *eb[i].first);
                if (c != 0) return c;
                c = compare_values(*ea[i].second, *eb[i].second);
                if (c != 0) return c;
            }
            return three_way(ea.size(), eb.size());
        }
    }
}

// ---- timestamps ----

namespace {

constexpr std::int64_t kMinSeconds = -62135596800;  // 0001-01-01T00:00:00Z
constexpr std::int64_t kMaxSeconds = 253402300799;  // 9999-12-31T23:59:59Z

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<Timestamp> parse_timestamp(std::string_view s) {
    int year, month, day, hour, minute, second;
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) ||
        s[7] != '-' || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
        !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
        !digits(s, 17, 2, second)) {
        return std::nullopt;
    }
    static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > month_days[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    std::size_t pos = 19;
    std::int32_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t count = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            if (++count > 9) return std::nullopt;
            nanos = nanos * 10 + (s[pos] - '0');
            ++pos;
        }
        if (count == 0) return std::nullopt;
        for (; count < 9; ++count) nanos *= 10;
    }
    if (pos >= s.size()) return std::nullopt;
    std::int64_t offset = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int oh, om;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
            !digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = (oh * 3600 + om * 60) * (s[pos] == '+' ? 1 : -1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    std::int64_t secs =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        hour * 3600 + minute * 60 + second - offset;
    if (secs < kMinSeconds || secs > kMaxSeconds) return std::nullopt;
    return Timestamp{secs, nanos};
}

std::string format_timestamp(Timestamp t) {
    std::int64_t days = t.seconds >= 0 ? t.seconds / 86400 : (t.seconds - 86399) / 86400;
    std::int64_t rem = t.seconds - days * 86400;
    std::int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                  static_cast<long long>(y), m, d, static_cast<long long>(rem / 3600),
                  static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60));
    std::string out = buf;
    if (t.nanos != 0) {
        char frac[16];
        if (t.nanos % 1000000 == 0) {
            std::snprintf(frac, sizeof frac, ".%03d", t.nanos / 1000000);
        } else if (t.nanos % 1000 == 0) {
            std::snprintf(frac, sizeof frac, ".%06d", t.nanos / 1000);
        } else {
            std::snprintf(frac, sizeof frac, ".%09d", t.nanos);
        }
        out += frac;
    }
    return out + "Z";
}

std::string format_micros(std::int64_t micros) {
    std::int64_t secs = micros >= 0 ? micros / 1000000 : (micros - 999999) / 1000000;
    auto us = static_cast<std::int32_t>(micros - secs * 1000000);
    std::string out = format_timestamp(Timestamp{secs, 0});
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%06dZ", us);
    out.pop_back();
    return out + frac;
}

std::optional<std::int64_t> timestamp_micros(Timestamp t) {
    if (t.nanos % 1000 != 0) return std::nullopt;
    return t.seconds * 1000000 + t.nanos / 1000;
}

// ---- field paths ----

FieldPath parse_field_path(std::string_view text, const std::string& where) {
    auto bad = [&] {
        return invalid_argument("Invalid field path at '" + where + "': \"" + std::string(text) +
                                "\".");
    };
    FieldPath out;
    std::size_t i = 0, n = text.size();
    if (n == 0) throw bad();
    while (true) {
        std::string segment;
        if (text[i] == '`') {
            ++i;
            bool closed = false;
            while (i < n) {
                char c = text[i++];
                if (c == '\\') {
                    if (i >= n) throw bad();
                    segment += text[i++];
                } else if (c == '`') {
                    closed = true;
                    break;
                } else {
                    segment += c;
                }
            }
            if (!closed || segment.empty()) throw bad();
        } else {
            while (i < n && text[i] != '.') {
                if (text[i] == '`') throw bad();
                segment += text[i++];
            }
            if (segment.empty()) throw bad();
        }
        out.push_back(std::move(segment));
        if (i == n) break;
        if (text[i] != '.' || i + 1 == n) throw bad();
        ++i;
    }
    return out;
}

std::string field_path_text(const FieldPath& path) {
    std::string out;
    for (const auto& segment : path) {
        if (!out.empty()) out += '.';
        bool simple = !segment.empty() && !(segment[0] >= '0' && segment[0] <= '9');
        for (char c : segment) {
            simple = simple && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '_');
        }
        if (simple) {
            out += segment;
            continue;
        }
        out += '`';
        for (char c : segment) {
            if (c == '`' || c == '\\') out += '\\';
            out += c;
        }
        out += '`';
    }
    return out;
}

bool is_reserved_name(std::string_view name) {
    return name.size() >= 4 && name.substr(0, 2) == "__" && name.substr(name.size() - 2) == "__";
}

namespace {

void check_field_name(const std::string& name, const std::string& where) {
    if (name.empty()) {
        throw invalid_argument("Invalid field name at '" + where +
                               "': a field name must not be empty.");
    }
    if (is_reserved_name(name)) {
        throw invalid_argument("Invalid field name at '" + where + "': the name " + name +
                               " is reserved.");
    }
}

void check_names_in_value(const Json& value, const std::string& where) {
    const std::string& kind = value.begin().key();
    const Json& inner = value.begin().value();
    if (kind == "mapValue") {
        if (auto fields = inner.find("fields"); fields != inner.end())
            check_field_names(*fields, where);
    } else if (kind == "arrayValue") {
        if (auto values = inner.find("values"); values != inner.end()) {
            for (const Json& v : *values) check_names_in_value(v, where);
        }
    }
}

}  // namespace

void check_field_path(const FieldPath& path, const std::string& where) {
    for (const auto& segment : path) check_field_name(segment, where);
}

void check_field_names(const Json& fields, const std::string& where) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const std::string at = where + "[" + field_path_text({it.key()}) + "]";
        check_field_name(it.key(), at);
        check_names_in_value(it.value(), at);
    }
}

const Json* find_field(const Json& fields, const FieldPath& path) {
    const Json* current = &fields;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (!current->is_object()) return nullptr;
        auto it = current->find(path[i]);
        if (it == current->end()) return nullptr;
        if (i + 1 == path.size()) return &*it;
        auto map = it->find("mapValue");
        if (map == it->end() || !map->is_object()) return nullptr;
        auto inner = map->find("fields");
        if (inner == map->end()) return nullptr;
        current = &*inner;
    }
    return nullptr;
}

void set_field(Json& fields, const FieldPath& path, const Json& value) {
    Json* current = &fields;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        Json& v = (*current)[path[i]];
        if (!(v.is_object() && v.contains("mapValue") && v["mapValue"].is_object())) {
            v = Json::object();
            v["mapValue"] = Json::object();
        }
        Json& map = v["mapValue"];
        if (!map.contains("fields") || !map["fields"].is_object()) map["fields"] = Json::object();
        current = &map["fields"];
    }
    (*current)[path.back()] = value;
}

void erase_field(Json& fields, const FieldPath& path) {
    Json* current = &fields;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        auto it = current->find(path[i]);
        if (it == current->end()) return;
        auto map = it->find("mapValue");
        if (map == it->end() || !map->is_object()) return;
        auto inner = map->find("fields");
        if (inner == map->end()) return;
        current = &*inner;
    }
    current->erase(path.back());
}

Json project_fields(const Json& fields, const std::vector<FieldPath>& paths) {
    Json out = Json::object();
    for (const auto& path : paths) {
        if (const Json* v = find_field(fields, path)) set_field(out, path, *v);
    }
    compact_fields(out);
    return out;
}

}  // namespace docstore::detail
