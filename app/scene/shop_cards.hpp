#pragma once
// The shop's item card (a Tavrik_Box_Item with a Shop_Item_View).
#include "engine/engine.hpp"

namespace app {

inline constexpr float kShopCardHeight = 216;
engine::Template shop_card_template();

}  // namespace app
