#pragma once
// The game's sounds. They are synthesised, so the game ships no recorded
// audio: at build time into WAV files beside the executable (the app reads
// those, and only when a sound first plays), or, without such a folder, here
// when asked for. Without a sound device none is made at all.
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/platform.hpp"

namespace app {

engine::AudioClipPtr synth_spin();        // a spin starts
engine::AudioClipPtr synth_reel_stop();   // a reel stops
engine::AudioClipPtr synth_line_win();    // a winning line is shown
engine::AudioClipPtr synth_refusal();     // refused spin, no win
engine::AudioClipPtr synth_coins();       // coins added
engine::AudioClipPtr synth_click();       // the framework's click
engine::AudioClipPtr synth_shutter();     // the camera takes a photo
engine::AudioClipPtr synth_background();  // calm loop for the background music
engine::AudioClipPtr synth_big_win();     // a win of ten bets or more

// Where the clips above come from from now on.
enum class Sound_Source {
    Synthesised,  // made in memory when asked for (the default)
    Files,        // the WAV files of a folder, loaded when played
    None          // no sound device: a name and a length, no samples
};
void use_sounds(Sound_Source source, std::filesystem::path folder = {});

// The names of the clips, which are also their files' names without ".wav".
inline constexpr std::string_view kSoundNames[] = {"spin",    "reel_stop",  "line_win",
                                                   "refusal", "coins",      "click",
                                                   "shutter", "background", "big_win"};
// The clip of that name synthesised now, whatever the source; nullptr for
// an unknown name.
engine::AudioClipPtr synthesise_sound(std::string_view name);
// 16-bit stereo PCM at 44100 Hz as a WAV file.
std::string wav_bytes(const engine::AudioClip& clip);

}  // namespace app
