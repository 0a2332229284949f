#pragma once
// A header row that folds a set of box items in and out. The members stay
// children of the box's container; the group only shows or hides them.
#include <cstdint>
#include <vector>

#include "Tavrik.hpp"

class Tavrik_Box_Item_group : public engine::Component {
  public:
    engine::Ref<engine::Image> img_icon;
    engine::Ref<engine::Image> img_icon_collect;
    engine::SpritePtr sp_icon_collect_true;
    engine::SpritePtr sp_icon_collect_false;
    bool is_collect_true = true;
    std::vector<engine::Ref<Tavrik_Box_Item>> list_box_item;
    std::int32_t index = 0;
    // The header's label; the box writes the group's name into it.
    engine::Ref<engine::Text> txt_name;

    void on_load() { list_box_item.clear(); }
    // The header's press calls it.
    void btn_collect();
    void add_item(Tavrik_Box_Item& box_item) { list_box_item.emplace_back(&box_item); }
    void act_show_all_child(bool is_show);
    void set_icon(engine::SpritePtr sp_icon);
};
