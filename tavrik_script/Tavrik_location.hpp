#pragma once
// The device's position, found once on demand behind a loading window, and
// the web map and reverse-geocoding addresses of the last one found.
#include <cstdint>
#include <functional>
#include <string>

#include "Tavrik.hpp"

// Takes the position the device reported.
using Act_location = std::function<void(const engine::LocationInfo&)>;

// The text of a coordinate in an address: the shortest decimal form, with a
// point whatever the locale writes.
std::string location_number_text(float value);

class Tavrik_location : public engine::Component {
  public:
    // The geocoding service's key: a secret, never logged.
    std::string key_api;
    float latA = 0;
    float lonA = 0;
    std::int32_t count_check = 0;
    engine::Ref<Tavrik_Window_Loading> box_loading;
    engine::Ref<Tavrik> tavrik;
    // Base addresses, supplied with the app: the web map page (its query
    // follows "?q=") and the geocoding service (scheme and host; its path follows).
    std::string url_map;
    std::string url_geocoding;

    // A new lookup, replacing the running one; absent callbacks are skipped.
    void get_location(Act_location act_done, Act_text act_fail);
    engine::Task get_location_data(Act_location act_done, Act_text act_fail);
    void show_map_locations();
    std::string get_address() const;

    static constexpr int kMaxWaits = 20;
    static constexpr float kRetrySeconds = 5;

  private:
    // The hub's delayed retry of the first lookup, 0 when none is pending.
    engine::TaskId retry_ = 0;
    void stop_retry();
};
