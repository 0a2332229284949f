#pragma once
// A colour as hue, saturation and brightness (the HSB or HSV model), each
// from 0 to 1 (a hue of 1 is the full turn, red again), with alpha. The
// conversions are inline: the photo tools run them for every pixel.
#include <algorithm>
#include <cmath>

#include "engine/types.hpp"

struct Tavrik_HSBColor {
    float h = 0;
    float s = 0;
    float b = 0;
    float a = 1;

    static Tavrik_HSBColor FromColor(engine::Color c) {
        const float mx = std::max(c.r, std::max(c.g, c.b));
        const float mn = std::min(c.r, std::min(c.g, c.b));
        const float d = mx - mn;
        Tavrik_HSBColor out{0, 0, mx, c.a};
        if (mx > 0) out.s = d / mx;
        if (d > 0) {
            float h6;
            if (mx == c.r) {
                h6 = (c.g - c.b) / d;
            } else if (mx == c.g) {
                h6 = 2 + (c.b - c.r) / d;
            } else {
                h6 = 4 + (c.r - c.g) / d;
            }
            out.h = h6 / 6;
            if (out.h < 0) out.h += 1;
        }
        return out;
    }

    // A saturation above 1 or below 0 is taken as it is; each channel of
    // the result is then clamped to 0..1.
    engine::Color ToColor() const {
        float r = b, g = b, bl = b;
        if (s != 0) {
            const float h6 = h * 6;
            const float sector = std::floor(h6);
            const float f = h6 - sector;
            const float p = b * (1 - s);
            const float q = b * (1 - s * f);
            const float t = b * (1 - s * (1 - f));
            int i = static_cast<int>(sector) % 6;
            if (i < 0) i += 6;
            switch (i) {
                case 0:
                    r = b, g = t, bl = p;
                    break;
                case 1:
                    r = q, g = b, bl = p;
                    break;
                case 2:
                    r = p, g = b, bl = t;
                    break;
                case 3:
                    r = p, g = q, bl = b;
                    break;
                case 4:
                    r = t, g = p, bl = b;
                    break;
                default:
                    r = b, g = p, bl = q;
                    break;
            }
        }
        return {clamp01(r), clamp01(g), clamp01(bl), clamp01(a)};
    }

    // From `from` toward `to` by `t` (clamped to 0..1). A black colour has
    // no hue of its own, so it takes the other's hue and saturation; a grey
    // one takes the other's hue. Otherwise the hue turns the shorter way
    // round the circle.
    static Tavrik_HSBColor Lerp(const Tavrik_HSBColor& from, const Tavrik_HSBColor& to, float t) {
        t = clamp01(t);
        Tavrik_HSBColor out;
        if (from.b == 0) {
            out.h = to.h;
            out.s = to.s;
        } else if (to.b == 0) {
            out.h = from.h;
            out.s = from.s;
        } else {
            if (from.s == 0) {
                out.h = to.h;
            } else if (to.s == 0) {
                out.h = from.h;
            } else {
                out.h = lerp_angle(from.h * 360, to.h * 360, t) / 360;
            }
            out.s = from.s + (to.s - from.s) * t;
        }
        out.b = from.b + (to.b - from.b) * t;
        out.a = from.a + (to.a - from.a) * t;
        return out;
    }

  private:
    // Not a number becomes 0: nothing undefined reaches a byte.
    static float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f; }
    // Degrees, the shorter way round, wrapped back into 0..360.
    static float lerp_angle(float from, float to, float t) {
        float delta = to - from;
        // Hues within one turn differ by less than a turn already.
        if (!(delta > -360 && delta < 360)) delta = std::fmod(delta, 360.0f);
        if (delta < 0) delta += 360;
        if (delta > 180) delta -= 360;
        float angle = from + delta * t;
        while (angle < 0) angle += 360;
        while (angle > 360) angle -= 360;
        return angle;
    }
};
