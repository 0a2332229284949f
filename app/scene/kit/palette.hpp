#pragma once
// The one set of colours every window and the game screen are drawn with.
// The hub's main colour (`color_highlight`) paints headers, buttons and
// highlights; the rest is the house look: dark backgrounds, near-white text,
// gold for coins and wins.
#include "engine/types.hpp"

namespace app::kit {

using engine::Color;

inline constexpr Color kText{0.96f, 0.95f, 0.99f, 1};
inline constexpr Color kTextDim{0.76f, 0.74f, 0.86f, 1};
inline constexpr Color kGold{1.0f, 0.80f, 0.26f, 1};
inline constexpr Color kRimGold{1.0f, 0.78f, 0.28f, 1};
// Text on bright faces (markers, a gold button).
inline constexpr Color kInk{0.06f, 0.07f, 0.18f, 1};
inline constexpr Color kBackground{0.04f, 0.06f, 0.18f, 1};
inline constexpr Color kBackgroundGlow{0.17f, 0.06f, 0.33f, 1};
// Panels lying on the game screen let a little of the glow through;
// dialog panels are opaque so the game below never shows through text.
inline constexpr Color kScreenPanel{0.09f, 0.07f, 0.20f, 0.92f};
inline constexpr Color kWindowPanel{0.12f, 0.10f, 0.23f, 1};
inline constexpr Color kBackdrop{0, 0, 0, 0.6f};
inline constexpr Color kField{1, 1, 1, 0.10f};
inline constexpr Color kSecondaryButton{1, 1, 1, 0.16f};
inline constexpr Color kDisabledFace{0.36f, 0.34f, 0.46f, 1};
inline constexpr Color kDisabledRim{0.55f, 0.52f, 0.6f, 1};

// Type sizes, on the grid of 8 where it matters.
inline constexpr int kBodyFont = 24;
inline constexpr int kDialogFont = 28;
inline constexpr int kTitleFont = 32;
// Numbers shrink this far before they stop fitting: a ten-digit balance
// must still sit on one line in its panel.
inline constexpr int kSmallestNumberFont = 12;

// Inline: the picture routines call these for every pixel.
inline Color with_alpha(Color c, float a) {
    return {c.r, c.g, c.b, a};
}
inline Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}
inline float clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// The colours of one window or screen built around the hub's main colour.
struct Palette {
    Color main;
    // The main colour as the bright rim or glow of a frame.
    Color main_glow() const { return with_alpha(main, 0.85f); }
};

Palette palette_for(engine::Color32 main);

}  // namespace app::kit
