// The game screen as the software renderer draws it, compared with pictures
// kept from an earlier renderer: at rest, while spinning and with a win line
// shown. Cached layers, partial redraws and the line routine must look the
// same; only edge pixels of anti-aliased shapes may move a little.
//
// SLOT_PIXELS_WRITE=1 writes the pictures again instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SLot_Line.hpp"
#include "Slot_Table.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "engine_sdl/engine_sdl.hpp"
#include "scene/game_scene.hpp"
#include "sdl_fixture.hpp"

namespace {

constexpr float kFrame = 1.0f / 60;

struct Game {
    engine_sdl::Frontend fe{sdl_test::headless_options()};
    engine::TestPlatform tp{7};
    std::unique_ptr<engine::Scene> scene;
    app::Game_Scene parts;

    Game() {
        tp.platform().input = &fe.input();
        scene = std::make_unique<engine::Scene>(tp.platform());
        app::GameConfig config;
        config.make_picture = [this](const std::string& name, const std::string& emoji, int size) {
            engine::ImageRGBA img = engine_sdl::rasterize_emoji(fe.fonts(), emoji, size);
            return img.empty() ? engine::SpritePtr{} : engine::make_sprite(name, std::move(img));
        };
        parts = app::build_game_scene(*scene, config);
        fe.attach(*scene);
    }
    // Ticks and draws every frame, as the app does.
    void run(float seconds) {
        for (float t = 0; t < seconds; t += kFrame) {
            scene->tick(kFrame);
            fe.present();
        }
    }
    // Three sevens on the middle line for the next spin; every other draw
    // takes its lowest value.
    void rig_middle_sevens() {
        const std::vector<int> symbols = {1, 8, 6, 2, 8, 7, 3, 8, 0, 4, 1, 6, 5, 2, 7};
        auto next = std::make_shared<std::size_t>(0);
        const int n = static_cast<int>(game_slot_table().scores.size());
        tp.device().random_override = [symbols, next, n](int min, int max) {
            if (min == 0 && max == n && *next < symbols.size()) return symbols[(*next)++];
            return min;
        };
    }
    bool line_shown() const {
        for (auto& line : parts.machine->slot_line) {
            if (line && line->line_render && line->line_render->enabled) return true;
        }
        return false;
    }
};

std::filesystem::path reference(const std::string& name) {
    return std::filesystem::path(SLOT_PIXELS_DIR) / (name + ".png");
}

// Half the size, each pixel the mean of four: the kept pictures stay small,
// and an edge that moves by a pixel changes its mean a little.
engine::ImageRGBA halved(const engine::ImageRGBA& img) {
    engine::ImageRGBA out(img.width / 2, img.height / 2);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int k = 0; k < 4; ++k) {
                    const std::size_t at =
                        (static_cast<std::size_t>(2 * y + k / 2) * img.width + 2 * x + k % 2) * 4;
                    sum += img.pixels[at + c];
                }
                out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 4 + c] =
                    static_cast<std::uint8_t>((sum + 2) / 4);
            }
        }
    }
    return out;
}

void compare_or_write(engine_sdl::Frontend& fe, const std::string& name) {
    // What the frames drawn piecemeal left is what a frame drawn whole shows.
    const engine::ImageRGBA kept = fe.capture();
    {
        engine_sdl::SoftCanvas canvas(kept.width, kept.height);
        engine_sdl::Renderer renderer(canvas, fe.fonts());
        renderer.draw(*fe.scene());
        EXPECT_TRUE(canvas.to_image().pixels == kept.pixels) << name << ": partial frames differ";
    }
    const engine::ImageRGBA now = halved(kept);
    ASSERT_FALSE(now.empty());
    if (std::getenv("SLOT_PIXELS_WRITE")) {
        std::filesystem::create_directories(reference(name).parent_path());
        std::ofstream(reference(name), std::ios::binary) << engine::encode_png(now);
        return;
    }
    std::ifstream in(reference(name), std::ios::binary);
    ASSERT_TRUE(in) << "no reference " << reference(name);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto want = engine::decode_image(bytes.str());
    ASSERT_TRUE(want);
    ASSERT_EQ(want->width, now.width);
    ASSERT_EQ(want->height, now.height);
    // Differences are counted per pixel: a few edge pixels may move, the
    // picture as a whole may not.
    std::size_t off = 0, slight = 0;
    double total = 0;
    for (std::size_t i = 0; i < now.pixels.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(int(now.pixels[i + c]) - int(want->pixels[i + c])));
            total += std::abs(int(now.pixels[i + c]) - int(want->pixels[i + c]));
        }
        if (worst > 32) {
            ++off;
        } else if (worst > 2) {
            ++slight;
        }
    }
    const std::size_t pixels = now.pixels.size() / 4;
    if (std::getenv("SDL_TEST_PNG_DIR")) {
        std::ofstream(std::filesystem::path(std::getenv("SDL_TEST_PNG_DIR")) / (name + ".png"),
                      std::ios::binary)
            << engine::encode_png(now);
    }
    EXPECT_LE(off, pixels / 1000) << name << ": pixels far off";
    EXPECT_LE(slight, pixels / 100) << name << ": pixels slightly off";
    EXPECT_LT(total / (3.0 * pixels), 0.25) << name << ": mean difference";
}

TEST(ScreenPixels, AtRestSpinningAndWithAWinLineLookAsBefore) {
    Game g;
    g.run(2.0f);
    compare_or_write(g.fe, "game_rest");

    g.rig_middle_sevens();
    g.parts.games->btn_spin();
    g.run(0.25f);
    compare_or_write(g.fe, "game_spinning");

    for (float t = 0; t < 10 && !g.line_shown(); t += kFrame) g.run(kFrame);
    ASSERT_TRUE(g.line_shown());
    g.run(0.2f);
    compare_or_write(g.fe, "game_win_line");
}

}  // namespace
