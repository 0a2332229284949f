/*
 * Forwards sound calls to a mixer that comes from a separately loaded module. The constructor
 * keeps the mixer only when the module has loaded, started and opened its device; otherwise error_
 * holds the reason. The other methods then do nothing, and play() returns 0.
 */
#include "engine_sdl/audio.hpp"

#include "engine/module.hpp"
#include "mixer_module.hpp"

namespace engine_sdl {

SdlAudio::SdlAudio(bool open_device) {
    if (!open_device) {
        error_ = "sound is off";
        return;
    }
    void* module = engine::load_module(mixer::kModuleFile, error_);
    auto* open = reinterpret_cast<mixer::Open*>(engine::module_symbol(module, mixer::kOpen));
    if (!open) {
        if (error_.empty()) error_ = "no sound module";
        error_ = "no audio: " + error_;
        return;
    }
    std::unique_ptr<mixer::Mixer> m(open());
    if (!m) {
        error_ = "no audio: the sound module did not start";
        return;
    }
    if (!m->open()) {
        error_ = m->error();
        return;
    }
    mixer_ = std::move(m);
}

SdlAudio::~SdlAudio() = default;

int SdlAudio::play(const engine::AudioClipPtr& clip, bool loop, float volume) {
    if (!mixer_) return 0;
    const int voice = mixer_->play(clip, loop, volume);
    // The mixer says why a clip did not load.
    if (voice == 0 && clip) error_ = mixer_->error();
    return voice;
}

void SdlAudio::stop(int voice) {
    if (mixer_) mixer_->stop(voice);
}

bool SdlAudio::is_playing(int voice) const {
    return mixer_ && mixer_->is_playing(voice);
}

void SdlAudio::set_volume(int voice, float volume) {
    if (mixer_) mixer_->set_volume(voice, volume);
}

void SdlAudio::stop_all() {
    if (mixer_) mixer_->stop_all();
}

}  // namespace engine_sdl
