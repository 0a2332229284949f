#pragma once
// What the slot machine needs from the game around it. The game scene
// controller on the "Game" object implements Slot_Services; a prize effect
// implements Slot_Prize_Effect. Tests supply small substitutes.
#include <functional>
#include <string>

#include "engine/image.hpp"

class Slot_Services {
  public:
    virtual ~Slot_Services() = default;
    virtual void play_sound(int index) = 0;  // Games.play_sound
    virtual void play_vibrate() = 0;         // vibrates only when the hub's switch is on
    virtual void delay_function(float timer, std::function<void()> act) = 0;  // hub, game time
    virtual void btn_shop() = 0;                                              // Games.btn_shop
    virtual void play_check_line() = 0;                           // Game_Ani.play_check_line
    virtual void update_scores_player(int scores, int type) = 0;  // leaderboard
    virtual void show_reward_rules_by_type(int type) = 0;         // Games
};

// The picture and text of a prize effect created from the machine's
// template (Effect_prize).
class Slot_Prize_Effect {
  public:
    virtual ~Slot_Prize_Effect() = default;
    virtual void set_icon(engine::SpritePtr sp_ico) = 0;
    virtual void set_msg(std::string s_txt) = 0;
};

// Sound indices of the machine.
namespace slot_sound {
inline constexpr int spin = 0;
inline constexpr int reel_stop = 1;
inline constexpr int line_win = 2;
inline constexpr int refusal = 3;
inline constexpr int coins = 4;
}  // namespace slot_sound
