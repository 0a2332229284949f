#pragma once
// What the slot machine needs from the game around it, found as a component
// of the "Game" object, and what a prize effect shows.
#include <functional>
#include <string>

#include "engine/engine.hpp"
#include "engine/image.hpp"

class Slot_Services {
  public:
    virtual ~Slot_Services() = default;
    // Plays sound `index` (slot_sound below) when sound is switched on.
    virtual void play_sound(int index) = 0;
    // Vibrates once when vibration is switched on.
    virtual void play_vibrate() = 0;
    // Runs `act` once, `timer` seconds of game time from now, on the main thread.
    virtual void delay_function(float timer, std::function<void()> act) = 0;
    // Opens the shop.
    virtual void btn_shop() = 0;
    // Pulses the board for one shown winning line.
    virtual void play_check_line() = 0;
    // Reports a new highest win to the leaderboard.
    virtual void update_scores_player(int scores, int type) = 0;
    // Opens the reward rules, with symbol `type` marked (-1: none).
    virtual void show_reward_rules_by_type(int type) = 0;
    // True while a window lies over the game screen.
    virtual bool is_screen_covered() const { return false; }
};

// The component `T` of the scene's "Game" object: how reels, cells and the
// screen's animation reach the machine and its services.
template <class T>
T* find_on_game_object(const engine::Scene& scene) {
    engine::Object* game = scene.find("Game");
    return game ? game->get_component<T>() : nullptr;
}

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
