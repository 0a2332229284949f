// Account recovery on the real server: codes delivered into the outbox, the
// password change they allow, and everything a code is refused for.
#include <sodium.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

// The token is set twice in SetUp, among the server's accepted tokens and in the client's
// Authorization header, so the two must stay equal.
constexpr const char* kToken = "recovery-token-5d1c";
constexpr const char* kOldPassword = "old secret 1";
constexpr const char* kNewPassword = "new secret 22";

// Argon2id at its smallest cost: the tests check the format, not the cost.
std::string argon2id(const std::string& password) {
    // crypto_pwhash_STRBYTES counts the terminating zero, so the returned string ends at that zero
    // and not at the end of the buffer.
    char out[crypto_pwhash_STRBYTES];
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(
        crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_ALG_ARGON2ID13),
        0);
    return out;
}

// Reads the bytes as they are; a file that cannot be opened gives an empty string, so callers
// check for that themselves.
std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RecoveryTest : public DocstoreTest {
  public:
    void SetUp() override {
        DocstoreTest::SetUp();
        ASSERT_GE(sodium_init(), 0);
        options_.tokens = {kToken};
        options_.outbox_file = (dir_ / "outbox.jsonl").string();
        options_.recovery_clock = [this] { return clock_.load(); };
        options_.accounts_clock = [this] { return clock_.load(); };
        start();
        client_->set_default_headers({{"Authorization", std::string("Bearer ") + kToken}});
        Json fields = {{"name", str("Player One")},
                       {"email", str("one@example.org")},
                       {"phone", str("0901234567")},
                       {"password", str(argon2id(kOldPassword))}};
        ASSERT_EQ(patch("/user-en/user1", doc(fields)).status, 200);
    }

    Reply form(const httplib::Params& fields, const std::string& collection = "user-en") {
        httplib::Params all = fields;
        all.emplace("project", "p");
        all.emplace("collection", collection);
        return reply(client().Post("/recovery", all));
    }
    Reply ask(const std::string& email, const std::string& phone = "") {
        return form({{"function", "recovery_request"}, {"email", email}, {"phone", phone}});
    }
    Reply reset(const std::string& code, const std::string& password,
                const std::string& email = "one@example.org", const std::string& phone = "",
                const char* field = "password") {
        return form({{"function", "recovery_reset"},
                     {"email", email},
                     {"phone", phone},
                     {"code", code},
                     {field, password}});
    }
    // Whether the account signs in with `password`, through the server's check.
    bool signs_in(const std::string& password) {
        const Json body = {{"email", "one@example.org"}, {"password", password}};
        return reply(client().Post("/v1/projects/p/accounts:signInWithPassword", body.dump(),
                                   "application/json"))
                   .status == 200;
    }

    std::vector<Json> outbox() const {
        std::vector<Json> lines;
        std::ifstream in(options_.outbox_file);
        for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
        return lines;
    }
    // The code of the latest message.
    std::string last_code() const {
        auto lines = outbox();
        if (lines.empty()) return {};
        std::smatch m;
        const std::string text = lines.back().value("text", "");
        return std::regex_search(text, m, std::regex("\\b([0-9]{10})\\b")) ? m[1].str() : "";
    }

    // Counted in seconds. Atomic because the server reads it from its own thread while the test
    // moves it.
    std::atomic<std::int64_t> clock_{1000};
};

TEST_F(RecoveryTest, ACodeFromTheOutboxSetsTheNewPasswordOnce) {
    ASSERT_EQ(ask("one@example.org").status, 200);
    auto lines = outbox();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["to"], "one@example.org");
    EXPECT_EQ(lines[0]["channel"], "email");
    const std::string code = last_code();
    ASSERT_EQ(code.size(), 10u);

    Reply done = reset(code, kNewPassword);
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_TRUE(signs_in(kNewPassword));
    EXPECT_FALSE(signs_in(kOldPassword));
    // Other fields are untouched, and the record holds no password any more.
    const Json fields = get("/user-en/user1").json()["fields"];
    EXPECT_EQ(fields["name"]["stringValue"], "Player One");
    EXPECT_FALSE(fields.contains("password"));

    // Single use.
    EXPECT_EQ(reset(code, "third secret 333").status, 403);
    EXPECT_TRUE(signs_in(kNewPassword));
}

TEST_F(RecoveryTest, RecoveryByPhoneAloneDeliversToThePhone) {
    ASSERT_EQ(ask("", "0901234567").status, 200);
    auto lines = outbox();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["channel"], "phone");
    EXPECT_EQ(lines[0]["to"], "0901234567");
    EXPECT_EQ(reset(last_code(), kNewPassword, "", "0901234567").status, 200);
    EXPECT_TRUE(signs_in(kNewPassword));
}

TEST_F(RecoveryTest, RefusedCodesChangeNothing) {
    struct Case {
        const char* name;
        std::function<std::string(RecoveryTest&, const std::string& code)> attempt;
    };
    const Case cases[] = {
        {"wrong code",
         [](RecoveryTest&, const std::string& code) {
             return std::string(code == "0000000000" ? "0000000001" : "0000000000");
         }},
        {"expired",
         [](RecoveryTest& t, const std::string& code) {
             t.clock_ += 15 * 60;
             return code;
         }},
        {"replaced by a newer code",
         [](RecoveryTest& t, const std::string& code) {
             t.ask("one@example.org");
             return code == t.last_code() ? std::string("none") : code;
         }},
        {"too many wrong attempts",
         [](RecoveryTest& t, const std::string& code) {
             const std::string wrong = code == "0000000000" ? "0000000001" : "0000000000";
             for (int i = 0; i < 5; ++i) {
                 EXPECT_EQ(t.reset(wrong, kNewPassword).status, 403);
             }
             return code;
         }},
        {"other account's contact",
         [](RecoveryTest&, const std::string& code) { return code + "|two@example.org"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock_ += 3600;  // each case in an hour of its own, within the request limit
        ASSERT_EQ(ask("one@example.org").status, 200);
        std::string code = c.attempt(*this, last_code());
        std::string email = "one@example.org";
        if (auto bar = code.find('|'); bar != std::string::npos) {
            email = code.substr(bar + 1);
            code.resize(bar);
        }
        Reply r = reset(code, kNewPassword, email);
        EXPECT_EQ(r.status, 403) << r.body;
        EXPECT_EQ(r.json()["error"]["message"], "The code is wrong or no longer valid.");
        EXPECT_TRUE(signs_in(kOldPassword));
    }
}

TEST_F(RecoveryTest, AWrongCodeLeavesTheRightOneUsableAndTheLastMinuteCounts) {
    ASSERT_EQ(ask("one@example.org").status, 200);
    const std::string code = last_code();
    EXPECT_EQ(reset(code == "1234567890" ? "0987654321" : "1234567890", kNewPassword).status, 403);
    clock_ += 15 * 60 - 1;
    EXPECT_EQ(reset(code, kNewPassword).status, 200);
}

TEST_F(RecoveryTest, AskingAgainKeepsTheTriesOfTheLiveCode) {
    const std::string wrong = "9999999999";
    ASSERT_EQ(ask("one@example.org").status, 200);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(reset(wrong, kNewPassword).status, 403);
    ASSERT_EQ(ask("one@example.org").status, 200);
    const std::string fresh = last_code();
    ASSERT_NE(fresh, wrong);
    // The fifth wrong try of the chain voids the new code too.
    EXPECT_EQ(reset(wrong, kNewPassword).status, 403);
    EXPECT_EQ(reset(fresh, kNewPassword).status, 403);
    EXPECT_FALSE(signs_in(kNewPassword));
    // Once that code is gone, a new one has its own tries.
    clock_ += 3600;
    ASSERT_EQ(ask("one@example.org").status, 200);
    EXPECT_EQ(reset(wrong, kNewPassword).status, 403);
    EXPECT_EQ(reset(last_code(), kNewPassword).status, 200);
    EXPECT_TRUE(signs_in(kNewPassword));
}

// Three requests a contact in an hour, found or not, kept over a restart;
// a refused request sends nothing and tells nothing about the account.
TEST_F(RecoveryTest, RequestsBeyondTheContactsLimitAreRefusedAlsoAfterARestart) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ask("one@example.org").status, 200) << i;
        EXPECT_EQ(ask("nobody@example.org").status, 200) << i;
    }
    const Reply known = ask("one@example.org");
    const Reply unknown = ask("nobody@example.org");
    EXPECT_EQ(known.status, 429) << known.body;
    EXPECT_EQ(known.json()["error"]["status"], "RESOURCE_EXHAUSTED");
    EXPECT_EQ(known.body, unknown.body);
    EXPECT_EQ(outbox().size(), 3u);
    // Another contact of the same caller is not held.
    EXPECT_EQ(ask("", "0901234567").status, 200);
    EXPECT_EQ(outbox().size(), 4u);

    restart();
    client_->set_default_headers({{"Authorization", std::string("Bearer ") + kToken}});
    EXPECT_EQ(ask("one@example.org").status, 429);
    clock_ += 3599;
    EXPECT_EQ(ask("one@example.org").status, 429);
    clock_ += 1;  // the first request leaves the hour
    EXPECT_EQ(ask("one@example.org").status, 200);
    EXPECT_EQ(outbox().size(), 5u);
    // The code of the latest request works as ever.
    EXPECT_EQ(reset(last_code(), kNewPassword).status, 200);
}

// A caller who asks for codes all day at the server's limits and spends
// every try of each: the guesses the server checks are too few to find a code.
TEST_F(RecoveryTest, ADayOfRequestsAtTheLimitsDoesNotFindACode) {
    long long requests = 0, guesses = 0;
    std::size_t digits = 0;
    for (int hour = 0; hour < 24; ++hour, clock_ += options_.recovery_window_seconds) {
        SCOPED_TRACE(hour);
        for (Reply r = ask("one@example.org"); r.status != 429; r = ask("one@example.org")) {
            ASSERT_EQ(r.status, 200) << r.body;
            ++requests;
            const std::string code = last_code();
            digits = code.size();
            const std::string wrong(code.size(), code[0] == '1' ? '2' : '1');
            for (int i = 0; i < options_.recovery_attempts; ++i) {
                ++guesses;
                EXPECT_EQ(reset(wrong, kNewPassword).status, 403);
            }
            // No try is left over: the right code is refused now.
            EXPECT_EQ(reset(code, kNewPassword).status, 403);
        }
    }
    EXPECT_EQ(requests, 24LL * options_.recovery_requests_per_contact);
    ASSERT_GE(digits, 8u);
    const double found = static_cast<double>(guesses) / std::pow(10.0, static_cast<double>(digits));
    EXPECT_LT(found, 1e-6) << guesses << " guesses at codes of " << digits << " digits";
    EXPECT_TRUE(signs_in(kOldPassword));
}

TEST_F(RecoveryTest, OneCallerIsHeldAfterTenRequestsWhateverTheContacts) {
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ask("someone" + std::to_string(i) + "@example.org").status, 200) << i;
    }
    EXPECT_EQ(ask("one@example.org").status, 429);
    EXPECT_TRUE(outbox().empty());
    clock_ += 3600;
    EXPECT_EQ(ask("one@example.org").status, 200);
    EXPECT_EQ(outbox().size(), 1u);
}

TEST_F(RecoveryTest, BehindATrustedProxyEachForwardedCallerHasItsOwnLimit) {
    // The second caller is held too, unless the peer is a proxy named to the server.
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted proxy" : "no proxy named");
        server_.reset();
        options_.trusted_proxies =
            trusted ? std::vector<std::string>{"127.0.0.1"} : std::vector<std::string>{};
        start();
        client_->set_default_headers({{"Authorization", std::string("Bearer ") + kToken}});
        clock_ += 2 * 3600;  // the requests of the case before are forgotten
        auto ask_via = [&](const std::string& forwarded, const std::string& email) {
            const httplib::Params fields = {{"function", "recovery_request"},
                                            {"email", email},
                                            {"phone", ""},
                                            {"project", "p"},
                                            {"collection", "user-en"}};
            return reply(client().Post("/recovery", {{"X-Forwarded-For", forwarded}}, fields))
                .status;
        };
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(ask_via("203.0.113.5", "someone" + std::to_string(i) + "@example.org"), 200)
                << i;
        }
        EXPECT_EQ(ask_via("203.0.113.5", "one@example.org"), 429);
        EXPECT_EQ(ask_via("198.51.100.7", "one@example.org"), trusted ? 200 : 429);
    }
}

TEST_F(RecoveryTest, AnUnknownAccountHearsTheSameAndNothingIsSent) {
    Reply known = ask("one@example.org");
    Reply unknown = ask("nobody@example.org");
    EXPECT_EQ(known.status, unknown.status);
    EXPECT_EQ(known.body, unknown.body);
    EXPECT_EQ(outbox().size(), 1u);
    EXPECT_EQ(reset("1234567890", kNewPassword, "nobody@example.org").status, 403);
}

TEST_F(RecoveryTest, BadFormsAndCallersAreRefused) {
    ASSERT_EQ(ask("one@example.org").status, 200);
    const std::string code = last_code();
    // A hash made by the caller, or a password the form would refuse: refused
    // before the code is looked at, so the code still works.
    EXPECT_EQ(reset(code, argon2id(kNewPassword), "one@example.org", "", "password_hash").status,
              400);
    EXPECT_EQ(reset(code, "short", "one@example.org").status, 400);
    EXPECT_EQ(reset(code, "      x      ", "one@example.org").status, 400);
    EXPECT_EQ(form({{"function", "recovery_request"}, {"email", "one@example.org"}}, "app").status,
              400);
    EXPECT_EQ(form({{"function", "recovery_request"}, {"email", "a"}}, "user-en/x").status, 400);
    EXPECT_EQ(form({{"function", "recovery_request"}}).status, 400);
    EXPECT_EQ(form({{"function", "other"}, {"email", "one@example.org"}}).status, 400);
    EXPECT_EQ(reply(client().Post("/recovery", "{}", "application/json")).status, 400);
    httplib::Client stranger("127.0.0.1", server_->port());
    EXPECT_EQ(reply(stranger.Post("/recovery", httplib::Params{{"function", "recovery_request"},
                                                               {"project", "p"},
                                                               {"collection", "user-en"},
                                                               {"email", "one@example.org"}}))
                  .status,
              401);
    EXPECT_EQ(outbox().size(), 1u);
    EXPECT_TRUE(signs_in(kOldPassword));
    EXPECT_EQ(reset(code, kNewPassword).status, 200);
}

TEST_F(RecoveryTest, NoCodeOrPasswordIsKeptInTheClear) {
    ASSERT_EQ(ask("one@example.org").status, 200);
    const std::string code = last_code();
    ASSERT_EQ(reset(code, kNewPassword).status, 200);
    // The account as the service hands it out holds neither the code nor a
    // password in the clear (six digits could appear by chance in the raw
    // file's timestamps, so the code is looked for here).
    const std::string account = get("/user-en/user1").json()["fields"].dump();
    EXPECT_EQ(account.find(code), std::string::npos) << account;
    server_.reset();  // the store written out
    std::string store;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        if (entry.path().filename().string().starts_with("store.db")) {
            store += read_all(entry.path());
        }
    }
    ASSERT_FALSE(store.empty());
    for (const char* secret : {kOldPassword, kNewPassword}) {
        EXPECT_EQ(store.find(secret), std::string::npos) << secret;
    }
    for (Json line : outbox()) {
        line.erase("text");
        EXPECT_EQ(line.dump().find(code), std::string::npos);
        EXPECT_EQ(line.dump().find(kNewPassword), std::string::npos);
    }
}

// A link planted at the outbox's name is never followed: the code is not
// written wherever it points, and the asker hears that nothing was sent.
TEST_F(RecoveryTest, TheOutboxIsNeverWrittenThroughALink) {
    const std::filesystem::path outside = dir_ / "elsewhere.jsonl";
    std::filesystem::create_symlink(outside, options_.outbox_file);
    EXPECT_EQ(ask("one@example.org").status, 503);
    EXPECT_FALSE(std::filesystem::exists(outside));
    // The same link to a file that exists leaves the file as it was.
    std::ofstream(outside) << "kept\n";
    EXPECT_EQ(ask("one@example.org").status, 503);
    EXPECT_EQ(read_all(outside), "kept\n");

    // Once the name is a plain file again, codes go into it, for its owner alone.
    std::filesystem::remove(options_.outbox_file);
    ASSERT_EQ(ask("one@example.org").status, 200);
    EXPECT_EQ(outbox().size(), 1u);
    const auto perms = std::filesystem::status(options_.outbox_file).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

// Nor through a hard link, which gives a file elsewhere a second name here.
TEST_F(RecoveryTest, TheOutboxIsNeverWrittenThroughASecondName) {
    const std::filesystem::path outside = dir_ / "elsewhere.jsonl";
    std::ofstream(outside) << "kept\n";
    std::filesystem::create_hard_link(outside, options_.outbox_file);
    EXPECT_EQ(ask("one@example.org").status, 503);
    EXPECT_EQ(read_all(outside), "kept\n");
}

}  // namespace
}  // namespace docstore_test
