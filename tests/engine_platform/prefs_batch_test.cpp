// Many texts stored at once (a language pack): one transaction, so one sync of the disk and
// never half of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/prefs.hpp"

namespace {

namespace fs = std::filesystem;

class PrefsBatch : public ::testing::Test {
  protected:
    fs::path dir = fs::temp_directory_path() / ("prefs_batch_" + std::to_string(::getpid()));
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

std::vector<std::pair<std::string, std::string>> texts(int n) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back("key_" + std::to_string(i), "Text " + std::to_string(i));
    return out;
}

TEST_F(PrefsBatch, StoresEveryTextInOneCommit) {
    const fs::path file = dir / "prefs.sqlite";
    {
        auto prefs = engine::make_sqlite_prefs(file);
        prefs->set_int("amount", 990);
        prefs->set_strings(texts(2000));
        EXPECT_EQ(prefs->get_string("key_0"), "Text 0");
        EXPECT_EQ(prefs->get_string("key_1999"), "Text 1999");
        // Each commit appends its own pages to the log: 2,000 commits wrote some 2,000
        // pages (4 MB), one commit of these small rows a few dozen.
        std::error_code ec;
        const auto wal = fs::file_size(fs::path(file.string() + "-wal"), ec);
        ASSERT_FALSE(ec);
        EXPECT_LT(wal, 512u * 1024);
    }
    auto again = engine::make_sqlite_prefs(file);
    EXPECT_EQ(again->get_string("key_1234"), "Text 1234");
    EXPECT_EQ(again->get_int("amount"), 990);
}

TEST_F(PrefsBatch, AnEmptyBatchChangesNothingAndMemoryPrefsTakeBatchesToo) {
    auto sqlite = engine::make_sqlite_prefs(dir / "prefs.sqlite");
    auto memory = engine::make_memory_prefs();
    for (engine::Prefs* p : {sqlite.get(), memory.get()}) {
        p->set_string("lang", "de");
        p->set_strings({});
        p->set_strings({{"lang", "fr"}, {"setting", "Paramètres"}});
        EXPECT_EQ(p->get_string("lang"), "fr");
        EXPECT_EQ(p->get_string("setting"), "Paramètres");
        EXPECT_EQ(p->entries().size(), 2u);
    }
}

}  // namespace
