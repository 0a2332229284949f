// The synthetic location service: its permission, its start-up wait in game
// time, its failure, and its settings read from JSON.
#include <gtest/gtest.h>

#include <string>

#include "engine/location.hpp"

namespace {

using engine::LocationPermission;
using engine::LocationStatus;
using engine::SyntheticLocation;
using engine::SyntheticLocationSettings;

constexpr std::string_view kFine = engine::kFineLocationPermission;

TEST(SyntheticLocation, PermissionAsSet) {
    struct Case {
        LocationPermission permission;
        // The device's own switch, separate from the permission: is_enabled_by_user is true only
        // when both allow it.
        bool service_enabled;
        bool before, after_request;  // is_enabled_by_user
    };
    const Case cases[] = {
        {LocationPermission::Granted, true, true, true},
        {LocationPermission::Denied, true, false, false},
        {LocationPermission::Granted_on_request, true, false, true},
        {LocationPermission::Granted, false, false, false},  // the device's switch is off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.permission));
        SyntheticLocationSettings s;
        s.permission = c.permission;
        s.service_enabled = c.service_enabled;
        SyntheticLocation loc(s);
        EXPECT_EQ(loc.is_enabled_by_user(), c.before);
        loc.request_permission("android.permission.CAMERA");  // another permission grants nothing
        EXPECT_EQ(loc.is_enabled_by_user(), c.before);
        EXPECT_FALSE(loc.has_permission("android.permission.CAMERA"));
        // Asking changes the answer only for Granted_on_request. A denied permission stays denied,
        // and a granted one does not help while the service is switched off.
        loc.request_permission(kFine);
        EXPECT_EQ(loc.is_enabled_by_user(), c.after_request);
    }
}

TEST(SyntheticLocation, StartsAfterItsWaitWithItsPosition) {
    SyntheticLocationSettings s;
    s.permission = LocationPermission::Granted;
    s.start_delay = 3;
    // The order is latitude, longitude, altitude, horizontal accuracy, timestamp.
    s.position = {10.5, 106.7, 12, 4, 1700000000};
    SyntheticLocation loc(s);
    EXPECT_EQ(loc.status(), LocationStatus::Stopped);
    loc.start(1, 1);
    EXPECT_EQ(loc.status(), LocationStatus::Initializing);
    // 29 polls of 0.1 come to about 2.9, short of the wait of 3, and the poll after the loop must
    // be the one that completes it. Rounding in the sum must not make the start a step late or
    // early.
    for (int step = 1; step < 30; ++step) {
        loc.poll(0.1);  // steps that do not add up exactly
        ASSERT_EQ(loc.status(), LocationStatus::Initializing) << step;
    }
    // While the service is initializing the position still reads as zero.
    EXPECT_EQ(loc.last_data().latitude, 0);
    loc.poll(0.1);
    EXPECT_EQ(loc.status(), LocationStatus::Running);
    EXPECT_EQ(loc.last_data().latitude, 10.5);
    EXPECT_EQ(loc.last_data().longitude, 106.7);
    EXPECT_EQ(loc.last_data().altitude, 12);
    EXPECT_EQ(loc.last_data().horizontal_accuracy, 4);
    EXPECT_EQ(loc.last_data().timestamp, 1700000000);
    // Starting a running service changes nothing; stopping keeps the last position.
    loc.start(1, 1);
    EXPECT_EQ(loc.status(), LocationStatus::Running);
    loc.stop();
    EXPECT_EQ(loc.status(), LocationStatus::Stopped);
    EXPECT_EQ(loc.last_data().latitude, 10.5);
}

TEST(SyntheticLocation, FailsAfterItsWaitOrWithoutPermission) {
    SyntheticLocationSettings s;
    s.permission = LocationPermission::Granted;
    s.start_delay = 0.5;
    // The failure shows only once the wait is over; until then the service looks like one that is
    // starting normally.
    s.fails = true;
    SyntheticLocation failing(s);
    failing.start(1, 1);
    EXPECT_EQ(failing.status(), LocationStatus::Initializing);
    // A single poll exactly as long as the delay is enough to end the wait.
    failing.poll(0.5);
    EXPECT_EQ(failing.status(), LocationStatus::Failed);
    EXPECT_EQ(failing.last_data().latitude, 0);

    // Cleared so that the next failure can come only from the missing permission.
    s.fails = false;
    s.permission = LocationPermission::Denied;
    SyntheticLocation refused(s);
    refused.start(1, 1);
    // A refusal shows straight after start, with no poll needed.
    EXPECT_EQ(refused.status(), LocationStatus::Failed);

    // No wait at all: running at once, a time of the fix filled in.
    s.permission = LocationPermission::Granted;
    s.start_delay = 0;
    SyntheticLocation quick(s);
    quick.start(1, 1);
    EXPECT_EQ(quick.status(), LocationStatus::Running);
    // No timestamp was set in s, so the service has to supply one. The bound is in seconds since
    // the Unix epoch and lies below any present clock reading, while a field left at zero would
    // fail.
    EXPECT_GT(quick.last_data().timestamp, 1.6e9);
}

TEST(SyntheticLocation, SettingsFromJson) {
    SyntheticLocationSettings s;
    // An empty return value means success; otherwise the text describes the error.
    EXPECT_EQ(engine::parse_location_settings(
                  R"({"permission": "granted", "service_enabled": false, "start_delay": 2.5,
                      "fails": true, "latitude": -33.9, "longitude": 151.2, "altitude": 58,
                      "horizontal_accuracy": 3, "timestamp": 1700000000})",
                  s),
              "");
    EXPECT_EQ(s.permission, LocationPermission::Granted);
    EXPECT_FALSE(s.service_enabled);
    EXPECT_EQ(s.start_delay, 2.5);
    EXPECT_TRUE(s.fails);
    EXPECT_EQ(s.position.latitude, -33.9);
    EXPECT_EQ(s.position.longitude, 151.2);
    EXPECT_EQ(s.position.altitude, 58);
    EXPECT_EQ(s.position.horizontal_accuracy, 3);
    EXPECT_EQ(s.position.timestamp, 1700000000);

    struct Bad {
        const char* text;
        // Only a part of the message is compared, enough to show which setting was refused or why.
        const char* error_part;
    };
    // Types are not converted: a number is no boolean, and "1" in quotes is no number. Latitude
    // 90.5 and longitude -181 lie just outside the globe's ranges, and a delay of 3601 is over the
    // upper limit. An unknown name is an error, so a misspelt setting does not go unnoticed.
    const Bad bad[] = {
        {"", "expected a JSON object"},
        {"[1, 2]", "expected a JSON object"},
        {R"({"permission": "maybe"})", "\"permission\" takes"},
        {R"({"permission": 1})", "\"permission\" takes"},
        {R"({"start_delay": -1})", "\"start_delay\" takes a number from 0"},
        {R"({"start_delay": 3601})", "\"start_delay\""},
        {R"({"start_delay": "1"})", "\"start_delay\""},
        {R"({"latitude": 90.5})", "\"latitude\""},
        {R"({"longitude": -181})", "\"longitude\""},
        {R"({"fails": 1})", "\"fails\" takes true or false"},
        {R"({"colour": "red"})", "unknown setting \"colour\""},
        // A good member before a bad one changes nothing.
        {R"({"start_delay": 9, "fails": "yes"})", "\"fails\""},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        // Fresh defaults for each case, so nothing carries over from the row before.
        SyntheticLocationSettings kept;
        const std::string error = engine::parse_location_settings(b.text, kept);
        EXPECT_NE(error.find(b.error_part), std::string::npos) << error;
        // 1, false and Granted_on_request are the defaults, and a failed parse must leave them as
        // they were. In the last row the valid delay of 9 would show up here if members were
        // stored one by one as they were read.
        EXPECT_EQ(kept.start_delay, 1);
        EXPECT_FALSE(kept.fails);
        EXPECT_EQ(kept.permission, LocationPermission::Granted_on_request);
    }
}

}  // namespace
