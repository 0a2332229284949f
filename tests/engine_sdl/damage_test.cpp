// Frames that cost what changed: nothing drawn when nothing moved, only the
// damaged rectangles otherwise, over a cached layer of what stopped moving,
// and always the same pixels as a frame drawn whole.
#include <SDL.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sdl_fixture.hpp"

using namespace engine;
using namespace engine_sdl;

namespace {

// Drawn on a canvas that says it keeps nothing, a frame is drawn whole
// from the bottom, the plainest way there is.
struct PlainCanvas : SoftCanvas {
    PlainCanvas() : SoftCanvas(720, 1280) {}
    bool keeps_pixels() const override { return false; }
};

struct DamageTest : sdl_test::SceneFixture {
    PlainCanvas plain;
    Renderer plain_renderer{plain, fe.fonts()};

    // A frame drawn whole by a renderer of its own.
    ImageRGBA whole() {
        plain_renderer.draw(scene);
        return plain.to_image();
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
    // Where two frames differ, for a failure's message (y up).
    static std::string where_differing(const ImageRGBA& a, const ImageRGBA& b) {
        int x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                const Color32 p = a.get(x, y), q = b.get(x, y);
                if (p.r == q.r && p.g == q.g && p.b == q.b) continue;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
        if (x1 < 0) return "nowhere";
        return "x " + std::to_string(x0) + ".." + std::to_string(x1) + ", y " + std::to_string(y0) +
               ".." + std::to_string(y1);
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

// What a change damages is where the thing draws, not its whole box: a
// line its segments, a ring its corners and sides, the content of a scroll
// view its view.
TEST_F(DamageTest, AChangeDamagesWhereItDraws) {
    // A line in three steps over a box of 600 x 400 units.
    auto& lr = add("line").add_component<LineRenderer>();
    lr.positions = {{-3, 2, 0}, {0, 2, 0}, {0, -2, 0}, {3, -2, 0}};
    lr.start_width = lr.end_width = 0.1f;
    lr.enabled = false;
    auto& ring = panel("ring", {60, 100, 600, 400}, {1, 1, 0, 0.3f});
    ring.outline = 12;
    ring.corner_radius = 36;
    auto& view = box("view", {200, 900, 300, 200});
    auto& scroll = view.add_component<ScrollRect>();
    auto& content = box("content", {0, 0, 300, 1200}, &view);
    scroll.content = &content;
    panel("row", {0, 0, 300, 100}, {1, 0.5f, 0, 1}, &content);
    panel("row", {0, 600, 300, 100}, {0, 0.5f, 1, 1}, &content);
    settle(10);
    struct Case {
        const char* what;
        std::function<void()> change;
        SDL_Point hit, miss;  // output pixels, y down
        std::int64_t most;    // damaged pixels at most
    };
    const std::vector<Case> cases = {
        // The steps are damaged; the corners of their box away from them are not.
        {"a line shown", [&] { lr.enabled = true; }, {360, 640}, {150, 780}, 600 * 400 / 4},
        {"a ring's alpha", [&] { ring.color.a = 0.8f; }, {60, 980}, {360, 980}, 600 * 400 / 5},
        // Its content runs far above the view; only the view is damaged.
        {"a scroll",
         [&] { scroll.set_vertical_normalized_position(0.5f); },
         {350, 280},
         {350, 120},
         300 * 200},
    };
    for (const Case& c : cases) {
        c.change();
        scene.tick(1.0f / 60);
        const std::vector<SDL_Rect> rects = fe.renderer().draw_changes(scene);
        std::int64_t pixels = 0;
        bool hit = false, miss = false;
        for (const SDL_Rect& r : rects) {
            pixels += static_cast<std::int64_t>(r.w) * r.h;
            hit = hit || SDL_PointInRect(&c.hit, &r);
            miss = miss || SDL_PointInRect(&c.miss, &r);
        }
        EXPECT_TRUE(hit) << c.what;
        EXPECT_FALSE(miss) << c.what;
        EXPECT_LE(pixels, c.most) << c.what;
        EXPECT_EQ(differing(kept(), whole()), 0) << c.what;
    }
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

// A card that moves holds the cached layer down where it goes; when it
// goes (hidden or destroyed), the panels over its place still show.
TEST_F(DamageTest, WhatLiesOverAMovingItemThatGoesStillShows) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "hidden");
        Object& root = box("case", {0, 0, 720, 1280});
        panel("backdrop", {0, 0, 720, 1280}, {0.1f, 0.05f, 0.2f, 1}, &root);
        auto& card = panel("card", {100, 300, 200, 200}, {0.2f, 0.8f, 0.3f, 1}, &root);
        for (int k = 0; k < 5; ++k) {
            panel("over_" + std::to_string(k), {120.0f + 40 * k, 320, 60, 300},
                  {1, 0.2f * k, 0.5f, 0.5f}, &root);
        }
        settle(90);
        for (int i = 0; i < 40; ++i) {
            card.object().rect.anchored_position.x += 4;
            scene.tick(1.0f / 60);
            ASSERT_EQ(differing(kept(), whole()), 0) << "moving " << i;
        }
        if (destroy) {
            card.object().destroy();
        } else {
            card.object().set_active(false);
        }
        for (int i = 0; i < 70; ++i) {
            scene.tick(1.0f / 60);
            ASSERT_EQ(differing(kept(), whole()), 0) << "after " << i;
        }
        root.destroy();
        settle(1);
    }
}

// Bursts of random changes between quiet spells, in which the cached layer
// forms and grows over what stopped: every frame drawn piecemeal shows the
// pixels of one drawn whole.
TEST_F(DamageTest, RandomChangesKeepEveryFrameAsAWholeFrame) {
    std::mt19937 rng(20241224);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto real = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    panel("backdrop", {0, 0, 720, 1280}, {0.1f, 0.05f, 0.2f, 1});
    // The pulsing ring under everything, as the game's glow.
    auto& glow = panel("glow", {60, 300, 600, 500}, {1, 0.8f, 0.2f, 0.3f});
    glow.outline = 12;
    glow.corner_radius = 36;
    std::vector<Object*> things;
    Object& group = box("group", {100, 350, 520, 400});
    for (int i = 0; i < 20; ++i) {
        Object* parent = i % 3 == 0 ? &group : canvas;
        const Rect r{real(0, 600), real(0, 1150), real(40, 200), real(40, 200)};
        Object& o = box("thing_" + std::to_string(i), r, parent);
        switch (i % 5) {
            case 0:
                o.add_component<Image>().color = {real(0, 1), real(0, 1), real(0, 1), 1};
                break;
            case 1: {
                auto& img = o.add_component<Image>();
                img.color = {real(0, 1), real(0, 1), 1, 0.6f};
                img.corner_radius = 20;
                img.shadow = i % 2 == 0;
                break;
            }
            case 2: {
                auto& t = o.add_component<Text>();
                t.text = "Coins " + std::to_string(i * 37);
                t.font_size = 36;
                break;
            }
            case 3: {
                auto& img = o.add_component<Image>();
                img.sprite = make_emoji_sprite("seven", "7\xEF\xB8\x8F\xE2\x83\xA3");
                img.preserve_aspect = true;
                break;
            }
            default: {
                auto& img = o.add_component<Image>();
                img.color = {0.2f, 1, 0.4f, 0.8f};
                img.outline = 6;
                img.corner_radius = 12;
                break;
            }
        }
        things.push_back(&o);
    }
    auto& view = box("view", {380, 60, 300, 240});
    view.add_component<ScrollRect>();
    auto& content = box("content", {0, 0, 300, 720}, &view);
    for (int k = 0; k < 6; ++k) {
        panel("row_" + std::to_string(k), {0, k * 120.0f, 300, 100}, {1, 0.5f, 0.1f * k, 1},
              &content);
    }
    auto& lr = add("line").add_component<LineRenderer>();
    lr.positions = {{-3, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {3, 1, 0}};
    lr.start_width = lr.end_width = 0.15f;

    auto change = [&] {
        Object& o = *things[static_cast<std::size_t>(pick(static_cast<int>(things.size())))];
        switch (pick(9)) {
            case 0:
                o.rect.anchored_position.x += real(-80, 80);
                o.rect.anchored_position.y += real(-80, 80);
                break;
            case 1:
                if (auto* img = o.get_component<Image>()) img->color.a = real(0.2f, 1);
                break;
            case 2:
                o.set_active(!o.active_self());
                break;
            case 3:
                o.set_as_last_sibling();
                break;
            case 4:
                o.rect.local_scale = {real(0.7f, 1.4f), real(0.7f, 1.4f), 1};
                break;
            case 5:
                o.rect.rotation = real(-30, 30);
                break;
            case 6:
                if (auto* t = o.get_component<Text>())
                    t->text = "Won " + std::to_string(pick(5000));
                break;
            case 7:
                content.rect.anchored_position.y = real(0, 480);
                break;
            default:
                lr.positions[1].y = real(-2, 2);
                break;
        }
    };
    for (int frame = 0; frame < 480; ++frame) {
        // 40 busy frames, then 80 quiet ones.
        const bool busy = frame % 120 < 40;
        if (busy) {
            for (int k = pick(4); k > 0; --k) change();
            if (pick(12) == 0) {
                Object& late = box("late", {real(0, 600), real(0, 1150), 90, 90});
                late.add_component<Image>().color = {1, 1, 1, 0.5f};
                things.push_back(&late);
            }
            if (pick(16) == 0 && things.size() > 8) {
                const std::size_t at =
                    static_cast<std::size_t>(pick(static_cast<int>(things.size())));
                if (things[at]->parent() == canvas) {
                    things[at]->destroy();
                    things.erase(things.begin() + static_cast<std::ptrdiff_t>(at));
                }
            }
        }
        // Every other spell the ring rests too, and the layer takes everything.
        if (frame % 240 >= 120 && frame % 3 == 0)
            glow.color.a = 0.3f + 0.2f * std::sin(frame * 0.1f);
        if (busy && frame % 7 == 0)
            glow.object().rect.local_scale = {1 + real(0, 0.03f), 1 + real(0, 0.03f), 1};
        scene.tick(1.0f / 60);
        const ImageRGBA a = kept(), b = whole();
        ASSERT_EQ(differing(a, b), 0) << "frame " << frame << " at " << where_differing(a, b);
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
