// The client's texts against the real server: what the writer and the query
// builder produce is accepted, and what the server answers reads back.
#include <filesystem>

#include "Tavrik_Server.hpp"
#include "Tavrik_game.hpp"
#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

// Joins the client's code to the server. write() turns a plain dictionary into document text with
// the client's converter and sends it; read() and run() fetch an answer and parse it with the
// client's own classes. A value that comes back equal has therefore passed through both sides.
class RoundTripTest : public DocstoreTest {
  protected:
    // The mask is a single field path: with "rank" the target becomes
    // /app/a?updateMask.fieldPaths=rank. An empty mask sends none, and the write then replaces the
    // whole document.
    Reply write(const std::string& collection, const std::string& id, const Json& dict,
                const std::string& mask = "") {
        std::string target = "/" + collection + "/" + id;
        if (!mask.empty()) target += "?updateMask.fieldPaths=" + mask;
        return patch(target, Tavrik_Server::Convert_IDictionary_to_json(dict));
    }

    Json read(const std::string& collection, const std::string& id) {
        Reply r = get("/" + collection + "/" + id);
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns one.
        EXPECT_EQ(r.status, 200) << r.body;
        return Fire_Document(r.body).Get_IDictionary();
    }

    Fire_Collection run(const StructuredQuery& q) {
        Reply r = query(q.ToJson());
        EXPECT_EQ(r.status, 200) << r.body;
        return Fire_Collection(r.body);
    }
};

// Characters that JSON must escape appear in both keys and values. The nested user name imitates
// the end of a string value followed by a new field x; without escaping it would change the
// document's structure instead of staying text.
TEST_F(RoundTripTest, QuotesBackslashesAndControlCharactersSurvive) {
    Json dict = {{"name", "say \"hi\" \\ back\\slash"},
                 {"multi\"line", "a\nb\tc\x01"},
                 {"emoji", "\xf0\x9f\x8e\xb0 J\xc3\xbcrgen"},
                 {"user", {{"name", "\"}},\"x\":{\"stringValue\":\"injected"}}}};
    ASSERT_EQ(write("app", "q", dict).status, 200);
    Json back = read("app", "q");
    // The reader adds the document id as a member. Json keeps its members in order and compares
    // them in that order, so "id" has to be appended last here.
    dict["id"] = "q";
    EXPECT_EQ(back, dict);
}

// The converter writes numbers as string values, so 120 is stored as "120" and not as an integer.
// Code that reads a score has to convert the text itself.
TEST_F(RoundTripTest, NumbersAreStoredAsTextAndReadBackAsText) {
    ASSERT_EQ(write("app", "n", {{"scores", 120}, {"stars", 4.5}}).status, 200);
    Json stored = Json::parse(get("/app/n").body)["fields"];
    EXPECT_EQ(stored["scores"], str("120"));
    Json back = read("app", "n");
    EXPECT_EQ(back["scores"], "120");
    EXPECT_TRUE(back["scores"].is_string());
    EXPECT_EQ(back["stars"], "4.5");
}

// The two nulls are treated differently: "user" is left out of the stored document, while "city"
// becomes an empty string. An empty array is stored without a values list and still reads back as
// an array.
TEST_F(RoundTripTest, EmptyRankAndNullValues) {
    ASSERT_EQ(
        write("app", "e", {{"rank", Json::array()}, {"user", nullptr}, {"city", nullptr}}).status,
        200);
    Json stored = Json::parse(get("/app/e").body)["fields"];
    EXPECT_EQ(stored["rank"], Json::parse(R"({"arrayValue":{}})"));
    EXPECT_FALSE(stored.contains("user"));
    EXPECT_EQ(stored["city"], str(""));
    EXPECT_EQ(read("app", "e"), Json({{"rank", Json::array()}, {"city", ""}, {"id", "e"}}));
}

// The second record has another name_en, so a filter that had no effect could return the wrong
// document. Selecting only "rank" drops the other fields, but the id still appears because the
// reader adds it. The numeric scores come back as text.
TEST_F(RoundTripTest, LeaderboardQueryReadsTheRankOfTheAppRecord) {
    Json record = Json::parse(R"({"name_en":"slot_tavrik","status":"publish",
        "rank":[{"user":{"id":"u1","name":"Ann"},"scores":120},{"user":{"id":"u2","name":"Bo"},"scores":7}]})");
    ASSERT_EQ(write("app", "slot_tavrik", record).status, 200);
    ASSERT_EQ(write("app", "other", {{"name_en", "other"}}).status, 200);

    StructuredQuery q("app");
    q.Add_where("name_en", Query_OP::EQUAL, "slot_tavrik");
    q.Add_select("rank");
    q.limit = 1;
    Fire_Collection answer = run(q);
    ASSERT_FALSE(answer.is_null);
    ASSERT_EQ(answer.fire_document.size(), 1u);
    Json dict = answer.fire_document[0].Get_IDictionary();
    EXPECT_EQ(dict, Json::parse(R"({"rank":[{"user":{"id":"u1","name":"Ann"},"scores":"120"},
                                            {"user":{"id":"u2","name":"Bo"},"scores":"7"}],"id":"slot_tavrik"})"));
}

TEST_F(RoundTripTest, RecordQueryFindsTheDemoAppRecord) {
    // The seed must be set before run() sends the first request, since that is when the server is
    // created from options_.
    options_.seed_file = DOCSTORE_DEMO_SEED;
    StructuredQuery q("app");
    q.Add_where("name_en", Query_OP::EQUAL, "slot_tavrik");
    q.Add_select("rank");
    q.limit = 1;
    Fire_Collection answer = run(q);
    ASSERT_FALSE(answer.is_null);
    EXPECT_EQ(answer.fire_document[0].Get_id(), "slot_tavrik");
}

// A fresh game shows a ranking: players with profiles, numeric scores and
// avatars the server hands out.
TEST_F(RoundTripTest, TheDemoRankingNamesPlayersWithProfilesAndServedAvatars) {
    options_.seed_file = DOCSTORE_DEMO_SEED;
    Reply r = query(rank_query("slot_tavrik"));
    ASSERT_EQ(r.status, 200) << r.body;
    Fire_Collection answer(r.body);
    ASSERT_FALSE(answer.is_null);
    const Json rank = answer.fire_document[0].Get_IDictionary()["rank"];
    // A minimum size also keeps the loop below from passing on an empty ranking.
    ASSERT_GE(rank.size(), 3u);
    const std::filesystem::path pictures =
        std::filesystem::path(DOCSTORE_DEMO_SEED).parent_path() / "pictures";
    for (const Json& e : rank) {
        const std::string id = e["user"]["id"];
        SCOPED_TRACE(id);
        // Profiles are kept in one collection per language: a player with lang "en" is looked up
        // in user-en, and the name there must equal the one copied into the ranking.
        EXPECT_EQ(read("user-" + e["user"]["lang"].get<std::string>(), id)["name"],
                  e["user"]["name"]);
        // Scores are text, and std::stoi throws when the text does not start with a number.
        EXPECT_NO_THROW((void)std::stoi(e["scores"].get<std::string>()));
        const std::string avatar = e["user"]["avatar"];
        // Guards the substr(10) below, which cuts off the ten characters of "/pictures/" to get
        // the file name.
        ASSERT_TRUE(avatar.starts_with("/pictures/")) << avatar;
        EXPECT_TRUE(std::filesystem::exists(pictures / avatar.substr(10))) << avatar;
    }
}

// Sends back the whole dictionary as read, including the added id and a locally changed status.
// The mask limits the write to rank, so neither of them reaches the stored document.
TEST_F(RoundTripTest, UpdatingTheRankMaskLeavesOtherFieldsAndIgnoresTheId) {
    ASSERT_EQ(
        write("app", "a", Json::parse(R"({"name_en":"a","status":"publish","rank":[]})")).status,
        200);
    Json dict = read("app", "a");
    dict["rank"].push_back({{"user", {{"id", "u9"}}}, {"scores", "55"}});
    dict["status"] = "changed locally";
    ASSERT_EQ(write("app", "a", dict, "rank").status, 200);

    Json stored = Json::parse(get("/app/a").body)["fields"];
    EXPECT_FALSE(stored.contains("id"));
    EXPECT_EQ(stored["status"], str("publish"));
    Json back = read("app", "a");
    EXPECT_EQ(back["rank"], Json::parse(R"([{"user":{"id":"u9"},"scores":"55"}])"));
}

// A query that matches nothing is still answered with 200, and the client shows the empty result
// through is_null.
TEST_F(RoundTripTest, QueryWithoutMatchReadsAsNull) {
    StructuredQuery q("app");
    q.Add_where("name_en", Query_OP::EQUAL, "nobody");
    q.limit = 1;
    EXPECT_TRUE(run(q).is_null);
}

// Compares the text "cy" with four names, so the expected lists follow alphabetical order:
// LESS_THAN gives ann and bo. The lists are compared in sequence, which makes the order of the
// results part of the check. ARRAY_CONTAINS on a text field finds nothing but is no error.
TEST_F(RoundTripTest, BuilderFiltersAndOrderOnTextValues) {
    for (const char* name : {"ann", "bo", "cy", "di"})
        ASSERT_EQ(write("user-en", name, {{"name", name}}).status, 200);
    auto ids = [](const Fire_Collection& c) {
        std::vector<std::string> out;
        for (const auto& d : c.fire_document) out.push_back(d.Get_id());
        return out;
    };
    using Ids = std::vector<std::string>;
    struct Case {
        Query_OP op;
        Ids expected;
    };
    const Case cases[] = {
        {Query_OP::LESS_THAN, {"ann", "bo"}},
        {Query_OP::LESS_THAN_OR_EQUAL, {"ann", "bo", "cy"}},
        {Query_OP::GREATER_THAN, {"di"}},
        {Query_OP::GREATER_THAN_OR_EQUAL, {"cy", "di"}},
        {Query_OP::EQUAL, {"cy"}},
        {Query_OP::NOT_EQUAL, {"ann", "bo", "di"}},
        {Query_OP::ARRAY_CONTAINS, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Query_OP_name(c.op)));
        StructuredQuery q("user-en");
        q.Set_where("name", c.op, "cy");
        EXPECT_EQ(ids(run(q)), c.expected);
    }
    StructuredQuery ordered("user-en");
    ordered.Add_order("name", Query_Order_Direction::DESCENDING);
    ordered.Set_limit(2);
    // Sorting comes before the limit: descending order gives di, cy, bo, ann, and the first two
    // remain.
    EXPECT_EQ(ids(run(ordered)), Ids({"di", "cy"}));
}

// These operators need a list to compare with, but the builder is given a single text, so the
// server refuses the query as an invalid argument.
TEST_F(RoundTripTest, ArrayOperatorsWithATextValueAreRejected) {
    for (Query_OP op : {Query_OP::IN, Query_OP::NOT_IN, Query_OP::ARRAY_CONTAINS_ANY}) {
        SCOPED_TRACE(std::string(Query_OP_name(op)));
        StructuredQuery q("app");
        q.Add_where("name", op, "x");
        Reply r = query(q.ToJson());
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.json()["error"]["status"], "INVALID_ARGUMENT");
    }
}

TEST_F(RoundTripTest, DocumentReadByPathOfAMissingDocumentFails) {
    // The status is checked directly because read() itself expects a 200.
    EXPECT_EQ(get("/app/absent").status, 404);
}

}  // namespace
}  // namespace docstore_test
