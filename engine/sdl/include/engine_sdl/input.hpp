#pragma once
// Keyboard, mouse buttons and game controllers as the engine's Input.
#include <SDL.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/input.hpp"

namespace engine_sdl {

// Events are queued as they arrive and show up in the frame after them: a key
// pressed and released between two frames is down in the first and up in the
// next. Axes are state and apply at once.
//
// Controllers take slots 1, 2, ... in the order they are plugged in. Their
// buttons are "Joystick<slot>Button<n>" and "JoystickButton<n>", numbered
// A 0, B 1, X 2, Y 3, left shoulder 4, right shoulder 5, back 6, start 7,
// left stick 8, right stick 9, guide 10, d-pad up 11, down 12, left 13,
// right 14, misc 15, paddles 16-19. Axes: "Horizontal" and "Vertical" (arrow
// keys, WASD, left stick and d-pad; up is positive), "JoystickAxis<n>" and
// "Joystick<slot>Axis<n>" for SDL's controller axes (0 left x, 1 left y
// down-positive, 2 right x, 3 right y, 4 left trigger, 5 right trigger),
// from -1 to 1.
class SdlInput : public engine::Input {
  public:
    SdlInput() = default;
    ~SdlInput() override;
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;

    // Takes keyboard, mouse-button and controller events (including
    // plugging in and out); false for any other event.
    bool handle(const SDL_Event& e);
    // Opens the controllers attached already (needs SDL's controller subsystem).
    void open_controllers();
    // Before SDL's controller subsystem goes.
    void close_controllers();

    // For automation and tests: as if pressed for the coming frame and
    // released the frame after.
    void inject_tap(std::string name);
    void inject_press(std::string name);
    void inject_release(std::string name);

    // The engine's name of a key; empty for a key it has no name for.
    static std::string key_name(SDL_Keycode key);
    // Whether `name` is a key or button name this input can report.
    static bool known_name(std::string_view name);
    // The engine's number of a controller button; -1 for none.
    static int button_number(int sdl_button);

    void begin_frame() override;
    bool get_key_down(std::string_view name) const override;
    bool get_key(std::string_view name) const override;
    bool get_key_up(std::string_view name) const override;
    std::vector<std::string> keys_down() const override;
    bool get_mouse_button_down(int button) const override;
    float get_axis_raw(std::string_view axis) const override;
    std::vector<std::string> controller_names() const override;

  private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
        int slot = 0;
        std::string name;
        std::array<float, SDL_CONTROLLER_AXIS_MAX> axes{};
        std::array<bool, SDL_CONTROLLER_BUTTON_MAX> buttons{};
    };
    void add_pad(int device_index);
    void remove_pad(SDL_JoystickID id);
    Pad* pad(SDL_JoystickID id);
    void queue(std::string name, bool down) { pending_.emplace_back(std::move(name), down); }
    void queue_button(const Pad& p, int sdl_button, bool down);
    float pad_axis(std::string_view axis) const;

    std::vector<std::pair<std::string, bool>> pending_;
    std::vector<std::string> down_, up_, held_, release_next_;
    std::vector<int> pending_mouse_, mouse_down_;
    std::vector<Pad> pads_;
};

}  // namespace engine_sdl
