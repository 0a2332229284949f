// Draws the seed's app icons, 128 x 128: a rounded tile in two shades of the
// app's colour with the app's pictograph from the emoji font in its middle.
// make_app_icons OUT_DIR writes one <app id>.png per app of the seed.
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "picture_tool.hpp"

namespace {

constexpr int kSize = 128;
// Must stay at most half of kSize, or the inner square that in_tile measures from gets a negative
// half side.
constexpr float kRadius = 28;
constexpr float kArt = 84;  // the pictograph's box, centred on the tile

using picture_tool::RGBA;

// Unpacks 0xRRGGBB into an opaque colour: 0x8E3BD6 gives 142/255, 59/255 and 214/255.
RGBA hex(std::uint32_t v) {
    return {((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f, 1};
}

struct App_icon {
    // Becomes the stem of the written file's name.
    const char* id;
    const char* pictograph;
    // Ends of the tile's vertical gradient, as 0xRRGGBB.
    std::uint32_t top, bottom;
};

// The trailing U+FE0F on the pawn and the cloud asks for their emoji form rather than the plain
// text one.
const App_icon kApps[] = {
    {"slot_tavrik", "\U0001F3B0", 0x8E3BD6, 0x3B1670},     // slot machine
    {"tavrik_puzzle", "\U0001F9E9", 0x4C8DF6, 0x1C4FB8},   // puzzle piece
    {"space_runner", "\U0001F680", 0x34407A, 0x0E1330},    // rocket
    {"lucky_farm", "\U0001F69C", 0x7CCB52, 0x2E7D32},      // tractor
    {"star_words", "\U0001F31F", 0xFF9A3D, 0xD4491A},      // glowing star
    {"calm_notes", "\U0001F4D4", 0x4DD0C4, 0x13857A},      // notebook
    {"pocket_budget", "\U0001F4B0", 0xFFD45C, 0xE08A00},   // money bag
    {"color_mixer", "\U0001F3A8", 0xF472B6, 0xB0246E},     // palette
    {"chess_corner", "\u265F\uFE0F", 0xE8D3A8, 0x9C7447},  // pawn
    {"ocean_fishing", "\U0001F3A3", 0x3BB8F0, 0x0B5DA8},   // fishing pole
    {"sky_tiles", "\u2601\uFE0F", 0x8FB8FF, 0x4A6CF0},     // cloud
};

// Measures how far the point lies beyond an inner square of half side 64 - 28 = 36, and keeps it
// within kRadius of that square. At (2, 2) both excesses are 26 and 1352 > 784, so the corner is
// cut; at (2, 64) only one is, and 676 passes.
bool in_tile(float x, float y) {
    const float c = kSize / 2.0f, h = kSize / 2.0f - kRadius;
    const float qx = std::max(std::fabs(x - c) - h, 0.0f),
                qy = std::max(std::fabs(y - c) - h, 0.0f);
    return std::fabs(x - c) <= kSize / 2.0f && std::fabs(y - c) <= kSize / 2.0f &&
           qx * qx + qy * qy <= kRadius * kRadius;
}

// The glyph's pixels, straight colour, rows top down.
struct Glyph {
    int w = 0, h = 0;
    std::vector<RGBA> px;
    RGBA at(float x, float y) const {  // bilinear, (x, y) in glyph pixels
        auto get = [&](int i, int j) {
            // Beyond the glyph reads as transparent, so its edges fade out and the rest of the
            // tile can be sampled without a bounds check.
            if (i < 0 || j < 0 || i >= w || j >= h) return RGBA{0, 0, 0, 0};
            return px[static_cast<std::size_t>(j) * w + i];
        };
        // Pixel centres lie at halves: x = 10.5 reads pixel 10 alone, x = 10 mixes 9 and 10
        // equally. floor, unlike a cast, keeps the weights within 0 to 1 left of the first centre.
        const int i = static_cast<int>(std::floor(x - 0.5f)),
                  j = static_cast<int>(std::floor(y - 0.5f));
        const float fx = x - 0.5f - i, fy = y - 0.5f - j;
        RGBA out{0, 0, 0, 0};
        const std::pair<int, int> taps[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (auto [di, dj] : taps) {
            const float wgt = (di ? fx : 1 - fx) * (dj ? fy : 1 - fy);
            const RGBA c = get(i + di, j + dj);
            // Weighting by alpha keeps the colour of transparent pixels from bleeding into the
            // edges.
            out.r += c.r * c.a * wgt;
            out.g += c.g * c.a * wgt;
            out.b += c.b * c.a * wgt;
            out.a += c.a * wgt;
        }
        // Back to straight colour; with zero alpha the sums are already zero and must not be
        // divided.
        if (out.a > 0) out = {out.r / out.a, out.g / out.a, out.b / out.a, out.a};
        return out;
    }
};

bool render(TTF_Font* font, const char* text, Glyph& g) {
    SDL_Surface* s = TTF_RenderUTF8_Blended(font, text, SDL_Color{255, 255, 255, 255});
    if (!s) return false;
    // RGBA32 fixes the byte order as R, G, B, A on any machine, which the indexing of p relies on.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    if (!rgba) return false;
    g.w = rgba->w;
    g.h = rgba->h;
    g.px.resize(static_cast<std::size_t>(g.w) * g.h);
    for (int y = 0; y < g.h; ++y) {
        // Rows are pitch bytes apart, which may be more than 4 * w.
        const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch;
        for (int x = 0; x < g.w; ++x) {
            const std::uint8_t* p = row + x * 4;
            g.px[static_cast<std::size_t>(y) * g.w + x] = {p[0] / 255.0f, p[1] / 255.0f,
                                                           p[2] / 255.0f, p[3] / 255.0f};
        }
    }
    SDL_FreeSurface(rgba);
    return g.w > 0 && g.h > 0;
}

// Composites straight-alpha src on dst, dividing by the joint alpha to return straight colour
// again.
RGBA over(RGBA dst, RGBA src) {
    const float a = src.a + dst.a * (1 - src.a);
    if (a <= 0) return {0, 0, 0, 0};
    auto ch = [&](float s, float d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
    return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), a};
}

}  // namespace

int main(int argc, char** argv) {
    if (TTF_Init() != 0) {
        std::cerr << argv[0] << ": " << TTF_GetError() << "\n";
        return 1;
    }
    TTF_Font* font = TTF_OpenFont("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 109);
    if (!font) {
        std::cerr << argv[0] << ": " << TTF_GetError() << "\n";
        return 1;
    }
    std::vector<std::pair<std::string, engine::ImageRGBA>> pictures;
    for (const App_icon& app : kApps) {
        Glyph g;
        // Files are written only after the loop, so one failed glyph leaves the output folder
        // untouched.
        if (!render(font, app.pictograph, g)) {
            std::cerr << argv[0] << ": cannot draw " << app.id << ": " << TTF_GetError() << "\n";
            return 1;
        }
        // Glyph pixels per tile pixel, fitted to the longer side: a 136 x 128 glyph gives about
        // 1.62, and tile x = 22 maps to its left edge.
        const float scale = std::max(g.w, g.h) / kArt;
        const RGBA top = hex(app.top), bottom = hex(app.bottom);
        pictures.emplace_back(app.id, picture_tool::draw(kSize, kSize, [&](float x, float y) {
                                  if (!in_tile(x, y)) return RGBA{0, 0, 0, 0};
                                  const float t = y / kSize;
                                  RGBA c{top.r + (bottom.r - top.r) * t,
                                         top.g + (bottom.g - top.g) * t,
                                         top.b + (bottom.b - top.b) * t, 1};
                                  // A soft shine over the upper half reads as a raised tile.
                                  const float shine = std::max(0.0f, 0.5f - t) * 0.25f;
                                  c = over(c, {1, 1, 1, shine});
                                  // A shadow under the pictograph, then the pictograph.
                                  const float gx = (x - kSize / 2.0f) * scale + g.w / 2.0f;
                                  const float gy = (y - kSize / 2.0f) * scale + g.h / 2.0f;
                                  // Sampling up and to the left moves the shadow 3 tile pixels
                                  // right and 4 down.
                                  const RGBA under = g.at(gx - 3 * scale, gy - 4 * scale);
                                  c = over(c, {0, 0, 0, under.a * 0.28f});
                                  return over(c, g.at(gx, gy));
                              }));
    }
    TTF_CloseFont(font);
    TTF_Quit();
    return picture_tool::write_pictures(argc, argv, pictures);
}
