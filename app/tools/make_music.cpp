// Synthesises the demo catalogue's background tracks into WAV files at build
// time (the build encodes them to MP3): a pad of chords, an arpeggio of
// plucked notes over it and a bass line, each with soft envelopes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// r takes its length from l, so l must stay declared first. Both channels start silent.
struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(double seconds) : l(static_cast<std::size_t>(seconds * kRate)), r(l.size()) {}
    // Adds to what is already there, so notes mix. Samples past the end are dropped, which lets a
    // note ring beyond the track. A pan of 0 gives both sides the full value; 0.35 gives 0.65 left
    // and 1.35 right.
    void add(std::size_t i, float v, float pan) {
        if (i >= l.size()) return;
        l[i] += v * (1 - pan);
        r[i] += v * (1 + pan);
    }
};

// Note 69 is 440 Hz and 12 steps double the pitch, so note 57 gives 220 Hz.
double midi(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A plucked note: quick attack, exponential decay, a few soft harmonics.
void pluck(Stereo& s, double at, int note, double len, float gain, float pan) {
    const double f = midi(note);
    const auto start = static_cast<std::size_t>(at * kRate);
    const auto n = static_cast<std::size_t>(len * kRate);
    for (std::size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / kRate;
        // Three factors: a rise over 4 ms, the decay, and a fall to zero over the last 20 ms. The
        // two ramps prevent clicks at the note's ends.
        const double env =
            std::min(1.0, t / 0.004) * std::exp(-4.5 * t) * std::min(1.0, (len - t) / 0.02);
        // The overtones fade faster than the base tone, so the note grows softer as it rings.
        const double v = std::sin(2 * kPi * f * t) +
                         0.35 * std::sin(4 * kPi * f * t) * std::exp(-3 * t) +
                         0.12 * std::sin(6 * kPi * f * t) * std::exp(-6 * t);
        s.add(start + k, static_cast<float>(v * env * gain), pan);
    }
}

// A held chord tone that swells in and out, slightly detuned for warmth.
void pad(Stereo& s, double at, int note, double len, float gain, float pan) {
    const double f = midi(note);
    const auto start = static_cast<std::size_t>(at * kRate);
    const auto n = static_cast<std::size_t>(len * kRate);
    for (std::size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / kRate;
        // The squared sine is zero at both ends and highest in the middle, so a chord tone starts
        // and stops without a click.
        double env = std::sin(kPi * t / len);
        env *= env;
        // The second tone is 0.4 percent sharp: at 220 Hz the two drift by 0.88 Hz, heard as a
        // slow beating.
        const double v = std::sin(2 * kPi * f * t) + 0.6 * std::sin(2 * kPi * f * 1.004 * t) +
                         0.2 * std::sin(4 * kPi * f * t);
        s.add(start + k, static_cast<float>(v * env * gain), pan);
    }
}

// chords, each chord and pattern must not be empty, since render takes indices modulo their sizes
// and reads the first note for the bass.
struct Track {
    std::string_view name;
    double bpm;
    int beats_per_chord;
    // Chords as MIDI notes (root first); the arpeggio walks `pattern` over them.
    std::vector<std::vector<int>> chords;
    std::vector<int> pattern;  // indices into the chord, +3 or more goes an octave up
    int repeats;
};

std::vector<float> render(const Track& tr) {
    const double beat = 60.0 / tr.bpm;
    const double chord_len = beat * tr.beats_per_chord;
    // The extra 1.5 seconds let the last notes ring. At 112 bpm a chord of four beats lasts about
    // 2.14 s, so four chords played three times give 25.7 s plus the tail.
    const double total = chord_len * static_cast<double>(tr.chords.size()) * tr.repeats + 1.5;
    Stereo s(total);
    const int steps = tr.beats_per_chord * 2;  // eighth notes
    for (int rep = 0; rep < tr.repeats; ++rep) {
        for (std::size_t c = 0; c < tr.chords.size(); ++c) {
            const auto& ch = tr.chords[c];
            // Counts the chords played so far: with four chords, rep 1 and c 2 start after 6 chord
            // lengths.
            const double at = (static_cast<double>(rep) * tr.chords.size() + c) * chord_len;
            // Each tone lasts a tenth longer than its chord, so neighbouring chords overlap. A
            // triad is spread at pans of -0.3, 0 and 0.3.
            for (std::size_t i = 0; i < ch.size(); ++i)
                pad(s, at, ch[i], chord_len * 1.1, 0.05f, (static_cast<float>(i) - 1) * 0.3f);
            // Bass on the first beat, and on the middle one.
            pluck(s, at, ch[0] - 24, chord_len * 0.6, 0.35f, 0);
            pluck(s, at + chord_len / 2, ch[0] - 12, chord_len * 0.45, 0.18f, 0);
            for (int k = 0; k < steps; ++k) {
                const int p = tr.pattern[static_cast<std::size_t>(k) % tr.pattern.size()];
                // Pattern values past the chord's end wrap around an octave higher. For p = 4 in
                // {57, 60, 64}, octave is 1 and the index 1, so the note is 60 + 12 + 12 = 84.
                const int octave = p / static_cast<int>(ch.size());
                const int note = ch[static_cast<std::size_t>(p) % ch.size()] + 12 * octave + 12;
                // Notes start every half beat but last 1.6 beats, so several sound together,
                // alternating left and right.
                pluck(s, at + k * beat / 2, note, beat * 1.6, 0.11f, k % 2 == 0 ? -0.35f : 0.35f);
            }
        }
    }
    // Fade the last seconds out and normalise.
    float peak = 1e-6f;
    // peak starts just above zero, so a silent track does not cause a division by zero below.
    for (std::size_t i = 0; i < s.l.size(); ++i)
        peak = std::max({peak, std::fabs(s.l[i]), std::fabs(s.r[i])});
    const std::size_t fade = static_cast<std::size_t>(2.0 * kRate);
    std::vector<float> out(s.l.size() * 2);
    for (std::size_t i = 0; i < s.l.size(); ++i) {
        // Scales the loudest sample to 0.8; within the last two seconds the gain also falls in a
        // straight line towards zero.
        float g = 0.8f / peak;
        const std::size_t left = s.l.size() - i;
        if (left < fade) g *= static_cast<float>(left) / static_cast<float>(fade);
        // Left and right alternate, the order write_wav passes on to the file.
        out[2 * i] = s.l[i] * g;
        out[2 * i + 1] = s.r[i] * g;
    }
    return out;
}

bool write_wav(const std::filesystem::path& file, const std::vector<float>& samples) {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    // Writes the low byte first, as WAV requires, whatever the machine's own byte order.
    auto put32 = [&](std::uint32_t v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        f.write(b, 4);
    };
    auto put16 = [&](std::uint16_t v) {
        const char b[2] = {char(v), char(v >> 8)};
        f.write(b, 2);
    };
    // Two bytes per sample, counting both channels.
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    f.write("RIFF", 4);
    // The size field leaves out its own first 8 bytes: the header's 44 less 8 is 36, plus the
    // data.
    put32(36 + data);
    f.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(2);
    put32(kRate);
    // Bytes per second: a frame is two channels of two bytes, hence 4.
    put32(kRate * 4);
    put16(4);
    put16(16);
    f.write("data", 4);
    put32(data);
    // Clamping comes before the conversion, so a sample cannot wrap around. A value of 0.8 is
    // written as 25600.
    for (float v : samples)
        put16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::clamp(v, -1.0f, 1.0f) * 32000)));
    // A failed open or write leaves the stream in an error state, so one test at the end covers
    // them all.
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "slot_make_music") << " FOLDER\n";
        return 2;
    }
    // C major, A minor and F major progressions at different speeds.
    const Track tracks[] = {
        {"sunny_reels",
         112,
         4,
         {{60, 64, 67}, {67, 71, 74}, {57, 60, 64}, {65, 69, 72}},
         {0, 1, 2, 3, 2, 1, 0, 2},
         3},
        {"night_drive",
         84,
         4,
         {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}},
         {0, 2, 1, 3, 4, 3, 1, 2},
         2},
        {"lucky_waltz",
         126,
         3,
         {{53, 57, 60}, {58, 62, 65}, {60, 64, 67}, {53, 57, 60}},
         {0, 1, 2, 3, 2, 1},
         4},
    };
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    // With ec passed, a failure does not throw. It is not tested here, as an unusable folder shows
    // up when the first file is written.
    std::filesystem::create_directories(folder, ec);
    for (const Track& t : tracks) {
        const auto file = folder / (std::string(t.name) + ".wav");
        // Stops at the first failure; tracks already written stay in the folder.
        if (!write_wav(file, render(t))) {
            std::cerr << "cannot write " << file << "\n";
            return 1;
        }
    }
    return 0;
}
