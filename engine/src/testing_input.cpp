/*
 * Input for tests: presses, releases, taps and mouse buttons are queued, and begin_frame turns the
 * queues into the state the getters read. down_, up_ and mouse_down_ last one frame, while held_
 * carries over until a release. Axes and controller names skip the queue and apply at once.
 */
#include <algorithm>

#include "engine/testing.hpp"

namespace engine {
namespace {

bool contains(const std::vector<std::string>& v, std::string_view name) {
    return std::find(v.begin(), v.end(), name) != v.end();
}

void add_once(std::vector<std::string>& v, const std::string& name) {
    if (!contains(v, name)) v.push_back(name);
}

void remove(std::vector<std::string>& v, std::string_view name) {
    v.erase(std::remove(v.begin(), v.end(), name), v.end());
}

}  // namespace

void InjectedInput::press(std::string name) {
    pending_down_.push_back(std::move(name));
}
void InjectedInput::release(std::string name) {
    pending_up_.push_back(std::move(name));
}
void InjectedInput::tap(std::string name) {
    pending_tap_.push_back(std::move(name));
}
void InjectedInput::mouse_down(int button) {
    pending_mouse_.push_back(button);
}

void InjectedInput::set_axis(std::string axis, float value) {
    // A known axis is overwritten, so each name appears once and keeps its value until set again.
    for (auto& [name, v] : axes_) {
        if (name == axis) {
            v = value;
            return;
        }
    }
    axes_.emplace_back(std::move(axis), value);
}

void InjectedInput::set_controllers(std::vector<std::string> names) {
    controllers_ = std::move(names);
}

void InjectedInput::begin_frame() {
    down_.clear();
    up_.clear();

    // Taps of the last frame, and releases that arrived together with their press, come up now.
    for (const auto& name : release_next_) {
        remove(held_, name);
        add_once(up_, name);
    }
    release_next_.clear();

    // Runs before the pending queues are cleared, as it has to compare them. Press and release "a"
    // between two frames: the first frame has it in down_ and held_, the next in up_ only.
    // Releasing a key that is not held does nothing.
    for (const auto& name : pending_up_) {
        if (contains(pending_down_, name) || contains(pending_tap_, name)) {
            // Pressed and released between two frames: the press must still be seen.
            add_once(release_next_, name);
        } else if (contains(held_, name)) {
            remove(held_, name);
            add_once(up_, name);
        }
    }
    for (const auto& name : pending_down_) {
        // Pressing a held key gives no second down event.
        if (contains(held_, name)) continue;
        held_.push_back(name);
        add_once(down_, name);
    }
    for (const auto& name : pending_tap_) {
        if (!contains(held_, name)) {
            held_.push_back(name);
            add_once(down_, name);
        }
        // Tapping a key that is already held gives no down event but still releases it next frame.
        // A key tapped again each frame shows in both up_ and down_, since last frame's release is
        // handled first.
        add_once(release_next_, name);
    }
    pending_down_.clear();
    pending_up_.clear();
    pending_tap_.clear();

    // Buttons have no held state; each is seen for one frame.
    mouse_down_ = std::move(pending_mouse_);
    pending_mouse_.clear();
}

bool InjectedInput::get_key_down(std::string_view name) const {
    return contains(down_, name);
}
bool InjectedInput::get_key(std::string_view name) const {
    return contains(held_, name);
}
bool InjectedInput::get_key_up(std::string_view name) const {
    return contains(up_, name);
}
std::vector<std::string> InjectedInput::keys_down() const {
    return down_;
}

bool InjectedInput::get_mouse_button_down(int button) const {
    return std::find(mouse_down_.begin(), mouse_down_.end(), button) != mouse_down_.end();
}

float InjectedInput::get_axis_raw(std::string_view axis) const {
    for (const auto& [name, v] : axes_) {
        if (name == axis) return v;
    }
    return 0;
}

std::vector<std::string> InjectedInput::controller_names() const {
    return controllers_;
}

}  // namespace engine
