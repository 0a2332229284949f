// Text and marks read on what is drawn behind them whatever main colour the
// player picks: the game screen, a list box with its header and rows, a
// message dialog, the reward rules, the login, rating, sharing and app list
// windows, measured on the frame's pixels over
// a sweep of main colours (the theme list's range and the mixer's ends).
//
// SDL_TEST_PNG_DIR=<folder> keeps a picture of each window in each colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Tavrik.hpp"
#include "Tavrik_Box.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "engine_sdl/engine_sdl.hpp"
#include "scene/game_scene.hpp"
#include "sdl_fixture.hpp"

namespace {

using engine::Color32;
using engine::Json;

constexpr float kFrame = 1.0f / 60;

// Colours a player can end up with: the house colour, the dark purple that
// once hid every tip, the mixer's extremes and mid-tones where neither white
// nor black ink is far ahead, and draws from the theme list's 5..254 range.
std::vector<Color32> sweep() {
    std::vector<Color32> out = {
        {214, 51, 132, 255},  {122, 23, 147, 255}, {0, 0, 0, 255},     {255, 255, 255, 255},
        {128, 128, 128, 255}, {255, 230, 20, 255}, {255, 0, 0, 255},   {0, 160, 0, 255},
        {0, 0, 255, 255},     {0, 200, 220, 255},  {255, 140, 0, 255}, {200, 0, 100, 255},
        {118, 118, 118, 255}, {30, 10, 60, 255},
    };
    std::mt19937 rng(20260104);
    std::uniform_int_distribution<int> channel(5, 254);
    for (int i = 0; i < 12; ++i) {
        out.push_back({static_cast<std::uint8_t>(channel(rng)),
                       static_cast<std::uint8_t>(channel(rng)),
                       static_cast<std::uint8_t>(channel(rng)), 255});
    }
    return out;
}

std::string name_of(Color32 c) {
    return std::to_string(c.r) + "_" + std::to_string(c.g) + "_" + std::to_string(c.b);
}

struct ContrastSweep : ::testing::Test {
    engine_sdl::Frontend fe{sdl_test::headless_options()};
    engine::TestPlatform tp{7};
    engine::Scene scene{tp.platform()};
    app::Game_Scene game;

    ContrastSweep() {
        tp.platform().input = &fe.input();
        app::GameConfig config;
        config.make_picture = [this](const std::string& name, const std::string& emoji, int size) {
            engine::ImageRGBA img = engine_sdl::rasterize_emoji(fe.fonts(), emoji, size);
            return img.empty() ? engine::SpritePtr{} : engine::make_sprite(name, std::move(img));
        };
        game = app::build_game_scene(scene, config);
        // No interstitial between the windows measured here.
        game.hub->click_show_ads = 1 << 30;
        fe.attach(scene);
        run(2);  // past the intro
    }
    void run(float seconds) {
        for (float t = 0; t < seconds; t += kFrame) {
            scene.tick(kFrame);
            fe.present();
        }
    }
    void press(const std::string& path) {
        engine::Object* o = scene.find_path(path);
        ASSERT_NE(o, nullptr) << path;
        auto* b = o->get_component<engine::Button>();
        ASSERT_NE(b, nullptr) << path;
        b->press();
        run(0.5f);
    }
    // Every window on the hub's stack goes.
    void close_windows() {
        for (int i = static_cast<int>(game.hub->list_Window.size()) - 1; i >= 0; --i)
            game.hub->close_window(i);
        run(0.3f);
    }
    // What falls short under `root`, as text, or empty; `measured` is how many
    // texts and marks were measured.
    std::string shortfalls(const std::string& root, Color32 c, int* measured = nullptr) {
        engine::Object* o = scene.find_path(root);
        if (!o) return "no " + root;
        const Json r = engine_sdl::contrast_problems(fe, *o);
        if (measured) *measured = r["measured"].get<int>();
        if (const char* dir = std::getenv("SDL_TEST_PNG_DIR")) {
            std::filesystem::create_directories(dir);
            std::string name = root.substr(root.rfind('/') + 1) + "_" + name_of(c);
            for (char& ch : name) ch = ch == ' ' ? '_' : ch;
            fe.save_png(std::filesystem::path(dir) / ("contrast_" + name + ".png"));
        }
        std::string out;
        for (const Json& t : r["texts"]) out += t.dump() + "\n";
        // The pictographs of the top bar, the small buttons and the extension
        // buttons lie on the main colour in colours of their own: they are
        // measured as pictures, by the middle colour of their strokes, against
        // the face (or the plate) behind them.
        // A switch's knob on its track shows a state, not a picture.
        auto on_main = [](const Json& i, bool with_switches) {
            const std::string path = i["path"].get<std::string>();
            if (!with_switches && path.find("/switch/") != std::string::npos) return false;
            for (const char* part : {"/area_all_btn_extension/", "/small_buttons/", "/top_bar/"})
                if (path.find(part) != std::string::npos) return true;
            return false;
        };
        for (const Json& i : r["icons"])
            if (!on_main(i, true)) out += i.dump() + "\n";
        const Json p = engine_sdl::contrast_problems(fe, *o, true);
        for (const Json& i : p["icons"])
            if (on_main(i, false)) out += i.dump() + "\n";
        return out;
    }
};

TEST_F(ContrastSweep, TextsAndMarksReadOnEveryMainColour) {
    for (const Color32 c : sweep()) {
        SCOPED_TRACE(name_of(c));
        game.hub->change_main_color(c);
        run(0.2f);
        int measured = 0;
        EXPECT_EQ(shortfalls("Canvas/game_screen", c, &measured), "");
        EXPECT_GT(measured, 30);  // the screen's captions, numbers and signs

        press("Canvas/game_screen/top_bar/btn_setting");
        EXPECT_EQ(shortfalls("Canvas/Box Setting", c, &measured), "");
        // The header's title and mark, and every row's title and tip.
        EXPECT_GE(measured, 12);
        close_windows();

        game.hub->show_msg("Out of coins", "Open the shop for a free pack of coins.");
        run(0.5f);
        EXPECT_EQ(shortfalls("Canvas", c), "");
        close_windows();

        press("Canvas/game_screen/small_buttons/btn_show_reward_rules");
        EXPECT_EQ(shortfalls("Canvas", c, &measured), "");
        EXPECT_GE(measured, 10);
        close_windows();

        // Windows of their own: fields, text buttons on the main colour.
        // Windows of their own: fields, text buttons on the main colour, and
        // the loading window the app list waits in (no server answers here).
        const std::pair<const char*, int> openers[] = {{"top_bar/btn_user", 8},
                                                       {"small_buttons/btn_rate", 4},
                                                       {"small_buttons/btn_share", 3},
                                                       {"small_buttons/btn_tavrik_app", 1}};
        for (const auto& [opener, at_least] : openers) {
            SCOPED_TRACE(opener);
            press(std::string("Canvas/game_screen/") + opener);
            EXPECT_EQ(shortfalls("Canvas", c, &measured), "");
            EXPECT_GE(measured, at_least);
            close_windows();
        }
    }
}

}  // namespace
