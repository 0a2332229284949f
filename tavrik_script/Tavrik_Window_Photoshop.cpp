#include "Tavrik_Window_Photoshop.hpp"

// Shows the photo; the tools follow.
void Tavrik_Window_Photoshop::show(Photo photo_Texture) {
    tex_original_photo = std::move(photo_Texture);
    if (rawImage_Photo) rawImage_Photo->texture = tex_original_photo;
}
void Tavrik_Window_Photoshop::btn_sel_tool_photo(std::int32_t index_tool) {
    sel_tool_edit_photo = index_tool;
}
void Tavrik_Window_Photoshop::btn_save_tool_photo() {}
void Tavrik_Window_Photoshop::btn_cancel_tool_photo() {}
void Tavrik_Window_Photoshop::close() {
    if (UI) UI->close();
}
void Tavrik_Window_Photoshop::change_val_tool_edit() {}
