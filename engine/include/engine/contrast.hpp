#pragma once
// How well one colour reads on another, as WCAG 2 measures it: relative
// luminance of the sRGB channels and the ratio (L1 + 0.05) / (L2 + 0.05),
// from 1 (the same) to 21 (black on white).
#include <algorithm>
#include <cmath>

#include "engine/types.hpp"

namespace engine {

inline float srgb_to_linear(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Of red, green and blue; alpha is not looked at.
inline float relative_luminance(Color c) {
    return 0.2126f * srgb_to_linear(c.r) + 0.7152f * srgb_to_linear(c.g) +
           0.0722f * srgb_to_linear(c.b);
}

inline float contrast_ratio(Color a, Color b) {
    const float la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// `top` painted over the opaque `below` with its alpha.
inline Color over(Color top, Color below) {
    const float a = std::clamp(top.a, 0.0f, 1.0f);
    return {top.r * a + below.r * (1 - a), top.g * a + below.g * (1 - a),
            top.b * a + below.b * (1 - a), 1};
}

// WCAG's floor for text: 4.5:1, and 3:1 for large text. Large is 18 points,
// or 14 points bold; the logical screen is 720 units across where a phone
// shows some 360 points, so a point is two units.
inline constexpr float kReadableRatio = 4.5f;
inline constexpr float kLargeReadableRatio = 3.0f;
inline bool is_large_text(float size_units, bool bold) {
    return size_units >= 48 || (bold && size_units >= 37.3f);
}

}  // namespace engine
