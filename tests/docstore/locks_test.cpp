// Read-write transactions lock what they read: a contending transaction
// waits for the lock instead of aborting at commit, the older of two wins,
// an idle holder gives way, and no other read ever waits.
#include <barrier>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

constexpr const char* kRoot = "projects/p/databases/(default)/documents";
constexpr const char* kDocuments = "/v1/projects/p/databases/(default)/documents";

std::string name(const std::string& path) {
    return std::string(kRoot) + "/" + path;
}

// One client of its own, so that sessions can run side by side.
class Session {
  public:
    explicit Session(int port, int timeout_s = 20) : client_("127.0.0.1", port) {
        client_.set_read_timeout(timeout_s, 0);
        client_.set_tcp_nodelay(true);
    }

    Reply call(const std::string& verb, const Json& body) {
        return post(std::string(":") + verb, body);
    }
    Reply post(const std::string& path, const Json& body) {
        auto r =
            client_.Post((std::string(kDocuments) + path).c_str(), body.dump(), "application/json");
        return r ? Reply{r->status, r->body} : Reply{-1, "no answer"};
    }
    Reply get(const std::string& path) {
        auto r = client_.Get((std::string(kDocuments) + path).c_str());
        return r ? Reply{r->status, r->body} : Reply{-1, "no answer"};
    }
    std::string begin() {
        Reply r = call("beginTransaction", {{"options", {{"readWrite", Json::object()}}}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().value("transaction", "");
    }
    Reply commit(const std::string& t, const Json& writes) {
        return call("commit", {{"transaction", t}, {"writes", writes}});
    }
    static Json set_n(const std::string& path, long long n) {
        return {
            {"update",
             {{"name", name(path)}, {"fields", {{"n", {{"integerValue", std::to_string(n)}}}}}}}};
    }

    // Reads "n" of the one document of `collection` (id "c") in transaction
    // `t`, the way `kind` reads: -1 with the status when the read fails.
    std::pair<long long, Reply> read_n(const std::string& kind, const std::string& collection,
                                       const std::string& t) {
        const Json query = {{"from", Json::array({{{"collectionId", collection}}})}};
        Reply r;
        Json n;
        if (kind == "get") {
            r = get("/" + collection + "/c?transaction=" + httplib::detail::encode_query_param(t));
            if (r.status == 200) n = r.json()["fields"]["n"];
        } else if (kind == "batchGet") {
            r = call("batchGet", {{"documents", {name(collection + "/c")}}, {"transaction", t}});
            if (r.status == 200) n = r.json()[0]["found"]["fields"]["n"];
        } else if (kind == "runQuery") {
            r = call("runQuery", {{"structuredQuery", query}, {"transaction", t}});
            if (r.status == 200) n = r.json()[0]["document"]["fields"]["n"];
        } else if (kind == "sum") {
            r = call(
                "runAggregationQuery",
                {{"structuredAggregationQuery",
                  {{"structuredQuery", query},
                   {"aggregations", Json::array({{{"sum", {{"field", {{"fieldPath", "n"}}}}}}})}}},
                 {"transaction", t}});
            if (r.status == 200) n = r.json()[0]["result"]["aggregateFields"]["field_1"];
        } else {
            r = get("/" + collection + "?transaction=" + httplib::detail::encode_query_param(t));
            if (r.status == 200) n = r.json()["documents"][0]["fields"]["n"];
        }
        if (r.status != 200 || !n.is_object() || !n.contains("integerValue")) return {-1, r};
        return {std::stoll(n["integerValue"].get<std::string>()), r};
    }

  private:
    httplib::Client client_;
};

class LocksTest : public DocstoreTest {
  protected:
    Session session(int timeout_s = 20) {
        if (!server_) start();
        return Session(server_->port(), timeout_s);
    }
};

const char* const kReadKinds[] = {"get", "batchGet", "runQuery", "sum", "list"};

// Two clients increment one counter at the same moment, round after round:
// the second read waits for the first transaction and sees its write, so
// neither ever aborts.
TEST_F(LocksTest, ContendingIncrementsWaitAndNeverAbort) {
    constexpr int kWorkers = 2, kRounds = 10;
    for (const std::string kind : kReadKinds) {
        SCOPED_TRACE(kind);
        const std::string collection = "count_" + kind;
        ASSERT_EQ(patch("/" + collection + "/c", doc({{"n", integer(0)}})).status, 200);
        std::barrier round(kWorkers);
        std::vector<std::future<std::vector<std::string>>> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.push_back(std::async(std::launch::async, [&] {
                Session s = session();
                std::vector<std::string> failures;
                for (int i = 0; i < kRounds; ++i) {
                    round.arrive_and_wait();
                    const std::string t = s.begin();
                    auto [n, read] = s.read_n(kind, collection, t);
                    if (n < 0) {
                        failures.push_back("read " + std::to_string(read.status) + read.body);
                        continue;
                    }
                    Reply done =
                        s.commit(t, Json::array({Session::set_n(collection + "/c", n + 1)}));
                    if (done.status != 200)
                        failures.push_back("commit " + std::to_string(done.status) + done.body);
                }
                return failures;
            }));
        }
        for (auto& w : workers) {
            auto failures = w.get();
            EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures[0];
        }
        EXPECT_EQ(get("/" + collection + "/c").json()["fields"]["n"], integer(kWorkers * kRounds));
    }
}

// The first read locks the counter; a second transaction's read, sent
// before the first commits, answers only after it, with its write.
TEST_F(LocksTest, AWaitingReadSeesTheHoldersCommit) {
    ASSERT_EQ(patch("/w/c", doc({{"n", integer(0)}})).status, 200);
    Session first = session(), second = session();
    const std::string t1 = first.begin(), t2 = second.begin();
    ASSERT_EQ(first.read_n("batchGet", "w", t1).first, 0);
    auto waiting =
        std::async(std::launch::async, [&] { return second.read_n("batchGet", "w", t2); });
    // Give the second read time to arrive; if it came later, it would read
    // the same, so the outcome does not hang on this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(first.commit(t1, Json::array({Session::set_n("w/c", 1)})).status, 200);
    auto [n, read] = waiting.get();
    EXPECT_EQ(n, 1) << read.status << " " << read.body;
    Reply done = second.commit(t2, Json::array({Session::set_n("w/c", n + 1)}));
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(get("/w/c").json()["fields"]["n"], integer(2));
}

// Each holds one document and reads the other's: the older wins at once,
// the younger is aborted, whether it already waits or calls later.
TEST_F(LocksTest, TheYoungerOfTwoThatWouldDeadlockIsAborted) {
    ASSERT_EQ(patch("/d/a", doc({{"n", integer(1)}})).status, 200);
    ASSERT_EQ(patch("/d/b", doc({{"n", integer(2)}})).status, 200);
    Session older = session(), younger = session();
    const std::string t1 = older.begin(), t2 = younger.begin();
    // The first lock gives a transaction its age.
    ASSERT_EQ(older.call("batchGet", {{"documents", {name("d/a")}}, {"transaction", t1}}).status,
              200);
    ASSERT_EQ(younger.call("batchGet", {{"documents", {name("d/b")}}, {"transaction", t2}}).status,
              200);
    auto blocked = std::async(std::launch::async, [&] {
        return younger.call("batchGet", {{"documents", {name("d/a")}}, {"transaction", t2}});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Reply wins = older.call("batchGet", {{"documents", {name("d/b")}}, {"transaction", t1}});
    ASSERT_EQ(wins.status, 200) << wins.body;
    EXPECT_EQ(wins.json()[0]["found"]["fields"]["n"], integer(2));
    Reply lost = blocked.get();
    EXPECT_EQ(lost.status, 409) << lost.body;
    EXPECT_EQ(lost.json()["error"]["status"], "ABORTED");
    Reply done =
        older.commit(t1, Json::array({Session::set_n("d/a", 10), Session::set_n("d/b", 20)}));
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(get("/d/b").json()["fields"]["n"], integer(20));
    EXPECT_NE(younger.commit(t2, Json::array({Session::set_n("d/b", 0)})).status, 200);
    EXPECT_EQ(get("/d/b").json()["fields"]["n"], integer(20));

    // Holding a lock an older transaction asks for, the younger loses it
    // at once and its commit aborts.
    const std::string t3 = older.begin(), t4 = younger.begin();
    ASSERT_EQ(older.call("batchGet", {{"documents", {name("d/x")}}, {"transaction", t3}}).status,
              200);
    ASSERT_EQ(younger.call("batchGet", {{"documents", {name("d/a")}}, {"transaction", t4}}).status,
              200);
    Reply takes = older.call("batchGet", {{"documents", {name("d/a")}}, {"transaction", t3}});
    EXPECT_EQ(takes.status, 200) << takes.body;
    Reply aborted = younger.commit(t4, Json::array({Session::set_n("d/a", 0)}));
    EXPECT_EQ(aborted.status, 409) << aborted.body;
    EXPECT_EQ(aborted.json()["error"]["status"], "ABORTED");
    EXPECT_EQ(older.commit(t3, Json::array({Session::set_n("d/a", 30)})).status, 200);
    EXPECT_EQ(get("/d/a").json()["fields"]["n"], integer(30));
}

// A transaction aborted for an older one keeps its age when it retries, so
// that it is not always the youngest and loses again.
TEST_F(LocksTest, ARetryKeepsTheAgeOfTheTransactionItRetries) {
    options_.lock_wait_ms = 300;
    Session oldest = session(), retrying = session(), newcomer = session();
    auto read = [](Session& s, const std::string& t, const std::string& path) {
        return s.call("batchGet", {{"documents", {name(path)}}, {"transaction", t}});
    };
    const std::string t1 = oldest.begin(), t2 = retrying.begin();
    ASSERT_EQ(read(oldest, t1, "a/x").status, 200);
    ASSERT_EQ(read(retrying, t2, "a/y").status, 200);
    ASSERT_EQ(read(oldest, t1, "a/y").status, 200);
    ASSERT_EQ(read(retrying, t2, "a/x").status, 409) << "wounded by the older";
    const std::string t3 = newcomer.begin();
    ASSERT_EQ(read(newcomer, t3, "a/z").status, 200);

    Reply again = retrying.call("batchGet",
                                {{"documents", {name("a/z")}},
                                 {"newTransaction", {{"readWrite", {{"retryTransaction", t2}}}}}});
    EXPECT_EQ(again.status, 200) << "older than the newcomer: " << again.body;
    EXPECT_EQ(newcomer.commit(t3, Json::array({Session::set_n("a/z", 1)})).status, 409);
    EXPECT_EQ(oldest.commit(t1, Json::array()).status, 200);
}

// A holder that stops calling loses its locks to the one that waits; a
// holder that stays within its idle time makes the waiter give up instead.
TEST_F(LocksTest, AnIdleHolderGivesWayAndAWaitIsBounded) {
    struct Case {
        const char* what;
        int idle_ms, wait_ms;
        int waiter_status, holder_commit_status;
    };
    const Case cases[] = {
        {"the holder goes idle", 300, 10000, 200, 409},
        {"the waiter's time runs out", 60000, 300, 409, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options_.lock_idle_ms = c.idle_ms;
        options_.lock_wait_ms = c.wait_ms;
        restart();
        ASSERT_EQ(patch("/i/c", doc({{"n", integer(0)}})).status, 200);
        Session holder = session(), waiter = session();
        const std::string t1 = holder.begin(), t2 = waiter.begin();
        ASSERT_EQ(holder.read_n("get", "i", t1).first, 0);
        auto [n, read] = waiter.read_n("get", "i", t2);
        EXPECT_EQ(read.status, c.waiter_status) << read.body;
        if (c.waiter_status == 200) {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(waiter.commit(t2, Json::array({Session::set_n("i/c", 5)})).status, 200);
        } else {
            EXPECT_EQ(read.json()["error"]["status"], "ABORTED");
        }
        Reply late = holder.commit(t1, Json::array({Session::set_n("i/c", 7)}));
        EXPECT_EQ(late.status, c.holder_commit_status) << late.body;
        EXPECT_EQ(get("/i/c").json()["fields"]["n"], integer(c.waiter_status == 200 ? 5 : 7));
    }
}

// Reads outside read-write transactions read their snapshot past any lock;
// the holder keeps its lock and commits.
TEST_F(LocksTest, NoOtherReadWaitsForALock) {
    options_.lock_idle_ms = 60000;
    options_.lock_wait_ms = 60000;
    ASSERT_EQ(patch("/r/c", doc({{"n", integer(3)}})).status, 200);
    Session holder = session();
    const std::string t = holder.begin();
    ASSERT_EQ(holder.read_n("get", "r", t).first, 3);
    // A read that waited would run into this client's time limit.
    Session other = session(5);
    const Json query = {{"from", Json::array({{{"collectionId", "r"}}})}};
    Reply ro = other.call("beginTransaction", {{"options", {{"readOnly", Json::object()}}}});
    ASSERT_EQ(ro.status, 200);
    const std::string read_only = ro.json()["transaction"];
    struct Case {
        const char* what;
        std::function<Reply()> read;
    };
    const Case cases[] = {
        {"get", [&] { return other.get("/r/c"); }},
        {"list", [&] { return other.get("/r"); }},
        {"batchGet",
         [&] {
             return other.call("batchGet", {{"documents", {name("r/c")}}});
         }},
        {"runQuery",
         [&] {
             return other.call("runQuery", {{"structuredQuery", query}});
         }},
        {"read-only batchGet",
         [&] {
             return other.call("batchGet",
                               {{"documents", {name("r/c")}}, {"transaction", read_only}});
         }},
        {"new read-only runQuery",
         [&] {
             return other.call("runQuery", {{"structuredQuery", query},
                                            {"newTransaction", {{"readOnly", Json::object()}}}});
         }},
    };
    for (const Case& c : cases) {
        Reply r = c.read();
        EXPECT_EQ(r.status, 200) << c.what << ": " << r.body;
        EXPECT_NE(r.body.find("\"integerValue\":\"3\""), std::string::npos) << c.what << r.body;
    }
    EXPECT_EQ(holder.commit(t, Json::array({Session::set_n("r/c", 4)})).status, 200);
    EXPECT_EQ(get("/r/c").json()["fields"]["n"], integer(4));
}

}  // namespace
}  // namespace docstore_test
