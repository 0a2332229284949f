/*
 * Maps key codes to names and back through one table, built on first use and unchanged afterwards.
 * A name's position in the list is its numeric code, so the order of appending has to agree with
 * the KeyCode values. Both lookups fall back to None for what they don't know.
 */
#include "engine/keys.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace engine {
namespace {

// Built by appending: GCC 12 warns falsely on literal + to_string here.
std::string numbered(const char* prefix, int n, const char* suffix = "", int m = -1) {
    // A negative m means no second number: ("Joystick", 2, "Button", 5) gives "Joystick2Button5",
    // while ("F", 1) gives "F1".
    std::string s = prefix;
    s += std::to_string(n);
    s += suffix;
    if (m >= 0) s += std::to_string(m);
    return s;
}

// The list is indexed by code for naming; the map serves the opposite direction.
struct Key_table {
    std::vector<std::string> names;  // by value; 0 is "None"
    std::vector<KeyCode> keys;       // all but None
    std::unordered_map<std::string, KeyCode> by_name;

    Key_table() {
        names.push_back("None");
        for (const char* n : {"Backspace",  "Tab",         "Return",       "Escape",    "Space",
                              "Delete",     "Home",        "End",          "PageUp",    "PageDown",
                              "UpArrow",    "DownArrow",   "RightArrow",   "LeftArrow", "LeftShift",
                              "RightShift", "LeftControl", "RightControl", "LeftAlt",   "RightAlt",
                              "Minus",      "Equals",      "Comma",        "Period",    "Slash"}) {
            names.push_back(n);
        }
        for (int i = 0; i <= 9; ++i) names.push_back(numbered("Alpha", i));
        for (int i = 0; i <= 9; ++i) names.push_back(numbered("Keypad", i));
        for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string(1, c));
        for (int i = 1; i <= 12; ++i) names.push_back(numbered("F", i));
        for (int b = 0; b < kKeyControllerButtons; ++b)
            names.push_back(numbered("JoystickButton", b));
        for (int j = 1; j <= kKeyControllers; ++j) {
            for (int b = 0; b < kKeyControllerButtons; ++b)
                names.push_back(numbered("Joystick", j, "Button", b));
        }
        // Codes come from positions here, so inserting a name in the middle shifts every later
        // one. Position 0 enters the map, which makes "None" a known name, but stays out of the
        // key list.
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto k = static_cast<KeyCode>(i);
            by_name.emplace(names[i], k);
            if (i > 0) keys.push_back(k);
        }
    }
};

const Key_table& table() {
    static const Key_table t;
    return t;
}

}  // namespace

// The span points into the static table, so it needs no copy while the program runs.
std::span<const KeyCode> all_keys() {
    return table().keys;
}

std::string key_name(KeyCode key) {
    const auto& t = table();
    auto i = static_cast<std::int32_t>(key);
    // Negative codes and those past the end read as "None" instead of indexing outside the list.
    if (i <= 0 || static_cast<std::size_t>(i) >= t.names.size()) return t.names[0];
    return t.names[static_cast<std::size_t>(i)];
}

// The match is exact, including case. An unknown name and "None" itself give the same answer.
KeyCode key_code(std::string_view name) {
    const auto& t = table();
    auto it = t.by_name.find(std::string(name));
    return it == t.by_name.end() ? KeyCode::None : it->second;
}

}  // namespace engine
