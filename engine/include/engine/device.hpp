#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_folder.hpp"
#include "engine/fast_random.hpp"

namespace engine {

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
    // absolute path chosen by the app); false when no screen can be captured or the file
    // cannot be written. Inside the data folder, symbolic links never lead the write out.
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
    // PNG bytes of the screen; empty when there is none.
    std::function<std::string()> on_capture_png;
    std::function<void()> on_quit;
    // When set, allowed addresses go here instead of to the system's opener
    // (automation records them rather than starting a browser).
    std::function<void(const std::string&)> on_open_url;
    int width = 720, height = 1280;
    int vibrations = 0;
    bool keep_awake = false;
    bool quit_requested = false;
    // When set, what reachability() answers whatever the system says: for tests, and for
    // machines whose only network is a local one.
    std::optional<Reachability> forced_reachability;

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

// "0123456789abcdef..." form of a guid, 32 lower-case hex digits.
std::string guid_hex(const std::array<std::uint8_t, 16>& g);

}  // namespace engine
