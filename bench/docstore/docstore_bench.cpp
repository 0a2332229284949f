// Document reads and queries over loopback with keep-alive clients, for
// collections of 100, 10,000 and 100,000 documents and 1 or 8 clients, each
// beside a trivial cpp-httplib handler measured in the same run. Prints the
// ratios the server is held to at the end.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "docstore/server.hpp"

namespace {

constexpr const char* kDocs = "/v1/projects/p/databases/(default)/documents";
const int kSizes[] = {100, 10000, 100000};

// A document server on a file database, filled through the library in one
// transaction.
struct Store_fixture {
    std::filesystem::path dir;
    std::unique_ptr<docstore::Server> server;

    explicit Store_fixture(int documents) {
        dir = std::filesystem::temp_directory_path() /
              ("docstore_bench_" + std::to_string(::getpid()) + "_" + std::to_string(documents));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        docstore::Options o;
        o.data_file = (dir / "store.db").string();
        server = std::make_unique<docstore::Server>(o);
        std::string error;
        if (!server->start(error)) {
            std::fprintf(stderr, "docstore: %s\n", error.c_str());
            std::abort();
        }
        std::vector<std::pair<std::string, std::string>> docs;
        docs.reserve(static_cast<std::size_t>(documents));
        for (int i = 0; i < documents; ++i) {
            const std::string n = std::to_string(i);
            docs.emplace_back(
                "a" + n,
                R"({"name_en":{"stringValue":"app)" + n + R"("},"status":{"stringValue":")" +
                    (i % 2 ? "publish" : "draft") + R"("},"n":{"integerValue":")" + n +
                    R"("},"score":{"integerValue":")" + std::to_string(i * 7919 % 100003) +
                    R"("},"tags":{"arrayValue":{"values":[{"stringValue":"t)" +
                    std::to_string(i % 50) +
                    R"("},{"stringValue":"all"}]}},"rank":{"arrayValue":{"values":[{"mapValue":{"fields":{"user":{"mapValue":{"fields":{"name":{"stringValue":"player"}}}},"scores":{"stringValue":"10"}}}}]}}})");
        }
        if (!server->service()->import("app", docs, error)) {
            std::fprintf(stderr, "import: %s\n", error.c_str());
            std::abort();
        }
    }
    ~Store_fixture() {
        server.reset();
        std::filesystem::remove_all(dir);
    }
};

// The floor: a handler that answers a fixed small body.
struct Trivial_fixture {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    Trivial_fixture() {
        http.set_tcp_nodelay(true);
        http.new_task_queue = [] { return new httplib::ThreadPool(16); };
        const std::string body =
            R"({"name":"projects/p/databases/(default)/documents/app/a1","fields":{}})";
        http.Get(".*", [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/json");
        });
        http.Post(".*", [body](const httplib::Request&, httplib::Response& res) {
            res.set_content("[" + body + "]", "application/json");
        });
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Trivial_fixture() {
        http.stop();
        thread.join();
    }
};

std::unique_ptr<httplib::Client> client(int port) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_read_timeout(30, 0);
    return c;
}

std::string query(const std::string& where_and_order) {
    return R"({"structuredQuery":{"from":[{"collectionId":"app"}],)" + where_and_order +
           R"(,"limit":10}})";
}

std::string field_filter(const char* field, const char* op, const std::string& value) {
    return R"("where":{"fieldFilter":{"field":{"fieldPath":")" + std::string(field) +
           R"("},"op":")" + op + R"(","value":)" + value + "}}";
}

const std::map<std::string, std::string>& queries() {
    static const std::map<std::string, std::string> q = {
        {"equal", query(field_filter("status", "EQUAL", R"({"stringValue":"publish"})"))},
        {"range", query(field_filter("n", "GREATER_THAN_OR_EQUAL", R"({"integerValue":"50"})"))},
        {"in",
         query(field_filter(
             "name_en", "IN",
             R"({"arrayValue":{"values":[{"stringValue":"app3"},{"stringValue":"app17"},{"stringValue":"app42"},{"stringValue":"app99"}]}})"))},
        {"array_contains",
         query(field_filter("tags", "ARRAY_CONTAINS", R"({"stringValue":"t7"})"))},
        {"order_by",
         query(R"("orderBy":[{"field":{"fieldPath":"score"},"direction":"DESCENDING"}])")},
    };
    return q;
}

void run_gets(benchmark::State& state, int port, const std::string& path) {
    auto c = client(port);
    for (auto _ : state) {
        auto r = c->Get(path.c_str());
        if (!r || r->status != 200) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(r->body.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void run_posts(benchmark::State& state, int port, const std::string& path,
               const std::string& body) {
    auto c = client(port);
    for (auto _ : state) {
        auto r = c->Post(path.c_str(), body, "application/json");
        if (!r || r->status != 200) {
            state.SkipWithError("query failed");
            break;
        }
        benchmark::DoNotOptimize(r->body.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// Keeps each run's rate (items per second of real time), by name.
class Rate_reporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end() && !run.error_occurred)
                rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string name(const std::string& what, int threads) {
    return what + "/real_time/threads:" + std::to_string(threads);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Trivial_fixture trivial;
    std::map<int, std::unique_ptr<Store_fixture>> stores;
    for (int n : kSizes) stores[n] = std::make_unique<Store_fixture>(n);

    const int thread_counts[] = {1, 8};
    for (int threads : thread_counts) {
        benchmark::RegisterBenchmark(
            "trivial_get",
            [&](benchmark::State& s) { run_gets(s, trivial.port, std::string(kDocs) + "/app/a1"); })
            ->Threads(threads)
            ->UseRealTime();
        benchmark::RegisterBenchmark("trivial_post",
                                     [&](benchmark::State& s) {
                                         run_posts(s, trivial.port,
                                                   std::string(kDocs) + ":runQuery", "{}");
                                     })
            ->Threads(threads)
            ->UseRealTime();
        for (int n : kSizes) {
            const int port = stores[n]->server->port();
            benchmark::RegisterBenchmark(
                ("get/" + std::to_string(n)).c_str(),
                [port, n](benchmark::State& s) {
                    run_gets(s, port, std::string(kDocs) + "/app/a" + std::to_string(n / 2 + 1));
                })
                ->Threads(threads)
                ->UseRealTime();
            for (const auto& [kind, body] : queries()) {
                benchmark::RegisterBenchmark(("query_" + kind + "/" + std::to_string(n)).c_str(),
                                             [port, body = body](benchmark::State& s) {
                                                 run_posts(s, port,
                                                           std::string(kDocs) + ":runQuery", body);
                                             })
                    ->Threads(threads)
                    ->UseRealTime();
            }
        }
    }
    Rate_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto rate = [&](const std::string& what, int threads) {
        auto it = reporter.rates.find(name(what, threads));
        return it == reporter.rates.end() ? 0.0 : it->second;
    };
    std::printf("\nRatios (cores: %u)\n", std::thread::hardware_concurrency());
    for (int threads : thread_counts) {
        for (int n : kSizes) {
            double trivial_rate = rate("trivial_get", threads);
            double r = rate("get/" + std::to_string(n), threads);
            std::printf(
                "  reads, %d client(s), %6d documents: %.2f of the trivial handler's rate\n",
                threads, n, trivial_rate > 0 ? r / trivial_rate : 0.0);
        }
    }
    for (const auto& [kind, body] : queries()) {
        for (int threads : thread_counts) {
            double small = rate("query_" + kind + "/100", threads);
            double large = rate("query_" + kind + "/100000", threads);
            double trivial_rate = rate("trivial_post", threads);
            std::printf(
                "  query %-14s %d client(s): cost at 100,000 / at 100 documents = %.2f; rate at "
                "100,000 = %.2f of the trivial handler's\n",
                kind.c_str(), threads, large > 0 ? small / large : 0.0,
                trivial_rate > 0 ? large / trivial_rate : 0.0);
        }
        for (int n : kSizes) {
            double one = rate("query_" + kind + "/" + std::to_string(n), 1);
            double eight = rate("query_" + kind + "/" + std::to_string(n), 8);
            std::printf("  query %-14s %6d documents: 8 clients / 1 client = %.2f\n", kind.c_str(),
                        n, one > 0 ? eight / one : 0.0);
        }
    }
    benchmark::Shutdown();
    return 0;
}
