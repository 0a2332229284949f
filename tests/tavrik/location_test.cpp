// The location lookup on the scene's real loading window and the test
// platform's synthetic location service, with time advanced by ticking.
#include <gtest/gtest.h>

#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_location.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

using engine::LocationPermission;

// Starts from granted permission and a known position, so a test changes just the settings it is
// about. Callback results collect in done and failed while run_seconds and tick move game time,
// which lets a test pin an outcome to a moment: no call 0.25 s before it is due, one call when it
// is.
class LocationTest : public LoadedHubTest {
  protected:
    // Both references are bound while the fixture is constructed, before SetUp, so the base class
    // must have built the hub, its location component and the test platform by then.
    Tavrik_location& location = *hub.location;
    engine::TestLocation& service = tp.location();
    std::vector<engine::LocationInfo> done;
    std::vector<std::string> failed;

    void SetUp() override {
        LoadedHubTest::SetUp();
        service.settings.permission = LocationPermission::Granted;
        service.settings.position = {10.5, 106.7, 20, 3, 1700000000};
    }
    void look_up() {
        location.get_location([this](const engine::LocationInfo& loc) { done.push_back(loc); },
                              [this](const std::string& s) { failed.push_back(s); });
    }
    // Adds up both outcomes: 0 shows that neither callback has run, 1 that the lookup ended
    // exactly once, whichever way it went.
    std::size_t calls() const { return done.size() + failed.size(); }
    // Live loading windows on the stack.
    std::vector<engine::Object*> loading_windows() const {
        std::vector<engine::Object*> out;
        for (engine::Object* w : windows()) {
            // The component marks a loading window, not the object's name. The pointers are
            // borrowed from the scene, so ask again after time has passed instead of keeping the
            // list.
            if (w->get_component<Tavrik_Window_Loading>()) out.push_back(w);
        }
        return out;
    }
};

TEST_F(LocationTest, AServiceThatStartsAfterThreeSecondsDeliversThen) {
    // The lookup checks once a second: the service is still starting at 1 s and 2 s and is up at
    // the check at 3 s, so 2.75 s must show nothing.
    service.settings.start_delay = 3;
    look_up();
    ASSERT_TRUE(location.box_loading);
    EXPECT_EQ(loading_windows().size(), 1u);
    EXPECT_EQ(location.count_check, 1);
    ASSERT_EQ(service.starts.size(), 1u);
    EXPECT_EQ(service.starts[0].desired_accuracy, 1);
    EXPECT_EQ(service.starts[0].update_distance, 1);
    EXPECT_TRUE(service.permission_requests.empty());
    run_seconds(2.75f);
    EXPECT_EQ(calls(), 0u);
    EXPECT_EQ(location.latA, 0);
    run_seconds(0.25f);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(done[0].latitude, 10.5);
    EXPECT_EQ(done[0].longitude, 106.7);
    EXPECT_EQ(done[0].altitude, 20);
    EXPECT_EQ(location.latA, 10.5f);
    // latA and lonA hold floats while the callback's value keeps the double. 106.7 has no exact
    // binary form, so 106.7f and 106.7 differ and the two literals cannot be swapped.
    EXPECT_EQ(location.lonA, 106.7f);
    EXPECT_FALSE(location.box_loading);
    EXPECT_TRUE(loading_windows().empty());
    // The service is left running, and the position stays for the run.
    EXPECT_EQ(service.status(), engine::LocationStatus::Running);
    EXPECT_EQ(service.stops, 0);
    // Longer than the 20 one-second waits, so a check left scheduled after the delivery would show
    // up as a second call.
    run_seconds(30);
    EXPECT_EQ(calls(), 1u);
    EXPECT_EQ(location.latA, 10.5f);
}

// What the lookup reports, and when: each wait is a second of game time, 20 of them at most.
TEST_F(LocationTest, OutcomesAndTheirTimes) {
    struct Case {
        const char* what;
        double start_delay;
        bool fails;
        float at;              // seconds until the callback
        const char* expected;  // nullptr: the position
    };
    // Delays of 20 and 20.5 straddle the limit: the twentieth check, at 20 s, finds the first
    // service up but the second still starting, and reports the time-out. A time of 0 means that
    // the callback runs inside get_location, before any tick.
    const Case cases[] = {
        {"at once", 0, false, 0, nullptr},
        {"within the last wait", 20, false, 20, nullptr},
        {"still starting after 20 waits", 20.5, false, 20, "Timed out"},
        {"never starting", 3600, false, 20, "Timed out"},
        {"failing after its start-up", 2, true, 2, "Unable to determine device location"},
        {"failing at once", 0, true, 0, "Unable to determine device location"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A successful lookup leaves the service running; stopping it gives the next case a
        // start-up of its own to go through.
        service.stop();
        service.settings.start_delay = c.start_delay;
        service.settings.fails = c.fails;
        done.clear();
        failed.clear();
        look_up();
        if (c.at > 0) {
            run_seconds(c.at - 0.25f);
            EXPECT_EQ(calls(), 0u);
            EXPECT_TRUE(location.box_loading);
            run_seconds(0.25f);
        }
        ASSERT_EQ(calls(), 1u);
        if (c.expected) {
            ASSERT_EQ(failed.size(), 1u);
            EXPECT_EQ(failed[0], c.expected);
            EXPECT_EQ(location.latA, 0);
        } else {
            ASSERT_EQ(done.size(), 1u);
            EXPECT_EQ(done[0].latitude, 10.5);
            EXPECT_EQ(location.latA, 10.5f);
            // The position outlives the lookup. Without this reset the failing cases that follow
            // would read 10.5 where they expect 0.
            location.latA = 0;
        }
        EXPECT_FALSE(location.box_loading);
        EXPECT_TRUE(loading_windows().empty());
        // Covers the delay of 20.5: that service comes up half a second after the time-out, which
        // must not bring a second callback.
        run_seconds(2);
        EXPECT_EQ(calls(), 1u);
    }
}

TEST_F(LocationTest, GrantedOnRequestTheRetryFiveSecondsLaterFindsIt) {
    // The first lookup asks for the permission and does not start the service. The retry at 5 s
    // finds it granted, starts the service and, with a delay of 1, delivers at 6 s.
    service.settings.permission = LocationPermission::Granted_on_request;
    service.settings.start_delay = 1;
    look_up();
    EXPECT_EQ(service.permission_requests,
              std::vector<std::string>{std::string(engine::kFineLocationPermission)});
    EXPECT_TRUE(service.starts.empty());
    run_seconds(4.75f);
    EXPECT_EQ(location.count_check, 1);
    EXPECT_EQ(loading_windows().size(), 1u);  // the window waits for the retry
    run_seconds(0.25f);
    EXPECT_EQ(location.count_check, 2);
    EXPECT_EQ(service.starts.size(), 1u);
    EXPECT_EQ(loading_windows().size(), 1u);  // replaced, not added
    run_seconds(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(failed.empty());
    EXPECT_TRUE(loading_windows().empty());
}

TEST_F(LocationTest, WithoutPermissionOnlyTheFirstLookupOfARunRetries) {
    service.settings.permission = LocationPermission::Denied;
    bool other_ran = false;
    // Due at 12 s, after the retry at 5 s and within the 15 s run below, so it would be lost if
    // the second lookup cancelled all the hub's delayed calls.
    hub.delay_function(12, [&] { other_ran = true; });
    look_up();
    // Kept for comparison alone: the retry replaces this window, so the pointer must not be
    // followed afterwards.
    engine::Object* first = loading_windows().empty() ? nullptr : loading_windows()[0];
    run_seconds(5);
    // The retry: the second lookup of the run, which asks again and stops there.
    EXPECT_EQ(location.count_check, 2);
    EXPECT_EQ(service.permission_requests.size(), 2u);
    ASSERT_EQ(loading_windows().size(), 1u);
    EXPECT_NE(loading_windows()[0], first);
    run_seconds(10);
    EXPECT_EQ(location.count_check, 2);
    EXPECT_EQ(service.permission_requests.size(), 2u);
    EXPECT_EQ(calls(), 0u);  // no permission is told to no callback
    EXPECT_TRUE(service.starts.empty());
    // Someone else's delayed call on the hub was left alone.
    EXPECT_TRUE(other_ran);
    // The window stays until the player closes it.
    ASSERT_EQ(loading_windows().size(), 1u);
    location.box_loading->obj_btn_close_session->get_component<engine::Button>()->press();
    tick();
    EXPECT_TRUE(loading_windows().empty());
}

TEST_F(LocationTest, ASecondLookupWithoutPermissionCallsOffTheFirstsRetryOnly) {
    service.settings.permission = LocationPermission::Denied;
    bool other_ran = false;
    // The first lookup's retry is due at 5 s and this call at 7 s; the second lookup, at 2 s, must
    // cancel the one and leave the other. A retry that still ran would raise count_check to 3.
    hub.delay_function(7, [&] { other_ran = true; });
    look_up();
    run_seconds(2);
    look_up();  // the player presses again before the retry
    EXPECT_EQ(location.count_check, 2);
    EXPECT_EQ(loading_windows().size(), 1u);
    run_seconds(10);
    EXPECT_EQ(location.count_check, 2);  // the first lookup's retry never ran
    EXPECT_EQ(service.permission_requests.size(), 2u);
    EXPECT_TRUE(other_ran);
    EXPECT_EQ(calls(), 0u);
}

TEST_F(LocationTest, CancelStopsTheLookupWithoutACallback) {
    // While the service starts.
    service.settings.start_delay = 3;
    look_up();
    run_seconds(1);
    location.box_loading->obj_btn_close_session->get_component<engine::Button>()->press();
    // Runs past both ends the lookup could have had: the service coming up at 3 s and the time-out
    // after 20 waits.
    run_seconds(25);
    EXPECT_EQ(calls(), 0u);
    EXPECT_EQ(location.latA, 0);
    EXPECT_TRUE(loading_windows().empty());
    // While the first lookup waits for its retry: the retry does not come.
    service.stop();
    service.starts.clear();
    service.settings.permission = LocationPermission::Granted_on_request;
    // The lookup above already raised the count. Back at 0, the next one is the first of a run
    // again and does schedule a retry, so the cancel has something to stop.
    location.count_check = 0;
    look_up();
    run_seconds(2);
    location.box_loading->obj_btn_close_session->get_component<engine::Button>()->press();
    // The retry would have come at 5 s, found the permission granted and started the service, so a
    // surviving one shows in count_check and in starts.
    run_seconds(10);
    EXPECT_EQ(location.count_check, 1);
    EXPECT_TRUE(loading_windows().empty());
    EXPECT_TRUE(service.starts.empty());
    EXPECT_EQ(calls(), 0u);
}

TEST_F(LocationTest, ANewLookupReplacesTheRunningOne) {
    service.settings.start_delay = 3;
    // Raised by either callback of the replaced lookup, which must report neither a position nor
    // an error.
    int first = 0;
    location.get_location([&](const engine::LocationInfo&) { ++first; },
                          [&](const std::string&) { ++first; });
    run_seconds(1.5f);
    look_up();
    EXPECT_EQ(loading_windows().size(), 1u);
    run_seconds(1.75f);  // the service is up at 3 s; the new lookup looks at 3.5 s
    EXPECT_EQ(calls(), 0u);
    run_seconds(0.25f);
    EXPECT_EQ(done.size(), 1u);
    run_seconds(5);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(calls(), 1u);
    // Both lookups start the service, but the second does not push the start-up back: counted
    // again from 1.5 s, the delay of 3 would have ended at 4.5 s, not before the check at 3.5 s.
    EXPECT_EQ(service.starts.size(), 2u);
}

// Writes decimal commas, as German or Vietnamese does.
struct Comma_numpunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Digits go in groups of three, so a stream using this facet writes 1234.5 as 1.234,5, which
    // puts an extra comma into a comma-separated pair.
    std::string do_grouping() const override { return "\3"; }
};

class Global_locale {
  public:
    // std::locale::global returns the locale it replaces. The destructor puts that back even when
    // an ASSERT leaves the test early, so later tests do not inherit the comma.
    explicit Global_locale(const std::locale& l) : old_(std::locale::global(l)) {}
    ~Global_locale() { std::locale::global(old_); }

  private:
    std::locale old_;
};

TEST_F(LocationTest, AddressesWriteAPointWhateverTheLocale) {
    location.url_map = "https://maps.example/";
    location.url_geocoding = "https://geo.example";
    // The locale owns the facet and deletes it with its last copy, so the new needs no delete.
    const Global_locale comma(std::locale(std::locale::classic(), new Comma_numpunct));
    struct Case {
        float lat, lon;
        const char* key;
        const char *map, *address;
    };
    // 151.2093 has seven digits, and a stream's default of six would cut it to 151.209. 1234.5
    // would gain a group separator, 0 is written without decimals, and an empty key still leaves
    // the key parameter in place.
    const Case cases[] = {
        {10.5f, 106.7f, "", "https://maps.example/?q=10.5,106.7",
         "https://geo.example/maps/api/geocode/json?latlng=10.5,106.7&key="},
        {-33.8688f, 151.2093f, "k-1", "https://maps.example/?q=-33.8688,151.2093",
         "https://geo.example/maps/api/geocode/json?latlng=-33.8688,151.2093&key=k-1"},
        {0, 1234.5f, "k", "https://maps.example/?q=0,1234.5",
         "https://geo.example/maps/api/geocode/json?latlng=0,1234.5&key=k"},
    };
    for (const Case& c : cases) {
        location.latA = c.lat;
        location.lonA = c.lon;
        location.key_api = c.key;
        tp.device().opened_urls.clear();
        location.show_map_locations();
        ASSERT_EQ(tp.device().opened_urls.size(), 1u);
        EXPECT_EQ(tp.device().opened_urls[0], c.map);
        EXPECT_EQ(location.get_address(), c.address);
    }
    // The nearest float to 106.7 is about 106.699997; the text has to be the short form, not the
    // digits of the widened value.
    EXPECT_EQ(location_number_text(106.7f), "106.7");
}

}  // namespace
}  // namespace tavrik_test
