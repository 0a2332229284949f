#pragma once
// Floating-point numbers to and from text with the results of the standard's
// to_chars and from_chars, for a C++ library that lacks them: to_chars gives
// the shortest text that reads back to the same value (fixed or scientific,
// whichever is shorter), from_chars reads the general format.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace slot_compat {

// The shortest significant digits of `v` (> 0, finite) and its decimal
// exponent: v = d1.d2d3... x 10^exp.
template <class F>
inline void shortest_digits(F v, std::string& digits, int& exp) {
    char buf[64];
    const int max_precision = sizeof(F) == sizeof(float) ? 9 : 17;
    for (int p = 1; p <= max_precision; ++p) {
        std::snprintf(buf, sizeof buf, "%.*e", p - 1, static_cast<double>(v));
        F back;
        if constexpr (sizeof(F) == sizeof(float)) {
            back = std::strtof(buf, nullptr);
        } else {
            back = std::strtod(buf, nullptr);
        }
        if (back == v || p == max_precision) break;
    }
    // buf is "d.ddde[+-]xx"
    const char* e = std::strchr(buf, 'e');
    digits.clear();
    for (const char* c = buf; c < e; ++c) {
        if (*c != '.') digits.push_back(*c);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    exp = std::atoi(e + 1);
}

template <class F>
inline std::to_chars_result float_to_chars(char* first, char* last, F v) {
    std::string out;
    if (std::isnan(v)) {
        out = std::signbit(v) ? "-nan" : "nan";
    } else if (std::isinf(v)) {
        out = v < 0 ? "-inf" : "inf";
    } else if (v == 0) {
        out = std::signbit(v) ? "-0" : "0";
    } else {
        std::string digits;
        int exp = 0;
        shortest_digits(std::fabs(v), digits, exp);
        const int n = static_cast<int>(digits.size());
        std::string fixed;
        if (exp >= 0) {
            if (n <= exp + 1) {
                // A whole number is written with its exact digits, as printf does.
                char whole[400];
                std::snprintf(whole, sizeof whole, "%.0f", static_cast<double>(std::fabs(v)));
                fixed = whole;
            } else {
                fixed = digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." +
                        digits.substr(static_cast<std::size_t>(exp + 1));
            }
        } else {
            fixed = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
        }
        std::string sci = digits.substr(0, 1);
        if (n > 1) sci += "." + digits.substr(1);
        char e[16];
        std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
        sci += e;
        out = (v < 0 ? "-" : "") + (sci.size() < fixed.size() ? sci : fixed);
    }
    if (static_cast<std::size_t>(last - first) < out.size())
        return {last, std::errc::value_too_large};
    std::memcpy(first, out.data(), out.size());
    return {first + out.size(), std::errc()};
}

template <class F>
inline std::from_chars_result float_from_chars(const char* first, const char* last, F& value) {
    // strtod wants a terminated text and takes more forms than from_chars.
    const char* p = first;
    if (p < last && *p == '-') ++p;
    if (p == last || !(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == 'i' ||
                       *p == 'I' || *p == 'n' || *p == 'N')) {
        return {first, std::errc::invalid_argument};
    }
    if (p + 1 < last && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // "0x..." reads as the 0 alone.
        value = (first < p) ? F(-0.0) : F(0);
        return {p + 1, std::errc()};
    }
    std::string text(first, last);
    char* end = nullptr;
    errno = 0;
    F v;
    if constexpr (sizeof(F) == sizeof(float)) {
        v = std::strtof(text.c_str(), &end);
    } else {
        v = std::strtod(text.c_str(), &end);
    }
    if (end == text.c_str()) return {first, std::errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE) return {stop, std::errc::result_out_of_range};
    value = v;
    return {stop, std::errc()};
}

}  // namespace slot_compat
