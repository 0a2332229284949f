/*
 * Turns SDL events into key names and answers what was pressed, is held or was released this
 * frame. handle() translates keyboard, mouse and controller events and queues the result;
 * begin_frame() then sorts the queue into the frame's lists, which the key and mouse queries read.
 * The inject_* methods feed the same queue, so simulated input follows the same rules as real
 * input. Controllers sit in pads_, ordered by slot, and their axes are read live from there, not
 * through the queue. The order per frame is handle() for the waiting events, begin_frame() once,
 * then the queries.
 */
#include "engine_sdl/input.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace engine_sdl {

namespace {

struct KeyName {
    SDL_Keycode key;
    const char* name;
};

// Two keys may share a name (both Enter keys give "Return"), so the name cannot be turned back
// into one key. Letters and digits are missing here because key_name() computes them.
constexpr KeyName kKeys[] = {
    {SDLK_UP, "UpArrow"},
    {SDLK_DOWN, "DownArrow"},
    {SDLK_LEFT, "LeftArrow"},
    {SDLK_RIGHT, "RightArrow"},
    {SDLK_RETURN, "Return"},
    {SDLK_KP_ENTER, "Return"},
    {SDLK_ESCAPE, "Escape"},
    {SDLK_AC_BACK, "Escape"},
    {SDLK_SPACE, "Space"},
    {SDLK_BACKSPACE, "Backspace"},
    {SDLK_TAB, "Tab"},
    {SDLK_DELETE, "Delete"},
    {SDLK_HOME, "Home"},
    {SDLK_END, "End"},
    {SDLK_PAGEUP, "PageUp"},
    {SDLK_PAGEDOWN, "PageDown"},
    {SDLK_LSHIFT, "LeftShift"},
    {SDLK_RSHIFT, "RightShift"},
    {SDLK_LCTRL, "LeftControl"},
    {SDLK_RCTRL, "RightControl"},
    {SDLK_LALT, "LeftAlt"},
    {SDLK_RALT, "RightAlt"},
    {SDLK_MINUS, "Minus"},
    {SDLK_EQUALS, "Equals"},
    {SDLK_COMMA, "Comma"},
    {SDLK_PERIOD, "Period"},
    {SDLK_SLASH, "Slash"},
    {SDLK_F1, "F1"},
    {SDLK_F2, "F2"},
    {SDLK_F3, "F3"},
    {SDLK_F4, "F4"},
    {SDLK_F5, "F5"},
    {SDLK_F6, "F6"},
    {SDLK_F7, "F7"},
    {SDLK_F8, "F8"},
    {SDLK_F9, "F9"},
    {SDLK_F10, "F10"},
    {SDLK_F11, "F11"},
    {SDLK_F12, "F12"},
};

bool contains(const std::vector<std::string>& v, std::string_view s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// An empty string is not a number here; callers rely on that before they pass the text to
// std::stoi.
bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The lowest Sint16, -32768, divided by 32767 falls just below -1, hence the clamp.
float axis_value(Sint16 v) {
    return std::clamp(v / 32767.0f, -1.0f, 1.0f);
}

}  // namespace

SdlInput::~SdlInput() {
    close_controllers();
}

void SdlInput::close_controllers() {
    for (auto& p : pads_) {
        if (p.controller) SDL_GameControllerClose(p.controller);
    }
    pads_.clear();
}

// Gives "C" for SDLK_c and "Alpha7" for SDLK_7. A key without a name gives an empty string, which
// handle() drops.
std::string SdlInput::key_name(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z)
        return std::string(1, static_cast<char>('A' + (key - SDLK_a)));
    if (key >= SDLK_0 && key <= SDLK_9) return "Alpha" + std::to_string(key - SDLK_0);
    // SDL numbers the keypad 1 to 9 and puts 0 after 9, so 0 needs its own test below.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return "Keypad" + std::to_string(key - SDLK_KP_1 + 1);
    if (key == SDLK_KP_0) return "Keypad0";
    for (auto& k : kKeys) {
        if (k.key == key) return k.name;
    }
    return {};
}

// Accepts the names that key_name() and queue_button() can produce; a new kind of name has to be
// added in both places.
bool SdlInput::known_name(std::string_view n) {
    if (n.size() == 1 && n[0] >= 'A' && n[0] <= 'Z') return true;
    // The length leaves room for exactly one digit: 6 for "Alpha7", 7 for "Keypad7". The first
    // letter tells which prefix matched.
    if ((n.starts_with("Alpha") || n.starts_with("Keypad")) &&
        n.size() == (n[0] == 'A' ? 6u : 7u) && std::isdigit(static_cast<unsigned char>(n.back()))) {
        return true;
    }
    for (auto& k : kKeys) {
        if (n == k.name) return true;
    }
    if (n.starts_with("Joystick")) {
        std::string_view rest = n.substr(8);
        auto b = rest.find("Button");
        if (b == std::string_view::npos) return false;
        // "Joystick2Button13" splits into slot "2" and number "13"; "JoystickButton0" has an empty
        // slot, meaning no particular controller.
        std::string_view slot = rest.substr(0, b), num = rest.substr(b + 6);
        // The digit and length tests come first so that std::stoi gets one or two digits and
        // cannot throw. 19 is the highest number button_number() returns.
        return (slot.empty() || all_digits(slot)) && all_digits(num) && num.size() <= 2 &&
               std::stoi(std::string(num)) <= 19;
    }
    return false;
}

int SdlInput::button_number(int b) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A:
            return 0;
        case SDL_CONTROLLER_BUTTON_B:
            return 1;
        case SDL_CONTROLLER_BUTTON_X:
            return 2;
        case SDL_CONTROLLER_BUTTON_Y:
            return 3;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return 4;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return 5;
        case SDL_CONTROLLER_BUTTON_BACK:
            return 6;
        case SDL_CONTROLLER_BUTTON_START:
            return 7;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            return 8;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            return 9;
        case SDL_CONTROLLER_BUTTON_GUIDE:
            return 10;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return 11;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return 12;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return 13;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return 14;
        case SDL_CONTROLLER_BUTTON_MISC1:
            return 15;
        case SDL_CONTROLLER_BUTTON_PADDLE1:
            return 16;
        case SDL_CONTROLLER_BUTTON_PADDLE2:
            return 17;
        case SDL_CONTROLLER_BUTTON_PADDLE3:
            return 18;
        case SDL_CONTROLLER_BUTTON_PADDLE4:
            return 19;
        default:
            return -1;
    }
}

// Both halves land in the same batch. begin_frame() puts the release off by a frame, so a tap
// still counts as held for one whole frame.
void SdlInput::inject_tap(std::string name) {
    queue(name, true);
    queue(std::move(name), false);
}
void SdlInput::inject_press(std::string name) {
    queue(std::move(name), true);
}
void SdlInput::inject_release(std::string name) {
    queue(std::move(name), false);
}

// The pointer goes into pads_, so adding or removing a controller makes it invalid.
SdlInput::Pad* SdlInput::pad(SDL_JoystickID id) {
    for (auto& p : pads_) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

void SdlInput::open_controllers() {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_IsGameController(i)) add_pad(i);
    }
}

void SdlInput::add_pad(int device_index) {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (id < 0 || pad(id)) return;  // SDL also announces the ones opened at start
    SDL_GameController* gc = SDL_GameControllerOpen(device_index);
    if (!gc) return;
    // Takes the lowest free slot: with slots 1 and 3 in use the new controller gets 2, and the
    // others keep their numbers.
    int slot = 1;
    while (
        std::any_of(pads_.begin(), pads_.end(), [slot](const Pad& p) { return p.slot == slot; })) {
        ++slot;
    }
    Pad p;
    p.controller = gc;
    p.id = id;
    p.slot = slot;
    const char* name = SDL_GameControllerName(gc);
    p.name = name ? name : "Controller";
    pads_.push_back(p);
    // Slot order makes the first element the controller that an axis name without a slot reads.
    std::sort(pads_.begin(), pads_.end(),
              [](const Pad& a, const Pad& b) { return a.slot < b.slot; });
}

void SdlInput::remove_pad(SDL_JoystickID id) {
    Pad* p = pad(id);
    if (!p) return;
    // Buttons still down get a release first; otherwise their names would stay in held_ for good.
    // This needs the pad's slot, so it must precede the erase.
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        if (p->buttons[b]) queue_button(*p, b, false);
    }
    if (p->controller) SDL_GameControllerClose(p->controller);
    std::erase_if(pads_, [id](const Pad& q) { return q.id == id; });
}

// Queues two names: button 3 in slot 2 gives "Joystick2Button3" and "JoystickButton3".
void SdlInput::queue_button(const Pad& p, int sdl_button, bool down) {
    int n = button_number(sdl_button);
    if (n < 0) return;
    queue("Joystick" + std::to_string(p.slot) + "Button" + std::to_string(n), down);
    queue("JoystickButton" + std::to_string(n), down);
}

// Returns true for the event types it handles, even when the event changes nothing.
bool SdlInput::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (e.key.repeat) return true;
            std::string n = key_name(e.key.keysym.sym);
            if (!n.empty()) queue(std::move(n), e.type == SDL_KEYDOWN);
            return true;
        }
        case SDL_MOUSEBUTTONDOWN: {
            // Left, right and middle become 0, 1 and 2, unlike SDL's order; further buttons are
            // SDL's number less one, so 4 becomes 3.
            int b = e.button.button == SDL_BUTTON_LEFT     ? 0
                    : e.button.button == SDL_BUTTON_RIGHT  ? 1
                    : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                           : e.button.button - 1;
            pending_mouse_.push_back(b);
            return true;
        }
        case SDL_CONTROLLERDEVICEADDED:
            // Here `which` is a device index; in the other controller events it is the instance id
            // that pad() looks up.
            add_pad(e.cdevice.which);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            remove_pad(e.cdevice.which);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            Pad* p = pad(e.cbutton.which);
            if (!p || e.cbutton.button >= SDL_CONTROLLER_BUTTON_MAX) return true;
            bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            if (p->buttons[e.cbutton.button] == down) return true;
            p->buttons[e.cbutton.button] = down;
            queue_button(*p, e.cbutton.button, down);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            Pad* p = pad(e.caxis.which);
            if (p && e.caxis.axis < SDL_CONTROLLER_AXIS_MAX)
                p->axes[e.caxis.axis] = axis_value(e.caxis.value);
            return true;
        }
        default:
            return false;
    }
}

// Down and up lists last one frame, while held_ carries over. Releases put off by the last frame
// go out before the new batch is read.
void SdlInput::begin_frame() {
    down_.clear();
    up_.clear();
    for (auto& n : release_next_) {
        std::erase(held_, n);
        up_.push_back(n);
    }
    release_next_.clear();
    // A moved-from vector has no promised content, so it is cleared explicitly.
    mouse_down_ = std::move(pending_mouse_);
    pending_mouse_.clear();
    for (auto& [name, down] : pending_) {
        if (down) {
            if (!contains(held_, name)) {
                held_.push_back(name);
                down_.push_back(name);
            }
        } else if (contains(down_, name)) {
            // Pressed and released in one batch: the name stays held this frame and appears in up_
            // at the next begin_frame(), so get_key() does not miss a quick tap.
            if (!contains(release_next_, name)) release_next_.push_back(name);
        } else if (contains(held_, name)) {
            std::erase(held_, name);
            up_.push_back(name);
        }
    }
    pending_.clear();
}

bool SdlInput::get_key_down(std::string_view name) const {
    return contains(down_, name);
}
bool SdlInput::get_key(std::string_view name) const {
    return contains(held_, name);
}
bool SdlInput::get_key_up(std::string_view name) const {
    return contains(up_, name);
}
std::vector<std::string> SdlInput::keys_down() const {
    return down_;
}

bool SdlInput::get_mouse_button_down(int button) const {
    return std::find(mouse_down_.begin(), mouse_down_.end(), button) != mouse_down_.end();
}

// The name must start with "Joystick", as get_axis_raw() checks; the eight letters are cut off
// without another test.
float SdlInput::pad_axis(std::string_view axis) const {
    // "JoystickAxis<n>" reads the first controller, "Joystick<slot>Axis<n>" a given one.
    std::string_view rest = axis.substr(8);
    auto a = rest.find("Axis");
    if (a == std::string_view::npos) return 0;
    std::string_view slot = rest.substr(0, a), num = rest.substr(a + 4);
    // One digit for the axis and at most two for the slot keep the conversions below in range;
    // anything else reads as 0.
    if (!all_digits(num) || num.size() > 1 ||
        (!slot.empty() && (!all_digits(slot) || slot.size() > 2))) {
        return 0;
    }
    int n = num[0] - '0';
    if (n >= SDL_CONTROLLER_AXIS_MAX) return 0;
    int want = slot.empty() ? 0 : std::stoi(std::string(slot));
    for (auto& p : pads_) {
        if (want == 0 || p.slot == want) return p.axes[n];
    }
    return 0;
}

// Opposite keys cancel to 0. Sticks and D-pads then replace the keyboard's value only where they
// push harder, and an unknown axis name gives 0.
float SdlInput::get_axis_raw(std::string_view axis) const {
    if (axis.starts_with("Joystick")) return pad_axis(axis);
    bool horizontal = axis == "Horizontal";
    if (!horizontal && axis != "Vertical") return 0;
    auto held = [this](const char* n) { return contains(held_, n); };
    float v = 0;
    if (horizontal) {
        v = (held("RightArrow") || held("D") ? 1.0f : 0.0f) -
            (held("LeftArrow") || held("A") ? 1.0f : 0.0f);
    } else {
        v = (held("UpArrow") || held("W") ? 1.0f : 0.0f) -
            (held("DownArrow") || held("S") ? 1.0f : 0.0f);
    }
    constexpr float dead = 0.2f;
    for (auto& p : pads_) {
        // SDL's stick Y grows downwards, so it is negated to make up positive. Values under the
        // dead zone become 0; those above it are not rescaled.
        float s =
            horizontal ? p.axes[SDL_CONTROLLER_AXIS_LEFTX] : -p.axes[SDL_CONTROLLER_AXIS_LEFTY];
        if (std::fabs(s) < dead) s = 0;
        float d = horizontal ? (p.buttons[SDL_CONTROLLER_BUTTON_DPAD_RIGHT] ? 1.0f : 0.0f) -
                                   (p.buttons[SDL_CONTROLLER_BUTTON_DPAD_LEFT] ? 1.0f : 0.0f)
                             : (p.buttons[SDL_CONTROLLER_BUTTON_DPAD_UP] ? 1.0f : 0.0f) -
                                   (p.buttons[SDL_CONTROLLER_BUTTON_DPAD_DOWN] ? 1.0f : 0.0f);
        for (float c : {s, d}) {
            // Strictly greater, so on a tie the earlier source stays: a held right arrow (1) is
            // not overridden by a stick at -1.
            if (std::fabs(c) > std::fabs(v)) v = c;
        }
    }
    return v;
}

std::vector<std::string> SdlInput::controller_names() const {
    std::vector<std::string> out;
    for (auto& p : pads_) out.push_back(p.name);
    return out;
}

}  // namespace engine_sdl
