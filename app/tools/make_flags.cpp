// Draws the flags of the seed's languages as small PNGs with rounded
// corners: make_flags OUT_DIR writes flag_en.png, flag_vi.png, flag_fr.png,
// flag_de.png and flag_es.png, 96 x 64 each.
#include <algorithm>
#include <cmath>

#include "picture_tool.hpp"

namespace {

constexpr int kW = 96, kH = 64;
constexpr float kCorner = 6;

struct RGB {
    float r, g, b;
};

RGB rgb(int r, int g, int b) {
    return {r / 255.0f, g / 255.0f, b / 255.0f};
}

// Distance from a band of half width `hw` along the line through (ax, ay)
// and (bx, by); negative inside.
float band(float x, float y, float ax, float ay, float bx, float by, float hw) {
    const float dx = bx - ax, dy = by - ay;
    const float len = std::sqrt(dx * dx + dy * dy);
    return std::fabs((x - ax) * dy - (y - ay) * dx) / len - hw;
}

bool inside_star(float x, float y, float cx, float cy, float outer) {
    // The five-pointed star as ten corners, its first point up.
    const float inner = outer * 0.382f;
    bool in = false;
    constexpr int n = 10;
    auto corner = [&](int i, float& px, float& py) {
        const float a = -1.5707963f + i * 3.14159265f / 5;
        const float r = i % 2 == 0 ? outer : inner;
        px = cx + r * std::cos(a);
        py = cy + r * std::sin(a);
    };
    for (int i = 0, j = n - 1; i < n; j = i++) {
        float xi, yi, xj, yj;
        corner(i, xi, yi);
        corner(j, xj, yj);
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

RGB union_flag(float x, float y) {
    const RGB blue = rgb(1, 33, 105), white = rgb(255, 255, 255), red = rgb(200, 16, 46);
    const float u = kH / 30.0f;  // the flag's unit: it is 30 units high
    RGB c = blue;
    const float d1 = band(x, y, 0, 0, kW, kH, 3 * u), d2 = band(x, y, 0, kH, kW, 0, 3 * u);
    if (d1 < 0 || d2 < 0) c = white;
    if (band(x, y, 0, 0, kW, kH, u) < 0 || band(x, y, 0, kH, kW, 0, u) < 0) c = red;
    const float cx = std::fabs(x - kW / 2.0f), cy = std::fabs(y - kH / 2.0f);
    if (cx < 5 * u || cy < 5 * u) c = white;
    if (cx < 3 * u || cy < 3 * u) c = red;
    return c;
}

RGB vietnam_flag(float x, float y) {
    if (inside_star(x, y, kW / 2.0f, kH / 2.0f + 1.5f, kH * 0.32f)) return rgb(255, 205, 0);
    return rgb(218, 37, 29);
}

RGB france_flag(float x, float) {
    if (x < kW / 3.0f) return rgb(0, 35, 149);
    if (x < 2 * kW / 3.0f) return rgb(255, 255, 255);
    return rgb(237, 41, 57);
}

RGB germany_flag(float, float y) {
    if (y < kH / 3.0f) return rgb(0, 0, 0);
    if (y < 2 * kH / 3.0f) return rgb(221, 0, 0);
    return rgb(255, 206, 0);
}

RGB spain_flag(float, float y) {
    if (y < kH / 4.0f || y >= 3 * kH / 4.0f) return rgb(170, 21, 27);
    return rgb(241, 191, 0);
}

// Coverage of the rounded rectangle of the whole picture at (x, y).
bool in_rounded(float x, float y) {
    const float qx = std::max(std::fabs(x - kW / 2.0f) - (kW / 2.0f - kCorner), 0.0f);
    const float qy = std::max(std::fabs(y - kH / 2.0f) - (kH / 2.0f - kCorner), 0.0f);
    return qx * qx + qy * qy <= kCorner * kCorner;
}

// The flag inside the picture's rounded corners, nothing outside them.
picture_tool::Mark rounded(RGB (*flag)(float, float)) {
    return [flag](float x, float y) {
        if (!in_rounded(x, y)) return picture_tool::RGBA{0, 0, 0, 0};
        const RGB c = flag(x, y);
        return picture_tool::RGBA{c.r, c.g, c.b, 1};
    };
}

}  // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, RGB (*)(float, float)> flags[] = {
        {"en", union_flag},   {"vi", vietnam_flag}, {"fr", france_flag},
        {"de", germany_flag}, {"es", spain_flag},
    };
    std::vector<std::pair<std::string, engine::ImageRGBA>> pictures;
    for (const auto& [key, flag] : flags) {
        pictures.emplace_back(std::string("flag_") + key,
                              picture_tool::draw(kW, kH, rounded(flag)));
    }
    return picture_tool::write_pictures(argc, argv, pictures);
}
