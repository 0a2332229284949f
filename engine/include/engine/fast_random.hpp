#pragma once
// A small, fast, seedable generator for draws that need speed rather than
// secrecy, such as a board's cells: xoshiro256** seeded through splitmix64,
// with Lemire's bounded draw, which has no bias and almost never divides.
#include <cstdint>
#include <span>

namespace engine {

class Fast_Random {
  public:
    explicit Fast_Random(std::uint64_t seed = 0) { seed_with(seed); }

    void seed_with(std::uint64_t seed) {
        for (auto& word : s_) {
            seed += 0x9e3779b97f4a7c15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            word = z ^ (z >> 31);
        }
    }

    std::uint64_t next() {
        const std::uint64_t out = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return out;
    }

    // Uniform in [0, range) for range > 0.
    std::uint32_t below(std::uint32_t range) {
        std::uint64_t m = (next() >> 32) * range;
        auto low = static_cast<std::uint32_t>(m);
        if (low < range) {
            // The few products that would favour some values are drawn again.
            const std::uint32_t reject = (0u - range) % range;
            while (low < reject) {
                m = (next() >> 32) * range;
                low = static_cast<std::uint32_t>(m);
            }
        }
        return static_cast<std::uint32_t>(m >> 32);
    }

    // Each of `out` uniform in [min, max); min everywhere when max <= min.
    void fill(std::span<int> out, int min, int max) {
        if (max <= min) {
            for (int& v : out) v = min;
            return;
        }
        const auto range = static_cast<std::uint32_t>(static_cast<std::int64_t>(max) - min);
        for (int& v : out) v = static_cast<int>(static_cast<std::int64_t>(min) + below(range));
    }

  private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
};

}  // namespace engine
