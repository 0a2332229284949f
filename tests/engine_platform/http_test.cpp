/*
 * Exercises the engine's HTTP client against real httplib servers that run on threads inside the
 * test process, so no outside network is needed. The fixture starts its server before a test sends
 * anything, and requests move forward only while the test thread keeps calling poll. Atomic flags
 * and counters link the two sides: handlers block until the test releases them and count what
 * reached them, so a test can tell a request that was never sent from one whose answer was
 * dropped. Teardown has a fixed order: release the handlers, destroy the client, stop the server,
 * join its thread. The last few tests check URL and status helpers and need no server.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "engine/http.hpp"

using namespace engine;
using namespace std::chrono_literals;

namespace {

// 4 MiB, which /big sends as 64 chunks of 64 KiB.
constexpr std::size_t kBigSize = 4 << 20;

// Gives the byte expected at position i, so sender and checker need no shared buffer. For i = 8 it
// is 1048 >> 3 = 131, or 0x83. The pattern repeats every 2048 bytes and contains zero bytes.
char big_byte(std::size_t i) {
    return static_cast<char>((i * 131) >> 3);
}

// Blocks a server thread until the test lets it go (or a generous limit passes).
void wait_for(const std::atomic<bool>& flag) {
    // Gives up after 10000 sleeps of at least 1 ms, so about ten seconds or a little more. A
    // handler then carries on as if released, so a test that depends on the block has to finish
    // its checks well before that.
    for (int i = 0; i < 10000 && !flag; ++i) std::this_thread::sleep_for(1ms);
}

// Linux only: the second number in statm is the resident set, counted in pages. It covers the
// whole process, including the test servers' own buffers. If the file can't be read, the result is
// 0.
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A valid gzip answer of about 1 MB that inflates to 1 GiB of zeros: one fully flushed
// (so self-contained and byte-aligned) deflate segment of 1 MiB, repeated.
const std::string& gzip_bomb() {
    // Built once, on the first call, and kept until the process ends. Later calls cost nothing and
    // add nothing to a memory measurement.
    static const std::string bomb = [] {
        constexpr int kCopies = 1024;
        const std::string mib(1 << 20, '\0');
        z_stream z{};
        // 15 is the largest window, and adding 16 asks zlib for a gzip header and trailer instead
        // of its own format.
        deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
        // Makes one deflate call on the shared stream and returns just the bytes that call wrote.
        // The output buffer has to hold everything at once, since nothing loops for leftovers; the
        // 64 spare bytes leave room for the flush marker.
        auto run = [&](const std::string& in, int flush) {
            std::string out(deflateBound(&z, in.size()) + 64, '\0');
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
            z.avail_in = static_cast<uInt>(in.size());
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            out.resize(out.size() - z.avail_out);
            return out;
        };
        std::string text = run(mib, Z_FULL_FLUSH);  // with the gzip header
        // The first segment carries the gzip header and so can't be repeated. This one comes from
        // the same stream after a full flush, has no header and refers to no earlier data, so
        // copies of it can stand back to back.
        const std::string segment = run(mib, Z_FULL_FLUSH);
        for (int i = 2; i < kCopies; ++i) text += segment;
        std::string end = run({}, Z_FINISH);
        deflateEnd(&z);
        end.resize(end.size() - 8);  // zlib's trailer counts only what it was given
        text += end;
        uLong crc_mib = crc32(0, reinterpret_cast<const Bytef*>(mib.data()), 1 << 20);
        uLong crc = crc_mib;
        for (int i = 1; i < kCopies; ++i) crc = crc32_combine(crc, crc_mib, 1 << 20);
        const std::uint32_t trailer[2] = {static_cast<std::uint32_t>(crc),
                                          static_cast<std::uint32_t>(kCopies) << 20};
        for (std::uint32_t word : trailer) {
            // gzip stores its trailer words with the least significant byte first, whatever the
            // byte order of the machine.
            for (int b = 0; b < 4; ++b) text += static_cast<char>((word >> (8 * b)) & 0xff);
        }
        return text;
    }();
    return bomb;
}

// One more server, on its own loopback address: another host as far as the client knows.
struct OtherHost {
    // The server must outlive the thread that runs its loop, so the destructor joins before any
    // member goes away.
    httplib::Server server;
    std::thread thread;
    int port = 0;

    OtherHost() {
        server.set_tcp_nodelay(true);
        server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("other host", "text/plain");
        });
        // Binding happens here, before the thread starts, so the port is known and connections can
        // queue before the accept loop runs.
        port = server.bind_to_any_port("127.0.0.2");
        thread = std::thread([this] { server.listen_after_bind(); });
        // The destructor calls stop() without checking anything, so the loop has to be running
        // before the constructor returns.
        for (int i = 0; i < 10000 && !server.is_running(); ++i) std::this_thread::sleep_for(1ms);
    }
    ~OtherHost() {
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.2:" + std::to_string(port) + path;
    }
};

// googletest builds a new fixture for each test, so flags start false, counters start at zero, and
// no connection carries over from an earlier test.
class HttpTest : public ::testing::Test {
  protected:
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Opened by the test to let blocked handlers continue. It stays open for the rest of the test,
    // so handlers reached later don't block at all.
    std::atomic<bool> release{false};
    // Tells the test that a /hold request is really inside its handler, not merely queued in the
    // client.
    std::atomic<bool> holding{false};
    // The number of /hold requests that have reached the server, which shows how many connections
    // the client opened at once.
    std::atomic<int> held{0};
    // Counts requests to /counted, so a test can prove that one never arrived.
    std::atomic<int> counted{0};
    std::string small_gzip;
    OtherHost other;
    // Declared after the other host, so even without the reset in TearDown it would be destroyed
    // first, while that server still runs.
    std::unique_ptr<Http> http = make_curl_http();

    void SetUp() override {
        small_gzip = gzip_of("small and whole");
        // Sends small writes at once. Otherwise the kernel may hold them back to merge them, which
        // would slow the tests and blur their timing.
        server.set_tcp_nodelay(true);
        server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Reply", "yes");
            res.set_content("hello world", "text/plain");
        });
        server.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            std::string all;
            // The values 0 to 255 four times over, so zero bytes and bytes above 0x7f both have to
            // survive the transfer.
            for (int i = 0; i < 1024; ++i) all += static_cast<char>(i & 0xff);
            res.set_content(all, "application/octet-stream");
        });
        server.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("status body", "text/plain");
        });
        // Returns what the server saw as method, Content-Type, X-Token and body, each on its own
        // line. A missing header leaves an empty line, so a DELETE with only a token "only" gives
        // "DELETE", an empty line, "only" and an empty body.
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
                    // The first 32 chunks end exactly at 2 MiB and go out at once. The next call
                    // starts at that offset and blocks, which holds the transfer at half.
                    if (offset >= kBigSize / 2) wait_for(release);
                    std::string chunk(std::min<std::size_t>(length, 64 << 10), '\0');
                    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = big_byte(offset + i);
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        server.Get("/unknown-length", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](std::size_t offset, httplib::DataSink& sink) {
                                                 // httplib calls this again with the number of bytes
                                                 // already written: offset 0 sends the first part,
                                                 // offset 6 waits and then ends the body. Chunked
                                                 // encoding carries no total, so the client can't
                                                 // know the length.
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
            // The count rises before the handler blocks, so the test can see a request that is
            // still waiting for its answer.
            ++held;
            holding = true;
            wait_for(release);
            res.set_content("late", "text/plain");
        });
        server.Get("/counted", [this](const httplib::Request&, httplib::Response& res) {
            ++counted;
            res.set_content("counted", "text/plain");
        });
        // Far more than any limit, made as it is sent; ends when the client goes away.
        server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(std::size_t{1} << 30, "application/octet-stream",
                                     [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                         // One buffer serves every chunk. The server shares the
                                         // process with the client, so a body built in memory here
                                         // would spoil the memory check.
                                         static const std::string zeros(64 << 10, 'z');
                                         return sink.write(zeros.data(),
                                                           std::min(length, zeros.size()));
                                     });
        });
        server.Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzip_bomb(), "application/json");
        });
        server.Get("/gzip-small", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(small_gzip, "text/plain");
        });
        // Redirects to elsewhere: each target would answer if it were asked.
        server.Get(R"(/away/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string kind = req.matches[1];
            std::string target;
            // This is the same server under another name. If the client followed the redirect, the
            // request would land on /counted and show in the counter.
            if (kind == "host") target = "http://localhost:" + std::to_string(port) + "/counted";
            if (kind == "scheme") target = "https://127.0.0.1:" + std::to_string(port) + "/counted";
            if (kind == "port") target = other.url("/hello");
            res.set_redirect(target, 302);
        });
        server.Post(R"(/moved/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect("/echo", std::stoi(req.matches[1]));
        });

        // Port 0 or below means the bind failed. The check stops the setup before a thread exists,
        // and so before anything needs joining.
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server.listen_after_bind(); });
        // stop() before the loop runs would be lost and leave join() waiting forever.
        for (int i = 0; i < 10000 && !server.is_running(); ++i) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(server.is_running());
    }

    void TearDown() override {
        // Must come first. A handler still in wait_for would otherwise keep its server thread busy
        // until the limit passes, and the join below would wait for it.
        release = true;
        // Closing the client's kept-alive connections first lets the server threads end now.
        http.reset();
        server.stop();
        // googletest runs TearDown even after a failed assertion in SetUp, when the thread may
        // never have been started.
        if (thread.joinable()) thread.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // Compresses in one call: the buffer is sized by deflateBound plus some room, so Z_FINISH can
    // write everything, and the string is then cut to what was used.
    static std::string gzip_of(const std::string& text) {
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&z, text.size()) + 32, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.resize(out.size() - z.avail_out);
        deflateEnd(&z);
        return out;
    }

    // Builds a request to the fixture's own server and leaves limits and timeouts at their
    // defaults. Tests that need another address, a limit or a timeout call the client directly.
    HttpExchangePtr send(HttpMethod method, const std::string& path,
                         std::vector<std::pair<std::string, std::string>> headers = {},
                         std::string body = {}) {
        return http->send({method, url(path), std::move(headers), std::move(body), {}});
    }

    // Polls as the frame loop does until the request is done.
    bool finish(const HttpExchangePtr& r) {
        // Gives up after 20000 rounds of at least half a millisecond, about ten seconds, and
        // returns false, so a request that hangs fails the test instead of blocking it. Polling
        // for one request also moves the others along.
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
    // The server sent "X-Reply"; the client stores header names in lower case.
    EXPECT_EQ(text->response_headers().at("x-reply"), "yes");

    ASSERT_TRUE(bytes->succeeded());
    ASSERT_EQ(bytes->bytes().size(), 1024u);
    for (std::size_t i = 0; i < 1024; ++i) {
        // char may be signed, in which case byte 0xff would read as -1 and not match 255 without
        // the cast.
        ASSERT_EQ(static_cast<unsigned char>(bytes->bytes()[i]), i & 0xff) << i;
    }
    EXPECT_EQ(http->in_flight(), 0u);
}

TEST_F(HttpTest, ManyRequestsAtOnceAllComplete) {
    std::vector<HttpExchangePtr> all;
    // 24 requests are four times the six connections the client opens to one host, so most of them
    // have to queue and still complete.
    for (int i = 0; i < 24; ++i) all.push_back(send(HttpMethod::Get, "/hello"));
    for (auto& r : all) {
        ASSERT_TRUE(finish(r));
        EXPECT_EQ(r->text(), "hello world");
    }
}

// An answer with an error status is a failure, yet it keeps its status and body for the caller,
// unlike a transport failure, which has status 0.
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
    // Success isn't tied to 200 alone: 204 counts as well.
    auto ok = send(HttpMethod::Get, "/status/204");
    ASSERT_TRUE(finish(ok));
    EXPECT_TRUE(ok->succeeded());
}

TEST_F(HttpTest, ConnectionRefusedIsATransportFailure) {
    // A bound port that does not listen refuses at once, and nobody else can take it meanwhile.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    // The port stays zero, so the kernel picks a free one, and getsockname then reports which.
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
    // Closed only after the request has finished. Closing it earlier would free the port for
    // another process, which might then answer.
    close(fd);
    EXPECT_FALSE(r->succeeded());
    EXPECT_EQ(r->status(), 0);
    // The first letter is left out so that both "Connect" and "connect" match.
    EXPECT_NE(r->error().find("onnect"), std::string::npos) << r->error();
}

TEST_F(HttpTest, RequestsThatCannotStartFailOnTheNextPoll) {
    struct Case {
        const char* what;
        HttpRequest rq;
    };
    // The first three have addresses the client must refuse. The last two point at a handler that
    // would answer, so their empty text shows the bad headers stopped them. The line break would
    // otherwise turn one header into two.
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
        // Even a request refused at once reports it through poll, so callers handle every outcome
        // in one place and never find a request done straight after send.
        EXPECT_FALSE(r->done());
        ASSERT_TRUE(finish(r));
        EXPECT_FALSE(r->succeeded());
        EXPECT_FALSE(r->error().empty());
        EXPECT_TRUE(r->text().empty());
    }
    EXPECT_EQ(http->in_flight(), 0u);
}

TEST_F(HttpTest, FormFieldsArriveInOrderAndEscaped) {
    HttpRequest rq{HttpMethod::Post, url("/echo"), {}, {}, {}};
    // The names are out of alphabetical order on purpose, so sorting would show. The values cover
    // separators, UTF-8 and an empty string; a space becomes %20 rather than a plus, and the empty
    // field keeps its equals sign.
    rq.form = {{"zeta", "1"}, {"alpha", "a b&c=d"}, {"\xc3\xbc", "\xc3\xb6/+?%~"}, {"empty", ""}};
    auto r = http->send(rq);
    ASSERT_TRUE(finish(r));
    ASSERT_TRUE(r->succeeded()) << r->error();
    EXPECT_EQ(r->text(),
              "POST\napplication/x-www-form-urlencoded\n\n"
              "zeta=1&alpha=a%20b%26c%3Dd&%C3%BC=%C3%B6%2F%2B%3F%25~&empty=");
}

TEST_F(HttpTest, MethodsCarryHeadersAndUtf8Bodies) {
    // Contains characters of two, three and four bytes in UTF-8, so both a wrong length and a
    // conversion to another encoding would show.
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
    // Without a body or a Content-Type the second line stays empty, so the client must not add a
    // type of its own.
    auto del = send(HttpMethod::Delete, "/echo", {{"X-Token", "only"}});
    auto get = send(HttpMethod::Get, "/echo", {{"X-Token", "g"}});
    ASSERT_TRUE(finish(del));
    ASSERT_TRUE(finish(get));
    EXPECT_EQ(del->text(), "DELETE\n\nonly\n");
    EXPECT_EQ(get->text(), "GET\n\ng\n");
}

TEST_F(HttpTest, LargeBinaryBodiesGoUpWhole) {
    // The pattern begins with a zero byte, so an upload that took its length from a C string would
    // arrive empty.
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

    // /loop points back to itself, so only the client's own limit on hops can end this request.
    auto loop = send(HttpMethod::Get, "/loop");
    ASSERT_TRUE(finish(loop));
    EXPECT_FALSE(loop->succeeded());
    EXPECT_NE(loop->error().find("redirect"), std::string::npos) << loop->error();
}

TEST_F(HttpTest, ProgressMovesThroughTheMiddleToOne) {
    auto r = send(HttpMethod::Get, "/big");
    bool seen_between = false;
    float last = 0;
    // Doesn't use finish, because progress has to be read after each poll. The server stops at
    // half until release is set, and that happens only once a value between 0 and 1 was seen, so a
    // fast transfer can't skip the middle.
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
    // Checks about a thousand positions. 4093 is odd and the pattern repeats every 2048 bytes, so
    // each step lands on a different part of it.
    for (std::size_t i = 0; i < kBigSize; i += 4093) ASSERT_EQ(r->bytes()[i], big_byte(i)) << i;
}

TEST_F(HttpTest, ProgressStaysAtZeroWithoutALength) {
    auto r = send(HttpMethod::Get, "/unknown-length");
    // Polls for at least 100 ms while the server holds back the second part. Progress can't be
    // worked out without a total, so it stays 0 and then jumps to 1 at the end.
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
    // This local hides the fixture's second server of the same name for the rest of the test.
    auto other = send(HttpMethod::Get, "/hello");
    // Waits until the server is inside the handler, so the cancel below hits a request already
    // under way and not one still queued.
    for (int i = 0; i < 20000 && !holding; ++i) {
        http->poll();
        std::this_thread::sleep_for(500us);
    }
    ASSERT_TRUE(holding);
    http->cancel(r);
    // The cancelled request stops counting at once. The other one may or may not have finished
    // during the loop above, so both counts are possible.
    EXPECT_EQ(http->in_flight(), other->done() ? 0u : 1u);

    // A refused request reports its failure at the next poll. Cancelling before that poll has to
    // suppress the failure too.
    auto refused = http->send({HttpMethod::Get, "ftp://x/", {}, {}, {}});
    http->cancel(refused);
    release = true;
    ASSERT_TRUE(finish(other));
    // Leaves at least 100 ms after the release, time for a late answer to arrive and wrongly
    // complete the cancelled request.
    for (int i = 0; i < 100; ++i) {
        http->poll();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(r->done());
    EXPECT_FALSE(refused->done());
    EXPECT_EQ(http->in_flight(), 0u);
    http->cancel(r);  // twice is harmless
}

// Held until the second poll, requests reach the server only then; one
// cancelled while held is never sent at all.
TEST_F(HttpTest, HeldRequestsStartAtTheSecondPoll) {
    // Uses its own client, because the hold has to be set before anything is sent. The client is
    // local, so it is gone before TearDown stops the server.
    auto held_http = make_curl_http();
    held_http->hold_until_poll(2);
    auto get = [&](const std::string& path) {
        return held_http->send({HttpMethod::Get, url(path), {}, {}, {}});
    };
    // The first two go to the counting handler and the last to /echo, so a final count of 1 means
    // the first arrived and the dropped one did not.
    auto first = get("/counted"), dropped = get("/counted"), last = get("/echo");
    held_http->cancel(dropped);
    held_http->poll();  // the first frame's
    // Gives a request sent too early time to reach the server. Without the pause the count could
    // be 0 just because the request was still on its way.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(counted, 0) << "a held request reached the server";
    // Held requests count as in flight; the cancelled one no longer does.
    EXPECT_EQ(held_http->in_flight(), 2u);
    EXPECT_FALSE(first->done());
    held_http->poll();  // the second frame's: they start
    for (int i = 0; i < 20000 && !(first->done() && last->done()); ++i) {
        held_http->poll();
        std::this_thread::sleep_for(500us);
    }
    ASSERT_TRUE(first->succeeded()) << first->error();
    ASSERT_TRUE(last->succeeded()) << last->error();
    EXPECT_EQ(first->text(), "counted");
    EXPECT_EQ(counted, 1);
    EXPECT_FALSE(dropped->done());
    // Sent after its poll, a request starts at once.
    auto later = get("/hello");
    EXPECT_EQ(held_http->in_flight(), 1u);
    for (int i = 0; i < 20000 && !later->done(); ++i) {
        held_http->poll();
        std::this_thread::sleep_for(500us);
    }
    EXPECT_EQ(later->text(), "hello world");
}

TEST_F(HttpTest, AnswersOverTheLimitFailAndMemoryStaysBounded) {
    // Besides checking the size, this call builds the cached answer before the first memory
    // reading, so the work of making it isn't charged to the client.
    ASSERT_LT(gzip_bomb().size(), 2u << 20);  // a small answer on the wire
    struct Case {
        const char* path;
        std::size_t limit;
    };
    // /bytes is 1024 bytes long, so a limit of 1023 is one too few. "small and whole" is 15
    // characters once decoded, so 14 fails where 15 passes further down.
    const Case cases[] = {
        {"/huge", kHttpMaxAnswerBytes},  // 1 GiB, sent as it is made
        {"/bomb", kHttpMaxAnswerBytes},  // 1 MB of gzip, 1 GiB inflated
        {"/bomb", kHttpMaxDownloadBytes},
        {"/bytes", 1023},
        {"/gzip-small", 14},  // the limit counts decoded bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.limit));
        const std::size_t before = resident_bytes();
        // Starts at the baseline and only grows, so the unsigned subtraction below can't wrap
        // round.
        std::size_t peak = before;
        HttpRequest rq;
        rq.url = url(c.path);
        rq.max_answer_bytes = c.limit;
        auto r = http->send(rq);
        for (int i = 0; i < 40000 && !r->done(); ++i) {
            http->poll();
            peak = std::max(peak, resident_bytes());
            if (!r->done()) std::this_thread::sleep_for(250us);
        }
        ASSERT_TRUE(r->done());
        EXPECT_FALSE(r->succeeded());
        // The status arrived before the body grew too large, so it is kept, while the partial body
        // is thrown away.
        EXPECT_EQ(r->status(), 200);
        EXPECT_EQ(r->error(),
                  "answer larger than the limit of " + std::to_string(c.limit) + " bytes");
        EXPECT_TRUE(r->bytes().empty());
        // What was kept, doubled by string growth, and some room; never the whole answer.
        EXPECT_LT(peak - before, 2 * c.limit + (48u << 20)) << "grew by " << (peak - before);
    }
    // At the limit exactly, and under it once decoded, the answer is whole.
    HttpRequest exact;
    exact.url = url("/bytes");
    exact.max_answer_bytes = 1024;
    HttpRequest decoded;
    decoded.url = url("/gzip-small");
    decoded.max_answer_bytes = 15;
    auto a = http->send(exact);
    auto b = http->send(decoded);
    ASSERT_TRUE(finish(a));
    ASSERT_TRUE(finish(b));
    EXPECT_TRUE(a->succeeded()) << a->error();
    EXPECT_EQ(a->bytes().size(), 1024u);
    EXPECT_EQ(b->text(), "small and whole");
}

// The handler would answer by itself after about ten seconds, so an end within five seconds must
// come from a client timeout. Each case sets the other timeout to zero, and the expected text
// tells which of the two fired, so a total of zero can't mean an instant deadline.
TEST_F(HttpTest, SilentServersTimeOut) {
    struct Case {
        const char* what;
        std::chrono::milliseconds total;
        std::chrono::seconds stall;
        const char* error;
    };
    const Case cases[] = {
        {"whole exchange", 300ms, 0s, "timed out"},
        {"nothing moves", 0ms, 1s, "too slow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequest rq;
        rq.url = url("/hold");
        rq.total_timeout = c.total;
        rq.stall_timeout = c.stall;
        const auto start = std::chrono::steady_clock::now();
        auto r = http->send(rq);
        ASSERT_TRUE(finish(r));
        EXPECT_FALSE(r->succeeded());
        EXPECT_NE(r->error().find(c.error), std::string::npos) << r->error();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
}

// The limit on connections applies per host. With all six to the first server blocked, a request
// to the second must still start and finish.
TEST_F(HttpTest, StalledHostDoesNotDelayAnother) {
    std::vector<HttpExchangePtr> stalled;
    for (int i = 0; i < 7; ++i) stalled.push_back(send(HttpMethod::Get, "/hold"));
    for (int i = 0; i < 20000 && held < 6; ++i) {
        http->poll();
        std::this_thread::sleep_for(500us);
    }
    ASSERT_EQ(held, 6);  // the seventh waits for one of the host's six connections

    // Goes to the second server, which has its own threads, so only the client could make this
    // request wait.
    HttpRequest rq;
    rq.url = other.url("/hello");
    auto elsewhere = http->send(rq);
    ASSERT_TRUE(finish(elsewhere));
    EXPECT_EQ(elsewhere->text(), "other host");
    for (const auto& r : stalled) EXPECT_FALSE(r->done());
    // Still six, so the seventh request didn't slip in while the other host was served.
    EXPECT_EQ(held, 6);

    release = true;
    // Once released, the handlers free their connections and the seventh request gets its turn, so
    // it ends with "late" like the rest.
    for (const auto& r : stalled) {
        ASSERT_TRUE(finish(r));
        EXPECT_EQ(r->text(), "late");
    }
}

TEST_F(HttpTest, RedirectsLeavingTheOriginAreNotFollowed) {
    for (const char* kind : {"host", "scheme", "port"}) {
        SCOPED_TRACE(kind);
        auto r = send(HttpMethod::Get, std::string("/away/") + kind);
        ASSERT_TRUE(finish(r));
        EXPECT_FALSE(r->succeeded());
        // The caller gets the redirect itself, with its 302 and an error, rather than an answer
        // from the target.
        EXPECT_EQ(r->status(), 302);
        EXPECT_NE(r->error().find("not followed"), std::string::npos) << r->error();
        EXPECT_TRUE(r->text().empty());
    }
    EXPECT_EQ(counted, 0);

    // Within the origin: 307 and 308 repeat the request, 303 (and 301, 302) turn POST into GET.
    const std::pair<const char*, const char*> moves[] = {
        {"307", "POST\ntext/plain\n\nbody"},
        {"308", "POST\ntext/plain\n\nbody"},
        {"303", "GET\ntext/plain\n\n"},
        {"302", "GET\ntext/plain\n\n"},
    };
    // The echo shows what the second request carried. After 303 or 302 the body is gone, but the
    // Content-Type header given by the caller is still sent.
    for (auto [status, echoed] : moves) {
        SCOPED_TRACE(status);
        auto r = send(HttpMethod::Post, std::string("/moved/") + status,
                      {{"Content-Type", "text/plain"}}, "body");
        ASSERT_TRUE(finish(r));
        ASSERT_TRUE(r->succeeded()) << r->error();
        EXPECT_EQ(r->text(), echoed);
    }
}

TEST(HttpRedirectAllowed, OnlyTheSameSchemeHostAndPort) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // Hosts compare without regard to case, and a missing port equals the scheme's default, so
    // A.EXAMPLE:443 matches a.example under https. The whole host has to match, not its beginning,
    // and text before an @ is user information: the host there is evil.test. Equal origins aren't
    // enough for ftp, as only http and https are accepted.
    const Case cases[] = {
        {"https://a.example/x", "https://a.example/y?z=1", true},
        {"https://a.example/x", "https://A.EXAMPLE:443/y", true},
        {"http://a.example:8080/", "http://a.example:8080/b", true},
        {"https://a.example/x", "http://a.example/x", false},  // never down to plain text
        {"http://a.example/x", "https://a.example/x", false},
        {"https://a.example/x", "https://b.example/x", false},
        {"https://a.example/x", "https://a.example.evil.test/x", false},
        {"https://a.example/x", "https://a.example@evil.test/x", false},
        {"https://a.example/x", "https://a.example:444/x", false},
        {"http://a.example:8080/", "http://a.example/", false},
        {"https://a.example/x", "ftp://a.example/x", false},
        {"https://a.example/x", "file:///etc/passwd", false},
        {"https://a.example/x", "not a url", false},
        {"ftp://a.example/x", "ftp://a.example/y", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http_redirect_allowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
    }
}

TEST(UrlEncode, LeavesOnlyUnreservedCharacters) {
    // Encoding works byte by byte with upper-case hex digits, so a two-byte character gives two
    // escapes. The last case passes its length, since a plain literal would end at the leading
    // zero byte.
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
    // A code without a known phrase gives the number alone, with no space after it.
    EXPECT_EQ(http_status_error_text(599), "HTTP/1.1 599");
}

}  // namespace
