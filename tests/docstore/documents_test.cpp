/*
 * Checks the server's HTTP interface for single documents and collections: writing, reading,
 * masks, preconditions, deletes, listing, error answers and API keys. A typical test stores a
 * document through a fixture helper, sends the request in question, then reads the document back,
 * so that both the direct answer and the stored state are compared. Larger sets of inputs stand in
 * tables whose loop names the current case with SCOPED_TRACE. Each test has its own server and
 * data, so paths such as /app/a can be reused between tests but carry state within one.
 */
#include <regex>
#include <set>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

using DocumentsTest = DocstoreTest;

// The resource name prefix as the server reports it in "name": kDocs without the leading "/v1/",
// and with a slash at the end.
const std::string kName = "projects/p/databases/(default)/documents/";

// Requires exactly six fraction digits and a closing Z over the whole text. The type is tested
// first because get<std::string>() throws on a value of another kind, and a missing member reads
// as null.
bool is_rfc3339_micros(const Json& t) {
    static const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)");
    return t.is_string() && std::regex_match(t.get<std::string>(), form);
}

// The body is compared as raw text, so member order, spacing and the escaped quotes around the
// name are part of what is checked.
TEST_F(DocumentsTest, MissingDocumentAnswersTheServiceNotFoundBody) {
    Reply r = get("/app/nothing");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(
        r.body,
        R"({"error":{"code":404,"message":"Document \"projects/p/databases/(default)/documents/app/nothing\" not found.","status":"NOT_FOUND"}})");
}

// A write without updateMask replaces the whole field set: x and y are gone after z is written.
// The creation time survives the replacement, while the update time moves on.
TEST_F(DocumentsTest, WriteWithoutMaskCreatesThenReplacesAllFields) {
    Reply created = patch("/app/a", doc({{"x", str("1")}, {"y", str("2")}}));
    ASSERT_EQ(created.status, 200) << created.body;
    Json c = created.json();
    EXPECT_EQ(c["name"], kName + "app/a");
    EXPECT_TRUE(is_rfc3339_micros(c["createTime"])) << c.dump();
    EXPECT_EQ(c["createTime"], c["updateTime"]);

    Reply replaced = patch("/app/a", doc({{"z", str("3")}}));
    ASSERT_EQ(replaced.status, 200);
    Json read = get("/app/a").json();
    EXPECT_EQ(read["fields"], Json({{"z", str("3")}}));
    EXPECT_EQ(read["createTime"], c["createTime"]);
    // Both times are UTC text of fixed width with the year first, so comparing the strings
    // compares the times.
    EXPECT_GT(read["updateTime"].get<std::string>(), c["updateTime"].get<std::string>());
    EXPECT_EQ(read, replaced.json());
}

TEST_F(DocumentsTest, DocumentWithoutFieldsHasNoFieldsMember) {
    // The explicit std::string selects the overload that sends the text unchanged; a bare literal
    // would convert equally well to Json and make the call ambiguous.
    ASSERT_EQ(patch("/app/empty", std::string("{}")).status, 200);
    Json read = get("/app/empty").json();
    EXPECT_FALSE(read.contains("fields"));
    EXPECT_EQ(read["name"], kName + "app/empty");
}

// Sends one value of each listed kind and compares both the write's answer and a later read with
// the expected form. The cases overwrite the same document, which works because a write without a
// mask leaves nothing of the previous value.
TEST_F(DocumentsTest, EveryValueKindIsStoredAndReturned) {
    struct Case {
        const char* sent;
        const char* returned;  // null: as sent
    };
    // A second text stands where the server normalises. An integer sent as the number 42 returns
    // as "42"; 01:00 at offset +01:00 becomes 00:00Z; nine fraction digits are cut to six,
    // .123456789 to .123456; an empty list or map loses its inner "values" or "fields" member.
    const Case cases[] = {
        {R"({"nullValue":null})", nullptr},
        {R"({"nullValue":"NULL_VALUE"})", R"({"nullValue":null})"},
        {R"({"booleanValue":false})", nullptr},
        {R"({"integerValue":"-9223372036854775808"})", nullptr},
        {R"({"integerValue":42})", R"({"integerValue":"42"})"},
        {R"({"doubleValue":2.5})", nullptr},
        {R"({"doubleValue":"-Infinity"})", nullptr},
        {R"({"doubleValue":"NaN"})", nullptr},
        {R"({"timestampValue":"2024-02-29T23:59:59.123456Z"})", nullptr},
        {R"({"timestampValue":"2024-03-01T01:00:00+01:00"})",
         R"({"timestampValue":"2024-03-01T00:00:00Z"})"},
        {R"({"timestampValue":"2024-03-01T00:00:00.123456789Z"})",
         R"({"timestampValue":"2024-03-01T00:00:00.123456Z"})"},
        {R"({"stringValue":""})", nullptr},
        {R"({"stringValue":"\"quoted\" \\ back\nslash \u00e9 \ud83c\udfb0"})", nullptr},
        {R"({"bytesValue":"AAEC/w=="})", nullptr},
        {R"({"referenceValue":"projects/p/databases/(default)/documents/app/a"})", nullptr},
        {R"({"geoPointValue":{"latitude":-33.5,"longitude":151.25}})", nullptr},
        {R"({"arrayValue":{"values":[{"stringValue":"a"},{"integerValue":"1"},{"mapValue":{}}]}})",
         nullptr},
        {R"({"arrayValue":{}})", nullptr},
        {R"({"arrayValue":{"values":[]}})", R"({"arrayValue":{}})"},
        {R"({"mapValue":{"fields":{"k":{"mapValue":{"fields":{"deep":{"booleanValue":true}}}}}}})",
         nullptr},
        {R"({"mapValue":{"fields":{}}})", R"({"mapValue":{}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        Json value = Json::parse(c.sent);
        Reply w = patch("/kinds/k", doc({{"v", value}}));
        ASSERT_EQ(w.status, 200) << w.body;
        Json expected = c.returned ? Json::parse(c.returned) : value;
        EXPECT_EQ(get("/kinds/k").json()["fields"]["v"], expected);
        EXPECT_EQ(w.json()["fields"]["v"], expected);
    }
}

// Mask paths decide what a write touches, and a dotted path reaches inside a map. A masked field
// takes the value from the body or is removed if the body lacks it; a body field outside the mask
// has no effect.
TEST_F(DocumentsTest, UpdateMaskChangesOnlyTheNamedFields) {
    ASSERT_EQ(
        patch("/app/a",
              doc({{"keep", str("k")},
                   {"change", str("old")},
                   {"drop", str("d")},
                   {"m", Json{{"mapValue", {{"fields", {{"a", str("1")}, {"b", str("2")}}}}}}}}))
            .status,
        200);
    // "drop" is masked but absent from the body: it goes. "ignored" is not masked.
    Reply r = patch(
        "/app/a?updateMask.fieldPaths=change&updateMask.fieldPaths=drop&updateMask.fieldPaths=m.b",
        doc({{"change", str("new")},
             {"ignored", str("x")},
             {"m", Json{{"mapValue", {{"fields", {{"b", str("20")}, {"c", str("30")}}}}}}}}));
    ASSERT_EQ(r.status, 200) << r.body;
    Json fields = get("/app/a").json()["fields"];
    EXPECT_EQ(fields["keep"], str("k"));
    EXPECT_EQ(fields["change"], str("new"));
    EXPECT_FALSE(fields.contains("drop"));
    EXPECT_FALSE(fields.contains("ignored"));
    // Only m.b was masked: b goes from 1 to 20, a keeps its 1, and c is not added although the
    // body carries it.
    EXPECT_EQ(fields["m"], (Json{{"mapValue", {{"fields", {{"a", str("1")}, {"b", str("20")}}}}}}));
}

// A masked write needs no existing document. The new one holds just the masked field, so the "id"
// in the body is dropped.
TEST_F(DocumentsTest, UpdateMaskCreatesAMissingDocument) {
    Reply r =
        patch("/app/new?updateMask.fieldPaths=rank", doc({{"rank", str("r")}, {"id", str("x")}}));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(get("/app/new").json()["fields"], Json({{"rank", str("r")}}));
}

TEST_F(DocumentsTest, PreconditionsAnswerAsTheService) {
    ASSERT_EQ(patch("/app/there", doc({{"v", str("0")}})).status, 200);
    // Despite its name this time is stale by the time the cases run: the next write changes v and
    // with it the update time. The cases use it as the outdated value and "latest" as the matching
    // one.
    const std::string current = get("/app/there").json()["updateTime"];
    ASSERT_EQ(patch("/app/there", doc({{"v", str("1")}})).status, 200);
    const std::string latest = get("/app/there").json()["updateTime"];

    struct Case {
        std::string target;
        int status;
        const char* error_status;  // null: success
    };
    // Order matters: the refused cases come first because the successful exists=true write gives
    // /app/there a new update time, after which "latest" would no longer match. An update time
    // demanded of a missing document is a failed precondition with 400, whereas exists=true on it
    // gives 404. Giving both conditions at once is an invalid argument even though each would hold
    // alone.
    const Case cases[] = {
        {"/app/missing?currentDocument.exists=true", 404, "NOT_FOUND"},
        {"/app/there?currentDocument.exists=false", 409, "ALREADY_EXISTS"},
        {"/app/there?currentDocument.updateTime=" + current, 400, "FAILED_PRECONDITION"},
        {"/app/missing?currentDocument.updateTime=" + latest, 400, "FAILED_PRECONDITION"},
        {"/app/there?currentDocument.updateTime=yesterday", 400, "INVALID_ARGUMENT"},
        {"/app/there?currentDocument.exists=maybe", 400, "INVALID_ARGUMENT"},
        {"/app/there?currentDocument.exists=true&currentDocument.updateTime=" + latest, 400,
         "INVALID_ARGUMENT"},
        {"/app/there?currentDocument.exists=true", 200, nullptr},
        {"/app/fresh?currentDocument.exists=false", 200, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The full body is kept, update time included, so that even a refused write which only
        // touched the time would show.
        const std::string before = get("/app/there").body;
        Reply r = patch(c.target, doc({{"v", str(c.target)}}));
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.error_status) {
            EXPECT_EQ(r.json()["error"]["status"], c.error_status);
            EXPECT_EQ(r.json()["error"]["code"], c.status);
            EXPECT_EQ(get("/app/there").body, before) << "a refused write changed the document";
        }
    }
    // The refused writes to /app/missing must not have created it, while exists=false was met for
    // /app/fresh and did create that one.
    EXPECT_EQ(get("/app/missing").status, 404);
    EXPECT_EQ(get("/app/fresh").status, 200);
}

// The two writes are sent one after the other, both with the update time read before either. The
// first one matches and moves the time, so the second then holds an outdated value and is refused,
// leaving "first" in place.
TEST_F(DocumentsTest, CurrentUpdateTimeAllowsExactlyOneOfTwoRacingWrites) {
    ASSERT_EQ(patch("/app/a", doc({{"v", str("0")}})).status, 200);
    const std::string seen = get("/app/a").json()["updateTime"];
    Reply first = patch("/app/a?currentDocument.updateTime=" + seen, doc({{"v", str("first")}}));
    Reply second = patch("/app/a?currentDocument.updateTime=" + seen, doc({{"v", str("second")}}));
    EXPECT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(second.status, 400);
    EXPECT_EQ(second.json()["error"]["status"], "FAILED_PRECONDITION");
    EXPECT_EQ(get("/app/a").json()["fields"]["v"], str("first"));
}

// Writes following each other closely must still get strictly rising times, or an updateTime
// precondition could not tell them apart. The value i differs on each pass because a write that
// changes nothing keeps its old time.
TEST_F(DocumentsTest, QuickSuccessiveWritesGetDistinctUpdateTimes) {
    std::set<std::string> times;
    std::string previous;
    for (int i = 0; i < 50; ++i) {
        Json d = patch("/app/a", doc({{"v", integer(i)}})).json();
        const std::string t = d["updateTime"];
        // On the first pass previous is empty, and a non-empty text is greater than that.
        EXPECT_GT(t, previous);
        previous = t;
        times.insert(t);
    }
    EXPECT_EQ(times.size(), 50u);
}

// Sending the same fields in another order counts as no change. Turning b from the integer 2 into
// the text "2" does count, since the kind is part of the value.
TEST_F(DocumentsTest, WriteThatChangesNothingKeepsTheUpdateTime) {
    Json first = patch("/app/a", doc({{"a", str("1")}, {"b", integer(2)}})).json();
    Json same = patch("/app/a", doc({{"b", integer(2)}, {"a", str("1")}})).json();
    EXPECT_EQ(same["updateTime"], first["updateTime"]);
    Json other_kind = patch("/app/a", doc({{"b", str("2")}, {"a", str("1")}})).json();
    EXPECT_NE(other_kind["updateTime"], first["updateTime"]);
}

// Deleting is repeatable: an absent document gets the same 200 and "{}" as an existing one. Only
// the exists=true condition turns absence into a 404.
TEST_F(DocumentsTest, DeleteAnswersEmptyObjectAlsoWhenAbsent) {
    ASSERT_EQ(patch("/app/a", doc({{"v", str("1")}})).status, 200);
    Reply r = del("/app/a");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{}");
    EXPECT_EQ(get("/app/a").status, 404);
    Reply again = del("/app/a");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, "{}");
    Reply guarded = del("/app/a?currentDocument.exists=true");
    EXPECT_EQ(guarded.status, 404);
}

// Bodies go out as raw text, so malformed input reaches the server unchanged. The targets lie
// under /bad, which lets one listing at the end show whether any refused case left a document
// there.
TEST_F(DocumentsTest, BadRequestsAreRefusedAndStoreNothing) {
    struct Case {
        const char* what;
        std::string target;
        std::string body;
    };
    // Several cases sit just past a limit: 9223372036854775808 is one more than the largest signed
    // 64-bit integer, 30 February does not exist even in the leap year 2024, and latitude ends at
    // 90. The long run of brackets is balanced JSON, and it too must be answered with a 400.
    const Case cases[] = {
        {"malformed JSON", "/bad/d", R"({"fields":)"},
        {"not an object", "/bad/d", R"([1,2])"},
        {"fields not an object", "/bad/d", R"({"fields":"x"})"},
        {"unknown document member", "/bad/d", R"({"felds":{}})"},
        {"value not an object", "/bad/d", R"({"fields":{"a":"plain"}})"},
        {"empty value", "/bad/d", R"({"fields":{"a":{}}})"},
        {"two kinds", "/bad/d", R"({"fields":{"a":{"stringValue":"x","integerValue":"1"}}})"},
        {"unknown kind", "/bad/d", R"({"fields":{"a":{"textValue":"x"}}})"},
        {"wrong kind for string", "/bad/d", R"({"fields":{"a":{"stringValue":5}}})"},
        {"integer text", "/bad/d", R"({"fields":{"a":{"integerValue":"12x"}}})"},
        {"integer overflow", "/bad/d",
         R"({"fields":{"a":{"integerValue":"9223372036854775808"}}})"},
        {"bad timestamp", "/bad/d",
         R"({"fields":{"a":{"timestampValue":"2024-02-30T00:00:00Z"}}})"},
        {"bad bytes", "/bad/d", R"({"fields":{"a":{"bytesValue":"!!"}}})"},
        {"bad reference", "/bad/d", R"({"fields":{"a":{"referenceValue":"app/a"}}})"},
        {"latitude out of range", "/bad/d",
         R"({"fields":{"a":{"geoPointValue":{"latitude":91}}}})"},
        {"array in array", "/bad/d",
         R"({"fields":{"a":{"arrayValue":{"values":[{"arrayValue":{}}]}}}})"},
        {"values not a list", "/bad/d", R"({"fields":{"a":{"arrayValue":{"values":{}}}}})"},
        {"nested too deep", "/bad/d",
         [] {
             std::string v = R"({"stringValue":"x"})";
             // Each pass wraps the text so far in one more map value, so the string ends up inside
             // 25 nested maps before it becomes field a.
             for (int i = 0; i < 25; ++i) v = R"({"mapValue":{"fields":{"k":)" + v + "}}}";
             return R"({"fields":{"a":)" + v + "}}";
         }()},
        {"JSON nested too deep", "/bad/d", std::string(100000, '[') + std::string(100000, ']')},
        {"bad mask path", "/bad/d?updateMask.fieldPaths=a..b", R"({})"},
        {"unknown query parameter", "/bad/d?colour=red", R"({})"},
        {"reserved id", "/bad/__d__", R"({})"},
        {"dot id", "/bad/..", R"({})"},
        {"empty segment", "/bad//d/e", R"({})"},
        {"slash inside an id", "/bad/a%2Fb", R"({})"},
        {"broken percent-encoding", "/bad/d%zz", R"({})"},
        {"invalid UTF-8 in an id", "/bad/%ff", R"({})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = patch(c.target, c.body);
        EXPECT_EQ(r.status, 400) << r.body;
        Json e = r.json();
        EXPECT_EQ(e["error"]["code"], 400);
        EXPECT_EQ(e["error"]["status"], "INVALID_ARGUMENT");
        EXPECT_TRUE(e["error"]["message"].is_string());
    }
    // A collection without documents lists as an empty object, so any stored document would show
    // up here as a "documents" member.
    Json listed = Json::parse(get("/bad").body);
    EXPECT_EQ(listed, Json::object()) << "a refused write stored a document";
}

// Covers unknown paths as well as known paths with the wrong method, such as PATCH on a collection
// or GET on a document with the :runQuery suffix. They share the 404 status and the JSON error
// body.
TEST_F(DocumentsTest, UnknownRoutesAnswerNotFound) {
    struct Case {
        std::string method, path;
    };
    const Case cases[] = {
        {"GET", "/"},
        {"GET", "/v2/projects/p/databases/(default)/documents/app/a"},
        {"GET", "/v1/projects/p"},
        {"GET", "/v1/projects/p/databases/(default)/documents"},
        {"PUT", "/v1/projects/p/databases/(default)/documents/app/a"},
        {"POST", "/v1/projects/p/databases/(default)/documents/app/a"},
        {"PATCH", "/v1/projects/p/databases/(default)/documents/app"},
        {"GET", "/v1/projects/p/databases/(default)/documents/app/a:runQuery"},
        {"GET", "/v1/projects/p/databases/other/documents/app/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        // The request is assembled by hand because the fixture's helpers prepend kDocs and offer
        // no PUT.
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        req.set_header("Content-Type", "application/json");
        auto r = client().send(req);
        // Without an answer r holds no response, and the r-> below would dereference null.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << r->body;
        EXPECT_EQ(Json::parse(r->body)["error"]["status"], "NOT_FOUND");
    }
}

// The name in the answer carries the decoded id: %C3%BC becomes the two UTF-8 bytes of ü, %20 a
// space and %22 a quote. In the expected literal the escape \xbc ends before the r, which is not a
// hex digit.
TEST_F(DocumentsTest, IdsArePercentDecodedAndNamedDecoded) {
    Reply w = patch("/user-en/J%C3%BCrgen%20%22x%22", doc({{"a", str("1")}}));
    ASSERT_EQ(w.status, 200) << w.body;
    EXPECT_EQ(w.json()["name"], kName + "user-en/J\xc3\xbcrgen \"x\"");
    EXPECT_EQ(get("/user-en/J%C3%BCrgen%20%22x%22").status, 200);
}

// An id of 1500 bytes is accepted and one of 1501 is refused. For 7000 bytes any 4xx status will
// do, but a dropped connection fails the check because the fixture reports it as -1.
TEST_F(DocumentsTest, LongIdsAndPathsAreRefusedCleanly) {
    EXPECT_EQ(patch("/app/" + std::string(1500, 'i'), doc({{"a", str("1")}})).status, 200);
    EXPECT_EQ(patch("/app/" + std::string(1501, 'i'), doc({{"a", str("1")}})).status, 400);
    EXPECT_EQ(get("/app/" + std::string(4000, 'i')).status, 400);
    Reply huge = get("/app/" + std::string(7000, 'i'));
    EXPECT_GE(huge.status, 400);
    EXPECT_LT(huge.status, 500);
}

// The read mask narrows the answer: a is stored too but must not appear.
TEST_F(DocumentsTest, ReadMaskReturnsOnlyTheNamedFields) {
    ASSERT_EQ(patch("/app/a", doc({{"a", str("1")}, {"b", str("2")}})).status, 200);
    EXPECT_EQ(get("/app/a?mask.fieldPaths=b").json()["fields"], Json({{"b", str("2")}}));
}

// Creating under an id already in use answers 409, so the collection ends up with two documents: b
// and one whose id the server chose.
TEST_F(DocumentsTest, ListAndCreateInACollection) {
    ASSERT_EQ(post("/things?documentId=b", doc({{"v", str("b")}}).dump()).status, 200);
    Reply again = post("/things?documentId=b", doc({{"v", str("again")}}).dump());
    EXPECT_EQ(again.status, 409);
    Json made = post("/things", doc({{"v", str("auto")}}).dump()).json();
    const std::string auto_name = made["name"];
    // The full name is compared by length, which leaves 20 characters for the generated id.
    EXPECT_EQ(auto_name.size(), (kName + "things/").size() + 20);

    Json first_page = get("/things?pageSize=1").json();
    ASSERT_EQ(first_page["documents"].size(), 1u);
    // Two documents with a page size of one give a token after the first page. The second request
    // sets no page size, gets the one remaining document, and its answer has no further token.
    Json rest = get("/things?pageToken=" + first_page["nextPageToken"].get<std::string>()).json();
    EXPECT_EQ(rest["documents"].size(), 1u);
    EXPECT_FALSE(rest.contains("nextPageToken"));
    EXPECT_EQ(get("/nothing-here").json(), Json::object());
}

class ApiKeyTest : public DocstoreTest {
  protected:
    void SetUp() override {
        DocstoreTest::SetUp();
        // Setting the key here is early enough because the server is built from options_ only at
        // the first request.
        options_.api_key = "right-key";
    }
};

// A key is checked only when the request brings one: the first write has none and succeeds. The
// wrong key is refused both as a query parameter and in the request header, for deletes as well as
// reads.
TEST_F(ApiKeyTest, WrongKeyIsRefusedAndMissingKeyIsAllowed) {
    ASSERT_EQ(patch("/app/a", doc({{"v", str("1")}})).status, 200);
    EXPECT_EQ(get("/app/a?key=right-key").status, 200);
    EXPECT_EQ(del("/app/other?key=right-key").status, 200);

    Reply wrong = get("/app/a?key=wrong");
    EXPECT_EQ(wrong.status, 400);
    Json e = wrong.json()["error"];
    EXPECT_EQ(e["message"], "API key not valid. Please pass a valid API key.");
    EXPECT_EQ(e["status"], "INVALID_ARGUMENT");
    EXPECT_EQ(e["details"][0]["reason"], "API_KEY_INVALID");

    EXPECT_EQ(del("/app/a?key=wrong").status, 400);
    // Sent without a key, which is allowed, so a 200 shows that the document is still there.
    EXPECT_EQ(get("/app/a").status, 200) << "a refused delete removed the document";
    httplib::Headers headers{{"X-Goog-Api-Key", "wrong"}};
    auto r = client().Get((std::string(kDocs) + "/app/a").c_str(), headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
}

}  // namespace
}  // namespace docstore_test
