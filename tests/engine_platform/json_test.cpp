#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/json.hpp"

using namespace engine;

namespace {

TEST(Json, MalformedTextGivesNullWithoutThrowing) {
    const std::string cases[] = {
        "",
        "   ",
        "{",
        "[1, 2",
        "{\"a\":}",
        "{\"a\" 1}",
        "nul",
        "tru",
        "01",
        "1.",
        "[1,]",
        "{\"a\":1,}",
        "'single'",
        "\"unterminated",
        "\"bad escape \\q\"",
        "\"\\ud800\"",   // lone surrogate
        "\"\xff\xfe\"",  // not UTF-8
        std::string("\"nul\0inside\"", 12),
        "1 2",
        "{} x",
        "NaN",
        "Infinity",
        "// comment\n1",
    };
    for (const auto& text : cases) {
        Json j;
        EXPECT_NO_THROW(j = parse_json(text)) << text;
        EXPECT_TRUE(j.is_null()) << text << " gave " << j.dump();
    }
}

// {"a":{"a":...1...}} with `depth` objects.
std::string nested_objects(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "{\"a\":";
    return s + "1" + std::string(depth, '}');
}

TEST(Json, NestingIsLimitedSoNothingOverflowsTheStack) {
    // The deepest accepted document survives what recurses per level: copy, compare, dump.
    const std::string deepest = nested_objects(2048);
    Json ok = parse_json(deepest);
    ASSERT_TRUE(ok.is_object());
    Json copy = ok;
    EXPECT_EQ(copy, ok);
    EXPECT_EQ(dump_json(copy), deepest);

    EXPECT_TRUE(parse_json(nested_objects(2049)).is_null());
    EXPECT_TRUE(parse_json(std::string(1000000, '[') + std::string(1000000, ']')).is_null());
    // Brackets inside strings are text, not nesting.
    Json text = parse_json("[\"" + std::string(5000, '[') + "\\\"{\"]");
    ASSERT_TRUE(text.is_array());
    EXPECT_EQ(text[0].get<std::string>().size(), 5002u);
}

TEST(Json, WholeNumbersAreInt64AndOthersDouble) {
    struct Case {
        const char* text;
        bool integer;
        std::int64_t i;
        double d;
    };
    const Case cases[] = {
        {"0", true, 0, 0},
        {"-0", true, 0, 0},
        {"42", true, 42, 0},
        {"-17", true, -17, 0},
        {"9007199254740993", true, 9007199254740993LL, 0},  // 2^53 + 1: a double would round it
        {"-9007199254740993", true, -9007199254740993LL, 0},
        {"9223372036854775807", true, std::numeric_limits<std::int64_t>::max(), 0},
        {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min(), 0},
        {"9223372036854775808", false, 0, 9223372036854775808.0},  // past int64
        {"18446744073709551615", false, 0, 18446744073709551615.0},
        {"1.0", false, 0, 1.0},
        {"2.5", false, 0, 2.5},
        {"-0.125", false, 0, -0.125},
        {"1e3", false, 0, 1000.0},
        {"1E-2", false, 0, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Json j = parse_json(c.text);
        if (c.integer) {
            ASSERT_TRUE(j.is_number_integer());
            EXPECT_FALSE(j.is_number_unsigned());
            EXPECT_EQ(j.get<std::int64_t>(), c.i);
        } else {
            ASSERT_TRUE(j.is_number_float());
            EXPECT_EQ(j.get<double>(), c.d);
        }
    }
    // Inside documents too, at any depth.
    Json doc = parse_json(R"({"a":[{"b":5000000000}],"c":{"d":[[7]]}})");
    EXPECT_FALSE(doc["a"][0]["b"].is_number_unsigned());
    EXPECT_EQ(doc["a"][0]["b"].get<std::int64_t>(), 5000000000LL);
    EXPECT_FALSE(doc["c"]["d"][0][0].is_number_unsigned());
}

TEST(Json, KeepsKeyOrderAndDumpsCompactly) {
    Json j = parse_json(R"({ "zeta": 1, "alpha": [true, null], "mid": "x" })");
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(dump_json(j), R"({"zeta":1,"alpha":[true,null],"mid":"x"})");
}

TEST(Json, DumpReplacesInvalidUtf8InsteadOfThrowing) {
    Json j = std::string("ok \xff end");
    std::string out;
    EXPECT_NO_THROW(out = dump_json(j));
    EXPECT_EQ(out, "\"ok \xef\xbf\xbd end\"");  // U+FFFD
}

TEST(Json, EscapedTextParsesBackToItself) {
    std::string text = "quote \" backslash \\ slash / tab \t nl \n cr \r bell \x07 nul ";
    text += '\0';
    text += " unicode \xc3\xa9 \xf0\x9f\x8e\xb0";
    std::string escaped = json_escape(text);
    EXPECT_EQ(escaped.find('\n'), std::string::npos);
    EXPECT_NE(escaped.find("\\u0007"), std::string::npos);
    Json back = parse_json("\"" + escaped + "\"");
    ASSERT_TRUE(back.is_string());
    EXPECT_EQ(back.get<std::string>(), text);
}

}  // namespace
