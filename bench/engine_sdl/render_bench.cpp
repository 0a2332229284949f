// One frame of a game-like screen (720 x 1280, some 260 objects: panels with
// rounded corners and shadows, texts, emoji symbols, buttons, pay lines and a
// clipped list) ticked and drawn in software into memory: on our own canvas
// (what headless runs and windows without a graphics card use), and for
// comparison through SDL's software renderer.
// Target: under 4 ms a frame in a release build.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "engine_sdl/engine_sdl.hpp"

using namespace engine;

namespace {

// Moves its object down and wraps it, like a symbol on a spinning reel.
struct Reel : Component {
    // Units a second: at the benches' fixed step of 0.016 s a cell moves 14.4 units a tick.
    float speed = 900;
    void update(float dt) override {
        // A reference into the object's own rect, so the changes below move the object itself.
        auto& p = object().rect.anchored_position;
        p.y -= speed * dt;
        // One addition is enough because a step is far shorter than 360: from -110 a tick leads to
        // -124.4, which wraps to 235.6. A much larger dt or speed could leave the cell below the
        // limit after the wrap.
        if (p.y < -120) p.y += 360;
    }
};

// With tick set, a new string goes into the label on each update, so one text on the screen
// differs from frame to frame; with it off the text stays as it was.
struct Counter : Component {
    Text* text = nullptr;
    int value = 1000;
    bool tick = false;
    void update(float) override {
        if (tick && text) text->text = std::to_string(++value);
    }
};

const char* kSymbols[] = {"\xF0\x9F\x8D\x92", "\xF0\x9F\x8D\x8B", "\xF0\x9F\x8D\x8A",
                          "\xF0\x9F\x8D\x87", "\xF0\x9F\x8D\x89", "\xF0\x9F\x94\x94",
                          "\xE2\xAD\x90",     "\xF0\x9F\x92\x8E", "7\xEF\xB8\x8F\xE2\x83\xA3"};

// Builds the whole screen in its constructor and owns what is needed to draw it. Member order
// matters: scene is initialised from tp, and soft is declared before the renderer that may draw on
// it, so it is also destroyed later.
struct Screen {
    TestPlatform tp;
    Scene scene{tp.platform()};
    SDL_Surface* surface = nullptr;
    SDL_Renderer* sdl = nullptr;
    engine_sdl::SoftCanvas soft{720, 1280};
    std::unique_ptr<engine_sdl::Fonts> fonts;
    std::unique_ptr<engine_sdl::Renderer> renderer;
    Counter* counter = nullptr;
    // Kept by hand: add() counts what it creates, and code that calls scene.create directly has to
    // adjust the number itself.
    int objects = 0;

    // The rect is x, y, width and height inside the parent, with y growing upward: the status bar
    // at y 1184 is near the top of the 1280 high screen.
    Object& add(Object& parent, const std::string& name, Rect r) {
        auto& o = scene.create(name, &parent);
        o.rect.place({0, 0}, {r.w, r.h}, {r.x, r.y}, {0, 0});
        ++objects;
        return o;
    }
    Image& panel(Object& parent, const std::string& name, Rect r, Color c, float radius = 0,
                 bool shadow = false) {
        auto& img = add(parent, name, r).add_component<Image>();
        img.color = c;
        img.corner_radius = radius;
        img.shadow = shadow;
        return img;
    }
    Text& label(Object& parent, const std::string& s, Rect r, int size, bool bold = false) {
        auto& t = add(parent, "label", r).add_component<Text>();
        t.text = s;
        t.font_size = size;
        t.bold = bold;
        return t;
    }
    void button(Object& parent, const std::string& name, Rect r, const char* icon,
                const char* text) {
        // Half the height as radius makes a square button round: 80 x 80 gets a radius of 40.
        auto& bg = panel(parent, name, r, {0.85f, 0.2f, 0.55f, 1}, r.h / 2, true);
        bg.object().add_component<Button>().target_image = &bg;
        // Centred across the button with its top edge 12 below the button's: in the 192 high spin
        // button it spans y 132 to 180, clear of the caption at 4 to 32.
        auto& ic = panel(bg.object(), "icon", {r.w / 2 - 24, r.h - 60, 48, 48}, Color::white());
        ic.sprite = make_emoji_sprite(name, icon);
        if (text) label(bg.object(), text, {0, 4, r.w, 28}, 24);
    }

    explicit Screen(bool sdl_software) {
        fonts = std::make_unique<engine_sdl::Fonts>();
        if (sdl_software) {
            // SDL's software renderer draws straight into this surface, so the surface has to
            // outlive it.
            surface = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_ARGB8888);
            sdl = SDL_CreateSoftwareRenderer(surface);
            renderer = std::make_unique<engine_sdl::Renderer>(sdl, *fonts);
        } else {
            renderer = std::make_unique<engine_sdl::Renderer>(soft, *fonts);
        }

        auto& canvas = scene.create("Canvas");
        canvas.rect.stretch();
        panel(canvas, "background", {0, 0, 720, 1280}, {0.09f, 0.06f, 0.2f, 1})
            .object()
            .rect.stretch();
        // Status bar.
        button(canvas, "btn_user", {24, 1184, 80, 80}, "\xF0\x9F\x91\xA4", nullptr);
        label(canvas, "Lucky Slots", {120, 1184, 384, 80}, 40, true);
        button(canvas, "btn_shop", {520, 1184, 80, 80}, "\xF0\x9F\x9B\x92", nullptr);
        button(canvas, "btn_settings", {616, 1184, 80, 80}, "\xE2\x9A\x99\xEF\xB8\x8F", nullptr);
        const char* stats[] = {"COINS", "BEST WIN", "SPINS"};
        for (int i = 0; i < 3; ++i) {
            // Panels of 208 at a pitch of 232 start at 24, 256 and 488; the last ends at 696,
            // which leaves the same 24 at the right edge.
            auto& p = panel(canvas, "stat", {24.0f + i * 232, 1080, 208, 88},
                            {0.12f, 0.1f, 0.23f, 1}, 16, true);
            label(p.object(), stats[i], {0, 48, 208, 32}, 24);
            auto& v = label(p.object(), "1000", {0, 8, 208, 40}, 32, true);
            // Only the first panel counts, so the changing_text variant alters exactly one label a
            // frame.
            if (i == 0) {
                counter = &p.object().add_component<Counter>();
                counter->text = &v;
            }
        }
        auto& msg = panel(canvas, "msg", {24, 936, 672, 128}, {0.12f, 0.1f, 0.23f, 1}, 24);
        msg.outline = 3;
        label(canvas, "Waiting for the prize draw", {40, 1000, 640, 56}, 32, true);
        label(canvas, "Welcome, and good luck!", {40, 944, 640, 48}, 28);
        // The board: 5 reels of 3 visible symbols plus one moving in.
        auto& frame = panel(canvas, "board", {80, 520, 560, 400}, {1, 0.8f, 0.4f, 1}, 32, true);
        auto& glass =
            panel(frame.object(), "glass", {12, 12, 536, 376}, {0.05f, 0.05f, 0.1f, 1}, 24);
        // Each layer is inset by 12 on all sides: 560 x 400, then 536 x 376, then 512 x 352. The
        // last size has to match the cell grid below.
        auto& reels = add(glass.object(), "reels", {12, 12, 512, 352});
        reels.add_component<ScrollRect>();  // clips the symbols
        for (int c = 0; c < 5; ++c) {
            for (int r = 0; r < 4; ++r) {
                // Five columns fill the width exactly (4 * 104 + 96 = 512) and three rows the
                // height (2 * 120 + 112 = 352). The fourth row starts at 360, just outside the
                // clip, and comes in as the cells move.
                auto& cell = panel(reels, "cell", {c * 104.0f, r * 120.0f, 96, 112},
                                   {0.95f, 0.95f, 1, 1}, 12);
                // Reel sits on the cell, and the symbol is its child, so both move together.
                cell.object().add_component<Reel>();
                auto& sym = panel(cell.object(), "symbol", {8, 8, 80, 96}, Color::white());
                // The 9 must equal the length of kSymbols. The index runs on from column to
                // column: column 2, row 1 gives 9 % 9 = 0, the first symbol again.
                sym.sprite = make_emoji_sprite("s", kSymbols[(c * 4 + r) % 9]);
            }
        }
        // Pay-line markers on both sides and three lit lines.
        for (int i = 0; i < 9; ++i) {
            // The two columns span x 16 to 64 and 656 to 704, each 16 away from the board, which
            // covers 80 to 640.
            for (float x : {16.0f, 656.0f}) {
                auto& m = panel(canvas, "marker", {x, 880.0f - i * 40, 48, 32},
                                {0.3f + i * 0.07f, 0.8f - i * 0.05f, 0.4f, 1}, 16);
                label(m.object(), std::to_string(i + 1), {0, 0, 48, 32}, 24, true);
            }
        }
        for (int l = 0; l < 3; ++l) {
            auto& lr = add(canvas, "line", {0, 0, 1, 1}).add_component<LineRenderer>();
            for (int k = 0; k < 5; ++k) {
                // A zigzag in much smaller units than the rects: the step of 1.04 is a hundredth
                // of the cells' pitch of 104. For the first line y alternates between -1.0 and
                // -0.2.
                lr.positions.push_back(
                    {-2.1f + k * 1.04f, -0.6f + l * 1.2f + ((k % 2) ? 0.4f : -0.4f), 0});
            }
            lr.start_width = lr.end_width = 0.08f;
            lr.start_color = lr.end_color = {1, 0.3f + l * 0.3f, 0.2f, 0.9f};
        }
        // Steppers, spin and the row of small buttons.
        for (int i = 0; i < 2; ++i) {
            auto& s = panel(canvas, "stepper", {24.0f + i * 344, 400, 328, 104},
                            {0.12f, 0.1f, 0.23f, 1}, 16, true);
            label(s.object(), i ? "LINES" : "BET", {0, 56, 328, 32}, 24);
            label(s.object(), i ? "9" : "10", {0, 8, 328, 48}, 36, true);
            // The button is at the right end of the first stepper and the left end of the second,
            // so both are near the middle of the screen, at x 280 and 384.
            button(s.object(), "step", {i ? 16.0f : 256.0f, 24, 56, 56},
                   i ? "\xE2\x9E\x96" : "\xE2\x9E\x95", nullptr);
        }
        button(canvas, "btn_spin", {264, 192, 192, 192}, "\xF0\x9F\x8E\xB0", "SPIN");
        button(canvas, "btn_auto", {528, 224, 128, 128}, "\xF0\x9F\x94\x81", "AUTO");
        const char* small[][2] = {{"\xF0\x9F\x93\x9C", "Rules"},
                                  {"\xF0\x9F\x8F\x86", "Rank"},
                                  {"\xE2\xAD\x90", "Rate"},
                                  {"\xF0\x9F\x93\xA4", "Share"},
                                  {"\xF0\x9F\x8E\xAE", "Apps"}};
        for (int i = 0; i < 5; ++i) {
            button(canvas, small[i][1], {48.0f + i * 128, 48, 112, 120}, small[i][0], small[i][1]);
        }
        // A leaderboard list scrolled inside a dialog, mostly out of view.
        auto& dialog =
            panel(canvas, "dialog", {48, 260, 624, 640}, {0.12f, 0.1f, 0.23f, 0.97f}, 24, true);
        auto& view = add(dialog.object(), "view", {16, 16, 592, 520});
        auto& sr = view.add_component<ScrollRect>();
        auto& content = scene.create("content", &view);
        // Anchored along the view's top edge with the pivot at the top, so added height extends
        // the list downward and the first row stays in place.
        content.rect.anchor_min = {0, 1};
        content.rect.anchor_max = {1, 1};
        content.rect.pivot = {0.5f, 1};
        auto& lg = content.add_component<LayoutGroup>();
        lg.spacing = 8;
        // Lets the content take its height from the rows: 40 of 72 with gaps of 8 make 3192 before
        // any padding, against a view of 520, so about seven rows show at once.
        lg.fit_content = true;
        sr.content = &content;
        for (int i = 0; i < 40; ++i) {
            auto& row = scene.create("row", &content);
            row.rect.size_delta = {0, 72};
            auto& bg = row.add_component<Image>();
            bg.color = {1, 1, 1, 0.08f};
            bg.corner_radius = 12;
            row.add_component<Button>().target_image = &bg;
            // Each row has its own strings, such as "2. Player 37" and "98766" for i = 1, so no
            // two labels of the list share a text.
            label(row, std::to_string(i + 1) + ". Player " + std::to_string(i * 37 % 101),
                  {16, 0, 400, 72}, 28);
            label(row, std::to_string(100000 - i * 1234), {420, 0, 160, 72}, 28, true);
            // The row came straight from scene.create, which add() did not count; its two labels
            // are already in the total.
            objects += 1;
        }
        label(dialog.object(), "Leaderboard", {16, 560, 592, 64}, 36, true);
        objects += 4;

        scene.tick(0.016f);
        draw();  // fills the caches, as the frames before would have
    }
    // The renderer goes first because it was built on the fonts and, in SDL mode, on the SDL
    // renderer. That in turn goes before the surface it draws into. Left to the members' own
    // destructors, the renderer would be destroyed after its SDL handles.
    ~Screen() {
        renderer.reset();
        fonts.reset();
        if (sdl) SDL_DestroyRenderer(sdl);
        if (surface) SDL_FreeSurface(surface);
    }
    // The flush is part of the frame, so drawing the canvas may still have queued is counted in
    // the time measured.
    void draw() {
        renderer->draw(scene);
        renderer->canvas().flush();
    }
};

void BM_Frame(benchmark::State& state) {
    Screen s(false);
    // Set after the constructor's warm-up tick, so the label still reads 1000 here and the first
    // measured frame shows 1001.
    s.counter->tick = state.range(0) != 0;
    for (auto _ : state) {
        // A fixed step instead of real elapsed time keeps the animation the same on fast and slow
        // machines.
        s.scene.tick(0.016f);
        s.draw();
    }
    state.counters["objects"] = s.objects;
    state.counters["drawn"] = s.renderer->stats().items;
}
BENCHMARK(BM_Frame)->ArgName("changing_text")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The counter's tick stays off, so the figure to compare with is BM_Frame's changing_text:0.
void BM_FrameSdlSoftwareRenderer(benchmark::State& state) {
    Screen s(true);
    for (auto _ : state) {
        s.scene.tick(0.016f);
        s.draw();
    }
}
BENCHMARK(BM_FrameSdlSoftwareRenderer)->Unit(benchmark::kMillisecond);

void BM_BuildFrame(benchmark::State& state) {
    Screen s(false);
    // The scene is not ticked between iterations, so each one builds from the same state and
    // neither updates nor drawing are included.
    for (auto _ : state) benchmark::DoNotOptimize(engine_sdl::build_frame(s.scene));
}
BENCHMARK(BM_BuildFrame)->Unit(benchmark::kMicrosecond);

void BM_HitTest(benchmark::State& state) {
    Screen s(false);
    // Built once outside the loop, so only the lookups are timed.
    engine_sdl::Frame f = engine_sdl::build_frame(s.scene);
    float y = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine_sdl::hit_test(f, {360, y}));
        // Walks up the middle of the screen in steps of 7, from 0 to 1281 and back to 0, so the
        // average covers both crowded and sparse heights.
        y = y > 1280 ? 0 : y + 7;
    }
}
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);

// An 8 MB stored text in a label of the exit window's size (wrapped, shrunk to fit): only its
// shown part is laid out. Words, one word without spaces, and lines of two-byte letters.
// Target: well under a frame's worth (16 ms) for each.
void BM_LayoutHugeLabel(benchmark::State& state) {
    // Static, so the three variants and the library's repeated calls share one set of fonts
    // instead of setting it up again.
    static engine_sdl::Fonts fonts;
    const std::string unit = state.range(0) == 0   ? "lorem ipsum "
                             : state.range(0) == 1 ? "a"
                                                   : "\xc3\xa9\xc3\xa9\n";
    std::string text;
    // Text is appended in whole units, so a two-byte letter is never cut in half; the five-byte
    // unit ends at 8,388,610 bytes, slightly over 8 MiB.
    text.reserve(8u << 20);
    while (text.size() < (8u << 20)) text += unit;
    engine_sdl::TextStyle style;
    style.font_size = 36;
    style.min_font_size = 14;
    std::size_t chars = 0;
    for (auto _ : state) {
        auto l = engine_sdl::layout_text(fonts, text, style, {600, 400}, 1.5f);
        chars = l.chars;
        benchmark::DoNotOptimize(l);
    }
    // Shows whether layout stopped early: a count near the text's full length would mean that all
    // of it was laid out.
    state.counters["chars_laid_out"] = static_cast<double>(chars);
}
BENCHMARK(BM_LayoutHugeLabel)
    ->ArgName("words_word_lines")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
