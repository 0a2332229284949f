// Frames that cost what changed: nothing drawn when nothing moved, only the
// damaged rectangles otherwise, over a cached layer of what stopped moving,
// and always the same pixels as a frame drawn whole.
#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "sdl_fixture.hpp"

using namespace engine;
using namespace engine_sdl;

namespace {

struct DamageTest : sdl_test::SceneFixture {
    // A frame drawn whole by a renderer of its own.
    ImageRGBA whole() {
        SoftCanvas c(720, 1280);
        Renderer r(c, fe.fonts());
        r.draw(scene);
        return c.to_image();
    }
    // The front-end's pixels as its last frames left them.
    ImageRGBA kept() {
        fe.present();
        return fe.window_pixels();
    }
    static int differing(const ImageRGBA& a, const ImageRGBA& b) {
        int n = 0;
        for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
            n += a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] ||
                 a.pixels[i + 2] != b.pixels[i + 2];
        }
        return n;
    }
    void settle(int frames) {
        for (int i = 0; i < frames; ++i) {
            scene.tick(1.0f / 60);
            fe.present();
        }
    }
};

TEST_F(DamageTest, NothingMovedDrawsNothingAndAChangeDrawsItsPlaceOnly) {
    auto& a = panel("a", {40, 40, 200, 100}, {1, 0, 0, 1});
    auto& t = box("t", {40, 600, 640, 80}).add_component<Text>();
    t.text = "Balance 1000";
    EXPECT_TRUE(fe.present());
    for (int i = 0; i < 3; ++i) {
        scene.tick(1.0f / 60);
        EXPECT_FALSE(fe.present()) << "frame " << i;
        EXPECT_EQ(fe.renderer().stats().items, 0);
        EXPECT_EQ(fe.renderer().stats().pixels, 0);
    }
    a.color = {0, 1, 0, 1};
    EXPECT_TRUE(fe.present());
    const DrawStats s = fe.renderer().stats();
    EXPECT_GE(s.pixels, 200 * 100);
    EXPECT_LT(s.pixels, 720 * 1280 / 20);
    // A move damages where it was and where it is.
    a.object().rect.anchored_position.x += 300;
    const auto& rects = fe.renderer().draw_changes(scene);
    SDL_Point was{100, 1280 - 90}, now{400, 1280 - 90};
    bool old_seen = false, new_seen = false;
    for (const SDL_Rect& r : rects) {
        old_seen = old_seen || SDL_PointInRect(&was, &r);
        new_seen = new_seen || SDL_PointInRect(&now, &r);
    }
    EXPECT_TRUE(old_seen);
    EXPECT_TRUE(new_seen);
}

TEST_F(DamageTest, PartialFramesMatchAFrameDrawnWhole) {
    // Layers that stay (a full-screen backdrop, panels) under things that change.
    panel("backdrop", {0, 0, 720, 1280}, {0.1f, 0.05f, 0.2f, 1});
    auto& glow = panel("glow", {0, 700, 720, 580}, {0.8f, 0.2f, 0.6f, 0.3f});
    auto& card = panel("card", {60, 200, 600, 400}, {0.2f, 0.3f, 0.6f, 0.9f});
    card.corner_radius = 32;
    card.shadow = true;
    auto& ring = panel("ring", {80, 220, 560, 360}, {1, 1, 0, 0.2f});
    ring.outline = 12;
    ring.corner_radius = 36;
    auto& sym = panel("sym", {100, 300, 120, 120}, Color::white());
    sym.sprite = make_emoji_sprite("seven", "7\xEF\xB8\x8F\xE2\x83\xA3");
    auto& label = box("label", {60, 900, 600, 100}).add_component<Text>();
    label.text = "Coins 1000";
    label.font_size = 48;
    auto& lr = add("line").add_component<LineRenderer>();
    lr.positions = {{-3, -4, 0}, {0, -2, 0}, {3, -4, 0}};
    lr.start_width = lr.end_width = 0.2f;
    lr.enabled = false;
    auto& top = panel("top", {500, 1000, 120, 120}, {0, 1, 0.5f, 1});
    auto& view = box("view", {300, 650, 300, 200});
    view.add_component<ScrollRect>();
    auto& content = box("content", {0, 0, 300, 600}, &view);
    panel("row", {0, 0, 300, 100}, {1, 0.5f, 0, 1}, &content);

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"nothing", [] {}},
        {"a ring's alpha", [&] { ring.color.a = 0.6f; }},
        {"a text", [&] { label.text = "Coins 990 \xE2\xAD\x90"; }},
        {"a move", [&] { sym.object().rect.anchored_position.x += 230; }},
        {"a scale",
         [&] {
             sym.object().rect.local_scale = {1.3f, 1.3f, 1};
         }},
        {"a turn", [&] { top.object().rect.rotation = 20; }},
        {"a line shown", [&] { lr.enabled = true; }},
        {"a line moved", [&] { lr.positions[1].y = -1; }},
        {"a layer's colour",
         [&] {
             glow.color = {0.2f, 0.8f, 0.6f, 0.5f};
         }},
        {"an object gone", [&] { top.object().set_active(false); }},
        {"an object back", [&] { top.object().set_active(true); }},
        {"an order change", [&] { card.object().set_as_last_sibling(); }},
        {"a new object",
         [&] {
             panel("late", {10, 1100, 80, 80}, {1, 1, 1, 0.5f});
         }},
        {"a scroll", [&] { content.rect.anchored_position.y += 50; }},
        {"a destroyed object", [&] { sym.object().destroy(); }},
        {"the backdrop",
         [&] {
             scene.find_path("Canvas/backdrop")->get_component<Image>()->color = {0, 0, 0.3f, 1};
         }},
    };
    settle(90);  // the layers form
    for (const Step& s : steps) {
        s.change();
        scene.tick(1.0f / 60);
        EXPECT_EQ(differing(kept(), whole()), 0) << "after " << s.what;
        settle(70);  // the cached layer forms again
        EXPECT_EQ(differing(kept(), whole()), 0) << "settled after " << s.what;
    }
}

TEST_F(DamageTest, AChangeInsideTheLayerKeepsTheRestOfIt) {
    // A counter inside the cached layer changes now and then while a card
    // above it moves every frame, partly over the counter.
    panel("backdrop", {0, 0, 720, 1280}, {0.1f, 0.05f, 0.2f, 1});
    panel("glow", {0, 300, 720, 700}, {0.8f, 0.2f, 0.6f, 0.3f});
    auto& counter = box("counter", {60, 900, 600, 100}).add_component<Text>();
    counter.text = "Coins 1000";
    counter.font_size = 48;
    auto& card = panel("card", {40, 200, 160, 160}, {0.2f, 0.8f, 0.3f, 0.8f});
    card.corner_radius = 24;
    auto move = [&](float dy) { card.object().rect.anchored_position.y += dy; };
    for (int i = 0; i < 90; ++i) {
        move(i % 2 ? 2.0f : -2.0f);
        scene.tick(1.0f / 60);
        fe.present();
    }
    for (int step = 0; step < 24; ++step) {
        if (step % 6 == 0) counter.text = "Coins " + std::to_string(990 - step);
        // Up over the counter and back, a frame at a time.
        move(step < 12 ? 60.0f : -60.0f);
        scene.tick(1.0f / 60);
        EXPECT_EQ(differing(kept(), whole()), 0) << "step " << step;
        if (step % 6 == 1 && step < 12) {
            // The card alone, away from the counter, is drawn over the layer:
            // the backdrop and the glow under it are not drawn again.
            EXPECT_LE(fe.renderer().stats().items, fe.renderer().stats().rects) << "step " << step;
        }
    }
}

TEST_F(DamageTest, AWindowDrawnInSoftwareShowsTheSamePixels) {
    FrontendOptions o = sdl_test::headless_options();
    o.headless = false;
    o.software = true;
    o.width = 360;
    o.height = 640;
    // The dummy driver: a window without a display or a GL stack.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    struct Reset {
        ~Reset() { SDL_ResetHint(SDL_HINT_VIDEODRIVER); }
    } reset;
    Frontend win(o);
    Scene s2(tp.platform());
    win.attach(s2);
    auto& c = s2.create("Canvas");
    c.rect.stretch();
    auto& p = s2.create("p", &c);
    p.rect.place({0, 0}, {200, 200}, {100, 100}, {0, 0});
    auto& img = p.add_component<Image>();
    img.color = {1, 0, 0, 1};
    EXPECT_EQ(win.renderer_name(), "software");
    EXPECT_TRUE(win.present());
    EXPECT_FALSE(win.present());
    p.rect.anchored_position.x += 300;
    EXPECT_TRUE(win.present());
    const ImageRGBA shown = win.window_pixels();
    // Where the panel went, and not where it was (half size: 360 x 640).
    EXPECT_GT(shown.get(200, 100).r, 200);
    EXPECT_LT(shown.get(75, 100).r, 60);
}

}  // namespace
