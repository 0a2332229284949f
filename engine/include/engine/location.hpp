#pragma once
// The device's location service and its runtime permission. Everything runs
// on the main thread: the scene calls poll() once per frame with the frame's
// game time, and the status changes only there or in start().
#include <string>
#include <string_view>

namespace engine {

// The runtime permission a precise position needs.
inline constexpr std::string_view kFineLocationPermission =
    "android.permission.ACCESS_FINE_LOCATION";

enum class LocationStatus { Stopped = 0, Initializing = 1, Running = 2, Failed = 3 };

// A position as the service reports it: degrees, metres above sea level, the
// radius of its uncertainty in metres, and when it was taken (seconds since
// 1970).
struct LocationInfo {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    double horizontal_accuracy = 0;
    double timestamp = 0;
};

class Location {
  public:
    virtual ~Location() = default;
    virtual bool has_permission(std::string_view permission) const = 0;
    // Asks the user; the answer, when one comes, shows in has_permission later.
    virtual void request_permission(std::string_view permission) = 0;
    // The user lets the app use the location service: the permission granted
    // and the device's location switched on.
    virtual bool is_enabled_by_user() const = 0;
    // Metres: how precise a position is wanted, and how far the device moves
    // before the position is updated. A running service keeps running.
    virtual void start(double desired_accuracy, double update_distance) = 0;
    virtual void stop() = 0;
    virtual LocationStatus status() const = 0;
    // The last position found; zeros before the first.
    virtual LocationInfo last_data() const = 0;
    virtual void poll(double dt) = 0;
};

enum class LocationPermission { Granted = 0, Denied = 1, Granted_on_request = 2 };

// Everything about the synthetic service that a test or a player wants to decide.
struct SyntheticLocationSettings {
    LocationPermission permission = LocationPermission::Granted_on_request;
    bool service_enabled = true;                         // the device's location switch
    double start_delay = 1;                              // seconds of game time spent initializing
    bool fails = false;                                  // the start-up ends in failure instead
    LocationInfo position{10.7769, 106.7009, 19, 5, 0};  // timestamp 0: the time of the fix
};

// A location service without a receiver: it starts after the settings' wait
// and reports their position.
class SyntheticLocation : public Location {
  public:
    explicit SyntheticLocation(SyntheticLocationSettings settings = {});
    SyntheticLocationSettings settings;

    bool has_permission(std::string_view permission) const override;
    void request_permission(std::string_view permission) override;
    bool is_enabled_by_user() const override;
    void start(double desired_accuracy, double update_distance) override;
    void stop() override;
    LocationStatus status() const override { return status_; }
    LocationInfo last_data() const override { return last_; }
    void poll(double dt) override;

  private:
    void finish_start();
    LocationStatus status_ = LocationStatus::Stopped;
    double remaining_ = 0;
    LocationInfo last_;
};

// Settings changed by a JSON object such as {"permission": "denied",
// "start_delay": 3, "latitude": 10.5, "longitude": 106.7}; members left out
// keep their values. Empty when the whole text was understood, else what is
// wrong (and `out` is unchanged).
std::string parse_location_settings(std::string_view json_text, SyntheticLocationSettings& out);

}  // namespace engine
