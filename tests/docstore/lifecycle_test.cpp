#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

class LifecycleTest : public DocstoreTest {
  protected:
    std::string write_seed(const std::string& text) {
        auto file = dir_ / "seed.json";
        std::ofstream(file) << text;
        return file.string();
    }

    static std::string field_name(int thread) {
        std::string name = "f";
        name += std::to_string(thread);
        return name;
    }
};

TEST_F(LifecycleTest, SeedLoadsOnlyWhenTheDatabaseIsNew) {
    options_.seed_file = write_seed(R"({
        "app": {"a": {"name_en": {"stringValue": "A"}}, "b": {"n": {"integerValue": "7"}}},
        "app/a/scores": {"s1": {}}
    })");
    EXPECT_EQ(get("/app/a").json()["fields"]["name_en"]["stringValue"], "A");
    EXPECT_EQ(get("/app/b").json()["fields"]["n"]["integerValue"], "7");
    EXPECT_EQ(get("/app/a/scores/s1").status, 200);

    ASSERT_EQ(patch("/app/a", doc({{"name_en", str("changed")}})).status, 200);
    ASSERT_EQ(del("/app/b").status, 200);
    restart();
    EXPECT_EQ(get("/app/a").json()["fields"]["name_en"]["stringValue"], "changed");
    EXPECT_EQ(get("/app/b").status, 404) << "the seed was loaded again";
}

TEST_F(LifecycleTest, ShippedDemoSeedHoldsTheAppRecord) {
    options_.seed_file = DOCSTORE_DEMO_SEED;
    Json app = get("/app/slot_tavrik").json();
    EXPECT_EQ(app["fields"]["status"]["stringValue"], "publish");
    // The record is found by "name_en", which holds the app's id.
    EXPECT_EQ(app["fields"]["name_en"]["stringValue"], "slot_tavrik");
}

TEST_F(LifecycleTest, BadSeedRefusesToStartAndLeavesTheDatabaseNew) {
    const char* bad_seeds[] = {
        R"({"app": {"a": {"v": {"integerValue": "x"}}}})",
        R"({"app/a": {"b": {}}})",
        R"({"app": ["not", "documents"]})",
        R"({"app": )",
    };
    for (const char* seed : bad_seeds) {
        SCOPED_TRACE(seed);
        options_.seed_file = write_seed(seed);
        docstore::Server server(options_);
        std::string error;
        EXPECT_FALSE(server.start(error));
        EXPECT_NE(error.find("seed"), std::string::npos) << error;
    }
    options_.seed_file = write_seed(R"({"app": {"a": {"v": {"stringValue": "ok"}}}})");
    EXPECT_EQ(get("/app/a").status, 200);
}

TEST_F(LifecycleTest, SeedCanBeGivenAsText) {
    options_.seed_text = R"({"lang": {"en": {"name": {"stringValue": "English"}}}})";
    EXPECT_EQ(get("/lang/en").json()["fields"]["name"]["stringValue"], "English");
}

TEST_F(LifecycleTest, MissingSeedFileRefusesToStart) {
    options_.seed_file = (dir_ / "absent.json").string();
    docstore::Server server(options_);
    std::string error;
    EXPECT_FALSE(server.start(error));
}

// A link planted at the database's name, dangling or not, is never followed:
// the server does not start, and nothing is made or changed where it points.
TEST_F(LifecycleTest, ADatabaseNameThatIsALinkIsRefused) {
    const std::filesystem::path outside = dir_ / "elsewhere.db";
    std::filesystem::create_symlink(outside, options_.data_file);
    for (const char* state : {"dangling", "to a file"}) {
        SCOPED_TRACE(state);
        docstore::Server server(options_);
        std::string error;
        EXPECT_FALSE(server.start(error));
        EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
        if (std::string(state) == "dangling") {
            EXPECT_FALSE(std::filesystem::exists(outside));
            std::ofstream(outside) << "not a database";
        } else {
            EXPECT_EQ(std::filesystem::file_size(outside), 14u);
        }
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        EXPECT_FALSE(std::filesystem::exists(outside.string() + suffix)) << suffix;
    }
}

// Nor is it written through a hard link, at its own name or its log's: the
// file elsewhere that shares it keeps its bytes.
TEST_F(LifecycleTest, ADatabaseOrLogWithASecondNameIsRefused) {
    const std::filesystem::path outside = dir_ / "elsewhere.bin";
    for (const char* suffix : {"", "-wal"}) {
        SCOPED_TRACE(*suffix ? suffix : "the database");
        std::filesystem::remove(options_.data_file);
        std::filesystem::remove(options_.data_file + "-wal");
        std::ofstream(outside) << "someone else's";
        std::filesystem::create_hard_link(outside, options_.data_file + suffix);
        docstore::Server server(options_);
        std::string error;
        EXPECT_FALSE(server.start(error));
        EXPECT_NE(error.find("hard link"), std::string::npos) << error;
        EXPECT_EQ(std::filesystem::file_size(outside), 14u);
    }
}

// The folder may itself be reached through a link; only the file's own name
// must not be one.
TEST_F(LifecycleTest, AFolderReachedThroughALinkHoldsTheDatabase) {
    std::filesystem::create_directories(dir_ / "real");
    std::filesystem::create_directory_symlink(dir_ / "real", dir_ / "via");
    options_.data_file = (dir_ / "via" / "store.db").string();
    ASSERT_EQ(patch("/app/a", doc({{"v", str("kept")}})).status, 200);
    restart();
    EXPECT_EQ(get("/app/a").json()["fields"]["v"]["stringValue"], "kept");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "real" / "store.db"));
}

TEST_F(LifecycleTest, PortIsReportedWhileRunning) {
    docstore::Server server(options_);
    EXPECT_EQ(server.port(), -1);
    ASSERT_TRUE(server.start());
    EXPECT_GT(server.port(), 0);
    EXPECT_TRUE(server.running());
    EXPECT_FALSE(server.start()) << "a second start must not bind again";
    EXPECT_EQ(server.base_url(), "http://127.0.0.1:" + std::to_string(server.port()));
    server.stop();
    EXPECT_FALSE(server.running());
    EXPECT_EQ(server.port(), -1);
}

TEST_F(LifecycleTest, ConcurrentClientsAllSucceed) {
    client();  // starts the server
    constexpr int kThreads = 8, kPerThread = 25;
    std::vector<std::future<int>> failures;
    for (int t = 0; t < kThreads; ++t) {
        failures.push_back(std::async(std::launch::async, [this, t] {
            httplib::Client c("127.0.0.1", server_->port());
            c.set_tcp_nodelay(true);
            const std::string field = field_name(t);
            int failed = 0;
            for (int i = 0; i < kPerThread; ++i) {
                const std::string path =
                    std::string(kDocs) + "/many/t" + std::to_string(t) + "_" + std::to_string(i);
                auto w = c.Patch(path.c_str(), doc({{"t", integer(t)}, {"i", integer(i)}}).dump(),
                                 "application/json");
                auto r = c.Get(path.c_str());
                // The same document also grows by one masked field per thread.
                auto m = c.Patch(
                    (std::string(kDocs) + "/shared/one?updateMask.fieldPaths=" + field).c_str(),
                    doc({{field, integer(i)}}).dump(), "application/json");
                auto q =
                    c.Post((std::string(kDocs) + ":runQuery").c_str(),
                           R"({"structuredQuery":{"from":[{"collectionId":"many"}],"limit":5}})",
                           "application/json");
                failed += !(w && w->status == 200 && r && r->status == 200 && m &&
                            m->status == 200 && q && q->status == 200);
            }
            return failed;
        }));
    }
    for (auto& f : failures) EXPECT_EQ(f.get(), 0);
    Json all = query(R"({"structuredQuery":{"from":[{"collectionId":"many"}]}})").json();
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
    Json shared = get("/shared/one").json()["fields"];
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(shared[field_name(t)], integer(kPerThread - 1)) << "a masked update was lost";
    }
}

TEST_F(LifecycleTest, DelayedQueryFinishesAfterALaterOne) {
    client();
    std::atomic<int> order{0};
    int slow_finished = -1, fast_finished = -1;
    const std::string body = R"({"structuredQuery":{"from":[{"collectionId":"x"}]}})";
    std::thread slow([&] {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_tcp_nodelay(true);
        auto r = c.Post((std::string(kDocs) + ":runQuery").c_str(),
                        {{"X-Docstore-Delay-Ms", "1500"}}, body, "application/json");
        EXPECT_TRUE(r && r->status == 200);
        slow_finished = order++;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Reply fast = query(body);
    fast_finished = order++;
    slow.join();
    EXPECT_EQ(fast.status, 200);
    EXPECT_EQ(fast_finished, 0);
    EXPECT_EQ(slow_finished, 1);
}

}  // namespace
}  // namespace docstore_test
