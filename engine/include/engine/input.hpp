#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/keys.hpp"

namespace engine {

// Keys and buttons of the current frame. Key names are the engine's:
// "UpArrow", "DownArrow", "LeftArrow", "RightArrow", "Return", "Escape",
// "Space", "Backspace", "Tab", "A".."Z", "Alpha0".."Alpha9",
// "Joystick1Button0".."Joystick1Button19" (and JoystickButtonN for any pad).
class Input {
  public:
    virtual ~Input() = default;
    // Latches what arrived since the last frame; called by Scene::tick.
    virtual void begin_frame() = 0;
    virtual bool get_key_down(std::string_view name) const = 0;
    virtual bool get_key(std::string_view name) const = 0;
    virtual bool get_key_up(std::string_view name) const = 0;
    virtual std::vector<std::string> keys_down() const = 0;
    virtual bool get_mouse_button_down(int button) const = 0;
    virtual float get_axis_raw(std::string_view axis) const = 0;
    virtual std::vector<std::string> controller_names() const = 0;
    bool back_key_down() const { return get_key_down("Escape"); }
    bool key_down(KeyCode key) const { return key != KeyCode::None && get_key_down(key_name(key)); }
};

}  // namespace engine
