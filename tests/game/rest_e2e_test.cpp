// A game nobody touches: the idle glow breathes for a while, then rests, and the frame
// loop goes on without showing a single frame until the next input.
#include "e2e_fixture.hpp"

namespace {

using RestE2E = GameE2E;

TEST_F(RestE2E, AfterALongRestTheScreenShowsNoFrameUntilTheNextInput) {
    struct Mode {
        const char* name;
        bool window;
    };
    for (const Mode mode : {Mode{"window", true}, Mode{"headless", false}}) {
        SCOPED_TRACE(mode.name);
        std::vector<std::string> args = game_args();
        // A window drawn in software: with no graphics card that is what the window
        // falls back to anyway, and SDL's offscreen OpenGL leaks inside the driver,
        // which a sanitizer build would take for the game's.
        if (mode.window) *std::find(args.begin(), args.end(), "--headless") = "--software";
        Running_slot game(work / mode.name, args);
        ASSERT_TRUE(game.started());
        Slot_driver slot(game);
        auto run = [&](double seconds) { return slot.ask(cmd("run", {{"seconds", seconds}})); };

        slot.advance(2);  // past the intro
        const Json breathing = run(1);
        EXPECT_GT(breathing.value("frames", 0), 10) << breathing.dump();
        EXPECT_GT(breathing.value("presents", 0), 4) << breathing.dump();

        slot.advance(31);  // no input all this while
        // The renderer redraws once what stood still for some sixty frames, as it joins
        // its copy of the still layer; a loop at rest takes its frames slowly.
        for (int frames = 0, i = 0; frames < 120 && i < 30; ++i) {
            frames += run(1).value("frames", 0);
        }
        const Json resting = run(1);
        EXPECT_GT(resting.value("frames", 0), 10) << resting.dump();
        EXPECT_EQ(resting.value("presents", -1), 0) << resting.dump();

        // A key the game does not use is still the player's presence.
        EXPECT_TRUE(slot.ask(cmd("key", {{"name", "Z"}})).value("ok", false));
        const Json back = run(1);
        EXPECT_GT(back.value("presents", 0), 4) << back.dump();

        EXPECT_EQ(slot.ask(cmd("quit")).value("ok", false), true);
        EXPECT_EQ(game.finish(), 0) << game.err();
    }
}

}  // namespace
