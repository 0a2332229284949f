// The floating-point text conversions of the web build give what the
// desktop's standard library gives: the texts the game writes and reads
// (stored settings, documents, slider values) must not differ.
#include "float_chars.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Deducing F keeps a float argument a float, so the conversion looks for the shortest digits at
// that type's precision: 0.1f gives "0.1", while the same value widened to double would need
// 0.10000000149011612. The text has no terminator, so the string is cut at end.
template <class F>
std::string ours(F v) {
    char buf[64];
    auto [end, ec] = slot_compat::float_to_chars(buf, buf + sizeof buf, v);
    EXPECT_EQ(ec, std::errc());
    return std::string(buf, end);
}

// Without a format or precision, std::to_chars writes the shortest text that reads back to the
// same value, in fixed or scientific form, whichever is shorter. A tie goes to fixed: 0.000123 and
// 1.23e-04 both take eight characters, so the first is written.
template <class F>
std::string standard(F v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    EXPECT_EQ(ec, std::errc());
    return std::string(buf, end);
}

TEST(FloatChars, TextsOfChosenValuesAreTheStandardOnes) {
    const std::vector<double> values = {0.0,
                                        -0.0,
                                        1.0,
                                        -1.0,
                                        0.1,
                                        0.5,
                                        100.0,
                                        1e20,
                                        1e21,
                                        1e22,
                                        123456789.0,
                                        1e-5,
                                        1e-7,
                                        0.3,
                                        2.5e-10,
                                        1e100,
                                        5e-324,
                                        1.7976931348623157e308,
                                        0.1 + 0.2,
                                        1234.5,
                                        1e15,
                                        1e16,
                                        9007199254740993.0,
                                        3.14159,
                                        250000.0,
                                        0.000123};
    for (double v : values) {
        EXPECT_EQ(ours(v), standard(v)) << v;
        EXPECT_EQ(ours(static_cast<float>(v)), standard(static_cast<float>(v))) << v;
    }
    EXPECT_EQ(ours(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(ours(-std::numeric_limits<float>::infinity()), "-inf");
    EXPECT_EQ(ours(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(FloatChars, TextsOfRandomValuesAreTheStandardOnes) {
    // The fixed seed repeats the same sequence on every run, so the index i printed on a mismatch
    // is enough to find the value again.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // Raw bit patterns reach all exponents, subnormals included, which a uniform range of
        // numbers would hardly touch. Patterns with all exponent bits set are infinities or NaNs
        // and are skipped.
        const double d = std::bit_cast<double>(rng());
        if (std::isfinite(d)) {
            ASSERT_EQ(ours(d), standard(d)) << i;
        }
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (std::isfinite(f)) {
            ASSERT_EQ(ours(f), standard(f)) << i;
        }
        // Values as the game has them: money, scales, fractions.
        const double g =
            std::ldexp(static_cast<double>(rng() % 100000), -static_cast<int>(rng() % 12));
        // g is a whole number below 100000 divided by a power of two up to 2048, so it is exact:
        // 99999 / 2048 is 48.82763671875.
        ASSERT_EQ(ours(g), standard(g)) << g;
        // The numerator fits in 17 bits, so narrowing loses nothing, yet the shortest text may
        // still differ: 48.82763671875 as a float is 48.827637.
        ASSERT_EQ(ours(static_cast<float>(g)), standard(static_cast<float>(g))) << g;
    }
}

TEST(FloatChars, ReadingGivesTheStandardValueAndStop) {
    // Some texts stop early: "1.5x" is read up to offset 3, and "1e" up to offset 1 because the
    // exponent has no digits. A leading space or plus sign is refused.
    const std::vector<std::string> texts = {
        "1",   "-2.5", "0.1",  "1e5",  "1E-3",  "  1", "+1",
        "abc", "",     "1.5x", "-",    ".5",    "5.",  "1e",
        "1e+", "inf",  "-nan", "0x1A", "1e999", "007", "3.14159265358979323846264338327950288"};
    for (const std::string& t : texts) {
        // No text here reads as -7, so a conversion that reports success without storing a value
        // is caught.
        double a = -7, b = -7;
        const auto r1 = slot_compat::float_from_chars(t.data(), t.data() + t.size(), a);
        const auto r2 = std::from_chars(t.data(), t.data() + t.size(), b);
        EXPECT_EQ(r1.ec, r2.ec) << '"' << t << '"';
        EXPECT_EQ(r1.ptr - t.data(), r2.ptr - t.data()) << '"' << t << '"';
        // NaN never equals itself, so for "-nan" only the error code and the stop are compared.
        if (r2.ec == std::errc() && !std::isnan(b)) {
            EXPECT_EQ(a, b) << '"' << t << '"';
        }
        float fa = -7, fb = -7;
        const auto f1 = slot_compat::float_from_chars(t.data(), t.data() + t.size(), fa);
        const auto f2 = std::from_chars(t.data(), t.data() + t.size(), fb);
        EXPECT_EQ(f1.ec, f2.ec) << '"' << t << '"';
        if (f2.ec == std::errc() && !std::isnan(fb)) {
            EXPECT_EQ(fa, fb) << '"' << t << '"';
        }
    }
}

TEST(FloatChars, ATooSmallBufferIsRefused) {
    // 0.125 needs five characters, two more than fit.
    char buf[3];
    const auto r = slot_compat::float_to_chars(buf, buf + sizeof buf, 0.125);
    EXPECT_EQ(r.ec, std::errc::value_too_large);
    EXPECT_EQ(r.ptr, buf + sizeof buf);
}

}  // namespace
