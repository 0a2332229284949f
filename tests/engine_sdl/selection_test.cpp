// The selected object (keyboard and gamepad focus) is drawn larger, over its
// neighbours, inside a ring that stands out on any face and any screen, and
// frames that cost what changed repaint it as a frame drawn whole does.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sdl_fixture.hpp"

using namespace engine;
using namespace engine_sdl;

namespace {

// Relative luminance and contrast ratio as the web's accessibility rules
// define them.
double luminance(Color32 c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}
double contrast(Color32 a, Color32 b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
int distance(Color32 a, Color32 b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

struct PlainCanvas : SoftCanvas {
    PlainCanvas() : SoftCanvas(720, 1280) {}
    bool keeps_pixels() const override { return false; }
};

struct SelectionTest : sdl_test::SceneFixture {
    PlainCanvas plain;
    Renderer plain_renderer{plain, fe.fonts()};

    // A button whose face is its own plain image.
    Object& button(const std::string& name, Rect r, Color face, float radius = 16,
                   Object* parent = nullptr) {
        Image& img = panel(name, r, face, parent);
        img.corner_radius = radius;
        auto& b = img.object().add_component<Button>();
        b.target_image = &img;
        return img.object();
    }
    ImageRGBA whole() {
        plain_renderer.draw(scene);
        return plain.to_image();
    }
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
    // The pixels of the band `from` to `to` units outside `r` on the middle
    // of each of its sides: left, right, bottom, top.
    static std::vector<std::vector<Color32>> around(const ImageRGBA& img, Rect r, int from,
                                                    int to) {
        std::vector<std::vector<Color32>> out(4);
        const int cx = static_cast<int>(r.x + r.w / 2), cy = static_cast<int>(r.y + r.h / 2);
        for (int d = from; d <= to; ++d) {
            out[0].push_back(img.get(static_cast<int>(r.x) - d, cy));
            out[1].push_back(img.get(static_cast<int>(r.x + r.w) - 1 + d, cy));
            out[2].push_back(img.get(cx, static_cast<int>(r.y) - d));
            out[3].push_back(img.get(cx, static_cast<int>(r.y + r.h) - 1 + d));
        }
        return out;
    }
    // Pixels of `now` far from the same ones of `was`, on the side that has fewest.
    static int fewest_changed(const std::vector<std::vector<Color32>>& was,
                              const std::vector<std::vector<Color32>>& now) {
        int fewest = 1 << 30;
        for (std::size_t side = 0; side < was.size(); ++side) {
            int n = 0;
            for (std::size_t i = 0; i < was[side].size(); ++i)
                n += distance(was[side][i], now[side][i]) > 120 ? 1 : 0;
            fewest = std::min(fewest, n);
        }
        return fewest;
    }
    // How far the face colour reaches along the row through the middle of `r`.
    static int face_width(const ImageRGBA& img, Rect r, Color32 face) {
        const int y = static_cast<int>(r.y + r.h / 2);
        int n = 0;
        for (int x = std::max(0, static_cast<int>(r.x) - 40);
             x < std::min(img.width, static_cast<int>(r.x + r.w) + 40); ++x) {
            n += sdl_test::near(img.get(x, y), face, 12) ? 1 : 0;
        }
        return n;
    }
};

TEST_F(SelectionTest, TheSelectedButtonGrowsInARingThatStandsOutOnAnyFace) {
    const Color32 screen = sdl_test::bg32();
    struct Case {
        const char* what;
        Color face;
        float radius;
    };
    const Case cases[] = {
        {"a pink face", {214 / 255.0f, 30 / 255.0f, 120 / 255.0f, 1}, 16},
        {"a white face", {1, 1, 1, 1}, 16},
        {"a black face", {0, 0, 0, 1}, 16},
        {"a face of the screen's own colour", engine_sdl::Style{}.background, 0},
        {"a yellow disc", {1, 0.85f, 0.1f, 1}, 60},
    };
    const Rect r{280, 600, 160, 120};
    for (const Case& c : cases) {
        Object& b = button("b", r, c.face, c.radius);
        // A neighbour drawn after it, close enough to cover a ring drawn in place.
        button("next", {r.x + r.w + 4, r.y, 80, r.h}, {0.3f, 0.3f, 0.3f, 1});
        const Color32 face = to_color32(c.face);
        const ImageRGBA before = shot();
        scene.set_selected(&b);
        const ImageRGBA after = shot();
        keep(std::string("selected ") + c.what);

        // The ring lies outside the face as it grew, and it is there on
        // every side: no pixel of that band is as it was.
        const auto was = around(before, r, 12, 18), now = around(after, r, 12, 18);
        // The ring's light band, some 6 units wide, shows on every side.
        EXPECT_GE(fewest_changed(was, now), 4) << c.what;
        // Some of it stands out against the face and against the screen.
        double on_face = 0, on_screen = 0;
        for (const auto& side : now) {
            for (const Color32 p : side) {
                on_face = std::max(on_face, contrast(p, face));
                on_screen = std::max(on_screen, contrast(p, screen));
            }
        }
        EXPECT_GE(on_face, 4.5) << c.what;
        EXPECT_GE(on_screen, 4.5) << c.what;
        // Larger than it was by several units on each side (where the face
        // can be told from the screen).
        if (distance(face, screen) > 60) {
            EXPECT_GE(face_width(after, r, face), face_width(before, r, face) + 12) << c.what;
        }

        // Nothing selected: back to the first picture.
        scene.set_selected(nullptr);
        EXPECT_EQ(differing(shot(), before), 0) << c.what;
        const auto kids = canvas->children();
        for (const auto& o : kids) o->destroy();
        scene.tick(1.0f / 60);
    }
}

// A row as wide as its scroll view has no room around it: the ring is drawn
// over its edge, where the view does not cut it away, and the row keeps its size.
TEST_F(SelectionTest, WithoutRoomAroundItTheRingIsDrawnOverTheEdge) {
    auto& view = box("view", {100, 300, 520, 600});
    view.add_component<ScrollRect>();
    auto& content = box("content", {0, 0, 520, 600}, &view);
    const Color row_face{0.25f, 0.22f, 0.35f, 1};
    Object& row = button("row", {0, 200, 520, 120}, row_face, 16, &content);
    const ImageRGBA before = shot();
    scene.set_selected(&row);
    const ImageRGBA after = shot();
    keep("selected row");
    // Inside the row, a few units in from its left, right, top and bottom edges.
    const Rect in{100, 500, 520, 120};
    EXPECT_GE(fewest_changed(around(before, in, -8, -2), around(after, in, -8, -2)), 4);
    // Nothing of it spills outside the view.
    const auto out_was = around(before, {100, 300, 520, 600}, 1, 6);
    const auto out_now = around(after, {100, 300, 520, 600}, 1, 6);
    for (std::size_t side = 0; side < out_was.size(); ++side) {
        for (std::size_t i = 0; i < out_was[side].size(); ++i)
            EXPECT_LE(distance(out_was[side][i], out_now[side][i]), 6) << side << " " << i;
    }
}

// Frames that draw only what changed show the ring where it is and nothing
// where it was, as a frame drawn whole does, and a steady ring costs no frame.
TEST_F(SelectionTest, PartialFramesShowTheRingAsAWholeFrameDoes) {
    panel("backdrop", {0, 0, 720, 1280}, {0.1f, 0.05f, 0.2f, 1});
    Object& a = button("a", {80, 900, 200, 120}, {0.84f, 0.12f, 0.47f, 1});
    Object& b = button("b", {320, 900, 120, 120}, {0.9f, 0.9f, 0.9f, 1}, 60);
    Object& c = button("c", {480, 900, 160, 120}, {0.2f, 0.6f, 0.3f, 1});
    auto& label = box("label", {80, 400, 560, 100}).add_component<Text>();
    label.text = "Bet 10";
    for (int i = 0; i < 90; ++i) {
        scene.tick(1.0f / 60);
        fe.present();
    }
    struct Step {
        const char* what;
        Object* selected;
    };
    const Step steps[] = {{"the first", &a},
                          {"the next", &b},
                          {"the last", &c},
                          {"none", nullptr},
                          {"the first again", &a}};
    for (const Step& s : steps) {
        scene.set_selected(s.selected);
        scene.tick(1.0f / 60);
        EXPECT_EQ(differing(kept(), whole()), 0) << s.what;
        for (int i = 0; i < 70; ++i) {
            scene.tick(1.0f / 60);
            fe.present();
        }
        scene.tick(1.0f / 60);
        EXPECT_FALSE(fe.present()) << "a steady ring draws nothing: " << s.what;
        EXPECT_EQ(differing(kept(), whole()), 0) << "settled, " << s.what;
    }
    // The selected one moves: its ring goes with it.
    a.rect.anchored_position.y -= 300;
    scene.tick(1.0f / 60);
    EXPECT_EQ(differing(kept(), whole()), 0) << "moved";
    // Its window goes: nothing of the ring stays.
    a.destroy();
    scene.tick(1.0f / 60);
    EXPECT_EQ(differing(kept(), whole()), 0) << "destroyed";
}

// What grows is also what is hit: a press just outside the face at rest
// reaches the selected button.
TEST_F(SelectionTest, TheSelectedButtonIsHitWhereItIsDrawn) {
    Object& b = button("b", {280, 600, 160, 120}, {0.84f, 0.12f, 0.47f, 1});
    const Vec2 edge{280 + 160 + 4, 660};
    EXPECT_EQ(hit_test(build_frame(scene), edge), -1);
    scene.set_selected(&b);
    const Frame f = build_frame(scene);
    const int i = hit_test(f, edge);
    ASSERT_GE(i, 0);
    EXPECT_EQ(f.items[static_cast<std::size_t>(i)].object, &b);
}

}  // namespace
