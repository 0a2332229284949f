/*
 * Plays the part of a device's location service from settings instead of hardware. start() checks
 * the permission and the service switch, poll() counts down the configured delay, and
 * finish_start() settles on Running with a position or on Failed. The status decides which calls
 * have an effect, so a delayed start completes only if poll() keeps being called. A separate
 * parser fills the settings from JSON, all or nothing.
 */
#include "engine/location.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "engine/json.hpp"

namespace engine {

namespace {

// Upper limit for "start_delay", in the same unit as the dt given to poll().
constexpr double kLongestDelay = 3600;

// Wall-clock time with its fraction, fit for a timestamp but not for measuring waits, since the
// system clock can be set.
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

SyntheticLocation::SyntheticLocation(SyntheticLocationSettings s) : settings(std::move(s)) {}

// Any other permission name is refused, whatever the settings say.
bool SyntheticLocation::has_permission(std::string_view permission) const {
    return permission == kFineLocationPermission &&
           settings.permission == LocationPermission::Granted;
}

void SyntheticLocation::request_permission(std::string_view permission) {
    // The user says yes at once; a refusal stays a refusal, as on a phone
    // after "don't ask again".
    if (permission == kFineLocationPermission &&
        settings.permission == LocationPermission::Granted_on_request) {
        settings.permission = LocationPermission::Granted;
    }
}

bool SyntheticLocation::is_enabled_by_user() const {
    return settings.service_enabled && has_permission(kFineLocationPermission);
}

// Both arguments are ignored. A call while running or waiting changes nothing and doesn't restart
// the delay; after Failed or Stopped it tries afresh.
void SyntheticLocation::start(double, double) {
    if (status_ == LocationStatus::Running || status_ == LocationStatus::Initializing) return;
    if (!is_enabled_by_user()) {
        status_ = LocationStatus::Failed;
        return;
    }
    status_ = LocationStatus::Initializing;
    // A delay that isn't finite counts as none, and a negative one as zero; both then finish
    // within this call, without a poll().
    remaining_ = std::isfinite(settings.start_delay) ? std::max(0.0, settings.start_delay) : 0;
    if (remaining_ <= 0) finish_start();
}

// Clearing the wait as well as the status means a later poll() can't complete the abandoned start.
void SyntheticLocation::stop() {
    status_ = LocationStatus::Stopped;
    remaining_ = 0;
}

void SyntheticLocation::poll(double dt) {
    if (status_ != LocationStatus::Initializing) return;
    // A NaN, infinite or negative step is dropped, since it would spoil the countdown or lengthen
    // it.
    if (std::isfinite(dt) && dt > 0) remaining_ -= dt;
    // Game time comes in float steps: a wait of 3 s ticked in thirds must end on the third.
    if (remaining_ <= 1e-6) finish_start();
}

void SyntheticLocation::finish_start() {
    remaining_ = 0;
    // Checked again because the settings may have changed during the delay: permission withdrawn
    // meanwhile makes the start fail.
    if (settings.fails || !is_enabled_by_user()) {
        status_ = LocationStatus::Failed;
        return;
    }
    status_ = LocationStatus::Running;
    last_ = settings.position;
    // A timestamp of zero or less asks for the moment the start finished; a positive one is
    // reported as set.
    if (last_.timestamp <= 0) last_.timestamp = now_seconds();
}

// Returns an empty string on success, else a message for the first bad entry met. Settings the
// text doesn't mention keep the values they had in `out`.
std::string parse_location_settings(std::string_view json_text, SyntheticLocationSettings& out) {
    const Json doc = parse_json(json_text);
    if (!doc.is_object()) return "expected a JSON object";
    // Work goes into a copy, so an error halfway leaves `out` as it was.
    SyntheticLocationSettings s = out;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& name = it.key();
        const Json& v = it.value();
        // Both limits are allowed. A latitude of 91 is answered with: "latitude" takes a number
        // from -90.0 to 90.0, not 91. The field is written only after the check.
        auto number = [&](double& field, double lo, double hi) -> std::string {
            if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < lo ||
                v.get<double>() > hi) {
                return "\"" + name + "\" takes a number from " + dump_json(Json(lo)) + " to " +
                       dump_json(Json(hi)) + ", not " + dump_json(v);
            }
            field = v.get<double>();
            return {};
        };
        auto flag = [&](bool& field) -> std::string {
            if (!v.is_boolean()) return "\"" + name + "\" takes true or false, not " + dump_json(v);
            field = v.get<bool>();
            return {};
        };
        std::string error;
        if (name == "permission") {
            // A value of another type becomes an empty string, which matches no choice and so ends
            // in the error below.
            const std::string p = v.is_string() ? v.get<std::string>() : std::string();
            if (p == "granted") {
                s.permission = LocationPermission::Granted;
            } else if (p == "denied") {
                s.permission = LocationPermission::Denied;
            } else if (p == "on_request") {
                s.permission = LocationPermission::Granted_on_request;
            } else {
                error = "\"permission\" takes \"granted\", \"denied\" or \"on_request\", not " +
                        dump_json(v);
            }
        } else if (name == "service_enabled") {
            error = flag(s.service_enabled);
        } else if (name == "fails") {
            error = flag(s.fails);
        } else if (name == "start_delay") {
            error = number(s.start_delay, 0, kLongestDelay);
        } else if (name == "latitude") {
            error = number(s.position.latitude, -90, 90);
        } else if (name == "longitude") {
            error = number(s.position.longitude, -180, 180);
        } else if (name == "altitude") {
            error = number(s.position.altitude, -20000, 100000);
        } else if (name == "horizontal_accuracy") {
            error = number(s.position.horizontal_accuracy, 0, 1e7);
        } else if (name == "timestamp") {
            error = number(s.position.timestamp, 0, 1e11);
        } else {
            // Unknown names are errors, so a misspelt setting is reported instead of silently
            // having no effect.
            error = "unknown setting \"" + name + "\"";
        }
        if (!error.empty()) return error;
    }
    out = s;
    return {};
}

}  // namespace engine
