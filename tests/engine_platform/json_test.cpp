/*
 * Checks what the engine's JSON layer reads, refuses, keeps in order and writes back. Small text
 * builders such as nested_objects, object_text, empty_objects and ranking_text produce documents
 * of a chosen depth, size or key set, and the tests send them through parse_json and compare the
 * tree or its dump_json text. A refused text shows up as a null value, with a reason when an error
 * string is passed. The tests share no state, but the builders' exact value counts and byte
 * lengths matter, because several limits are tested right at their edge.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/json.hpp"

using namespace engine;

namespace {

TEST(Json, MalformedTextGivesNullWithoutThrowing) {
    // These are std::string rather than const char* so that the case with a NUL keeps its full 12
    // bytes; read as a C string it would stop after "nul" and merely repeat the unterminated case.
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
        // A default Json is already null, so a throw here would still pass the check below. This
        // is the line that catches it.
        EXPECT_NO_THROW(j = parse_json(text)) << text;
        EXPECT_TRUE(j.is_null()) << text << " gave " << j.dump();
    }
}

// {"a":{"a":...1...}} with `depth` objects.
std::string nested_objects(int depth) {
    // Depth 2 gives {"a":{"a":1}}. The number at the centre is not a level: a limit of 20 accepts
    // nested_objects(20) and refuses nested_objects(21).
    std::string s;
    for (int i = 0; i < depth; ++i) s += "{\"a\":";
    return s + "1" + std::string(depth, '}');
}

// Runs `work` on a thread with a stack of `bytes`, as small as worker threads may have.
void on_small_stack(std::size_t bytes, const std::function<void()>& work) {
    // Raw pthreads are used because std::thread offers no way to choose the stack size.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer pthread_create
    // wants; the real work arrives through arg.
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
    // Joining before returning keeps `work`, which is passed by address, alive for as long as the
    // thread uses it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(Json, NestingIsLimitedSoNothingOverflowsTheStack) {
    // The deepest accepted document survives what recurses per level (copy, compare, dump)
    // with a quarter of the usual 8 MiB stack, in every build.
    std::string arrays = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
    for (const std::string& deepest : {nested_objects(kJsonMaxDepth), arrays}) {
        // 2 << 20 bytes is 2 MiB. An ASSERT that fails in this lambda ends only the lambda, and
        // the loop goes on with the next document.
        on_small_stack(2 << 20, [&] {
            Json ok = parse_json(deepest);
            ASSERT_TRUE(ok.is_structured());
            Json copy = ok;
            EXPECT_EQ(copy, ok);
            EXPECT_EQ(dump_json(copy), deepest);
            EXPECT_GT(dump_json(copy, 1).size(), deepest.size());
        });
    }

    // One level past the limit is refused, for objects and for arrays alike. The million brackets
    // after that show that depth is cut off during reading, not after a deep tree has been built.
    EXPECT_TRUE(parse_json(nested_objects(kJsonMaxDepth + 1)).is_null());
    EXPECT_TRUE(parse_json("[" + arrays + "]").is_null());
    EXPECT_TRUE(parse_json(std::string(1000000, '[') + std::string(1000000, ']')).is_null());
    // Brackets inside strings are text, not nesting.
    Json text = parse_json("[\"" + std::string(5000, '[') + "\\\"{\"]");
    ASSERT_TRUE(text.is_array());
    // 5000 brackets, the unescaped quote and the brace make 5002 characters.
    EXPECT_EQ(text[0].get<std::string>().size(), 5002u);
}

TEST(Json, WholeNumbersAreInt64AndOthersDouble) {
    struct Case {
        const char* text;
        bool integer;
        // Only one of i and d is compared, depending on `integer`; the other is left at 0.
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
            // is_number_integer is also true for unsigned values, the library's usual type for a
            // whole number without a minus sign, so the signed type needs this second check.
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

// Objects small enough to be scanned and large enough to be indexed.
std::string object_text(const std::vector<std::string>& keys) {
    std::string text = "{";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) text += ',';
        // json_escape returns the text without surrounding quotes, so they are added here. The
        // value is the key's position, which makes repeats tell apart: keys a, b, a give
        // {"a":0,"b":1,"a":2}, to be read as {"a":2,"b":1}.
        text += '"';
        text += json_escape(keys[i]);
        text += "\":";
        text += std::to_string(i);
    }
    return text + "}";
}

TEST(Json, ParsesAndDumpsAsTheOrderedTypeDid) {
    // Key order as written, a repeated key takes the last value at the first key's place.
    std::vector<std::string> shuffled;
    // 7919 and 3001 share no factor, so the 3000 keys are distinct yet far from sorted: k0, k1917,
    // k833 and so on.
    for (int i = 0; i < 3000; ++i)
        shuffled.push_back(std::string("k").append(std::to_string(i * 7919 % 3001)));
    std::vector<std::string> repeats = shuffled;
    // Repeats every third key at the end with a new value. k0, first written with 0, comes again
    // with 3000 and must end up as 3000 while staying in first place.
    for (int i = 0; i < 3000; i += 3) repeats.push_back(shuffled[static_cast<std::size_t>(i)]);
    const std::string cases[] = {
        R"({"a":1,"b":2,"a":3,"c":{"x":1,"x":[2]}})",
        R"({"z":1,"y":2,"x":3,"w":4,"v":5,"u":6,"t":7,"s":8,"r":9,"z":10,"":11,"s":12})",
        R"([{"k":{"n":{"b":null,"a":true}}},{},[]])",
        object_text(shuffled),
        object_text(repeats),
        R"({"\u00e9":1,"é":2,"e\u0301":3,"a\u0000b":4,"a":5,"a\u0000b":6})",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        Json j = parse_json(text);
        ASSERT_FALSE(j.is_null());
        // The library's own ordered type serves as the reference, so key order, repeated keys and
        // escapes are compared in one go. In the last case the escaped and the raw é are one key,
        // while e with a combining accent is another, and a NUL inside a key does not cut it down
        // to "a".
        EXPECT_EQ(dump_json(j), nlohmann::ordered_json::parse(text).dump());
    }
}

TEST(Json, BigObjectsFindEveryKeyAndKeepOrderThroughEdits) {
    // Past the size where lookups go through the index.
    Json j = Json::object();
    std::vector<std::string> order;
    // The fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) {
        std::string key = "key" + std::to_string(rng());
        // A number drawn twice is skipped; otherwise `order` would list its key twice while the
        // object held it once.
        if (j.contains(key)) continue;
        j[key] = i;
        order.push_back(key);
    }
    Json copy = j;  // the index travels with copies and moves
    Json moved = std::move(copy);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string& key = order[i];
        ASSERT_EQ(moved.count(key), 1u) << key;
        ASSERT_NE(moved.find(key), moved.end());
        ASSERT_EQ(moved.at(key), j[key]);
        // Lookup by key and position in iteration are checked separately, since an index can find
        // a member that sits in the wrong place.
        ASSERT_EQ(std::next(moved.begin(), static_cast<std::ptrdiff_t>(i)).key(), key);
    }
    EXPECT_FALSE(moved.contains("absent"));
    EXPECT_EQ(moved.count(std::string_view("absent")), 0u);

    // Erasing keeps the others in order and still found.
    for (std::size_t i = 0; i < order.size(); i += 2) ASSERT_EQ(moved.erase(order[i]), 1u);
    EXPECT_EQ(moved.erase("absent"), 0u);
    // Erasing by iterator is a separate path from erasing by key. With positions 0, 2, 4...
    // already gone, this removes position 1, so the survivors start at 3.
    moved.erase(moved.find(order[1]));
    std::vector<std::string> left;
    for (std::size_t i = 3; i < order.size(); i += 2) left.push_back(order[i]);
    std::vector<std::string> seen;
    for (auto& [k, v] : moved.items()) seen.push_back(k);
    EXPECT_EQ(seen, left);
    for (const auto& key : left) ASSERT_TRUE(moved.contains(key)) << key;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(moved.contains(order[i])) << order[i];

    // New members go last; a known key keeps its place.
    moved["fresh"] = 1;
    moved[left.front()] = "changed";
    EXPECT_EQ(moved.items().begin().key(), left.front());
    EXPECT_EQ(std::prev(moved.end()).key(), "fresh");
    // update meets both cases at once: "fresh" exists and is overwritten in place, "newer" is
    // appended.
    moved.update(Json{{"fresh", 2}, {"newer", 3}});
    EXPECT_EQ(moved["fresh"], 2);
    EXPECT_EQ(std::prev(moved.end()).key(), "newer");
    moved.clear();
    EXPECT_TRUE(moved.empty());
    // The object has to stay usable after clear, with nothing of the old members in its dump.
    moved["after"] = true;
    EXPECT_EQ(dump_json(moved), R"({"after":true})");
    EXPECT_NE(j, moved);
}

TEST(Json, DumpReplacesInvalidUtf8InsteadOfThrowing) {
    // Building a Json from a string does not check its encoding, so bad bytes that parse_json
    // would refuse can still reach the dump, where the library's default is to throw.
    Json j = std::string("ok \xff end");
    std::string out;
    EXPECT_NO_THROW(out = dump_json(j));
    EXPECT_EQ(out, "\"ok \xef\xbf\xbd end\"");  // U+FFFD
}

TEST(Json, EscapedTextParsesBackToItself) {
    std::string text = "quote \" backslash \\ slash / tab \t nl \n cr \r bell \x07 nul ";
    // The NUL is appended as a single character because a literal containing it would be cut short
    // there when converted to std::string.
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

namespace {

// `[{},{},...]` with `n` empty objects: n + 1 values.
std::string empty_objects(std::size_t n) {
    // For n above zero the text is 3n + 1 bytes long, about the cheapest way to ask for many
    // values; the 8 MiB test below relies on that length.
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += i ? ",{}" : "{}";
    return s + "]";
}

TEST(Json, TextsAreBoundedByWhatTheyBuild) {
    struct Case {
        std::string text;
        JsonLimits limits;
        const char* error;  // nullptr: read
    };
    const std::string long_text = "[\"" + std::string(4000, 'x') + "\"]";
    // Limits are inclusive: 1000 objects plus their array are 1001 values, read with a limit of
    // 1001 and refused with 1000. The limits are given as depth, values, bytes, and each refused
    // case breaks just one, so the expected words show which bound stopped it.
    const Case cases[] = {
        {empty_objects(1000), {kJsonMaxDepth, 1001, 1u << 20}, nullptr},
        {empty_objects(1000), {kJsonMaxDepth, 1000, 1u << 20}, "more than 1000 values"},
        // Keys are part of their member, not values of their own.
        {R"({"a":1,"b":2})", {kJsonMaxDepth, 3, 1u << 20}, nullptr},
        {R"({"a":1,"b":2})", {kJsonMaxDepth, 2, 1u << 20}, "more than 2 values"},
        {long_text, {kJsonMaxDepth, 10, 8000}, nullptr},
        {long_text, {kJsonMaxDepth, 10, 4000}, "in memory"},
        // Few values, but each empty object is a block of its own.
        {empty_objects(1000), {kJsonMaxDepth, 100000, 40000}, "in memory"},
        {nested_objects(20), {20, 100, 1u << 20}, nullptr},
        {nested_objects(21), {20, 100, 1u << 20}, "nested deeper than 20 levels"},
        {"[1,", {}, "malformed"},
    };
    for (const auto& c : cases) {
        // The limits are part of the trace because the same text appears under several of them.
        SCOPED_TRACE(c.text.substr(0, 40) + " " + std::to_string(c.limits.max_values) + " " +
                     std::to_string(c.limits.max_bytes));
        std::string error;
        Json j = parse_json(c.text, c.limits, &error);
        if (c.error) {
            EXPECT_TRUE(j.is_null());
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_FALSE(j.is_null());
            EXPECT_EQ(error, "");
        }
    }
}

// Documents of the cloud store's value format: entries of six text fields in a map.
std::string ranking_text(std::size_t bytes) {
    std::string s = R"({"fields":{"rank":{"arrayValue":{"values":[)";
    // The size is tested before an entry is added, so the result runs past `bytes` by up to one
    // entry and the closing brackets. An entry takes about 290 bytes here, which is why the caller
    // asks for 400 less than its maximum.
    for (int i = 0; s.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        if (i) s += ',';
        s += R"({"mapValue":{"fields":{"id":{"stringValue":"user_)" + n +
             R"(_a1b2c3d4e5f6"},"name":{"stringValue":"Player number )" + n +
             R"("},"avatar":{"stringValue":"https://example.com/avatars/)" + n +
             R"(.png"},"date":{"stringValue":"2024-05-17T10:22:33Z"},)"
             R"("level":{"stringValue":"7"},"scores":{"stringValue":")" +
             n + R"("}}}})";
    }
    return s + "]}}}}";
}

TEST(Json, TheLargestAnswerIsReadWhenRealAndRefusedWhenItBuildsTooMuch) {
    constexpr std::size_t kAnswer = 8u << 20;  // the largest a server may send
    const std::string ranking = ranking_text(kAnswer - 400);
    ASSERT_LE(ranking.size(), kAnswer);
    std::string error;
    const Json read = parse_json(ranking, JsonLimits{}, &error);
    ASSERT_TRUE(read.is_object()) << error;
    // About 8.4 million bytes at some 290 each come to nearly 29000 entries, so 20000 leaves a
    // margin and still proves the list was read in full size.
    EXPECT_GT(read["fields"]["rank"]["arrayValue"]["values"].size(), 20000u);

    // 8388608 / 3 - 1 is 2796201 objects, or 8388604 bytes: just within the answer size, but
    // millions of values to build.
    const std::string empties = empty_objects(kAnswer / 3 - 1);
    ASSERT_LE(empties.size(), kAnswer);
    // The call without limits has to refuse as well, not only the one that is handed JsonLimits{}.
    EXPECT_TRUE(parse_json(empties).is_null());
    EXPECT_TRUE(parse_json(empties, JsonLimits{}, &error).is_null());
    EXPECT_NE(error.find("JSON text"), std::string::npos) << error;
}

TEST(Json, MembersMoveWithoutCopyingTheirValues) {
    // A growing object moves its members: the strings inside keep their buffers.
    static_assert(std::is_nothrow_move_constructible_v<Json::object_t::value_type>);
    Json j = Json::object();
    // 100 characters are too many for the space inside a std::string object, so the text lives in
    // a heap buffer whose address can be followed.
    j["first"] = std::string(100, 'a');
    // get_ref reaches the stored string itself; get would return a copy, and the pointer would
    // refer to a temporary.
    const char* before = j["first"].get_ref<const std::string&>().data();
    for (int i = 0; i < 100; ++i) j[std::string("k").append(std::to_string(i))] = i;
    // The member is looked up anew because growth may have moved it. A copied string would have a
    // different buffer, as the old one still exists while the copy is made.
    EXPECT_EQ(j["first"].get_ref<const std::string&>().data(), before);
}

}  // namespace
