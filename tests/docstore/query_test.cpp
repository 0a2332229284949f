#include <algorithm>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

class QueryTest : public DocstoreTest {
  protected:
    // Five items with numbers, texts, tags and a few odd values.
    void add_items() {
        const Json items[] = {
            {{"n", integer(1)}, {"s", str("apple")}, {"tags", tags({"red", "fruit"})}},
            {{"n", integer(2)}, {"s", str("banana")}, {"tags", tags({"yellow", "fruit"})}},
            {{"n", Json{{"doubleValue", 2.5}}}, {"s", str("cherry")}, {"tags", tags({"red"})}},
            {{"n", Json{{"doubleValue", "NaN"}}}, {"s", str("date")}},
            {{"n", Json{{"nullValue", nullptr}}}, {"s", str("elder")}, {"tags", tags({})}},
            {{"s", str("fig")}},
        };
        const char* ids[] = {"a", "b", "c", "d", "e", "f"};
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(patch(std::string("/items/") + ids[i], doc(items[i])).status, 200);
    }

    static Json tags(std::initializer_list<const char*> names) {
        Json values = Json::array();
        for (const char* n : names) values.push_back(str(n));
        return Json{{"arrayValue", {{"values", values}}}};
    }

    static Json array_of(std::initializer_list<Json> values) {
        Json list = Json::array();
        for (const Json& v : values) list.push_back(v);
        return Json{{"arrayValue", {{"values", list}}}};
    }

    static Json field_filter(const std::string& field, const std::string& op, const Json& value) {
        return {{"fieldFilter", {{"field", {{"fieldPath", field}}}, {"op", op}, {"value", value}}}};
    }

    static Json unary(const std::string& field, const std::string& op) {
        return {{"unaryFilter", {{"field", {{"fieldPath", field}}}, {"op", op}}}};
    }

    static std::string run(const Json& structured) {
        return Json{{"structuredQuery", structured}}.dump();
    }

    static Json from(const std::string& collection) {
        return {{"from", {{{"collectionId", collection}}}}};
    }

    // Ids of the answer's documents, in answer order.
    std::vector<std::string> ids_of(const Reply& r) {
        std::vector<std::string> out;
        Json answer = r.json();
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_TRUE(answer.is_array()) << r.body;
        for (const auto& e : answer) {
            EXPECT_TRUE(e.contains("readTime"));
            if (!e.contains("document")) continue;
            std::string name = e["document"]["name"];
            out.push_back(name.substr(name.rfind('/') + 1));
        }
        return out;
    }

    std::vector<std::string> where(const Json& filter) {
        Json q = from("items");
        q["where"] = filter;
        return ids_of(query(run(q)));
    }
};

using Ids = std::vector<std::string>;

TEST_F(QueryTest, FieldFilterOperators) {
    add_items();
    struct Case {
        const char* op;
        Json value;
        Ids expected;
    };
    const Case cases[] = {
        {"LESS_THAN", integer(2), {"d", "a"}},  // NaN sorts before every number
        {"LESS_THAN_OR_EQUAL", Json{{"doubleValue", 2.0}}, {"d", "a", "b"}},
        {"GREATER_THAN", integer(1), {"b", "c"}},
        {"GREATER_THAN_OR_EQUAL", integer(2), {"b", "c"}},
        {"EQUAL", Json{{"doubleValue", 2.0}}, {"b"}},  // integers and doubles compare by value
        {"EQUAL", str("2"), {}},
        // The excluding operators never match null (item e).
        {"NOT_EQUAL", integer(2), {"d", "a", "c"}},
        {"NOT_EQUAL", Json{{"nullValue", nullptr}}, {"d", "a", "b", "c"}},
        {"NOT_EQUAL", Json{{"booleanValue", false}}, {"d", "a", "b", "c"}},
        {"ARRAY_CONTAINS", str("red"), {"a", "c"}},
        {"IN", array_of({integer(1), str("x"), Json{{"doubleValue", 2.5}}}), {"a", "c"}},
        {"ARRAY_CONTAINS_ANY", array_of({str("yellow"), str("red")}), {"a", "b", "c"}},
        {"NOT_IN", array_of({integer(1), integer(2)}), {"d", "c"}},
        {"NOT_IN", array_of({str("x")}), {"d", "a", "b", "c"}},
        {"NOT_IN", array_of({integer(1), Json{{"nullValue", nullptr}}}), {}},
    };
    // Through the indexes, and as a plain scan of every stored document.
    for (const bool indexed : {true, false}) {
        options_.use_indexes = indexed;
        restart();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.op) + " " + c.value.dump() + (indexed ? "" : " (scan)"));
            const std::string field = std::string(c.op).find("ARRAY") == 0 ? "tags" : "n";
            EXPECT_EQ(where(field_filter(field, c.op, c.value)), c.expected);
            // A count may come from the index entries alone: it must agree.
            Json q = from("items");
            q["where"] = field_filter(field, c.op, c.value);
            Reply counted =
                post(":runAggregationQuery",
                     Json{{"structuredAggregationQuery",
                           {{"structuredQuery", q},
                            {"aggregations", Json::array({{{"count", Json::object()}}})}}}}
                         .dump());
            ASSERT_EQ(counted.status, 200) << counted.body;
            EXPECT_EQ(counted.json()[0]["result"]["aggregateFields"]["field_1"],
                      integer(static_cast<long long>(c.expected.size())));
        }
    }
}

TEST_F(QueryTest, UnaryFilters) {
    add_items();
    EXPECT_EQ(where(unary("n", "IS_NULL")), Ids({"e"}));
    EXPECT_EQ(where(unary("n", "IS_NAN")), Ids({"d"}));
    EXPECT_EQ(where(unary("n", "IS_NOT_NULL")), Ids({"d", "a", "b", "c"}));
    EXPECT_EQ(where(unary("n", "IS_NOT_NAN")), Ids({"e", "a", "b", "c"}));
}

TEST_F(QueryTest, CompositeFilters) {
    add_items();
    Json both = {{"compositeFilter",
                  {{"op", "AND"},
                   {"filters",
                    {field_filter("tags", "ARRAY_CONTAINS", str("fruit")),
                     field_filter("s", "EQUAL", str("banana"))}}}}};
    EXPECT_EQ(where(both), Ids({"b"}));
    Json either = {{"compositeFilter",
                    {{"op", "OR"},
                     {"filters", {field_filter("s", "EQUAL", str("fig")), unary("n", "IS_NAN")}}}}};
    EXPECT_EQ(where(either), Ids({"d", "f"}));
}

TEST_F(QueryTest, OrderLimitAndOffset) {
    add_items();
    Json q = from("items");
    q["orderBy"] = {{{"field", {{"fieldPath", "s"}}}, {"direction", "DESCENDING"}}};
    EXPECT_EQ(ids_of(query(run(q))), Ids({"f", "e", "d", "c", "b", "a"}));
    q["limit"] = 2;
    EXPECT_EQ(ids_of(query(run(q))), Ids({"f", "e"}));
    q["limit"] = {{"value", 3}};
    q["offset"] = 2;
    EXPECT_EQ(ids_of(query(run(q))), Ids({"d", "c", "b"}));
    q["limit"] = 0;
    EXPECT_EQ(ids_of(query(run(q))), Ids());
}

TEST_F(QueryTest, OrderingByAFieldLeavesOutDocumentsWithoutIt) {
    add_items();
    Json q = from("items");
    q["orderBy"] = {{{"field", {{"fieldPath", "n"}}}}};
    EXPECT_EQ(ids_of(query(run(q))), Ids({"e", "d", "a", "b", "c"}));
}

TEST_F(QueryTest, ValuesOfDifferentKindsSortInTheServiceTypeOrder) {
    const Json values[] = {
        Json{{"mapValue", {{"fields", {{"a", str("x")}}}}}},
        array_of({str("a")}),
        Json{{"geoPointValue", {{"latitude", 1.0}, {"longitude", 2.0}}}},
        Json{{"referenceValue", "projects/p/databases/(default)/documents/app/a"}},
        Json{{"bytesValue", "AQI="}},
        str("text"),
        Json{{"timestampValue", "2020-01-01T00:00:00Z"}},
        integer(-5),
        Json{{"booleanValue", true}},
        Json{{"nullValue", nullptr}},
    };
    // Ids in reverse of the expected order, so the name order cannot hide a fault.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(patch("/mixed/" + std::to_string(i), doc({{"v", values[i]}})).status, 200);
    Json q = from("mixed");
    q["orderBy"] = {{{"field", {{"fieldPath", "v"}}}, {"direction", "ASCENDING"}}};
    EXPECT_EQ(ids_of(query(run(q))), Ids({"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}));
}

TEST_F(QueryTest, SelectKeepsOnlyTheNamedFields) {
    add_items();
    Json q = from("items");
    q["select"] = {{"fields", {{{"fieldPath", "s"}}}}};
    q["limit"] = 1;
    Json answer = query(run(q)).json();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0]["document"]["fields"], Json({{"s", str("apple")}}));
    q["select"] = {{"fields", {{{"fieldPath", "__name__"}}}}};
    answer = query(run(q)).json();
    EXPECT_FALSE(answer[0]["document"].contains("fields"));
    EXPECT_TRUE(answer[0]["document"].contains("name"));
}

TEST_F(QueryTest, NoMatchAnswersOneElementWithOnlyTheReadTime) {
    add_items();
    Json q = from("items");
    q["where"] = field_filter("s", "EQUAL", str("zucchini"));
    Reply r = query(run(q));
    ASSERT_EQ(r.status, 200);
    Json answer = r.json();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].size(), 1u);
    EXPECT_TRUE(answer[0]["readTime"].is_string());
    EXPECT_EQ(ids_of(query(run(from("no-such-collection")))), Ids());
}

TEST_F(QueryTest, AnsweredDocumentsCarryTheUpdateTimeForPreconditions) {
    add_items();
    Json q = from("items");
    q["where"] = field_filter("s", "EQUAL", str("apple"));
    Json answer = query(run(q)).json();
    const std::string seen = answer[0]["document"]["updateTime"];
    EXPECT_EQ(answer[0]["document"]["createTime"], seen);
    EXPECT_EQ(
        patch("/items/a?currentDocument.updateTime=" + seen, doc({{"s", str("apricot")}})).status,
        200);
    EXPECT_EQ(
        patch("/items/a?currentDocument.updateTime=" + seen, doc({{"s", str("again")}})).status,
        400);
}

TEST_F(QueryTest, QueriesSeeEveryWriteAndDelete) {
    add_items();
    const Json apple = field_filter("s", "EQUAL", str("apple"));
    const Json apricot = field_filter("s", "EQUAL", str("apricot"));
    EXPECT_EQ(where(apple), Ids({"a"}));
    ASSERT_EQ(patch("/items/a", doc({{"s", str("apricot")}})).status, 200);
    EXPECT_EQ(where(apple), Ids());
    EXPECT_EQ(where(apricot), Ids({"a"}));
    ASSERT_EQ(patch("/items/a?updateMask.fieldPaths=s", doc({{"s", str("apple")}})).status, 200);
    EXPECT_EQ(where(apple), Ids({"a"}));
    ASSERT_EQ(del("/items/a").status, 200);
    EXPECT_EQ(where(apple), Ids());
}

TEST_F(QueryTest, SubcollectionsByParentAndAcrossAllDescendants) {
    ASSERT_EQ(patch("/app/x/scores/1", doc({{"v", str("x1")}})).status, 200);
    ASSERT_EQ(patch("/app/y/scores/1", doc({{"v", str("y1")}})).status, 200);
    ASSERT_EQ(patch("/scores/top", doc({{"v", str("top")}})).status, 200);
    EXPECT_EQ(ids_of(query(run(from("scores")), "/app/x")), Ids({"1"}));
    EXPECT_EQ(ids_of(query(run(from("scores")))), Ids({"top"}));
    Json all = {{"from", {{{"collectionId", "scores"}, {"allDescendants", true}}}}};
    all["orderBy"] = {{{"field", {{"fieldPath", "v"}}}}};
    EXPECT_EQ(ids_of(query(run(all))), Ids({"top", "1", "1"}));
    EXPECT_EQ(ids_of(query(run(all), "/app/y")), Ids({"1"}));
}

TEST_F(QueryTest, CursorsStartAndEndAtOrderValues) {
    add_items();
    Json q = from("items");
    q["orderBy"] = {{{"field", {{"fieldPath", "s"}}}}};
    q["startAt"] = {{"values", {str("banana")}}, {"before", true}};
    q["endAt"] = {{"values", {str("date")}}, {"before", false}};
    EXPECT_EQ(ids_of(query(run(q))), Ids({"b", "c", "d"}));
    q["startAt"]["before"] = false;
    q["endAt"]["before"] = true;
    EXPECT_EQ(ids_of(query(run(q))), Ids({"c"}));
}

TEST_F(QueryTest, BadQueriesAreRefused) {
    add_items();
    const char* cases[] = {
        R"({})",
        R"({"structuredQuery":{}})",
        R"({"structuredQuery":{"from":[{"collectionId":"a"},{"collectionId":"b"}]}})",
        R"({"structuredQuery":{"from":[{"collectionId":""}]}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"colour":1}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"limit":-1}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"limit":"many"}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"offset":-3}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"where":"s == 1"}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"where":{"fieldFilter":{"field":{"fieldPath":"s"},"op":"LIKE","value":{"stringValue":"a"}}}}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"where":{"fieldFilter":{"field":{"fieldPath":"s"},"op":"OPERATOR_UNSPECIFIED","value":{"stringValue":"a"}}}}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"where":{"fieldFilter":{"field":{"fieldPath":"s"},"op":"IN","value":{"stringValue":"a"}}}}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"where":{"fieldFilter":{"field":{"fieldPath":"s"},"op":"EQUAL"}}}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"where":{"unaryFilter":{"field":{"fieldPath":"s"},"op":"IS_EMPTY"}}}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"where":{"compositeFilter":{"op":"AND","filters":[]}}}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"where":{"compositeFilter":{"op":"XOR","filters":[{"unaryFilter":{"field":{"fieldPath":"s"},"op":"IS_NULL"}}]}}}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"orderBy":[{"field":{"fieldPath":"s"},"direction":"UP"}]}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"select":{"fields":[{"fieldPath":""}]}}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}],"startAt":{"values":[{"stringValue":"a"},{"stringValue":"b"},{"stringValue":"c"}]}}})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}]},"transaction":"abc"})",
        R"({"structuredQuery":{"from":[{"collectionId":"items"}]})",
    };
    for (const char* body : cases) {
        SCOPED_TRACE(body);
        Reply r = query(body);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(r.json()["error"]["status"], "INVALID_ARGUMENT");
    }
}

}  // namespace
}  // namespace docstore_test
