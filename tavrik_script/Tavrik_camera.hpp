#pragma once
// The photo list, numbered slots in stored settings, and the doors to the
// camera window, the photo grid and the photo adjust window.
#include <cstdint>
#include <memory>
#include <string>

#include "Tavrik.hpp"

class Tavrik_Box;
class Tavrik_Window_Camera;

class Tavrik_camera : public engine::Component {
  public:
    engine::Ref<Tavrik> tavrik;
    engine::Template window_camera_prefab;
    engine::Template window_photoshop_prefab;
    engine::Ref<Tavrik_Box> box_grid_list_photo;
    engine::Template prefab_item_list_img;  // carries a Tavrik_Box_Item
    std::int32_t leng_img_photo = 0;
    // The grid's cell size; the scene sets it for its own item template.
    engine::Vec2 size_item_list_img{100, 130};
    // The camera's picture where the framework offers it (the settings'
    // programming tools row).
    engine::SpritePtr sp_icon_camera;

    static constexpr const char* key_leng_img_photo = "leng_img_photo";
    static constexpr const char* key_img_photo = "tavrik_img_photo_";
    static constexpr const char* key_name_photo = "tavrik_name_photo_";
    // The grid looks at no more slots than this.
    static constexpr std::int32_t kMaxListedSlots = 100000;

    void On_load();
    Tavrik_Window_Camera* show_camera();
    Tavrik_Window_Camera* show_camera(Act_image act_after_take_photo);
    void show_list_img(Act_image act_after_take_photo);
    void add_photo(const engine::ImageRGBA& photo_Texture);
    void show_photoshop(std::shared_ptr<const engine::ImageRGBA> photo);

  private:
    void act_show_photo_in_list(std::int32_t index_photo);
    void act_select_photo_in_list(const Act_image& act_after_take_photo, std::int32_t index_photo);
    void act_delete_photo_in_list(engine::Object* obj, std::int32_t index_photo);
};

// A moment as the photo list writes it: "MM/dd/yyyy HH:mm:ss".
std::string photo_date_text(const engine::LocalTime& t);
