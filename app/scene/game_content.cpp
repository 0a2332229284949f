#include "scene/game_content.hpp"

namespace app {

const std::array<Symbol_Theme, 3>& symbol_themes() {
    static const std::array<Symbol_Theme, 3> themes{{
        {"theme_a",
         {"cherries", "lemon", "orange", "grapes", "watermelon", "bell", "star", "diamond",
          "seven"},
         {"🍒", "🍋", "🍊", "🍇", "🍉", "🔔", "⭐", "💎", "7️⃣"},
         {lang_key("symbol_cherries"), lang_key("symbol_lemon"), lang_key("symbol_orange"),
          lang_key("symbol_grapes"), lang_key("symbol_watermelon"), lang_key("symbol_bell"),
          lang_key("symbol_star"), lang_key("symbol_diamond"), lang_key("symbol_seven")}},
        {"theme_b",
         {"mouse", "rabbit", "cat", "dog", "fox", "panda", "tiger", "lion", "dragon"},
         {"🐭", "🐰", "🐱", "🐶", "🦊", "🐼", "🐯", "🦁", "🐲"},
         {lang_key("symbol_mouse"), lang_key("symbol_rabbit"), lang_key("symbol_cat"),
          lang_key("symbol_dog"), lang_key("symbol_fox"), lang_key("symbol_panda"),
          lang_key("symbol_tiger"), lang_key("symbol_lion"), lang_key("symbol_dragon")}},
        {"theme_c",
         {"moon", "earth", "ringed planet", "comet", "satellite", "flying saucer", "rocket",
          "alien", "glowing star"},
         {"🌙", "🌍", "🪐", "☄️", "🛰️", "🛸", "🚀", "👽", "🌟"},
         {lang_key("symbol_moon"), lang_key("symbol_earth"), lang_key("symbol_ringed_planet"),
          lang_key("symbol_comet"), lang_key("symbol_satellite"), lang_key("symbol_flying_saucer"),
          lang_key("symbol_rocket"), lang_key("symbol_alien"), lang_key("symbol_glowing_star")}},
    }};
    return themes;
}

const std::vector<engine::Color32>& pay_line_colors() {
    static const std::vector<engine::Color32> colors{
        {255, 77, 77, 255},  {255, 196, 0, 255},   {76, 217, 100, 255},
        {41, 182, 246, 255}, {224, 64, 251, 255},  {255, 138, 61, 255},
        {0, 229, 196, 255},  {140, 150, 255, 255}, {198, 255, 61, 255},
    };
    return colors;
}

std::span<const Shop_Item_Entry> shop_items() {
    using T = Item_Shop_Type;
    using C = Item_Shop_Category;
    static const Shop_Item_Entry items[] = {
        {"🪙", "1,000 coins", "A small purse to keep spinning", false, T::coin_a, C::coin,
         lang_key("shop_coin_a"), lang_key("shop_coin_a_tip")},
        {"💰", "5,000 coins", "A bag of coins for a few bold bets", true, T::coin_b, C::coin,
         lang_key("shop_coin_b"), lang_key("shop_coin_b_tip")},
        {"🏦", "99,999 coins", "The vault: bet big for a long time", true, T::coin_c, C::coin,
         lang_key("shop_coin_c"), lang_key("shop_coin_c_tip")},
        {"🍒", "Fruit", "Classic fruit machine symbols", false, T::theme_a, C::theme,
         lang_key("shop_theme_a"), lang_key("shop_theme_a_tip")},
        {"🐯", "Animals", "From a little mouse to the dragon", true, T::theme_b, C::theme,
         lang_key("shop_theme_b"), lang_key("shop_theme_b_tip")},
        {"🚀", "Space", "Moons, planets, rockets and aliens", true, T::theme_c, C::theme,
         lang_key("shop_theme_c"), lang_key("shop_theme_c_tip")},
    };
    return items;
}

std::span<const Small_Button_Entry> small_buttons() {
    static const Small_Button_Entry entries[] = {
        {"btn_show_reward_rules", "📜", "Rules", &Games::btn_show_reward_rules, true},
        {"btn_rank", "🏆", "Rank", &Games::btn_rank, true},
        {"btn_rate", "⭐", "Rate", &Games::btn_rate, true},
        {"btn_share", "📤", "Share", &Games::btn_share, true},
        {"btn_tavrik_app", "🎮", "Apps", &Games::btn_tavrik_app, true},
    };
    return entries;
}

}  // namespace app
