// The server's resident memory while many clients query large documents,
// measured on a separate server process.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "docstore_fixture.hpp"

extern char** environ;

namespace docstore_test {
namespace {

class ServerProcess {
  public:
    explicit ServerProcess(const std::string& data_file) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string exe = DOCSTORE_EXE;
        std::vector<std::string> args = {exe, "--port", "0", "--data", data_file};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        port_ = line.empty() ? -1 : std::atoi(line.c_str());
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    int port() const { return port_; }
    // Resident set in bytes.
    long resident() const {
        std::ifstream statm("/proc/" + std::to_string(pid_) + "/statm");
        long size = 0, pages = 0;
        statm >> size >> pages;
        return pages * sysconf(_SC_PAGESIZE);
    }

  private:
    pid_t pid_ = -1;
    int port_ = -1;
};

TEST(Memory, ConcurrentQueriesOverLargeDocumentsStayBounded) {
    auto dir = fresh_dir();
    ServerProcess server((dir / "store.db").string());
    ASSERT_GT(server.port(), 0);
    const std::string docs = "/v1/projects/p/databases/(default)/documents";
    {
        // 14 records of about 0.9 MiB, each a leaderboard of 3000 entries.
        std::string entries;
        for (int i = 0; i < 3000; ++i) {
            if (i) entries += ',';
            entries +=
                R"({"mapValue":{"fields":{"user":{"mapValue":{"fields":{"id":{"stringValue":"user-)" +
                std::to_string(i) +
                R"("},"name":{"stringValue":"A player with a long display name"},"avatar":{"stringValue":"https://example.org/avatars/)" +
                std::to_string(i) + R"(.png"}}}},"scores":{"stringValue":")" +
                std::to_string(i * 7) + R"("}}}})";
        }
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(90, 0);  // 0.9 MiB bodies under the sanitizers
        for (int d = 0; d < 14; ++d) {
            std::string body = R"({"fields":{"name_en":{"stringValue":"app)" + std::to_string(d) +
                               R"("},"rank":{"arrayValue":{"values":[)" + entries + "]}}}}";
            auto r =
                c.Patch((docs + "/app/a" + std::to_string(d)).c_str(), body, "application/json");
            ASSERT_TRUE(r && r->status == 200) << (r ? r->body.substr(0, 300) : "no answer");
        }
    }
    const std::string queries[] = {
        R"({"structuredQuery":{"from":[{"collectionId":"app"}]}})",
        R"({"structuredQuery":{"from":[{"collectionId":"app"}],"select":{"fields":[{"fieldPath":"rank"}]}}})",
        R"({"structuredQuery":{"from":[{"collectionId":"app"}],"where":{"fieldFilter":{"field":{"fieldPath":"name_en"},"op":"GREATER_THAN","value":{"stringValue":""}}}}})",
    };
    auto run = [&](const std::string& q, std::size_t& bytes) {
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(30, 0);
        httplib::Request req;
        req.method = "POST";
        req.path = docs + ":runQuery";
        req.body = q;
        req.set_header("Content-Type", "application/json");
        req.content_receiver = [&bytes](const char*, std::size_t n, std::uint64_t, std::uint64_t) {
            bytes += n;
            return true;
        };
        auto r = c.send(req);
        return r && r->status == 200;
    };
    std::size_t warm = 0;
    for (const auto& q : queries) ASSERT_TRUE(run(q, warm));
    const long before = server.resident();

    std::atomic<bool> done{false};
    std::atomic<long> peak{before};
    std::thread sampler([&] {
        while (!done) {
            long now = server.resident();
            if (now > peak) peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::thread> clients;
    std::atomic<int> failures{0};
    std::atomic<std::size_t> received{0};
    for (int t = 0; t < 14; ++t) {
        clients.emplace_back([&, t] {
            std::size_t bytes = 0;
            if (!run(queries[t % 3], bytes)) ++failures;
            received += bytes;
        });
    }
    for (auto& c : clients) c.join();
    done = true;
    sampler.join();
    const long after = server.resident();
    EXPECT_EQ(failures, 0);
    EXPECT_GT(received.load(), 14u * 9u << 20) << "the answers were not whole";
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator keeps freed blocks in quarantine: resident
    // memory says nothing about the server's own.
    GTEST_SKIP() << "peak growth " << ((peak - before) >> 20) << " MiB under the sanitizer";
#endif
    EXPECT_LT(peak - before, 200l << 20) << "peak growth " << ((peak - before) >> 20) << " MiB";
    EXPECT_LT(after - before, 100l << 20) << "kept " << ((after - before) >> 20) << " MiB";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace docstore_test
