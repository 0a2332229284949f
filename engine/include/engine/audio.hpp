#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct AudioClip {
    std::string name;
    // 16-bit signed stereo PCM at 44100 Hz, or a file to load, or the bytes
    // of an encoded file (MP3, OGG, WAV) in memory, which plays as the one
    // music stream: a second such clip replaces the first.
    std::shared_ptr<const std::vector<std::int16_t>> pcm;
    std::filesystem::path file;
    std::shared_ptr<const std::string> encoded;
    float length = 0;  // seconds
};
using AudioClipPtr = std::shared_ptr<const AudioClip>;

class Audio {
  public:
    virtual ~Audio() = default;
    // Starts `clip` from its beginning; returns a voice id (> 0) or 0.
    virtual int play(const AudioClipPtr& clip, bool loop, float volume) = 0;
    virtual void stop(int voice) = 0;
    virtual bool is_playing(int voice) const = 0;
    virtual void set_volume(int voice, float volume) = 0;
};

}  // namespace engine
