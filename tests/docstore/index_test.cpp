// Query answers that use the single-field indexes equal those of a plain
// scan of the collection, over every operator, value kind and order.
#include <httplib.h>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

// The kind is the JSON key. Integers are passed as text, as the document format has them, which
// keeps 64-bit values exact.
Json value(const char* kind, Json v) {
    return Json{{kind, std::move(v)}};
}
Json array_value(std::vector<Json> values) {
    // Starting from an explicit array makes an empty input give [] and not null.
    Json list = Json::array();
    for (auto& v : values) list.push_back(v);
    return Json{{"arrayValue", {{"values", list}}}};
}
Json map_value(Json fields) {
    return Json{{"mapValue", {{"fields", std::move(fields)}}}};
}

// Values of every kind, several of each, in no particular order.
std::vector<Json> mixed_values() {
    // Three strings share these 1500 characters and differ only after them, so a comparison that
    // stops early cannot order them. Other close pairs are the integer 9007199254740993 beside the
    // double 9007199254740992.0, which become equal if both are turned into doubles, and the
    // integer 3 beside 3.0. The text with a zero byte needs its length given, or it would end at
    // "a". Positions matter: they become document ids, and IndexesFollowUpdatesAndDeletes relies
    // on "a" being at 20.
    const std::string long_prefix(1500, 'p');
    return {
        value("nullValue", nullptr),
        value("booleanValue", true),
        value("booleanValue", false),
        value("integerValue", "0"),
        value("integerValue", "-5"),
        value("integerValue", "3"),
        value("integerValue", "9007199254740993"),
        value("integerValue", "9223372036854775807"),
        value("integerValue", "-9223372036854775808"),
        value("doubleValue", 3.0),
        value("doubleValue", -0.0),
        value("doubleValue", -1.5),
        value("doubleValue", 9007199254740992.0),
        value("doubleValue", 1e-310),
        value("doubleValue", "NaN"),
        value("doubleValue", "Infinity"),
        value("doubleValue", "-Infinity"),
        value("timestampValue", "2024-01-01T00:00:00Z"),
        value("timestampValue", "1969-12-31T23:59:59.999999Z"),
        value("stringValue", ""),
        value("stringValue", "a"),
        value("stringValue", std::string("a\0b", 3)),
        value("stringValue", "ab"),
        value("stringValue", "\xc3\xa9"),
        value("stringValue", long_prefix + "x"),
        value("stringValue", long_prefix + "y"),
        value("stringValue", long_prefix),
        value("bytesValue", "AA=="),
        value("bytesValue", "AQI="),
        value("bytesValue", ""),
        value("referenceValue", "projects/p/databases/(default)/documents/a/b"),
        value("referenceValue", "projects/p/databases/(default)/documents/a/b/c/d"),
        value("referenceValue", "projects/p/databases/(default)/documents/a-x/b"),
        value("geoPointValue", {{"latitude", 1.0}, {"longitude", 2.0}}),
        value("geoPointValue", {{"latitude", -1.0}, {"longitude", 5.0}}),
        Json{{"arrayValue", Json::object()}},
        array_value({value("integerValue", "1")}),
        array_value({value("integerValue", "1"), value("stringValue", "a")}),
        array_value({value("doubleValue", 1.0), value("nullValue", nullptr)}),
        Json{{"mapValue", Json::object()}},
        map_value({{"a", value("integerValue", "1")}}),
        map_value({{"a", value("integerValue", "1")}, {"b", value("integerValue", "2")}}),
        map_value({{"b", value("integerValue", "0")}}),
    };
}

// Runs two servers with the same contents, number 0 with indexes and number 1 without, and treats
// the second as the reference. The fixture is built anew for each test, so changes made by one
// test do not reach the next.
class IndexTest : public ::testing::Test {
  protected:
    static constexpr const char* kDocs = "/v1/projects/p/databases/(default)/documents";

    void SetUp() override {
        dir_ = fresh_dir();
        for (int i = 0; i < 2; ++i) {
            docstore::Options o;
            // Each server gets its own data file, so the two share no stored state.
            o.data_file = (dir_ / ("store" + std::to_string(i) + ".db")).string();
            o.use_indexes = i == 0;
            servers_[i] = std::make_unique<docstore::Server>(o);
            std::string error;
            // The client below needs the port of a running server. A fatal failure here also makes
            // GoogleTest skip the test body.
            ASSERT_TRUE(servers_[i]->start(error)) << error;
            clients_[i] = std::make_unique<httplib::Client>("127.0.0.1", servers_[i]->port());
            // The tests send hundreds of small requests one after another, and this keeps the
            // system from holding them back to merge them.
            clients_[i]->set_tcp_nodelay(true);
        }
        values_ = mixed_values();
        // One document per value under "v", plus numbers, tags and a nested
        // field that other filters and orders use.
        for (std::size_t i = 0; i < values_.size(); ++i) {
            // The 43 values give ids d00 to d42. "n" runs from 0 to 6 and "m.x" from 0 to 2, so
            // both repeat across documents and produce ties that an order has to settle the same
            // way on both servers.
            Json fields = {{"v", values_[i]},
                           {"n", value("integerValue", std::to_string(i % 7))},
                           {"m", map_value({{"x", value("integerValue", std::to_string(i % 3))}})}};
            std::vector<Json> tags;
            // Picks a different spread of values per document. For i = 1 the step is 6, which
            // takes positions 1, 7, 13, 19, 25, 31, 37 and, after wrapping round, 0.
            for (std::size_t k = 0; k < values_.size(); k += 5 + i % 3)
                tags.push_back(values_[(i + k) % values_.size()]);
            // Every fourth document goes without "tags", so filters and orders on that field also
            // meet documents that lack it.
            if (i % 4 != 3) {
                // Arrays cannot hold arrays.
                std::vector<Json> flat;
                // For i = 1 this removes position 37, an array, and leaves seven tags.
                for (auto& t : tags)
                    if (!t.contains("arrayValue")) flat.push_back(t);
                fields["tags"] = array_value(flat);
            }
            char id[16];
            // Two digits keep the order of names equal to the order of values_, which holds up to
            // 100 values.
            std::snprintf(id, sizeof id, "d%02d", static_cast<int>(i));
            write(std::string("/mix/") + id, Json{{"fields", fields}}.dump());
        }
        // Documents without "v", and one with only "n", in the same collection.
        write("/mix/none", R"({"fields":{"n":{"integerValue":"1"}}})");
        // A document with no fields at all brings the collection to 45.
        write("/mix/empty", R"({})");
    }

    void TearDown() override {
        // Clients go before the servers they are connected to, and the servers before the
        // directory that holds their data files.
        for (auto& c : clients_) c.reset();
        for (auto& s : servers_) s.reset();
        std::filesystem::remove_all(dir_);
    }

    // Sends the same change to both servers, since a write to just one would make later
    // comparisons meaningless. The path may carry a query string, such as an update mask.
    // ASSERT_TRUE needs a void function and leaves this one only, so a caller carries on after a
    // failure.
    void write(const std::string& path, const std::string& body) {
        for (auto& c : clients_) {
            auto r = c->Patch((std::string(kDocs) + path).c_str(), body, "application/json");
            ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
        }
    }

    // The answers of both servers: names in order, or the error status.
    std::vector<std::string> answer(int server, const Json& structured) {
        std::string body = Json{{"structuredQuery", structured}}.dump();
        auto r = clients_[server]->Post((std::string(kDocs) + ":runQuery").c_str(), body,
                                        "application/json");
        // Failures become a single entry starting with "(", which expect_same uses to tell them
        // from document names. Two servers that refuse a query with the same status therefore
        // count as equal.
        if (!r) return {"(no answer)"};
        if (r->status != 200) return {"(status " + std::to_string(r->status) + ")"};
        std::vector<std::string> names;
        for (const auto& e : Json::parse(r->body)) {
            // An entry may hold just a read time, as in an answer without matches, and adds no
            // name.
            if (e.contains("document")) names.push_back(e["document"]["name"]);
        }
        return names;
    }

    // Compares names including their order, so a right set in the wrong order fails too. The
    // counter grows only when the scan returned documents, which lets a test check at its end that
    // it compared more than empty answers.
    void expect_same(const Json& structured, std::size_t& nonempty) {
        auto indexed = answer(0, structured);
        auto scanned = answer(1, structured);
        EXPECT_EQ(indexed, scanned) << structured.dump();
        if (!scanned.empty() && scanned[0][0] != '(') ++nonempty;
    }

    // The JSON library turns a braced list of pairs that start with a string into an object and
    // other lists into an array. The extra pair of braces thus gives "from" a list holding one
    // object.
    static Json from() { return {{"from", {{{"collectionId", "mix"}}}}}; }
    static Json field_filter(const std::string& field, const std::string& op, const Json& v) {
        return {{"fieldFilter", {{"field", {{"fieldPath", field}}}, {"op", op}, {"value", v}}}};
    }
    static Json order(const std::string& field, const char* direction) {
        return Json::array({{{"field", {{"fieldPath", field}}}, {"direction", direction}}});
    }

    std::filesystem::path dir_;
    // Position 0 is the server with indexes and 1 the one that scans; clients_ follows the same
    // order.
    std::unique_ptr<docstore::Server> servers_[2];
    std::unique_ptr<httplib::Client> clients_[2];
    std::vector<Json> values_;
};

TEST_F(IndexTest, EveryOperatorOverEveryKindMatchesAScan) {
    std::size_t nonempty = 0, queries = 0;
    const char* ops[] = {"EQUAL",        "NOT_EQUAL",
                         "LESS_THAN",    "LESS_THAN_OR_EQUAL",
                         "GREATER_THAN", "GREATER_THAN_OR_EQUAL"};
    for (const Json& v : values_) {
        for (const char* op : ops) {
            // Here 0 stands for leaving the limit out, not for a limit of zero. With a limit,
            // stopping early on an index must still return the same first documents as the scan.
            for (int limit : {0, 1, 3}) {
                Json q = from();
                q["where"] = field_filter("v", op, v);
                if (limit > 0) q["limit"] = limit;
                expect_same(q, nonempty);
                ++queries;
            }
        }
        // Arrays cannot be elements of arrays, so asking whether "tags" contains one is left out.
        if (v.contains("arrayValue")) continue;
        Json q = from();
        q["where"] = field_filter("tags", "ARRAY_CONTAINS", v);
        expect_same(q, nonempty);
        q["limit"] = 2;
        expect_same(q, nonempty);
        queries += 2;
    }
    // Lists of values for IN, NOT_IN and ARRAY_CONTAINS_ANY.
    for (std::size_t i = 0; i + 3 < values_.size(); i += 2) {
        std::vector<Json> list;
        // Takes four neighbours and drops arrays, and the step of 2 makes the windows overlap. The
        // window from 34 keeps just the value at 34, because 35 to 37 are arrays.
        for (std::size_t k = i; k < i + 4; ++k)
            if (!values_[k].contains("arrayValue")) list.push_back(values_[k]);
        if (list.empty()) continue;
        for (const char* op : {"IN", "NOT_IN", "ARRAY_CONTAINS_ANY"}) {
            Json q = from();
            // ARRAY_CONTAINS_ANY needs a field that holds arrays, while IN and NOT_IN compare the
            // value itself.
            q["where"] = field_filter(std::string(op) == "ARRAY_CONTAINS_ANY" ? "tags" : "v", op,
                                      array_value(list));
            expect_same(q, nonempty);
            q["limit"] = 2;
            expect_same(q, nonempty);
            queries += 2;
        }
    }
    for (const char* op : {"IS_NULL", "IS_NAN", "IS_NOT_NULL", "IS_NOT_NAN"}) {
        Json q = from();
        q["where"] = {{"unaryFilter", {{"field", {{"fieldPath", "v"}}}, {"op", op}}}};
        expect_same(q, nonempty);
        ++queries;
    }
    // With 43 values this makes 774 comparisons, 78 array lookups, 120 list queries and 4 unary
    // ones, 976 in all, so more than 325 must return documents. Otherwise the test could pass on
    // empty or refused answers.
    EXPECT_GT(nonempty, queries / 3) << "too few cases match anything to compare";
}

TEST_F(IndexTest, OrdersWithLimitsOffsetsAndCursorsMatchAScan) {
    std::size_t nonempty = 0;
    // Counts the two documents written without "v". The limits run 1, 5, 9 up to 45, so the last
    // one asks for the whole collection.
    const std::size_t n = values_.size() + 2;
    for (const char* field : {"v", "n", "m.x", "m", "tags", "__name__"}) {
        for (const char* direction : {"ASCENDING", "DESCENDING"}) {
            for (std::size_t limit = 1; limit <= n; limit += 4) {
                Json q = from();
                q["orderBy"] = order(field, direction);
                q["limit"] = limit;
                expect_same(q, nonempty);
                // The same query again with an offset, which has to skip the same two documents
                // whether they come from an index or a scan.
                q["offset"] = 2;
                expect_same(q, nonempty);
            }
        }
    }
    // An order with a range on the same field, and one with filters on others.
    for (const Json& v : values_) {
        for (const char* op : {"GREATER_THAN", "LESS_THAN_OR_EQUAL"}) {
            for (const char* direction : {"ASCENDING", "DESCENDING"}) {
                Json q = from();
                q["where"] = field_filter("v", op, v);
                q["orderBy"] = order("v", direction);
                q["limit"] = 4;
                expect_same(q, nonempty);
            }
        }
        Json q = from();
        // Joins an equality on one field with a range on the field that is ordered. "n" is 2 for
        // d02, d09, d16, d23, d30 and d37, so an index on either field alone leaves the other
        // condition to be checked.
        q["where"] = {
            {"compositeFilter",
             {{"op", "AND"},
              {"filters", Json::array({field_filter("n", "EQUAL", value("integerValue", "2")),
                                       field_filter("v", "GREATER_THAN_OR_EQUAL", v)})}}}};
        q["orderBy"] = order("v", "ASCENDING");
        q["limit"] = 3;
        expect_same(q, nonempty);
        // Starts at the value itself, because "before" puts the cursor ahead of entries equal to
        // it. The filter is removed next, leaving the cursor and the order to decide where the
        // answer begins.
        q["startAt"] = {{"values", Json::array({v})}, {"before", true}};
        q.erase("where");
        expect_same(q, nonempty);
    }
    // Equality with the name order and a limit, both directions.
    for (int k = 0; k < 7; ++k) {
        for (const char* direction : {"ASCENDING", "DESCENDING"}) {
            Json q = from();
            q["where"] = field_filter("n", "EQUAL", value("integerValue", std::to_string(k)));
            q["orderBy"] = order("__name__", direction);
            q["limit"] = 2;
            expect_same(q, nonempty);
            // The right side copies the old filter into the new list before the assignment
            // replaces it, so the equality on "n" becomes the first of two conditions. For k = 2
            // both hold for d16 and d37, which just fills the limit.
            q["where"] = {{"compositeFilter",
                           {{"op", "AND"},
                            {"filters", Json::array({q["where"],
                                                     field_filter("m.x", "EQUAL",
                                                                  value("integerValue", "1"))})}}}};
            expect_same(q, nonempty);
        }
    }
    // Out of 574 queries, more than 100 must return documents for the comparison to mean
    // something.
    EXPECT_GT(nonempty, 100u);
}

TEST_F(IndexTest, IndexesFollowUpdatesAndDeletes) {
    std::size_t nonempty = 0;
    Json q = from();
    // At the start d20 is the one document whose "v" is the string "a".
    q["where"] = field_filter("v", "EQUAL", value("stringValue", "a"));
    expect_same(q, nonempty);
    // Covers the ways an index entry can change. d01 is replaced as a whole and d02 has "v" alone
    // updated, both from booleans to "a". For d20 the mask names "v" but the body gives no value,
    // which removes the field under the Firestore update rules. Stale entries would show up as a
    // missing d01 or d02, or a leftover d20.
    write("/mix/d01", R"({"fields":{"v":{"stringValue":"a"}}})");
    write("/mix/d02?updateMask.fieldPaths=v", R"({"fields":{"v":{"stringValue":"a"}}})");
    write("/mix/d20?updateMask.fieldPaths=v", R"({})");
    for (auto& c : clients_) ASSERT_TRUE(c->Delete((std::string(kDocs) + "/mix/d03").c_str()));
    expect_same(q, nonempty);
    q["where"] = field_filter("v", "GREATER_THAN", value("stringValue", ""));
    q["orderBy"] = order("v", "ASCENDING");
    q["limit"] = 3;
    expect_same(q, nonempty);
    // Both servers could agree on an empty answer or an error, and an error would give one entry.
    // More than three strings sort after the empty one, so the limit must be filled.
    EXPECT_EQ(answer(0, q).size(), 3u);
}

}  // namespace
}  // namespace docstore_test
