// Draws the seed's share platform pictures as simple flat marks, 96 x 96:
// make_share_icons OUT_DIR writes share_facebook.png, share_x.png,
// share_telegram.png, share_whatsapp.png, share_linkedin.png,
// share_reddit.png and share_email.png.
#include <cmath>
#include <cstdint>

#include "picture_tool.hpp"

namespace {

constexpr int kSize = 96;

using picture_tool::RGBA;

RGBA hex(std::uint32_t v) {
    return {((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f, 1};
}
const RGBA kWhite{1, 1, 1, 1};
const RGBA kNone{0, 0, 0, 0};

// ---- Shapes, in units of the picture with y measured down ----

bool disc(float x, float y, float cx, float cy, float r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}
bool ring(float x, float y, float cx, float cy, float r0, float r1) {
    const float d = std::hypot(x - cx, y - cy);
    return d >= r0 && d <= r1;
}
bool box(float x, float y, float x0, float y0, float x1, float y1) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}
bool rounded(float x, float y, float x0, float y0, float x1, float y1, float r) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const float qx = std::max(std::fabs(x - cx) - ((x1 - x0) / 2 - r), 0.0f);
    const float qy = std::max(std::fabs(y - cy) - ((y1 - y0) / 2 - r), 0.0f);
    return std::fabs(x - cx) <= (x1 - x0) / 2 && std::fabs(y - cy) <= (y1 - y0) / 2 &&
           qx * qx + qy * qy <= r * r;
}
// Within `hw` of the segment from (ax, ay) to (bx, by).
bool stroke(float x, float y, float ax, float ay, float bx, float by, float hw) {
    const float dx = bx - ax, dy = by - ay;
    const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy)) <= hw;
}
bool polygon(float x, float y, const std::vector<std::pair<float, float>>& pts) {
    bool in = false;
    for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        const auto [xi, yi] = pts[i];
        const auto [xj, yj] = pts[j];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}
bool tile(float x, float y) {
    return rounded(x, y, 0, 0, kSize, kSize, 20);
}
bool round_tile(float x, float y) {
    return disc(x, y, kSize / 2.0f, kSize / 2.0f, kSize / 2.0f);
}

RGBA facebook(float x, float y) {
    if (!round_tile(x, y)) return kNone;
    const bool hook = ring(x, y, 72, 36, 10, 22) && x <= 72 && y <= 36;
    const bool f =
        box(x, y, 50, 36, 62, 96) || hook || box(x, y, 72, 14, 80, 26) || box(x, y, 36, 48, 76, 59);
    return f ? kWhite : hex(0x1877F2);
}

RGBA x_mark(float x, float y) {
    if (!tile(x, y)) return kNone;
    const bool mark = stroke(x, y, 28, 24, 68, 72, 6.5f) || stroke(x, y, 68, 24, 28, 72, 2.5f);
    return mark ? kWhite : hex(0x111111);
}

RGBA telegram(float x, float y) {
    if (!round_tile(x, y)) return kNone;
    if (polygon(x, y, {{18, 47}, {76, 24}, {66, 74}, {46, 60}, {40, 70}, {38, 56}}))
        return stroke(x, y, 38, 56, 68, 32, 1.5f) ? hex(0xC8DAEA) : kWhite;
    return hex(0x27A7E7);
}

RGBA whatsapp(float x, float y) {
    if (!round_tile(x, y)) return kNone;
    const bool bubble = ring(x, y, 49, 46, 24, 31) || polygon(x, y, {{18, 80}, {25, 60}, {38, 72}});
    const bool handset =
        stroke(x, y, 39, 36, 58, 56, 5) || disc(x, y, 38, 35, 7.5f) || disc(x, y, 59, 57, 7.5f);
    return bubble || handset ? kWhite : hex(0x25D366);
}

RGBA linkedin(float x, float y) {
    if (!tile(x, y)) return kNone;
    const bool i = disc(x, y, 30, 27, 7.5f) || box(x, y, 23, 40, 37, 76);
    const bool n = box(x, y, 45, 40, 58, 76) || (ring(x, y, 64, 57, 6, 19) && y <= 57 && x >= 45) ||
                   box(x, y, 70, 57, 83, 76);
    return i || n ? kWhite : hex(0x0A66C2);
}

RGBA reddit(float x, float y) {
    if (!round_tile(x, y)) return kNone;
    const RGBA orange = hex(0xFF4500);
    if (disc(x, y, 38, 56, 4.5f) || disc(x, y, 58, 56, 4.5f)) return orange;
    if (ring(x, y, 48, 56, 11, 13.5f) && y > 62 && x > 38 && x < 58) return orange;
    const float ex = (x - 48) / 27, ey = (y - 58) / 18;
    const bool head = ex * ex + ey * ey <= 1;
    const bool ears = disc(x, y, 24, 46, 7) || disc(x, y, 72, 46, 7);
    const bool antenna = disc(x, y, 66, 22, 6) || stroke(x, y, 49, 40, 53, 20, 2.5f) ||
                         stroke(x, y, 53, 20, 65, 22, 2.5f);
    return head || ears || antenna ? kWhite : orange;
}

RGBA email(float x, float y) {
    if (!tile(x, y)) return kNone;
    const RGBA red = hex(0xEA4335);
    if (!rounded(x, y, 16, 26, 80, 70, 5)) return red;
    return stroke(x, y, 20, 30, 48, 52, 3) || stroke(x, y, 48, 52, 76, 30, 3) ? red : kWhite;
}

}  // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, picture_tool::Mark> marks[] = {
        {"facebook", facebook}, {"x", x_mark},      {"telegram", telegram}, {"whatsapp", whatsapp},
        {"linkedin", linkedin}, {"reddit", reddit}, {"email", email},
    };
    std::vector<std::pair<std::string, engine::ImageRGBA>> pictures;
    for (const auto& [id, mark] : marks) {
        pictures.emplace_back(std::string("share_") + id, picture_tool::draw(kSize, kSize, mark));
    }
    return picture_tool::write_pictures(argc, argv, pictures);
}
