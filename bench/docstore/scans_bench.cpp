// Document reads beside scans, the query kinds that visit many documents,
// and the server's resident memory while twenty clients scan, for
// collections of 10,000 and 100,000 documents (and 1,000,000 with
// DOCSTORE_BENCH_LARGE=1 or --large). The server runs as its own process on
// a database file built beforehand, so its memory is its own;
// DOCSTORE_BENCH_SERVER names another build of it to compare. Prints one
// table per size.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "docstore/server.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kDocs = "/v1/projects/p/databases/(default)/documents";

// Fills a database file: `n` documents in "app" and n / 10 in "scores"
// collections below them, loaded in transactions of 20,000.
void build(const std::string& file, int n) {
    docstore::Options o;
    o.data_file = file;
    std::string error;
    auto service = docstore::Service::open(o, error);
    if (!service) {
        std::fprintf(stderr, "docstore: %s\n", error.c_str());
        std::exit(1);
    }
    std::vector<std::pair<std::string, std::string>> docs;
    auto flush = [&](const std::string& collection) {
        if (!docs.empty() && !service->import(collection, docs, error)) {
            std::fprintf(stderr, "import: %s\n", error.c_str());
            std::exit(1);
        }
        docs.clear();
    };
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        std::string id = "a";
        id += k;
        docs.emplace_back(
            id,
            R"({"name_en":{"stringValue":"app)" + k + R"("},"status":{"stringValue":")" +
                (i % 2 ? "publish" : "draft") + R"("},"n":{"integerValue":")" + k +
                R"("},"score":{"integerValue":")" +
                std::to_string(static_cast<long long>(i) * 7919 % 100003) +
                R"("},"tags":{"arrayValue":{"values":[{"stringValue":"t)" + std::to_string(i % 50) +
                R"("},{"stringValue":"all"}]}},"about":{"stringValue":"An app of the maker's catalogue, one of many, with a few words about it"}})");
        if (docs.size() == 20000) flush("app");
    }
    flush("app");
    // The group's documents sit below every tenth app, one each.
    for (int i = 0; i < n; i += 10) {
        std::string parent = "app/a";
        parent += std::to_string(i);
        parent += "/scores";
        docs.emplace_back("s", R"({"points":{"integerValue":")" + std::to_string(i % 1000) +
                                   R"("},"player":{"stringValue":"p)" + std::to_string(i) +
                                   R"("}})");
        flush(parent);
    }
}

class Server_process {
  public:
    explicit Server_process(const std::string& data_file) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* other = std::getenv("DOCSTORE_BENCH_SERVER");
        std::string exe = other && *other ? other : DOCSTORE_EXE;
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
    ~Server_process() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    int port() const { return port_; }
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

std::unique_ptr<httplib::Client> client(int port) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_read_timeout(120, 0);
    return c;
}

std::string structured(const std::string& body) {
    return R"({"structuredQuery":)" + body + "}";
}

std::string field_filter(const char* field, const char* op, const std::string& value) {
    return R"({"fieldFilter":{"field":{"fieldPath":")" + std::string(field) + R"("},"op":")" + op +
           R"(","value":)" + value + "}}";
}

struct Query_kind {
    const char* name;
    const char* verb;  // "runQuery", "runAggregationQuery" or "" for a list GET
    std::string body;  // or the GET path
};

std::vector<Query_kind> query_kinds() {
    const std::string app = R"("from":[{"collectionId":"app"}])";
    const std::string scores = R"("from":[{"collectionId":"scores","allDescendants":true}])";
    const std::string not_in =
        R"({"arrayValue":{"values":[{"stringValue":"app3"},{"stringValue":"app17"},{"stringValue":"app42"}]}})";
    auto count_of = [](const std::string& query) {
        return R"({"structuredAggregationQuery":{"structuredQuery":)" + query +
               R"(,"aggregations":[{"alias":"n","count":{}}]}})";
    };
    return {
        {"group, limit 10", "runQuery",
         structured("{" + scores + R"(,"where":)" +
                    field_filter("points", "GREATER_THAN_OR_EQUAL", R"({"integerValue":"500"})") +
                    R"(,"limit":10})")},
        {"group, all", "runQuery",
         structured("{" + scores + R"(,"where":)" +
                    field_filter("points", "GREATER_THAN_OR_EQUAL", R"({"integerValue":"500"})") +
                    "}")},
        {"!=, limit 10", "runQuery",
         structured("{" + app + R"(,"where":)" +
                    field_filter("status", "NOT_EQUAL", R"({"stringValue":"draft"})") +
                    R"(,"limit":10})")},
        {"not-in, limit 10", "runQuery",
         structured("{" + app + R"(,"where":)" + field_filter("name_en", "NOT_IN", not_in) +
                    R"(,"limit":10})")},
        {"count, all", "runAggregationQuery", count_of("{" + app + "}")},
        {"count, !=", "runAggregationQuery",
         count_of("{" + app + R"(,"where":)" +
                  field_filter("status", "NOT_EQUAL", R"({"stringValue":"draft"})") + "}")},
        {"list, first page", "", std::string(kDocs) + "/app?pageSize=20"},
    };
}

// The reads that visit every document: a sum over the collection (nothing
// held, nothing sent) and a != without limit (half the documents sent).
const std::vector<Query_kind>& scans() {
    static const std::vector<Query_kind> s = {
        {"sum", "runAggregationQuery",
         R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"app"}]},"aggregations":[{"alias":"s","sum":{"field":{"fieldPath":"score"}}}]}})"},
        {"!= all", "runQuery",
         structured(
             R"({"from":[{"collectionId":"app"}],"select":{"fields":[{"fieldPath":"n"}]},"where":)" +
             field_filter("status", "NOT_EQUAL", R"({"stringValue":"draft"})") + "}")},
    };
    return s;
}

int send(httplib::Client& c, const Query_kind& q) {
    httplib::Result r =
        q.verb[0] ? c.Post((std::string(kDocs) + ":" + q.verb).c_str(), q.body, "application/json")
                  : c.Get(q.body.c_str());
    return r ? r->status : -1;
}

struct Latency {
    double p50_ms = 0, p99_ms = 0, max_ms = 0;
    std::size_t count = 0;
};

Latency summary(std::vector<double> ms) {
    Latency l;
    if (ms.empty()) return l;
    std::sort(ms.begin(), ms.end());
    l.count = ms.size();
    l.p50_ms = ms[ms.size() / 2];
    l.p99_ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    l.max_ms = ms.back();
    return l;
}

// Document reads of random documents from one client for `seconds`.
Latency point_reads(int port, int n, double seconds) {
    auto c = client(port);
    std::mt19937 random(7);
    std::vector<double> ms;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        const std::string path = std::string(kDocs) + "/app/a" + std::to_string(random() % n);
        const auto start = Clock::now();
        auto r = c->Get(path.c_str());
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!r || r->status != 200) {
            std::fprintf(stderr, "a document read failed\n");
            break;
        }
    }
    return summary(std::move(ms));
}

// `clients` threads send the scans in turn until stopped.
class Scanners {
  public:
    Scanners(int port, int clients) {
        for (int i = 0; i < clients; ++i) {
            threads_.emplace_back([this, port, i] {
                auto c = client(port);
                for (std::size_t k = static_cast<std::size_t>(i); !stop_; ++k) {
                    int status = send(*c, scans()[k % scans().size()]);
                    (status == 200   ? done_
                     : status == 429 ? exhausted_
                     : status == 504 ? late_
                                     : failed_)++;
                }
            });
        }
    }
    ~Scanners() { stop(); }
    void stop() {
        stop_ = true;
        for (auto& t : threads_) t.join();
        threads_.clear();
    }
    // Answers, and failures: past the memory budget, past the time, other.
    std::string outcome() const {
        return std::to_string(done_) + " scans answered, " + std::to_string(exhausted_) +
               " RESOURCE_EXHAUSTED, " + std::to_string(late_) + " DEADLINE_EXCEEDED, " +
               std::to_string(failed_) + " other";
    }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<int> done_{0}, exhausted_{0}, late_{0}, failed_{0};
    std::vector<std::thread> threads_;
};

double median_ms(int port, const Query_kind& q, int& status) {
    auto c = client(port);
    std::vector<double> ms;
    const auto end = Clock::now() + std::chrono::milliseconds(600);
    while (ms.size() < 3 || (Clock::now() < end && ms.size() < 25)) {
        const auto start = Clock::now();
        status = send(*c, q);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (status != 200) break;
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void run(int n) {
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("docstore_scans_bench_" + std::to_string(::getpid()) + "_" + std::to_string(n));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "store.db").string();
    const auto built = Clock::now();
    build(file, n);
    const double build_s = std::chrono::duration<double>(Clock::now() - built).count();
    {
        Server_process server(file);
        if (server.port() <= 0) {
            std::fprintf(stderr, "the server did not start\n");
            std::exit(1);
        }
        const int port = server.port();
        std::printf("\n%d documents (and %d in the group), loaded in %.1f s\n", n, n / 10, build_s);

        // Warm the page cache and the readers.
        point_reads(port, n, 0.2);
        Latency alone = point_reads(port, n, 1.0);
        std::string scans_outcome;
        Latency beside;
        {
            Scanners eight(port, 8);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            beside = point_reads(port, n, 1.5);
            eight.stop();
            scans_outcome = eight.outcome();
        }
        std::printf("  %-34s %8s %8s %8s %7s\n", "document reads", "p50 ms", "p99 ms", "max ms",
                    "reads");
        std::printf("  %-34s %8.3f %8.3f %8.2f %7zu\n", "alone", alone.p50_ms, alone.p99_ms,
                    alone.max_ms, alone.count);
        std::printf("  %-34s %8.3f %8.3f %8.2f %7zu\n", "beside eight clients scanning",
                    beside.p50_ms, beside.p99_ms, beside.max_ms, beside.count);
        std::printf("    (%s)\n", scans_outcome.c_str());

        std::printf("  %-34s %10s\n", "query", "median ms");
        for (const Query_kind& q : query_kinds()) {
            int status = 0;
            double ms = median_ms(port, q, status);
            if (status == 200) {
                std::printf("  %-34s %10.2f\n", q.name, ms);
            } else {
                std::printf("  %-34s %10s (HTTP %d)\n", q.name, "failed", status);
            }
        }

        const long before = server.resident();
        long peak = before;
        {
            Scanners twenty(port, 20);
            const auto end = Clock::now() + std::chrono::milliseconds(n >= 1000000 ? 8000 : 2500);
            while (Clock::now() < end) {
                peak = std::max(peak, server.resident());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            twenty.stop();
            std::printf(
                "  resident memory: %ld MiB before, %ld MiB at most under twenty clients "
                "scanning\n    (%s)\n",
                before >> 20, peak >> 20, twenty.outcome().c_str());
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    bool large = false;
    if (const char* e = std::getenv("DOCSTORE_BENCH_LARGE")) large = std::strcmp(e, "0") != 0;
    for (int i = 1; i < argc; ++i) large = large || std::strcmp(argv[i], "--large") == 0;
    docstore::Options defaults;
    std::printf(
        "Scans run on %d scanning readers, each holding at most %zu MiB of documents to "
        "sort, so scans hold at most %zu MiB however many clients send them.\n",
        defaults.scan_threads, defaults.scan_memory_bytes >> 20,
        (static_cast<std::size_t>(defaults.scan_threads) * defaults.scan_memory_bytes) >> 20);
    std::printf("Cores: %u\n", std::thread::hardware_concurrency());
    run(10000);
    run(100000);
    if (large) run(1000000);
    return 0;
}
