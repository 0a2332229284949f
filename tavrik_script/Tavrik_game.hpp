#pragma once
// Game services on the hub's object: leaderboard, background music and
// console navigation. Start-up and the calls the windows make exist; the
// services themselves come later.
#include <vector>

#include "Tavrik.hpp"

class Tavrik_game : public engine::Component {
  public:
    void Load_tavrik_game();
    // Reward handler of the background music.
    void OnRewardedSuccess();
    // The top window's buttons for gamepad navigation; selection colour from
    // the hub's get_color_highlight_blur(fade_color_sel).
    void set_list_button_gamepad_console(const std::vector<engine::Ref<engine::Object>>& objs,
                                         int fade_color_sel);
    void set_scrollRect_gamepad_consoles(engine::ScrollRect* sr);
};
