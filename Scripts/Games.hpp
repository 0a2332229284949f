#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Game_Ani.hpp"
#include "Slot_Manager.hpp"
#include "Slot_Services.hpp"
#include "Tavrik.hpp"
#include "engine/engine.hpp"

// The game scene's controller on the "Game" object: starts the hub and the
// machine, plays the game's sounds and carries the screen's top-level buttons.
class Games : public engine::Component, public Slot_Services {
  public:
    // Wired by the scene.
    engine::Ref<Tavrik> tavrik;
    engine::Ref<Slot_Manager> slot_manager;
    engine::SpritePtr sp_reward_rules;
    engine::Ref<Game_Ani> game_ani;
    // 0 spin, 1 reel stop, 2 line win, 3 refusal or no win, 4 coins,
    // 5 background music.
    std::array<engine::Ref<engine::AudioSource>, 6> sound;
    engine::Ref<Tavrik_Box> box_setting;
    // True while something of the scene's own lies over the screen (a win
    // celebration): spins by key, pad or auto mode wait as behind a window.
    std::function<bool()> act_check_covered;

    static constexpr int sound_music = 5;

    void start() override;

    // Slot_Services.
    void play_sound(int index) override;
    void play_vibrate() override;
    void delay_function(float timer, std::function<void()> act) override;
    void btn_shop() override;
    void play_check_line() override;
    void update_scores_player(int scores, int type) override;
    void show_reward_rules_by_type(int type) override;
    bool is_screen_covered() const override;

    // With a gamepad or d-pad: the first gamepad, whose keys walk the
    // buttons (up, down, a), spin (start) and switch auto mode (select) on
    // the screen; in a window start also presses and b closes it.
    void load_gamepad();
    static constexpr const char* id_first_gamepad = "gamepad_1";

    // Buttons of the game screen.
    void btn_spin();
    void btn_spin_auto();
    void btn_setting();
    void btn_user();
    void btn_show_reward_rules();
    void btn_rate();
    void btn_share();
    void btn_tavrik_app();
    void btn_rank();
    void btn_shop_coin();

    void act_close_setting(const std::vector<std::string>& list_change);

    // A reward-rules row's tip: a line's value for three, four and five of
    // a symbol of `score` at `bet`, before the division by `lines`.
    // The rules' English text; a language pack gives it under "reward_rule_tip".
    static constexpr const char* kRewardRuleTip =
        "x3 multiplier reward = {x3} , x4 multiplier reward = {x4} , Jackpot ={jackpot} / "
        "{lines} Line";
    static std::string reward_rule_tip(double score, double bet, int lines,
                                       std::string text = kRewardRuleTip);

  private:
    void ad_turn();
    void hide_lines();
    void click();
    void log(std::string line);
    void load_bk_music();
};
