#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/http.hpp"

using namespace engine;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kBigSize = 4 << 20;

char big_byte(std::size_t i) {
    return static_cast<char>((i * 131) >> 3);
}

// Blocks a server thread until the test lets it go (or a generous limit passes).
void wait_for(const std::atomic<bool>& flag) {
    for (int i = 0; i < 10000 && !flag; ++i) std::this_thread::sleep_for(1ms);
}

class HttpTest : public ::testing::Test {
  protected:
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> release{false};
    std::atomic<bool> holding{false};
    std::unique_ptr<Http> http = make_curl_http();

    void SetUp() override {
        server.set_tcp_nodelay(true);
        server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Reply", "yes");
            res.set_content("hello world", "text/plain");
        });
        server.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            std::string all;
            for (int i = 0; i < 1024; ++i) all += static_cast<char>(i & 0xff);
            res.set_content(all, "application/octet-stream");
        });
        server.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("status body", "text/plain");
        });
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + "\n" + req.get_header_value("Content-Type") + "\n" +
                                req.get_header_value("X-Token") + "\n" + req.body,
                            "text/plain; charset=utf-8");
        };
        server.Get("/echo", echo);
        server.Post("/echo", echo);
        server.Patch("/echo", echo);
        server.Put("/echo", echo);
        server.Delete("/echo", echo);
        server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/hello");
        });
        server.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/loop");
        });
        // Half the body, then a pause until the test has seen progress in between.
        server.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                kBigSize, "application/octet-stream",
                [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    if (offset >= kBigSize / 2) wait_for(release);
                    std::string chunk(std::min<std::size_t>(length, 64 << 10), '\0');
                    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = big_byte(offset + i);
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        server.Get("/unknown-length", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](std::size_t offset, httplib::DataSink& sink) {
                                                 if (offset > 0) {
                                                     wait_for(release);
                                                     sink.write("second", 6);
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return sink.write("first-", 6);
                                             });
        });
        server.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            holding = true;
            wait_for(release);
            res.set_content("late", "text/plain");
        });

        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server.listen_after_bind(); });
        // stop() before the loop runs would be lost and leave join() waiting forever.
        for (int i = 0; i < 10000 && !server.is_running(); ++i) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(server.is_running());
    }

    void TearDown() override {
        release = true;
        // Closing the client's kept-alive connections first lets the server threads end now.
        http.reset();
        server.stop();
        if (thread.joinable()) thread.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    HttpRequestPtr send(HttpMethod method, const std::string& path,
                        std::vector<std::pair<std::string, std::string>> headers = {},
                        std::string body = {}) {
        return http->send({method, url(path), std::move(headers), std::move(body), {}});
    }

    // Polls as the frame loop does until the request is done.
    bool finish(const HttpRequestPtr& r) {
        for (int i = 0; i < 20000 && !r->done(); ++i) {
            http->poll();
            if (!r->done()) std::this_thread::sleep_for(500us);
        }
        return r->done();
    }
};

TEST_F(HttpTest, GetSucceedsWithTextBytesStatusAndHeaders) {
    auto text = send(HttpMethod::Get, "/hello");
    auto bytes = send(HttpMethod::Get, "/bytes");
    EXPECT_FALSE(text->done());  // nothing completes inside send
    EXPECT_EQ(http->in_flight(), 2u);
    ASSERT_TRUE(finish(text));
    ASSERT_TRUE(finish(bytes));

    EXPECT_TRUE(text->succeeded());
    EXPECT_EQ(text->status(), 200);
    EXPECT_EQ(text->text(), "hello world");
    EXPECT_EQ(text->error(), "");
    EXPECT_EQ(text->download_progress(), 1.0f);
    EXPECT_EQ(text->response_headers().at("x-reply"), "yes");

    ASSERT_TRUE(bytes->succeeded());
    ASSERT_EQ(bytes->bytes().size(), 1024u);
    for (std::size_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(static_cast<unsigned char>(bytes->bytes()[i]), i & 0xff) << i;
    }
    EXPECT_EQ(http->in_flight(), 0u);
}

TEST_F(HttpTest, ManyRequestsAtOnceAllComplete) {
    std::vector<HttpRequestPtr> all;
    for (int i = 0; i < 24; ++i) all.push_back(send(HttpMethod::Get, "/hello"));
    for (auto& r : all) {
        ASSERT_TRUE(finish(r));
        EXPECT_EQ(r->text(), "hello world");
    }
}

TEST_F(HttpTest, ErrorStatusesFailWithTheStatusLineAndKeepTheBody) {
    const std::pair<int, const char*> cases[] = {
        {404, "HTTP/1.1 404 Not Found"},
        {401, "HTTP/1.1 401 Unauthorized"},
        {409, "HTTP/1.1 409 Conflict"},
        {500, "HTTP/1.1 500 Internal Server Error"},
        {503, "HTTP/1.1 503 Service Unavailable"},
    };
    for (auto [status, line] : cases) {
        auto r = send(HttpMethod::Get, "/status/" + std::to_string(status));
        ASSERT_TRUE(finish(r));
        EXPECT_FALSE(r->succeeded());
        EXPECT_EQ(r->status(), status);
        EXPECT_EQ(r->error(), line);
        EXPECT_EQ(r->text(), "status body");
    }
    auto ok = send(HttpMethod::Get, "/status/204");
    ASSERT_TRUE(finish(ok));
    EXPECT_TRUE(ok->succeeded());
}

TEST_F(HttpTest, ConnectionRefusedIsATransportFailure) {
    // A bound port that does not listen refuses at once, and nobody else can take it meanwhile.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    auto r = http->send({HttpMethod::Get,
                         "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/",
                         {},
                         {},
                         {}});
    ASSERT_TRUE(finish(r));
    close(fd);
    EXPECT_FALSE(r->succeeded());
    EXPECT_EQ(r->status(), 0);
    EXPECT_NE(r->error().find("onnect"), std::string::npos) << r->error();
}

TEST_F(HttpTest, RequestsThatCannotStartFailOnTheNextPoll) {
    struct Case {
        const char* what;
        HttpRequestSpec rq;
    };
    const Case cases[] = {
        {"not an address", {HttpMethod::Get, "not a url at all", {}, {}, {}}},
        {"local file", {HttpMethod::Get, "file:///etc/passwd", {}, {}, {}}},
        {"other protocol", {HttpMethod::Get, "ftp://127.0.0.1/", {}, {}, {}}},
        {"header with a line break",
         {HttpMethod::Get, url("/echo"), {{"X-Token", "a\r\nX-Injected: 1"}}, {}, {}}},
        {"header name with a colon", {HttpMethod::Get, url("/echo"), {{"X:Token", "a"}}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = http->send(c.rq);
        EXPECT_FALSE(r->done());
        ASSERT_TRUE(finish(r));
        EXPECT_FALSE(r->succeeded());
        EXPECT_FALSE(r->error().empty());
        EXPECT_TRUE(r->text().empty());
    }
    EXPECT_EQ(http->in_flight(), 0u);
}

TEST_F(HttpTest, FormFieldsArriveInOrderAndEscaped) {
    HttpRequestSpec rq{HttpMethod::Post, url("/echo"), {}, {}, {}};
    rq.form = {{"zeta", "1"}, {"alpha", "a b&c=d"}, {"\xc3\xbc", "\xc3\xb6/+?%~"}, {"empty", ""}};
    auto r = http->send(rq);
    ASSERT_TRUE(finish(r));
    ASSERT_TRUE(r->succeeded()) << r->error();
    EXPECT_EQ(r->text(),
              "POST\napplication/x-www-form-urlencoded\n\n"
              "zeta=1&alpha=a%20b%26c%3Dd&%C3%BC=%C3%B6%2F%2B%3F%25~&empty=");
}

TEST_F(HttpTest, MethodsCarryHeadersAndUtf8Bodies) {
    const std::string body = "{\"name\":\"Ng\xc6\xb0\xe1\xbb\x9di ch\xc6\xa1i \xf0\x9f\x8e\xb0\"}";
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"X-Token", "t0k\xc3\xa9n"}, {"Content-Type", "application/json; charset=utf-8"}};
    const std::pair<HttpMethod, const char*> methods[] = {{HttpMethod::Post, "POST"},
                                                          {HttpMethod::Patch, "PATCH"},
                                                          {HttpMethod::Put, "PUT"},
                                                          {HttpMethod::Delete, "DELETE"}};
    for (auto [method, name] : methods) {
        SCOPED_TRACE(name);
        auto r = send(method, "/echo", headers, body);
        ASSERT_TRUE(finish(r));
        ASSERT_TRUE(r->succeeded()) << r->error();
        EXPECT_EQ(r->text(),
                  std::string(name) + "\napplication/json; charset=utf-8\nt0k\xc3\xa9n\n" + body);
    }
    auto del = send(HttpMethod::Delete, "/echo", {{"X-Token", "only"}});
    auto get = send(HttpMethod::Get, "/echo", {{"X-Token", "g"}});
    ASSERT_TRUE(finish(del));
    ASSERT_TRUE(finish(get));
    EXPECT_EQ(del->text(), "DELETE\n\nonly\n");
    EXPECT_EQ(get->text(), "GET\n\ng\n");
}

TEST_F(HttpTest, LargeBinaryBodiesGoUpWhole) {
    std::string body(2 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = big_byte(i);
    auto r = send(HttpMethod::Post, "/echo", {{"Content-Type", "application/octet-stream"}}, body);
    ASSERT_TRUE(finish(r));
    ASSERT_TRUE(r->succeeded()) << r->error();
    EXPECT_EQ(r->text(), "POST\napplication/octet-stream\n\n" + body);
}

TEST_F(HttpTest, FollowsRedirectsUpToALimit) {
    auto r = send(HttpMethod::Get, "/redirect");
    ASSERT_TRUE(finish(r));
    EXPECT_TRUE(r->succeeded());
    EXPECT_EQ(r->text(), "hello world");
    EXPECT_EQ(r->response_headers().count("location"), 0u);  // headers of the last hop only

    auto loop = send(HttpMethod::Get, "/loop");
    ASSERT_TRUE(finish(loop));
    EXPECT_FALSE(loop->succeeded());
    EXPECT_NE(loop->error().find("redirect"), std::string::npos) << loop->error();
}

TEST_F(HttpTest, ProgressMovesThroughTheMiddleToOne) {
    auto r = send(HttpMethod::Get, "/big");
    bool seen_between = false;
    float last = 0;
    for (int i = 0; i < 40000 && !r->done(); ++i) {
        http->poll();
        float p = r->download_progress();
        ASSERT_GE(p, last);  // never goes back
        last = p;
        if (p > 0 && p < 1) {
            seen_between = true;
            release = true;
        }
        std::this_thread::sleep_for(250us);
    }
    ASSERT_TRUE(r->done());
    EXPECT_TRUE(seen_between);
    EXPECT_TRUE(r->succeeded()) << r->error();
    EXPECT_EQ(r->download_progress(), 1.0f);
    ASSERT_EQ(r->bytes().size(), kBigSize);
    for (std::size_t i = 0; i < kBigSize; i += 4093) ASSERT_EQ(r->bytes()[i], big_byte(i)) << i;
}

TEST_F(HttpTest, ProgressStaysAtZeroWithoutALength) {
    auto r = send(HttpMethod::Get, "/unknown-length");
    for (int i = 0; i < 200; ++i) {
        http->poll();
        ASSERT_FALSE(r->done());
        ASSERT_EQ(r->download_progress(), 0.0f);
        std::this_thread::sleep_for(500us);
    }
    release = true;
    ASSERT_TRUE(finish(r));
    EXPECT_EQ(r->text(), "first-second");
    EXPECT_EQ(r->download_progress(), 1.0f);
}

TEST_F(HttpTest, CancelledRequestsNeverComplete) {
    auto r = send(HttpMethod::Get, "/hold");
    auto other = send(HttpMethod::Get, "/hello");
    for (int i = 0; i < 20000 && !holding; ++i) {
        http->poll();
        std::this_thread::sleep_for(500us);
    }
    ASSERT_TRUE(holding);
    http->cancel(r);
    EXPECT_EQ(http->in_flight(), other->done() ? 0u : 1u);

    auto refused = http->send({HttpMethod::Get, "ftp://x/", {}, {}, {}});
    http->cancel(refused);
    release = true;
    ASSERT_TRUE(finish(other));
    for (int i = 0; i < 100; ++i) {
        http->poll();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(r->done());
    EXPECT_FALSE(refused->done());
    EXPECT_EQ(http->in_flight(), 0u);
    http->cancel(r);  // twice is harmless
}

TEST(UrlEncode, LeavesOnlyUnreservedCharacters) {
    const std::pair<std::string, const char*> cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {" ", "%20"},
        {"a+b=c&d", "a%2Bb%3Dc%26d"},
        {"/?#[]@!$'()*,;:%", "%2F%3F%23%5B%5D%40%21%24%27%28%29%2A%2C%3B%3A%25"},
        {"\xc3\xbc\xf0\x9f\x8e\xb0", "%C3%BC%F0%9F%8E%B0"},
        {std::string("\0\n\x7f", 3), "%00%0A%7F"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(url_encode(in), out) << in;
}

TEST(HttpStatusErrorText, StandardReasonPhrases) {
    EXPECT_EQ(http_status_error_text(404), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(http_status_error_text(412), "HTTP/1.1 412 Precondition Failed");
    EXPECT_EQ(http_status_error_text(429), "HTTP/1.1 429 Too Many Requests");
    EXPECT_EQ(http_status_error_text(599), "HTTP/1.1 599");
}

}  // namespace
