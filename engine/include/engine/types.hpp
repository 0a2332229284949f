#pragma once
#include <cmath>
#include <cstdint>

namespace engine {

struct Vec2 {
    float x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// Colour with channels from 0 to 1, as painted on images and texts.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(const Color&, const Color&) = default;
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
};

// Colour with four 8-bit channels, the framework's own colour type.
struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color32&, const Color32&) = default;
};

inline Color to_color(Color32 c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// round(clamp(c, 0, 1) * 255), halves to even; not a number gives 0. Adding
// 1.5 * 2^23 leaves a float no fraction bits, so the sum is rounded as
// nearbyint rounds, without a call into the maths library (image loops run
// this for every channel).
inline std::uint8_t channel_to_byte(float c) {
    constexpr float kRound = 12582912.0f;
    const float v = c > 0 ? (c < 1 ? c : 1.0f) : 0.0f;
    return static_cast<std::uint8_t>(static_cast<int>((v * 255.0f + kRound) - kRound));
}

inline Color32 to_color32(Color c) {
    return {channel_to_byte(c.r), channel_to_byte(c.g), channel_to_byte(c.b), channel_to_byte(c.a)};
}

// Axis-aligned rectangle in logical screen units, origin bottom-left, y up.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(Vec2 p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace engine
