/*
 * Puts the engine's location, camera and device interfaces on the slot_js_ functions, which reach
 * the browser. The browser answers in its own time, so the location and the camera feeds keep the
 * last known data and refresh it in poll(): a new position or picture appears only after a poll
 * has found one. The camera hands out its feeds as shared pointers and itself holds them weakly; a
 * feed therefore lives as long as its user keeps it, and its destructor closes the stream.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine_web/services.hpp"

extern "C" {
// library.js
int slot_js_geo_available();
int slot_js_geo_permission();  // 0 not asked yet, 1 granted, 2 refused
void slot_js_geo_request();
void slot_js_geo_start(int high_accuracy);
void slot_js_geo_stop();
int slot_js_geo_read(double* out);  // 0 waiting, 1 a position, 2 failed
int slot_js_cam_available();
int slot_js_cam_permission();  // as slot_js_geo_permission
// The text is allocated for the caller, who releases it with std::free.
char* slot_js_cam_devices();   // JSON: [{"name": ..., "front": bool}]
int slot_js_cam_open(const char* name);
void slot_js_cam_play(int id);
void slot_js_cam_stop(int id);
void slot_js_cam_close(int id);
// Web_Feed::poll() takes a negative answer to mean that the frame has another size, told in
// `size`, and a positive one to mean that a frame was drawn.
int slot_js_cam_frame(int id, void* to, int capacity, int* size);
void slot_js_vibrate(int ms);
void slot_js_keep_awake(int on);
}

namespace engine_web {

namespace {

// start() leads to Initializing; from there poll() goes to Running with the first position or to
// Failed with an error, and stop() leads back to Stopped.
class Web_Location final : public engine::Location {
  public:
    // The name of the permission is ignored, as the browser has one for the position. Not asked
    // yet and refused both read as false.
    bool has_permission(std::string_view) const override { return slot_js_geo_permission() == 1; }
    void request_permission(std::string_view) override { slot_js_geo_request(); }
    // No separate switch is asked for here; the permission stands in for it.
    bool is_enabled_by_user() const override { return has_permission({}); }
    void start(double desired_accuracy, double) override {
        // A second start while running or waiting changes nothing. After Failed or Stopped it
        // begins anew.
        if (status_ == engine::LocationStatus::Running ||
            status_ == engine::LocationStatus::Initializing)
            return;
        status_ = engine::LocationStatus::Initializing;
        // A wish finer than 100 asks for high accuracy: 1 sends 1, while 100 sends 0.
        slot_js_geo_start(desired_accuracy < 100 ? 1 : 0);
    }
    void stop() override {
        if (status_ == engine::LocationStatus::Stopped) return;
        slot_js_geo_stop();
        status_ = engine::LocationStatus::Stopped;
    }
    engine::LocationStatus status() const override { return status_; }
    engine::LocationInfo last_data() const override { return last_; }
    void poll(double) override {
        if (status_ == engine::LocationStatus::Stopped) return;
        double v[5] = {};
        const int state = slot_js_geo_read(v);
        if (state == 1) {
            last_ = {v[0], v[1], v[2], v[3], v[4]};
            status_ = engine::LocationStatus::Running;
        } else if (state == 2 && status_ == engine::LocationStatus::Initializing) {
            // A failure counts only while the first position is awaited. Once Running, the status
            // and the last position stay.
            status_ = engine::LocationStatus::Failed;
        }
    }

  private:
    engine::LocationStatus status_ = engine::LocationStatus::Stopped;
    engine::LocationInfo last_;
};

// A browser's camera stream, drawn into the feed's picture as its frames come.
class Web_Feed final : public engine::CameraFeed {
  public:
    explicit Web_Feed(std::string name)
        : name_(std::move(name)), id_(slot_js_cam_open(name_.c_str())) {}
    // Closes the stream however the feed was left, playing or stopped.
    ~Web_Feed() override { slot_js_cam_close(id_); }
    const std::string& device_name() const override { return name_; }
    void play() override {
        if (playing_) return;
        playing_ = true;
        slot_js_cam_play(id_);
    }
    void stop() override {
        if (!playing_) return;
        playing_ = false;
        slot_js_cam_stop(id_);
    }
    bool is_playing() const override { return playing_; }
    int width() const override { return image_->width; }
    int height() const override { return image_->height; }
    // The picture is shared, not copied: frames of the same size are drawn into it in place, and
    // version() tells a holder that its content changed.
    std::shared_ptr<const engine::ImageRGBA> texture() const override { return image_; }
    std::uint64_t version() const override { return version_; }

    void poll() {
        if (!playing_) return;
        int size[2] = {0, 0};
        auto* to = image_->pixels.data();
        int got = slot_js_cam_frame(id_, to, static_cast<int>(image_->pixels.size()), size);
        if (got < 0) {
            // Another size: a new picture, as a phone's feed has.
            const int w = std::clamp(size[0], 1, 4096), h = std::clamp(size[1], 1, 4096);
            // A new object instead of a resized one, because holders of texture() may still use
            // the old picture. The clamp to 1 to 4096 keeps a size of 0 from giving an empty
            // picture and bounds the memory taken.
            image_ = std::make_shared<engine::ImageRGBA>(w, h, engine::Color32{0, 0, 0, 255});
            // Read again within the same poll, so that the new picture does not have to stay black
            // until the next one.
            got = slot_js_cam_frame(id_, image_->pixels.data(),
                                    static_cast<int>(image_->pixels.size()), size);
        }
        // Rises only with a drawn frame, so a user can compare versions and skip an unchanged
        // picture.
        if (got > 0) ++version_;
    }

  private:
    // Must stay declared before id_: members are initialised in this order, and id_ is opened with
    // name_.
    std::string name_;
    int id_;
    bool playing_ = false;
    // A small black picture from the start, so that width(), height() and texture() have something
    // to answer before the first frame.
    std::shared_ptr<engine::ImageRGBA> image_ =
        std::make_shared<engine::ImageRGBA>(16, 16, engine::Color32{0, 0, 0, 255});
    std::uint64_t version_ = 0;
};

class Web_Camera final : public engine::Camera {
  public:
    std::vector<engine::CameraDevice> devices() const override {
        std::vector<engine::CameraDevice> out;
        char* text = slot_js_cam_devices();
        const engine::Json list = engine::parse_json(text ? text : "[]");
        // Freed only after the parse, which reads it; free accepts the null case.
        std::free(text);
        if (!list.is_array()) return out;
        for (const engine::Json& d : list) {
            // An entry without a textual name could not be opened by name, so it is left out. A
            // missing "front" counts as false.
            if (!d.is_object() || !d.contains("name") || !d["name"].is_string()) continue;
            out.push_back({d["name"].get<std::string>(), d.value("front", false)});
        }
        return out;
    }
    // Not asked yet counts as granted, so that the caller goes on to open a camera, which is when
    // the browser asks the player.
    engine::CameraPermission permission() const override {
        return slot_js_cam_permission() == 2 ? engine::CameraPermission::Denied
                                             : engine::CameraPermission::Granted;
    }
    std::shared_ptr<engine::CameraFeed> open(std::string_view device_name) override {
        auto feed = std::make_shared<Web_Feed>(std::string(device_name));
        // Kept as a weak pointer, so this list does not hold a stream open after its user let go.
        feeds_.push_back(feed);
        return feed;
    }
    void poll(double) override {
        std::erase_if(feeds_, [](const std::weak_ptr<Web_Feed>& f) { return f.expired(); });
        for (const std::weak_ptr<Web_Feed>& f : feeds_) {
            // The lock keeps the feed alive while it is polled.
            if (auto feed = f.lock()) feed->poll();
        }
    }

  private:
    std::vector<std::weak_ptr<Web_Feed>> feeds_;
};

}  // namespace

std::unique_ptr<engine::Location> make_location() {
    if (!slot_js_geo_available()) return nullptr;
    return std::make_unique<Web_Location>();
}

std::unique_ptr<engine::Camera> make_camera() {
    if (!slot_js_cam_available()) return nullptr;
    return std::make_unique<Web_Camera>();
}

void WebDevice::vibrate() {
    // The base class runs first and keeps its own record whether or not the browser can vibrate.
    DesktopDevice::vibrate();
    slot_js_vibrate(200);
}

void WebDevice::set_keep_awake(bool on) {
    DesktopDevice::set_keep_awake(on);
    slot_js_keep_awake(on ? 1 : 0);
}

}  // namespace engine_web
