/*
 * Looks up the device's position and turns the last one found into a map page or a geocoding
 * address. get_location first clears what an earlier lookup left behind, its pending retry and its
 * loading window, then builds the get_location_data task and hands it to a new window, or to this
 * component when there is none. The task polls the location service, stores latA and lonA and
 * reports through the callbacks. show_map_locations and get_address only read those two fields, so
 * until a lookup succeeds they work with the initial 0, 0.
 */
#include "Tavrik_location.hpp"

#include <algorithm>
#include <utility>

#include "Tavrik_Window_Loading.hpp"

// Callers join two of these with a comma, so a decimal comma would run into the separator: 10,5
// and 106,25 must become "10.5,106.25".
std::string location_number_text(float value) {
    std::string s = float_text(value);
    std::replace(s.begin(), s.end(), ',', '.');
    return s;
}

void Tavrik_location::stop_retry() {
    if (retry_ != 0 && tavrik) tavrik->stop_task(retry_);
    retry_ = 0;
}

void Tavrik_location::get_location(Act_location act_done, Act_text act_fail) {
    // Counts the automatic retry too, and nothing in this class lowers it. The first lookup gets 1
    // and may schedule a retry; that retry gets 2 and schedules none.
    ++count_check;
    // The replaced lookup's retry would replace this one in turn.
    stop_retry();
    if (box_loading) box_loading->close();
    box_loading = nullptr;
    engine::Task task = get_location_data(std::move(act_done), std::move(act_fail));
    Tavrik_Window_Loading* win = tavrik ? tavrik->show_loading() : nullptr;
    // Known before the task's first step, which may already end the lookup.
    box_loading = win;
    if (win) {
        // The window owns the task from here on; without a window the component runs it itself.
        win->set_session(std::move(task));
    } else {
        start_task(std::move(task));
    }
}

engine::Task Tavrik_location::get_location_data(Act_location act_done, Act_text act_fail) {
    const engine::Ref<Tavrik_location> self(this);
    engine::Location* service = platform().location;
    // The window this lookup runs in; the lookup closes only its own.
    const engine::Ref<Tavrik_Window_Loading> win = box_loading;
    // Remembered because a null win later has two meanings: there never was a window, or it has
    // been closed since.
    const bool windowed = static_cast<bool>(win);
    auto finish = [&win] {
        if (win) win->close();
    };
    if (!service) {
        finish();
        if (act_fail) act_fail("Unable to determine device location");
        co_return;
    }
    if (!service->is_enabled_by_user()) {
        service->request_permission(engine::kFineLocationPermission);
        if (count_check <= 1) {
            if (tavrik) {
                retry_ = tavrik->delay_function(kRetrySeconds,
                                                [self, win, windowed, act_done, act_fail] {
                                                    if (!self) return;
                                                    // This retry is the one now running. With the id
                                                    // cleared, stop_retry inside get_location has
                                                    // nothing left to stop.
                                                    self->retry_ = 0;
                                                    // Closed by the player meanwhile: the lookup
                                                    // was called off.
                                                    if (windowed && !win) return;
                                                    self->get_location(act_done, act_fail);
                                                });
            }
        } else {
            // Only this lookup's own work: the hub's other tasks (auto spins,
            // downloads) go on.
            stop_retry();
            stop_all_tasks();
        }
        co_return;
    }
    service->start(1, 1);
    // The status is tested before each one-second wait, so a service that is already running costs
    // no delay, while one that stays in Initializing is given up after 20 waits.
    int waits = kMaxWaits;
    while (service->status() == engine::LocationStatus::Initializing && waits > 0) {
        co_await engine::wait_seconds(1);
        // The component may have been destroyed during the wait; past this point its members are
        // used again.
        if (!self) co_return;
        --waits;
    }
    const engine::LocationStatus status = service->status();
    if (status == engine::LocationStatus::Initializing) {
        finish();
        if (act_fail) act_fail("Timed out");
        co_return;
    }
    if (status != engine::LocationStatus::Running) {
        finish();
        if (act_fail) act_fail("Unable to determine device location");
        co_return;
    }
    const engine::LocationInfo loc = service->last_data();
    // The fields keep a float copy while act_done receives the report as it came. They are set
    // before act_done, so the callback can already call get_address or show_map_locations.
    lonA = static_cast<float>(loc.longitude);
    latA = static_cast<float>(loc.latitude);
    finish();
    if (act_done) act_done(loc);
}

void Tavrik_location::show_map_locations() {
    if (engine::Device* device = platform().device) {
        device->open_url(url_map + "?q=" + location_number_text(latA) + "," +
                         location_number_text(lonA));
    }
}

// Only builds the text and sends nothing. Latitude comes first, and the result contains key_api,
// so it must stay out of logs as well.
std::string Tavrik_location::get_address() const {
    return url_geocoding + "/maps/api/geocode/json?latlng=" + location_number_text(latA) + "," +
           location_number_text(lonA) + "&key=" + key_api;
}
