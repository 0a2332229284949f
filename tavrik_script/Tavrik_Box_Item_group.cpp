#include "Tavrik_Box_Item_group.hpp"

#include "Tavrik_Box_Item.hpp"

void Tavrik_Box_Item_group::btn_collect() {
    is_collect_true = !is_collect_true;
    if (img_icon_collect)
        img_icon_collect->sprite = is_collect_true ? sp_icon_collect_false : sp_icon_collect_true;
    act_show_all_child(is_collect_true);
}

void Tavrik_Box_Item_group::act_show_all_child(bool is_show) {
    for (auto& item : list_box_item) {
        if (item) item->object().set_active(is_show);
    }
}

void Tavrik_Box_Item_group::set_icon(engine::SpritePtr sp_icon) {
    if (!img_icon) return;
    img_icon->sprite = std::move(sp_icon);
    img_icon->object().set_active(img_icon->sprite != nullptr);
}
