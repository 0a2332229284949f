#pragma once
// The photo adjust window: one photo, five tools (brightness, saturation,
// red, green and blue tint), each driven by the one slider. Save makes the
// preview the new base image and writes it as a PNG file; cancel goes back
// to the image from before the tool was chosen.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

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
};
