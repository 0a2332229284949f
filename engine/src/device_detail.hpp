#pragma once
// Pieces shared by the desktop device and the test device.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace engine::detail {

inline std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only schemes the system hands to a browser or a store app; file:, javascript: and the like
// would let outside data open local things.
inline bool url_allowed(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    static const char* const kSchemes[] = {"http", "https", "mailto", "market", "ms-windows-store",
                                           "amzn"};
    std::string scheme = lower(url.substr(0, colon));
    bool known = std::any_of(std::begin(kSchemes), std::end(kSchemes),
                             [&](const char* s) { return scheme == s; });
    if (!known) return false;
    // Control characters are never part of an address.
    return std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

inline std::array<std::uint8_t, 16> guid_from(std::mt19937_64& rng) {
    std::array<std::uint8_t, 16> g{};
    for (int half = 0; half < 2; ++half) {
        std::uint64_t v = rng();
        for (int i = 0; i < 8; ++i) g[half * 8 + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    return g;
}

inline std::array<std::uint8_t, 16> mark_v4(std::array<std::uint8_t, 16> g) {
    g[6] = static_cast<std::uint8_t>((g[6] & 0x0F) | 0x40);
    g[8] = static_cast<std::uint8_t>((g[8] & 0x3F) | 0x80);
    return g;
}

inline int uniform_int(std::mt19937_64& rng, int min, int max) {
    if (max <= min) return min;
    return std::uniform_int_distribution<int>(min, max - 1)(rng);
}

inline float uniform_float(std::mt19937_64& rng, float min, float max) {
    // 24 random bits over [0, 1] with both ends reachable, as the interface promises.
    constexpr double kSteps = (1 << 24) - 1;
    double t = static_cast<double>(rng() >> 40) / kSteps;
    double v = min + (static_cast<double>(max) - min) * t;
    float lo = std::min(min, max), hi = std::max(min, max);
    return std::clamp(static_cast<float>(v), lo, hi);
}

}  // namespace engine::detail
