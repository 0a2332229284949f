#pragma once
// The device's services on the browser's APIs, behind the engine's own
// interfaces: the position from navigator.geolocation, the cameras from
// getUserMedia, vibration from navigator.vibrate and keeping the screen on
// from the Wake Lock API. Where a browser has no such API, make_location()
// and make_camera() answer nothing and the caller keeps its stand-in; where
// the player refuses, the service says so as a phone's does.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"

namespace engine_web {

// Null when the browser has no geolocation.
std::unique_ptr<engine::Location> make_location();
// Null when the browser has no getUserMedia (or the page is not in a secure context).
std::unique_ptr<engine::Camera> make_camera();

// The desktop's device with the phone's own vibration and keep-awake when the
// browser has them (and the counts and flags the desktop keeps either way).
class WebDevice final : public engine::DesktopDevice {
  public:
    using DesktopDevice::DesktopDevice;
    void vibrate() override;
    void set_keep_awake(bool on) override;
};

}  // namespace engine_web
