#include "Tavrik_Window_Photoshop.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <utility>

#include "Tavrik_HSBColor.hpp"
#include "Tavrik_tool.hpp"

namespace {

// c / 255 for every byte, as a picture's channels are painted.
const std::array<float, 256>& unit_channels() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = i / 255.0f;
        return t;
    }();
    return table;
}

engine::Color pixel_color(const std::uint8_t* p, const std::array<float, 256>& unit) {
    return {unit[p[0]], unit[p[1]], unit[p[2]], unit[p[3]]};
}

void store_color(std::uint8_t* p, engine::Color c) {
    p[0] = engine::channel_to_byte(c.r);
    p[1] = engine::channel_to_byte(c.g);
    p[2] = engine::channel_to_byte(c.b);
    p[3] = engine::channel_to_byte(c.a);
}

// The slider's value as its decimal text: a whole number without a point.
std::string value_text(float v) {
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    if (ec != std::errc()) return {};
    return std::string(buf.data(), end);
}

// Not a number becomes 0.
float unit_clamp(float v) {
    return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f;
}

constexpr engine::Color kTint[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};

}  // namespace

// ---- The window ----

void Tavrik_Window_Photoshop::show(Photo photo_Texture) {
    if (photo_Texture && photo_Texture->empty()) photo_Texture.reset();
    if (rawImage_Photo && photo_Texture) {
        engine::RectTransform& rt = rawImage_Photo->object().rect;
        rt.size_delta = fit_size(rt.size_delta, photo_Texture->width, photo_Texture->height);
    }
    tex_original_photo = photo_Texture;
    tex_original_view = photo_Texture;
    show_preview(std::move(photo_Texture));
    show_menu(true);
}

void Tavrik_Window_Photoshop::btn_sel_tool_photo(std::int32_t index_tool) {
    if (index_tool < 0 || index_tool >= kTools) return;
    tex_original_view = tex_original_photo;
    sel_tool_edit_photo = index_tool;
    show_menu(false);
    if (img_icon_tool_photo) {
        img_icon_tool_photo->sprite = icon_func_photo_tool[static_cast<std::size_t>(index_tool)];
        img_icon_tool_photo->object().set_active(img_icon_tool_photo->sprite != nullptr);
    }
    if (engine::Slider* slider = slider_edit_photo.get()) {
        if (index_tool == 0) {
            slider->whole_numbers = true;
            slider->min_value = 30;
            slider->max_value = 60;
            slider->set_value_without_notify(43);
        } else if (index_tool == 1) {
            slider->whole_numbers = false;
            slider->min_value = 0;
            slider->max_value = 1;
            slider->set_value_without_notify(0.5f);
        }
    }
    // The preview shows what the slider says from the start, also when the
    // slider already stood at the tool's first value.
    change_val_tool_edit();
}

void Tavrik_Window_Photoshop::change_val_tool_edit() {
    if (!tex_original_photo || !slider_edit_photo) return;
    const engine::ImageRGBA& base = *tex_original_photo;
    const float v = slider_edit_photo->value();
    engine::ImageRGBA out;
    switch (sel_tool_edit_photo) {
        case 0:
            out = AdjustBrightness(base, value_text(v));
            break;
        case 1:
            out = Saturation(base, v);
            break;
        case 2:
        case 3:
        case 4:
            out = color_text(base, v, kTint[sel_tool_edit_photo - 2]);
            break;
        default:
            return;
    }
    show_preview(std::make_shared<const engine::ImageRGBA>(std::move(out)));
}

void Tavrik_Window_Photoshop::btn_save_tool_photo() {
    if (tex_preview_) tex_original_photo = tex_preview_;
    show_menu(true);
    if (!tex_original_photo) return;
    Tavrik* hub = find_tavrik(scene());
    const Tavrik_tool* tool = hub ? hub->get_tool() : nullptr;
    if (!tool) return;
    const std::string name = "img_photo_" + std::to_string(index_photo_edit);
    const std::string png = engine::encode_png(*tex_original_photo);
    // An empty file would replace the photo saved before with nothing.
    if (png.empty() || !tool->save_file(name, png)) hub->log("Photo not saved: " + name);
}

void Tavrik_Window_Photoshop::btn_cancel_tool_photo() {
    if (tex_original_view) tex_original_photo = tex_original_view;
    show_preview(tex_original_photo);
    show_menu(true);
}

void Tavrik_Window_Photoshop::close() {
    if (UI) {
        UI->close();
    } else {
        object().destroy();
    }
}

void Tavrik_Window_Photoshop::show_preview(Photo image) {
    tex_preview_ = std::move(image);
    if (!rawImage_Photo) return;
    rawImage_Photo->texture = tex_preview_;
    rawImage_Photo->color = engine::Color::white();
    ++rawImage_Photo->version;
}

void Tavrik_Window_Photoshop::show_menu(bool menu) {
    if (panel_edit_photo_tool_val) panel_edit_photo_tool_val->set_active(!menu);
    if (panel_edit_photo_tool_menu) panel_edit_photo_tool_menu->set_active(menu);
}

engine::Vec2 Tavrik_Window_Photoshop::fit_size(engine::Vec2 box, int width, int height) {
    if (width <= 0 || height <= 0) return box;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (aspect >= 1) return {box.x, box.x / aspect};
    return {box.y * aspect, box.y};
}

// ---- Image operations ----

engine::ImageRGBA Tavrik_Window_Photoshop::AdjustBrightness(const engine::ImageRGBA& textPhoto,
                                                            std::string_view brightness) {
    engine::ImageRGBA out = textPhoto;
    long long value = 0;
    const char* first = brightness.data();
    const char* last = first + brightness.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || brightness.empty()) return out;
    // Beyond this either way the offset is at its bound already; the bound
    // also keeps value * 51 from overflowing.
    value = std::clamp(value, -100000LL, 100000LL);
    const int offset = static_cast<int>(std::clamp(value * 51 / 10 - 255, -255LL, 255LL));
    if (offset == 0) return out;
    // Each pixel stands alone, so storage order gives what a walk column
    // by column gives, at the speed of a walk through memory.
    std::array<std::uint8_t, 256> shifted{};
    for (int c = 0; c < 256; ++c)
        shifted[static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>(std::clamp(c + offset, 0, 255));
    std::uint8_t* p = out.pixels.data();
    const std::size_t n = out.pixels.size() / 4 * 4;
    for (std::size_t i = 0; i < n; i += 4) {
        if (p[i + 3] != 255) continue;
        p[i] = shifted[p[i]];
        p[i + 1] = shifted[p[i + 1]];
        p[i + 2] = shifted[p[i + 2]];
    }
    return out;
}

engine::ImageRGBA Tavrik_Window_Photoshop::Saturation(const engine::ImageRGBA& inTex, float angle) {
    engine::ImageRGBA out = inTex;
    const auto& unit = unit_channels();
    std::uint8_t* p = out.pixels.data();
    const std::size_t n = out.pixels.size() / 4 * 4;
    for (std::size_t i = 0; i < n; i += 4) {
        Tavrik_HSBColor hsb = Tavrik_HSBColor::FromColor(pixel_color(p + i, unit));
        hsb.s += angle;
        const engine::Color c = hsb.ToColor();
        p[i] = engine::channel_to_byte(c.r);
        p[i + 1] = engine::channel_to_byte(c.g);
        p[i + 2] = engine::channel_to_byte(c.b);
    }
    return out;
}

engine::ImageRGBA Tavrik_Window_Photoshop::color_text(const engine::ImageRGBA& inTex, float angle,
                                                      engine::Color color_to) {
    engine::ImageRGBA out = inTex;
    const auto& unit = unit_channels();
    const Tavrik_HSBColor to =
        Tavrik_HSBColor::FromColor({unit_clamp(color_to.r), unit_clamp(color_to.g),
                                    unit_clamp(color_to.b), unit_clamp(color_to.a)});
    std::uint8_t* p = out.pixels.data();
    const std::size_t n = out.pixels.size() / 4 * 4;
    for (std::size_t i = 0; i < n; i += 12) {
        const Tavrik_HSBColor from = Tavrik_HSBColor::FromColor(pixel_color(p + i, unit));
        store_color(p + i, Tavrik_HSBColor::Lerp(from, to, angle).ToColor());
    }
    return out;
}
