/*
 * Pins down the typed document JSON in both directions and the text of the queries sent with it.
 * Reading goes from document text through Fire_Document or Fire_Collection to a plain dictionary.
 * Writing goes from a dictionary through the static converters of Tavrik_Server back to typed
 * text. One test joins the two paths, so a change on one side that the other does not follow shows
 * up there. Queries are built on a StructuredQuery and compared as whole strings, which makes key
 * order and spacing part of what is tested.
 */
#include <gtest/gtest.h>

#include "Tavrik_Server.hpp"

namespace {

using engine::Json;

// The last segment, "abc", is the id the tests below expect, so changing this path means changing
// them too.
const char* kName = "projects/p/databases/(default)/documents/app/abc";

// The fields text is pasted in unquoted, so it must itself be a valid JSON object. A slip in it
// would make the whole text unreadable, and the document would then read as an empty one instead
// of raising an error.
Fire_Document document_with(const char* fields_json) {
    return Fire_Document(std::string(R"({"name":")") + kName + R"(","fields":)" + fields_json +
                         "}");
}

TEST(FireDocument, ConvertsStringMapAndArrayFieldsAndDropsOtherKinds) {
    // Integers, booleans and doubles are dropped at every depth tried here: "scores" and "flag" at
    // the top, "n" inside the map and the 3 inside the list. The list closes up, so three elements
    // become two. An empty string is still a string and stays.
    Fire_Document d = document_with(R"({
        "scores": {"integerValue": "120"},
        "name": {"stringValue": ""},
        "flag": {"booleanValue": true},
        "user": {"mapValue": {"fields": {"id": {"stringValue": "u1"}, "n": {"doubleValue": 1.5}}}},
        "mixed": {"arrayValue": {"values": [{"stringValue": "s"}, {"integerValue": "3"},
                                             {"mapValue": {"fields": {"k": {"stringValue": "v"}}}}]}},
        "empty_map": {"mapValue": {}},
        "empty_list": {"arrayValue": {}}
    })");
    // Maps and lists that lack "fields" or "values" turn into {} and [], not null. The id is added
    // from the document name although no such field is stored.
    Json expected = Json::parse(R"({
        "name": "",
        "user": {"id": "u1"},
        "mixed": ["s", {"k": "v"}],
        "empty_map": {},
        "empty_list": [],
        "id": "abc"
    })");
    EXPECT_EQ(d.Get_IDictionary(), expected);
}

TEST(FireDocument, IdComesFromThePathAndReplacesAStoredId) {
    Fire_Document d =
        document_with(R"({"id": {"stringValue": "other"}, "a": {"stringValue": "1"}})");
    EXPECT_EQ(d.Get_path(), kName);
    EXPECT_EQ(d.Get_id(), "abc");
    Json dict = d.Get_IDictionary();
    EXPECT_EQ(dict["id"], "abc");
    // Two entries, "a" and "id", show that the stored id was overwritten and not kept beside the
    // new one.
    EXPECT_EQ(dict.size(), 2u);
    // A slash at the end does not give an empty id: "a/b/" still yields "b".
    EXPECT_EQ(Fire_Document(Json::parse(R"({"name":"a/b/"})")).Get_id(), "b");
}

TEST(FireDocument, WithoutFieldsGivesOnlyTheId) {
    EXPECT_EQ(Fire_Document(Json::parse(R"({"name":"x/app/z"})")).Get_IDictionary(),
              Json({{"id", "z"}}));
    // Text that is not a document reads as an empty one, never a crash.
    for (const char* text : {"", "not json", "[1,2]", "\"name\"", R"({"name":5,"fields":[]})"}) {
        // Names the input in a failure message, since the checks in this loop are the same for
        // each text.
        SCOPED_TRACE(text);
        Fire_Document bad(text);
        EXPECT_EQ(bad.Get_id(), "");
        // The "id" key is present even when there is no usable name, so callers find it with an
        // empty text.
        EXPECT_EQ(bad.Get_IDictionary(), Json({{"id", ""}}));
        EXPECT_FALSE(bad.Get_val("name").has_value());
    }
}

// Strings come back as plain text, while maps and lists keep their inner "fields" or "values"
// wrapper. The static Get_mapValue and Get_ArrayValue take that wrapped form and finish the
// conversion. A field of another kind, such as the integer "i", looks the same to the caller as a
// missing one.
TEST(FireDocument, GetValGivesRawContentByKind) {
    Fire_Document d = document_with(R"({
        "s": {"stringValue": "text"},
        "m": {"mapValue": {"fields": {"k": {"stringValue": "v"}}}},
        "a": {"arrayValue": {"values": [{"stringValue": "x"}]}},
        "i": {"integerValue": "1"}
    })");
    EXPECT_EQ(d.Get_val("s"), Json("text"));
    EXPECT_EQ(d.Get_val("m"), Json::parse(R"({"fields": {"k": {"stringValue": "v"}}})"));
    EXPECT_EQ(d.Get_val("a"), Json::parse(R"({"values": [{"stringValue": "x"}]})"));
    EXPECT_FALSE(d.Get_val("i").has_value());
    EXPECT_FALSE(d.Get_val("absent").has_value());
    EXPECT_EQ(Fire_Document::Get_mapValue(*d.Get_val("m")), Json({{"k", "v"}}));
    EXPECT_EQ(Fire_Document::Get_ArrayValue(*d.Get_val("a")), Json::array({"x"}));
}

TEST(FireDocument, HostileNestingIsCutNotRecursedWithoutEnd) {
    // 80 levels of maps: within what the JSON reader takes, deeper than the conversion goes.
    std::string v = R"({"stringValue":"deep"})";
    // Works from the inside out: each pass wraps the text so far in one more map under "k". One
    // such map costs three nested JSON objects, so 80 passes give 240 levels for the parser.
    for (int i = 0; i < 80; ++i) v = R"({"mapValue":{"fields":{"k":)" + v + "}}}";
    Fire_Document d(R"({"name":"c/d","fields":{"top":)" + v + "}}");
    Json dict = d.Get_IDictionary();
    int levels = 0;
    // Follows "k" downwards until the converted value has no further map. A full conversion would
    // count 80, so a count below 80 proves the cut, and one above 10 proves that ordinary nesting
    // survives it.
    for (const Json* level = &dict["top"]; level->is_object() && level->contains("k");
         level = &(*level)["k"]) {
        ++levels;
    }
    EXPECT_GT(levels, 10);
    EXPECT_LT(levels, 80);
}

// An answer entry may carry a read time and no document, which is how a query without matches
// looks. Unreadable text, an empty list and an error object end in the same state, so is_null
// alone does not tell "nothing found" from "failed".
TEST(FireCollection, AnswerWithOnlyAReadTimeIsNull) {
    Fire_Collection c(R"([{"readTime":"2024-01-01T00:00:00.000001Z"}])");
    EXPECT_TRUE(c.is_null);
    EXPECT_TRUE(c.fire_document.empty());
    for (const char* text : {"[]", "", "{}", "garbage", R"({"error":{"code":400}})"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Fire_Collection(text).is_null);
    }
}

TEST(FireCollection, DocumentsKeepAnswerOrder) {
    Fire_Collection c(R"([
        {"document":{"name":"x/app/second","fields":{}},"readTime":"t"},
        {"document":{"name":"x/app/first"},"readTime":"t"}
    ])");
    ASSERT_FALSE(c.is_null);
    // This has to be an ASSERT, because the lines after it index the list and would run past its
    // end if it were shorter.
    ASSERT_EQ(c.fire_document.size(), 2u);
    EXPECT_EQ(c.fire_document[0].Get_id(), "second");
    EXPECT_EQ(c.fire_document[1].Get_id(), "first");
}

// The picker receives a lower bound that is included and an upper bound that is not: three
// documents give 0 and 3, and the picks 0, 1 and 2 reach "a", "b" and "c". A picker that could
// return its upper bound would break that contract.
TEST(FireCollection, RandomPickUsesTheWholeRange) {
    Fire_Collection c(
        R"([{"document":{"name":"c/a"}},{"document":{"name":"c/b"}},{"document":{"name":"c/c"}}])");
    // Starting at -1 makes the checks after the loop fail if the picker is never called.
    int asked_min = -1, asked_max = -1;
    for (int pick : {0, 1, 2}) {
        Fire_Document d = c.Get_doc_random([&](int min, int max) {
            asked_min = min;
            asked_max = max;
            return pick;
        });
        EXPECT_EQ(d.Get_id(), std::string(1, static_cast<char>('a' + pick)));
    }
    EXPECT_EQ(asked_min, 0);
    EXPECT_EQ(asked_max, 3);
    // With no documents the result is an empty document, although the picker answers 0.
    EXPECT_EQ(Fire_Collection("[]").Get_doc_random([](int, int) { return 0; }).Get_id(), "");
}

// The number 120 is written as a stringValue, not an integerValue. Keys come out in the order they
// went in, "user" before "scores" and "rank" before "id", so this text also depends on Json
// keeping insertion order.
TEST(Writer, ExampleLeaderboardRecordIsWrittenByteForByte) {
    Json dict =
        Json::parse(R"({"rank":[{"user":{"id":"u1","name":"Ann"},"scores":120}],"id":"a"})");
    EXPECT_EQ(
        Tavrik_Server::Convert_IDictionary_to_json(dict),
        R"({"fields":{"rank":{"arrayValue":{"values":[{"mapValue":{"fields":{"user":{"mapValue":{"fields":{"id":{"stringValue":"u1"},"name":{"stringValue":"Ann"}}}},"scores":{"stringValue":"120"}}}}]}},"id":{"stringValue":"a"}}})");
}

TEST(Writer, SpecialKeysAndScalars) {
    struct Case {
        const char* dict;
        const char* body;
    };
    // Null depends on the key: "user" and "reports" are left out, while "city" becomes an empty
    // string. The list keys wrap their elements as maps, so [{}] still gives one empty mapValue.
    // The big number is one past 2^53 in size and would lose its last digit on a trip through a
    // double.
    const Case cases[] = {
        {R"({})", R"({"fields":{}})"},
        {R"({"user":null,"a":"1"})", R"({"fields":{"a":{"stringValue":"1"}}})"},
        {R"({"city":null})", R"({"fields":{"city":{"stringValue":""}}})"},
        {R"({"scores":120,"big":-9007199254740993,"half":0.5})",
         R"({"fields":{"scores":{"stringValue":"120"},"big":{"stringValue":"-9007199254740993"},"half":{"stringValue":"0.5"}}})"},
        {R"({"rank":[]})", R"({"fields":{"rank":{"arrayValue":{"values":[]}}}})"},
        {R"({"reports":null,"rates":[{}],"datas":[{"k":"v"}]})",
         R"({"fields":{"rates":{"arrayValue":{"values":[{"mapValue":{"fields":{}}}]}},"datas":{"arrayValue":{"values":[{"mapValue":{"fields":{"k":{"stringValue":"v"}}}}]}}}})"},
        {R"({"address":{"city":"Köln","user":{"id":"u"}}})",
         R"({"fields":{"address":{"mapValue":{"fields":{"city":{"stringValue":"Köln"},"user":{"mapValue":{"fields":{"id":{"stringValue":"u"}}}}}}}}})"},
        {R"({"q\"k":"say \"hi\" \\ \n"})",
         R"({"fields":{"q\"k":{"stringValue":"say \"hi\" \\ \n"}}})"},
        // Wrong shapes under special keys are the caller's fault; they still give valid JSON.
        {R"({"user":"text","rank":"text"})",
         R"({"fields":{"user":{"mapValue":{"fields":{}}},"rank":{"arrayValue":{"values":[]}}}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        std::string body = Tavrik_Server::Convert_IDictionary_to_json(Json::parse(c.dict));
        EXPECT_EQ(body, c.body);
        // Parsing without exceptions yields a discarded value on bad input. As the body already
        // equals the expected text, this guards the long literals in the table as well.
        EXPECT_FALSE(Json::parse(body, nullptr, false).is_discarded());
    }
}

TEST(Writer, MapValueAndArrayValueForms) {
    Json dict = Json::parse(R"({"a":"1"})");
    EXPECT_EQ(Tavrik_Server::Get_Mapvalue(dict), Tavrik_Server::Convert_IDictionary_to_json(dict));
    // The result starts at "values", without the surrounding "arrayValue" key, which a caller
    // nesting it has to supply.
    EXPECT_EQ(
        Tavrik_Server::Get_ArrayValue(Json::parse(R"([{"a":"1"},{"b":"2"}])")),
        R"({"values":[{"mapValue":{"fields":{"a":{"stringValue":"1"}}}},{"mapValue":{"fields":{"b":{"stringValue":"2"}}}}]})");
    EXPECT_EQ(Tavrik_Server::Get_ArrayValue(Json::array()), R"({"values":[]})");
}

TEST(Writer, ReadingBackGivesTheSameDictionaryWithTheDocumentId) {
    // The score is the text "120" here on purpose: a number is written as a string and would come
    // back as one, so the dictionaries would differ.
    Json dict =
        Json::parse(R"({"rank":[{"user":{"id":"u1","name":"Ann"},"scores":"120"}],"id":"a"})");
    std::string body = Tavrik_Server::Convert_IDictionary_to_json(dict);
    Json wire = Json::parse(body);
    // The written body has no name, so one is added before reading. It ends in "stored" and not
    // "a", which shows that the id from the path wins over the written one.
    wire["name"] = "projects/p/databases/(default)/documents/app/stored";
    Json back = Fire_Document(wire).Get_IDictionary();
    dict["id"] = "stored";
    EXPECT_EQ(back, dict);
}

TEST(Builder, TextsAreExact) {
    struct Case {
        const char* what;
        std::function<void(StructuredQuery&)> build;
        const char* text;
    };
    // A limit of 0 is written out, but -1 means no limit and leaves the key away. Add_where gives
    // a compositeFilter even for a single condition, while Set_where gives a bare fieldFilter that
    // displaces conditions added before or after it. A second Add_order replaces the first instead
    // of adding a further sort key.
    const Case cases[] = {
        {"collection only", [](StructuredQuery&) {},
         R"({"structuredQuery":{"from":[{"collectionId":"lang"}]}})"},
        {"leaderboard",
         [](StructuredQuery& q) {
             // Replaces the "lang" that the loop below passes to the constructor, so the expected
             // text names "app".
             q.Set_from("app");
             q.Add_where("name_en", Query_OP::EQUAL, "a");
             q.Add_select("rank");
             q.limit = 1;
         },
         R"({"structuredQuery":{"from":[{"collectionId":"app"}],"select":{"fields":[{"fieldPath":"rank"}]},"where":{"compositeFilter":{"op":"AND","filters":[{"fieldFilter":{"field":{"fieldPath":"name_en"},"op":"EQUAL","value":{"stringValue":"a"}}}]}},"limit":1}})"},
        {"limit 0", [](StructuredQuery& q) { q.Set_limit(0); },
         R"({"structuredQuery":{"from":[{"collectionId":"lang"}],"limit":0}})"},
        {"limit -1", [](StructuredQuery& q) { q.Set_limit(-1); },
         R"({"structuredQuery":{"from":[{"collectionId":"lang"}]}})"},
        {"two selects",
         [](StructuredQuery& q) {
             q.Add_select("a");
             q.Add_select("b");
         },
         R"({"structuredQuery":{"from":[{"collectionId":"lang"}],"select":{"fields":[{"fieldPath":"a"},{"fieldPath":"b"}]}}})"},
        {"three filters",
         [](StructuredQuery& q) {
             q.Add_where("a", Query_OP::LESS_THAN, "1");
             q.Add_where("b", Query_OP::NOT_EQUAL, "2");
             q.Add_where("c", Query_OP::ARRAY_CONTAINS, "3");
         },
         R"({"structuredQuery":{"from":[{"collectionId":"lang"}],"where":{"compositeFilter":{"op":"AND","filters":[{"fieldFilter":{"field":{"fieldPath":"a"},"op":"LESS_THAN","value":{"stringValue":"1"}}},{"fieldFilter":{"field":{"fieldPath":"b"},"op":"NOT_EQUAL","value":{"stringValue":"2"}}},{"fieldFilter":{"field":{"fieldPath":"c"},"op":"ARRAY_CONTAINS","value":{"stringValue":"3"}}}]}}}})"},
        {"set_where wins",
         [](StructuredQuery& q) {
             q.Add_where("a", Query_OP::EQUAL, "1");
             q.Set_where("b", Query_OP::GREATER_THAN_OR_EQUAL, "2");
             q.Add_where("c", Query_OP::EQUAL, "3");
         },
         R"({"structuredQuery":{"from":[{"collectionId":"lang"}],"where":{"fieldFilter":{"field":{"fieldPath":"b"},"op":"GREATER_THAN_OR_EQUAL","value":{"stringValue":"2"}}}}})"},
        {"second order wins",
         [](StructuredQuery& q) {
             q.Add_order("a", Query_Order_Direction::ASCENDING);
             q.Add_order("b", Query_Order_Direction::DESCENDING);
             q.limit = 3;
         },
         R"({"structuredQuery":{"from":[{"collectionId":"lang"}],"orderBy":[{"field":{"fieldPath":"b"},"direction":"DESCENDING"}],"limit":3}})"},
        {"quote in value",
         [](StructuredQuery& q) { q.Set_where("name", Query_OP::EQUAL, "a\"},\"x\":\"\\"); },
         R"({"structuredQuery":{"from":[{"collectionId":"lang"}],"where":{"fieldFilter":{"field":{"fieldPath":"name"},"op":"EQUAL","value":{"stringValue":"a\"},\"x\":\"\\"}}}}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StructuredQuery q("lang");
        c.build(q);
        EXPECT_EQ(q.ToJson(), c.text);
        // ToJson must leave the builder as it was; closing brackets or joining filters in place
        // would change the second text.
        EXPECT_EQ(q.ToJson(), c.text) << "serialising twice must give the same text";
    }
}

TEST(Builder, OperatorAndDirectionNames) {
    // Listed in the numeric order of Query_OP, from 0 to 10. The loop casts the index to the enum,
    // so inserting or moving an enumerator shifts the names against this table.
    const char* ops[] = {"OPERATOR_UNSPECIFIED",
                         "LESS_THAN",
                         "LESS_THAN_OR_EQUAL",
                         "GREATER_THAN",
                         "GREATER_THAN_OR_EQUAL",
                         "EQUAL",
                         "NOT_EQUAL",
                         "ARRAY_CONTAINS",
                         "IN",
                         "ARRAY_CONTAINS_ANY",
                         "NOT_IN"};
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(Query_OP_name(static_cast<Query_OP>(i)), ops[i]);
    EXPECT_EQ(Query_Order_Direction_name(Query_Order_Direction::DIRECTION_UNSPECIFIED),
              "DIRECTION_UNSPECIFIED");
    EXPECT_EQ(Query_Order_Direction_name(Query_Order_Direction::ASCENDING), "ASCENDING");
    EXPECT_EQ(Query_Order_Direction_name(Query_Order_Direction::DESCENDING), "DESCENDING");
}

}  // namespace
