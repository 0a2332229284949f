// The game's page served beside the document API on one origin (--web DIR):
// its files without a token and with their types, nothing outside the
// folder, and the documents still behind their token.
#include <filesystem>
#include <fstream>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

class WebPageTest : public DocstoreTest {
  protected:
    void SetUp() override {
        DocstoreTest::SetUp();
        options_.tokens = {"tok-web"};
        page_ = dir_ / "page";
        std::filesystem::create_directories(page_ / "sub");
        write(page_ / "index.html", "<!doctype html>page");
        write(page_ / "slot.js", "var Module;");
        write(page_ / "slot.wasm", std::string("\0asm\1\0\0\0", 8));
        write(page_ / "slot.data", "fonts");
        write(page_ / "manifest.webmanifest", "{}");
        write(page_ / "sub" / "index.html", "inner page");
        write(page_ / ".hidden", "outside");
        write(dir_ / "secret.txt", "outside");
        std::filesystem::create_symlink(dir_ / "secret.txt", page_ / "link_out.txt");
        std::filesystem::create_symlink(page_ / "slot.js", page_ / "link_in.js");
        options_.web_dir = page_.string();
    }
    static void write(const std::filesystem::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::filesystem::path page_;
};

TEST_F(WebPageTest, ThePagesFilesNeedNoTokenAndCarryTheirTypes) {
    struct Case {
        const char* path;
        const char* body;
        const char* type;
    };
    const Case cases[] = {
        {"/", "<!doctype html>page", "text/html; charset=utf-8"},
        {"/index.html", "<!doctype html>page", "text/html; charset=utf-8"},
        {"/slot.js", "var Module;", "text/javascript; charset=utf-8"},
        {"/slot.data", "fonts", "application/octet-stream"},
        {"/manifest.webmanifest", "{}", "application/manifest+json"},
        {"/sub/", "inner page", "text/html; charset=utf-8"},
        {"/sub", "inner page", "text/html; charset=utf-8"},
        {"/link_in.js", "var Module;", "text/javascript; charset=utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = client().Get(c.path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, c.body);
        EXPECT_EQ(r->get_header_value("Content-Type"), c.type);
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
    }
    // The program streams into the browser's compiler only with its own type.
    auto wasm = client().Get("/slot.wasm");
    ASSERT_TRUE(wasm);
    EXPECT_EQ(wasm->status, 200);
    EXPECT_EQ(wasm->get_header_value("Content-Type"), "application/wasm");
    EXPECT_EQ(wasm->body.size(), 8u);
}

TEST_F(WebPageTest, NothingOutsideTheFolderIsServed) {
    const char* refused[] = {
        "/../secret.txt",
        "/%2e%2e/secret.txt",
        "/sub/../../secret.txt",
        "/sub/%2E%2E/../secret.txt",
        "/.hidden",
        "/link_out.txt",
        "/missing.js",
        "/sub//index.html",
        "/%2fetc%2fpasswd",
        "/sub/./index.html",
        "/a%00b",
        "/..\\secret.txt",
    };
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        auto r = client().Get(path);
        ASSERT_TRUE(r);
        EXPECT_NE(r->status, 200);
        EXPECT_EQ(r->body.find("outside"), std::string::npos);
    }
}

TEST_F(WebPageTest, TheDocumentsAndWritesStillNeedTheToken) {
    auto docs = client().Get((std::string(kDocs) + "/app/a").c_str());
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->status, 401);
    auto post = client().Post("/index.html", "{}", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 401);
    auto with = client().Get((std::string(kDocs) + "/app/a").c_str(),
                             httplib::Headers{{"Authorization", "Bearer tok-web"}});
    ASSERT_TRUE(with);
    EXPECT_EQ(with->status, 404);
    // The Host check holds for the page as for everything else.
    auto other = client().Get("/index.html", httplib::Headers{{"Host", "evil.example"}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 403);
}

}  // namespace
}  // namespace docstore_test
