/*
 * Turns typed JSON values into byte strings that can be compared as raw bytes, and lists the index
 * entries of a document. Each value becomes a tag byte, which orders the kinds, followed by a
 * payload whose bytes order values within the kind; arrays and maps recurse. Index keys are these
 * encodings cut to a maximum length, and the kind bounds are single tag bytes that enclose all
 * keys of one kind. Input must be canonical: an object whose first key names the kind.
 */
#include "encoding.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>

namespace docstore::detail {

namespace {

// The numeric order of the tags is the sort order of the kinds. kEnd is below kEntry and every
// value tag, so a container that ends sorts before one that goes on: [1] comes before [1, 2]. Keys
// built with different tag numbers cannot be compared with these.
enum Tag : unsigned char {
    kEnd = 0x00,
    kEntry = 0x01,
    kNull = 0x10,
    kBoolean = 0x20,
    kNaN = 0x30,
    kNumber = 0x31,
    kTimestamp = 0x40,
    kString = 0x50,
    kBytes = 0x60,
    kReference = 0x70,
    kGeoPoint = 0x80,
    kArray = 0x90,
    kMap = 0xA0,
};

// Most significant byte first, so that comparing bytes compares the numbers.
void put_u64(std::string& out, std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// 0x00 is written as 0x00 0xFF and the text ends with 0x00 `end`, so a
// shorter text sorts before every longer one it begins.
void put_text(std::string& out, std::string_view text, unsigned char end = 0x01) {
    for (char c : text) {
        out += c;
        if (c == '\0') out += static_cast<char>(0xFF);
    }
    out += '\0';
    out += static_cast<char>(end);
}

// A non-zero finite magnitude as 1.f x 2^e: e, then f left-aligned in 64 bits.
void put_magnitude(std::string& out, int exponent, std::uint64_t fraction, bool negative) {
    // The offset keeps every exponent positive: doubles and 64-bit integers span -1074 to 1023,
    // stored as 926 to 3023. For negative numbers all bits are inverted so that larger magnitudes
    // sort first: -4 has exponent 2, stored as 0xF82D, and comes before -2 with 0xF82E.
    auto e = static_cast<std::uint16_t>(exponent + 2000);
    if (negative) {
        e = static_cast<std::uint16_t>(~e);
        fraction = ~fraction;
    }
    out += static_cast<char>(e >> 8);
    out += static_cast<char>(e & 0xFF);
    put_u64(out, fraction);
}

// Written right after kNumber, so magnitudes are compared only between numbers of the same sign.
// Zero and the infinities need no further bytes.
enum NumberClass : unsigned char {
    kMinusInfinity = 1,
    kNegative = 2,
    kZero = 3,
    kPositive = 4,
    kPlusInfinity = 5
};

// Must give the same bytes as put_double for an equal number, so that 3 and 3.0 share a key: both
// have exponent 1 and fraction 0x8000000000000000. Integers are not rounded to a double first, so
// 2^53 + 1 still sorts after 2^53.
void put_integer(std::string& out, std::int64_t i) {
    out += static_cast<char>(kNumber);
    if (i == 0) {
        out += static_cast<char>(kZero);
        return;
    }
    bool negative = i < 0;
    // Negated as unsigned, because -i would overflow for the smallest 64-bit integer.
    std::uint64_t u = negative ? ~static_cast<std::uint64_t>(i) + 1 : static_cast<std::uint64_t>(i);
    int top = 63 - std::countl_zero(u);
    // Shifts out the leading 1 bit, which the exponent implies. For a magnitude of 1 the shift
    // would be 64, which is undefined, hence the separate case.
    std::uint64_t fraction = top == 0 ? 0 : u << (64 - top);
    out += static_cast<char>(negative ? kNegative : kPositive);
    put_magnitude(out, top, fraction, negative);
}

void put_double(std::string& out, double d) {
    // NaN has a tag of its own just below kNumber, which puts it before every number, minus
    // infinity included.
    if (std::isnan(d)) {
        out += static_cast<char>(kNaN);
        return;
    }
    out += static_cast<char>(kNumber);
    // True for -0.0 as well, so both zeros get the key of integer 0.
    if (d == 0) {
        out += static_cast<char>(kZero);
        return;
    }
    if (std::isinf(d)) {
        out += static_cast<char>(d > 0 ? kPlusInfinity : kMinusInfinity);
        return;
    }
    std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
    bool negative = bits >> 63;
    int raw_exponent = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent;
    std::uint64_t fraction;
    if (raw_exponent == 0) {  // subnormal: mantissa x 2^-1074
        // The mantissa is not zero here, as zero has returned above, so `top` is at least 0. It is
        // normalised like an integer: the smallest subnormal has mantissa 1 and exponent -1074.
        int top = 63 - std::countl_zero(mantissa);
        exponent = top - 1074;
        fraction = top == 0 ? 0 : mantissa << (64 - top);
    } else {
        exponent = raw_exponent - 1023;
        fraction = mantissa << 12;
    }
    out += static_cast<char>(negative ? kNegative : kPositive);
    put_magnitude(out, exponent, fraction, negative);
}

// Plain order of doubles that are never NaN, -0 taken as 0.
void put_ordered_double(std::string& out, double d) {
    if (d == 0) d = 0;
    std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
    // Setting the top bit lifts non-negative numbers above negative ones, whose inverted bits put
    // the larger magnitude first: -1.0 starts with 0x400F and 1.0 with 0xBFF0.
    bits = (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
    put_u64(out, bits);
}

// JSON numbers cannot express NaN or the infinities, so these arrive as strings.
double double_of(const Json& v) {
    if (v.is_number()) return v.get<double>();
    const auto& s = v.get_ref<const std::string&>();
    if (s == "NaN") return std::nan("");
    if (s == "Infinity") return HUGE_VAL;
    if (s == "-Infinity") return -HUGE_VAL;
    return std::strtod(s.c_str(), nullptr);
}

void put_value(std::string& out, const Json& value) {
    const std::string& kind = value.begin().key();
    const Json& v = value.begin().value();
    if (kind == "nullValue") {
        out += static_cast<char>(kNull);
    } else if (kind == "booleanValue") {
        out += static_cast<char>(kBoolean);
        out += static_cast<char>(v.get<bool>() ? 1 : 0);
    } else if (kind == "integerValue") {
        put_integer(out, std::strtoll(v.get_ref<const std::string&>().c_str(), nullptr, 10));
    } else if (kind == "doubleValue") {
        put_double(out, double_of(v));
    } else if (kind == "timestampValue") {
        out += static_cast<char>(kTimestamp);
        auto t = parse_timestamp(v.get_ref<const std::string&>()).value_or(Timestamp{});
        // Flipping the sign bit makes signed seconds sort as unsigned: -1 becomes 0x7FFF... and 0
        // becomes 0x8000..., just above it.
        put_u64(out, static_cast<std::uint64_t>(t.seconds) ^ (std::uint64_t{1} << 63));
        auto nanos = static_cast<std::uint32_t>(t.nanos);
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>((nanos >> shift) & 0xFF);
    } else if (kind == "stringValue") {
        out += static_cast<char>(kString);
        put_text(out, v.get_ref<const std::string&>());
    } else if (kind == "bytesValue") {
        out += static_cast<char>(kBytes);
        put_text(out, b64_decode(v.get_ref<const std::string&>()).value_or(""));
    } else if (kind == "referenceValue") {
        // Segment by segment: a segment ends with 0x00 0x02, the name with 0x00 0x01.
        out += static_cast<char>(kReference);
        std::string_view name = v.get_ref<const std::string&>();
        std::size_t start = 0;
        // Comparing by segment differs from comparing the whole text: "a/b" sorts before "a-b",
        // although '-' is below '/'. The final 0x00 0x01 is lower than any further segment, even
        // an empty one, so a parent sorts before its children.
        while (true) {
            std::size_t slash = name.find('/', start);
            put_text(out,
                     name.substr(start, slash == std::string_view::npos ? slash : slash - start),
                     0x02);
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        out += '\0';
        out += static_cast<char>(0x01);
    } else if (kind == "geoPointValue") {
        out += static_cast<char>(kGeoPoint);
        put_ordered_double(out, v.value("latitude", 0.0));
        put_ordered_double(out, v.value("longitude", 0.0));
    } else if (kind == "arrayValue") {
        out += static_cast<char>(kArray);
        // A missing "values" encodes like an empty array, as a missing "fields" does for a map.
        if (auto values = v.find("values"); values != v.end()) {
            for (const Json& e : *values) put_value(out, e);
        }
        out += static_cast<char>(kEnd);
    } else {
        out += static_cast<char>(kMap);
        if (auto fields = v.find("fields"); fields != v.end()) {
            std::vector<std::pair<const std::string*, const Json*>> entries;
            for (auto it = fields->begin(); it != fields->end(); ++it)
                entries.emplace_back(&it.key(), &it.value());
            // Sorted by key so that equal maps give equal bytes whatever order their fields are
            // held in.
            std::sort(entries.begin(), entries.end(),
                      [](const auto& a, const auto& b) { return *a.first < *b.first; });
            for (const auto& [key, field] : entries) {
                out += static_cast<char>(kEntry);
                put_text(out, *key);
                put_value(out, *field);
            }
        }
        out += static_cast<char>(kEnd);
    }
}

// Indexed by type_order, which must be 0 to 9. Numbers stand under kNaN, the lower of their two
// tags, so a range over numbers includes NaN.
unsigned char low_tag(int order) {
    static const unsigned char tags[] = {kNull,  kBoolean,   kNaN,      kTimestamp, kString,
                                         kBytes, kReference, kGeoPoint, kArray,     kMap};
    return tags[order];
}

void add_entries(const Json& fields, const std::string& prefix, std::vector<IndexEntry>& out) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        std::string field = prefix + field_path_text({it.key()});
        const Json& value = it.value();
        out.push_back({field, 0, index_key(value)});
        const std::string& kind = value.begin().key();
        const Json& inner = value.begin().value();
        if (kind == "arrayValue") {
            if (auto values = inner.find("values"); values != inner.end()) {
                std::set<std::string> seen;
                for (const Json& e : *values) {
                    // Duplicates are judged by the key, so [1, 1.0] gives one entry, and so do
                    // elements that differ only beyond the cut.
                    std::string key = index_key(e);
                    if (seen.insert(key).second) out.push_back({field, 1, std::move(key)});
                }
            }
        } else if (kind == "mapValue") {
            if (auto sub = inner.find("fields"); sub != inner.end())
                add_entries(*sub, field + ".", out);
        }
        // `out` is shared by the whole recursion, so the limit counts nested fields too.
        if (out.size() > kMaxIndexEntries) {
            throw invalid_argument("too many index entries for entity");
        }
    }
}

}  // namespace

std::string encode_value(const Json& canonical) {
    std::string out;
    put_value(out, canonical);
    return out;
}

std::string index_key(const Json& canonical) {
    std::string key = encode_value(canonical);
    if (key.size() > kMaxIndexKeyBytes) key.resize(kMaxIndexKeyBytes);
    return key;
}

std::string kind_low_key(const Json& canonical) {
    return std::string(1, static_cast<char>(low_tag(type_order(canonical))));
}

std::string kind_high_key(const Json& canonical) {
    int order = type_order(canonical);
    // The next kind's tag alone is above every key of this kind, and below the next kind's real
    // keys, which have bytes after the tag. Numbers get the range 0x30 to 0x40. Maps, the last
    // kind, end at 0xFF.
    unsigned char next = order == 9 ? 0xFF : low_tag(order + 1);
    return std::string(1, static_cast<char>(next));
}

std::vector<IndexEntry> index_entries(const Json& fields) {
    std::vector<IndexEntry> out;
    add_entries(fields, "", out);
    return out;
}

}  // namespace docstore::detail
