// Batch writes: each write applied on its own, with its own status.
#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

class BatchWriteTest : public DocstoreTest {
  protected:
    Reply batch_write(const Json& writes) {
        return post(":batchWrite", Json{{"writes", writes}}.dump());
    }
};

TEST_F(BatchWriteTest, EachWriteSucceedsOrFailsOnItsOwn) {
    ASSERT_EQ(patch("/c/keep", doc({{"v", str("old")}})).status, 200);
    ASSERT_EQ(patch("/c/taken", doc({{"v", str("mine")}})).status, 200);
    ASSERT_EQ(patch("/c/seen", doc({})).status, 200);
    ASSERT_EQ(patch("/c/seen2", doc({})).status, 200);
    Reply stale = patch("/c/stale", doc({{"v", str("first")}}));
    ASSERT_EQ(stale.status, 200);
    const std::string stale_time = stale.json()["updateTime"];
    ASSERT_EQ(patch("/c/stale", doc({{"v", str("second")}})).status, 200);

    struct Case {
        const char* what;
        Json write;
        int code;  // 0: applied
    };
    Json missing_required = update("c/none", {{"v", integer(1)}});
    missing_required["currentDocument"] = {{"exists", true}};
    Json create_taken = update("c/taken", {{"v", str("theirs")}});
    create_taken["currentDocument"] = {{"exists", false}};
    Json old_version = update("c/stale", {{"v", str("third")}});
    old_version["currentDocument"] = {{"updateTime", stale_time}};
    Json too_big = update("c/big", {{"v", str(std::string(1100000, 'x'))}});
    auto verify = [](const std::string& path, const Json& pre) {
        return Json{{"verify", name(path)}, {"currentDocument", pre}};
    };
    const std::vector<Case> cases = {
        {"a plain update", update("c/a", {{"v", integer(7)}}), 0},
        {"an update that requires a missing document", missing_required, 5},
        {"a delete", {{"delete", name("c/keep")}}, 0},
        {"a create of an existing document", create_taken, 6},
        {"an update on a version that is gone", old_version, 9},
        {"a document over the size limit", too_big, 3},

        {"a transform",
         {{"transform",
           {{"document", name("c/n")},
            {"fieldTransforms", Json::array({{{"fieldPath", "n"}, {"increment", integer(2)}}})}}}},
         0},
        {"a verify of a document that exists", verify("c/seen", {{"exists", true}}), 0},
        {"a verify of a missing document", verify("c/gone", {{"exists", true}}), 5},
        {"a verify of a document that exists since", verify("c/seen2", {{"exists", false}}), 6},
    };
    Json writes = Json::array();
    for (const Case& c : cases) writes.push_back(c.write);
    Reply r = batch_write(writes);
    ASSERT_EQ(r.status, 200) << r.body;
    Json answer = r.json();
    ASSERT_EQ(answer["writeResults"].size(), cases.size()) << r.body;
    ASSERT_EQ(answer["status"].size(), cases.size()) << r.body;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Json& status = answer["status"][i];
        const Json& result = answer["writeResults"][i];
        EXPECT_EQ(status.value("code", 0), cases[i].code) << cases[i].what << ": " << status;
        if (cases[i].code == 0) {
            EXPECT_FALSE(status.contains("message")) << cases[i].what;
            if (!cases[i].write.contains("delete")) {
                EXPECT_TRUE(result.contains("updateTime")) << cases[i].what << ": " << result;
            }
        } else {
            EXPECT_FALSE(status.value("message", "").empty()) << cases[i].what;
            EXPECT_EQ(result, Json::object()) << cases[i].what;
        }
    }
    EXPECT_EQ(answer["writeResults"][6]["transformResults"][0], integer(2));

    // The successful writes are stored, the failed ones changed nothing.
    EXPECT_EQ(get("/c/a").json()["fields"]["v"], integer(7));
    EXPECT_EQ(get("/c/keep").status, 404);
    EXPECT_EQ(get("/c/n").json()["fields"]["n"], integer(2));
    EXPECT_EQ(get("/c/none").status, 404);
    EXPECT_EQ(get("/c/big").status, 404);
    EXPECT_EQ(get("/c/taken").json()["fields"]["v"], str("mine"));
    EXPECT_EQ(get("/c/stale").json()["fields"]["v"], str("second"));
}

TEST_F(BatchWriteTest, RequestsTheServiceRefusesWholeStoreNothing) {
    ASSERT_EQ(batch_write(Json::array({update("c/a", {{"v", integer(1)}})})).status, 200);
    Json too_many = Json::array();
    for (int i = 0; i < 501; ++i) too_many.push_back(update("c/m" + std::to_string(i), {}));
    Json twice = Json::array({update("c/b", {}), Json{{"delete", name("c/b")}}});
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"more than 500 writes", Json{{"writes", too_many}}.dump()},
        {"two writes to one document", Json{{"writes", twice}}.dump()},
        {"a write of no kind",
         Json{{"writes",
               Json::array({update("c/c", {}), Json{{"currentDocument", Json::object()}}})}}
             .dump()},
        {"a name outside the database",
         Json{{"writes", Json::array({update("c/d", {}), Json{{"delete", "c/a"}}})}}.dump()},
        {"an unknown member",
         Json{{"writes", Json::array({update("c/e", {})})}, {"transaction", "x"}}.dump()},
        {"labels that are not texts",
         Json{{"writes", Json::array({update("c/f", {})})}, {"labels", {{"k", 1}}}}.dump()},
        {"writes that are not a list", R"({"writes":{}})"},
    };
    for (const auto& [what, body] : cases) {
        Reply r = post(":batchWrite", body);
        EXPECT_EQ(r.status, 400) << what << ": " << r.body;
        EXPECT_EQ(r.json()["error"]["status"], "INVALID_ARGUMENT") << what;
    }
    for (const char* path : {"/c/m0", "/c/b", "/c/c", "/c/d", "/c/e", "/c/f"})
        EXPECT_EQ(get(path).status, 404) << path;
    EXPECT_EQ(get("/c/a").status, 200);
    EXPECT_EQ(post("/c:batchWrite", R"({"writes":[]})").status, 404) << "only at the root";
}

TEST_F(BatchWriteTest, FiveHundredWritesAndLabelsAreServed) {
    Json writes = Json::array();
    for (int i = 0; i < 500; ++i)
        writes.push_back(update("bulk/d" + std::to_string(i), {{"i", integer(i)}}));
    Reply r = post(":batchWrite", Json{{"writes", writes}, {"labels", {{"job", "load"}}}}.dump());
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
    EXPECT_EQ(r.json()["status"].size(), 500u);
    Reply list = get("/bulk?pageSize=1000");
    EXPECT_EQ(list.json()["documents"].size(), 500u);
    EXPECT_EQ(get("/bulk/d499").json()["fields"]["i"], integer(499));
}

}  // namespace
}  // namespace docstore_test
