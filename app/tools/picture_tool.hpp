#pragma once
// What the tools that draw the seed's small pictures share: sampling a mark
// into a picture, and writing the pictures into the folder a tool is given.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/image.hpp"

namespace picture_tool {

// Straight colour and coverage, each from 0 to 1.
struct RGBA {
    float r, g, b, a;
};
// (x, y) in units of the picture, y measured down, to the colour there.
using Mark = std::function<RGBA(float, float)>;

// A w x h picture whose every pixel is the coverage-weighted mean of 4 x 4
// samples of `mark`.
inline engine::ImageRGBA draw(int w, int h, const Mark& mark) {
    engine::ImageRGBA img(w, h);
    constexpr int kSub = 4;  // samples per axis
    auto byte = [](float v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    };
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    const RGBA c = mark(px + (sx + 0.5f) / kSub, py + (sy + 0.5f) / kSub);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            const engine::Color32 out = a > 0
                                            ? engine::Color32{byte(r / a), byte(g / a), byte(b / a),
                                                              byte(a / (kSub * kSub))}
                                            : engine::Color32{0, 0, 0, 0};
            img.set(px, h - 1 - py, out);  // rows from the bottom up
        }
    }
    return img;
}

// `tool OUT_DIR`: each picture as OUT_DIR/<name>.png; the exit status.
inline int write_pictures(int argc, char** argv,
                          const std::vector<std::pair<std::string, engine::ImageRGBA>>& pictures) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUT_DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const auto& [name, picture] : pictures) {
        const std::filesystem::path file = dir / (name + ".png");
        const std::string png = engine::encode_png(picture);
        std::ofstream f(file, std::ios::binary);
        if (png.empty() || !(f << png)) {
            std::cerr << argv[0] << ": cannot write " << file << "\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace picture_tool
