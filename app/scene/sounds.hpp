#pragma once
// The game's sounds, synthesised at start-up so the game ships no audio files.
#include <string>

#include "engine/platform.hpp"

namespace app {

engine::AudioClipPtr synth_spin();        // a spin starts
engine::AudioClipPtr synth_reel_stop();   // a reel stops
engine::AudioClipPtr synth_line_win();    // a winning line is shown
engine::AudioClipPtr synth_refusal();     // refused spin, no win
engine::AudioClipPtr synth_coins();       // coins added
engine::AudioClipPtr synth_click();       // the framework's click
engine::AudioClipPtr synth_background();  // calm loop for the background music

}  // namespace app
