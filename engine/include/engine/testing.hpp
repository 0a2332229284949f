#pragma once
// Test doubles of the platform services: the engine's own tests and tools drive a scene
// with them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform.hpp"

namespace engine {

// Input fed by hand: events queued now show up in the next frame. A press and a release
// queued for the same frame show as down in that frame and up in the one after. Axes and
// controllers are state, not events: they apply at once.
class InjectedInput : public Input {
  public:
    void press(std::string name);    // down this coming frame, held until release
    void release(std::string name);  // up this coming frame
    void tap(std::string name);      // down this coming frame, released the frame after
    void mouse_down(int button);
    void set_axis(std::string axis, float value);
    void set_controllers(std::vector<std::string> names);

    void begin_frame() override;
    bool get_key_down(std::string_view name) const override;
    bool get_key(std::string_view name) const override;
    bool get_key_up(std::string_view name) const override;
    std::vector<std::string> keys_down() const override;
    bool get_mouse_button_down(int button) const override;
    float get_axis_raw(std::string_view axis) const override;
    std::vector<std::string> controller_names() const override;

  private:
    std::vector<std::string> pending_down_, pending_up_, pending_tap_;
    std::vector<int> pending_mouse_;
    std::vector<std::string> down_, up_, held_, release_next_;
    std::vector<int> mouse_down_;
    std::vector<std::pair<std::string, float>> axes_;
    std::vector<std::string> controllers_;
};

// Every answer settable; records what was asked of it.
class TestDevice : public Device {
  public:
    explicit TestDevice(std::uint64_t seed = 1234);
    ~TestDevice() override;  // removes the temporary folder it made
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;
    int vibrations = 0;
    bool keep_awake = false;
    bool quit_called = false;
    std::vector<std::string> opened_urls;
    std::vector<std::filesystem::path> screenshots;
    bool screenshot_result = true;  // what capture_screenshot answers
    std::string id = "test-device-id";
    std::string language = "English";
    Reachability reach = Reachability::ReachableViaLocalAreaNetwork;
    DeviceOrientation orient = DeviceOrientation::Portrait;
    int width = 720, height = 1280;
    std::filesystem::path data_dir;  // a fresh folder under /tmp by default
    LocalTime time{2026, 1, 1, 12, 0, 0};
    // When set, random_range answers from this instead of the generator.
    std::function<int(int, int)> random_override;

    void vibrate() override { ++vibrations; }
    void set_keep_awake(bool on) override { keep_awake = on; }
    std::string device_id() const override { return id; }
    std::string system_language() const override { return language; }
    Reachability reachability() const override { return reach; }
    DeviceOrientation orientation() const override { return orient; }
    int screen_width() const override { return width; }
    int screen_height() const override { return height; }
    bool capture_screenshot(const std::filesystem::path& file) override;
    void quit() override { quit_called = true; }
    bool open_url(std::string_view url) override;
    std::filesystem::path data_path() const override { return data_dir; }
    LocalTime local_time() const override { return time; }
    int random_range(int min, int max) override;
    float random_value(float min, float max) override;
    void seed_random(std::uint64_t seed) override { rng_.seed(seed); }
    std::array<std::uint8_t, 16> new_guid() override;

  private:
    std::mt19937_64 rng_;
    std::filesystem::path created_dir_;
};

// Plays nothing; remembers what it was asked to play.
class RecordingAudio : public Audio {
  public:
    struct Event {
        std::string clip;
        bool loop;
    };
    std::vector<Event> played;
    int play(const AudioClipPtr& clip, bool loop, float volume) override;
    void stop(int voice) override;
    bool is_playing(int voice) const override;
    void set_volume(int, float) override {}
    std::size_t count(std::string_view clip_name) const;

  private:
    int next_ = 1;
    std::vector<int> looping_;
};

// The synthetic location service (its settings are the test's to change),
// recording what was asked of it.
class TestLocation : public SyntheticLocation {
  public:
    struct Start {
        double desired_accuracy, update_distance;
    };
    std::vector<std::string> permission_requests;
    std::vector<Start> starts;
    int stops = 0;

    void request_permission(std::string_view permission) override {
        permission_requests.emplace_back(permission);
        SyntheticLocation::request_permission(permission);
    }
    void start(double desired_accuracy, double update_distance) override {
        starts.push_back({desired_accuracy, update_distance});
        SyntheticLocation::start(desired_accuracy, update_distance);
    }
    void stop() override {
        ++stops;
        SyntheticLocation::stop();
    }
};

// The synthetic cameras (their settings are the test's to change before a
// feed opens), keeping every feed it opened so a test can look at it after
// its user let it go.
class TestCamera : public SyntheticCamera {
  public:
    std::vector<std::string> opened;  // the names asked for, in order
    std::vector<std::shared_ptr<CameraFeed>> feeds;

    std::shared_ptr<CameraFeed> open(std::string_view device_name) override {
        opened.emplace_back(device_name);
        feeds.push_back(SyntheticCamera::open(device_name));
        return feeds.back();
    }
};

// Owns a full set of test services: memory prefs, injected input, a test
// device on a fresh temporary data folder, real HTTP, recording audio, the
// house advertising network, the synthetic location service and cameras
// (their settings are the test's to change).
class TestPlatform {
  public:
    explicit TestPlatform(std::uint64_t seed = 1234);
    ~TestPlatform();
    Platform& platform() { return platform_; }
    Prefs& prefs() { return *prefs_; }
    InjectedInput& input() { return input_; }
    TestDevice& device() { return device_; }
    Http& http() { return *http_; }
    RecordingAudio& audio() { return audio_; }
    Console& console() { return console_; }
    HouseAdNetwork& ads() { return ads_; }
    TestLocation& location() { return location_; }
    TestCamera& camera() { return camera_; }
    PictureCache& picture_cache() { return picture_cache_; }

  private:
    std::unique_ptr<Prefs> prefs_;
    InjectedInput input_;
    TestDevice device_;
    std::unique_ptr<Http> http_;
    RecordingAudio audio_;
    Console console_;
    HouseAdNetwork ads_;
    TestLocation location_;
    TestCamera camera_;
    std::unique_ptr<PictureDecoder> picture_decoder_;
    std::unique_ptr<Worker> worker_;
    PictureCache picture_cache_{PictureCache::kDefaultBudget};
    Platform platform_;
};

}  // namespace engine
