#pragma once
#include "engine/engine.hpp"

// Plays the game screen's own clips: the intro, the resting loop and the
// short pulse shown with each winning line.
class Game_Ani : public engine::Component {
  public:
    // Wired by the scene.
    engine::Ref<engine::Animator> ani;

    void play_load();
    void play_check_line();
    // End event of the intro: back to rest, then re-measure the pay lines on
    // the layout the intro ended on.
    void stop_anim();

    // After this many seconds without input the idle glow rests at its base until the
    // next input, and a screen nobody touches costs nothing to show.
    static constexpr double kRestAfter = 30;
    // Stops and starts the idle glow with the player's presence.
    void update(float dt) override;

  private:
    void play(const char* clip);
    bool resting_ = false;
};
