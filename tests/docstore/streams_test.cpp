// The service's streams (live listeners, write streams) are not served; their
// clients are told so at once, over REST, the web channel and gRPC.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

using Clock = std::chrono::steady_clock;

class StreamsTest : public DocstoreTest {};

TEST_F(StreamsTest, StreamEndpointsAnswerUnimplementedAndTheConnectionGoesOn) {
    client();
    ASSERT_EQ(patch("/app/a", doc({{"v", str("1")}})).status, 200);
    const std::string channel_query =
        "?database=projects%2Fp%2Fdatabases%2F(default)&VER=8&RID=1&CVER=22&X-HTTP-Session-Id="
        "gsessionid&zx=abc&t=1";
    struct Case {
        const char* method;
        std::string target;
        const char* type;
        std::string body;
    };
    const Case cases[] = {
        {"POST", std::string(kDocs) + ":listen", "application/json",
         R"({"addTarget":{"documents":{"documents":["projects/p/databases/(default)/documents/app/a"]},"targetId":1}})"},
        {"POST", std::string(kDocs) + ":write", "application/json", R"({"database":"x"})"},
        {"POST", "/v1/projects/other/databases/(default)/documents:listen", "text/plain", "{}"},
        {"GET", "/google.firestore.v1.Firestore/Listen/channel" + channel_query, "", ""},
        {"POST", "/google.firestore.v1.Firestore/Listen/channel" + channel_query,
         "application/x-www-form-urlencoded", "count=1&ofs=0&req0___data__=%7B%7D"},
        {"POST", "/google.firestore.v1.Firestore/Write/channel" + channel_query,
         "application/x-www-form-urlencoded", "count=1&ofs=0&req0___data__=%7B%7D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        httplib::Result r = std::string(c.method) == "GET"
                                ? client().Get(c.target.c_str())
                                : client().Post(c.target.c_str(), c.body, c.type);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 501);
        Json error = Json::parse(r->body, nullptr, false)["error"];
        EXPECT_EQ(error["status"], "UNIMPLEMENTED") << r->body;
        EXPECT_EQ(error["code"], 501);
        EXPECT_NE(error["message"].get<std::string>().find("Listen"), std::string::npos);
        // The same client goes on at once.
        EXPECT_EQ(get("/app/a").status, 200);
    }
}

TEST_F(StreamsTest, StreamEndpointsNeedTheTokenFirst) {
    options_.tokens = {"tok"};
    auto r = client().Post((std::string(kDocs) + ":listen").c_str(), "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
}

// A minimal HTTP/2 client without TLS, as gRPC clients speak it.
class Http2_client {
  public:
    struct Frame {
        std::uint8_t type = 0, flags = 0;
        std::uint32_t stream = 0;
        std::string payload;
    };
    static constexpr std::uint8_t kData = 0, kHeaders = 1, kSettings = 4, kPing = 6, kGoaway = 7;

    explicit Http2_client(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Http2_client() { ::close(fd_); }
    bool connected() const { return connected_; }

    void send_raw(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void send_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                    const std::string& payload) {
        std::string out;
        out += static_cast<char>(payload.size() >> 16);
        out += static_cast<char>(payload.size() >> 8);
        out += static_cast<char>(payload.size());
        out += static_cast<char>(type);
        out += static_cast<char>(flags);
        for (int shift : {24, 16, 8, 0}) out += static_cast<char>(stream >> shift);
        send_raw(out + payload);
    }
    // A call as a gRPC client starts one: its headers, then its message.
    void start_call(std::uint32_t stream, const std::string& method) {
        std::string block = "\x83\x86";  // :method POST, :scheme http
        block += '\x04';                 // :path, a literal value
        block += static_cast<char>(method.size());
        block += method;
        block += std::string("\x00\x0c", 2) + "content-type" + "\x10" + "application/grpc";
        block += std::string("\x00\x02", 2) + "te" + "\x08" + "trailers";
        send_frame(kHeaders, 0x4, stream, block);
        send_frame(kData, 0x1, stream, std::string("\0\0\0\0\x02\x0a\x00", 7));
    }
    // The next frame within `ms`, or none.
    std::optional<Frame> next(int ms) {
        std::string head;
        if (!read(9, head, ms)) return std::nullopt;
        Frame f;
        const auto b = [&](int i) { return static_cast<std::uint8_t>(head[i]); };
        const std::size_t length = (std::size_t{b(0)} << 16) | (std::size_t{b(1)} << 8) | b(2);
        f.type = b(3);
        f.flags = b(4);
        f.stream = ((std::uint32_t{b(5)} & 0x7F) << 24) | (std::uint32_t{b(6)} << 16) |
                   (std::uint32_t{b(7)} << 8) | b(8);
        if (!read(length, f.payload, ms)) return std::nullopt;
        return f;
    }
    // Frames until one of `type` on `stream` (skipping settings, window updates).
    std::optional<Frame> until(std::uint8_t type, std::uint32_t stream, int ms = 3000) {
        while (auto f = next(ms)) {
            if (f->type == type && f->stream == stream) return f;
        }
        return std::nullopt;
    }

  private:
    bool read(std::size_t n, std::string& out, int ms) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (buffer_.size() < n && Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
            if (got <= 0) return false;
            buffer_.append(buf, static_cast<std::size_t>(got));
        }
        if (buffer_.size() < n) return false;
        out = buffer_.substr(0, n);
        buffer_.erase(0, n);
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

TEST_F(StreamsTest, GrpcCallsAreAnsweredUnimplementedEachAtOnce) {
    client();
    Http2_client h2(server_->port());
    ASSERT_TRUE(h2.connected());
    h2.send_raw(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"));
    h2.send_frame(Http2_client::kSettings, 0, 0, "");
    auto settings = h2.next(3000);
    ASSERT_TRUE(settings) << "no answer to the connection preface";
    EXPECT_EQ(settings->type, Http2_client::kSettings);
    EXPECT_EQ(settings->flags & 0x1, 0) << "the server's own settings come first";

    // A live listener, then the calls after it on the same connection.
    const char* methods[] = {"/google.firestore.v1.Firestore/Listen",
                             "/google.firestore.v1.Firestore/BatchGetDocuments",
                             "/google.firestore.v1.Firestore/Commit"};
    std::uint32_t stream = 1;
    for (const char* method : methods) {
        SCOPED_TRACE(method);
        h2.start_call(stream, method);
        auto answer = h2.until(Http2_client::kHeaders, stream);
        ASSERT_TRUE(answer) << "the call was not answered";
        EXPECT_EQ(answer->flags & 0x1, 0x1) << "the answer does not end the call";
        EXPECT_NE(answer->payload.find(std::string("\x0bgrpc-status\x02"
                                                   "12")),
                  std::string::npos)
            << "not UNIMPLEMENTED";
        EXPECT_NE(answer->payload.find("application/grpc"), std::string::npos);
        stream += 2;
    }
    h2.send_frame(Http2_client::kPing, 0, 0, "12345678");
    auto pong = h2.until(Http2_client::kPing, 0);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->flags & 0x1, 0x1);
    EXPECT_EQ(pong->payload, "12345678");

    // REST clients are served as before meanwhile.
    EXPECT_EQ(get("/app/none").status, 404);
}

}  // namespace
}  // namespace docstore_test
