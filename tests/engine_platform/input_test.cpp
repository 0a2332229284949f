/*
 * Events queued by press, release, tap or mouse_down show up only at the next begin_frame, which
 * also ends the down and up edges of the frame before; these tests check that frame by frame. A
 * scenario table drives the states of one key, and further tests cover mouse buttons, the back
 * key, axes and controller names. The key code tests then check that names and codes map both
 * ways, and that a key injected by name can be read by its code.
 */
#include <gtest/gtest.h>
#include <algorithm>

#include "engine/testing.hpp"

using namespace engine;

namespace {

// The flags are what get_key_down, get_key and get_key_up must return once begin_frame has taken
// in the actions.
struct Frame {
    std::vector<std::string> actions;  // injected before this frame begins
    bool down, held, up;
};

struct Scenario {
    const char* name;
    std::vector<Frame> frames;
};

// A release queued together with its press waits one frame, so the press is still seen: "tap"
// gives 1,1,0 and then 0,0,1. With a tap on each of two frames, the first release and the second
// press meet in frame two, hence 1,1,1. A press or tap of a key already held gives no new down
// edge, but the tap still releases it a frame later.
const Scenario kScenarios[] = {
    {"press, hold, release",
     {{{"press"}, 1, 1, 0}, {{}, 0, 1, 0}, {{}, 0, 1, 0}, {{"release"}, 0, 0, 1}, {{}, 0, 0, 0}}},
    {"tap", {{{"tap"}, 1, 1, 0}, {{}, 0, 0, 1}, {{}, 0, 0, 0}}},
    {"tap on two frames running", {{{"tap"}, 1, 1, 0}, {{"tap"}, 1, 1, 1}, {{}, 0, 0, 1}}},
    {"press and release between two frames", {{{"press", "release"}, 1, 1, 0}, {{}, 0, 0, 1}}},
    {"release of a key not held", {{{"release"}, 0, 0, 0}, {{}, 0, 0, 0}}},
    {"press while held", {{{"press"}, 1, 1, 0}, {{"press"}, 0, 1, 0}, {{"release"}, 0, 0, 1}}},
    {"tap while held", {{{"press"}, 1, 1, 0}, {{"tap"}, 0, 1, 0}, {{}, 0, 0, 1}}},
};

TEST(InjectedInput, KeyStatesFrameByFrame) {
    for (const auto& sc : kScenarios) {
        SCOPED_TRACE(sc.name);
        InjectedInput in;
        int n = 0;
        for (const auto& f : sc.frames) {
            SCOPED_TRACE("frame " + std::to_string(++n));
            for (const auto& a : f.actions) {
                if (a == "press") in.press("A");
                if (a == "release") in.release("A");
                if (a == "tap") in.tap("A");
            }
            in.begin_frame();
            EXPECT_EQ(in.get_key_down("A"), f.down);
            EXPECT_EQ(in.get_key("A"), f.held);
            EXPECT_EQ(in.get_key_up("A"), f.up);
            // Held keys are not listed, only those that went down in this frame.
            EXPECT_EQ(in.keys_down().size(), f.down ? 1u : 0u);
        }
    }
}

TEST(InjectedInput, NothingShowsBeforeTheFrameBegins) {
    InjectedInput in;
    in.tap("Escape");
    in.press("Space");
    in.mouse_down(0);
    EXPECT_FALSE(in.get_key_down("Escape"));
    EXPECT_FALSE(in.get_key("Space"));
    EXPECT_FALSE(in.get_mouse_button_down(0));
    EXPECT_FALSE(in.back_key_down());

    in.begin_frame();
    EXPECT_TRUE(in.back_key_down());
    EXPECT_TRUE(in.get_key_down("Space"));
    EXPECT_TRUE(in.get_mouse_button_down(0));
    EXPECT_FALSE(in.get_mouse_button_down(1));
    // Sorted first, so the test does not depend on the order keys_down uses.
    auto keys = in.keys_down();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"Escape", "Space"}));
    EXPECT_FALSE(in.get_key_down("escape"));  // names are exact

    in.begin_frame();
    EXPECT_FALSE(in.back_key_down());
    EXPECT_FALSE(in.get_mouse_button_down(0));  // a click lasts one frame
    EXPECT_TRUE(in.get_key("Space"));
}

TEST(InjectedInput, AxesAndControllersAreStateThatStays) {
    InjectedInput in;
    EXPECT_EQ(in.get_axis_raw("Horizontal"), 0);
    in.set_axis("Horizontal", -1);
    in.set_axis("Vertical", 0.5f);
    in.set_axis("Horizontal", 1);
    in.set_controllers({"Pad One", "Pad Two"});
    // Two frames pass to show that begin_frame clears neither axes nor controller names.
    in.begin_frame();
    in.begin_frame();
    EXPECT_EQ(in.get_axis_raw("Horizontal"), 1);
    EXPECT_EQ(in.get_axis_raw("Vertical"), 0.5f);
    EXPECT_EQ(in.controller_names(), (std::vector<std::string>{"Pad One", "Pad Two"}));
}

}  // namespace

namespace {

TEST(KeyCodes, NamesRoundTripAndUnknownNamesReadAsNone) {
    auto keys = all_keys();
    // Without this an empty list would let the loop below pass unchecked.
    ASSERT_FALSE(keys.empty());
    for (KeyCode k : keys) {
        ASSERT_NE(k, KeyCode::None);
        EXPECT_EQ(key_code(key_name(k)), k) << key_name(k);
    }
    for (const char* n : {"UpArrow", "RightArrow", "LeftArrow", "DownArrow", "Joystick1Button0",
                          "Return", "W", "D", "S", "A", "JoystickButton19", "Joystick8Button19"}) {
        EXPECT_NE(key_code(n), KeyCode::None) << n;
        EXPECT_EQ(key_name(key_code(n)), n);
    }
    // These sit just outside what is accepted: pad 8 and button 19 are known, pad 9 and button 20
    // are not, and case matters.
    for (const char* n : {"", "None", "upArrow", "Joystick9Button0", "JoystickButton20", "Enter"})
        EXPECT_EQ(key_code(n), KeyCode::None) << n;
    EXPECT_EQ(key_name(KeyCode::None), "None");
    EXPECT_EQ(key_name(static_cast<KeyCode>(-3)), "None");
    EXPECT_EQ(key_name(static_cast<KeyCode>(1 << 20)), "None");
    // Keyboard keys come before controller buttons in the key order.
    auto pos = [&](const char* n) { return std::find(keys.begin(), keys.end(), key_code(n)); };
    EXPECT_LT(pos("Z"), pos("JoystickButton0"));
    EXPECT_LT(pos("JoystickButton0"), pos("Joystick1Button0"));
}

TEST(KeyCodes, KeyDownReadsTheNamedKey) {
    InjectedInput in;
    in.tap("Return");
    in.begin_frame();
    EXPECT_TRUE(in.key_down(key_code("Return")));
    EXPECT_FALSE(in.key_down(key_code("A")));
    // None reads as up even while another key is down, so an unknown name passed through key_code
    // is harmless here.
    EXPECT_FALSE(in.key_down(KeyCode::None));
}

}  // namespace
