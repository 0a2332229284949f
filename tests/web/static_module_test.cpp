// Modules linked into the program are found by name without a loader, as a
// page finds its network client and sound mixer.
#include <gtest/gtest.h>

#include <string>

#include "engine/module.hpp"

namespace {

int answer() {
    return 42;
}
int other() {
    return 7;
}

TEST(StaticModule, ItsEntryPointsAreFoundByNameAndOthersAreNot) {
    engine::add_static_module(
        "libslot_test_static.so",
        {{"answer", reinterpret_cast<void*>(&answer)}, {"other", reinterpret_cast<void*>(&other)}});
    std::string error;
    void* m = engine::load_module("libslot_test_static.so", error);
    ASSERT_NE(m, nullptr) << error;
    EXPECT_TRUE(error.empty());
    auto* f = reinterpret_cast<int (*)()>(engine::module_symbol(m, "answer"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(), 42);
    auto* g = reinterpret_cast<int (*)()>(engine::module_symbol(m, "other"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g(), 7);
    EXPECT_EQ(engine::module_symbol(m, "missing"), nullptr);
    // The same handle every time.
    EXPECT_EQ(engine::load_module("libslot_test_static.so", error), m);
}

TEST(StaticModule, AFileThatIsNeitherLinkedInNorPresentFailsWithTheReason) {
    std::string error;
    EXPECT_EQ(engine::load_module("libslot_no_such_module.so", error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
