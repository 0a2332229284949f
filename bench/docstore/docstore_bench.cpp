// Round trips to the document server over loopback with a keep-alive client:
// one document read, and the leaderboard-style query over a collection.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "docstore/server.hpp"

namespace {

constexpr const char* kDocs = "/v1/projects/p/databases/(default)/documents";

struct Fixture {
    docstore::Server server{docstore::Options{}};
    std::unique_ptr<httplib::Client> client;

    explicit Fixture(int documents) {
        if (!server.start()) std::abort();
        client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);
        for (int i = 0; i < documents; ++i) {
            nlohmann::json rank = nlohmann::json::array();
            for (int r = 0; r < 20; ++r) {
                rank.push_back(
                    {{"mapValue",
                      {{"fields",
                        {{"user",
                          {{"mapValue", {{"fields", {{"name", {{"stringValue", "player"}}}}}}}}},
                         {"scores", {{"stringValue", std::to_string(r * 10)}}}}}}}});
            }
            nlohmann::json doc = {{"fields",
                                   {{"name_en", {{"stringValue", "app" + std::to_string(i)}}},
                                    {"status", {{"stringValue", "publish"}}},
                                    {"rank", {{"arrayValue", {{"values", rank}}}}}}}};
            auto r = client->Patch((std::string(kDocs) + "/app/a" + std::to_string(i)).c_str(),
                                   doc.dump(), "application/json");
            if (!r || r->status != 200) std::abort();
        }
    }
};

void BM_GetDocument(benchmark::State& state) {
    Fixture f(1);
    const std::string path = std::string(kDocs) + "/app/a0";
    for (auto _ : state) {
        auto r = f.client->Get(path.c_str());
        if (!r || r->status != 200) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r->body.data());
    }
}
BENCHMARK(BM_GetDocument)->UseRealTime();

void BM_RunQuery(benchmark::State& state) {
    const int documents = static_cast<int>(state.range(0));
    Fixture f(documents);
    const std::string path = std::string(kDocs) + ":runQuery";
    const std::string body =
        R"({"structuredQuery":{"from":[{"collectionId":"app"}],"select":{"fields":[{"fieldPath":"rank"}]},)"
        R"("where":{"compositeFilter":{"op":"AND","filters":[{"fieldFilter":{"field":{"fieldPath":"name_en"},)"
        R"("op":"EQUAL","value":{"stringValue":"app0"}}}]}},"limit":1}})";
    for (auto _ : state) {
        auto r = f.client->Post(path.c_str(), body, "application/json");
        if (!r || r->status != 200) state.SkipWithError("query failed");
        benchmark::DoNotOptimize(r->body.data());
    }
    state.counters["documents"] = documents;
}
BENCHMARK(BM_RunQuery)->Arg(1)->Arg(100)->UseRealTime();

}  // namespace
