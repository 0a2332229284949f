#include "Tavrik_Box.hpp"

#include <algorithm>

#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Btn_Panel.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Box_Item_group.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_game.hpp"

namespace {

void show(const engine::Ref<engine::Object>& o, bool on) {
    if (o) o->set_active(on);
}

engine::ScrollRect* scroll_of(const engine::Ref<engine::Object>& body) {
    return body ? body->get_component_in_children<engine::ScrollRect>() : nullptr;
}

}  // namespace

void Tavrik_Box::load(Tavrik& hub) {
    tavrik = &hub;
    show(obj_hat_noel, false);
    show(obj_hat_halloween, false);
    show(obj_hat_new_year, false);
    show(obj_hat_valentine, false);
    const engine::Device* device = platform().device;
    switch (device ? device->local_time().month : 0) {
        case 1:
            show(obj_hat_new_year, true);
            break;
        case 2:
            show(obj_hat_valentine, true);
            break;
        case 10:
            show(obj_hat_halloween, true);
            break;
        case 11:
        case 12:
            show(obj_hat_noel, true);
            break;
        default:
            break;
    }
    check_type_box();
    if (UI) UI->set_theme(hub.color_highlight);
}

void Tavrik_Box::set_type(Tavrik_Box_Type type) {
    box_type = type;
    check_type_box();
}

void Tavrik_Box::check_type_box() {
    show(obj_list, false);
    show(obj_grid, false);
    const bool grid = box_type != Tavrik_Box_Type::List_Box;
    show(grid ? obj_grid : obj_list, true);
    area_all_item = grid ? area_grid_contain : area_list_contain;
    // The gamepad scrolls the body in use.
    if (UI) UI->scrollRect = scroll_of(grid ? obj_grid : obj_list);
}

void Tavrik_Box::set_item_size(engine::Vec2 size_cell) {
    if (box_type != Tavrik_Box_Type::List_Box) {
        if (area_grid_contain) {
            if (auto* lg = area_grid_contain->get_component<engine::LayoutGroup>())
                lg->cell_size = size_cell;
        }
        return;
    }
    if (!area_all_item) return;
    for (const auto& child : area_all_item->children()) child->rect.size_delta = size_cell;
}

void Tavrik_Box::close() {
    if (tavrik) tavrik->play_sound_click();
    if (auto act = act_close) act();
    if (auto act = act_close_change_parameter) {
        std::vector<std::string> changed;
        if (area_all_item) {
            for (const auto& child : area_all_item->children()) {
                if (child->destroyed()) continue;
                auto* item = child->get_component<Tavrik_Box_Item>();
                if (item && item->get_change_status()) changed.push_back(child->name);
            }
        }
        act(changed);
    }
    if (UI) {
        UI->close();
    } else {
        object().destroy();
    }
}

void Tavrik_Box::set_title(std::string s_title) {
    if (txt_title) txt_title->text = std::move(s_title);
}

void Tavrik_Box::set_icon(engine::SpritePtr sp_icon) {
    if (!img_icon) return;
    img_icon->sprite = std::move(sp_icon);
    // An image without a picture draws as a plain block.
    img_icon->object().set_active(img_icon->sprite != nullptr);
}

void Tavrik_Box::set_icon_white(engine::SpritePtr sp_icon) {
    set_icon(std::move(sp_icon));
    if (img_icon) img_icon->color = engine::Color::white();
}

engine::Object* Tavrik_Box::add_item(const engine::Template& item_obj) {
    if (!item_obj || !area_all_item) return nullptr;
    engine::Object* obj = scene().instantiate(item_obj, area_all_item.get());
    if (obj) place_in_container(*obj);
    is_rows_changed_ = true;
    return obj;
}

Tavrik_Box_Item_group* Tavrik_Box::add_item_group(std::string s_name_group) {
    engine::Object* obj = add_item(item_group_prefab);
    if (!obj) return nullptr;
    auto* group = obj->get_component<Tavrik_Box_Item_group>();
    if (group && group->txt_name) group->txt_name->text = s_name_group;
    obj->name = std::move(s_name_group);
    if (group) group->on_load();
    return group;
}

engine::Object* Tavrik_Box::add_btn_header(const engine::Template& item_obj) {
    if (!item_obj || !area_btn_header) return nullptr;
    engine::Object* obj = scene().instantiate(item_obj, area_btn_header.get());
    if (obj) place_in_container(*obj);
    is_rows_changed_ = true;
    return obj;
}

void Tavrik_Box::colour_tip(Tavrik_Box_Item& item) const {
    if (item.txt_tip && tavrik) item.txt_tip->color = engine::to_color(tavrik->color_highlight);
}

Tavrik_Box_Item* Tavrik_Box::create_item(std::string s_name) {
    const bool grid = box_type != Tavrik_Box_Type::List_Box;
    engine::Object* obj = add_item(grid ? item_grid_prefab : item_box_prefab);
    if (!obj) return nullptr;
    obj->name = std::move(s_name);
    auto* item = obj->get_component<Tavrik_Box_Item>();
    if (!item) return nullptr;
    // The hub first: a password row's button takes its picture from it.
    if (tavrik) item->on_load(*tavrik);
    if (!grid) {
        item->check_type();
        colour_tip(*item);
    }
    return item;
}

Tavrik_Box_Item* Tavrik_Box::create_item_of_top(std::string s_name) {
    Tavrik_Box_Item* item = create_item(std::move(s_name));
    if (item) item->object().set_as_first_sibling();
    return item;
}

Tavrik_Box_Item* Tavrik_Box::create_item_of_index(std::string s_name, std::int32_t index_Sibling) {
    engine::Object* obj = add_item(item_box_prefab);
    if (!obj) return nullptr;
    obj->name = std::move(s_name);
    obj->set_sibling_index(index_Sibling);
    auto* item = obj->get_component<Tavrik_Box_Item>();
    if (!item) return nullptr;
    if (tavrik) item->on_load(*tavrik);
    colour_tip(*item);
    return item;
}

Tavrik_Box_Btn_Panel* Tavrik_Box::create_panel_btn() {
    engine::Object* obj = add_item(panel_btn_prefab);
    return obj ? obj->get_component<Tavrik_Box_Btn_Panel>() : nullptr;
}

Tavrik_Box_Btn_Item* Tavrik_Box::create_btn_menu_header(engine::SpritePtr sp_icon) {
    engine::Object* obj = add_btn_header(btn_header_prefab);
    if (!obj) return nullptr;
    auto* btn = obj->get_component<Tavrik_Box_Btn_Item>();
    if (btn) btn->set_icon(std::move(sp_icon));
    return btn;
}

void Tavrik_Box::update_gamepad_cosonle_control() {
    if (!tavrik || tavrik->type_control == TypeControl::None || !tavrik->game || !UI) return;
    tavrik->game->set_list_button_gamepad_console(UI->get_list_btn(), 100);
    if (UI->scrollRect) tavrik->game->set_scrollRect_gamepad_consoles(UI->scrollRect.get());
}

void Tavrik_Box::update(float) {
    if (!is_rows_changed_) return;
    is_rows_changed_ = false;
    // Most boxes are filled after their window was handed to the walk,
    // many by a caller that adds its own rows on top: without this their
    // rows could not be reached. Only while the box is the top window.
    Tavrik* hub = tavrik.get();
    if (!hub || hub->type_control == TypeControl::None || !hub->game || !UI) return;
    const engine::Object* top = nullptr;
    for (const auto& w : hub->list_Window) {
        if (w) top = w.get();
    }
    if (top != &object()) return;
    hub->game->refresh_list_button_gamepad_console(UI->get_list_btn(), UI->scrollRect.get());
}

void Tavrik_Box::update_color_table_row() {
    if (!area_all_item || !tavrik) return;
    const engine::Color32 main = tavrik->color_highlight;
    auto light = [](std::uint8_t c) {
        return static_cast<std::uint8_t>(std::min<int>(c, 55) + 200);
    };
    const engine::Color tint = engine::to_color({light(main.r), light(main.g), light(main.b), 255});
    int counter = 0;
    for (const auto& child : area_all_item->children()) {
        if (child->destroyed() || !child->active_in_hierarchy()) continue;
        auto* b = child->get_component<engine::Button>();
        if (!b) continue;
        if (++counter % 2 == 0) b->colors.normal = tint;
    }
}

// ---- The hub's doors to a box ----

Tavrik_Box* Tavrik::Create_Box() {
    engine::Object* win = create_window(window_box_prefab);
    if (!win) return nullptr;
    auto* box = win->get_component<Tavrik_Box>();
    if (box) box->load(*this);
    return box;
}

Tavrik_Box* Tavrik::Create_Box(std::string s_title) {
    Tavrik_Box* box = Create_Box();
    if (box) box->set_title(std::move(s_title));
    return box;
}

Tavrik_Box* Tavrik::Create_Box(std::string s_title, engine::SpritePtr icon) {
    Tavrik_Box* box = Create_Box(std::move(s_title));
    if (box) box->set_icon(std::move(icon));
    return box;
}

Tavrik_Box* Tavrik::show_grid() {
    Tavrik_Box* box = Create_Box();
    if (box) box->set_type(Tavrik_Box_Type::Grid_Box);
    return box;
}

Tavrik_Box* Tavrik::show_grid(engine::SpritePtr icon) {
    Tavrik_Box* box = show_grid();
    if (box) box->set_icon(std::move(icon));
    return box;
}
