#pragma once
// The platform's key enumeration: every key and controller button that Input
// can report, in a fixed order, with its name. Key mappings are stored by
// name, so a name from an older or foreign store must not break a mapping.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine {

// A value is a position in the key order; None (0) is no key.
enum class KeyCode : std::int32_t { None = 0 };

// Controllers with their own button names ("Joystick<n>Button<k>").
inline constexpr int kKeyControllers = 8;
inline constexpr int kKeyControllerButtons = 20;

// Every key but None, in the platform's key order: keyboard keys first, then
// "JoystickButton0..19" (any controller), then each controller's buttons.
std::span<const KeyCode> all_keys();
// "None" for KeyCode::None or a value outside the enumeration.
std::string key_name(KeyCode key);
// KeyCode::None for a name that matches no key (and for "None").
KeyCode key_code(std::string_view name);

}  // namespace engine
