#pragma once
// What the sound module and the front-end share.
#include <string>

#include "engine/audio.hpp"

namespace engine_sdl::mixer {

class Mixer : public engine::Audio {
  public:
    // Whether the device opened; error() says why not.
    virtual bool open() const = 0;
    virtual const std::string& error() const = 0;
    virtual void stop_all() = 0;
};

inline constexpr const char* kModuleFile = "libslot_mixer.so";
inline constexpr const char* kOpen = "slot_mixer_open";
extern "C" {
using Open = Mixer*();
}

}  // namespace engine_sdl::mixer
