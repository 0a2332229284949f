// Plans beyond one collection's single ranges: collection groups by field,
// `!=` and `not-in` as ranges around the excluded values, ORs as unions of
// ranges, counts from the indexes alone, name ranges and cursors that bound
// the scan. Every answer equals a plain scan of the same documents; explain
// shows that each plan reads only what it returns.
#include <sqlite3.h>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

Json value(const char* kind, Json v) {
    return Json{{kind, std::move(v)}};
}
Json array_value(std::vector<Json> values) {
    Json list = Json::array();
    for (auto& v : values) list.push_back(v);
    return Json{{"arrayValue", {{"values", list}}}};
}

std::vector<Json> some_values() {
    return {
        value("nullValue", nullptr),
        value("booleanValue", false),
        value("booleanValue", true),
        value("doubleValue", "NaN"),
        value("integerValue", "-3"),
        value("doubleValue", 0.5),
        value("integerValue", "2"),
        value("doubleValue", 2.0),
        value("timestampValue", "2024-01-01T00:00:00Z"),
        value("stringValue", ""),
        value("stringValue", "s1"),
        value("stringValue", "s2"),
        value("stringValue", std::string(1100, 'p') + "a"),
        value("stringValue", std::string(1100, 'p') + "b"),
        value("bytesValue", "AQI="),
        value("referenceValue", "projects/p/databases/(default)/documents/g/x"),
        value("geoPointValue", {{"latitude", 1.0}, {"longitude", 2.0}}),
        array_value({value("integerValue", "1")}),
        Json{{"mapValue", {{"fields", {{"a", value("integerValue", "1")}}}}}},
    };
}

class PlansTest : public ::testing::Test {
  protected:
    static constexpr const char* kDocs = "/v1/projects/p/databases/(default)/documents";

    void SetUp() override {
        dir_ = fresh_dir();
        start();
        values_ = some_values();
        // The collection id "g" at the root, below documents of two other
        // collections and below a "g" document; "h" beside it.
        const char* collections[] = {"g", "a/x/g", "b/y/g", "g/d01/g", "a/x/h"};
        int i = 0;
        for (const char* coll : collections) {
            const int count = std::string(coll) == "g" ? 60 : 24;
            for (int k = 0; k < count; ++k, ++i) {
                // Most documents share one value of "s".
                const char* rare[] = {"rare0", "rare1"};
                const char* tags[] = {"t0", "t1", "t2", "t3"};
                Json fields = {
                    {"v", values_[static_cast<std::size_t>(i) % values_.size()]},
                    {"n", value("integerValue", std::to_string(i % 5))},
                    {"s", value("stringValue", i % 9 == 0 ? rare[i % 2] : "common")},
                    {"tags", array_value({value("stringValue", tags[i % 4]),
                                          value("stringValue", tags[i % 3])})},
                };
                if (i % 7 == 3) fields.erase("n");
                char id[16];
                std::snprintf(id, sizeof id, "d%02d", k);
                write(std::string("/") + coll + "/" + id, Json{{"fields", fields}}.dump());
            }
        }
    }

    void start() {
        for (int i = 0; i < 2; ++i) {
            docstore::Options o;
            o.data_file = (dir_ / ("store" + std::to_string(i) + ".db")).string();
            o.use_indexes = i == 0;
            servers_[i] = std::make_unique<docstore::Server>(o);
            std::string error;
            ASSERT_TRUE(servers_[i]->start(error)) << error;
            clients_[i] = std::make_unique<httplib::Client>("127.0.0.1", servers_[i]->port());
        }
    }
    void stop() {
        for (auto& c : clients_) c.reset();
        for (auto& s : servers_) s.reset();
    }

    void TearDown() override {
        stop();
        std::filesystem::remove_all(dir_);
    }

    void write(const std::string& path, const std::string& body) {
        for (auto& c : clients_) {
            auto r = c->Patch((std::string(kDocs) + path).c_str(), body, "application/json");
            ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
        }
    }

    Reply post(int server, const std::string& path, const Json& body) {
        auto r = clients_[server]->Post((std::string(kDocs) + path).c_str(), body.dump(),
                                        "application/json");
        if (!r) return {-1, "no answer"};
        return {r->status, r->body};
    }

    // Names in answer order, or the error status.
    std::vector<std::string> answer(int server, const Json& structured,
                                    const std::string& parent = "") {
        Reply r = post(server, parent + ":runQuery", {{"structuredQuery", structured}});
        if (r.status != 200) return {"(status " + std::to_string(r.status) + ")"};
        std::vector<std::string> names;
        for (const auto& e : r.json()) {
            if (e.contains("document")) names.push_back(e["document"]["name"]);
        }
        return names;
    }

    std::string count(int server, const Json& structured, const std::string& parent = "",
                      Json aggregation = {{"count", Json::object()}}) {
        Json body = {{"structuredAggregationQuery",
                      {{"structuredQuery", structured}, {"aggregations", {aggregation}}}}};
        Reply r = post(server, parent + ":runAggregationQuery", body);
        if (r.status != 200) return "(status " + std::to_string(r.status) + ")";
        return r.json()[0]["result"]["aggregateFields"].dump();
    }

    void expect_same(const Json& structured, std::size_t& nonempty,
                     const std::string& parent = "") {
        auto indexed = answer(0, structured, parent);
        EXPECT_EQ(indexed, answer(1, structured, parent)) << parent << " " << structured.dump();
        EXPECT_EQ(count(0, structured, parent), count(1, structured, parent))
            << parent << " " << structured.dump();
        if (!indexed.empty() && indexed[0][0] != '(') ++nonempty;
    }

    // The explain metrics of an analysed run on the indexed server.
    Json explained(const Json& structured, const std::string& parent = "",
                   bool aggregation = false) {
        Json body;
        if (aggregation) {
            body = {{"structuredAggregationQuery",
                     {{"structuredQuery", structured},
                      {"aggregations", {{{"count", Json::object()}}}}}}};
        } else {
            body = {{"structuredQuery", structured}};
        }
        body["explainOptions"] = {{"analyze", true}};
        Reply r = post(0, parent + (aggregation ? ":runAggregationQuery" : ":runQuery"), body);
        EXPECT_EQ(r.status, 200) << r.body;
        Json j = r.json();
        if (!j.is_array() || j.empty() || !j.back().contains("explainMetrics")) return Json();
        return j.back()["explainMetrics"];
    }

    static Json from(const char* collection, bool group) {
        Json selector = {{"collectionId", collection}};
        if (group) selector["allDescendants"] = true;
        return {{"from", Json::array({selector})}};
    }
    static Json field_filter(const std::string& field, const std::string& op, const Json& v) {
        return {{"fieldFilter", {{"field", {{"fieldPath", field}}}, {"op", op}, {"value", v}}}};
    }
    static Json unary(const std::string& field, const std::string& op) {
        return {{"unaryFilter", {{"field", {{"fieldPath", field}}}, {"op", op}}}};
    }
    static Json composite(const char* op, std::vector<Json> filters) {
        return {{"compositeFilter", {{"op", op}, {"filters", filters}}}};
    }
    static Json order(const std::string& field, bool descending) {
        return Json::array({{{"field", {{"fieldPath", field}}},
                             {"direction", descending ? "DESCENDING" : "ASCENDING"}}});
    }

    // Filters of every kind the plans take: each operator on "v", the
    // excluding operators on "s", array filters on "tags", and ORs.
    std::vector<Json> filters() const {
        std::vector<Json> out;
        const char* ops[] = {"EQUAL",        "NOT_EQUAL",
                             "LESS_THAN",    "LESS_THAN_OR_EQUAL",
                             "GREATER_THAN", "GREATER_THAN_OR_EQUAL"};
        for (std::size_t i = 0; i < values_.size(); i += 2) {
            for (const char* op : ops) out.push_back(field_filter("v", op, values_[i]));
        }
        for (std::size_t i = 0; i + 2 < values_.size(); i += 3) {
            std::vector<Json> list;
            for (std::size_t k = i; k < i + 3; ++k) {
                if (!values_[k].contains("arrayValue")) list.push_back(values_[k]);
            }
            out.push_back(field_filter("v", "IN", array_value(list)));
            out.push_back(field_filter("v", "NOT_IN", array_value(list)));
        }
        for (const char* op : {"IS_NULL", "IS_NAN", "IS_NOT_NULL", "IS_NOT_NAN"})
            out.push_back(unary("v", op));
        // Null sorts first and never matches an excluding operator.
        out.push_back(field_filter("v", "NOT_EQUAL", value("booleanValue", false)));
        out.push_back(field_filter("v", "NOT_IN", array_value({value("booleanValue", false)})));
        const Json common = value("stringValue", "common");
        out.push_back(field_filter("s", "NOT_EQUAL", common));
        out.push_back(
            field_filter("s", "NOT_IN", array_value({common, value("stringValue", "rare0")})));
        out.push_back(field_filter("tags", "ARRAY_CONTAINS", value("stringValue", "t1")));
        out.push_back(
            field_filter("tags", "ARRAY_CONTAINS_ANY",
                         array_value({value("stringValue", "t0"), value("stringValue", "t2")})));
        out.push_back(composite("OR", {field_filter("s", "EQUAL", value("stringValue", "rare1")),
                                       field_filter("n", "EQUAL", value("integerValue", "3"))}));
        out.push_back(composite(
            "OR",
            {composite("AND", {field_filter("n", "EQUAL", value("integerValue", "2")),
                               field_filter("v", "GREATER_THAN", value("integerValue", "0"))}),
             field_filter("tags", "ARRAY_CONTAINS", value("stringValue", "t3")),
             field_filter("v", "LESS_THAN", value("stringValue", "s2"))}));
        out.push_back(composite("AND", {field_filter("n", "EQUAL", value("integerValue", "1")),
                                        field_filter("s", "NOT_EQUAL", common)}));
        return out;
    }

    static constexpr int kBig = 1200;
    static std::string big_name(int i) {
        char id[16];
        std::snprintf(id, sizeof id, "b%04d", i);
        return std::string("projects/p/databases/(default)/documents/big/") + id;
    }
    static std::string long_text(char last) { return std::string(1100, 'q') + last; }

    // A collection past the size where plans read the first order's index.
    // "t" halves it as a status would. "s" holds long texts that share a cut
    // key, in another order than their names, few short texts shared by
    // many, nulls, NaN, numbers, and gaps. "n" has ties that are not in name
    // order. A few more in two collections "big" below documents, whose
    // paths' byte order is not their names' order ("a-b/..." < "a/...").
    void write_big() {
        auto fields_of = [](int i) {
            Json fields = {
                {"t", value("stringValue", i % 2 ? "publish" : "draft")},
                {"n", value("integerValue", std::to_string(i % 5))},
            };
            const char* shared[] = {"k0", "k1", "k2", "k3"};
            if (i % 41 == 0) {
                // no "s"
            } else if (i % 43 == 1) {
                fields["s"] = value("nullValue", nullptr);
            } else if (i % 47 == 2) {
                fields["s"] = value("doubleValue", "NaN");
            } else if (i % 53 == 3) {
                fields["s"] = value("integerValue", std::to_string(i % 4));
            } else if (i % 30 == 5) {
                fields["s"] = value("stringValue", long_text(static_cast<char>('a' + i * 7 % 26)));
            } else if (i % 6 == 0) {
                fields["s"] = value("stringValue", shared[i / 6 % 4]);
            } else {
                fields["s"] = value("stringValue", "common");
            }
            return fields;
        };
        for (int server = 0; server < 2; ++server) {
            Json writes = Json::array();
            auto flush = [&] {
                Reply r = post(server, ":commit", {{"writes", writes}});
                ASSERT_EQ(r.status, 200) << r.body;
                writes = Json::array();
            };
            for (int i = 0; i < kBig; ++i) {
                writes.push_back({{"update", {{"name", big_name(i)}, {"fields", fields_of(i)}}}});
                if (writes.size() == 500) flush();
            }
            for (int i = 0; i < 60; ++i) {
                const std::string name = std::string("projects/p/databases/(default)/documents/") +
                                         (i % 2 ? "a/x" : "a-b/y") + "/big/c" + std::to_string(i);
                writes.push_back({{"update", {{"name", name}, {"fields", fields_of(i)}}}});
            }
            flush();
        }
    }

    std::filesystem::path dir_;
    std::unique_ptr<docstore::Server> servers_[2];
    std::unique_ptr<httplib::Client> clients_[2];
    std::vector<Json> values_;
};

TEST_F(PlansTest, GroupsUnionsAndExclusionsMatchAScan) {
    std::size_t nonempty = 0, queries = 0;
    struct Scope {
        const char* collection;
        bool group;
        std::string parent;
    };
    const Scope scopes[] = {
        {"g", true, ""}, {"g", true, "/a/x"}, {"g", false, ""}, {"g", false, "/g/d01"}};
    for (const Scope& scope : scopes) {
        for (const Json& filter : filters()) {
            Json q = from(scope.collection, scope.group);
            q["where"] = filter;
            expect_same(q, nonempty, scope.parent);
            q["limit"] = 3;
            expect_same(q, nonempty, scope.parent);
            queries += 2;
        }
        // Orders with limits, and cursors that bound the first order's index.
        for (const char* field : {"v", "s", "n"}) {
            for (bool descending : {false, true}) {
                for (std::size_t i = 0; i < values_.size(); i += 4) {
                    Json q = from(scope.collection, scope.group);
                    q["orderBy"] = order(field, descending);
                    q["limit"] = 5;
                    expect_same(q, nonempty, scope.parent);
                    q["startAt"] = {{"values", Json::array({values_[i]})}, {"before", i % 8 == 0}};
                    expect_same(q, nonempty, scope.parent);
                    q["endAt"] = {{"values", Json::array({values_[(i + 7) % values_.size()]})}};
                    q.erase("startAt");
                    expect_same(q, nonempty, scope.parent);
                    q["where"] = field_filter("s", "NOT_EQUAL", value("stringValue", "common"));
                    expect_same(q, nonempty, scope.parent);
                    queries += 4;
                }
            }
        }
    }
    EXPECT_GT(nonempty, queries / 3) << "too few cases match anything to compare";
}

TEST_F(PlansTest, CountsMatchAScan) {
    std::size_t nonempty = 0;
    for (bool group : {false, true}) {
        Json q = from("g", group);
        EXPECT_EQ(count(0, q), count(1, q));
        EXPECT_EQ(count(0, q, "/a/x"), count(1, q, "/a/x"));
        for (const char* field : {"n", "v", "m"}) {
            q["orderBy"] = order(field, false);
            EXPECT_EQ(count(0, q), count(1, q)) << q.dump();
        }
        q.erase("orderBy");
        for (const Json& filter : filters()) {
            q["where"] = filter;
            for (Json shape : {Json::object(), Json{{"offset", 2}}, Json{{"limit", 4}},
                               Json{{"offset", 3}, {"limit", 2}}}) {
                Json shaped = q;
                for (auto it = shape.begin(); it != shape.end(); ++it) shaped[it.key()] = *it;
                const std::string indexed = count(0, shaped);
                EXPECT_EQ(indexed, count(1, shaped)) << shaped.dump();
                nonempty += indexed != R"({"field_1":{"integerValue":"0"}})";
            }
            Json up_to = {{"count", {{"upTo", 3}}}};
            EXPECT_EQ(count(0, q, "", up_to), count(1, q, "", up_to)) << q.dump();
        }
    }
    EXPECT_GT(nonempty, 100u);
}

TEST_F(PlansTest, ExplainShowsEachPlanReadsOnlyWhatItReturns) {
    const Json common = value("stringValue", "common");
    struct Case {
        const char* label;
        Json query;
        std::string parent;
        const char* index;  // the properties of the first index used
        bool group;
        int slack = 0;  // documents read at a boundary beside the answer's
    };
    auto with = [](Json q, const char* member, Json v) {
        q[member] = std::move(v);
        return q;
    };
    const Case cases[] = {
        {"group equality",
         with(from("g", true), "where", field_filter("s", "EQUAL", value("stringValue", "rare1"))),
         "", "(s ASC, __name__ ASC)", true},
        {"group equality below a document",
         with(from("g", true), "where", field_filter("s", "EQUAL", value("stringValue", "rare0"))),
         "/a/x", "(s ASC, __name__ ASC)", true},
        {"group array-contains",
         with(from("g", true), "where",
              field_filter("tags", "ARRAY_CONTAINS", value("stringValue", "t1"))),
         "", "(tags CONTAINS, __name__ ASC)", true},
        {"!= around the common value",
         with(from("g", false), "where", field_filter("s", "NOT_EQUAL", common)), "",
         "(s ASC, __name__ ASC)", false},
        {"not-in around the common value",
         with(from("g", true), "where", field_filter("s", "NOT_IN", array_value({common}))), "",
         "(s ASC, __name__ ASC)", true},
        {"is-not-null", with(from("g", false), "where", unary("v", "IS_NOT_NULL")), "",
         "(v ASC, __name__ ASC)", false},
        {"rare OR",
         with(from("g", false), "where",
              composite("OR", {field_filter("s", "EQUAL", value("stringValue", "rare1")),
                               field_filter("v", "EQUAL", value("stringValue", "s1"))})),
         "", "(s ASC, __name__ ASC)", false},
        {"name range",
         with(with(from("g", false), "where",
                   field_filter(
                       "__name__", "GREATER_THAN",
                       value("referenceValue", "projects/p/databases/(default)/documents/g/d50"))),
              "limit", 3),
         "", "(__name__ ASC)", false, 1},
        {"named documents",
         with(from("g", false), "where",
              field_filter("__name__", "IN",
                           array_value({value("referenceValue",
                                              "projects/p/databases/(default)/documents/g/d07"),
                                        value("referenceValue",
                                              "projects/p/databases/(default)/documents/x/d08")}))),
         "", "(__name__ ASC)", false},
        {"cursor on the order",
         with(with(with(from("g", false), "orderBy", order("n", false)), "startAt",
                   {{"values", Json::array({value("integerValue", "4")})}, {"before", true}}),
              "limit", 2),
         "", "(n ASC, __name__ ASC)", false, 20},
    };
    for (const Case& c : cases) {
        const auto names = answer(0, c.query, c.parent);
        ASSERT_FALSE(names.empty()) << c.label;
        ASSERT_NE(names[0][0], '(') << c.label << ": " << names[0];
        Json m = explained(c.query, c.parent);
        ASSERT_TRUE(m.is_object()) << c.label;
        const Json& index = m["planSummary"]["indexesUsed"][0];
        EXPECT_EQ(index["properties"], c.index) << c.label;
        EXPECT_EQ(index["query_scope"], c.group ? "Collection group" : "Collection") << c.label;
        const Json& stats = m["executionStats"];
        EXPECT_EQ(stats["resultsReturned"], std::to_string(names.size())) << c.label;
        // Every document read is one of the answer's, but for the boundary.
        const long long read =
            std::stoll(stats["debugStats"]["documents_scanned"].get<std::string>());
        EXPECT_LE(read, static_cast<long long>(names.size()) + c.slack)
            << c.label << ": " << m.dump();
    }
    // Counts read no document.
    for (bool group : {false, true}) {
        for (Json q :
             {from("g", group), with(from("g", group), "where", field_filter("s", "EQUAL", common)),
              with(from("g", group), "where", field_filter("s", "NOT_EQUAL", common)),
              with(from("g", group), "where",
                   field_filter("v", "GREATER_THAN", value("integerValue", "0")))}) {
            Json m = explained(q, "", true);
            ASSERT_TRUE(m.is_object()) << q.dump();
            EXPECT_EQ(m["executionStats"]["debugStats"]["documents_scanned"], "0") << q.dump();
            EXPECT_EQ(m["executionStats"]["resultsReturned"], "1");
        }
    }
}

TEST_F(PlansTest, LimitsOverTheFirstOrdersIndexMatchAScan) {
    write_big();
    const Json common = value("stringValue", "common");
    const Json k0 = value("stringValue", "k0");
    const Json draft = value("stringValue", "draft");
    const std::vector<Json> wheres = {
        field_filter("s", "NOT_EQUAL", k0),
        field_filter("s", "NOT_EQUAL", common),
        field_filter("s", "NOT_EQUAL", value("stringValue", long_text('c'))),
        field_filter("s", "NOT_IN", array_value({common, value("stringValue", "k1")})),
        unary("s", "IS_NOT_NULL"),
        field_filter("s", "GREATER_THAN", value("stringValue", "k1")),
        field_filter("t", "NOT_EQUAL", draft),
        field_filter("t", "IN", array_value({draft, value("stringValue", "publish")})),
        composite("AND", {field_filter("s", "NOT_EQUAL", k0),
                          field_filter("n", "EQUAL", value("integerValue", "2"))}),
        composite("AND", {field_filter("s", "NOT_EQUAL", k0),
                          field_filter("n", "GREATER_THAN", value("integerValue", "1"))}),
        composite("OR", {field_filter("t", "EQUAL", draft),
                         field_filter("n", "EQUAL", value("integerValue", "2"))}),
    };
    auto two = [](Json a, Json b) {
        a.push_back(b[0]);
        return a;
    };
    // Orders where the index's own order is the query's, and where it is not.
    const std::vector<Json> orders = {
        Json(),
        order("s", true),
        two(order("s", true), order("__name__", false)),
        two(order("s", false), order("n", false)),
        order("n", true),
        order("t", false),
    };
    const std::vector<std::pair<int, int>> shapes = {{0, 1}, {5, 10}, {130, 30}};
    std::size_t nonempty = 0, queries = 0;
    // Each offset and limit on the indexed server against that part of the
    // scan's whole answer.
    auto expect_parts_of_the_scan = [&](Json q) {
        q["select"] = {{"fields", {{{"fieldPath", "__name__"}}}}};
        const auto whole = answer(1, q);
        ASSERT_TRUE(whole.empty() || whole[0][0] != '(') << q.dump() << ": " << whole[0];
        for (auto [offset, limit] : shapes) {
            Json limited = q;
            limited["offset"] = offset;
            limited["limit"] = limit;
            const auto first = whole.begin() + std::min<std::ptrdiff_t>(offset, whole.size());
            const auto last = first + std::min<std::ptrdiff_t>(limit, whole.end() - first);
            const auto indexed = answer(0, limited);
            EXPECT_EQ(indexed, std::vector<std::string>(first, last)) << limited.dump();
            nonempty += !indexed.empty();
            ++queries;
        }
    };
    for (const Json& where : wheres) {
        for (const Json& by : orders) {
            Json q = from("big", false);
            q["where"] = where;
            if (!by.is_null()) q["orderBy"] = by;
            expect_parts_of_the_scan(q);
            // The group's other collections come first in name order.
            if (by.is_null() || by == orders[1]) {
                q["from"][0]["allDescendants"] = true;
                expect_parts_of_the_scan(q);
            }
        }
    }
    // Cursors within ties and within the cut key.
    const Json name = value("referenceValue", big_name(700));
    const std::vector<Json> cursors = {
        {{"startAt", {{"values", {common, name}}, {"before", true}}}},
        {{"startAt", {{"values", {common}}, {"before", false}}}},
        {{"startAt", {{"values", {value("stringValue", long_text('k'))}}, {"before", true}}}},
        {{"endAt", {{"values", {common, name}}, {"before", false}}}},
    };
    for (const Json& where : {wheres[0], wheres[4], wheres[5]}) {
        for (const Json& by : {Json(), order("s", true)}) {
            for (const Json& cursor : cursors) {
                Json q = from("big", false);
                q["where"] = where;
                if (!by.is_null()) q["orderBy"] = by;
                q.update(cursor);
                expect_parts_of_the_scan(q);
            }
        }
    }
    // Counts under a limit read the same plans.
    for (const Json& where : wheres) {
        Json q = from("big", false);
        q["where"] = where;
        q["limit"] = 20;
        EXPECT_EQ(count(0, q), count(1, q)) << q.dump();
    }
    EXPECT_GT(nonempty, queries * 3 / 4) << "too few cases match anything to compare";
}

TEST_F(PlansTest, ALimitReadsAboutAsManyEntriesAsItReturns) {
    write_big();
    const Json draft = value("stringValue", "draft");
    const Json publish = value("stringValue", "publish");
    auto query = [](Json where, Json shape) {
        Json q = from("big", false);
        if (!where.is_null()) q["where"] = std::move(where);
        q.update(shape);
        return q;
    };
    const Json ten = {{"limit", 10}};
    struct Case {
        const char* label;
        Json query;
        int entries;  // at most, each of the plan's streams stopping at offset + limit
    };
    const Case cases[] = {
        {"!=", query(field_filter("t", "NOT_EQUAL", draft), ten), 10},
        {"!= descending",
         query(field_filter("t", "NOT_EQUAL", publish),
               {{"orderBy", order("t", true)}, {"limit", 10}}),
         10},
        {"!= with an offset",
         query(field_filter("t", "NOT_EQUAL", draft), {{"offset", 5}, {"limit", 10}}), 15},
        {"!= of a value no document has",
         query(field_filter("t", "NOT_EQUAL", value("stringValue", "p")), ten), 10},
        {"not-in", query(field_filter("t", "NOT_IN", array_value({draft})), ten), 10},
        {"is-not-null", query(unary("t", "IS_NOT_NULL"), ten), 10},
        {"is-not-nan", query(unary("t", "IS_NOT_NAN"), ten), 10},
        {"order alone", query(Json(), {{"orderBy", order("t", false)}, {"limit", 10}}), 10},
        {"in, by name", query(field_filter("t", "IN", array_value({draft, publish})), ten), 20},
        {"or, by name",
         query(composite("OR", {field_filter("t", "EQUAL", draft),
                                field_filter("n", "EQUAL", value("integerValue", "2"))}),
               ten),
         25},
    };
    for (const Case& c : cases) {
        const auto names = answer(0, c.query);
        ASSERT_EQ(names.size(), 10u) << c.label << ": " << (names.empty() ? "" : names[0]);
        EXPECT_EQ(names, answer(1, c.query)) << c.label;
        Json m = explained(c.query);
        ASSERT_TRUE(m.is_object()) << c.label;
        const Json& debug = m["executionStats"]["debugStats"];
        EXPECT_LE(std::stoll(debug["index_entries_scanned"].get<std::string>()), c.entries)
            << c.label << ": " << m.dump();
        EXPECT_LE(std::stoll(debug["documents_scanned"].get<std::string>()), c.entries)
            << c.label << ": " << m.dump();
    }
}

TEST_F(PlansTest, ExplainWithoutAnalyzeRunsNothing) {
    Json q = from("g", false);
    q["where"] = field_filter("n", "EQUAL", value("integerValue", "1"));
    for (const char* verb : {":runQuery", ":runAggregationQuery"}) {
        Json body =
            std::string(verb) == ":runQuery"
                ? Json{{"structuredQuery", q}}
                : Json{{"structuredAggregationQuery",
                        {{"structuredQuery", q}, {"aggregations", {{{"count", Json::object()}}}}}}};
        for (Json options : {Json::object(), Json{{"analyze", false}}}) {
            body["explainOptions"] = options;
            Reply r = post(0, verb, body);
            ASSERT_EQ(r.status, 200) << r.body;
            Json j = r.json();
            ASSERT_EQ(j.size(), 1u) << r.body;
            EXPECT_FALSE(j[0].contains("document")) << r.body;
            EXPECT_FALSE(j[0].contains("result")) << r.body;
            EXPECT_EQ(j[0]["explainMetrics"]["planSummary"]["indexesUsed"][0]["properties"],
                      "(n ASC, __name__ ASC)")
                << r.body;
            EXPECT_FALSE(j[0]["explainMetrics"].contains("executionStats")) << r.body;
        }
        body["explainOptions"] = {{"analyze", "yes"}};
        EXPECT_EQ(post(0, verb, body).status, 400);
        body["explainOptions"] = {{"verbose", true}};
        EXPECT_EQ(post(0, verb, body).status, 400);
    }
    // Analysed, the answer carries the documents as well, and the metrics last.
    Json body = {{"structuredQuery", q}, {"explainOptions", {{"analyze", true}}}};
    Reply r = post(0, ":runQuery", body);
    ASSERT_EQ(r.status, 200);
    Json j = r.json();
    std::size_t documents = 0;
    for (const auto& e : j) documents += e.contains("document");
    EXPECT_EQ(documents, answer(0, q).size());
    EXPECT_GT(documents, 0u);
    EXPECT_TRUE(j.back().contains("explainMetrics"));
    const auto& stats = j.back()["explainMetrics"]["executionStats"];
    EXPECT_EQ(stats["resultsReturned"], std::to_string(documents));
    EXPECT_EQ(stats["readOperations"], std::to_string(documents));
    const std::string took = stats["executionDuration"];
    EXPECT_EQ(took.back(), 's');
}

TEST_F(PlansTest, AStoreFromBeforeTheGroupIndexGetsItOnOpen) {
    stop();
    // As a store written before the group index existed.
    for (int i = 0; i < 2; ++i) {
        sqlite3* db = nullptr;
        ASSERT_EQ(
            sqlite3_open((dir_ / ("store" + std::to_string(i) + ".db")).string().c_str(), &db),
            SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "DROP TABLE group_index", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    start();
    std::size_t nonempty = 0;
    for (const Json& filter : filters()) {
        Json q = from("g", true);
        q["where"] = filter;
        expect_same(q, nonempty);
    }
    EXPECT_GT(nonempty, 20u);
}

}  // namespace
}  // namespace docstore_test
