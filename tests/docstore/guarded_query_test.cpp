// What a read-write transaction's query found, or that it found nothing,
// still holds when it commits.
#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

class GuardedQueryTest : public DocstoreTest {
  protected:
    std::string begin() {
        Reply r = call("beginTransaction", {{"options", {{"readWrite", Json::object()}}}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().value("transaction", "");
    }
    Reply commit(const std::string& t, const Json& writes) {
        return call("commit", {{"transaction", t}, {"writes", writes}});
    }
    static Json by_name(const std::string& player) {
        return {
            {"from", Json::array({{{"collectionId", "players"}}})},
            {"where",
             {{"fieldFilter",
               {{"field", {{"fieldPath", "name"}}}, {"op", "EQUAL"}, {"value", str(player)}}}}}};
    }
    // Runs the guard's read in transaction `t`; true when it found nothing.
    bool found_nothing(const std::string& kind, const std::string& t) {
        if (kind == "query") {
            Reply r = call("runQuery", {{"structuredQuery", by_name("ann")}, {"transaction", t}});
            EXPECT_EQ(r.status, 200) << r.body;
            return !r.json()[0].contains("document");
        }
        if (kind == "count") {
            Reply r = call("runAggregationQuery",
                           {{"structuredAggregationQuery",
                             {{"structuredQuery", by_name("ann")},
                              {"aggregations", Json::array({{{"count", Json::object()}}})}}},
                            {"transaction", t}});
            EXPECT_EQ(r.status, 200) << r.body;
            return r.json()[0]["result"]["aggregateFields"]["field_1"] == integer(0);
        }
        Reply r = get("/players?transaction=" + httplib::detail::encode_query_param(t));
        EXPECT_EQ(r.status, 200) << r.body;
        return !r.json().contains("documents");
    }
};

// Two sign-ups check that the name is free, then each claims it.
TEST_F(GuardedQueryTest, TheSecondOfTwoClaimsOnAnEmptyQueryAborts) {
    for (const std::string kind : {"query", "count", "list"}) {
        const std::string first = begin(), second = begin();
        ASSERT_TRUE(found_nothing(kind, first)) << kind;
        ASSERT_TRUE(found_nothing(kind, second)) << kind;
        Reply one =
            commit(first, Json::array({update("players/" + kind + "1", {{"name", str("ann")}})}));
        EXPECT_EQ(one.status, 200) << kind << ": " << one.body;
        Reply two =
            commit(second, Json::array({update("players/" + kind + "2", {{"name", str("ann")}})}));
        EXPECT_EQ(two.status, 409) << kind << ": " << two.body;
        EXPECT_EQ(two.json()["error"]["status"], "ABORTED") << kind;
        EXPECT_EQ(get("/players/" + kind + "2").status, 404) << kind;
        ASSERT_EQ(del("/players/" + kind + "1").status, 200);
    }
}

TEST_F(GuardedQueryTest, WritesThatLeaveTheAnswerAloneDoNotAbort) {
    ASSERT_EQ(patch("/players/bob", doc({{"name", str("bob")}})).status, 200);
    struct Case {
        const char* what;
        std::string path;
        Json fields;
        int status;
    };
    const std::vector<Case> cases = {
        {"another player in the same collection", "/players/cy", {{"name", str("cy")}}, 200},
        {"a change to a player it did not find", "/players/bob", {{"name", str("bobby")}}, 200},
        {"a player of that name in another collection", "/guests/ann", {{"name", str("ann")}}, 200},
        {"a player of that name under a document",
         "/clubs/a/players/ann",
         {{"name", str("ann")}},
         200},
        {"a player of that name", "/players/other", {{"name", str("ann")}}, 409},
    };
    for (const Case& c : cases) {
        const std::string t = begin();
        ASSERT_TRUE(found_nothing("query", t)) << c.what;
        ASSERT_EQ(patch(c.path, doc(c.fields)).status, 200) << c.what;
        Reply r = commit(t, Json::array({update("players/claim", {{"name", str("ann")}})}));
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        ASSERT_EQ(del("/players/claim").status, 200);
    }

    // A query that found a document aborts when that one changes or goes.
    ASSERT_EQ(del("/players/other").status, 200);
    ASSERT_EQ(patch("/players/ann", doc({{"name", str("ann")}, {"coins", integer(1)}})).status,
              200);
    const std::string t = begin();
    EXPECT_FALSE(found_nothing("query", t));
    ASSERT_EQ(del("/players/ann").status, 200);
    EXPECT_EQ(commit(t, Json::array(
                            {update("players/ann", {{"name", str("ann")}, {"coins", integer(2)}})}))
                  .status,
              409);
}

}  // namespace
}  // namespace docstore_test
