#pragma once
// Starts the real document server on an ephemeral loopback port and talks to
// it over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include <unistd.h>

#include "docstore/server.hpp"

namespace docstore_test {

using Json = nlohmann::ordered_json;

struct Reply {
    int status = 0;
    std::string body;
    // With exceptions turned off, a body that is not JSON gives a discarded value instead of a
    // throw.
    Json json() const { return Json::parse(body, nullptr, false); }
};

// The process id separates test programs and the counter separates tests within one, as in
// docstore_test_4711_0 and docstore_test_4711_1. Leftovers under the same name are removed first,
// since process ids get reused.
inline std::filesystem::path fresh_dir() {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::temp_directory_path() /
               ("docstore_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

class DocstoreTest : public ::testing::Test {
  protected:
    static constexpr const char* kDocs = "/v1/projects/p/databases/(default)/documents";

    void SetUp() override {
        dir_ = fresh_dir();
        options_.data_file = (dir_ / "store.db").string();
        options_.test_hooks = true;
    }

    void TearDown() override {
        client_.reset();
        server_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Starts the server on first use so a test can set options_ first.
    httplib::Client& client() {
        if (!server_) start();
        return *client_;
    }

    void start() {
        server_ = std::make_unique<docstore::Server>(options_);
        std::string error;
        ASSERT_TRUE(server_->start(error)) << error;
        ASSERT_GT(server_->port(), 0);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        // Generous: the biggest requests take many seconds under the sanitizers
        // on a busy machine; tests of the server's own timeouts use clients of
        // their own.
        client_->set_read_timeout(90, 0);
        client_->set_tcp_nodelay(true);
    }

    // options_ and dir_ stay as they are, so the new server is given the same data file; the old
    // server is destroyed first.
    void restart() {
        client_.reset();
        server_.reset();
        start();
    }

    // A request that got no HTTP answer becomes status -1, with the transport error as its body,
    // so a status check fails with a readable reason.
    static Reply reply(const httplib::Result& r) {
        if (!r) return Reply{-1, "transport error: " + httplib::to_string(r.error())};
        return Reply{r->status, r->body};
    }

    Reply get(const std::string& path) { return reply(client().Get((kDocs + path).c_str())); }
    Reply del(const std::string& path) { return reply(client().Delete((kDocs + path).c_str())); }
    Reply patch(const std::string& path, const std::string& body) {
        return reply(client().Patch((kDocs + path).c_str(), body, "application/json"));
    }
    Reply patch(const std::string& path, const Json& body) { return patch(path, body.dump()); }
    Reply post(const std::string& path, const std::string& body) {
        return reply(client().Post((kDocs + path).c_str(), body, "application/json"));
    }
    Reply query(const std::string& body, const std::string& parent = "") {
        return post(parent + ":runQuery", body);
    }

    // Full resource names, the calls under ".../documents:" and commit's
    // update writes, as the call tests write them.
    static constexpr const char* kRoot = "projects/p/databases/(default)/documents";
    static std::string name(const std::string& path) { return std::string(kRoot) + "/" + path; }
    Reply call(const std::string& verb, const Json& body) { return post(":" + verb, body.dump()); }
    static Json update(const std::string& path, const Json& fields) {
        return {{"update", {{"name", name(path)}, {"fields", fields}}}};
    }

    // A document body from a fields object.
    static Json doc(const Json& fields) { return Json{{"fields", fields}}; }
    static Json str(const std::string& s) { return Json{{"stringValue", s}}; }
    // The number travels as decimal text, 42 as "42", the form in which the server returns
    // integers.
    static Json integer(long long n) { return Json{{"integerValue", std::to_string(n)}}; }

    std::filesystem::path dir_;
    docstore::Options options_;
    std::unique_ptr<docstore::Server> server_;
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace docstore_test
