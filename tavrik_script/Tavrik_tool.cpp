#include "Tavrik_tool.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "Tavrik_request.hpp"
#include "engine/platform.hpp"

namespace {

// The largest picture the decoders accept; a larger target is refused too.
constexpr int kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = std::int64_t{32} << 20;

enum class After { Show, Save_settings, Save_file, Download_only, Fitted };

struct Box {
    int width = Tavrik_tool::kPictureBox;
    int height = Tavrik_tool::kPictureBox;
};

// The size an element is drawn at, in whole pixels of the logical screen.
Box box_of(const engine::Image* img) {
    if (!img) return {};
    const engine::Rect r = img->object().world_rect();
    if (!(r.w >= 1 && r.h >= 1)) return {};
    return {static_cast<int>(std::min(std::ceil(r.w), float{kMaxSide})),
            static_cast<int>(std::min(std::ceil(r.h), float{kMaxSide}))};
}

void show(engine::Image* img, const std::shared_ptr<const engine::ImageRGBA>& image) {
    if (!img) return;
    img->sprite = Tavrik_tool::TextureToPicture(image);
    img->color = engine::Color::white();
}

void log_error(const engine::Platform* platform, const std::string& error) {
    if (platform && platform->console) platform->console->log(error);
}

// One GET whose answer must decode as a picture; the tool is a copy, so the
// task never reaches a toolbox that a second start-up replaced.
engine::Task image_task(Tavrik_tool tool, const engine::Platform* platform, After after,
                        std::string url, engine::Ref<engine::Image> img, std::string s_key,
                        Act_image act_done, Act_text act_fail, Box box = {}) {
    engine::Http* http = platform ? platform->http : nullptr;
    std::shared_ptr<const engine::ImageRGBA> image;
    std::string error;
    if (!http) {
        error = "No HTTP client";
    } else {
        engine::HttpRequest rq;
        rq.url = std::move(url);
        rq.headers.emplace_back("Accept", "image/png, image/jpeg");
        rq.max_answer_bytes = engine::kHttpMaxDownloadBytes;
        Pending_request pending(http, http->send(std::move(rq)));
        co_await engine::wait_request(pending.request);
        const engine::HttpExchangePtr& req = pending.request;
        if (!req->succeeded()) {
            error = req->error().empty() ? "Request failed" : req->error();
        } else {
            // Decoded away from the frame, at the size it is drawn: a picture of thousands
            // of pixels a side never needs its full size in memory.
            if (after != After::Fitted && img) box = box_of(img.get());
            std::optional<engine::ImageRGBA> decoded;
            if (engine::PictureDecoder* decoder = platform->picture_decoder) {
                engine::PictureJobPtr job = decoder->decode(req->bytes(), box.width, box.height);
                pending.request.reset();  // its copy of the bytes goes now
                co_await engine::wait_picture(job);
                decoded = std::move(job->image);
            } else {
                decoded = engine::decode_image_fitted(req->bytes(), box.width, box.height);
            }
            if (decoded) {
                image = std::make_shared<const engine::ImageRGBA>(std::move(*decoded));
            } else {
                error = "The answer is not a PNG or JPEG image";
            }
        }
    }

    if (!image) {
        if (after == After::Save_file) {
            log_error(platform, error);
        } else if (after == After::Download_only) {
            log_error(platform, error);
            if (act_done) act_done(nullptr);
        } else {
            log_error(platform, error);
            if (act_fail) act_fail(error);
        }
        co_return;
    }
    switch (after) {
        case After::Show:
            if (image->width > 0) show(img.get(), image);
            if (act_done) act_done(image);
            break;
        case After::Save_settings:
            show(img.get(), image);
            tool.Settings_Save_texture(s_key, *image);
            if (act_done) act_done(image);
            break;
        case After::Save_file:
            show(img.get(), image);
            tool.save_file(s_key, engine::encode_png(*image));
            break;
        case After::Download_only:
        case After::Fitted:
            if (act_done) act_done(image);
            break;
    }
}

}  // namespace

// ---- Pictures ----

engine::SpritePtr Tavrik_tool::TextureToPicture(std::shared_ptr<const engine::ImageRGBA> tex2d) {
    if (!tex2d || tex2d->empty()) return nullptr;
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = "texture";
    sprite->image = std::move(tex2d);
    return sprite;
}

engine::Task Tavrik_tool::get_img_form_url(std::string s_url_img, engine::Ref<engine::Image> img,
                                           Act_image act_done, Act_text act_fail) const {
    return image_task(*this, platform_, After::Show, std::move(s_url_img), std::move(img), {},
                      std::move(act_done), std::move(act_fail));
}

engine::Task Tavrik_tool::get_img_form_url_and_save_settings(std::string s_url_img,
                                                             engine::Ref<engine::Image> img,
                                                             std::string s_key, Act_image act_done,
                                                             Act_text act_fail) const {
    return image_task(*this, platform_, After::Save_settings, std::move(s_url_img), std::move(img),
                      std::move(s_key), std::move(act_done), std::move(act_fail));
}

engine::Task Tavrik_tool::get_img_form_url_and_save_file(std::string s_url_img,
                                                         engine::Ref<engine::Image> img,
                                                         std::string s_path_save) const {
    return image_task(*this, platform_, After::Save_file, std::move(s_url_img), std::move(img),
                      std::move(s_path_save), {}, {});
}

engine::Task Tavrik_tool::download_img_form_url(std::string s_url_img,
                                                Act_image act_after_done) const {
    return image_task(*this, platform_, After::Download_only, std::move(s_url_img), {}, {},
                      std::move(act_after_done), {});
}

engine::Task Tavrik_tool::download_img_fitted(std::string s_url_img, int box_width, int box_height,
                                              Act_image act_done, Act_text act_fail) const {
    return image_task(*this, platform_, After::Fitted, std::move(s_url_img), {}, {},
                      std::move(act_done), std::move(act_fail), {box_width, box_height});
}

// ---- Stored settings ----

void Tavrik_tool::Settings_Save_texture(std::string_view s_key,
                                        const engine::ImageRGBA& tex) const {
    engine::Prefs* p = prefs();
    if (!p) return;
    const std::string png = engine::encode_png(tex);
    // A picture that cannot be encoded leaves what was cached before.
    if (png.empty()) return;
    const std::string text = engine::base64_encode(png);
    p->set_string(s_key, text);
    // Shown again soon, as a rule: a row that scrolls back, the next opening.
    if (engine::PictureCache* cache = platform_->picture_cache) {
        cache->put(s_key, text, std::make_shared<const engine::ImageRGBA>(tex));
    }
}

void Tavrik_tool::Settings_Save_by_data(std::string_view s_key, std::string_view data) const {
    if (engine::Prefs* p = prefs()) p->set_string(s_key, engine::base64_encode(data));
}

std::optional<std::string> Tavrik_tool::get_data_to_settings(std::string_view s_key) const {
    const engine::Prefs* p = prefs();
    if (!p) return std::nullopt;
    const std::string text = p->get_string(s_key, "");
    if (text.empty()) return std::nullopt;
    return engine::base64_decode(text);
}

std::shared_ptr<const engine::ImageRGBA> Tavrik_tool::get_texture_to_settings(
    std::string_view s_key) const {
    const auto bytes = get_data_to_settings(s_key);
    if (!bytes) return nullptr;
    auto image = engine::decode_image(*bytes);
    if (!image) return nullptr;
    return std::make_shared<const engine::ImageRGBA>(std::move(*image));
}

engine::SpritePtr Tavrik_tool::get_picture_to_settings(std::string_view s_key) const {
    const engine::Prefs* p = prefs();
    if (!p) return nullptr;
    const std::string text = p->get_string(s_key, "");
    if (text.empty()) return nullptr;
    engine::PictureCache* cache = platform_->picture_cache;
    std::shared_ptr<const engine::ImageRGBA> image = cache ? cache->get(s_key, text) : nullptr;
    if (!image) {
        const auto bytes = engine::base64_decode(text);
        if (!bytes) return nullptr;
        // A picture stored at full size by an older build is drawn as small as any other.
        auto decoded = engine::decode_image_fitted(*bytes, kPictureBox, kPictureBox);
        if (!decoded) return nullptr;
        image = std::make_shared<const engine::ImageRGBA>(std::move(*decoded));
        if (cache) cache->put(s_key, text, image);
    }
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = std::string(s_key);
    sprite->image = std::move(image);
    return sprite;
}

// ---- Files in the data folder ----

bool Tavrik_tool::save_file(std::string_view name_file_save, std::string_view data_file) const {
    if (folder_.empty()) return false;
    return engine::write_file_inside(folder_, name_file_save, data_file);
}

bool Tavrik_tool::create_folder(std::string_view s_name_folder) const {
    if (folder_.empty()) return false;
    return engine::make_folder_inside(folder_, s_name_folder);
}

bool Tavrik_tool::check_file_exist(std::string_view name_file) const {
    if (folder_.empty()) return false;
    auto path = engine::path_inside(folder_, name_file);
    std::error_code ec;
    return path && std::filesystem::is_regular_file(*path, ec);
}

std::optional<std::string> Tavrik_tool::load_file(std::string_view name_file,
                                                  std::size_t max_bytes) const {
    if (folder_.empty()) return std::nullopt;
    return engine::read_file_inside(folder_, name_file, max_bytes);
}

void Tavrik_tool::delete_file(std::string_view name_file) const {
    if (folder_.empty()) return;
    auto path = engine::path_inside(folder_, name_file);
    std::error_code ec;
    if (path) std::filesystem::remove(*path, ec);
}

std::optional<engine::ImageRGBA> Tavrik_tool::read_file_image(std::string_view name_file) const {
    if (folder_.empty()) return std::nullopt;
    // Pictures are kept from downloads, so a file may be as large as one.
    auto bytes = engine::read_file_inside(folder_, name_file, engine::kHttpMaxDownloadBytes);
    if (!bytes) return std::nullopt;
    return engine::decode_image(*bytes);
}

void Tavrik_tool::load_file_img(std::string_view name_file, engine::Image* img,
                                int size_crop) const {
    auto image = read_file_image(name_file);
    if (!image) return;
    engine::ImageRGBA cropped = ResampleAndCrop(*image, size_crop, size_crop);
    if (cropped.empty()) return;
    show(img, std::make_shared<const engine::ImageRGBA>(std::move(cropped)));
}

void Tavrik_tool::load_file_img(std::string_view name_file, engine::Image* img) const {
    auto image = read_file_image(name_file);
    if (!image) return;
    show(img, std::make_shared<const engine::ImageRGBA>(std::move(*image)));
}

engine::SpritePtr Tavrik_tool::load_file_img(std::string_view name_file) const {
    auto image = read_file_image(name_file);
    if (!image) return nullptr;
    return TextureToPicture(std::make_shared<const engine::ImageRGBA>(std::move(*image)));
}

// ---- Images ----

engine::ImageRGBA Tavrik_tool::ResampleAndCrop(const engine::ImageRGBA& source, int targetWidth,
                                               int targetHeight) {
    if (source.empty() || targetWidth <= 0 || targetHeight <= 0 || targetWidth > kMaxSide ||
        targetHeight > kMaxSide || std::int64_t{targetWidth} * targetHeight > kMaxPixels ||
        source.pixels.size() < static_cast<std::size_t>(source.width) * source.height * 4) {
        return {};
    }
    const int sw = source.width, sh = source.height;
    const float sourceAspect = static_cast<float>(sw) / static_cast<float>(sh);
    const float targetAspect = static_cast<float>(targetWidth) / static_cast<float>(targetHeight);
    float factor = 0;
    int xOffset = 0, yOffset = 0;
    if (sourceAspect > targetAspect) {
        factor = static_cast<float>(targetHeight) / static_cast<float>(sh);
        xOffset = static_cast<int>(
            (static_cast<float>(sw) - static_cast<float>(sh) * targetAspect) * 0.5f);
    } else {
        factor = static_cast<float>(targetWidth) / static_cast<float>(sw);
        yOffset = static_cast<int>(
            (static_cast<float>(sh) - static_cast<float>(sw) / targetAspect) * 0.5f);
    }

    engine::ImageRGBA out(targetWidth, targetHeight);
    const auto* src = source.pixels.data();
    auto channel = [&](int x, int y, int c) {
        return static_cast<float>(src[(static_cast<std::size_t>(y) * sw + x) * 4 + c]) / 255.0f;
    };
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    for (int y = 0; y < targetHeight; ++y) {
        const float py = std::clamp(static_cast<float>(yOffset) + static_cast<float>(y) / factor,
                                    0.0f, static_cast<float>(sh - 1));
        const int y0 = static_cast<int>(std::floor(py)), y1 = static_cast<int>(std::ceil(py));
        const float fy = py - static_cast<float>(y0);
        for (int x = 0; x < targetWidth; ++x) {
            const float px =
                std::clamp(static_cast<float>(xOffset) + static_cast<float>(x) / factor, 0.0f,
                           static_cast<float>(sw - 1));
            const int x0 = static_cast<int>(std::floor(px)), x1 = static_cast<int>(std::ceil(px));
            const float fx = px - static_cast<float>(x0);
            auto* dst = out.pixels.data() + (static_cast<std::size_t>(y) * targetWidth + x) * 4;
            for (int c = 0; c < 4; ++c) {
                const float left = lerp(channel(x0, y0, c), channel(x0, y1, c), fy);
                const float right = lerp(channel(x1, y0, c), channel(x1, y1, c), fy);
                const float v = std::clamp(lerp(left, right, fx), 0.0f, 1.0f) * 255.0f;
                // The default rounding mode takes halves to even.
                dst[c] = static_cast<std::uint8_t>(std::nearbyint(v));
            }
        }
    }
    return out;
}
