// The photo adjust window as the software renderer draws it, in portrait
// and landscape, on each of its two panels: no clipped text, no buttons on
// top of each other, nothing off the screen, the main colour on it and the
// photo in its preview with its own shape.
//
// SDL_TEST_PNG_DIR=<folder> keeps the pictures, for looking at them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Tavrik.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_Window_Photoshop.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "engine_sdl/engine_sdl.hpp"
#include "scene/tavrik_scene.hpp"
#include "sdl_fixture.hpp"

namespace {

using engine::Color32;
using engine::ImageRGBA;

// Left half sky blue, right half leaf green, so the preview's placement
// and shape both show.
constexpr Color32 kLeft{60, 150, 230, 255};
constexpr Color32 kRight{40, 190, 70, 255};
ImageRGBA photo(int w, int h) {
    ImageRGBA img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img.set(x, y, x < w / 2 ? kLeft : kRight);
    }
    return img;
}

bool near(Color32 a, Color32 b, int tol = 8) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

struct PhotoshopLook : ::testing::Test {
    engine_sdl::Frontend fe{sdl_test::headless_options()};
    engine::TestPlatform tp;
    engine::Scene scene{tp.platform()};
    engine::Object& canvas = app::create_canvas(scene);
    Tavrik& hub = app::create_tavrik(scene);
    Tavrik_Window_Photoshop* win = nullptr;

    PhotoshopLook() {
        hub.server->base_url = "http://127.0.0.1:9";
        tp.platform().input = &fe.input();
        fe.attach(scene);
        hub.Load_Tavrik();
    }
    void open(int w, int h) {
        engine::Object* obj = hub.create_window(hub.window_photoshop_prefab);
        ASSERT_NE(obj, nullptr);
        win = obj->get_component<Tavrik_Window_Photoshop>();
        ASSERT_NE(win, nullptr);
        win->show(std::make_shared<const ImageRGBA>(photo(w, h)));
        win->UI->set_theme(hub.color_highlight);
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            scene.tick(1.0f / 60);
            fe.present();
        }
    }
    void keep(const ImageRGBA& shot, const std::string& name) {
        if (const char* dir = std::getenv("SDL_TEST_PNG_DIR")) {
            std::filesystem::create_directories(dir);
            std::string error;
            fe.save_png(std::filesystem::path(dir) / (name + ".png"), &error);
            EXPECT_TRUE(error.empty()) << error;
        }
        (void)shot;
    }
    // The problems layout_check reports, as text, or empty.
    std::string problems() {
        const engine::Json r = engine_sdl::layout_problems(scene, fe.fonts(), canvas);
        for (const char* kind : {"texts", "overlaps", "offscreen"}) {
            if (!r[kind].empty()) return r.dump();
        }
        return {};
    }
    // The rectangle an object was drawn in, in logical units, y up.
    engine::Rect rect_of(const std::string& name) {
        engine::Object* o = win->object().find_descendant(name);
        EXPECT_NE(o, nullptr) << name;
        return o ? o->world_rect() : engine::Rect{};
    }
    void check_look(const ImageRGBA& shot, const std::string& name) {
        SCOPED_TRACE(name);
        EXPECT_EQ(problems(), "");
        // The header carries the main colour.
        const engine::Rect head = rect_of("header");
        const Color32 main = hub.color_highlight;
        EXPECT_TRUE(near(shot.get(static_cast<int>(head.x + head.w - 120),
                                  static_cast<int>(head.y + head.h / 2)),
                         main))
            << "no main colour in the header";
        // The close button sits at the header's end, in both orientations.
        const engine::Rect close = rect_of("btn_close");
        EXPECT_NEAR(close.x + close.w, head.x + head.w - 24, 1);
        // The photo fills its preview rectangle, left half and right half.
        const engine::Rect pic = rect_of("rawImage_Photo");
        const int mid_y = static_cast<int>(pic.y + pic.h / 2);
        EXPECT_TRUE(near(shot.get(static_cast<int>(pic.x + pic.w * 0.25f), mid_y), kLeft));
        EXPECT_TRUE(near(shot.get(static_cast<int>(pic.x + pic.w * 0.75f), mid_y), kRight));
        EXPECT_TRUE(
            near(shot.get(static_cast<int>(pic.x + 4), static_cast<int>(pic.y + 4)), kLeft));
        EXPECT_TRUE(
            near(shot.get(static_cast<int>(pic.x + pic.w - 4), static_cast<int>(pic.y + pic.h - 4)),
                 kRight));
        keep(shot, name);
    }
};

TEST_F(PhotoshopLook, BothPanelsReadWellInPortraitAndLandscape) {
    struct Case {
        const char* name;
        int screen_w, screen_h;
        int photo_w, photo_h;
    };
    const Case cases[] = {
        {"photoshop_portrait", 720, 1280, 1280, 720},
        {"photoshop_landscape", 1280, 720, 720, 1280},
    };
    for (const Case& c : cases) {
        fe.resize(c.screen_w, c.screen_h);
        settle();
        open(c.photo_w, c.photo_h);
        ASSERT_FALSE(HasFatalFailure());
        const engine::Rect pic = rect_of("rawImage_Photo");
        EXPECT_NEAR(pic.w / pic.h, static_cast<float>(c.photo_w) / c.photo_h, 0.01f) << c.name;
        check_look(fe.capture(), std::string(c.name) + "_menu");

        // Brightness 50 keeps the photo as it is.
        win->btn_sel_tool_photo(0);
        win->slider_edit_photo->set_value(50);
        settle();
        check_look(fe.capture(), std::string(c.name) + "_value");
        win->close();
        settle();
    }
}

// The seed's language packs: the longest words must fit too.
TEST_F(PhotoshopLook, EveryLanguageFitsItsButtonsAndTitle) {
    std::ifstream f(DOCSTORE_DEMO_SEED, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    const engine::Json packs = engine::parse_json(text.str())["lang_app"];
    ASSERT_TRUE(packs.is_object());
    for (const auto& [lang, pack] : packs.items()) {
        for (const auto& [key, field] : pack.items()) {
            if (field.contains("stringValue"))
                tp.prefs().set_string(key, field["stringValue"].get<std::string>());
        }
        for (const engine::Vec2 screen : {engine::Vec2{720, 1280}, engine::Vec2{1280, 720}}) {
            fe.resize(static_cast<int>(screen.x), static_cast<int>(screen.y));
            settle();
            open(640, 480);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(problems(), "") << lang << " on the tool menu";
            win->btn_sel_tool_photo(1);
            settle();
            EXPECT_EQ(problems(), "") << lang << " on the value panel";
            keep(fe.capture(), "photoshop_" + lang + (screen.x > screen.y ? "_landscape" : ""));
            win->close();
            settle();
        }
    }
}

TEST_F(PhotoshopLook, TheScreenTurningUnderTheOpenWindow) {
    open(800, 800);
    ASSERT_FALSE(HasFatalFailure());
    fe.resize(1280, 720);
    settle();
    check_look(fe.capture(), "photoshop_turned_landscape");
    const engine::Rect pic = rect_of("rawImage_Photo");
    EXPECT_NEAR(pic.w, pic.h, 0.5f);
}

}  // namespace
