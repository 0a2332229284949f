#pragma once
// The photo adjust window: one photo, five tools (brightness, saturation,
// red, green and blue tint), each driven by the one slider. Save makes the
// preview the new base image and writes it as a PNG file; cancel goes back
// to the image from before the tool was chosen.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Tavrik.hpp"
#include "Tavrik_UI.hpp"

class Tavrik_Window_Photoshop : public engine::Component {
  public:
    using Photo = std::shared_ptr<const engine::ImageRGBA>;

    engine::Ref<Tavrik_UI> UI;
    engine::Ref<engine::Object> panel_edit_photo_tool_menu;
    engine::Ref<engine::Object> panel_edit_photo_tool_val;
    engine::Ref<engine::RawImage> rawImage_Photo;
    engine::Ref<engine::Slider> slider_edit_photo;
    Photo tex_original_photo;
    Photo tex_original_view;
    std::array<engine::SpritePtr, 5> icon_func_photo_tool;
    engine::Ref<engine::Image> img_icon_tool_photo;
    std::int32_t index_photo_edit = 0;
    std::int32_t sel_tool_edit_photo = 0;

    void show(Photo photo_Texture);
    void btn_sel_tool_photo(std::int32_t index_tool);
    void btn_save_tool_photo();
    void btn_cancel_tool_photo();
    void close();
    void change_val_tool_edit();

    // ---- Image operations: each returns a new image of the input's size ----

    // `brightness` is the slider's whole number as decimal text: 50 keeps
    // the picture, 30 takes 102/255 off each channel, 60 adds 51/255. Only
    // fully opaque pixels change. Text that is no whole number changes
    // nothing.
    static engine::ImageRGBA AdjustBrightness(const engine::ImageRGBA& textPhoto,
                                              std::string_view brightness);
    // Adds `angle` to every pixel's saturation.
    static engine::ImageRGBA Saturation(const engine::ImageRGBA& inTex, float angle);
    // Blends every third pixel (in storage order, from the first) toward
    // `color_to` by `angle` (0..1) in the HSB model; a uniform picture shows
    // stripes.
    static engine::ImageRGBA color_text(const engine::ImageRGBA& inTex, float angle,
                                        engine::Color color_to);

    // The size the preview takes in a box of `box` for a photo of
    // `width` x `height`: as wide as the box for a landscape or square
    // photo, as high as it for a portrait one, keeping the photo's aspect.
    static engine::Vec2 fit_size(engine::Vec2 box, int width, int height);

    static constexpr int kTools = 5;

  private:
    void show_preview(Photo image);
    void show_menu(bool menu);

    // What the preview shows: the base image, or the chosen tool's result.
    Photo tex_preview_;
};
