#pragma once
// The device's cameras and their live feeds. Everything runs on the main
// thread: the scene calls poll() once per frame with the frame's game time,
// and a feed's picture changes only there.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image.hpp"

namespace engine {

struct CameraDevice {
    std::string name;
    bool is_front_facing = false;
};

// A live feed of one camera: a picture that changes while the feed plays.
// Until its first frame it is a small black picture, as a phone's is.
class CameraFeed {
  public:
    virtual ~CameraFeed() = default;
    // The camera it was opened for ("" for the default one).
    virtual const std::string& device_name() const = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual bool is_playing() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The current picture. Its pixels are replaced in place frame by frame;
    // version() counts the changes, for a RawImage showing it.
    virtual std::shared_ptr<const ImageRGBA> texture() const = 0;
    virtual std::uint64_t version() const = 0;
};

enum class CameraPermission { Granted = 0, Denied = 1 };

class Camera {
  public:
    virtual ~Camera() = default;
    // In the device's order.
    virtual std::vector<CameraDevice> devices() const = 0;
    // Whether the app may use the cameras; without it no feed shows a frame.
    virtual CameraPermission permission() const { return CameraPermission::Granted; }
    // A stopped feed of the camera of that name, "" meaning the default one.
    // A name no camera has gives a feed that never shows a frame.
    virtual std::shared_ptr<CameraFeed> open(std::string_view device_name) = 0;
    virtual void poll(double dt) = 0;
};

struct SyntheticCameraSettings {
    struct Lens {
        std::string name;
        bool front_facing = false;
        int width = 640, height = 480;
    };
    // In the device's order; the first is the default camera.
    std::vector<Lens> cameras{{"Front Camera", true, 480, 360}, {"Back Camera", false, 640, 480}};
    double fps = 30;         // frames a second of game time
    double start_delay = 0;  // seconds of game time from play() to the first frame
    CameraPermission permission = CameraPermission::Granted;  // denied: no frame ever comes

    static constexpr int kMinSide = 16, kMaxSide = 2048;
    static constexpr std::size_t kMaxCameras = 8;
};

// Cameras without a lens: each feed draws a moving gradient with a sweeping
// bar, different per camera, at the settings' frame rate in game time.
class SyntheticCamera : public Camera {
  public:
    explicit SyntheticCamera(SyntheticCameraSettings settings = {});
    ~SyntheticCamera() override;
    SyntheticCameraSettings settings;

    std::vector<CameraDevice> devices() const override;
    CameraPermission permission() const override { return settings.permission; }
    std::shared_ptr<CameraFeed> open(std::string_view device_name) override;
    void poll(double dt) override;

  private:
    class Feed;
    std::vector<std::weak_ptr<Feed>> feeds_;
};

// Settings changed by a JSON object such as {"cameras": [{"name": "Front",
// "front_facing": true, "width": 640, "height": 480}], "fps": 24,
// "start_delay": 0.5, "permission": "denied"}; members left out keep their
// values, and "cameras" replaces the whole list ([] for a device without
// any). Empty when the whole text was understood, else what is wrong (and
// `out` is unchanged).
std::string parse_camera_settings(std::string_view json_text, SyntheticCameraSettings& out);

}  // namespace engine
