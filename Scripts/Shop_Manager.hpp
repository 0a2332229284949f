#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Slot.hpp"
#include "Tavrik.hpp"
#include "engine/engine.hpp"

class Tavrik_Window_Msg;
class Slot_Manager;

enum class Item_Shop_Category : std::int32_t { coin = 0, theme = 1, all = 2 };

enum class Item_Shop_Type : std::int32_t {
    coin_a = 0,
    coin_b = 1,
    coin_c = 2,
    theme_a = 3,
    theme_b = 4,
    theme_c = 5
};

// What a shop card shows beside its item's picture, name and tip: what the
// item costs and how it stands. The card template carries it with the
// card's Tavrik_Box_Item.
class Shop_Item_View {
  public:
    virtual ~Shop_Item_View() = default;
    // The price button: its label, whether it asks for an advertisement,
    // and its press.
    virtual void set_price(std::string label, bool by_ad, std::function<void()> act) = 0;
    // A mark on the card ("In use", "Owned"); `current` for the theme on
    // the reels; an empty label shows none.
    virtual void set_mark(std::string label, bool current) = 0;
    // The card calls for the player's eye with this note (out of coins);
    // an empty note: it does not.
    virtual void set_call(std::string note) = 0;
};

// The game's shop: coin packs and symbol themes. Lives on the "Game" object
// and reaches the machine and the hub through the game's controller there.
class Shop_Manager : public engine::Component {
  public:
    // Wired by the scene.
    engine::SpritePtr sp_icon_shop;
    engine::SpritePtr sp_icon_coin_shop;
    engine::SpritePtr sp_icon_theme_shop;
    engine::SpritePtr sp_icon_ads;
    Slot_Sprite_List list_sp_themea;
    Slot_Sprite_List list_sp_themeb;
    Slot_Sprite_List list_sp_themec;
    std::vector<std::string> list_name_themea;
    std::vector<std::string> list_name_themeb;
    std::vector<std::string> list_name_themec;
    std::string s_sel_name_theme;
    // The item table, indexed by item position; the coin packs come first.
    std::vector<engine::SpritePtr> list_icon_item;
    std::vector<std::string> list_name_item;
    std::vector<std::string> list_tip_item;
    std::vector<bool> list_buy_item;
    std::vector<Item_Shop_Type> list_type_item;
    std::vector<Item_Shop_Category> list_category_item;
    // A card for each item, laid out in a grid; unset, items are list rows.
    engine::Template item_shop_prefab;
    engine::Ref<Tavrik_Box> box_shop;
    engine::Ref<Tavrik_Window_Msg> msg_shop;
    std::int32_t index_temp_act_shop = -1;

    static constexpr const char* key_theme = "s_sel_name_theme";
    // The settings box's shop entry opens the shop.
    static constexpr bool shop_box_ready = true;
    // Names the shop's rewarded requests to the advertising component.
    static constexpr const char* kRequester = "shop";

    void load_asset_theme();
    void show_shop() { show_shop_by_category(Item_Shop_Category::all); }
    void show_shop_coin() { show_shop_by_category(Item_Shop_Category::coin); }
    void show_shop_theme() { show_shop_by_category(Item_Shop_Category::theme); }
    void show_shop_by_category(Item_Shop_Category cat);
    void select_item_shop(int index_item);
    void watch_ads_shop_item(int index_item);
    void on_reward_success();
    void act_item_shop(int index_item);
    void close_msg_shop();
    void close_shop();

  private:
    Slot_Manager* machine() const;
    Tavrik* hub() const;
    void apply_theme(const char* name, const Slot_Sprite_List& pictures,
                     const std::vector<std::string>& names);
    void log(std::string line) const;
    void add_row(Tavrik_Box& box, Tavrik& t, int index);
    void add_card(Tavrik_Box& box, Tavrik& t, int index, bool out_of_coins);
};
