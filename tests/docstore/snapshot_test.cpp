// Reads at one time: read-only transactions, answers that stream while a
// commit lands, and read times within the last hour.
#include <future>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

class SnapshotTest : public DocstoreTest {
  protected:
    Reply commit(const Json& writes) { return call("commit", {{"writes", writes}}); }
    static Json query_of(const std::string& collection, const Json& where = nullptr) {
        Json q = {{"from", Json::array({{{"collectionId", collection}}})}};
        if (!where.is_null()) q["where"] = where;
        return q;
    }
    static Json equal(const std::string& field, const Json& value) {
        return {{"fieldFilter",
                 {{"field", {{"fieldPath", field}}}, {"op", "EQUAL"}, {"value", value}}}};
    }
    // The value of `field` of every document of a runQuery answer, by name.
    static std::map<std::string, Json> values(const Json& answer, const std::string& field) {
        std::map<std::string, Json> out;
        for (const Json& item : answer) {
            if (item.contains("document"))
                out[item["document"]["name"]] = item["document"]["fields"].value(field, Json());
        }
        return out;
    }
};

TEST_F(SnapshotTest, AReadOnlyTransactionReadsOneSnapshot) {
    ASSERT_EQ(patch("/c/a", doc({{"v", integer(1)}})).status, 200);
    ASSERT_EQ(patch("/c/b", doc({{"v", integer(1)}})).status, 200);
    Reply begun = call("beginTransaction", {{"options", {{"readOnly", Json::object()}}}});
    ASSERT_EQ(begun.status, 200) << begun.body;
    const std::string t = begun.json()["transaction"];

    // One commit changes both documents, and a third appears.
    ASSERT_EQ(
        commit(Json::array({update("c/a", {{"v", integer(2)}}), update("c/b", {{"v", integer(2)}}),
                            update("c/new", {{"v", integer(2)}})}))
            .status,
        200);

    Reply got = call(
        "batchGet", {{"documents", {name("c/a"), name("c/b"), name("c/new")}}, {"transaction", t}});
    ASSERT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(got.json()[0]["found"]["fields"]["v"], integer(1));
    EXPECT_EQ(got.json()[1]["found"]["fields"]["v"], integer(1));
    EXPECT_EQ(got.json()[2]["missing"], name("c/new"));

    Reply q = call("runQuery", {{"structuredQuery", query_of("c")}, {"transaction", t}});
    ASSERT_EQ(q.status, 200) << q.body;
    EXPECT_EQ(values(q.json(), "v"),
              (std::map<std::string, Json>{{name("c/a"), integer(1)}, {name("c/b"), integer(1)}}));
    Reply indexed = call("runQuery", {{"structuredQuery", query_of("c", equal("v", integer(2)))},
                                      {"transaction", t}});
    ASSERT_EQ(indexed.status, 200) << indexed.body;
    EXPECT_TRUE(values(indexed.json(), "v").empty()) << indexed.body;

    Reply sum =
        call("runAggregationQuery",
             {{"structuredAggregationQuery",
               {{"structuredQuery", query_of("c")},
                {"aggregations",
                 Json::array({{{"alias", "s"}, {"sum", {{"field", {{"fieldPath", "v"}}}}}}})}}},
              {"transaction", t}});
    ASSERT_EQ(sum.status, 200) << sum.body;
    EXPECT_EQ(sum.json()[0]["result"]["aggregateFields"]["s"], integer(2));

    Reply one = get("/c/a?transaction=" + httplib::detail::encode_query_param(t));
    ASSERT_EQ(one.status, 200) << one.body;
    EXPECT_EQ(one.json()["fields"]["v"], integer(1));
    Reply list = get("/c?transaction=" + httplib::detail::encode_query_param(t));
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(list.json()["documents"].size(), 2u) << list.body;

    // Outside the transaction the commit is whole.
    EXPECT_EQ(get("/c/a").json()["fields"]["v"], integer(2));
    EXPECT_EQ(get("/c/new").status, 200);
    EXPECT_EQ(call("commit", {{"transaction", t}}).status, 200);
}

// An answer larger than the socket buffers streams while the client reads
// slowly; a commit that lands meanwhile changes its first and last document.
TEST_F(SnapshotTest, AStreamingAnswerIsOneSnapshotWhileACommitLands) {
    constexpr int kCount = 1500;
    const std::string filler(16000, 'f');
    std::vector<std::pair<std::string, std::string>> docs;
    for (int i = 0; i < kCount; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "d%04d", i);
        docs.emplace_back(id, Json{{"v", integer(1)}, {"pad", str(filler)}}.dump());
    }
    client();
    std::string error;
    ASSERT_TRUE(server_->service()->import("big", docs, error)) << error;
    Json names = Json::array();
    for (const auto& d : docs) names.push_back(name("big/" + d.first));

    struct Case {
        const char* verb;
        Json body;
        const char* item;  // member of each element that holds the document
    };
    const std::vector<Case> cases = {
        {"runQuery", {{"structuredQuery", query_of("big")}}, "document"},
        {"batchGet", {{"documents", names}}, "found"},
    };
    int round = 1;
    for (const Case& c : cases) {
        const Json before = integer(round), after = integer(round + 1);
        ++round;
        httplib::Client reader("127.0.0.1", server_->port());
        reader.set_read_timeout(30, 0);
        httplib::Request req;
        req.method = "POST";
        req.path = std::string(kDocs) + ":" + c.verb;
        req.body = c.body.dump();
        req.set_header("Content-Type", "application/json");
        std::string body;
        bool committed = false;
        req.content_receiver = [&](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
            body.append(data, n);
            if (!committed) {
                committed = true;
                Reply w = commit(
                    Json::array({update("big/d0000", {{"v", after}, {"pad", str(filler)}}),
                                 update("big/d1499", {{"v", after}, {"pad", str(filler)}})}));
                EXPECT_EQ(w.status, 200) << w.body;
            }
            return true;
        };
        auto r = reader.send(req);
        ASSERT_TRUE(r) << c.verb;
        ASSERT_EQ(r->status, 200) << c.verb;
        ASSERT_TRUE(committed);
        Json answer = Json::parse(body, nullptr, false);
        ASSERT_EQ(answer.size(), static_cast<std::size_t>(kCount)) << c.verb;
        EXPECT_EQ(answer.front()[c.item]["fields"]["v"], before) << c.verb;
        EXPECT_EQ(answer.back()[c.item]["fields"]["v"], before)
            << c.verb << ": the answer saw half of a commit";
        EXPECT_EQ(get("/big/d1499").json()["fields"]["v"], after);
        // Later answers see the commit whole.
        ASSERT_EQ(commit(Json::array({update("big/d0000", {{"v", after}, {"pad", str(filler)}}),
                                      update("big/d1499", {{"v", after}, {"pad", str(filler)}})}))
                      .status,
                  200);
    }
}

TEST_F(SnapshotTest, ReadTimesWithinTheLastHourAreServed) {
    Reply earlier = patch("/o/z", doc({}));
    ASSERT_EQ(earlier.status, 200);
    const std::string t0 = earlier.json()["updateTime"];
    Reply first = patch("/h/x", doc({{"v", integer(1)}}));
    ASSERT_EQ(first.status, 200);
    const std::string t1 = first.json()["updateTime"];
    Reply second = patch("/h/x", doc({{"v", integer(2)}}));
    ASSERT_EQ(second.status, 200);
    const std::string t2 = second.json()["updateTime"];
    ASSERT_EQ(patch("/h/y", doc({{"v", integer(2)}})).status, 200);
    ASSERT_EQ(del("/h/x").status, 200);
    const std::string long_before = "2000-01-01T00:00:00Z";

    auto run_query_at = [&](const std::string& at, const Json& where) {
        Reply r = call("runQuery", {{"structuredQuery", query_of("h", where)}, {"readTime", at}});
        EXPECT_EQ(r.status, 200) << r.body;
        return values(r.json(), "v");
    };
    using Values = std::map<std::string, Json>;
    // Each read time gives the documents as they were then.
    EXPECT_EQ(run_query_at(t0, nullptr), Values{});
    EXPECT_EQ(run_query_at(t1, nullptr), (Values{{name("h/x"), integer(1)}}));
    EXPECT_EQ(run_query_at(t2, nullptr), (Values{{name("h/x"), integer(2)}}));
    EXPECT_EQ(run_query_at(t1, equal("v", integer(1))), (Values{{name("h/x"), integer(1)}}));
    EXPECT_EQ(run_query_at(t1, equal("v", integer(2))), Values{});
    EXPECT_EQ(run_query_at(t2, equal("v", integer(2))), (Values{{name("h/x"), integer(2)}}));

    Reply got = get("/h/x?readTime=" + t1);
    ASSERT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(got.json()["fields"]["v"], integer(1));
    EXPECT_EQ(got.json()["updateTime"], t1);
    EXPECT_EQ(get("/h/x").status, 404) << "deleted now";

    Reply batch = call("batchGet", {{"documents", {name("h/x"), name("h/y")}}, {"readTime", t2}});
    ASSERT_EQ(batch.status, 200) << batch.body;
    EXPECT_EQ(batch.json()[0]["found"]["fields"]["v"], integer(2));
    EXPECT_EQ(batch.json()[1]["missing"], name("h/y")) << "written after t2";
    EXPECT_EQ(batch.json()[0]["readTime"], t2);

    Reply count =
        call("runAggregationQuery",
             {{"structuredAggregationQuery",
               {{"structuredQuery", query_of("h")},
                {"aggregations", Json::array({{{"alias", "n"}, {"count", Json::object()}}})}}},
              {"readTime", t2}});
    ASSERT_EQ(count.status, 200) << count.body;
    EXPECT_EQ(count.json()[0]["result"]["aggregateFields"]["n"], integer(1));

    Reply ro = call("beginTransaction", {{"options", {{"readOnly", {{"readTime", t1}}}}}});
    ASSERT_EQ(ro.status, 200) << ro.body;
    Reply in_txn =
        call("batchGet", {{"documents", {name("h/x")}}, {"transaction", ro.json()["transaction"]}});
    EXPECT_EQ(in_txn.json()[0]["found"]["fields"]["v"], integer(1)) << in_txn.body;

    // Versions outlive a restart of the server.
    restart();
    EXPECT_EQ(get("/h/x?readTime=" + t1).json()["fields"]["v"], integer(1));
    EXPECT_EQ(run_query_at(t2, nullptr), (Values{{name("h/x"), integer(2)}}));

    // Before the document was made, and out of reach.
    EXPECT_EQ(get("/h/x?readTime=" + t0).status, 404);
    EXPECT_EQ(get("/h/x?readTime=" + long_before).status, 400);
    EXPECT_EQ(get("/h/x?readTime=" + long_before).json()["error"]["status"], "FAILED_PRECONDITION");
    Reply long_ago =
        call("beginTransaction", {{"options", {{"readOnly", {{"readTime", long_before}}}}}});
    EXPECT_EQ(long_ago.status, 400);
    EXPECT_EQ(long_ago.json()["error"]["status"], "FAILED_PRECONDITION");
}

}  // namespace
}  // namespace docstore_test
