#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fast_random.hpp"
#include "engine/http.hpp"
#include "engine/image.hpp"
#include "engine/types.hpp"

namespace engine {

// Persistent key-value settings. A key holds one kind; reading it as another
// kind gives the default.
class Prefs {
  public:
    virtual ~Prefs() = default;
    virtual int get_int(std::string_view key, int def = 0) const = 0;
    virtual float get_float(std::string_view key, float def = 0) const = 0;
    virtual std::string get_string(std::string_view key, std::string_view def = {}) const = 0;
    virtual void set_int(std::string_view key, int value) = 0;
    virtual void set_float(std::string_view key, float value) = 0;
    virtual void set_string(std::string_view key, std::string_view value) = 0;
    virtual bool has_key(std::string_view key) const = 0;
    virtual void delete_key(std::string_view key) = 0;
    virtual void delete_all() = 0;

    struct Entry {
        std::string key;
        enum class Kind { Int, Float, String } kind;
        std::int64_t i = 0;
        double f = 0;
        std::string s;
    };
    // Every stored entry, sorted by key (for dumps and tools).
    virtual std::vector<Entry> entries() const = 0;
};

// In memory, for tests.
std::unique_ptr<Prefs> make_memory_prefs();
// SQLite file (created when missing, its folder must exist); every write is durable before
// it returns. Throws std::runtime_error with the file and the reason when the file cannot
// be opened or is not a settings store (damaged, not a database, a folder); the file is left
// as it was, and the caller falls back to make_memory_prefs() so nothing there is lost.
// A write that cannot be stored (disk full) throws std::runtime_error as well.
std::unique_ptr<Prefs> make_sqlite_prefs(const std::filesystem::path& file);

// Keys and buttons of the current frame. Key names are the engine's:
// "UpArrow", "DownArrow", "LeftArrow", "RightArrow", "Return", "Escape",
// "Space", "Backspace", "Tab", "A".."Z", "Alpha0".."Alpha9",
// "Joystick1Button0".."Joystick1Button19" (and JoystickButtonN for any pad).
class Input {
  public:
    virtual ~Input() = default;
    // Latches what arrived since the last frame; called by Scene::tick.
    virtual void begin_frame() = 0;
    virtual bool get_key_down(std::string_view name) const = 0;
    virtual bool get_key(std::string_view name) const = 0;
    virtual bool get_key_up(std::string_view name) const = 0;
    virtual std::vector<std::string> keys_down() const = 0;
    virtual bool get_mouse_button_down(int button) const = 0;
    virtual float get_axis_raw(std::string_view axis) const = 0;
    virtual std::vector<std::string> controller_names() const = 0;
    bool back_key_down() const { return get_key_down("Escape"); }
};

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

enum class Reachability {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2
};
enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6
};

struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The device and the app's place on it.
class Device {
  public:
    virtual ~Device() = default;
    virtual void vibrate() = 0;
    virtual void set_keep_awake(bool on) = 0;
    // Stable for this machine and app: a hash of /etc/machine-id with the app name, or a
    // random id kept in the data folder; never the raw machine id.
    virtual std::string device_id() const = 0;
    // The system language as the engine names it: "English", "Vietnamese", ...
    virtual std::string system_language() const = 0;
    virtual Reachability reachability() const = 0;
    virtual DeviceOrientation orientation() const = 0;
    virtual int screen_width() const = 0;
    virtual int screen_height() const = 0;
    // Writes a PNG of the screen to `file` (a name inside the data folder or an
    // absolute path chosen by the app); false when no screen can be captured.
    virtual bool capture_screenshot(const std::filesystem::path& file) = 0;
    virtual void quit() = 0;
    // Opens an address with the system, never through a shell. Only http, https, mailto,
    // market, ms-windows-store and amzn addresses; false for any other.
    virtual bool open_url(std::string_view url) = 0;
    // The app's persistent data folder; exists once asked for.
    virtual std::filesystem::path data_path() const = 0;
    virtual LocalTime local_time() const = 0;
    // Uniform integer in [min, max); min when max <= min.
    virtual int random_range(int min, int max) = 0;
    // Every element a uniform integer in [min, max), independently (min
    // everywhere when max <= min): a whole board in one call. By default
    // random_range for each.
    virtual void random_fill(std::span<int> out, int min, int max) {
        for (int& v : out) v = random_range(min, max);
    }
    // Uniform float in [min, max].
    virtual float random_value(float min, float max) = 0;
    virtual void seed_random(std::uint64_t seed) = 0;
    // 16 random bytes as a version-4 identifier.
    virtual std::array<std::uint8_t, 16> new_guid() = 0;
};

// Resolves `name` inside `folder`; nullopt when it would leave the folder
// (absolute paths, "..", empty names).
std::optional<std::filesystem::path> path_inside(const std::filesystem::path& folder,
                                                 std::string_view name);
// $XDG_DATA_HOME/<app> or ~/.local/share/<app>.
std::filesystem::path xdg_data_dir(std::string_view app);

struct DesktopDeviceOptions {
    std::string app_name = "slot";
    std::filesystem::path data_dir;  // empty: XDG data dir of app_name
    std::optional<std::uint64_t> seed;
};

// The desktop's device; screen size, orientation, screenshots and quit are
// supplied by the front-end through the hooks.
class DesktopDevice : public Device {
  public:
    explicit DesktopDevice(DesktopDeviceOptions options = {});
    ~DesktopDevice() override;
    DesktopDevice(const DesktopDevice&) = delete;
    DesktopDevice& operator=(const DesktopDevice&) = delete;
    std::function<bool(const std::filesystem::path&)> on_screenshot;
    std::function<void()> on_quit;
    int width = 720, height = 1280;
    int vibrations = 0;
    bool keep_awake = false;
    bool quit_requested = false;

    void vibrate() override;
    void set_keep_awake(bool on) override;
    std::string device_id() const override;
    std::string system_language() const override;
    Reachability reachability() const override;
    DeviceOrientation orientation() const override;
    int screen_width() const override { return width; }
    int screen_height() const override { return height; }
    bool capture_screenshot(const std::filesystem::path& file) override;
    void quit() override;
    bool open_url(std::string_view url) override;
    std::filesystem::path data_path() const override;
    LocalTime local_time() const override;
    int random_range(int min, int max) override;
    // From a fast generator of its own, seeded with the device's seed.
    void random_fill(std::span<int> out, int min, int max) override;
    float random_value(float min, float max) override;
    void seed_random(std::uint64_t seed) override;
    std::array<std::uint8_t, 16> new_guid() override;

  private:
    void reap_openers();
    Fast_Random fill_rng_;

    DesktopDeviceOptions options_;
    std::filesystem::path data_dir_;
    std::mt19937_64 rng_;
    std::vector<int> openers_;  // xdg-open processes not yet reaped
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

struct AudioClip {
    std::string name;
    // 16-bit signed stereo PCM at 44100 Hz, or a file to load.
    std::shared_ptr<const std::vector<std::int16_t>> pcm;
    std::filesystem::path file;
    float length = 0;  // seconds
};
using AudioClipPtr = std::shared_ptr<const AudioClip>;

class Audio {
  public:
    virtual ~Audio() = default;
    // Starts `clip` from its beginning; returns a voice id (> 0) or 0.
    virtual int play(const AudioClipPtr& clip, bool loop, float volume) = 0;
    virtual void stop(int voice) = 0;
    virtual bool is_playing(int voice) const = 0;
    virtual void set_volume(int voice, float volume) = 0;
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

// The engine's console log.
class Console {
  public:
    bool echo = false;  // also write to stderr
    std::vector<std::string> lines;
    void log(std::string line);
    bool contains(std::string_view part) const;
};

// Every platform service the scene reaches. Non-owning.
struct Platform {
    Prefs* prefs = nullptr;
    Input* input = nullptr;
    Device* device = nullptr;
    Http* http = nullptr;
    Audio* audio = nullptr;
    Console* console = nullptr;
};

// Owns a full set of test services: memory prefs, injected input, a test
// device on a fresh temporary data folder, real HTTP, recording audio.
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

  private:
    std::unique_ptr<Prefs> prefs_;
    InjectedInput input_;
    TestDevice device_;
    std::unique_ptr<Http> http_;
    RecordingAudio audio_;
    Console console_;
    Platform platform_;
};

// "0123456789abcdef..." form of a guid, 32 lower-case hex digits.
std::string guid_hex(const std::array<std::uint8_t, 16>& g);

}  // namespace engine
