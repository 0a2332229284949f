#pragma once
// Sound through SDL2_mixer; silent when there is no audio device.
#include <SDL_mixer.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio.hpp"

namespace engine_sdl {

class SdlAudio : public engine::Audio {
  public:
    // Opens the audio device at 44100 Hz stereo; without one (or when asked
    // not to) every call still works and plays nothing: `available()` is
    // false and error() says why.
    explicit SdlAudio(bool open_device = true);
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    bool available() const { return open_; }
    const std::string& error() const { return error_; }

    int play(const engine::AudioClipPtr& clip, bool loop, float volume) override;
    void stop(int voice) override;
    bool is_playing(int voice) const override;
    void set_volume(int voice, float volume) override;
    void stop_all();

  private:
    struct Loaded {
        std::weak_ptr<const engine::AudioClip> clip;
        std::shared_ptr<const std::vector<std::int16_t>>
            pcm;                        // what a quick-loaded chunk points into
        std::vector<std::uint8_t> wav;  // or the converted copy
        Mix_Chunk* chunk = nullptr;
    };
    Mix_Chunk* chunk_for(const engine::AudioClipPtr& clip);
    void free_loaded(Loaded& l);
    int play_music(const engine::AudioClipPtr& clip, bool loop, float volume);
    void stop_music();

    bool subsystem_ = false;
    bool open_ = false;
    std::string error_;
    int frequency_ = 0;
    Uint16 format_ = 0;
    int channels_ = 0;
    std::map<const engine::AudioClip*, Loaded> loaded_;
    std::vector<int> channel_voice_;  // the voice each mixer channel plays
    int next_voice_ = 1;
    // The music stream reads its bytes while it plays: they stay with it.
    Mix_Music* music_ = nullptr;
    std::shared_ptr<const std::string> music_bytes_;
    int music_voice_ = 0;
};

}  // namespace engine_sdl
