#pragma once
// One row of the player ranking: avatar, rank badge, name and score; a press
// opens the player's profile.
#include "Tavrik.hpp"

class Tavrik_Item_top_player : public engine::Component {
  public:
    engine::Ref<engine::Image> img_user;
    engine::Ref<engine::Image> img_rank;
    engine::Ref<engine::Text> txt_user_name;
    engine::Ref<engine::Text> txt_user_scores;
    On_event_change act_click;

    // The row's press calls it.
    void click();
    void set_act_click(On_event_change act) { act_click = std::move(act); }
};
