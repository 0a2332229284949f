#pragma once
// The camera window: a live preview of the front or back camera that can be
// turned by 90 degrees and flipped, and a shutter that captures the preview
// into a photo of the list with the same turn and flip.
#include <cstdint>
#include <memory>
#include <vector>

#include "Tavrik.hpp"
#include "Tavrik_UI.hpp"

class Tavrik_Window_Camera : public engine::Component {
  public:
    using Photo = std::shared_ptr<const engine::ImageRGBA>;

    engine::Ref<Tavrik> tavrik;
    std::shared_ptr<engine::CameraFeed> tex;
    engine::Ref<Tavrik_UI> UI;
    engine::Ref<engine::RawImage> _rawImage_photo;
    bool isFrontFacing = false;
    bool isCameraRotation = false;
    bool isCameraMirror = false;
    engine::Ref<engine::AudioSource> sound_camera;
    engine::Ref<engine::Object> btn_photo_libary;
    std::int32_t leng_img_photo = 0;
    Act_image act_after_take_photo;
    // Runs once a shot is kept in the list, before the window closes: the
    // scene's sign that it was taken and saved.
    On_event_change act_photo_saved;

    void load(Tavrik& hub);
    void btn_take_photo_camera();
    void btn_show_list_photo();
    // Switches between the front and the back camera.
    void btn_rotate_camera_photo();
    // Turns the preview by 90 degrees, or back.
    void btn_rotation_camera_photo();
    // Flips the preview top to bottom, or back.
    void btn_mirror_camera_photo();
    void close();
    void set_act_after_take_photo(Act_image act) { act_after_take_photo = std::move(act); }

    void update(float dt) override;
    // However the window goes (the back key too), the camera stops with it.
    void on_destroy() override;

    // A new image whose row H - 1 - r is the input's row r.
    static engine::ImageRGBA FlipTexture(const engine::ImageRGBA& original);

  private:
    // True when the device has a camera the app may use; else says which is missing.
    bool check_camera_usable();
    void load_device_camera();
    void check_show_btn_libary();
    engine::Task TakePhoto();
    void act_done_select_photo_in_list(Photo photo);
    void stop_feed();
};

// Turns an image about its centre within its own frame: what turns outside
// is cut off, what is left uncovered is transparent black.
class ImageRotator {
  public:
    // `angle` in whole degrees, counter-clockwise.
    static engine::ImageRGBA RotateImage(const engine::ImageRGBA& originTexture,
                                         std::int32_t angle);

  private:
    static std::vector<std::uint8_t> rotateSquare(const std::vector<std::uint8_t>& arr, double phi,
                                                  const engine::ImageRGBA& originTexture);
};
