// Sound on SDL2_mixer, and silence without a device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <SDL.h>

#include "engine_sdl/audio.hpp"

using engine_sdl::SdlAudio;

namespace {

engine::AudioClipPtr tone(float seconds) {
    auto pcm = std::make_shared<std::vector<std::int16_t>>();
    int frames = static_cast<int>(44100 * seconds);
    for (int i = 0; i < frames; ++i) {
        auto v = static_cast<std::int16_t>(8000 * std::sin(i * 0.0627));
        pcm->push_back(v);
        pcm->push_back(v);
    }
    auto clip = std::make_shared<engine::AudioClip>();
    clip->name = "tone";
    clip->pcm = pcm;
    clip->length = seconds;
    return clip;
}

// Runs with the named SDL audio driver, then puts the old one back.
struct Driver {
    // A copy, because setting the variable may invalidate the pointer getenv gave.
    std::string old;
    bool had = false;
    // Must be created before the SdlAudio it is meant for, because SDL reads the variable when it
    // opens audio. Declared first, it is also destroyed last, after the audio object.
    explicit Driver(const char* name) {
        if (const char* v = std::getenv("SDL_AUDIODRIVER")) {
            old = v;
            had = true;
        }
        setenv("SDL_AUDIODRIVER", name, 1);
    }
    ~Driver() {
        if (had) {
            setenv("SDL_AUDIODRIVER", old.c_str(), 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
        }
    }
};

// Follows voices by the handle play returns. A positive handle is a playing voice and 0 means
// nothing was started.
TEST(SdlAudio, PlaysLoopsAndStopsVoices) {
    Driver d("dummy");
    SdlAudio audio;
    ASSERT_TRUE(audio.available()) << audio.error();
    auto clip = tone(2);
    int once = audio.play(clip, false, 0.5f);
    int looped = audio.play(clip, true, 1);
    ASSERT_GT(once, 0);
    ASSERT_GT(looped, 0);
    EXPECT_NE(once, looped);
    EXPECT_TRUE(audio.is_playing(once));
    audio.set_volume(looped, 0.2f);
    // Stopping one voice must leave the other alone, even though both play the same clip.
    audio.stop(once);
    EXPECT_FALSE(audio.is_playing(once));
    EXPECT_TRUE(audio.is_playing(looped));
    // More voices than channels: the mixer grows rather than refusing.
    std::vector<int> voices;
    // SDL2_mixer starts with 8 channels, so 40 voices can't fit without more being allocated.
    for (int i = 0; i < 40; ++i) voices.push_back(audio.play(clip, false, 1));
    EXPECT_TRUE(std::all_of(voices.begin(), voices.end(), [](int v) { return v > 0; }));
    audio.stop_all();
    EXPECT_FALSE(audio.is_playing(looped));
    // A handle that was never given out is simply not playing.
    EXPECT_FALSE(audio.is_playing(12345));
}

TEST(SdlAudio, LoadsWaveFilesAndRefusesBrokenOnes) {
    Driver d("dummy");
    SdlAudio audio;
    ASSERT_TRUE(audio.available()) << audio.error();
    auto dir = std::filesystem::temp_directory_path() / ("sdl_audio_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // A short WAV written by hand: RIFF header, then 16-bit stereo samples.
    std::vector<std::int16_t> samples(44100, 1000);
    std::ofstream f(dir / "click.wav", std::ios::binary);
    // Writes the machine's own byte order, which is the order WAV needs on a little-endian
    // machine.
    auto put32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 36 bytes of remaining header plus
    // 88200 bytes of samples.
    put32(36 + static_cast<std::uint32_t>(samples.size() * 2));
    f.write("WAVEfmt ", 8);
    // The format block: 16 bytes long, plain PCM, 2 channels, 44100 frames a second. A frame is 2
    // channels of 2 bytes, so 4 bytes, which gives 176400 bytes a second.
    put32(16);
    put16(1);
    put16(2);
    put32(44100);
    put32(44100 * 4);
    put16(4);
    put16(16);
    f.write("data", 4);
    put32(static_cast<std::uint32_t>(samples.size() * 2));
    f.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * 2));
    // Flushes the samples to disk before the mixer reads the file.
    f.close();
    std::ofstream(dir / "broken.wav") << "not a sound";

    auto clip = std::make_shared<engine::AudioClip>();
    clip->name = "click";
    clip->file = dir / "click.wav";
    EXPECT_GT(audio.play(clip, false, 1), 0);
    auto broken = std::make_shared<engine::AudioClip>();
    broken->name = "broken";
    broken->file = dir / "broken.wav";
    EXPECT_EQ(audio.play(broken, false, 1), 0);
    // The error must name the clip, so that a bad sound can be found among many.
    EXPECT_NE(audio.error().find("broken"), std::string::npos);
    EXPECT_EQ(audio.play(nullptr, false, 1), 0);
    std::filesystem::remove_all(dir);
}

// An encoded file in memory plays as the one music stream beside the voices.
TEST(SdlAudio, EncodedClipsPlayAsOneMusicStreamFromMemory) {
    Driver d("dummy");
    SdlAudio audio;
    ASSERT_TRUE(audio.available()) << audio.error();
    // Three seconds of a tone as a WAV file's bytes.
    std::string wav = "RIFF0000WAVEfmt ";
    // Appends the lowest n bytes, low byte first, whatever the machine's own order. put(44100, 4)
    // appends 44 ac 00 00 in hex.
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) wav.push_back(static_cast<char>(v >> (8 * i)));
    };
    // Keeps the samples alive after the temporary clip is gone.
    const auto pcm = tone(3)->pcm;
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(44100, 4);
    put(44100 * 4, 4);
    put(4, 2);
    put(16, 2);
    wav += "data";
    put(static_cast<std::uint32_t>(pcm->size() * 2), 4);
    for (std::int16_t v : *pcm) put(static_cast<std::uint16_t>(v), 2);
    // The size at offset 4 is the whole length less 8. Here 44 bytes of header and 529200 of
    // samples give 529236.
    wav.replace(4, 4,
                std::string{static_cast<char>((wav.size() - 8) & 0xff),
                            static_cast<char>(((wav.size() - 8) >> 8) & 0xff),
                            static_cast<char>(((wav.size() - 8) >> 16) & 0xff),
                            static_cast<char>(((wav.size() - 8) >> 24) & 0xff)});
    // Makes a clip that has encoded bytes and no decoded samples, which is what sends it to the
    // music stream.
    auto music = [](const char* name, std::string bytes) {
        auto c = std::make_shared<engine::AudioClip>();
        c->name = name;
        c->encoded = std::make_shared<const std::string>(std::move(bytes));
        return c;
    };
    auto first = music("first", wav);
    const int a = audio.play(first, true, 0.5f);
    const int voice = audio.play(tone(2), true, 1);
    ASSERT_GT(a, 0);
    EXPECT_TRUE(audio.is_playing(a));
    // The clip's bytes may go: the stream keeps its own.
    first.reset();
    // Gives the mixer time to go on reading after the clip was released, so a stream that still
    // leaned on the clip's bytes would have a chance to fail.
    SDL_Delay(50);
    EXPECT_TRUE(audio.is_playing(a));
    // There is one music stream, so starting the second clip ends the first. The ordinary voice
    // keeps playing.
    const int b = audio.play(music("second", wav), false, 1);
    ASSERT_GT(b, 0);
    EXPECT_FALSE(audio.is_playing(a));
    EXPECT_TRUE(audio.is_playing(b));
    EXPECT_TRUE(audio.is_playing(voice));
    audio.stop(b);
    EXPECT_FALSE(audio.is_playing(b));
    EXPECT_TRUE(audio.is_playing(voice));
    // Bytes that are no sound play nothing and say why.
    EXPECT_EQ(audio.play(music("noise", "not a sound at all"), true, 1), 0);
    EXPECT_NE(audio.error().find("noise"), std::string::npos);
    EXPECT_EQ(audio.play(music("empty", ""), true, 1), 0);
}

TEST(SdlAudio, WithoutADeviceEverythingIsSilent) {
    // SDL knows no driver of this name, so opening audio fails. The object must still be built and
    // report the reason.
    Driver d("no-such-driver");
    SdlAudio audio;
    EXPECT_FALSE(audio.available());
    EXPECT_FALSE(audio.error().empty());
    int v = audio.play(tone(0.1f), true, 1);
    EXPECT_EQ(v, 0);
    // The 0 from a failed play can be passed on to the other calls without a check, so game code
    // needs no special path for silence.
    EXPECT_FALSE(audio.is_playing(v));
    audio.stop(v);
    audio.set_volume(v, 0.5f);
    SdlAudio off(false);
    EXPECT_FALSE(off.available());
}

}  // namespace
