#include "Tavrik_camera.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_User.hpp"
#include "Tavrik_Window_Camera.hpp"
#include "Tavrik_Window_Photoshop.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_tool.hpp"

namespace {

std::string slot_key(const char* key, std::int32_t index) {
    return key + std::to_string(index);
}

}  // namespace

std::string photo_date_text(const engine::LocalTime& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour,
                  t.minute, t.second);
    return buf;
}

void Tavrik_camera::On_load() {
    if (const engine::Prefs* prefs = platform().prefs) {
        leng_img_photo = prefs->get_int(key_leng_img_photo, 0);
    }
}

Tavrik_Window_Camera* Tavrik_camera::show_camera() {
    Tavrik* hub = tavrik.get();
    if (!hub) return nullptr;
    engine::Object* win = hub->create_window(window_camera_prefab);
    if (!win) return nullptr;
    win->name = "Window Camera";
    auto* cam = win->get_component<Tavrik_Window_Camera>();
    if (!cam) return nullptr;
    cam->load(*hub);
    if (hub->type_control != TypeControl::None && hub->game && cam->UI) {
        hub->game->set_list_button_gamepad_console(cam->UI->get_list_btn(), 100);
    }
    return cam;
}

Tavrik_Window_Camera* Tavrik_camera::show_camera(Act_image act_after_take_photo) {
    Tavrik_Window_Camera* cam = show_camera();
    if (cam) cam->set_act_after_take_photo(std::move(act_after_take_photo));
    return cam;
}

void Tavrik_camera::show_list_img(Act_image act_after_take_photo) {
    Tavrik* hub = tavrik.get();
    if (!hub) return;
    // One grid at a time.
    if (Tavrik_Box* open = box_grid_list_photo.get()) open->close();
    box_grid_list_photo.reset();
    Tavrik_Box* box = hub->show_grid();
    if (!box) return;
    box->object().name = "Box Photo";
    // The header's picture, as every box has one.
    if (sp_icon_camera) box->set_icon(sp_icon_camera);
    box_grid_list_photo = box;
    box->set_title(hub->get_lang_text("list_photo_camera", "List Photo Cameras"));
    box->set_item_size(size_item_list_img);

    const engine::Prefs* prefs = platform().prefs;
    const Tavrik_tool* tool = hub->get_tool();
    const engine::Ref<Tavrik_camera> self(this);
    const engine::SpritePtr icon_done = hub->user ? hub->user->icon_user_done : nullptr;
    // A damaged count must not keep the grid walking empty slots for hours.
    const std::int32_t slots = std::min(leng_img_photo, kMaxListedSlots);
    for (std::int32_t i = 0; i < slots; ++i) {
        const std::string key = slot_key(key_img_photo, i);
        if (!prefs || prefs->get_string(key, "").empty()) continue;
        engine::Object* obj = box->add_item(prefab_item_list_img);
        if (!obj) continue;
        obj->name = "photo_" + std::to_string(i);
        auto* item = obj->get_component<Tavrik_Box_Item>();
        if (!item) continue;
        item->on_load(*hub);
        if (tool) item->set_icon_white(tool->get_picture_to_settings(key));
        item->set_act([self, i] {
            if (self) self->act_show_photo_in_list(i);
        });
        if (Tavrik_Box_Btn_Item* pick = item->create_item()) {
            pick->set_color(hub->color_highlight);
            pick->set_icon(icon_done);
            pick->set_act([self, act_after_take_photo, i] {
                if (self) self->act_select_photo_in_list(act_after_take_photo, i);
            });
        }
        // Decoration only, no button: it takes no presses, and a touch on it
        // does not reach the photo under it either. It keeps its look.
        if (Tavrik_Box_Btn_Item* mark = item->create_item()) {
            mark->set_color(hub->color_highlight);
            mark->set_icon(hub->icon_tavrik_all_category);
            if (auto* b = mark->object().get_component<engine::Button>()) {
                b->interactable = false;
                b->colors.disabled = b->colors.normal;
            }
        }
        if (Tavrik_Box_Btn_Item* del = item->create_item()) {
            del->set_color(hub->color_highlight);
            del->set_icon(hub->sp_icon_del_data);
            del->set_act([self, o = engine::Ref<engine::Object>(obj), i] {
                if (self && o) self->act_delete_photo_in_list(o.get(), i);
            });
        }
    }
    box->update_gamepad_cosonle_control();
}

void Tavrik_camera::act_show_photo_in_list(std::int32_t index_photo) {
    const Tavrik* hub = tavrik.get();
    const Tavrik_tool* tool = hub ? hub->get_tool() : nullptr;
    if (!tool) return;
    show_photoshop(tool->get_texture_to_settings(slot_key(key_img_photo, index_photo)));
}

void Tavrik_camera::act_select_photo_in_list(const Act_image& act_after_take_photo,
                                             std::int32_t index_photo) {
    // The callback may open windows of its own: taken before the grid goes.
    const Act_image act = act_after_take_photo;
    if (Tavrik_Box* box = box_grid_list_photo.get()) box->close();
    box_grid_list_photo.reset();
    if (!act) return;
    const Tavrik* hub = tavrik.get();
    const Tavrik_tool* tool = hub ? hub->get_tool() : nullptr;
    act(tool ? tool->get_texture_to_settings(slot_key(key_img_photo, index_photo)) : nullptr);
}

void Tavrik_camera::act_delete_photo_in_list(engine::Object* obj, std::int32_t index_photo) {
    if (engine::Prefs* prefs = platform().prefs) {
        prefs->delete_key(slot_key(key_name_photo, index_photo));
        prefs->delete_key(slot_key(key_img_photo, index_photo));
    }
    if (obj) obj->destroy();
}

void Tavrik_camera::add_photo(const engine::ImageRGBA& photo_Texture) {
    // Slots are never reused: past the largest count there is none left.
    if (leng_img_photo == std::numeric_limits<std::int32_t>::max()) return;
    const Tavrik* hub = tavrik.get();
    engine::Prefs* prefs = platform().prefs;
    if (hub && hub->get_tool())
        hub->get_tool()->Settings_Save_texture(slot_key(key_img_photo, leng_img_photo),
                                               photo_Texture);
    if (prefs) {
        const engine::Device* device = platform().device;
        prefs->set_string(slot_key(key_name_photo, leng_img_photo),
                          photo_date_text(device ? device->local_time() : engine::LocalTime{}));
    }
    ++leng_img_photo;
    if (prefs) prefs->set_int(key_leng_img_photo, leng_img_photo);
}

void Tavrik_camera::show_photoshop(std::shared_ptr<const engine::ImageRGBA> photo) {
    Tavrik* hub = tavrik.get();
    if (!hub || !photo) return;
    engine::Object* win = hub->create_window(window_photoshop_prefab);
    if (!win) return;
    win->name = "Window Photoshop";
    auto* ps = win->get_component<Tavrik_Window_Photoshop>();
    if (ps) ps->show(std::move(photo));
    Tavrik_UI* ui = ps && ps->UI ? ps->UI.get() : win->get_component<Tavrik_UI>();
    if (ui) ui->set_theme(hub->color_highlight);
    if (hub->type_control != TypeControl::None && hub->game && ui) {
        hub->game->set_list_button_gamepad_console(ui->get_list_btn(), 100);
    }
}
