#pragma once
// The framework's list and grid window: a title and icon, items as rows of
// a list or cells of a grid, header buttons, button panels, alternating row
// tint, a seasonal decoration, close callbacks and the gamepad hook.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Tavrik.hpp"

class Tavrik_UI;
class Tavrik_Box_Item;
class Tavrik_Box_Item_group;
class Tavrik_Box_Btn_Item;
class Tavrik_Box_Btn_Panel;

enum class Tavrik_Box_Type : std::int32_t { List_Box = 0, Grid_Box = 1 };

using Act_list_text = std::function<void(const std::vector<std::string>&)>;

class Tavrik_Box : public engine::Component {
  public:
    engine::Ref<Tavrik> tavrik;
    Tavrik_Box_Type box_type = Tavrik_Box_Type::List_Box;
    engine::Ref<engine::Text> txt_title;
    engine::Ref<engine::Image> img_icon;
    engine::Ref<engine::Object> obj_list;
    engine::Ref<engine::Object> obj_grid;
    engine::Ref<engine::Object> area_list_contain;
    engine::Ref<engine::Object> area_grid_contain;
    engine::Ref<engine::Object> area_all_item;
    engine::Template item_box_prefab;    // list row, carries a Tavrik_Box_Item
    engine::Template item_grid_prefab;   // grid cell, carries a Tavrik_Box_Item
    engine::Template item_group_prefab;  // carries a Tavrik_Box_Item_group
    engine::Template panel_btn_prefab;   // carries a Tavrik_Box_Btn_Panel
    engine::Ref<engine::Button> btn_close;
    engine::Ref<Tavrik_UI> UI;
    On_event_change act_close;
    Act_list_text act_close_change_parameter;
    engine::Ref<engine::Object> obj_hat_noel;
    engine::Ref<engine::Object> obj_hat_halloween;
    engine::Ref<engine::Object> obj_hat_new_year;
    engine::Ref<engine::Object> obj_hat_valentine;
    engine::Ref<engine::Image> img_scroll_handl;
    engine::Ref<engine::Object> area_btn_header;
    engine::Template btn_header_prefab;  // carries a Tavrik_Box_Btn_Item

    void load(Tavrik& hub);
    void set_type(Tavrik_Box_Type type);
    void check_type_box();
    void set_item_size(engine::Vec2 size_cell);
    // Runs the close callbacks, then closes the window.
    void close();
    void set_title(std::string s_title);
    void set_icon(engine::SpritePtr sp_icon);
    void set_icon_white(engine::SpritePtr sp_icon);
    engine::Object* add_item(const engine::Template& item_obj);
    Tavrik_Box_Item_group* add_item_group(std::string s_name_group);
    engine::Object* add_btn_header(const engine::Template& item_obj);
    Tavrik_Box_Item* create_item(std::string s_name);
    Tavrik_Box_Item* create_item_of_top(std::string s_name);
    Tavrik_Box_Item* create_item_of_index(std::string s_name, std::int32_t index_Sibling);
    Tavrik_Box_Btn_Panel* create_panel_btn();
    void set_act_before_closing(On_event_change act) { act_close = std::move(act); }
    void set_act_before_closing(Act_list_text act) { act_close_change_parameter = std::move(act); }
    const On_event_change& get_act_before_closing() const { return act_close; }
    const Act_list_text& get_act_before_closing_change() const {
        return act_close_change_parameter;
    }
    Tavrik_Box_Btn_Item* create_btn_menu_header(engine::SpritePtr sp_icon);
    void update_gamepad_cosonle_control();
    void update_color_table_row();
    // Rows added since the last frame reach the gamepad's walk.
    void update(float dt) override;

  private:
    void colour_tip(Tavrik_Box_Item& item) const;
    bool is_rows_changed_ = false;
};
