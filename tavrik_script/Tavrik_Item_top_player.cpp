#include "Tavrik_Item_top_player.hpp"

void Tavrik_Item_top_player::click() {
    // A copy: the profile it opens may close the ranking and this row with it.
    if (auto act = act_click) act();
}
