// Commit with transforms, transactions, batch reads, aggregation and listing.
#include <future>
#include <thread>
#include <vector>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

class CallsTest : public DocstoreTest {
  protected:
    static Json transform(const std::string& path, const Json& transforms) {
        return {{"transform", {{"document", name(path)}, {"fieldTransforms", transforms}}}};
    }
    Reply commit(const Json& writes, const std::string& transaction = "") {
        Json body = {{"writes", writes}};
        if (!transaction.empty()) body["transaction"] = transaction;
        return call("commit", body);
    }
    std::string begin_transaction(const Json& options = Json::object()) {
        Json body = Json::object();
        if (!options.empty()) body["options"] = options;
        Reply r = call("beginTransaction", body);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().value("transaction", "");
    }
    Json fields_of(const std::string& path) { return get("/" + path).json()["fields"]; }
    static Json arr(std::initializer_list<Json> values) {
        Json list = Json::array();
        for (const Json& v : values) list.push_back(v);
        return {{"arrayValue", {{"values", list}}}};
    }
    static Json dbl(double d) { return {{"doubleValue", d}}; }
};

TEST_F(CallsTest, CommitAppliesAllWritesTogetherOrNone) {
    ASSERT_EQ(patch("/c/keep", doc({{"v", str("old")}})).status, 200);
    Reply ok = commit(Json::array({update("c/a", {{"v", integer(1)}}),
                                   update("c/keep", {{"w", str("x")}}),
                                   {{"delete", name("c/gone")}}}));
    ASSERT_EQ(ok.status, 200) << ok.body;
    Json answer = ok.json();
    ASSERT_EQ(answer["writeResults"].size(), 3u);
    EXPECT_EQ(answer["writeResults"][0]["updateTime"], answer["commitTime"]);
    EXPECT_FALSE(answer["writeResults"][2].contains("updateTime")) << "a delete has no update time";
    EXPECT_EQ(fields_of("c/keep"), Json({{"w", str("x")}}));

    // The second write's precondition fails: the first does not land either.
    Reply refused =
        commit(Json::array({update("c/a", {{"v", integer(2)}}),
                            {{"update", {{"name", name("c/new")}, {"fields", Json::object()}}},
                             {"currentDocument", {{"exists", true}}}}}));
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.json()["error"]["status"], "NOT_FOUND");
    EXPECT_EQ(fields_of("c/a"), Json({{"v", integer(1)}}));
    EXPECT_EQ(get("/c/new").status, 404);

    Reply exists =
        commit(Json::array({{{"update", {{"name", name("c/a")}, {"fields", Json::object()}}},
                             {"currentDocument", {{"exists", false}}}}}));
    EXPECT_EQ(exists.status, 409);
    EXPECT_EQ(exists.json()["error"]["status"], "ALREADY_EXISTS");
    Reply stale =
        commit(Json::array({{{"update", {{"name", name("c/a")}, {"fields", Json::object()}}},
                             {"currentDocument", {{"updateTime", "2001-01-01T00:00:00Z"}}}}}));
    EXPECT_EQ(stale.status, 400);
    EXPECT_EQ(stale.json()["error"]["status"], "FAILED_PRECONDITION");
    EXPECT_EQ(fields_of("c/a"), Json({{"v", integer(1)}}));
}

// A transaction of the web client checks what it read and did not write
// with "verify" writes: only their precondition counts, with the rest.
TEST_F(CallsTest, VerifyWritesCheckTheirPreconditionWithTheCommit) {
    Reply source = patch("/v/source", doc({{"v", integer(5)}}));
    ASSERT_EQ(source.status, 200);
    const std::string read_time = source.json()["updateTime"];
    Reply old = patch("/v/changed", doc({{"v", integer(1)}}));
    ASSERT_EQ(old.status, 200);
    const std::string stale_time = old.json()["updateTime"];
    ASSERT_EQ(patch("/v/changed", doc({{"v", integer(2)}})).status, 200);
    auto verify = [](const std::string& path, const Json& pre) {
        return Json{{"verify", name(path)}, {"currentDocument", pre}};
    };
    struct Case {
        const char* what;
        Json check;
        int status;  // of the commit; 200: the update beside it lands
        const char* error;
    };
    const Case cases[] = {
        {"the version read", verify("v/source", {{"updateTime", read_time}}), 200, ""},
        {"a document that exists", verify("v/source", {{"exists", true}}), 200, ""},
        {"a document still missing", verify("v/none", {{"exists", false}}), 200, ""},
        {"a version since replaced", verify("v/changed", {{"updateTime", stale_time}}), 400,
         "FAILED_PRECONDITION"},
        {"a missing document read as present", verify("v/none", {{"exists", true}}), 404,
         "NOT_FOUND"},
        {"a document created since it was missing", verify("v/source", {{"exists", false}}), 409,
         "ALREADY_EXISTS"},
        {"a version of a missing document", verify("v/none", {{"updateTime", read_time}}), 400,
         "FAILED_PRECONDITION"},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string copy = "v/copy" + std::to_string(serial++);
        Reply r = commit(Json::array({update(copy, {{"v", integer(10)}}), c.check}));
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 200) {
            ASSERT_EQ(r.json()["writeResults"].size(), 2u) << r.body;
            EXPECT_EQ(fields_of(copy)["v"], integer(10));
        } else {
            EXPECT_EQ(r.json()["error"]["status"], c.error) << r.body;
            EXPECT_EQ(get("/" + copy).status, 404) << "nothing of a failed commit lands";
        }
    }
    // A verify changes nothing and answers the version it found.
    Reply r = commit(Json::array({verify("v/source", {{"updateTime", read_time}})}));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["writeResults"][0]["updateTime"], read_time);
    EXPECT_EQ(get("/v/source").json()["updateTime"], read_time);
    EXPECT_EQ(get("/v/none").status, 404);

    // In a transaction too; and it takes no mask or transforms.
    std::string t = begin_transaction();
    Reply in_txn = commit(Json::array({verify("v/source", {{"exists", true}})}), t);
    EXPECT_EQ(in_txn.status, 200) << in_txn.body;
    Json masked = verify("v/source", {{"exists", true}});
    masked["updateMask"] = {{"fieldPaths", Json::array({"v"})}};
    EXPECT_EQ(commit(Json::array({masked})).status, 400);
    EXPECT_EQ(commit(Json::array({{{"verify", 7}}})).status, 400);
}

TEST_F(CallsTest, UpdateMaskAndTransformsInOneWrite) {
    ASSERT_EQ(patch("/c/d", doc({{"a", integer(1)}, {"b", integer(2)}, {"n", integer(10)}})).status,
              200);
    Json w = update("c/d", {{"a", integer(5)}, {"z", str("ignored")}});
    w["updateMask"] = {{"fieldPaths", {"a", "b"}}};
    w["updateTransforms"] = Json::array({{{"fieldPath", "n"}, {"increment", integer(5)}},
                                         {{"fieldPath", "t"}, {"setToServerValue", 1}}});
    Reply r = commit(Json::array({w}));
    ASSERT_EQ(r.status, 200) << r.body;
    Json results = r.json()["writeResults"][0]["transformResults"];
    EXPECT_EQ(results[0], integer(15));
    EXPECT_EQ(results[1]["timestampValue"], r.json()["commitTime"]);
    Json f = fields_of("c/d");
    EXPECT_EQ(f["a"], integer(5));
    EXPECT_FALSE(f.contains("b")) << "a masked field missing from the body is deleted";
    EXPECT_FALSE(f.contains("z"));
    EXPECT_EQ(f["n"], integer(15));
    EXPECT_EQ(f["t"]["timestampValue"], r.json()["commitTime"]);
}

TEST_F(CallsTest, FieldTransformsFollowTheServiceRules) {
    ASSERT_EQ(patch("/c/t", doc({{"i", integer(9223372036854775800)},
                                 {"d", dbl(1.5)},
                                 {"s", str("text")},
                                 {"m", integer(3)},
                                 {"tags", arr({str("a"), integer(1), str("a")})}}))
                  .status,
              200);
    struct Case {
        const char* what;
        Json transform;
        Json result;     // transform result
        Json field;      // the stored field afterwards
        const char* at;  // which field
    };
    const Case cases[] = {
        {"integer overflow saturates",
         {{"fieldPath", "i"}, {"increment", integer(100)}},
         integer(9223372036854775807),
         integer(9223372036854775807),
         "i"},
        {"integer and double add as doubles",
         {{"fieldPath", "d"}, {"increment", integer(1)}},
         dbl(2.5),
         dbl(2.5),
         "d"},
        {"a non-number is replaced",
         {{"fieldPath", "s"}, {"increment", integer(4)}},
         integer(4),
         integer(4),
         "s"},
        {"a missing field is set",
         {{"fieldPath", "new"}, {"increment", dbl(0.5)}},
         dbl(0.5),
         dbl(0.5),
         "new"},
        {"maximum keeps the larger",
         {{"fieldPath", "m"}, {"maximum", dbl(2.0)}},
         integer(3),
         integer(3),
         "m"},
        {"maximum takes a larger double",
         {{"fieldPath", "m"}, {"maximum", dbl(3.5)}},
         dbl(3.5),
         dbl(3.5),
         "m"},
        {"minimum takes the smaller",
         {{"fieldPath", "m"}, {"minimum", integer(-1)}},
         integer(-1),
         integer(-1),
         "m"},
        {"equal minimum keeps the stored value",
         {{"fieldPath", "m"}, {"minimum", dbl(-1.0)}},
         integer(-1),
         integer(-1),
         "m"},
        {"append adds only missing elements",
         {{"fieldPath", "tags"},
          {"appendMissingElements", {{"values", Json::array({dbl(1.0), str("b"), str("b")})}}}},
         Json{{"nullValue", nullptr}},
         arr({str("a"), integer(1), str("a"), str("b")}),
         "tags"},
        {"remove takes every equal element",
         {{"fieldPath", "tags"}, {"removeAllFromArray", {{"values", Json::array({str("a")})}}}},
         Json{{"nullValue", nullptr}},
         arr({integer(1), str("b")}),
         "tags"},
        {"remove on a non-array leaves an empty array",
         {{"fieldPath", "s"}, {"removeAllFromArray", {{"values", Json::array({str("a")})}}}},
         Json{{"nullValue", nullptr}},
         Json{{"arrayValue", Json::object()}},
         "s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = commit(Json::array({transform("c/t", Json::array({c.transform}))}));
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json()["writeResults"][0]["transformResults"][0], c.result);
        EXPECT_EQ(fields_of("c/t")[c.at], c.field);
    }
    // Operands of the wrong kind are refused.
    EXPECT_EQ(commit(Json::array({transform(
                         "c/t", Json::array({{{"fieldPath", "m"}, {"increment", str("1")}}}))}))
                  .status,
              400);
    EXPECT_EQ(commit(Json::array({transform(
                         "c/t", Json::array({{{"fieldPath", "m"}, {"setToServerValue", "NOW"}}}))}))
                  .status,
              400);
}

TEST_F(CallsTest, TransactionsAbortWhenAReadDocumentChanged) {
    ASSERT_EQ(patch("/c/x", doc({{"v", integer(1)}})).status, 200);
    std::string t = begin_transaction();
    ASSERT_FALSE(t.empty());
    Reply read =
        call("batchGet", {{"documents", {name("c/x"), name("c/missing")}}, {"transaction", t}});
    ASSERT_EQ(read.status, 200) << read.body;
    Json items = read.json();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["found"]["fields"]["v"], integer(1));
    EXPECT_EQ(items[1]["missing"], name("c/missing"));
    EXPECT_TRUE(items[0].contains("readTime"));

    // Another writer changes the document in between.
    ASSERT_EQ(patch("/c/x", doc({{"v", integer(2)}})).status, 200);
    Reply late = commit(Json::array({update("c/x", {{"v", integer(10)}})}), t);
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.json()["error"]["status"], "ABORTED");
    EXPECT_EQ(fields_of("c/x")["v"], integer(2));
    EXPECT_EQ(commit(Json::array(), t).status, 400) << "an aborted transaction is gone";

    // A document created where the transaction saw none also aborts it.
    std::string t2 = begin_transaction();
    call("batchGet", {{"documents", {name("c/missing")}}, {"transaction", t2}});
    ASSERT_EQ(patch("/c/missing", doc({})).status, 200);
    EXPECT_EQ(commit(Json::array({update("c/y", {})}), t2).status, 409);

    // Untouched reads commit; the query form starts its own transaction.
    Reply q = query(
        R"({"structuredQuery":{"from":[{"collectionId":"c"}],"where":{"fieldFilter":{"field":{"fieldPath":"v"},"op":"EQUAL","value":{"integerValue":"2"}}}},"newTransaction":{}})");
    ASSERT_EQ(q.status, 200) << q.body;
    std::string t3 = q.json()[0].value("transaction", "");
    ASSERT_FALSE(t3.empty()) << q.body;
    Reply done = commit(Json::array({update("c/x", {{"v", integer(3)}})}), t3);
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(fields_of("c/x")["v"], integer(3));
}

TEST_F(CallsTest, ReadOnlyTransactionsAndRollback) {
    std::string ro = begin_transaction({{"readOnly", Json::object()}});
    Reply w = commit(Json::array({update("c/x", {})}), ro);
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.json()["error"]["status"], "INVALID_ARGUMENT");
    EXPECT_EQ(get("/c/x").status, 404);

    std::string rw = begin_transaction({{"readWrite", Json::object()}});
    EXPECT_EQ(call("rollback", {{"transaction", rw}}).status, 200);
    EXPECT_EQ(call("rollback", {{"transaction", rw}}).status, 400);
    EXPECT_EQ(commit(Json::array({update("c/x", {})}), rw).status, 400);
    EXPECT_EQ(commit(Json::array(), "bm90IGEgdHJhbnNhY3Rpb24=").status, 400);
    EXPECT_EQ(get("/c/x").status, 404);
}

TEST_F(CallsTest, BatchGetMasksAndReportsMissing) {
    ASSERT_EQ(patch("/c/a", doc({{"x", integer(1)}, {"y", integer(2)}})).status, 200);
    Reply r = call("batchGet",
                   {{"documents", {name("c/b"), name("c/a")}}, {"mask", {{"fieldPaths", {"y"}}}}});
    ASSERT_EQ(r.status, 200) << r.body;
    Json items = r.json();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["missing"], name("c/b"));
    EXPECT_EQ(items[1]["found"]["fields"], Json({{"y", integer(2)}}));
    EXPECT_EQ(items[0]["readTime"], items[1]["readTime"]);
    EXPECT_EQ(call("batchGet", {{"documents", {"c/a"}}}).status, 400) << "names are full";
    // A read time older than the latest write cannot be served from one version.
    EXPECT_EQ(call("batchGet", {{"documents", {name("c/a")}}, {"readTime", "2001-01-01T00:00:00Z"}})
                  .status,
              400);
    Reply future =
        call("batchGet", {{"documents", {name("c/a")}}, {"readTime", "2999-01-01T00:00:00Z"}});
    EXPECT_EQ(future.status, 200) << future.body;
}

TEST_F(CallsTest, AggregationsCountSumAndAverage) {
    const Json values[] = {integer(1), integer(2), dbl(4.5), str("x")};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(
            patch("/agg/d" + std::to_string(i), doc({{"n", values[i]}, {"g", integer(i % 2)}}))
                .status,
            200);
    auto run = [&](const Json& aggregations, const Json& where = Json()) {
        Json sq = {{"from", {{{"collectionId", "agg"}}}}};
        if (!where.is_null()) sq["where"] = where;
        Reply r = call("runAggregationQuery",
                       {{"structuredAggregationQuery",
                         {{"structuredQuery", sq}, {"aggregations", aggregations}}}});
        EXPECT_EQ(r.status, 200) << r.body;
        Json answer = r.json();
        EXPECT_TRUE(answer[0].contains("readTime"));
        return answer[0]["result"]["aggregateFields"];
    };
    Json all = run(Json::array({{{"alias", "c"}, {"count", Json::object()}},
                                {{"alias", "s"}, {"sum", {{"field", {{"fieldPath", "n"}}}}}},
                                {{"alias", "a"}, {"avg", {{"field", {{"fieldPath", "n"}}}}}},
                                {{"count", {{"upTo", 2}}}}}));
    EXPECT_EQ(all["c"], integer(4));
    EXPECT_EQ(all["s"], dbl(7.5));
    EXPECT_EQ(all["a"], dbl(2.5));
    EXPECT_EQ(all["field_4"], integer(2));
    Json ints =
        run(Json::array({{{"alias", "s"}, {"sum", {{"field", {{"fieldPath", "n"}}}}}},
                         {{"alias", "a"}, {"avg", {{"field", {{"fieldPath", "none"}}}}}}}),
            {{"fieldFilter",
              {{"field", {{"fieldPath", "n"}}}, {"op", "LESS_THAN"}, {"value", integer(3)}}}});
    EXPECT_EQ(ints["s"], integer(3));
    EXPECT_EQ(ints["a"], Json({{"nullValue", nullptr}}));
}

TEST_F(CallsTest, ListingPagesOrdersMasksAndShowsMissing) {
    for (const char* id : {"b", "a", "d", "c"})
        ASSERT_EQ(patch(std::string("/l/") + id,
                        doc({{"k", str(std::string(1, 'z' - (id[0] - 'a')))}, {"o", integer(1)}}))
                      .status,
                  200);
    ASSERT_EQ(patch("/l/ghost/sub/x", doc({})).status, 200);
    auto names = [](const Json& answer) {
        std::vector<std::string> out;
        for (const auto& d : answer["documents"]) {
            std::string n = d["name"];
            out.push_back(n.substr(n.rfind('/') + 1));
        }
        return out;
    };
    Json page1 = get("/l?pageSize=3").json();
    EXPECT_EQ(names(page1), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_TRUE(page1.contains("nextPageToken"));
    Json page2 = get("/l?pageSize=3&pageToken=" + page1["nextPageToken"].get<std::string>()).json();
    EXPECT_EQ(names(page2), (std::vector<std::string>{"d"}));
    EXPECT_FALSE(page2.contains("nextPageToken"));
    EXPECT_EQ(names(get("/l?orderBy=k%20desc").json()),
              (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(names(get("/l?orderBy=k").json()), (std::vector<std::string>{"d", "c", "b", "a"}));
    Json masked = get("/l?mask.fieldPaths=o&pageSize=1").json();
    EXPECT_EQ(masked["documents"][0]["fields"], Json({{"o", integer(1)}}));
    Json missing = get("/l?showMissing=true").json();
    EXPECT_EQ(names(missing), (std::vector<std::string>{"a", "b", "c", "d", "ghost"}));
    EXPECT_FALSE(missing["documents"][4].contains("fields"));
    EXPECT_FALSE(missing["documents"][4].contains("createTime"));
    EXPECT_EQ(get("/l?orderBy=k%20sideways").status, 400);
}

TEST_F(CallsTest, CollectionIdsUnderTheRootAndADocument) {
    for (const char* path : {"/b/1", "/a/1", "/a/2", "/a/1/x/1", "/a/1/w/9/deep/1", "/a-z/1"})
        ASSERT_EQ(patch(path, doc({})).status, 200);
    Reply root = call("listCollectionIds", Json::object());
    ASSERT_EQ(root.status, 200) << root.body;
    EXPECT_EQ(root.json()["collectionIds"], Json({"a", "a-z", "b"}));
    Reply under = post("/a/1:listCollectionIds", "{}");
    EXPECT_EQ(under.json()["collectionIds"], Json({"w", "x"}));
    Reply paged = call("listCollectionIds", {{"pageSize", 2}});
    EXPECT_EQ(paged.json()["collectionIds"], Json({"a", "a-z"}));
    Reply rest =
        call("listCollectionIds", {{"pageSize", 2}, {"pageToken", paged.json()["nextPageToken"]}});
    EXPECT_EQ(rest.json()["collectionIds"], Json({"b"}));
    EXPECT_EQ(post("/a/1/x/1:listCollectionIds", "{}").body, "{}");
}

TEST_F(CallsTest, MalformedCallsAreRefusedAndChangeNothing) {
    ASSERT_EQ(patch("/c/a", doc({{"v", integer(1)}})).status, 200);
    const std::pair<const char*, const char*> cases[] = {
        {"commit", R"({"writes":[{"delete":""}]})"},
        {"commit", R"({"writes":[{"delete":"c/a"}]})"},
        {"commit",
         R"({"writes":[{"update":{"name":"projects/p/databases/(default)/documents/c"}}]})"},
        {"commit",
         R"({"writes":[{"update":{"name":"projects/p/databases/(default)/documents/c/a","fields":{}},"delete":"x"}]})"},
        {"commit",
         R"({"writes":[{"delete":"projects/p/databases/(default)/documents/c/a","updateMask":{"fieldPaths":["v"]}}]})"},
        {"commit",
         R"({"writes":[{"transform":{"document":"projects/p/databases/(default)/documents/c/a","fieldTransforms":[{"fieldPath":"v"}]}}]})"},
        {"commit",
         R"({"writes":[{"transform":{"document":"projects/p/databases/(default)/documents/c/a","fieldTransforms":[{"fieldPath":"v","increment":{"integerValue":"1"},"maximum":{"integerValue":"1"}}]}}]})"},
        {"commit", R"({"writes":{}})"},
        {"commit", R"({"writes":[],"transaction":7})"},
        {"commit", R"({"writes":[],"colour":"red"})"},
        {"batchGet", R"({"documents":[""]})"},
        {"batchGet", R"({"documents":["projects/p/databases/other/documents/c/a"]})"},
        {"batchGet", R"({"documents":"x"})"},
        {"batchGet", R"({"documents":[],"transaction":"x","readTime":"2030-01-01T00:00:00Z"})"},
        {"beginTransaction", R"({"options":{"readOnly":{},"readWrite":{}}})"},
        {"beginTransaction", R"({"options":{"readOnly":{"readTime":"yesterday"}}})"},
        {"rollback", R"({})"},
        {"runAggregationQuery",
         R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"c"}]}}})"},
        {"runAggregationQuery",
         R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"c"}]},"aggregations":[{"count":{},"sum":{"field":{"fieldPath":"v"}}}]}})"},
        {"listCollectionIds", R"({"pageSize":-1})"},
        {"runQuery",
         R"({"structuredQuery":{"from":[{"collectionId":"c"}]},"newTransaction":{"sometimes":{}}})"},
    };
    for (const auto& [verb, body] : cases) {
        SCOPED_TRACE(std::string(verb) + " " + body);
        Reply r = post(std::string(":") + verb, body);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(r.json()["error"]["status"], "INVALID_ARGUMENT") << r.body;
    }
    EXPECT_EQ(fields_of("c/a"), Json({{"v", integer(1)}}));
    EXPECT_EQ(post("/c/a:commit", "{}").status, 404) << "commit is a call of the root";
}

TEST_F(CallsTest, EnumsAsNumbersAndTheAltParameter) {
    ASSERT_EQ(patch("/e/a", doc({{"n", integer(1)}})).status, 200);
    ASSERT_EQ(patch("/e/b", doc({{"n", integer(2)}})).status, 200);
    // op 3 is GREATER_THAN, direction 2 DESCENDING, composite op 1 AND.
    const std::string q =
        R"({"structuredQuery":{"from":[{"collectionId":"e"}],"where":{"compositeFilter":{"op":1,"filters":[{"fieldFilter":{"field":{"fieldPath":"n"},"op":3,"value":{"integerValue":"0"}}}]}},"orderBy":[{"field":{"fieldPath":"n"},"direction":2}]}})";
    Reply r = post(":runQuery?%24alt=json%3Benum-encoding%3Dint", q);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()[0]["document"]["name"], name("e/b"));
    EXPECT_EQ(get("/e/a?$alt=json;enum-encoding=int").status, 200);
}

TEST_F(CallsTest, EightClientsAppendThroughTransactionsAndIncrementThroughTransforms) {
    ASSERT_EQ(patch("/race/list", doc({{"entries", Json{{"arrayValue", Json::object()}}}})).status,
              200);
    constexpr int kClients = 8, kEach = 25;
    const int port = server_->port();
    auto client = [port] {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_tcp_nodelay(true);
        c->set_read_timeout(20, 0);
        return c;
    };
    auto post_json = [](httplib::Client& c, const std::string& verb, const Json& body) {
        auto r = c.Post((std::string(kDocs) + ":" + verb).c_str(), body.dump(), "application/json");
        return r ? Reply{r->status, r->body} : Reply{-1, ""};
    };
    std::vector<std::future<int>> appenders, incrementers;
    for (int t = 0; t < kClients; ++t) {
        appenders.push_back(std::async(std::launch::async, [&, t] {
            auto c = client();
            int aborted = 0;
            for (int i = 0; i < kEach; ++i) {
                while (true) {
                    // Read the list in a new transaction, append, commit.
                    Reply read = post_json(
                        *c, "batchGet",
                        {{"documents", {name("race/list")}}, {"newTransaction", Json::object()}});
                    if (read.status != 200) return -1000;
                    Json first = read.json()[0];
                    std::string txn = first["transaction"];
                    Json values = first["found"]["fields"]["entries"]["arrayValue"].value(
                        "values", Json::array());
                    std::string entry = std::to_string(t);
                    entry += '-';
                    entry += std::to_string(i);
                    values.push_back(str(entry));
                    Reply w = post_json(
                        *c, "commit",
                        {{"transaction", txn},
                         {"writes", Json::array({update(
                                        "race/list",
                                        {{"entries", {{"arrayValue", {{"values", values}}}}}})})}});
                    if (w.status == 200) break;
                    if (w.status != 409) return -1000 - w.status;
                    ++aborted;
                }
            }
            return aborted;
        }));
        incrementers.push_back(std::async(std::launch::async, [&] {
            auto c = client();
            int failed = 0;
            for (int i = 0; i < kEach; ++i) {
                Reply w = post_json(
                    *c, "commit",
                    {{"writes", Json::array({transform(
                                    "race/count", Json::array({{{"fieldPath", "n"},
                                                                {"increment", integer(1)}}}))})}});
                failed += w.status != 200;
            }
            return failed;
        }));
    }
    int aborts = 0;
    for (auto& f : appenders) {
        int a = f.get();
        EXPECT_GE(a, 0) << "an append failed for another reason than contention";
        aborts += std::max(a, 0);
    }
    for (auto& f : incrementers) EXPECT_EQ(f.get(), 0);
    Json entries = fields_of("race/list")["entries"]["arrayValue"]["values"];
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(kClients * kEach)) << aborts << " aborts";
    std::set<std::string> distinct;
    for (const auto& e : entries) distinct.insert(e["stringValue"].get<std::string>());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kClients * kEach));
    EXPECT_EQ(fields_of("race/count")["n"], integer(kClients * kEach));
}

}  // namespace
}  // namespace docstore_test
