#pragma once
// A scene on a headless front-end: "Canvas" fills the 720 x 1280 screen, and
// pictures of it come back at the logical size with rows bottom-up, so
// image.get(x, y) is the pixel at logical point (x, y).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "engine_sdl/engine_sdl.hpp"

namespace sdl_test {

inline engine_sdl::FrontendOptions headless_options() {
    engine_sdl::FrontendOptions o;
    o.headless = true;
    o.audio = false;
    o.width = 720;
    o.height = 1280;
    return o;
}

struct SceneFixture : ::testing::Test {
    engine::TestPlatform tp;
    engine::Scene scene{tp.platform()};
    engine_sdl::Frontend fe{headless_options()};
    engine::Object* canvas = nullptr;

    SceneFixture() {
        fe.attach(scene);
        canvas = &scene.create("Canvas");
        canvas->rect.stretch();
    }

    engine::Object& add(const std::string& name, engine::Object* parent = nullptr) {
        return scene.create(name, parent ? parent : canvas);
    }
    // A fixed-size object placed by its centre (logical units, y up).
    engine::Object& box(const std::string& name, engine::Rect r, engine::Object* parent = nullptr) {
        auto& o = add(name, parent);
        o.rect.place({0, 0}, {r.w, r.h}, {r.x, r.y}, {0, 0});
        return o;
    }
    engine::Image& panel(const std::string& name, engine::Rect r, engine::Color c,
                         engine::Object* parent = nullptr) {
        auto& img = box(name, r, parent).add_component<engine::Image>();
        img.color = c;
        return img;
    }
    engine::ImageRGBA shot() { return fe.capture(); }
    // Writes the picture when SDL_TEST_PNG_DIR is set, for looking at it.
    void keep(const std::string& name) {
        if (const char* dir = std::getenv("SDL_TEST_PNG_DIR")) {
            fe.save_png(std::filesystem::path(dir) / (name + ".png"));
        }
    }
};

inline bool near(engine::Color32 a, engine::Color32 b, int tol = 6) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

inline engine::Color32 bg32() {
    return engine::to_color32(engine_sdl::Style{}.background);
}

// Pixels in the rectangle that differ from `bg`.
inline int count_not(const engine::ImageRGBA& img, engine::Rect r, engine::Color32 bg,
                     int tol = 24) {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y) {
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
            if (!near(img.get(x, y), bg, tol)) ++n;
        }
    }
    return n;
}

// Clearly coloured pixels (not grey) in the rectangle.
inline int count_coloured(const engine::ImageRGBA& img, engine::Rect r) {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y) {
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
            auto c = img.get(x, y);
            int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
            if (hi - lo > 60) ++n;
        }
    }
    return n;
}

}  // namespace sdl_test
