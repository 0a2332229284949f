#include "Tavrik_Window_Camera.hpp"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>

#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_camera.hpp"

void Tavrik_Window_Camera::load(Tavrik& hub) {
    tavrik = &hub;
    if (UI) UI->set_theme(hub.color_highlight);
    check_show_btn_libary();
    load_device_camera();
}

void Tavrik_Window_Camera::check_show_btn_libary() {
    const engine::Prefs* prefs = platform().prefs;
    leng_img_photo = prefs ? prefs->get_int(Tavrik_camera::key_leng_img_photo, 0) : 0;
    if (btn_photo_libary) btn_photo_libary->set_active(leng_img_photo > 0);
}

void Tavrik_Window_Camera::load_device_camera() {
    engine::Camera* camera = platform().camera;
    if (!camera) return;
    // The last camera of the wanted facing; none of it: the default camera.
    std::string name;
    for (const engine::CameraDevice& d : camera->devices()) {
        if (d.is_front_facing == isFrontFacing) name = d.name;
    }
    tex = camera->open(name);
    if (!tex) return;
    if (engine::RawImage* raw = _rawImage_photo.get()) {
        raw->object().rect.size_delta = {static_cast<float>(tex->width()),
                                         static_cast<float>(tex->height())};
        raw->texture = tex->texture();
        raw->version = tex->version();
    }
    tex->play();
}

void Tavrik_Window_Camera::update(float) {
    if (!tex) return;
    engine::RawImage* raw = _rawImage_photo.get();
    if (!raw) return;
    const engine::Vec2 size{static_cast<float>(tex->width()), static_cast<float>(tex->height())};
    if (!(raw->object().rect.size_delta == size)) raw->object().rect.size_delta = size;
    // A feed changes its pixels in place, and its picture when its size changes.
    raw->texture = tex->texture();
    raw->version = tex->version();
}

void Tavrik_Window_Camera::btn_rotation_camera_photo() {
    engine::RawImage* raw = _rawImage_photo.get();
    if (isCameraRotation) {
        if (raw) raw->object().rect.rotation = 0;
        isCameraRotation = false;
    } else {
        if (raw) raw->object().rect.rotation = 90;
        isCameraRotation = true;
    }
}

void Tavrik_Window_Camera::btn_mirror_camera_photo() {
    engine::RawImage* raw = _rawImage_photo.get();
    if (isCameraMirror) {
        if (raw) raw->object().rect.local_scale = {1, 1, 1};
        isCameraMirror = false;
    } else {
        if (raw) raw->object().rect.local_scale = {1, -1, 1};
        isCameraMirror = true;
    }
}

void Tavrik_Window_Camera::stop_feed() {
    if (tex) tex->stop();
    tex.reset();
}

void Tavrik_Window_Camera::btn_rotate_camera_photo() {
    stop_feed();
    isFrontFacing = !isFrontFacing;
    load_device_camera();
}

void Tavrik_Window_Camera::close() {
    stop_feed();
    if (UI) {
        UI->close();
    } else {
        object().destroy();
    }
}

void Tavrik_Window_Camera::on_destroy() {
    stop_feed();
}

bool Tavrik_Window_Camera::check_camera_usable() {
    const engine::Camera* camera = platform().camera;
    const bool none = !camera || camera->devices().empty();
    const bool denied = camera && camera->permission() == engine::CameraPermission::Denied;
    if (!none && !denied) return true;
    if (Tavrik* hub = tavrik.get()) {
        hub->show_msg(hub->get_lang_text("camera", "Camera"),
                      none ? hub->get_lang_text("camera_none", "This device has no camera")
                           : hub->get_lang_text("camera_denied",
                                                "The app has no permission to use the camera"),
                      Msg_Icon::Alert);
    }
    return false;
}

void Tavrik_Window_Camera::btn_take_photo_camera() {
    // A photo is what a camera showed: without one nothing is stored.
    if (!check_camera_usable() || !tex) return;
    // The player's sound switch holds for the shutter too.
    if (sound_camera && tavrik && tavrik->is_sound) sound_camera->play();
    start_task(TakePhoto());
}

engine::Task Tavrik_Window_Camera::TakePhoto() {
    while (sound_camera && sound_camera->is_playing()) co_await engine::next_frame();
    // A feed that is still starting shows a blank picture: the photo is its first frame.
    while (tex && tex->version() == 0) co_await engine::next_frame();
    if (!tex) co_return;
    const int w = tex->width(), h = tex->height();
    engine::ImageRGBA photo(w, h);
    if (const auto picture = tex->texture();
        picture && picture->width == w && picture->height == h) {
        photo.pixels = picture->pixels;
    }
    if (isCameraRotation) photo.pixels = ImageRotator::RotateImage(photo, 90).pixels;
    if (isCameraMirror) photo.pixels = FlipTexture(photo).pixels;
    Tavrik* hub = tavrik.get();
    bool kept = false;
    if (hub && hub->camera_pro) {
        const std::int32_t before = hub->camera_pro->leng_img_photo;
        hub->camera_pro->add_photo(photo);
        kept = hub->camera_pro->leng_img_photo > before;
    }
    check_show_btn_libary();
    if (const On_event_change saved = act_photo_saved; saved && kept) saved();
    if (const Act_image act = act_after_take_photo) {
        act(std::make_shared<const engine::ImageRGBA>(std::move(photo)));
    }
    close();
}

void Tavrik_Window_Camera::btn_show_list_photo() {
    Tavrik* hub = tavrik.get();
    if (!hub || !hub->camera_pro) return;
    const engine::Ref<Tavrik_Window_Camera> self(this);
    hub->camera_pro->show_list_img([self](Photo photo) {
        if (self) self->act_done_select_photo_in_list(std::move(photo));
    });
}

void Tavrik_Window_Camera::act_done_select_photo_in_list(Photo photo) {
    if (const Act_image act = act_after_take_photo) act(std::move(photo));
    act_after_take_photo = nullptr;
    close();
}

engine::ImageRGBA Tavrik_Window_Camera::FlipTexture(const engine::ImageRGBA& original) {
    engine::ImageRGBA out(original.width, original.height);
    const std::size_t row = static_cast<std::size_t>(std::max(0, original.width)) * 4;
    if (original.pixels.size() < row * std::max(0, original.height)) return out;
    for (int r = 0; r < original.height; ++r) {
        std::memcpy(&out.pixels[static_cast<std::size_t>(original.height - 1 - r) * row],
                    &original.pixels[static_cast<std::size_t>(r) * row], row);
    }
    return out;
}

engine::ImageRGBA ImageRotator::RotateImage(const engine::ImageRGBA& originTexture,
                                            std::int32_t angle) {
    const double phi = angle * std::numbers::pi / 180;
    engine::ImageRGBA out(originTexture.width, originTexture.height);
    out.pixels = rotateSquare(originTexture.pixels, phi, originTexture);
    return out;
}

std::vector<std::uint8_t> ImageRotator::rotateSquare(const std::vector<std::uint8_t>& arr,
                                                     double phi,
                                                     const engine::ImageRGBA& originTexture) {
    const int w = std::max(0, originTexture.width), h = std::max(0, originTexture.height);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4, 0);
    if (arr.size() < out.size()) return out;
    const double s = std::sin(phi), c = std::cos(phi);
    const int hw = w / 2, hh = h / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Truncation toward zero, as the turn is defined.
            const double fx = s * (y - hh) + c * (x - hw) + hw;
            const double fy = c * (y - hh) - s * (x - hw) + hh;
            if (!(fx > -1 && fx < w && fy > -1 && fy < h)) continue;
            const int sx = static_cast<int>(fx), sy = static_cast<int>(fy);
            if (sx < 0 || sx >= w || sy < 0 || sy >= h) continue;
            std::memcpy(&out[(static_cast<std::size_t>(y) * w + x) * 4],
                        &arr[(static_cast<std::size_t>(sy) * w + sx) * 4], 4);
        }
    }
    return out;
}
