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

  private:
    void play(const char* clip);
};
