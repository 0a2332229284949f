// The game scene's lost-connection chip and its orientation groups, as the
// app assembles them, headless on the test platform.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Tavrik_DeviceOrientationChange.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_lost_internet.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "scene/game_scene.hpp"

namespace {

using engine::Object;
using engine::Reachability;
using engine::Vec2;

// Simulated time per tick, so a test that waits seconds costs only the ticks and no real waiting.
constexpr float kFrame = 1.0f / 60;

// The comparisons are strict, so parts that merely share an edge do not overlap: with a spanning x
// 0 to 10 and b starting at x 10, 10 < 10 is false.
bool overlap(const engine::Rect& a, const engine::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
// Touching the screen edge still counts as inside, unlike in overlap, where a shared edge is no
// contact.
bool inside(const engine::Rect& r, Vec2 screen) {
    return r.x >= 0 && r.y >= 0 && r.x + r.w <= screen.x && r.y + r.h <= screen.y;
}

// Member order matters: the scene is built from the platform, so tp must come before it, and the
// game is destroyed first because it is declared last.
class GameWatchTest : public ::testing::Test {
  protected:
    engine::TestPlatform tp;
    engine::Scene scene{tp.platform()};
    std::optional<app::Game_Scene> game;

    // Device state that the game should meet from its first frame, such as reach, must be set
    // before this call. One tick has already run when it returns.
    app::Game_Scene& start() {
        game = app::build_game_scene(scene, app::GameConfig{});
        scene.tick(kFrame);
        return *game;
    }
    // Rounds up to whole frames, so at least about the given time passes; zero seconds runs no
    // tick.
    void run(float seconds) {
        for (float t = 0; t < seconds; t += kFrame) scene.tick(kFrame);
    }
    // Callers dereference the result unchecked, so the path must exist under game_screen.
    Object* screen_object(const std::string& path) {
        return scene.find_path("Canvas/game_screen/" + path);
    }
    Object& chip() { return *screen_object("lost_internet"); }
    // Both children are checked, so a chip with both looks on, or both off, fails for "online" and
    // for "offline" alike.
    bool shows(const char* look) {
        Object* on = screen_object("lost_internet/online");
        Object* off = screen_object("lost_internet/offline");
        return on->active_self() == (std::string(look) == "online") &&
               off->active_self() == (std::string(look) == "offline");
    }
    // Turns the screen as the front-end does: the device first, then the call.
    void turn(Vec2 size) {
        tp.device().width = static_cast<int>(size.x);
        tp.device().height = static_cast<int>(size.y);
        // Only a width greater than the height is landscape: 1280x720 gives LandscapeLeft, while
        // 720x1280 or a square gives Portrait.
        tp.device().orient = size.x > size.y ? engine::DeviceOrientation::LandscapeLeft
                                             : engine::DeviceOrientation::Portrait;
        scene.set_screen_size(size);
        app::screen_size_changed(scene);
    }
    std::size_t lost_messages() {
        std::size_t n = 0;
        for (auto& child : scene.find("Canvas")->children()) {
            // Destroyed children can still be in the list, so they are skipped. The conditional
            // applies to the whole && expression, adding 1 or 0.
            n += !child->destroyed() && child->name == "Window Msg" ? 1 : 0;
        }
        return n;
    }
};

TEST_F(GameWatchTest, OfflineStartShowsTheMessageAndTheOfflineChipUntilTheNetworkReturns) {
    tp.device().reach = Reachability::NotReachable;
    start();
    Tavrik& hub = *game->hub;
    EXPECT_TRUE(hub.check_lost_internet);
    // An ASSERT, because the next lines dereference this pointer.
    ASSERT_TRUE(hub.tavrik_lost_internet);
    EXPECT_EQ(&hub.tavrik_lost_internet->object(), &chip());
    EXPECT_EQ(lost_messages(), 1u);
    ASSERT_TRUE(hub.msg_lost_interne);
    EXPECT_EQ(hub.msg_lost_interne->msg_title->text, "Lost Internet connection");
    EXPECT_TRUE(shows("offline"));
    // The switch pops the chip.
    auto* anim = chip().get_component<engine::Animator>();
    EXPECT_EQ(anim->current(), "lost_internet_pop");
    EXPECT_TRUE(anim->playing());
    run(1);
    EXPECT_FALSE(anim->playing());
    EXPECT_EQ(chip().rect.local_scale.x, 1.0f);

    // Time alone must not flip the chip while the device stays unreachable.
    run(6);
    EXPECT_TRUE(shows("offline"));
    tp.device().reach = Reachability::ReachableViaLocalAreaNetwork;
    // Nothing announces the new reach value; the game has to notice it by itself within these 5.1
    // seconds.
    run(5.1f);
    EXPECT_TRUE(shows("online"));
    EXPECT_TRUE(hub.is_online());
    EXPECT_EQ(hub.tavrik_lost_internet->running_tasks(), 0u);
}

TEST_F(GameWatchTest, OnlineStartShowsTheOnlineChipAndNoMessage) {
    // Reach is left alone here, so this test relies on the test platform starting out connected.
    start();
    EXPECT_EQ(lost_messages(), 0u);
    EXPECT_TRUE(shows("online"));
    EXPECT_EQ(game->hub->tavrik_lost_internet->running_tasks(), 0u);
}

// In both orientations the chip sits on the screen beside the other parts,
// and the consoles lie behind the controls without taking their presses.
TEST_F(GameWatchTest, ChipAndConsolesLeaveTheBoardAndControlsFree) {
    tp.device().reach = Reachability::NotReachable;
    start();
    // Lets the pop finish, so the chip is measured at its resting scale.
    run(1.5f);
    for (Vec2 size : {Vec2{1280, 720}, Vec2{720, 1280}}) {
        // Adds the width to any failure, telling the 1280 landscape pass from the 720 portrait
        // one.
        SCOPED_TRACE(size.x);
        turn(size);
        const bool landscape = size.x > size.y;
        const engine::Rect c = chip().world_rect();
        EXPECT_TRUE(inside(c, size));
        for (const char* part :
             {"stats", "msg_board", "board_area", "steppers", "spin_row", "small_buttons",
              "top_bar/btn_user", "top_bar/title", "top_bar/btn_shop", "top_bar/btn_setting"}) {
            EXPECT_FALSE(overlap(c, screen_object(part)->world_rect())) << part;
        }
        Object* shown = screen_object(landscape ? "landscape_group" : "portrait_group");
        Object* hidden = screen_object(landscape ? "portrait_group" : "landscape_group");
        EXPECT_TRUE(shown->active_self());
        EXPECT_FALSE(hidden->active_self());
        Object& console = *shown->find_child("console");
        EXPECT_TRUE(inside(console.world_rect(), size));
        EXPECT_FALSE(overlap(console.world_rect(), screen_object("board_area")->world_rect()));
        // The console must wholly contain these controls, shared edges allowed, which is why its
        // images may not be raycast targets below.
        for (const char* part : {"steppers", "spin_row"}) {
            const engine::Rect r = screen_object(part)->world_rect();
            const engine::Rect k = console.world_rect();
            EXPECT_TRUE(r.x >= k.x && r.y >= k.y && r.x + r.w <= k.x + k.w &&
                        r.y + r.h <= k.y + k.h)
                << part;
        }
        for (auto* img : console.get_components_in_children<engine::Image>()) {
            EXPECT_FALSE(img->raycast_target);
        }
        for (auto* img : chip().get_components_in_children<engine::Image>()) {
            EXPECT_FALSE(img->raycast_target);
        }
    }
}

// The front-end's turn goes through the orientation watch: the layout and the
// groups follow at once, and the game plays on in the new orientation.
TEST_F(GameWatchTest, TurningTheScreenLaysItOutThroughTheWatchAndTheGamePlaysOn) {
    start();
    run(1.5f);
    auto* watch = game->screen->get_component<Tavrik_DeviceOrientationChange>();
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->is_watching());
    EXPECT_TRUE(watch->get_status_portrait());
    int sizes = 0;
    // Added after start-up, so only later changes are counted.
    watch->OnResolutionChange.add([&] { ++sizes; });

    turn({1280, 720});
    // No tick has run since the turn, so the count proves the change arrived within the call
    // itself.
    EXPECT_EQ(sizes, 1);
    EXPECT_FALSE(watch->get_status_portrait());
    const engine::Rect board = screen_object("board_area")->world_rect();
    const engine::Rect spin = screen_object("spin_row/btn_spin")->world_rect();
    EXPECT_LE(board.x + board.w, spin.x);  // board left, controls right

    game->screen->find_child("spin_row/btn_spin")->get_component<engine::Button>()->press();
    EXPECT_TRUE(game->machine->is_spin);
    // The 30 simulated seconds are a cap, about 1800 frames: a spin that never ends fails the next
    // check instead of hanging the test.
    for (float t = 0; t < 30 && game->machine->is_spin; t += kFrame) scene.tick(kFrame);
    EXPECT_FALSE(game->machine->is_spin);
    EXPECT_EQ(game->machine->count_spin, 1);
    EXPECT_EQ(game->machine->txt_count_spin->text, "1");

    // Without the front-end's call the watch's own poll catches the turn.
    tp.device().orient = engine::DeviceOrientation::Portrait;
    // Sets the size directly instead of using turn(), which would call screen_size_changed and
    // hide whether the poll works.
    scene.set_screen_size({720, 1280});
    run(1.1f);
    // Exactly 2 also shows that polling during the long spin sent no repeat for the landscape turn
    // already reported.
    EXPECT_EQ(sizes, 2);
    EXPECT_TRUE(watch->get_status_portrait());
    const engine::Rect board_p = screen_object("board_area")->world_rect();
    const engine::Rect spin_p = screen_object("spin_row/btn_spin")->world_rect();
    // World y grows upwards, so the board's lower edge is compared with the button's top, y + h.
    EXPECT_GE(board_p.y, spin_p.y + spin_p.h);  // board above the controls
}

}  // namespace
