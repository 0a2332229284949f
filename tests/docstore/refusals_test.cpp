// What the service refuses and this server must refuse too: empty and
// reserved field names in writes and queries, and filter combinations no
// index plan serves. Each refusal stores nothing; the allowed neighbours
// of each case are served.
#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

constexpr const char* kRoot = "projects/p/databases/(default)/documents";

class RefusalsTest : public DocstoreTest {
  protected:
    static Json field_filter(const std::string& field, const std::string& op, const Json& value) {
        return {{"fieldFilter", {{"field", {{"fieldPath", field}}}, {"op", op}, {"value", value}}}};
    }
    static Json all_of(std::vector<Json> filters, const char* op = "AND") {
        return {{"compositeFilter", {{"op", op}, {"filters", filters}}}};
    }
    static Json list(std::vector<Json> values) { return {{"arrayValue", {{"values", values}}}}; }
    static Json from_items() { return {{"from", {{{"collectionId", "items"}}}}}; }

    void expect_refused(const Reply& r, const std::string& label, const std::string& words) {
        EXPECT_EQ(r.status, 400) << label << ": " << r.body;
        Json j = r.json();
        EXPECT_EQ(j["error"]["status"], "INVALID_ARGUMENT") << label << ": " << r.body;
        std::string message = j["error"].value("message", "");
        EXPECT_NE(message.find(words), std::string::npos) << label << ": " << message;
    }
};

TEST_F(RefusalsTest, EmptyAndReservedFieldNamesAreNotWritten) {
    ASSERT_EQ(patch("/items/a", doc({{"n", integer(1)}})).status, 200);
    const std::string name = std::string(kRoot) + "/items/a";
    auto nested = [](const std::string& key) {
        return Json{{"mapValue", {{"fields", {{key, integer(2)}}}}}};
    };
    auto in_array = [&](const std::string& key) {
        return Json{{"arrayValue", {{"values", Json::array({nested(key)})}}}};
    };
    struct Write {
        const char* label;
        std::string method, path;
        Json body;
        const char* words;
    };
    const Write writes[] = {
        {"patch, reserved", "PATCH", "/items/a", doc({{"__x__", integer(2)}}), "__x__"},
        {"patch, empty", "PATCH", "/items/a", doc({{"", integer(2)}}), "empty"},
        {"patch, nested reserved", "PATCH", "/items/a", doc({{"m", nested("__name__")}}),
         "__name__"},
        {"patch, reserved in an array's map", "PATCH", "/items/a", doc({{"l", in_array("__y__")}}),
         "__y__"},
        {"patch, reserved mask", "PATCH", "/items/a?updateMask.fieldPaths=__x__",
         doc({{"n", integer(2)}}), "__x__"},
        {"patch, nested mask", "PATCH", "/items/a?updateMask.fieldPaths=m.__x__",
         doc(Json::object()), "__x__"},
        {"create, reserved", "POST", "/items?documentId=b", doc({{"__b__", integer(2)}}), "__b__"},
        {"create, nested empty", "POST", "/items?documentId=b", doc({{"m", nested("")}}), "empty"},
        {"commit, reserved",
         "POST",
         ":commit",
         {{"writes", {{{"update", {{"name", name}, {"fields", {{"__x__", integer(2)}}}}}}}}},
         "__x__"},
        {"commit, reserved mask",
         "POST",
         ":commit",
         {{"writes",
           {{{"update", {{"name", name}, {"fields", {{"n", integer(2)}}}}},
             {"updateMask", {{"fieldPaths", {"n", "__x__"}}}}}}}},
         "__x__"},
        {"commit, reserved transform",
         "POST",
         ":commit",
         {{"writes",
           {{{"transform",
              {{"document", name},
               {"fieldTransforms", {{{"fieldPath", "__t__"}, {"increment", integer(1)}}}}}}}}}},
         "__t__"},
    };
    for (const Write& w : writes) {
        Reply r = w.method == "PATCH" ? patch(w.path, w.body) : post(w.path, w.body.dump());
        expect_refused(r, w.label, w.words);
    }
    // Nothing was stored by any of them.
    Reply a = get("/items/a");
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.json()["fields"], Json({{"n", integer(1)}})) << a.body;
    EXPECT_EQ(get("/items/b").status, 404);
    // Names that only begin or only end with "__", or hold it inside, are fine.
    EXPECT_EQ(patch("/items/a", doc({{"__x", integer(1)},
                                     {"x__", integer(2)},
                                     {"a__b", integer(3)},
                                     {"m", nested("__")}}))
                  .status,
              200);
}

TEST_F(RefusalsTest, QueriesOnReservedFieldNamesAreRefused) {
    const Json one = integer(1);
    struct Bad {
        const char* label;
        Json query;
    };
    Json filter = from_items();
    filter["where"] = field_filter("__x__", "EQUAL", one);
    Json nested = from_items();
    nested["where"] = field_filter("m.__name__", "EQUAL", one);
    Json order = from_items();
    order["orderBy"] = {{{"field", {{"fieldPath", "__y__"}}}}};
    Json select = from_items();
    select["select"] = {{"fields", {{{"fieldPath", "__z__"}}}}};
    for (const Bad& b : {Bad{"filter", filter}, Bad{"nested", nested}, Bad{"order", order},
                         Bad{"select", select}}) {
        expect_refused(query(Json{{"structuredQuery", b.query}}.dump()), b.label, "reserved");
    }
    // The document name stays readable.
    Json names = from_items();
    names["select"] = {{"fields", {{{"fieldPath", "__name__"}}}}};
    names["orderBy"] = {{{"field", {{"fieldPath", "__name__"}}}}};
    EXPECT_EQ(query(Json{{"structuredQuery", names}}.dump()).status, 200);
}

TEST_F(RefusalsTest, FilterCombinationsTheServiceRefuses) {
    ASSERT_EQ(
        patch("/items/a",
              doc({{"n", integer(1)}, {"t", list({str("x"), str("y")})}, {"u", list({str("z")})}}))
            .status,
        200);
    const Json one = integer(1), two = integer(2);
    const Json contains_x = field_filter("t", "ARRAY_CONTAINS", str("x"));
    const Json contains_z = field_filter("u", "ARRAY_CONTAINS", str("z"));
    const Json any_z = field_filter("u", "ARRAY_CONTAINS_ANY", list({str("z")}));
    const Json not_in = field_filter("n", "NOT_IN", list({two}));
    const Json not_equal = field_filter("m", "NOT_EQUAL", two);
    struct Combination {
        const char* label;
        Json where;
        const char* refused;  // words of the refusal, or null when served
        int matches = 0;
    };
    const Combination cases[] = {
        {"two array-contains", all_of({contains_x, contains_z}), "ARRAY_CONTAINS"},
        {"array-contains with array-contains-any", all_of({contains_x, any_z}), "ARRAY_CONTAINS"},
        {"two array-contains-any",
         all_of({field_filter("t", "ARRAY_CONTAINS_ANY", list({str("x")})), any_z}),
         "ARRAY_CONTAINS"},
        {"array-contains in both members of an AND under an OR",
         all_of(
             {all_of({contains_x, field_filter("n", "EQUAL", one)}), all_of({contains_z}, "OR")}),
         "ARRAY_CONTAINS"},
        {"array-contains in two disjuncts", all_of({contains_x, contains_z}, "OR"), nullptr, 1},
        {"not-in with !=", all_of({not_in, not_equal}), "NOT_EQUAL"},
        {"two not-in", all_of({not_in, field_filter("m", "NOT_IN", list({one}))}), "NOT_IN"},
        {"not-in with in", all_of({not_in, field_filter("m", "IN", list({one}))}), "NOT_IN"},
        {"not-in under an OR", all_of({not_in, field_filter("m", "EQUAL", one)}, "OR"), "NOT_IN"},
        {"not-in with array-contains", all_of({not_in, contains_x}), nullptr, 1},
        {"two !=", all_of({field_filter("n", "NOT_EQUAL", two), not_equal}), nullptr, 0},
    };
    for (const Combination& c : cases) {
        Json q = from_items();
        q["where"] = c.where;
        Reply r = query(Json{{"structuredQuery", q}}.dump());
        if (c.refused) {
            expect_refused(r, c.label, c.refused);
            continue;
        }
        ASSERT_EQ(r.status, 200) << c.label << ": " << r.body;
        int found = 0;
        for (const auto& e : r.json()) found += e.contains("document");
        EXPECT_EQ(found, c.matches) << c.label;
    }
}

}  // namespace
}  // namespace docstore_test
