#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <vector>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

using Clock = std::chrono::steady_clock;

// A raw client socket, for requests httplib's client would not send.
class Raw {
  public:
    explicit Raw(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Raw() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    // False once the server has closed the connection.
    bool send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // What arrives within `ms`, until the server closes or a whole answer is in.
    std::string receive(int ms) {
        std::string out;
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    bool closed_by_server(int ms) {
        receive(ms);
        return closed_;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

class LimitsTest : public DocstoreTest {
  protected:
    std::string head(const std::string& method, const std::string& path,
                     const std::string& extra = "") {
        return method + " " + kDocs + path +
               " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n" + extra;
    }
    static std::string text_of_size(std::size_t n) { return std::string(n, 'x'); }
};

TEST_F(LimitsTest, DocumentsOverOneMebibyteAreRefusedWithTheServiceWording) {
    // big/d: name 4 + 2 + 16, field "s" 2, string n + 1, document 32.
    const std::size_t fits = 1048576 - 57;
    ASSERT_EQ(patch("/big/d", doc({{"s", str(text_of_size(fits))}})).status, 200);
    Reply over = patch("/big/d", doc({{"s", str(text_of_size(fits + 1))}}));
    EXPECT_EQ(over.status, 400);
    EXPECT_EQ(over.json()["error"]["status"], "INVALID_ARGUMENT");
    EXPECT_EQ(over.json()["error"]["message"],
              "Document 'projects/p/databases/(default)/documents/big/d' cannot be written because "
              "its size (1,048,577 bytes) exceeds the maximum allowed size of 1,048,576 bytes.");
    EXPECT_EQ(post("/big?documentId=e", doc({{"s", str(text_of_size(fits + 1))}}).dump()).status,
              400);
    EXPECT_EQ(get("/big/d").json()["fields"]["s"]["stringValue"].get<std::string>().size(), fits);
    EXPECT_EQ(get("/big/e").status, 404);
}

TEST_F(LimitsTest, TwentyLevelsOfNestingAreTheMost) {
    auto nested = [](int levels) {
        Json v = str("leaf");
        for (int i = 0; i < levels; ++i) {
            v = i % 2 ? Json{{"arrayValue", {{"values", Json::array({v})}}}}
                      : Json{{"mapValue", {{"fields", {{"k", v}}}}}};
        }
        return doc({{"a", v}});
    };
    EXPECT_EQ(patch("/deep/d", nested(20)).status, 200);
    Reply deeper = patch("/deep/d", nested(21));
    EXPECT_EQ(deeper.status, 400);
    EXPECT_EQ(deeper.json()["error"]["status"], "INVALID_ARGUMENT");
    EXPECT_EQ(get("/deep/d").json()["fields"], nested(20)["fields"]) << "the refused write landed";
}

TEST_F(LimitsTest, BodiesOverTenMebibytesAreRefusedWhileTheyArrive) {
    client();
    ASSERT_EQ(patch("/big/d", doc({{"s", str("kept")}})).status, 200);
    // A chunked body of 95 MiB: the server answers and closes long before
    // the end, and stores nothing.
    {
        Raw raw(server_->port());
        ASSERT_TRUE(raw.connected());
        ASSERT_TRUE(raw.send(head("PATCH", "/big/d",
                                  "Content-Type: application/json\r\n"
                                  "Transfer-Encoding: chunked\r\n\r\n")));
        std::string prefix = R"({"fields":{"s":{"stringValue":")";
        std::string chunk(1 << 20, 'y');
        auto hex = [](std::size_t n) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%zx\r\n", n);
            return std::string(buf);
        };
        bool sent_all = raw.send(hex(prefix.size()) + prefix + "\r\n");
        int mebibytes = 0;
        for (; sent_all && mebibytes < 95; ++mebibytes)
            sent_all = raw.send(hex(chunk.size()) + chunk + "\r\n");
        EXPECT_FALSE(sent_all) << "the server read all 95 MiB";
        EXPECT_LT(mebibytes, 40);
    }
    // The same with a declared length: refused before the body is read.
    {
        Raw raw(server_->port());
        ASSERT_TRUE(raw.send(head("PATCH", "/big/d",
                                  "Content-Type: application/json\r\nContent-Length: " +
                                      std::to_string(95u << 20) + "\r\n\r\n")));
        std::string answer = raw.receive(2000);
        EXPECT_NE(answer.find("Request payload size exceeds the limit"), std::string::npos)
            << answer;
    }
    EXPECT_EQ(get("/big/d").json()["fields"]["s"]["stringValue"], "kept");
}

TEST_F(LimitsTest, StalledClientsDoNotHoldUpOthersAndMissTheirDeadline) {
    // Far above the bound below, so a server that waits for the stalled
    // clients cannot pass, while a busy machine still can.
    options_.header_timeout_ms = 5000;
    client();
    ASSERT_EQ(patch("/app/a", doc({{"v", str("1")}})).status, 200);
    std::vector<std::unique_ptr<Raw>> stalled;
    for (int i = 0; i < 30; ++i) {
        stalled.push_back(std::make_unique<Raw>(server_->port()));
        ASSERT_TRUE(stalled.back()->send("GET /v1/pro"));
    }
    std::thread drip([&] {
        // One byte now and then restarts no deadline.
        for (int i = 0; i < 10; ++i) {
            for (auto& s : stalled) s->send("j");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Every other client is answered well before the stalled ones time out.
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        httplib::Client c("127.0.0.1", server_->port());
        c.set_read_timeout(4, 0);
        auto r = c.Get((std::string(kDocs) + "/app/a").c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500)) << "request " << i;
    }
    drip.join();
    for (auto& s : stalled) EXPECT_TRUE(s->closed_by_server(8000)) << "a stalled client stayed";
}

TEST_F(LimitsTest, ConnectionsPerAddressAreBoundedOldestIdleFirst) {
    options_.max_connections_per_address = 3;
    client();
    const std::string get_a = head("GET", "/app/a", "\r\n");
    // Three kept-alive connections, idle after one answer each.
    std::vector<std::unique_ptr<Raw>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<Raw>(server_->port()));
        ASSERT_TRUE(idle.back()->send(get_a));
        EXPECT_NE(idle.back()->receive(300).find("404"), std::string::npos);
    }
    // A fourth is served; the oldest idle one makes room.
    Raw fourth(server_->port());
    ASSERT_TRUE(fourth.send(get_a));
    EXPECT_NE(fourth.receive(300).find("404"), std::string::npos);
    EXPECT_TRUE(idle[0]->closed_by_server(500));
    EXPECT_FALSE(idle[2]->closed_by_server(100));

    // Busy connections (mid-request) are not closed for room: the next is refused.
    std::vector<std::unique_ptr<Raw>> busy;
    for (int i = 0; i < 3; ++i) {
        busy.push_back(std::make_unique<Raw>(server_->port()));
        ASSERT_TRUE(busy.back()->send("GET /v1/"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Raw refused(server_->port());
    refused.send(get_a);
    std::string answer = refused.receive(500);
    EXPECT_NE(answer.find("429"), std::string::npos) << answer;
    EXPECT_NE(answer.find("RESOURCE_EXHAUSTED"), std::string::npos) << answer;
}

// On loopback every local process has the same address: a token, not the
// address, has the budget of connections.
TEST_F(LimitsTest, SlowClientsOfOneTokenDoNotStarveAnotherToken) {
    options_.tokens = {"slow-token", "other-token"};
    options_.max_connections_per_address = 8;
    client();
    // Forty clients with one token, each answered only after 1.5 s.
    const std::string slow_get = head("GET", "/app/a",
                                      "Authorization: Bearer slow-token\r\n"
                                      "X-Docstore-Delay-Ms: 1500\r\nConnection: close\r\n\r\n");
    std::vector<std::unique_ptr<Raw>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<Raw>(server_->port()));
        ASSERT_TRUE(slow.back()->send(slow_get));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Meanwhile another token's clients are all served.
    for (int i = 0; i < 20; ++i) {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_read_timeout(10, 0);
        auto r = c.Get((std::string(kDocs) + "/app/a").c_str(),
                       {{"Authorization", "Bearer other-token"}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << "request " << i << ": " << r->body;
    }
    // The slow token got its own budget, no more.
    int answered = 0, refused = 0;
    for (auto& s : slow) {
        const std::string answer = s->receive(5000);
        answered += answer.find("HTTP/1.1 404") == 0;
        refused += answer.find("HTTP/1.1 429") == 0;
    }
    EXPECT_EQ(answered, 8);
    EXPECT_EQ(refused, 32);
}

TEST_F(LimitsTest, ConnectionsThatShowNoTokenMakeRoomOnLoopback) {
    options_.tokens = {"tok"};
    options_.max_connections = 16;
    client();
    // More half-sent requests than there is room for, from any local process.
    std::vector<std::unique_ptr<Raw>> stalled;
    for (int i = 0; i < 30; ++i) {
        stalled.push_back(std::make_unique<Raw>(server_->port()));
        ASSERT_TRUE(stalled.back()->send("GET /v1/"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 5; ++i) {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_read_timeout(10, 0);
        auto r = c.Get((std::string(kDocs) + "/app/a").c_str(), {{"Authorization", "Bearer tok"}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << r->body;
    }
}

TEST_F(LimitsTest, WorkersEndWhenTheLoadHasPassed) {
    options_.idle_timeout_ms = 300;
    client();
    const std::string delayed = head("GET", "/app/a", "X-Docstore-Delay-Ms: 800\r\n\r\n");
    std::vector<std::unique_ptr<Raw>> load;
    for (int i = 0; i < 48; ++i) {
        load.push_back(std::make_unique<Raw>(server_->port()));
        ASSERT_TRUE(load.back()->send(delayed));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int peak = server_->workers();
    EXPECT_GE(peak, 48) << "every connection holds a worker";
    for (auto& c : load) EXPECT_NE(c->receive(5000).find("404"), std::string::npos);
    load.clear();
    // Idle workers end; a few stay for the next requests.
    int workers = peak;
    for (int i = 0; i < 200 && workers > 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        workers = server_->workers();
    }
    EXPECT_LE(workers, 6) << "after a peak of " << peak;
    EXPECT_EQ(get("/app/a").status, 404) << "the pool still serves";
}

TEST_F(LimitsTest, ObjectsWithVeryManyMembersAreHandledInLinearTime) {
    // 200,000 fields: over the size and the 40,000 index entries a document may have.
    std::string body = R"({"fields":{)";
    for (int i = 0; i < 200000; ++i) {
        if (i) body += ',';
        body += "\"f" + std::to_string(i) + R"(":{"nullValue":null})";
    }
    body += "}}";
    Reply r = patch("/wide/d", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json()["error"]["status"], "INVALID_ARGUMENT");
    EXPECT_EQ(get("/wide/d").status, 404);
    // 30,000 fields are stored, and read back in order.
    body = R"({"fields":{)";
    for (int i = 29999; i >= 0; --i) {
        body += "\"f" + std::to_string(i) + R"(":{"integerValue":")" + std::to_string(i) + "\"}";
        if (i) body += ',';
    }
    body += "}}";
    ASSERT_EQ(patch("/wide/d", body).status, 200);
    Json fields = get("/wide/d").json()["fields"];
    ASSERT_EQ(fields.size(), 30000u);
    EXPECT_EQ(fields.begin().key(), "f29999");
}

TEST_F(LimitsTest, OverlongHeadersAreRefused) {
    client();
    Raw raw(server_->port());
    ASSERT_TRUE(raw.send(head("GET", "/app/a")));
    bool sent = true;
    for (int i = 0; sent && i < 200; ++i)
        sent = raw.send("X-Filler: " + std::string(1000, 'z') + "\r\n");
    EXPECT_TRUE(raw.closed_by_server(2000));
}

}  // namespace
}  // namespace docstore_test
