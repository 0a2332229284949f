#pragma once
// Sound through SDL2_mixer, in a module loaded when a sound device is
// opened; silent when there is no audio device or sound is off, and then
// the mixer is never loaded.
#include <memory>
#include <string>

#include "engine/audio.hpp"

namespace engine_sdl {

namespace mixer {
class Mixer;
}

class SdlAudio : public engine::Audio {
  public:
    // Opens the audio device at 44100 Hz stereo; without one (or when asked
    // not to) every call still works and plays nothing: `available()` is
    // false and error() says why.
    explicit SdlAudio(bool open_device = true);
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    bool available() const { return mixer_ != nullptr; }
    const std::string& error() const { return error_; }

    int play(const engine::AudioClipPtr& clip, bool loop, float volume) override;
    void stop(int voice) override;
    bool is_playing(int voice) const override;
    void set_volume(int voice, float volume) override;
    void stop_all();

  private:
    std::unique_ptr<mixer::Mixer> mixer_;  // only while the device is open
    std::string error_;
};

}  // namespace engine_sdl
