/*
 * Renders the game's sound clips from sine waves and seeded noise, and decides for each request
 * where a clip comes from. A make_ function mixes float samples into a Buffer, mostly through
 * tone, and finish scales them to a chosen peak and packs them as 16-bit stereo. The synth_
 * functions pass a name to clip, which finds it in kMakers and follows the source that use_sounds
 * last set. synthesise_sound skips that setting, so its clip has samples that wav_bytes can write
 * out. Call use_sounds before asking for clips, since one already handed out keeps the form it was
 * made in.
 */
#include "scene/sounds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <system_error>
#include <vector>

namespace app {
namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

struct Buffer {
    std::vector<float> left, right;
    explicit Buffer(double seconds)
        : left(static_cast<std::size_t>(seconds * kRate)), right(left.size()) {}
    std::size_t size() const { return left.size(); }
    void add(std::size_t i, float v, float pan = 0) {
        // Samples beyond the end are dropped, so a tone longer than the rest of the buffer is cut
        // off instead of writing outside it.
        if (i >= size()) return;
        // The 0.5 and 2 cancel, so the gains are 1 - pan and 1 + pan: pan 0.4 gives 0.6 on the
        // left and 1.4 on the right. Keep pan between -1 and 1, or one side turns negative.
        left[i] += v * (1 - pan) * 0.5f * 2;
        right[i] += v * (1 + pan) * 0.5f * 2;
    }
};

// A tone with an attack and an exponential decay, starting at `at` seconds.
void tone(Buffer& b, double at, double freq, double len, float gain, double decay = 6,
          double attack = 0.005, float pan = 0) {
    std::size_t start = static_cast<std::size_t>(at * kRate);
    std::size_t n = static_cast<std::size_t>(len * kRate);
    for (std::size_t k = 0; k < n; ++k) {
        double t = static_cast<double>(k) / kRate;
        // The attack rises in a straight line to 1 while the decay runs from the very start. With
        // decay 6 a tone is down to about 0.05 after half a second (e to the power of -3).
        double env = std::min(1.0, t / attack) * std::exp(-decay * t);
        double tail = std::min(1.0, (len - t) / 0.01);  // no click at the end
        double s = std::sin(2 * kPi * freq * t) + 0.25 * std::sin(4 * kPi * freq * t);
        b.add(start + k, static_cast<float>(s * env * tail * gain), pan);
    }
}

engine::AudioClipPtr finish(const std::string& name, const Buffer& b, float volume = 0.8f) {
    // The floor of 1e-6 keeps the division below defined for a silent buffer. Because the loudest
    // sample is scaled to volume, the gains in a make_ function only set the balance inside its
    // clip: at volume 0.6 the peak comes out near 19200 of 32767.
    float peak = 1e-6f;
    for (std::size_t i = 0; i < b.size(); ++i) {
        peak = std::max({peak, std::fabs(b.left[i]), std::fabs(b.right[i])});
    }
    float scale = volume / peak;
    auto pcm = std::make_shared<std::vector<std::int16_t>>(b.size() * 2);
    for (std::size_t i = 0; i < b.size(); ++i) {
        (*pcm)[2 * i] =
            static_cast<std::int16_t>(std::clamp(b.left[i] * scale, -1.0f, 1.0f) * 32000);
        (*pcm)[2 * i + 1] =
            static_cast<std::int16_t>(std::clamp(b.right[i] * scale, -1.0f, 1.0f) * 32000);
    }
    auto clip = std::make_shared<engine::AudioClip>();
    clip->name = name;
    clip->pcm = std::move(pcm);
    clip->length = static_cast<float>(b.size()) / kRate;
    return clip;
}

}  // namespace

namespace {

engine::AudioClipPtr make_spin() {
    Buffer b(0.45);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    double phase = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        double f = 260 + 900 * t / 0.45;
        // The phase is summed step by step because the pitch moves from 260 to 1160 Hz; putting
        // the changing f into sin(2 * pi * f * t) would make it climb twice as fast.
        phase += 2 * kPi * f / kRate;
        double env = std::sin(kPi * t / 0.45);
        float v = static_cast<float>((0.5 * std::sin(phase) + 0.35 * noise(rng) * t / 0.45) * env);
        b.add(i, v);
    }
    return finish("spin", b, 0.6f);
}

engine::AudioClipPtr make_reel_stop() {
    Buffer b(0.16);
    tone(b, 0, 140, 0.16, 1.0f, 28, 0.002);
    tone(b, 0, 880, 0.05, 0.35f, 60, 0.001);
    return finish("reel_stop", b, 0.7f);
}

engine::AudioClipPtr make_line_win() {
    Buffer b(0.7);
    // Each note starts 0.08 s after the one before and is shorter by as much, so all four end
    // together at 0.7 s: the third starts at 0.16 and lasts 0.54.
    const double notes[] = {523.25, 659.25, 783.99, 1046.5};
    for (int i = 0; i < 4; ++i)
        tone(b, i * 0.08, notes[i], 0.7 - i * 0.08, 0.8f, 5, 0.004, -0.3f + 0.2f * i);
    return finish("line_win", b, 0.75f);
}

engine::AudioClipPtr make_refusal() {
    Buffer b(0.36);
    tone(b, 0, 233.08, 0.17, 1.0f, 8, 0.004);
    tone(b, 0.17, 196.0, 0.19, 1.0f, 8, 0.004);
    return finish("refusal", b, 0.6f);
}

engine::AudioClipPtr make_coins() {
    Buffer b(0.8);
    // A fixed seed makes every rendering draw the same pitches and positions. The ninth coin
    // starts at 0.48 s and ends at 0.78, inside the 0.8 s buffer.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> f(1800, 3200);
    std::uniform_real_distribution<float> p(-0.8f, 0.8f);
    for (int i = 0; i < 9; ++i) tone(b, i * 0.06, f(rng), 0.3, 0.6f, 14, 0.001, p(rng));
    return finish("coins", b, 0.7f);
}

engine::AudioClipPtr make_big_win() {
    // A fanfare: a rising run to a held major chord, with coins ringing
    // over it.
    Buffer b(2.4);
    const double run[] = {392.0, 523.25, 659.25, 783.99};
    for (int i = 0; i < 4; ++i) tone(b, i * 0.11, run[i], 0.3, 0.7f, 6, 0.006, -0.3f + 0.2f * i);
    for (double f : {523.25, 659.25, 783.99, 1046.5})
        tone(b, 0.46, f, 1.9, 0.45f, 1.6, 0.02, f > 700 ? 0.3f : -0.3f);
    tone(b, 0.46, 130.81, 1.9, 0.6f, 1.8, 0.03);
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> f(2000, 3600);
    std::uniform_real_distribution<float> p(-0.9f, 0.9f);
    for (int i = 0; i < 18; ++i) tone(b, 0.5 + i * 0.09, f(rng), 0.25, 0.3f, 16, 0.001, p(rng));
    return finish("big_win", b, 0.8f);
}

engine::AudioClipPtr make_click() {
    Buffer b(0.05);
    tone(b, 0, 1500, 0.05, 1.0f, 80, 0.0005);
    return finish("click", b, 0.5f);
}

engine::AudioClipPtr make_shutter() {
    // A camera's shutter: a short burst of noise as the blades open, a
    // second as they close, each over a low knock.
    Buffer b(0.24);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1, 1);
    for (const double at : {0.0, 0.1}) {
        const std::size_t start = static_cast<std::size_t>(at * kRate);
        const std::size_t n = static_cast<std::size_t>(0.06 * kRate);
        float low = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const double t = static_cast<double>(k) / kRate;
            // Noise through a one-pole low-pass, for a dull mechanical sound.
            low += 0.35f * (noise(rng) - low);
            b.add(start + k, static_cast<float>(low * std::exp(-70 * t)));
        }
        tone(b, at, 180, 0.06, 0.5f, 60, 0.001);
    }
    return finish("shutter", b, 0.7f);
}

engine::AudioClipPtr make_background() {
    // Four soft chords of two seconds each; every note fades in and out inside
    // its chord, so the loop joins without a click.
    const double chord_len = 2.0;
    const double chords[4][3] = {{220.0, 261.63, 329.63},
                                 {174.61, 220.0, 261.63},
                                 {261.63, 329.63, 392.0},
                                 {196.0, 246.94, 293.66}};
    Buffer b(chord_len * 4);
    for (int c = 0; c < 4; ++c) {
        for (int n = 0; n < 3; ++n) {
            double freq = chords[c][n];
            std::size_t start = static_cast<std::size_t>(c * chord_len * kRate);
            std::size_t len = static_cast<std::size_t>(chord_len * kRate);
            for (std::size_t k = 0; k < len; ++k) {
                double t = static_cast<double>(k) / kRate;
                // Squaring the half sine makes level and slope both zero at the chord's ends, with
                // full level after one second.
                double env = std::sin(kPi * t / chord_len);
                env *= env;
                double s =
                    std::sin(2 * kPi * freq * t) + 0.15 * std::sin(2 * kPi * freq * 2.003 * t);
                b.add(start + k, static_cast<float>(s * env * 0.3),
                      n == 1 ? 0 : (n == 0 ? -0.4f : 0.4f));
            }
        }
        // A quiet bass note under each chord.
        tone(b, c * chord_len, chords[c][0] / 2, chord_len, 0.5f, 1.2, 0.3);
    }
    return finish("background", b, 0.45f);
}

// seconds repeats the Buffer length in the make function, so that a clip without samples still has
// the right length. Change the two together.
struct Maker {
    std::string_view name;
    double seconds;
    engine::AudioClipPtr (*make)();
};
constexpr Maker kMakers[] = {{"spin", 0.45, make_spin},        {"reel_stop", 0.16, make_reel_stop},
                             {"line_win", 0.7, make_line_win}, {"refusal", 0.36, make_refusal},
                             {"coins", 0.8, make_coins},       {"click", 0.05, make_click},
                             {"shutter", 0.24, make_shutter},  {"background", 8.0, make_background},
                             {"big_win", 2.4, make_big_win}};

Sound_Source g_source = Sound_Source::Synthesised;
std::filesystem::path g_folder;

engine::AudioClipPtr clip(std::string_view name) {
    const Maker* m = nullptr;
    for (const Maker& k : kMakers) {
        if (k.name == name) m = &k;
    }
    if (!m) return nullptr;
    if (g_source == Sound_Source::None) {
        auto c = std::make_shared<engine::AudioClip>();
        c->name = std::string(name);
        c->length = static_cast<float>(m->seconds);
        return c;
    }
    if (g_source == Sound_Source::Files) {
        std::error_code ec;
        const std::filesystem::path file = g_folder / (std::string(name) + ".wav");
        // The call with ec does not throw, so a file that is missing or no longer than its header
        // falls through to the synthesiser. ec has to be tested before bytes, which is a huge
        // number after an error.
        const auto bytes = std::filesystem::file_size(file, ec);
        if (!ec && bytes > 44) {
            auto c = std::make_shared<engine::AudioClip>();
            c->name = std::string(name);
            c->file = file;
            // A WAV as wav_bytes writes it has 44 bytes of header and 4 bytes per frame, so 176444
            // bytes make one second. The samples are not read here.
            c->length = static_cast<float>((bytes - 44) / 4) / kRate;
            return c;
        }
    }
    return m->make();
}

}  // namespace

void use_sounds(Sound_Source source, std::filesystem::path folder) {
    g_source = source;
    g_folder = std::move(folder);
}

engine::AudioClipPtr synthesise_sound(std::string_view name) {
    for (const Maker& k : kMakers) {
        if (k.name == name) return k.make();
    }
    return nullptr;
}

std::string wav_bytes(const engine::AudioClip& clip) {
    const std::size_t samples = clip.pcm ? clip.pcm->size() : 0;
    const std::uint32_t data = static_cast<std::uint32_t>(samples * 2);
    std::string out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 255));
    };
    auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<char>(v & 255));
        out.push_back(static_cast<char>(v >> 8));
    };
    out += "RIFF";
    // RIFF's size leaves out the first 8 bytes of the file, hence 36 for the rest of the header.
    u32(36 + data);
    out += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(2);  // stereo
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    out += "data";
    u32(data);
    // The cast keeps the bits of negative samples: -2 goes out as 65534, bytes 254 and 255.
    for (std::size_t i = 0; i < samples; ++i) u16(static_cast<std::uint16_t>((*clip.pcm)[i]));
    return out;
}

// The names in these functions have to match kMakers letter for letter; clip returns nullptr for
// any other.
engine::AudioClipPtr synth_spin() {
    return clip("spin");
}
engine::AudioClipPtr synth_reel_stop() {
    return clip("reel_stop");
}
engine::AudioClipPtr synth_line_win() {
    return clip("line_win");
}
engine::AudioClipPtr synth_refusal() {
    return clip("refusal");
}
engine::AudioClipPtr synth_coins() {
    return clip("coins");
}
engine::AudioClipPtr synth_click() {
    return clip("click");
}
engine::AudioClipPtr synth_shutter() {
    return clip("shutter");
}
engine::AudioClipPtr synth_background() {
    return clip("background");
}
engine::AudioClipPtr synth_big_win() {
    return clip("big_win");
}

}  // namespace app
