// The document-store client against the real document server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "Tavrik.hpp"
#include "Tavrik_Server.hpp"
#include "docstore/server.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"

namespace {

// Records what a request's two callbacks deliver. The counter rises for either of them, so waiting
// for calls > 0 ends on success and on failure alike, and calls == 1 also shows that nothing ran
// twice. Both lambdas capture this, so an Outcome has to keep its address and stay alive until its
// request has been answered.
struct Outcome {
    std::optional<std::string> done, fail;
    int calls = 0;
    Tavrik_Server::Act on_done() {
        return [this](const std::string& s) {
            done = s;
            ++calls;
        };
    }
    Tavrik_Server::Act on_fail() {
        return [this](const std::string& s) {
            fail = s;
            ++calls;
        };
    }
};

class ServerClientTest : public ::testing::Test {
  protected:
    static constexpr const char* kToken = "run-token-5f1c";
    void SetUp() override { start_server(""); }

    // Can be called again inside a test: assigning to server destroys the previous one before the
    // new one starts, and the client is then pointed at the new address. The token given to the
    // server and the one given to the client have to match, or requests end in a 401.
    void start_server(std::string api_key) {
        docstore::Options opt;
        opt.test_hooks = true;
        opt.api_key = std::move(api_key);
        opt.tokens = {kToken};  // as the game's embedded server runs
        server = std::make_unique<docstore::Server>(opt);
        std::string err;
        // A fatal failure here during SetUp keeps the test body from running against a client
        // without an address.
        ASSERT_TRUE(server->start(err)) << err;
        client->base_url = server->base_url();
        client->access_token = kToken;
        client->projectId = "demo-project";
    }

    // Ticks frames until `pred` holds or five seconds of wall time pass.
    bool run_until(const std::function<bool()>& pred) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The condition is tested before the first tick, so one that already holds costs no frame.
        // Each pass adds 0.016 seconds of scene time but sleeps for just 1 ms, so the limit is
        // measured on the real clock, which is the one the server's answers depend on.
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            scene.tick(0.016f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void put(const std::string& collection, const std::string& id, const std::string& body) {
        Outcome o;
        client->Add_Document_To_Collection(collection, id, body, o.on_done(), o.on_fail());
        // A fatal assertion leaves put alone, not the test that called it; the test goes on with
        // the failure recorded.
        ASSERT_TRUE(run_until([&] { return o.calls > 0; }));
        ASSERT_TRUE(o.done) << o.fail.value_or("");
    }

    engine::Json read(const std::string& collection, const std::string& id) {
        Outcome o;
        client->Get_doc_by_path(collection, id, o.on_done(), o.on_fail());
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A failed read gives a default Json, so the caller's own comparison
        // fails too.
        EXPECT_TRUE(run_until([&] { return o.calls > 0; }));
        return o.done ? engine::parse_json(*o.done) : engine::Json();
    }

    // Goes last, once the client's kept-alive connections are closed.
    std::unique_ptr<docstore::Server> server;
    // Each of these members is built from the ones above it: the scene from the platform, the
    // object from the scene, the components from the object. Destruction runs the other way round,
    // so the scene and its components go before the platform they use.
    engine::TestPlatform tp;
    engine::Scene scene{tp.platform()};
    engine::Object& obj = scene.create("Tavrik");
    Tavrik& hub = obj.add_component<Tavrik>();
    // Set by a member initialiser, so the component exists before SetUp writes the address and
    // token into it. The hub has to be linked because the client takes the API key from it and
    // writes its log lines there.
    Tavrik_Server* client = [this] {
        auto& s = obj.add_component<Tavrik_Server>();
        s.tavrik = &hub;
        return &s;
    }();
};

TEST_F(ServerClientTest, ReadOfAMissingDocumentFailsWithTheStatus) {
    Outcome o;
    client->Get_doc_by_path("app", "nothing-here", o.on_done(), o.on_fail());
    ASSERT_TRUE(run_until([&] { return o.calls > 0; }));
    // Thirty steps of 0.016 make about half a second of scene time.
    for (int i = 0; i < 30; ++i) scene.tick(0.016f);  // no second callback later
    EXPECT_EQ(o.calls, 1);
    EXPECT_FALSE(o.done);
    ASSERT_TRUE(o.fail);
    EXPECT_NE(o.fail->find("404"), std::string::npos) << *o.fail;
}

TEST_F(ServerClientTest, OnlyTheRunsTokenIsServed) {
    // Stored with the right token first, so that a refusal below cannot come from the document
    // being absent.
    put("app", "a", R"({"fields":{"v":{"stringValue":"1"}}})");
    // The second token differs from the valid one in its last character alone, so a comparison of
    // a prefix would let it through.
    for (const char* token : {"", "run-token-5f1d"}) {
        SCOPED_TRACE(token);
        client->access_token = token;
        Outcome o;
        client->Get_doc_by_path("app", "a", o.on_done(), o.on_fail());
        ASSERT_TRUE(run_until([&] { return o.calls > 0; }));
        EXPECT_FALSE(o.done);
        ASSERT_TRUE(o.fail);
        EXPECT_NE(o.fail->find("401"), std::string::npos) << *o.fail;
    }
    // The same client and document work again once the token is back, which ties the refusals to
    // the token.
    client->access_token = kToken;
    EXPECT_EQ(read("app", "a")["fields"]["v"]["stringValue"], "1");
}

TEST_F(ServerClientTest, WrittenDictionaryComesBackAsTextWithIdFromThePath) {
    // One value of each awkward kind: quotes and a backslash to escape, a number, a null, an empty
    // text, an empty list, and an id that disagrees with the path.
    engine::Json dict = engine::parse_json(
        R"({"name":"Ann \"the\" \\ best","scores":120,"city":null,"empty":"","id":"ignored",
            "rank":[]})");
    // Unencoded, the space, '?', '&' and '=' in this id would cut the path short or be read as
    // query parameters.
    put("user-en", "u 1?x&key=y", Tavrik_Server::Convert_IDictionary_to_json(dict));
    Fire_Document doc(engine::dump_json(read("user-en", "u 1?x&key=y")));
    engine::Json back = doc.Get_IDictionary();
    EXPECT_EQ(doc.Get_id(), "u 1?x&key=y");  // encoded on the way, whole on return
    EXPECT_EQ(back["name"], "Ann \"the\" \\ best");
    // The number 120 went in and the text "120" comes out, and the null below becomes an empty
    // text, so a reader of these dictionaries has to convert figures itself.
    EXPECT_EQ(back["scores"], "120");
    EXPECT_EQ(back["city"], "");
    EXPECT_EQ(back["empty"], "");
    EXPECT_TRUE(back["rank"].is_array() && back["rank"].empty());
}

TEST_F(ServerClientTest, UpdateWithAMaskChangesOnlyThatField) {
    put("app", "slot",
        R"({"fields":{"name_en":{"stringValue":"Lucky"},"status":{"stringValue":"publish"}}})");
    // The dictionary also holds a changed name_en and an id. The whole of it is sent, and the mask
    // "rank" decides what is stored.
    engine::Json dict =
        engine::parse_json(R"({"rank":[{"scores":"5"}],"name_en":"changed","id":"slot"})");
    Outcome o;
    client->Update_Field_Document("app", "slot", "rank",
                                  Tavrik_Server::Convert_IDictionary_to_json(dict), o.on_done(),
                                  o.on_fail());
    ASSERT_TRUE(run_until([&] { return o.calls > 0; }));
    // The message is evaluated just when the assertion fails. By then a callback has run and it
    // was not done, so fail holds a value.
    ASSERT_TRUE(o.done) << *o.fail;
    engine::Json back = Fire_Document(engine::dump_json(read("app", "slot"))).Get_IDictionary();
    EXPECT_EQ(back["name_en"], "Lucky");
    EXPECT_EQ(back["status"], "publish");
    EXPECT_EQ(back["rank"][0]["scores"], "5");
    EXPECT_FALSE(back.contains("fieldName"));
}

TEST_F(ServerClientTest, StaleUpdateTimeIsRefusedAndChangesNothing) {
    put("app", "slot", R"({"fields":{"rank":{"arrayValue":{}}}})");
    // Taken before the next write, which gives the document a newer updateTime. An update that
    // carries this value is therefore based on an outdated read.
    std::string seen = read("app", "slot")["updateTime"].get<std::string>();
    // Another player writes in between.
    put("app", "slot",
        R"({"fields":{"rank":{"arrayValue":{"values":[{"stringValue":"other"}]}}}})");
    Outcome o;
    // This body empties the list. If it were accepted, the entry "other" written in between would
    // be lost.
    client->Update_Field_Document("app", "slot", "rank", R"({"fields":{"rank":{"arrayValue":{}}}})",
                                  o.on_done(), o.on_fail(), seen);
    ASSERT_TRUE(run_until([&] { return o.calls > 0; }));
    EXPECT_FALSE(o.done);
    ASSERT_TRUE(o.fail);
    EXPECT_NE(o.fail->find("400"), std::string::npos) << *o.fail;
    // The status alone does not tell a stale write from a malformed one, since both come back as
    // 400 here. Callers that want to read again and retry have to ask is_stale_write.
    EXPECT_TRUE(Tavrik_Server::is_stale_write(*o.fail)) << *o.fail;
    engine::Json back = Fire_Document(engine::dump_json(read("app", "slot"))).Get_IDictionary();
    EXPECT_EQ(back["rank"], engine::parse_json(R"(["other"])"));
    // Another refusal of the same request is not taken for a stale read.
    Outcome bad;
    // The time is still the stale one, but the body is malformed as well, because a nullValue
    // cannot be 3. The refusal has to be reported as a bad request, or a caller would retry a
    // write that can never succeed.
    client->Update_Field_Document("app", "slot", "rank", R"({"fields":{"rank":{"nullValue":3}}})",
                                  bad.on_done(), bad.on_fail(), seen);
    ASSERT_TRUE(run_until([&] { return bad.calls > 0; }));
    ASSERT_TRUE(bad.fail);
    EXPECT_NE(bad.fail->find("400"), std::string::npos) << *bad.fail;
    EXPECT_FALSE(Tavrik_Server::is_stale_write(*bad.fail)) << *bad.fail;
    // With the current time it goes through.
    std::string now = read("app", "slot")["updateTime"].get<std::string>();
    Outcome ok;
    client->Update_Field_Document("app", "slot", "rank", R"({"fields":{"rank":{"arrayValue":{}}}})",
                                  ok.on_done(), ok.on_fail(), now);
    ASSERT_TRUE(run_until([&] { return ok.calls > 0; }));
    EXPECT_TRUE(ok.done);
}

TEST_F(ServerClientTest, DeleteCallsDoneWithTheEmptyString) {
    put("app", "a", R"({"fields":{}})");
    Outcome o;
    client->Delete_Doc("app", "a", o.on_done(), o.on_fail());
    ASSERT_TRUE(run_until([&] { return o.calls > 0; }));
    ASSERT_TRUE(o.done);
    // The text carries no information after a delete, so success is known from which callback ran
    // and not from its argument.
    EXPECT_EQ(*o.done, "");
    EXPECT_NE(std::find(hub.list_log.begin(), hub.list_log.end(), "Delete successful!"),
              hub.list_log.end());
}

TEST_F(ServerClientTest, QueryWithoutMatchIsDoneAndReadsAsNull) {
    StructuredQuery q("app");
    q.Set_where("status", Query_OP::EQUAL, "nobody");
    Outcome o;
    client->Get_doc(q.ToJson(), o.on_done(), o.on_fail());
    ASSERT_TRUE(run_until([&] { return o.calls > 0; }));
    ASSERT_TRUE(o.done) << *o.fail;
    // No match arrives through done and not through fail, so a caller has to test is_null before
    // it uses the documents.
    EXPECT_TRUE(Fire_Collection(*o.done).is_null);
}

TEST_F(ServerClientTest, AnswersArriveInTheOrderTheyFinish) {
    put("app", "x", R"({"fields":{"status":{"stringValue":"publish"}}})");
    // A second component on the same object has its own headers, so the delay applies to its
    // request alone. The address, project and token are copied because start_server sets them just
    // for client.
    auto& slow = obj.add_component<Tavrik_Server>();
    slow.tavrik = &hub;
    slow.base_url = client->base_url;
    slow.projectId = client->projectId;
    slow.access_token = client->access_token;
    slow.extra_headers = {{"X-Docstore-Delay-Ms", "400"}};
    std::vector<std::string> order;
    StructuredQuery q("app");
    // Sent first but held back for 400 ms, so it has to finish second. Were requests answered in
    // sending order, "first" would lead the list.
    slow.Get_doc(q.ToJson(), [&](const std::string&) { order.push_back("first"); });
    client->Get_doc(q.ToJson(), [&](const std::string&) { order.push_back("second"); });
    ASSERT_TRUE(run_until([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

TEST_F(ServerClientTest, DestroyedClientCallsNothing) {
    // The delay keeps the answer outstanding while the object is destroyed; the 500 ms loop below
    // lasts well beyond these 200 ms.
    client->extra_headers = {{"X-Docstore-Delay-Ms", "200"}};
    Outcome o;
    client->Get_doc(StructuredQuery("app").ToJson(), o.on_done(), o.on_fail());
    scene.tick(0.016f);
    // From here on client may point at a destroyed component, so the test does not touch it again.
    obj.destroy();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    // run_until does not fit here, since there is nothing to wait for: the test has to let the
    // whole time pass and find that no callback came.
    while (std::chrono::steady_clock::now() < end) {
        scene.tick(0.016f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(o.calls, 0);
    // The request itself is gone too, not merely its callbacks.
    EXPECT_EQ(tp.http().in_flight(), 0u);
}

TEST_F(ServerClientTest, KeyGoesOnReadsAndDeletesAndNeverIntoTheLog) {
    start_server("s3cret-key");
    put("app", "k", R"({"fields":{}})");  // writes carry no key
    Outcome wrong;
    // The key lives on the hub, and changing it there between requests is enough for the client's
    // next read to use the new one.
    hub.key_api_rest_firestore = "not-the-key";
    client->Get_doc_by_path("app", "k", wrong.on_done(), wrong.on_fail());
    ASSERT_TRUE(run_until([&] { return wrong.calls > 0; }));
    EXPECT_TRUE(wrong.fail);
    hub.key_api_rest_firestore = "s3cret-key";
    EXPECT_TRUE(read("app", "k").contains("name"));
    Outcome del;
    client->Delete_Doc("app", "k", del.on_done(), del.on_fail());
    ASSERT_TRUE(run_until([&] { return del.calls > 0; }));
    EXPECT_TRUE(del.done);
    // Looks for the beginning of the key, so a key cut short in a log line would be found as well.
    // The hub's log and the platform console are separate outputs, and both are searched.
    for (auto& line : hub.list_log) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    for (auto& line : tp.console().lines) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(ServerClientTest, UnreachableServiceFails) {
    std::string url = client->base_url;
    // The client keeps the address of the stopped server, so the request fails without an HTTP
    // status; fail still has to receive some text.
    server->stop();
    Outcome o;
    client->Add_Document_To_Collection("app", "a", "{}", o.on_done(), o.on_fail());
    ASSERT_TRUE(run_until([&] { return o.calls > 0; }));
    EXPECT_FALSE(o.done);
    EXPECT_TRUE(o.fail && !o.fail->empty());
    EXPECT_FALSE(hub.list_log.empty());  // add and update log the error
}

}  // namespace
