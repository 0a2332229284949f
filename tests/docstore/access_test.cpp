#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

class AccessTest : public DocstoreTest {
  protected:
    static constexpr const char* kToken = "tok-3a9f";

    void SetUp() override {
        DocstoreTest::SetUp();
        options_.tokens = {kToken};
    }

    Reply send(const char* method, const std::string& path, httplib::Headers headers,
               const std::string& body = "", const char* type = "application/json") {
        std::string target = std::string(kDocs) + path;
        std::string m = method;
        if (m == "GET") return reply(client().Get(target.c_str(), headers));
        if (m == "DELETE") return reply(client().Delete(target.c_str(), headers));
        if (m == "PATCH") return reply(client().Patch(target.c_str(), headers, body, type));
        return reply(client().Post(target.c_str(), headers, body, type));
    }
    static httplib::Headers bearer(const std::string& token) {
        return {{"Authorization", "Bearer " + token}};
    }
    // A token file as its owner alone may read it, unless `mode` says otherwise.
    std::string token_file(const std::string& content, mode_t mode = 0600) {
        const std::string file = (dir_ / "tokens").string();
        std::remove(file.c_str());
        std::ofstream(file) << content;
        ::chmod(file.c_str(), mode);
        return file;
    }
    // The stored value of app/a, read with the right token.
    std::string stored() {
        Reply r = send("GET", "/app/a", bearer(kToken));
        return r.status == 200 ? r.json()["fields"]["v"]["stringValue"].get<std::string>()
                               : "(status " + std::to_string(r.status) + ")";
    }
};

TEST_F(AccessTest, RequestsWithoutAListedTokenAreRefusedAndChangeNothing) {
    const std::string body = doc({{"v", str("kept")}}).dump();
    ASSERT_EQ(send("PATCH", "/app/a", bearer(kToken), body).status, 200);
    const std::string changed = doc({{"v", str("changed")}}).dump();
    struct Case {
        const char* name;
        httplib::Headers headers;
        const char* message_part;
    };
    const Case cases[] = {
        {"no token", {}, "missing required authentication credential"},
        {"wrong token", bearer("tok-3a9e"), "invalid authentication credentials"},
        {"token prefix", bearer("tok-3a9"), "invalid authentication credentials"},
        {"other scheme",
         {{"Authorization", std::string("Basic ") + kToken}},
         "invalid authentication credentials"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* method : {"GET", "PATCH", "DELETE", "POST"}) {
            SCOPED_TRACE(method);
            std::string path = std::string(method) == "POST" ? ":runQuery" : "/app/a";
            Reply r = send(method, path, c.headers,
                           std::string(method) == "POST"
                               ? R"({"structuredQuery":{"from":[{"collectionId":"app"}]}})"
                               : changed);
            EXPECT_EQ(r.status, 401);
            EXPECT_EQ(r.json()["error"]["status"], "UNAUTHENTICATED");
            EXPECT_NE(r.json()["error"]["message"].get<std::string>().find(c.message_part),
                      std::string::npos)
                << r.body;
        }
    }
    EXPECT_EQ(stored(), "kept");
}

TEST_F(AccessTest, EveryTokenOfTheTokenFileIsAccepted) {
    options_.tokens.clear();
    options_.token_file = token_file("first-token\n\n  second-token \r\n");
    EXPECT_EQ(send("GET", "/app/x", bearer("first-token")).status, 404);
    EXPECT_EQ(send("GET", "/app/x", bearer("second-token")).status, 404);
    EXPECT_EQ(send("GET", "/app/x", bearer("third-token")).status, 401);
    EXPECT_EQ(send("GET", "/app/x", {}).status, 401);
}

TEST_F(AccessTest, UnreadableOrEmptyTokenFilesRefuseToStart) {
    options_.tokens.clear();
    for (const char* content : {static_cast<const char*>(nullptr), "", "\n \n", "two words\n"}) {
        SCOPED_TRACE(content ? content : "(no file)");
        options_.token_file = token_file(content ? content : "");
        if (!content) std::remove(options_.token_file.c_str());
        docstore::Server server(options_);
        std::string error;
        EXPECT_FALSE(server.start(error));
        EXPECT_NE(error.find("token file"), std::string::npos) << error;
    }
}

TEST_F(AccessTest, ApiKeyIsCheckedWhenARequestCarriesOne) {
    options_.api_key = "right-key";
    ASSERT_EQ(
        send("PATCH", "/app/a?key=right-key", bearer(kToken), doc({{"v", str("1")}}).dump()).status,
        200);
    Reply wrong = send("PATCH", "/app/a?key=wrong", bearer(kToken), doc({{"v", str("2")}}).dump());
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.json()["error"]["message"], "API key not valid. Please pass a valid API key.");
    EXPECT_EQ(
        send("GET", "/app/a",
             {{"Authorization", std::string("Bearer ") + kToken}, {"X-Goog-Api-Key", "wrong"}})
            .status,
        400);
    EXPECT_EQ(stored(), "1");
}

TEST_F(AccessTest, ForeignHostsAreRefused) {
    ASSERT_EQ(send("PATCH", "/app/a", bearer(kToken), doc({{"v", str("kept")}}).dump()).status,
              200);
    const std::string port = std::to_string(server_->port());
    const std::string changed = doc({{"v", str("changed")}}).dump();
    // A page whose own name was rebound to 127.0.0.1 sends its own Host.
    for (const std::string& host : std::vector<std::string>{"evil.example:" + port, "127.0.0.1:1",
                                                            "127.0.0.2:" + port, "evil.example"}) {
        SCOPED_TRACE(host);
        httplib::Headers h = bearer(kToken);
        h.emplace("Host", host);
        EXPECT_EQ(send("GET", "/app/a", h).status, 403);
        EXPECT_EQ(send("PATCH", "/app/a", h, changed).status, 403);
    }
    httplib::Headers localhost = bearer(kToken);
    localhost.emplace("Host", "localhost:" + port);
    EXPECT_EQ(send("GET", "/app/a", localhost).status, 200);

    EXPECT_EQ(stored(), "kept");
}

TEST_F(AccessTest, BodiesAreJsonDeclaredAsJsonOrPlainText) {
    ASSERT_EQ(send("PATCH", "/app/a", bearer(kToken), doc({{"v", str("0")}}).dump()).status, 200);
    struct Case {
        const char* type;
        bool taken;
    };
    // The web clients send their JSON as plain text, which needs no preflight.
    const Case cases[] = {
        {"application/json", true},
        {"Application/JSON; charset=utf-8", true},
        {"text/plain", true},
        {"text/plain;charset=UTF-8", true},
        {"application/x-www-form-urlencoded", false},
        {"multipart/form-data; boundary=x", false},
        {"text/html", false},
    };
    std::string last = "0";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string value = std::string("sent as ") + c.type;
        const std::string body = doc({{"v", str(value)}}).dump();
        const int status = c.taken ? 200 : 400;
        EXPECT_EQ(send("PATCH", "/app/a", bearer(kToken), body, c.type).status, status);
        if (c.taken) last = value;
        EXPECT_EQ(stored(), last);
        Reply q = send("POST", ":runQuery", bearer(kToken),
                       R"({"structuredQuery":{"from":[{"collectionId":"app"}]}})", c.type);
        EXPECT_EQ(q.status, status) << q.body;
    }
}

TEST_F(AccessTest, TokenFilesOthersMayReadOrWriteRefuseToStart) {
    options_.tokens.clear();
    struct Case {
        mode_t mode;
        bool starts;
    };
    const Case cases[] = {{0600, true},  {0400, true},  {0640, false}, {0644, false},
                          {0604, false}, {0620, false}, {0602, false}, {0660, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        options_.token_file = token_file("secret-token\n", c.mode);
        docstore::Server server(options_);
        std::string error;
        EXPECT_EQ(server.start(error), c.starts) << error;
        if (!c.starts) {
            EXPECT_NE(error.find("too open"), std::string::npos) << error;
            EXPECT_NE(error.find(options_.token_file), std::string::npos) << error;
            EXPECT_EQ(error.find("secret-token"), std::string::npos) << "the token was shown";
        }
    }
}

// Web pages reach the server from a browser, which names the page's origin.
class OriginTest : public AccessTest {
  protected:
    static constexpr const char* kAllowed = "http://game.example:8080";

    void SetUp() override {
        AccessTest::SetUp();
        options_.allowed_origins = {"HTTP://Game.Example:8080/"};
    }
    httplib::Result from(const std::string& origin, const char* method, const std::string& path,
                         httplib::Headers headers = {}, const std::string& body = "") {
        if (!origin.empty()) headers.emplace("Origin", origin);
        const std::string target = std::string(kDocs) + path;
        if (std::string(method) == "OPTIONS") return client().Options(target.c_str(), headers);
        if (std::string(method) == "GET") return client().Get(target.c_str(), headers);
        return client().Patch(target.c_str(), headers, body, "text/plain");
    }
    static httplib::Headers preflight(const char* method, const char* headers) {
        return {{"Access-Control-Request-Method", method},
                {"Access-Control-Request-Headers", headers}};
    }
    std::string own() { return "http://127.0.0.1:" + std::to_string(server_->port()); }
    std::string own_localhost() { return "http://localhost:" + std::to_string(server_->port()); }
};

TEST_F(OriginTest, WithoutTokensOnlyAllowedPagesAreServed) {
    options_.tokens.clear();
    client();
    struct Case {
        std::string origin;
        bool served;
    };
    const Case cases[] = {
        {"", true},  // not a browser
        {kAllowed, true},
        {own(), true},
        {own_localhost(), true},
        {"http://evil.example", false},
        {"http://game.example:8081", false},
        {"https://game.example:8080", false},
        {"http://game.example:8080.evil.example", false},
        {"null", false},  // sandboxed frames, files
    };
    int n = 0;
    std::string last;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        const std::string value = "write " + std::to_string(++n);
        auto w = from(c.origin, "PATCH", "/app/a", {}, doc({{"v", str(value)}}).dump());
        ASSERT_TRUE(w);
        EXPECT_EQ(w->status, c.served ? 200 : 403) << w->body;
        if (c.served) last = value;
        auto r = from(c.origin, "GET", "/app/a");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.served ? 200 : 403);
        if (!c.served) {
            EXPECT_EQ(r->body.find("write"), std::string::npos) << "a foreign page read the store";
            EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "");
        } else if (!c.origin.empty()) {
            EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), c.origin);
        }
        EXPECT_EQ(stored(), last);
    }
}

TEST_F(OriginTest, PreflightsAreAnsweredForAllowedOriginsOnly) {
    for (bool tokens : {false, true}) {
        SCOPED_TRACE(tokens ? "with tokens" : "without tokens");
        options_.tokens = tokens ? std::vector<std::string>{kToken} : std::vector<std::string>{};
        restart();
        // A preflight carries no token, whatever the request after it will.
        auto ok = from(kAllowed, "OPTIONS", "/app/a",
                       preflight("PATCH", "authorization,content-type, x-goog-api-client"));
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->status, 204);
        EXPECT_EQ(ok->get_header_value("Access-Control-Allow-Origin"), kAllowed);
        EXPECT_NE(ok->get_header_value("Access-Control-Allow-Methods").find("PATCH"),
                  std::string::npos);
        EXPECT_EQ(ok->get_header_value("Access-Control-Allow-Headers"),
                  "authorization, content-type, x-goog-api-client");
        EXPECT_EQ(ok->get_header_value("Vary"), "Origin");

        auto foreign =
            from("http://evil.example", "OPTIONS", "/app/a", preflight("PATCH", "authorization"));
        ASSERT_TRUE(foreign);
        EXPECT_EQ(foreign->status, 403);
        EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin"));
        EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Headers"));

        // The request itself, then, with the token where one is needed.
        httplib::Headers h = tokens ? bearer(kToken) : httplib::Headers{};
        auto w = from(kAllowed, "PATCH", "/app/a", h, doc({{"v", str("from the page")}}).dump());
        ASSERT_TRUE(w);
        EXPECT_EQ(w->status, 200) << w->body;
        EXPECT_EQ(w->get_header_value("Access-Control-Allow-Origin"), kAllowed);
    }
}

TEST_F(OriginTest, WithTokensTheTokenDecidesAndOnlyAllowedPagesMayReadTheAnswer) {
    ASSERT_EQ(send("PATCH", "/app/a", bearer(kToken), doc({{"v", str("kept")}}).dump()).status,
              200);
    // A foreign page without the token is refused like any caller without one.
    auto refused =
        from("http://evil.example", "PATCH", "/app/a", {}, doc({{"v", str("changed")}}).dump());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_FALSE(refused->has_header("Access-Control-Allow-Origin"));
    // With the token it is served, but its browser shows the answer to no page.
    auto served = from("http://evil.example", "GET", "/app/a", bearer(kToken));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_FALSE(served->has_header("Access-Control-Allow-Origin"));
    // An allowed page sees even a refusal, so it can tell the user why.
    auto unauthenticated = from(kAllowed, "GET", "/app/a");
    ASSERT_TRUE(unauthenticated);
    EXPECT_EQ(unauthenticated->status, 401);
    EXPECT_EQ(unauthenticated->get_header_value("Access-Control-Allow-Origin"), kAllowed);
    EXPECT_EQ(stored(), "kept");
}

TEST_F(OriginTest, AllowedOriginsMustBeOrigins) {
    for (const char* bad :
         {"game.example", "http://", "http://game.example/path", "*", "ftp://game.example",
          "http://game.example:0", "http://a b", "http://game.example:99999"}) {
        SCOPED_TRACE(bad);
        options_.allowed_origins = {bad};
        docstore::Server server(options_);
        std::string error;
        EXPECT_FALSE(server.start(error));
        EXPECT_NE(error.find("not an origin"), std::string::npos) << error;
    }
    // Browsers leave out a default port.
    options_.allowed_origins = {"https://game.example:443"};
    EXPECT_EQ(from("https://game.example", "GET", "/app/a", bearer(kToken))
                  ->get_header_value("Access-Control-Allow-Origin"),
              "https://game.example");
}

TEST_F(AccessTest, OnlyLoopbackRunsWithoutTokens) {
    options_.tokens.clear();
    for (const char* host : {"0.0.0.0", "::", "192.0.2.1", "example.org"}) {
        SCOPED_TRACE(host);
        options_.host = host;
        docstore::Server server(options_);
        std::string error;
        EXPECT_FALSE(server.start(error));
        EXPECT_NE(error.find("token"), std::string::npos) << error;
    }
    options_.host = "127.0.0.1";
    docstore::Server open_server(options_);
    ASSERT_TRUE(open_server.start());
    EXPECT_FALSE(open_server.requires_token());
}

TEST(DocstoreExecutable, NonLoopbackHostWithoutTokenFileDoesNotStart) {
    std::string command = std::string(DOCSTORE_EXE) + " --port 0 --host 0.0.0.0 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out)) text += buf;
    int status = pclose(out);
    EXPECT_NE(status, 0);
    EXPECT_NE(text.find("without a token file"), std::string::npos) << text;
}

// Pictures of the seed are public, but only as files of their folder and only to read.
TEST_F(AccessTest, PicturesNeedNoTokenButOnlyFilesOfTheirFolderAreRead) {
    const auto pictures = dir_ / "pictures";
    std::filesystem::create_directories(pictures);
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    std::ofstream(pictures / "app_icon-1.png", std::ios::binary) << png;
    std::ofstream(dir_ / "secret.png", std::ios::binary) << "outside";
    std::ofstream(pictures / "notes.txt") << "text";
    options_.pictures_dir = pictures.string();

    auto r = client().Get("/pictures/app_icon-1.png");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, png);
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");

    struct Case {
        const char* path;
        int status;
    };
    const Case refused[] = {
        {"/pictures/missing.png", 404},        {"/pictures/notes.txt", 401},
        {"/pictures/..%2Fsecret.png", 401},    {"/pictures/../secret.png", 401},
        {"/pictures/sub/app_icon-1.png", 401}, {"/pictures/.png", 401},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        auto x = client().Get(c.path);
        ASSERT_TRUE(x);
        EXPECT_EQ(x->status, c.status);
        EXPECT_EQ(x->body.find("outside"), std::string::npos);
    }
    // Writes are not pictures: they need the token as everything else does.
    auto post = client().Post("/pictures/app_icon-1.png", "{}", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 401);
    // The Host check still holds.
    auto other = client().Get("/pictures/app_icon-1.png", {{"Host", "evil.example"}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 403);
}

}  // namespace
// Music tracks are public the same way, each route with its own folder and kind of file.
TEST_F(AccessTest, MusicNeedsNoTokenButOnlyTracksOfItsFolderAreRead) {
    const auto music = dir_ / "music";
    const auto pictures = dir_ / "pictures";
    std::filesystem::create_directories(music);
    std::filesystem::create_directories(pictures);
    const std::string mp3 = std::string("ID3\x04\0\0", 6) + "frames";
    std::ofstream(music / "calm-1.mp3", std::ios::binary) << mp3;
    std::ofstream(music / "icon.png", std::ios::binary) << "outside";
    std::ofstream(pictures / "song.mp3", std::ios::binary) << "outside";
    std::ofstream(dir_ / "secret.mp3", std::ios::binary) << "outside";
    options_.music_dir = music.string();
    options_.pictures_dir = pictures.string();

    auto r = client().Get("/music/calm-1.mp3");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, mp3);
    EXPECT_EQ(r->get_header_value("Content-Type"), "audio/mpeg");

    struct Case {
        const char* path;
        int status;
    };
    const Case refused[] = {
        {"/music/missing.mp3", 404},   {"/music/icon.png", 401},        {"/pictures/song.mp3", 401},
        {"/music/../secret.mp3", 401}, {"/music/..%2Fsecret.mp3", 401}, {"/music/.mp3", 401},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        auto x = client().Get(c.path);
        ASSERT_TRUE(x);
        EXPECT_EQ(x->status, c.status);
        EXPECT_EQ(x->body.find("outside"), std::string::npos);
    }
}

}  // namespace docstore_test
