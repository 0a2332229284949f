// Keys, mouse buttons and controllers as the engine's Input.
#include <SDL.h>
#include <gtest/gtest.h>

#include "engine_sdl/input.hpp"

using engine_sdl::SdlInput;

namespace {

// Builds a keyboard event by hand. Fields not set here stay zero, scancode and modifiers included,
// so the tests identify a key by its keycode alone.
SDL_Event key(SDL_Keycode k, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = k;
    e.key.repeat = repeat;
    return e;
}

TEST(SdlInput, KeysAreNamedTheEngineWay) {
    struct Case {
        SDL_Keycode key;
        const char* name;
    };
    // Two keys may share a name: Return and keypad Enter both give "Return", Escape and the back
    // key both give "Escape". Caps Lock stands for a key without a name, which yields an empty
    // string.
    const Case cases[] = {{SDLK_UP, "UpArrow"},
                          {SDLK_RETURN, "Return"},
                          {SDLK_KP_ENTER, "Return"},
                          {SDLK_ESCAPE, "Escape"},
                          {SDLK_AC_BACK, "Escape"},
                          {SDLK_a, "A"},
                          {SDLK_z, "Z"},
                          {SDLK_0, "Alpha0"},
                          {SDLK_9, "Alpha9"},
                          {SDLK_SPACE, "Space"},
                          {SDLK_BACKSPACE, "Backspace"},
                          {SDLK_TAB, "Tab"},
                          {SDLK_KP_0, "Keypad0"},
                          {SDLK_F5, "F5"},
                          {SDLK_CAPSLOCK, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(SdlInput::key_name(c.key), c.name);
        if (*c.name) {
            EXPECT_TRUE(SdlInput::known_name(c.name)) << c.name;
            // Mappings are stored by name: each reported key is in the key order.
            EXPECT_NE(engine::key_code(c.name), engine::KeyCode::None) << c.name;
        }
    }
    // A button name works with or without a controller number. Button 19 is accepted here and
    // button 20 refused below, which pins the upper end of the range.
    for (const char* n : {"Joystick1Button0", "JoystickButton19", "Joystick2Button7"}) {
        EXPECT_TRUE(SdlInput::known_name(n)) << n;
        EXPECT_NE(engine::key_code(n), engine::KeyCode::None) << n;
    }
    // Near misses: names are case-sensitive, a prefix needs its number, and "Alpha" takes a single
    // digit.
    for (const char* n :
         {"", "a", "Alpha", "Alpha10", "Joystick1Button20", "JoystickButton", "Enter"}) {
        EXPECT_FALSE(SdlInput::known_name(n)) << n;
    }
}

TEST(SdlInput, EventsShowUpInTheNextFrame) {
    SdlInput in;
    in.handle(key(SDLK_SPACE, true));
    EXPECT_FALSE(in.get_key_down("Space"));  // not before the frame begins
    in.begin_frame();
    EXPECT_TRUE(in.get_key_down("Space"));
    EXPECT_TRUE(in.get_key("Space"));
    in.handle(key(SDLK_SPACE, true, true));  // auto-repeat is no new press
    in.begin_frame();
    EXPECT_FALSE(in.get_key_down("Space"));
    EXPECT_TRUE(in.get_key("Space"));
    in.handle(key(SDLK_SPACE, false));
    in.begin_frame();
    EXPECT_TRUE(in.get_key_up("Space"));
    EXPECT_FALSE(in.get_key("Space"));
    // Down and up between two frames: down in one, up in the next.
    in.handle(key(SDLK_ESCAPE, true));
    in.handle(key(SDLK_ESCAPE, false));
    in.begin_frame();
    EXPECT_TRUE(in.back_key_down());
    EXPECT_FALSE(in.get_key_up("Escape"));
    // No event arrives before this call: it delivers the release held back from the previous
    // frame. Were both applied at once, a quick tap would go unseen by code that polls once a
    // frame.
    in.begin_frame();
    EXPECT_TRUE(in.get_key_up("Escape"));
    EXPECT_FALSE(in.get_key("Escape"));
    in.inject_tap("Return");
    in.begin_frame();
    // The exact list also shows that the earlier Space and Escape presses have not lingered.
    EXPECT_EQ(in.keys_down(), std::vector<std::string>{"Return"});
}

TEST(SdlInput, MouseButtonsAndKeyboardAxes) {
    SdlInput in;
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    in.handle(e);
    in.handle(key(SDLK_LEFT, true));
    in.handle(key(SDLK_w, true));
    in.begin_frame();
    // SDL counts the right button as 3 while the engine calls it 1, so the number is mapped, not
    // just lowered by one.
    EXPECT_TRUE(in.get_mouse_button_down(1));
    EXPECT_FALSE(in.get_mouse_button_down(0));
    EXPECT_EQ(in.get_axis_raw("Horizontal"), -1);
    EXPECT_EQ(in.get_axis_raw("Vertical"), 1);
    EXPECT_EQ(in.get_axis_raw("Nonsense"), 0);
    // Keys drive the named axes only; a raw controller axis stays at 0, as does an unknown name.
    EXPECT_EQ(in.get_axis_raw("JoystickAxis0"), 0);
    in.begin_frame();
    EXPECT_FALSE(in.get_mouse_button_down(1));
}

// A virtual controller, plugged in and out while the input runs.
TEST(SdlInput, ControllersPlugInPressAndGo) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    {
        // The enclosing block destroys this object before the controller subsystem is shut down at
        // the end.
        SdlInput in;
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        // The order matters: the update turns device state into events, polling hands them over,
        // and only then does the frame begin that shows them.
        auto pump = [&] {
            SDL_GameControllerUpdate();
            SDL_Event e;
            while (SDL_PollEvent(&e)) in.handle(e);
            in.begin_frame();
        };
        pump();
        ASSERT_EQ(in.controller_names().size(), 1u);
        // The test's own handle, used to set the virtual device's state; the values reach the
        // input at the next pump.
        SDL_Joystick* joy = SDL_JoystickOpen(index);
        ASSERT_NE(joy, nullptr);
        SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
        SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 32767);
        pump();
        EXPECT_TRUE(in.get_key_down("Joystick1Button0"));
        EXPECT_TRUE(in.get_key_down("JoystickButton0"));
        // The axis maximum of 32767 scales to 1, and the left stick also feeds "Horizontal".
        EXPECT_FLOAT_EQ(in.get_axis_raw("JoystickAxis0"), 1);
        EXPECT_FLOAT_EQ(in.get_axis_raw("Horizontal"), 1);
        SDL_JoystickClose(joy);
        SDL_JoystickDetachVirtual(index);
        pump();
        EXPECT_TRUE(in.controller_names().empty());
        EXPECT_TRUE(in.get_key_up("Joystick1Button0"));  // held buttons let go
        // The stick was never centred, so unplugging itself must clear the axis, which would
        // otherwise stay at 1.
        EXPECT_EQ(in.get_axis_raw("Horizontal"), 0);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
