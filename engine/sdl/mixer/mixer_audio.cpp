// The sound module: SDL2_mixer behind the engine's Audio. Loaded when a
// sound device is opened, it brings the mixer and its decoders with it.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../src/mixer_module.hpp"

namespace engine_sdl {

// Plays clips in two ways: PCM and file clips become cached chunks on mixer channels, while clips
// with encoded bytes stream through the single music slot. Both take voice numbers from one
// counter, so stop(), is_playing() and set_volume() accept either kind. A voice is above 0; play()
// returns 0 when nothing was started.
class MixerAudio final : public mixer::Mixer {
  public:
    // Opens the audio device at 44100 Hz stereo; error() says why when it cannot.
    MixerAudio();
    ~MixerAudio() override;
    MixerAudio(const MixerAudio&) = delete;
    MixerAudio& operator=(const MixerAudio&) = delete;

    bool open() const override { return open_; }
    const std::string& error() const override { return error_; }
    int play(const engine::AudioClipPtr& clip, bool loop, float volume) override;
    void stop(int voice) override;
    bool is_playing(int voice) const override;
    void set_volume(int voice, float volume) override;
    void stop_all() override;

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
    // Indexed by channel number, with 0 for a channel that has no voice. An entry stays after its
    // sound has ended, until the channel is stopped or used again.
    std::vector<int> channel_voice_;  // the voice each mixer channel plays
    int next_voice_ = 1;
    // The music stream reads its bytes while it plays: they stay with it.
    Mix_Music* music_ = nullptr;
    std::shared_ptr<const std::string> music_bytes_;
    int music_voice_ = 0;
};

namespace {

constexpr int kMaxChannels = 64;

// Maps 0..1 to the mixer's 0..128: 0.5 gives 64 and 1.5 is clamped to 128. NaN and infinities give
// 0, since a NaN would pass through the clamp and cannot be rounded to an integer.
int to_mix_volume(float v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

// A RIFF header in front of 16-bit stereo PCM at 44100 Hz, for the mixer to convert.
std::vector<std::uint8_t> wav_bytes(const std::vector<std::int16_t>& pcm) {
    // Two bytes a sample: 4 samples give data = 8, a result of 52 bytes and a RIFF size of 44,
    // which leaves out the first 8 bytes.
    std::uint32_t data = static_cast<std::uint32_t>(pcm.size() * 2);
    std::vector<std::uint8_t> out(44 + data);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        out[at] = static_cast<std::uint8_t>(v);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    std::memcpy(&out[0], "RIFF", 4);
    put32(4, 36 + data);
    std::memcpy(&out[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, 44100);
    put32(28, 44100 * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(&out[36], "data", 4);
    put32(40, data);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        put16(44 + i * 2, static_cast<std::uint16_t>(pcm[i]));
    return out;
}

}  // namespace

MixerAudio::MixerAudio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error_ = std::string("no audio: ") + SDL_GetError();
        return;
    }
    subsystem_ = true;
    Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        error_ = std::string("no audio device: ") + Mix_GetError();
        return;
    }
    open_ = true;
    // The device may run at another rate or channel count than was asked for. chunk_for() compares
    // these values to decide whether PCM can be used without conversion.
    Mix_QuerySpec(&frequency_, &format_, &channels_);
    channel_voice_.assign(Mix_AllocateChannels(16), 0);
}

MixerAudio::~MixerAudio() {
    if (open_) {
        // Playback stops before its memory is released, and the chunks are freed while the mixer
        // is still open.
        stop_music();
        Mix_HaltChannel(-1);
        for (auto& [k, l] : loaded_) free_loaded(l);
        Mix_CloseAudio();
    }
    if (subsystem_) {
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void MixerAudio::free_loaded(Loaded& l) {
    if (l.chunk) Mix_FreeChunk(l.chunk);
    l.chunk = nullptr;
}

// Returns the cached chunk of a clip or loads one, from its PCM if it has any and otherwise from
// its file. Only a successful load is cached, so a clip that failed is tried again at the next
// play. The chunk stays the property of loaded_.
Mix_Chunk* MixerAudio::chunk_for(const engine::AudioClipPtr& clip) {
    auto it = loaded_.find(clip.get());
    if (it != loaded_.end()) {
        // An expired pointer locks to null and cannot equal the live clip, so a match proves that
        // the entry was made for this very object.
        if (it->second.clip.lock() == clip) return it->second.chunk;
        // The address was reused by another clip: the old chunk may still be playing.
        for (std::size_t ch = 0; ch < channel_voice_.size(); ++ch) {
            if (Mix_GetChunk(static_cast<int>(ch)) == it->second.chunk)
                Mix_HaltChannel(static_cast<int>(ch));
        }
        free_loaded(it->second);
        loaded_.erase(it);
    }
    Loaded l;
    l.clip = clip;
    if (clip->pcm && !clip->pcm->empty()) {
        l.pcm = clip->pcm;
        bool same = frequency_ == 44100 && format_ == AUDIO_S16SYS && channels_ == 2;
        if (same) {
            // Copies nothing: the chunk points straight at the samples, and l.pcm keeps them alive
            // as long as the entry exists.
            l.chunk = Mix_QuickLoad_RAW(
                reinterpret_cast<Uint8*>(const_cast<std::int16_t*>(l.pcm->data())),
                static_cast<Uint32>(l.pcm->size() * sizeof(std::int16_t)));
        } else {
            l.wav = wav_bytes(*l.pcm);
            l.pcm.reset();
            l.chunk =
                Mix_LoadWAV_RW(SDL_RWFromConstMem(l.wav.data(), static_cast<int>(l.wav.size())), 1);
            // The loader has decoded into memory that the chunk owns, so the WAV bytes are no
            // longer needed.
            l.wav.clear();
        }
    } else if (!clip->file.empty()) {
        // Closed here: the mixer leaks the stream of a file it cannot read.
        if (SDL_RWops* rw = SDL_RWFromFile(clip->file.string().c_str(), "rb")) {
            l.chunk = Mix_LoadWAV_RW(rw, 0);
            SDL_RWclose(rw);
        }
    }
    if (!l.chunk) {
        error_ = "cannot load sound " + clip->name + ": " + Mix_GetError();
        return nullptr;
    }
    Mix_Chunk* c = l.chunk;
    loaded_[clip.get()] = std::move(l);
    return c;
}

void MixerAudio::stop_music() {
    if (music_) {
        Mix_HaltMusic();
        Mix_FreeMusic(music_);
    }
    music_ = nullptr;
    music_bytes_.reset();
    music_voice_ = 0;
}

// Starts the clip in the music slot. What played there is stopped first, even if the new clip then
// fails to load. The music fields are filled only once playback has started; a failure returns 0
// with the reason in error_.
int MixerAudio::play_music(const engine::AudioClipPtr& clip, bool loop, float volume) {
    stop_music();
    const std::string& bytes = *clip->encoded;
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        error_ = "cannot load music " + clip->name + ": no data";
        return 0;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    Mix_Music* m = rw ? Mix_LoadMUS_RW(rw, 1) : nullptr;
    if (!m) {
        error_ = "cannot load music " + clip->name + ": " + Mix_GetError();
        return 0;
    }
    // Music counts plays, so 1 means once, while Mix_PlayChannel in play() counts repeats, so 0
    // means once. In both, -1 repeats without end.
    if (Mix_PlayMusic(m, loop ? -1 : 1) != 0) {
        error_ = "cannot play music " + clip->name + ": " + Mix_GetError();
        Mix_FreeMusic(m);
        return 0;
    }
    Mix_VolumeMusic(to_mix_volume(volume));
    music_ = m;
    music_bytes_ = clip->encoded;
    music_voice_ = next_voice_++;
    if (next_voice_ <= 0) next_voice_ = 1;
    return music_voice_;
}

int MixerAudio::play(const engine::AudioClipPtr& clip, bool loop, float volume) {
    if (!open_ || !clip) return 0;
    if (clip->encoded) return play_music(clip, loop, volume);
    Mix_Chunk* chunk = chunk_for(clip);
    if (!chunk) return 0;
    int ch = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    // When no channel is free the pool doubles, from 16 to 32 to 64, and the play is tried again.
    // At 64 it grows no further and the call returns 0.
    if (ch < 0 && static_cast<int>(channel_voice_.size()) < kMaxChannels) {
        channel_voice_.resize(Mix_AllocateChannels(static_cast<int>(channel_voice_.size()) * 2), 0);
        ch = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    }
    if (ch < 0 || ch >= static_cast<int>(channel_voice_.size())) return 0;
    Mix_Volume(ch, to_mix_volume(volume));
    int voice = next_voice_++;
    if (next_voice_ <= 0) next_voice_ = 1;
    channel_voice_[ch] = voice;
    return voice;
}

void MixerAudio::stop(int voice) {
    // Channels without a voice and an empty music slot are marked 0, so a voice of 0 must be
    // turned away here or it would match them.
    if (!open_ || voice <= 0) return;
    if (voice == music_voice_) {
        stop_music();
        return;
    }
    for (std::size_t ch = 0; ch < channel_voice_.size(); ++ch) {
        if (channel_voice_[ch] == voice) {
            Mix_HaltChannel(static_cast<int>(ch));
            channel_voice_[ch] = 0;
        }
    }
}

bool MixerAudio::is_playing(int voice) const {
    if (!open_ || voice <= 0) return false;
    if (voice == music_voice_) return Mix_PlayingMusic() != 0;
    for (std::size_t ch = 0; ch < channel_voice_.size(); ++ch) {
        // The table alone cannot tell whether the sound has ended, so the mixer is asked. A voice
        // whose channel went to a newer sound is not found and counts as finished.
        if (channel_voice_[ch] == voice) return Mix_Playing(static_cast<int>(ch)) != 0;
    }
    return false;
}

void MixerAudio::set_volume(int voice, float volume) {
    if (!open_ || voice <= 0) return;
    if (voice == music_voice_) {
        Mix_VolumeMusic(to_mix_volume(volume));
        return;
    }
    for (std::size_t ch = 0; ch < channel_voice_.size(); ++ch) {
        if (channel_voice_[ch] == voice) Mix_Volume(static_cast<int>(ch), to_mix_volume(volume));
    }
}

void MixerAudio::stop_all() {
    if (!open_) return;
    stop_music();
    Mix_HaltChannel(-1);
    std::fill(channel_voice_.begin(), channel_voice_.end(), 0);
}

}  // namespace engine_sdl

// C linkage keeps the exported name plain, so it can be looked up as a string in the loaded
// module. The caller owns the object and must ask open(), since one is returned even when no
// device could be opened.
extern "C" __attribute__((visibility("default"))) engine_sdl::mixer::Mixer* slot_mixer_open() {
    return new engine_sdl::MixerAudio();
}
