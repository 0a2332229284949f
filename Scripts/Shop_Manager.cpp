/*
 * Sells coins and reel themes from a catalogue held in parallel lists, where one index names the
 * same item in each. A tap leads to select_item_shop(), which grants a free item at once and
 * otherwise offers a rewarded advertisement. While that runs, index_temp_act_shop holds the item
 * waiting for its reward, and -1 means none. on_reward_success() consumes the index and passes it
 * to act_item_shop(), which gives the coins or theme and closes the shop. The hub and the machine
 * are looked up through Games on each use.
 */
#include "Shop_Manager.hpp"

#include "Games.hpp"
#include "Slot_Manager.hpp"
#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_ads.hpp"

namespace {

// Rejects negative indexes before the cast to an unsigned type. An empty list has no valid index.
template <class T>
bool in_range(const std::vector<T>& list, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

}  // namespace

// Prefers the machine wired into Games and otherwise looks for one on this object. The result can
// be null, so callers must test it.
Slot_Manager* Shop_Manager::machine() const {
    if (auto* games = get_component<Games>(); games && games->slot_manager) {
        return games->slot_manager.get();
    }
    return get_component<Slot_Manager>();
}

Tavrik* Shop_Manager::hub() const {
    auto* games = get_component<Games>();
    return games ? games->tavrik.get() : nullptr;
}

void Shop_Manager::log(std::string line) const {
    if (Tavrik* t = hub()) {
        t->log(std::move(line));
    } else {
        scene().log(std::move(line));
    }
}

// The name serves only the log; the pictures and names are what reach the machine. Without a
// machine nothing is logged or changed.
void Shop_Manager::apply_theme(const char* name, const Slot_Sprite_List& pictures,
                               const std::vector<std::string>& names) {
    Slot_Manager* m = machine();
    if (!m) return;
    log(std::string("Shop: theme ") + name);
    m->change_theme(pictures, names);
}

// Without a preference store the choice is theme_a. The name read is kept in s_sel_name_theme,
// which add_card() later compares to mark the theme in use.
void Shop_Manager::load_asset_theme() {
    const engine::Prefs* prefs = platform().prefs;
    s_sel_name_theme = prefs ? prefs->get_string(key_theme, "theme_a") : std::string("theme_a");
    if (s_sel_name_theme == "theme_a") {
        apply_theme("theme_a", list_sp_themea, list_name_themea);
    } else if (s_sel_name_theme == "theme_b") {
        apply_theme("theme_b", list_sp_themeb, list_name_themeb);
    } else if (s_sel_name_theme == "theme_c") {
        apply_theme("theme_c", list_sp_themec, list_name_themec);
    }
    // Any other name: the reels keep the board the scene gave them.
}

// Rebuilds the whole box for one category. The header buttons call this same method again, so
// box_shop tracks a single box at a time.
void Shop_Manager::show_shop_by_category(Item_Shop_Category cat) {
    Tavrik* t = hub();
    if (!t) return;
    // Switching category replaces the box.
    close_shop();
    Tavrik_Box* box = t->Create_Box(t->get_lang_text("shop", "Shop"));
    if (!box) return;
    box->object().name = "Box Shop";
    box->set_icon(sp_icon_shop);
    box_shop = box;
    // The box and its buttons keep these callbacks, so they capture a reference they can test, in
    // case this component has gone by the time one runs.
    engine::Ref<Shop_Manager> self(this);
    // The shop's own close (its button or the back key) drops a waiting item.
    box->set_act_before_closing([self] {
        if (self) self->index_temp_act_shop = -1;
    });

    struct Header {
        engine::SpritePtr icon;
        Item_Shop_Category category;
    };
    const Header headers[] = {{t->icon_tavrik_all_category, Item_Shop_Category::all},
                              {sp_icon_coin_shop, Item_Shop_Category::coin},
                              {sp_icon_theme_shop, Item_Shop_Category::theme}};
    for (const Header& h : headers) {
        Tavrik_Box_Btn_Item* btn = box->create_btn_menu_header(h.icon);
        if (!btn) continue;
        const Item_Shop_Category c = h.category;
        btn->set_act([self, c] {
            if (self) self->show_shop_by_category(c);
        });
        // Highlights the header button of the category on show.
        if (c == cat) btn->set_icon_color(t->color_highlight);
    }

    // Cards show what each item costs; out of coins, the coin cards call
    // for the eye.
    const bool cards = static_cast<bool>(item_shop_prefab);
    // With a card prefab the box becomes a grid before the first card goes in; without one the
    // items appear as plain rows.
    if (cards) box->set_type(Tavrik_Box_Type::Grid_Box);
    const Slot_Manager* m = machine();
    const bool out_of_coins = m && m->amount < 1;
    // The type list sets how many items exist. An item with no category entry counts as "all", so
    // it appears under that tab and not under coin or theme.
    for (std::size_t i = 0; i < list_type_item.size(); ++i) {
        const Item_Shop_Category item_cat =
            i < list_category_item.size() ? list_category_item[i] : Item_Shop_Category::all;
        if (cat != Item_Shop_Category::all && item_cat != cat) continue;
        if (cards) {
            add_card(*box, *t, static_cast<int>(i), out_of_coins);
        } else {
            add_row(*box, *t, static_cast<int>(i));
        }
    }
    // Only the row layout gets its colours updated, once all rows are in.
    if (!cards) box->update_color_table_row();
}

// Adds one plain row. Icon, title and tip are each optional, since those lists may be shorter than
// the type list. Tapping the row goes through select_item_shop(), while the extra button on an
// item paid by advertisement skips the question and starts the advertisement directly.
void Shop_Manager::add_row(Tavrik_Box& box, Tavrik& t, int index) {
    const std::size_t i = static_cast<std::size_t>(index);
    Tavrik_Box_Item* item = box.create_item("item_shop_" + std::to_string(i));
    if (!item) return;
    if (i < list_icon_item.size()) item->set_icon_white(list_icon_item[i]);
    if (i < list_name_item.size()) item->set_title(list_name_item[i]);
    if (i < list_tip_item.size()) item->set_tip(list_tip_item[i]);
    engine::Ref<Shop_Manager> self(this);
    item->set_act([self, index] {
        if (self) self->select_item_shop(index);
    });
    if (i < list_buy_item.size() && list_buy_item[i]) {
        if (Tavrik_Box_Btn_Item* ads = item->create_item()) {
            ads->set_icon(sp_icon_ads);
            ads->set_color(t.color_highlight);
            ads->set_act([self, index] {
                if (self) self->watch_ads_shop_item(index);
            });
        }
    }
}

// Adds one card made from the prefab. The fields and the tap action match those of add_row(); the
// price, theme mark and coin call need a Shop_Item_View inside the prefab, and a card without one
// still works as an item.
void Shop_Manager::add_card(Tavrik_Box& box, Tavrik& t, int index, bool out_of_coins) {
    const std::size_t i = static_cast<std::size_t>(index);
    engine::Object* obj = box.add_item(item_shop_prefab);
    if (!obj) return;
    obj->name = "item_shop_" + std::to_string(i);
    Tavrik_Box_Item* item = obj->get_component<Tavrik_Box_Item>();
    if (!item) return;
    // This item comes from a prefab and not from create_item(), so it is handed the hub here,
    // before its fields are filled.
    item->on_load(t);
    if (i < list_icon_item.size()) item->set_icon_white(list_icon_item[i]);
    if (i < list_name_item.size()) item->set_title(list_name_item[i]);
    if (i < list_tip_item.size()) item->set_tip(list_tip_item[i]);
    engine::Ref<Shop_Manager> self(this);
    item->set_act([self, index] {
        if (self) self->select_item_shop(index);
    });
    Shop_Item_View* view = obj->get_component_in_children<Shop_Item_View>();
    if (!view) return;
    const bool by_ad = i < list_buy_item.size() && list_buy_item[i];
    if (by_ad) {
        view->set_price(t.get_lang_text("shop_watch_ad", "Watch an ad"), true, [self, index] {
            if (self) self->watch_ads_shop_item(index);
        });
    } else {
        view->set_price(t.get_lang_text("shop_free", "Free"), false, [self, index] {
            if (self) self->select_item_shop(index);
        });
    }
    const Item_Shop_Category cat =
        i < list_category_item.size() ? list_category_item[i] : Item_Shop_Category::all;
    if (cat == Item_Shop_Category::theme && i < list_type_item.size()) {
        const char* names[] = {"theme_a", "theme_b", "theme_c"};
        // The offset from theme_a picks the name to compare, so the three theme values must stay
        // consecutive and in the order of names. An offset outside 0 to 2 is never marked as in
        // use.
        const int k =
            static_cast<int>(list_type_item[i]) - static_cast<int>(Item_Shop_Type::theme_a);
        const bool current = k >= 0 && k < 3 && s_sel_name_theme == names[k];
        if (current) {
            view->set_mark(t.get_lang_text("shop_in_use", "In use"), true);
        } else if (!by_ad) {
            // A free theme is the player's to use at any time.
            view->set_mark(t.get_lang_text("shop_owned", "Owned"), false);
        }
    }
    if (out_of_coins && cat == Item_Shop_Category::coin)
        view->set_call(t.get_lang_text("shop_out_of_coins", "Out of coins? Start here"));
}

// An index outside list_buy_item is ignored. A free item is granted without a question, even when
// there is no hub; an item paid by advertisement needs the hub to show the message.
void Shop_Manager::select_item_shop(int index_item) {
    if (!in_range(list_buy_item, index_item)) return;
    if (!list_buy_item[static_cast<std::size_t>(index_item)]) {
        act_item_shop(index_item);
        return;
    }
    Tavrik* t = hub();
    if (!t) return;
    // Closes an earlier question first, so that msg_shop never loses track of one still open.
    close_msg_shop();
    Tavrik_Window_Msg* msg =
        t->show_msg(t->get_lang_text("shop", "Shop"),
                    t->get_lang_text("shop_ask", "Can you buy or watch ads to receive this item?"),
                    Msg_Icon::Question);
    msg_shop = msg;
    if (!msg) return;
    engine::Ref<Shop_Manager> self(this);
    msg->add_btn_msg(t->get_lang_text("watch_ads", "Watch ads"), [self, index_item] {
        if (self) self->watch_ads_shop_item(index_item);
    });
    msg->add_btn_msg(t->get_lang_text("cancel", "Cancel"), [self] {
        if (self) self->close_msg_shop();
    });
    // Called after both buttons are added, so that the pad's button list can include them.
    msg->update_btns_gamepad_console();
}

// The index is stored before the request goes out, so a reward that arrives during the call
// already finds its item. With no hub or ads object it is cleared again at once.
void Shop_Manager::watch_ads_shop_item(int index_item) {
    index_temp_act_shop = index_item;
    Tavrik* t = hub();
    if (!t || !t->ads) {
        index_temp_act_shop = -1;
        return;
    }
    // A request that ends without a reward (none to show, a failed show,
    // closed early) leaves nothing waiting for the next reward of another
    // feature.
    engine::Ref<Shop_Manager> self(this);
    // Compares indexes before clearing: if item 2's request ends after item 4 was asked for, item
    // 4 keeps waiting.
    t->ads->show_ads_Rewarded(kRequester, [self, index_item] {
        if (self && self->index_temp_act_shop == index_item) self->index_temp_act_shop = -1;
    });
}

void Shop_Manager::on_reward_success() {
    // Every rewarded success reaches every subscriber: act only for a reward
    // that the shop asked for, for the item waiting, and only once.
    if (index_temp_act_shop < 0) return;
    // A reward requested by another feature returns here and leaves the shop's own item waiting.
    if (Tavrik* t = hub(); t && t->ads && !t->ads->is_reward_for(kRequester)) return;
    const int index = index_temp_act_shop;
    // Cleared before the item is granted, so a second success finds -1 and gives nothing.
    index_temp_act_shop = -1;
    act_item_shop(index);
}

// Grants the item without asking about payment, so callers must have settled that first. An index
// outside the type list returns early and leaves the shop open.
void Shop_Manager::act_item_shop(int index_item) {
    if (!in_range(list_type_item, index_item)) return;
    // Coin pictures come from fixed positions 0 to 2 of list_icon_item, not from the item's own
    // index, so reordering that list changes the picture shown with a gift. A missing position
    // gives no picture.
    auto coin_picture = [this](int position) {
        return in_range(list_icon_item, position) ? list_icon_item[position] : nullptr;
    };
    engine::Prefs* prefs = platform().prefs;
    Slot_Manager* m = machine();
    switch (list_type_item[static_cast<std::size_t>(index_item)]) {
        case Item_Shop_Type::coin_a:
            if (m) m->add_amount(1000, coin_picture(0));
            break;
        case Item_Shop_Type::coin_b:
            if (m) m->add_amount(5000, coin_picture(1));
            break;
        case Item_Shop_Type::coin_c:
            if (m) m->add_amount(99999, coin_picture(2));
            break;
        // Each theme case saves the name for load_asset_theme() to read at the next start, then
        // updates the name in memory and the reels. Without a preference store the theme lasts for
        // this run only.
        case Item_Shop_Type::theme_a:
            if (prefs) prefs->set_string(key_theme, "theme_a");
            s_sel_name_theme = "theme_a";
            apply_theme("theme_a", list_sp_themea, list_name_themea);
            break;
        case Item_Shop_Type::theme_b:
            if (prefs) prefs->set_string(key_theme, "theme_b");
            s_sel_name_theme = "theme_b";
            apply_theme("theme_b", list_sp_themeb, list_name_themeb);
            break;
        case Item_Shop_Type::theme_c:
            if (prefs) prefs->set_string(key_theme, "theme_c");
            s_sel_name_theme = "theme_c";
            apply_theme("theme_c", list_sp_themec, list_name_themec);
            break;
    }
    close_shop();
}

// Does nothing to a message that has already gone; the reference is emptied either way.
void Shop_Manager::close_msg_shop() {
    if (auto* msg = msg_shop.get()) msg->close();
    msg_shop.reset();
}

// Closes the question before the box it belongs to, so no message is left asking about an item of
// a closed shop. Calling it with nothing open is harmless.
void Shop_Manager::close_shop() {
    close_msg_shop();
    if (auto* box = box_shop.get()) box->close();
    box_shop.reset();
}
