// Reads that no index serves: they run beside the document reads without
// holding them up, within a budget of time and of memory.
#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

class ScansTest : public DocstoreTest {
  protected:
    // `count` documents in collection "big", with an index-served field "id".
    void fill(int count) {
        std::vector<std::pair<std::string, std::string>> docs;
        for (int i = 0; i < count; ++i) {
            std::string id = "d";
            id += std::to_string(i);
            docs.emplace_back(id, Json{{"id", integer(i)},
                                       {"n", integer(i % 1000)},
                                       {"tag", str(i % 2 ? "odd" : "even")},
                                       {"note", str("a document of the large collection, number " +
                                                    std::to_string(i))}}
                                      .dump());
        }
        client();
        std::string error;
        ASSERT_TRUE(server_->service()->import("big", docs, error)) << error;
    }
    static std::string query_body(const Json& where, const Json& extra = Json::object()) {
        Json q = {{"from", Json::array({{{"collectionId", "big"}}})}};
        if (!where.is_null()) q["where"] = where;
        for (const auto& [k, v] : extra.items()) q[k] = v;
        return Json{{"structuredQuery", q}}.dump();
    }
    static Json field_filter(const std::string& field, const std::string& op, const Json& value) {
        return {{"fieldFilter", {{"field", {{"fieldPath", field}}}, {"op", op}, {"value", value}}}};
    }
    std::unique_ptr<httplib::Client> new_client() {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        c->set_read_timeout(120, 0);
        return c;
    }
};

TEST_F(ScansTest, DocumentReadsCompleteWhileEightScansRun) {
    options_.threads = 8;
    options_.use_indexes = false;  // every query scans the collection
    // What is measured is the reads beside the scans, not the scans' budget:
    // eight of them on a busy machine under the sanitizers may take a minute.
    options_.scan_timeout_ms = 110000;
    fill(60000);
    const std::string scan = query_body(field_filter("tag", "EQUAL", str("none")));
    std::atomic<int> finished{0};
    std::vector<std::future<int>> scans;
    for (int i = 0; i < 8; ++i) {
        scans.push_back(std::async(std::launch::async, [&] {
            auto c = new_client();
            auto r = c->Post((std::string(kDocs) + ":runQuery").c_str(), scan, "application/json");
            ++finished;
            return r ? r->status : -1;
        }));
    }
    // Long enough for every scan to have its reader.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto reader = new_client();
    for (int i = 0; i < 5; ++i) {
        auto r = reader->Get((std::string(kDocs) + "/big/d" + std::to_string(i * 999)).c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    const int done_by_then = finished.load();
    for (auto& s : scans) EXPECT_EQ(s.get(), 200);
    EXPECT_EQ(done_by_then, 0) << "the reads waited for a scan to end";
}

TEST_F(ScansTest, ScansPastTheirBudgetFailAndIndexedReadsDoNot) {
    fill(20000);
    struct Case {
        const char* what;
        bool indexes;
        int timeout_ms;
        std::size_t memory;
        std::string verb;
        std::string body;
        int status;
        const char* error;
    };
    const std::size_t plenty = 256u << 20, little = 1u << 20;
    const std::string not_equal = query_body(field_filter("n", "NOT_EQUAL", integer(3)));
    const std::string count = Json{{"structuredAggregationQuery",
                                    {{"structuredQuery", Json::parse(not_equal)["structuredQuery"]},
                                     {"aggregations", Json::array({{{"count", Json::object()}}})}}}}
                                  .dump();
    // Without indexes every query scans, in name order: sorting by "n" needs
    // the matches held.
    const std::vector<Case> cases = {
        {"a scan within its budget", false, 60000, plenty, "runQuery", not_equal, 200, ""},
        {"a scan past its time", false, 1, plenty, "runQuery", not_equal, 504, "DEADLINE_EXCEEDED"},
        {"a scan that must hold too much to sort", false, 60000, little, "runQuery", not_equal, 429,
         "RESOURCE_EXHAUSTED"},
        {"the same scan with a limit", false, 60000, little, "runQuery",
         query_body(field_filter("n", "NOT_EQUAL", integer(3)), {{"limit", 5}}), 200, ""},
        {"a count over the same scan", false, 60000, little, "runAggregationQuery", count, 200, ""},
        {"an index range that must hold too much", true, 60000, little, "runQuery", not_equal, 429,
         "RESOURCE_EXHAUSTED"},
        {"an indexed equality", true, 1, little, "runQuery",
         query_body(field_filter("id", "EQUAL", integer(77))), 200, ""},
    };
    for (const Case& c : cases) {
        options_.use_indexes = c.indexes;
        options_.scan_timeout_ms = c.timeout_ms;
        options_.scan_memory_bytes = c.memory;
        restart();
        Reply r = post(":" + c.verb, c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.substr(0, 300);
        if (c.status != 200) {
            EXPECT_EQ(r.json().is_object() ? r.json()["error"]["status"] : Json(), c.error)
                << c.what;
        } else if (c.verb == "runAggregationQuery") {
            EXPECT_EQ(r.json()[0]["result"]["aggregateFields"]["field_1"], integer(19980))
                << r.body;
        }
    }
    // A list page reads no more than the page.
    options_.use_indexes = true;
    options_.scan_timeout_ms = 60000;
    options_.scan_memory_bytes = little;
    restart();
    Reply page = get("/big?pageSize=3");
    ASSERT_EQ(page.status, 200) << page.body.substr(0, 300);
    EXPECT_EQ(page.json()["documents"].size(), 3u);
    EXPECT_FALSE(page.json().value("nextPageToken", "").empty());
    Reply all = get("/big");
    EXPECT_EQ(all.status, 429) << "the whole listing must be held";
}

// A scan with a limit keeps only the first matches as it goes; it must
// answer what the indexes answer.
TEST_F(ScansTest, ALimitedScanAnswersWhatTheIndexesAnswer) {
    fill(5000);
    auto order = [](const char* field, const char* direction) {
        return Json::array({{{"field", {{"fieldPath", field}}}, {"direction", direction}}});
    };
    const std::vector<std::string> queries = {
        query_body(nullptr, {{"orderBy", order("n", "DESCENDING")}, {"limit", 5}, {"offset", 2}}),
        query_body(field_filter("n", "GREATER_THAN_OR_EQUAL", integer(500)),
                   {{"orderBy", order("n", "ASCENDING")}, {"limit", 7}}),
        query_body(field_filter("tag", "EQUAL", str("odd")),
                   {{"orderBy", order("note", "DESCENDING")}, {"limit", 4}}),
        query_body(field_filter("n", "NOT_EQUAL", integer(0)), {{"limit", 600}}),
    };
    auto names = [&](const std::string& body) {
        Reply r = post(":runQuery", body);
        EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
        std::vector<std::string> out;
        for (const Json& item : r.json())
            if (item.contains("document")) out.push_back(item["document"]["name"]);
        return out;
    };
    std::vector<std::vector<std::string>> indexed;
    for (const auto& q : queries) indexed.push_back(names(q));
    options_.use_indexes = false;
    restart();
    for (std::size_t i = 0; i < queries.size(); ++i) {
        EXPECT_FALSE(indexed[i].empty()) << queries[i];
        EXPECT_EQ(names(queries[i]), indexed[i]) << queries[i];
    }
}

TEST_F(ScansTest, TwentyConcurrentScansTakeTurnsAndAllAnswer) {
    options_.scan_threads = 2;
    fill(20000);
    const std::string scan = query_body(field_filter("n", "NOT_EQUAL", integer(3)), {{"limit", 3}});
    // The names each answer lists, or its error.
    std::vector<std::future<std::string>> scans;
    for (int i = 0; i < 20; ++i) {
        scans.push_back(std::async(std::launch::async, [&] {
            auto c = new_client();
            auto r = c->Post((std::string(kDocs) + ":runQuery").c_str(), scan, "application/json");
            if (!r || r->status != 200) return r ? r->body : std::string("no answer");
            std::string names;
            for (const Json& item : Json::parse(r->body))
                names += item["document"]["name"].get<std::string>() + " ";
            return names;
        }));
    }
    std::set<std::string> answers;
    for (auto& s : scans) answers.insert(s.get());
    ASSERT_EQ(answers.size(), 1u) << "the scans answered differently: " << *answers.begin();
    const std::string& names = *answers.begin();
    EXPECT_EQ(std::count(names.begin(), names.end(), ' '), 3) << names;
}

}  // namespace
}  // namespace docstore_test
