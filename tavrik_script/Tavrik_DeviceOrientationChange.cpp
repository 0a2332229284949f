/*
 * Switches two groups of objects so that one is active while the other is not, following the
 * screen's shape and the device's orientation. start() may lay out once at the outset, then runs a
 * coroutine that records the current state and calls check_for_change() at each interval. A size
 * change is handled before an orientation change, so when both show up in one check the
 * orientation has the last word.
 */
#include "Tavrik_DeviceOrientationChange.hpp"

#include <cmath>

namespace {

void set_all(const std::vector<engine::Ref<engine::Object>>& objects, bool active) {
    for (const auto& o : objects) {
        if (o) o->set_active(active);
    }
}

}  // namespace

engine::Vec2 Tavrik_DeviceOrientationChange::screen_size() const {
    return scene().screen_size();
}

engine::DeviceOrientation Tavrik_DeviceOrientationChange::device_orientation() const {
    const engine::Device* device = platform().device;
    return device ? device->orientation() : engine::DeviceOrientation::Unknown;
}

void Tavrik_DeviceOrientationChange::start() {
    if (is_load_on_start) check_show_emp_by_resolution();
    start_task(CheckForChange());
}

void Tavrik_DeviceOrientationChange::check_show_emp_by_resolution() {
    const engine::Vec2 size = screen_size();
    // A square screen counts as portrait: 800 by 800 is not wider than it is high.
    if (size.x > size.y) {
        act_Landscape();
    } else {
        act_portrait();
    }
}

void Tavrik_DeviceOrientationChange::act_portrait() {
    set_all(emp_portrait, true);
    set_all(emp_Landscape, false);
    is_portrait = true;
}

void Tavrik_DeviceOrientationChange::act_Landscape() {
    set_all(emp_portrait, false);
    set_all(emp_Landscape, true);
    is_portrait = false;
}

void Tavrik_DeviceOrientationChange::check_for_change() {
    if (!recorded_ || !isAlive) return;
    const engine::Vec2 size = screen_size();
    if (resolution.x != size.x || resolution.y != size.y) {
        resolution = size;
        OnResolutionChange.invoke();
        check_show_emp_by_resolution();
    }
    using O = engine::DeviceOrientation;
    const O now = device_orientation();
    // Unknown and flat positions suggest no layout, so the last orientation stays recorded:
    // Portrait, FaceUp, Portrait announces nothing.
    if (now == O::Unknown || now == O::FaceUp || now == O::FaceDown || now == orientation) return;
    orientation = now;
    OnOrientationChange.invoke();
    if (now == O::Portrait) {
        act_portrait();
    } else if (now == O::LandscapeLeft || now == O::LandscapeRight) {
        act_Landscape();
    }
}

engine::Task Tavrik_DeviceOrientationChange::CheckForChange() {
    resolution = screen_size();
    orientation = device_orientation();
    // Set after both values are recorded, so the first check does not report the starting state as
    // a change.
    recorded_ = true;
    while (isAlive) {
        check_for_change();
        // A delay that is no number of seconds would never end the wait.
        const float delay = std::isfinite(CheckDelay) && CheckDelay >= 0 ? CheckDelay : 1.0f;
        co_await engine::wait_seconds(delay);
    }
}
