#pragma once
// What the game screen shows, as data: the symbol themes, the colours of the
// pay lines, the shop's items and the row of small buttons.
#include <array>
#include <span>
#include <vector>

#include "Games.hpp"
#include "Shop_Manager.hpp"
#include "engine/types.hpp"

namespace app {

struct Symbol_Theme {
    const char* id;                    // the stored theme name
    std::array<const char*, 9> names;  // in English
    std::array<const char*, 9> emoji;
    std::array<const char*, 9> keys;  // the text keys of the names
};
// Fruit, animals, space, in the order of the symbol table.
const std::array<Symbol_Theme, 3>& symbol_themes();

// The colour of each pay line, in the order of the table's lines.
const std::vector<engine::Color32>& pay_line_colors();

struct Shop_Item_Entry {
    const char* emoji;
    const char* name;  // in English
    const char* tip;
    bool needs_ad;  // earned by watching a rewarded advertisement
    Item_Shop_Type type;
    Item_Shop_Category category;
    const char* name_key;  // the text keys of the name and the tip
    const char* tip_key;
};
// Three coin packs first, then the three themes.
std::span<const Shop_Item_Entry> shop_items();

struct Small_Button_Entry {
    const char* name;
    const char* emoji;
    const char* text;
    void (Games::*press)();
    // False while the window behind it does not exist yet: the button is
    // shown disabled instead of pretending to work.
    bool available;
};
// Rules, rank, rate, share and more apps, left to right.
std::span<const Small_Button_Entry> small_buttons();

}  // namespace app
