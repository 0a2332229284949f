/*
 * Drives a scene by hand through tick and checks the order and number of the calls its objects
 * receive: start, update and destroy, clip ends, and handlers that change the scene while it runs.
 * Other tests cover lookup, templates and the order of siblings. Most of the scene tests need no
 * more than a test platform and a scene; a shared log records the callbacks where order matters.
 * The last test is separate and compares the conversion of colour channels with nearbyint.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/engine.hpp"
#include "engine/testing.hpp"

using namespace engine;

namespace {

// Writes each callback to a log it does not own. The log pointer must be set before the first tick
// or destroy, which SceneTest::rec does right after adding the component.
struct Recorder : Component {
    std::vector<std::string>* log = nullptr;
    std::string tag;
    void start() override { log->push_back(tag + ".start"); }
    void update(float) override { log->push_back(tag + ".update"); }
    void on_destroy() override { log->push_back(tag + ".destroy"); }
};

struct SceneTest : ::testing::Test {
    std::vector<std::string> log;  // outlives the scene, whose end destroys objects
    TestPlatform tp;
    Scene scene{tp.platform()};
    Recorder& rec(Object& o, std::string tag) {
        auto& r = o.add_component<Recorder>();
        r.log = &log;
        r.tag = std::move(tag);
        return r;
    }
};

TEST_F(SceneTest, StartsOnceThenUpdatesInHierarchyOrder) {
    auto& a = scene.create("a");
    auto& b = scene.create("b", &a);
    auto& c = scene.create("c");
    rec(a, "a");
    rec(b, "b");
    rec(c, "c");
    scene.tick(0.1f);
    scene.tick(0.1f);
    // All starts come before the first update, and a child comes after its parent but before the
    // parent's next sibling.
    std::vector<std::string> want{"a.start",  "b.start",  "c.start",  "a.update", "b.update",
                                  "c.update", "a.update", "b.update", "c.update"};
    EXPECT_EQ(log, want);
}

TEST_F(SceneTest, InactiveObjectsNeitherStartNorUpdate) {
    auto& a = scene.create("a");
    auto& b = scene.create("b", &a);
    rec(b, "b");
    // Only the parent is switched off; the child's own flag stays on, yet the child must stay
    // silent. Its start is put off, not lost, and comes in the first tick after the parent is
    // active again.
    a.set_active(false);
    scene.tick(0.1f);
    EXPECT_TRUE(log.empty());
    a.set_active(true);
    scene.tick(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"b.start", "b.update"}));
}

TEST_F(SceneTest, DestroyedRefIsEmptyAtOnceAndMemoryLastsTheFrame) {
    auto& win = scene.create("Tavrik Window");
    auto& child = scene.create("label", &win);
    auto& text = child.add_component<Text>();
    Ref<Object> rw(&win);
    Ref<Text> rt(&text);
    rec(child, "child");
    rec(win, "win");
    ASSERT_TRUE(rw && rt);
    scene.destroy(&win);
    // The references empty as soon as destroy returns, although the objects are freed only in the
    // next tick. Code holding a Ref can therefore test it within the same frame.
    EXPECT_FALSE(rw);
    EXPECT_FALSE(rt);
    EXPECT_TRUE(rt.expired());
    // Components below hear of it before the window's own.
    EXPECT_EQ(log, (std::vector<std::string>{"child.destroy", "win.destroy"}));
    EXPECT_EQ(scene.find("Tavrik Window"), nullptr);
    EXPECT_TRUE(scene.roots().empty());
    scene.tick(0.1f);  // frees it
    EXPECT_FALSE(rw);
}

TEST_F(SceneTest, FindSkipsInactiveAndFindsByPath) {
    auto& canvas = scene.create("Canvas");
    auto& board = scene.create("board", &canvas);
    scene.create("btn_spin", &board);
    auto& hidden = scene.create("hidden", &canvas);
    scene.create("inner", &hidden);
    hidden.set_active(false);
    EXPECT_NE(scene.find("btn_spin"), nullptr);
    EXPECT_EQ(scene.find("inner"), nullptr);
    EXPECT_EQ(scene.find_path("Canvas/board/btn_spin"), scene.find("btn_spin"));
    // A path reaches objects under an inactive parent, while find by name passes over them.
    EXPECT_NE(scene.find_path("Canvas/hidden/inner"), nullptr);
    EXPECT_EQ(scene.find_path("Canvas/nope"), nullptr);
    EXPECT_EQ(scene.find("btn_spin")->path(), "Canvas/board/btn_spin");
}

TEST_F(SceneTest, TemplatesBuildFreshTreesUnderAParent) {
    // A template returns a tree that is not yet in the scene; instantiate puts it under the given
    // parent. Running the function anew each time is what makes r1 and r2 separate objects.
    Template tpl = [](Scene& s) {
        auto root = s.make_object("row");
        root->add_child(s.make_object("title"))->add_component<Text>().text = "hello";
        return root;
    };
    auto& list = scene.create("list");
    Object* r1 = scene.instantiate(tpl, &list);
    Object* r2 = scene.instantiate(tpl, &list);
    ASSERT_NE(r1, r2);
    EXPECT_EQ(list.child_count(), 2u);
    EXPECT_EQ(r2->find_child("title")->get_component<Text>()->text, "hello");
    EXPECT_EQ(r1->parent(), &list);
}

TEST_F(SceneTest, ReparentingAndSiblingOrder) {
    auto& a = scene.create("a");
    auto& b = scene.create("b");
    auto& x = scene.create("x", &a);
    scene.create("y", &a);
    x.set_parent(&b);
    EXPECT_EQ(a.child_count(), 1u);
    EXPECT_EQ(b.child(0), &x);
    auto& z = scene.create("z", &b);
    z.set_as_first_sibling();
    EXPECT_EQ(b.child(0), &z);
    // z was moved to the front, which pushes x from index 0 to 1.
    EXPECT_EQ(x.sibling_index(), 1);
    x.set_parent(nullptr);
    // An object without a parent becomes a root, placed after the existing ones.
    EXPECT_EQ(scene.roots().back().get(), &x);
}

TEST_F(SceneTest, ClipEndEventFiresOncePerPlayAndRestartRestarts) {
    auto& o = scene.create("reel");
    auto& ani = o.add_component<Animator>();
    int ends = 0;
    ani.add_clip({"slot_play_1", 0.5f, false, nullptr, [&] { ++ends; }});
    ani.add_clip({"loop", 0.2f, true, nullptr, [&] { ++ends; }});
    EXPECT_FALSE(ani.play("missing"));
    ASSERT_TRUE(ani.play("slot_play_1"));
    for (int i = 0; i < 3; ++i) scene.tick(0.1f);
    // 0.3 of the 0.5 seconds have passed. Had play not started from zero, the next four ticks
    // would reach 0.7 and the end would already have fired; after the restart they reach only 0.4,
    // and the fifth ends the clip.
    ani.play("slot_play_1");  // restart before the end
    for (int i = 0; i < 4; ++i) scene.tick(0.1f);
    EXPECT_EQ(ends, 0);
    scene.tick(0.1f);
    EXPECT_EQ(ends, 1);
    for (int i = 0; i < 10; ++i) scene.tick(0.1f);
    EXPECT_EQ(ends, 1);
    ani.play("loop");
    for (int i = 0; i < 10; ++i) scene.tick(0.1f);
    // The loop runs five times through its 0.2 seconds here without calling its end handler.
    EXPECT_EQ(ends, 1);  // loops never end
}

TEST_F(SceneTest, ClipEndHandlerMayPlayNextClipOrDestroy) {
    auto& o = scene.create("fx");
    auto& ani = o.add_component<Animator>();
    std::vector<std::string> ended;
    ani.on_clip_end = [&](const std::string& c) { ended.push_back(c); };
    // Starts the next clip from inside the end of this one, so the animator must not overwrite the
    // new clip's state once the handler returns. The handler of b goes further and destroys the
    // animator's own object.
    ani.add_clip({"a", 0.1f, false, nullptr, [&] { ani.play("b"); }});
    ani.add_clip({"b", 0.1f, false, nullptr, [&] { o.destroy(); }});
    ani.play("a");
    for (int i = 0; i < 5; ++i) scene.tick(0.1f);
    // The general handler hears of each clip once, including b, whose own handler destroys the
    // object.
    EXPECT_EQ(ended, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(scene.roots().empty());
}

TEST_F(SceneTest, HandlerDestroyingItsOwnObjectDuringUpdateIsSafe) {
    struct SelfDestruct : Component {
        int* updates;
        void update(float) override {
            ++*updates;
            object().destroy();
            // A write after destroy: the object's memory has to last until the frame is over, as a
            // component's update may still be running on it.
            object().name = "still valid memory";
        }
    };
    int updates = 0;
    auto& o = scene.create("o");
    o.add_component<SelfDestruct>().updates = &updates;
    auto& next = scene.create("next");
    rec(next, "next");
    scene.tick(0.1f);
    scene.tick(0.1f);
    // The second tick no longer reaches the destroyed object, while its neighbour is updated in
    // both.
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(log.size(), 3u);  // next.start, next.update twice
}

TEST(ColorTest, ByteConversionRoundsHalvesToEven) {
    EXPECT_EQ(channel_to_byte(0.5f), 128);  // 127.5 -> 128 (even)
    EXPECT_EQ(channel_to_byte(-1.0f), 0);
    EXPECT_EQ(channel_to_byte(2.0f), 255);
    EXPECT_EQ(to_color32(to_color({240, 100, 0, 255})), (Color32{240, 100, 0, 255}));
    // NaN fails every comparison, so a plain clamp could let it through to the integer conversion,
    // which is undefined for it.
    EXPECT_EQ(channel_to_byte(std::numeric_limits<float>::quiet_NaN()), 0);
    // As nearbyint rounds: across 0 to 1, and on either side of every half.
    auto same = [](float c) {
        // nearbyint follows the current rounding mode, which by default sends halves to the even
        // neighbour.
        return channel_to_byte(c) == static_cast<int>(std::nearbyint(c * 255.0f));
    };
    for (int i = 0; i <= 100000; ++i) ASSERT_TRUE(same(i / 100000.0f)) << i;
    for (int k = 0; k < 255; ++k) {
        // The 255 halves from 0.5 to 254.5 are where a rounding error would show. The closest
        // float on each side is tried too, since the even steps above may miss them.
        const float half = (k + 0.5f) / 255.0f;
        for (float c : {std::nextafter(half, 0.0f), half, std::nextafter(half, 1.0f)})
            ASSERT_TRUE(same(c)) << c;
    }
}

}  // namespace
