// Players' accounts on the real server: the password checked by the server,
// sessions that name a player, what a player may read and write, and the
// limits on guessing.
#include <sodium.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

// The operator's token. SetUp() puts it in options_.tokens, and the tests use it to lay down
// records and to read back what a player's session is not shown.
constexpr const char* kAdmin = "admin-token-41c7";
// The app's token, listed in options_.client_tokens. It opens sign-up, sign-in and token renewal
// but names no player, so calls that act on an account answer it with 401 or 403.
constexpr const char* kClient = "client-token-9e02";
constexpr const char* kSignIn = "/v1/projects/p/accounts:signInWithPassword";
constexpr const char* kSignUp = "/v1/projects/p/accounts:signUp";
constexpr const char* kUpdate = "/v1/projects/p/accounts:update";

// Hashes with libsodium's lowest cost limits, which keeps the test quick and gives the cheap kind
// of hash that the migration test stores in a record.
std::string argon2id_min(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function that has a
    // value to return.
    EXPECT_EQ(
        crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_ALG_ARGON2ID13),
        0);
    // libsodium ends the hash with a zero byte, so the array converts to a string of the right
    // length.
    return out;
}

class AccountsTest : public DocstoreTest {
  public:
    void SetUp() override {
        DocstoreTest::SetUp();
        // sodium_init() answers 1 when the library is already set up and -1 on failure, so
        // anything from 0 up is fine.
        ASSERT_GE(sodium_init(), 0);
        options_.tokens = {kAdmin};
        options_.client_tokens = {kClient};
        // Time for the account limits and sessions comes from clock_, so a test can pass an hour
        // without waiting. The options must be filled in before start(); a test that changes them
        // later resets the server and starts it again.
        options_.accounts_clock = [this] { return clock_.load(); };
        start();
    }

    Reply send(const std::string& token, const std::string& method, const std::string& path,
               const std::string& body = "") {
        httplib::Headers headers = {{"Authorization", "Bearer " + token}};
        // GET and DELETE drop `body`. Any method name not matched here or below goes out as a
        // POST.
        if (method == "GET") return reply(client().Get(path.c_str(), headers));
        if (method == "DELETE") return reply(client().Delete(path.c_str(), headers));
        if (method == "PATCH")
            return reply(client().Patch(path.c_str(), headers, body, "application/json"));
        return reply(client().Post(path.c_str(), headers, body, "application/json"));
    }
    Reply docs(const std::string& token, const std::string& method, const std::string& path,
               const Json& body = nullptr) {
        // `path` is joined straight onto kDocs, so it brings its own separator: "/user-en/x" for a
        // document, ":runQuery" for a call. A null body is sent as empty text, not as the word
        // null.
        return send(token, method, kDocs + path, body.is_null() ? "" : body.dump());
    }

    static Json account_fields(const std::string& name, const std::string& email,
                               const std::string& phone, const std::string& share) {
        // The fields of a player's record, without a password. Mind the sense of status_share: the
        // tests expect "1" to hide the contacts from other players and "0" to show them.
        return {{"name", str(name)},
                {"email", str(email)},
                {"phone", str(phone)},
                {"sex", str("1")},
                {"status_share", str(share)},
                {"address",
                 {{"mapValue",
                   {{"fields",
                     {{"lon", str("105.8")}, {"lat", str("21.0")}, {"name", str("Hanoi")}}}}}}},
                {"lang", str("en")},
                {"avatar", str("/pictures/a.png")}};
    }
    // The new account's id.
    std::string sign_up(const std::string& name, const std::string& email, const std::string& phone,
                        const std::string& password, const std::string& share = "1",
                        const std::string& collection = "user-en") {
        // The password travels beside the document, not in it; a document that carries a password
        // field is refused.
        const Json body = {{"collection", collection},
                           {"password", password},
                           {"document", doc(account_fields(name, email, phone, share))}};
        const Reply r = send(kClient, "POST", kSignUp, body.dump());
        EXPECT_EQ(r.status, 200) << r.body;
        // A refused sign-up is recorded as a failure but does not stop the test; the id is then
        // empty if the answer has no localId.
        return r.json().value("localId", "");
    }
    Reply sign_in(const std::string& email, const std::string& password) {
        return send(kClient, "POST", kSignIn,
                    Json{{"email", email}, {"password", password}}.dump());
    }
    // Signs in and returns the token that names the player. It is a real attempt, so it is subject
    // to the limits on guessing, and its success clears the account's count of failures.
    std::string session(const std::string& email, const std::string& password) {
        const Reply r = sign_in(email, password);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().value("idToken", "");
    }

    // The app record with one ranking entry for each of `ids`.
    static Json entry(const std::string& id, const std::string& score) {
        // The entry belongs to the player whose id is in user.id. The name is derived from it, so
        // two entries with the same id and score are equal.
        return {{"mapValue",
                 {{"fields",
                   {{"user",
                     {{"mapValue",
                       {{"fields",
                         {{"id", str(id)},
                          {"name", str("n" + id)},
                          {"avatar", str("")},
                          {"lang", str("en")}}}}}}},
                    {"type", str("0")},
                    {"scores", str(score)},
                    {"date", str("2024-01-01T00:00:00Z")}}}}}};
    }
    // Wraps the entries as a document with a single array field, "rank" for scores or "rates" for
    // ratings. The caller still has to name that field in updateMask when only it should be
    // written.
    static Json ranking(const std::vector<Json>& entries, const char* field = "rank") {
        return doc({{field, {{"arrayValue", {{"values", entries}}}}}});
    }

    // Seconds, moved forward by the tests. It is atomic because the server may read it on a thread
    // of its own while a test changes it.
    std::atomic<std::int64_t> clock_{1'700'000'000};
};

TEST_F(AccountsTest, AnotherPlayersHashEmailAndPhoneCannotBeRead) {
    const std::string a = sign_up("Player Alpha", "a@example.org", "0901", "alpha secret");
    const std::string b = sign_up("Player Bravo", "b@example.org", "0902", "bravo secret", "1");
    const std::string c = sign_up("Player Charlie", "c@example.org", "0903", "charlie secret", "0");
    const std::string alpha = session("a@example.org", "alpha secret");
    ASSERT_FALSE(alpha.empty());

    // The own record in full, another's public fields, its contacts only
    // when it shares them; never a password.
    struct Case {
        std::string id;
        bool contacts;
    };
    // Alpha looks at three records: its own, with contacts although its share is "1"; Bravo's,
    // share "1", without them; Charlie's, share "0", with them.
    for (const Case& k : {Case{a, true}, Case{b, false}, Case{c, true}}) {
        SCOPED_TRACE(k.id);
        const Json fields = docs(alpha, "GET", "/user-en/" + k.id).json()["fields"];
        EXPECT_TRUE(fields.contains("name"));
        EXPECT_TRUE(fields.contains("avatar"));
        EXPECT_FALSE(fields.contains("password"));
        for (const char* contact : {"email", "phone", "address"})
            EXPECT_EQ(fields.contains(contact), k.contacts) << contact;
    }
    // Lists, queries and batch reads show the same.
    const std::string listed = docs(alpha, "GET", "/user-en").body;
    // The extra pair of braces around the collection makes "from" an array holding one object;
    // with one pair fewer it would be a plain object.
    const Json all_query = {{"structuredQuery", {{"from", {{{"collectionId", "user-en"}}}}}}};
    const std::string queried = docs(alpha, "POST", ":runQuery", all_query).body;
    const Json batch = {{"documents", {name("user-en/" + b)}}};
    const std::string batched = docs(alpha, "POST", ":batchGet", batch).body;
    // Bravo is the one to look for, as its contacts are hidden. The texts are searched whole, so a
    // leak under any field name would be found as well.
    for (const std::string* answer : {&listed, &queried, &batched}) {
        EXPECT_EQ(answer->find("b@example.org"), std::string::npos) << *answer;
        EXPECT_EQ(answer->find("0902"), std::string::npos) << *answer;
        EXPECT_EQ(answer->find("$argon2"), std::string::npos) << *answer;
        // Without this an empty or refused answer would pass the three checks above.
        EXPECT_NE(answer->find("Player Bravo"), std::string::npos) << *answer;
    }
    // A filter on a contact would tell whose it is.
    for (const char* field : {"email", "phone", "password", "address.name"}) {
        const Json q = {{"structuredQuery",
                         {{"from", {{{"collectionId", "user-en"}}}},
                          {"where",
                           {{"fieldFilter",
                             {{"field", {{"fieldPath", field}}},
                              {"op", "EQUAL"},
                              {"value", str("b@example.org")}}}}}}}};
        // The refusal must not depend on a match: only the email filter could find Bravo with this
        // value, yet the filters on the other fields get 403 too, with a session and with the bare
        // client token alike.
        EXPECT_EQ(docs(alpha, "POST", ":runQuery", q).status, 403) << field;
        EXPECT_EQ(docs(kClient, "POST", ":runQuery", q).status, 403) << field;
    }
    // The same collection asked for at every depth is refused as a whole, so this form gives no
    // way round the rules for a plain query.
    const Json everywhere = {
        {"structuredQuery", {{"from", {{{"collectionId", "user-en"}, {"allDescendants", true}}}}}}};
    EXPECT_EQ(docs(alpha, "POST", ":runQuery", everywhere).status, 403);
    // Not even an administrator reads a hash: none is in a document.
    const std::string as_admin = docs(kAdmin, "GET", "/user-en/" + b).body;
    // Shows that the administrator does get the full record, so the missing password below is not
    // just the result of a filtered view.
    EXPECT_NE(as_admin.find("b@example.org"), std::string::npos);
    EXPECT_EQ(as_admin.find("password"), std::string::npos) << as_admin;
    // Nor is any password in the clear in the server's files.
    server_.reset();
    // The server was destroyed just before, so nothing is still writing while its files are read.
    // They are read as bytes and joined, whatever their format.
    std::string files;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
        std::ifstream in(e.path(), std::ios::binary);
        files.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const char* secret : {"alpha secret", "bravo secret", "charlie secret"})
        EXPECT_EQ(files.find(secret), std::string::npos) << secret;
}

TEST_F(AccountsTest, ARecordOrRankingEntryOfAnotherCannotBeWrittenWithASession) {
    const std::string a = sign_up("Player Alpha", "a@example.org", "0901", "alpha secret");
    const std::string b = sign_up("Player Bravo", "b@example.org", "0902", "bravo secret");
    // Written without a mask first, then "rates" with one, so that the second write adds its field
    // and leaves "rank" in place. The other way round the unmasked write would replace the record
    // and lose "rates".
    ASSERT_EQ(docs(kAdmin, "PATCH", "/app/game", ranking({entry(b, "50")})).status, 200);
    ASSERT_EQ(docs(kAdmin, "PATCH", "/app/game?updateMask.fieldPaths=rates",
                   ranking({entry(b, "5")}, "rates"))
                  .status,
              200);
    const std::string alpha = session("a@example.org", "alpha secret");
    // Kept as text, to show after the refusals that not one of them changed any part of the
    // record.
    const std::string stored = docs(kAdmin, "GET", "/app/game").json()["fields"].dump();

    struct Case {
        const char* name;
        std::string token, method, path;
        Json body;
    };
    // Each case differs from an allowed write in one respect. "a whole record" and "a score
    // without a session" carry the very entries that are accepted further down; the first lacks
    // the mask, the second the player's session. "an entry in another's name" keeps Bravo's 50
    // untouched and is refused for the second entry alone.
    const Case refused[] = {
        {"another's record", alpha, "PATCH", "/user-en/" + b,
         doc(account_fields("Renamed", "x@example.org", "1", "0"))},
        {"own record outside the accounts call", alpha, "PATCH", "/user-en/" + a,
         doc({{"name", str("Renamed")}})},
        {"another's score set to 0", alpha, "PATCH", "/app/game?updateMask.fieldPaths=rank",
         ranking({entry(b, "0")})},
        {"another's entry dropped", alpha, "PATCH", "/app/game?updateMask.fieldPaths=rank",
         ranking({entry(a, "99")})},
        {"an entry in another's name", alpha, "PATCH", "/app/game?updateMask.fieldPaths=rank",
         ranking({entry(b, "50"), entry(b, "70")})},
        {"another's rating", alpha, "PATCH", "/app/game?updateMask.fieldPaths=rates",
         ranking({entry(b, "1")}, "rates")},
        {"a whole record", alpha, "PATCH", "/app/game", ranking({entry(b, "50"), entry(a, "9")})},
        {"another field", alpha, "PATCH", "/app/game?updateMask.fieldPaths=name",
         doc({{"name", str("x")}})},
        {"delete", alpha, "DELETE", "/app/game", nullptr},
        {"create", alpha, "POST", "/app?documentId=other", doc({})},
        {"commit",
         alpha,
         "POST",
         ":commit",
         {{"writes", {update("app/game", {{"rank", {{"arrayValue", Json::object()}}}})}}}},
        {"a score without a session", kClient, "PATCH", "/app/game?updateMask.fieldPaths=rank",
         ranking({entry(b, "50"), entry(a, "9")})},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const Reply r = docs(c.token, c.method, c.path, c.body);
        EXPECT_EQ(r.status, 403) << r.body;
        EXPECT_EQ(r.json()["error"]["status"], "PERMISSION_DENIED");
    }
    // A status of 403 alone would not show that nothing was stored before the refusal.
    EXPECT_EQ(docs(kAdmin, "GET", "/app/game").json()["fields"].dump(), stored);
    EXPECT_EQ(docs(kAdmin, "GET", "/user-en/" + b).json()["fields"]["name"]["stringValue"],
              "Player Bravo");

    // The player's own entry is the player's to write, added or replaced.
    for (const char* score : {"9", "3"}) {
        const Reply r = docs(alpha, "PATCH", "/app/game?updateMask.fieldPaths=rank",
                             ranking({entry(b, "50"), entry(a, score)}));
        EXPECT_EQ(r.status, 200) << r.body;
    }
    EXPECT_EQ(docs(alpha, "PATCH", "/app/game?updateMask.fieldPaths=rates",
                   ranking({entry(b, "5"), entry(a, "4")}, "rates"))
                  .status,
              200);
    const Json now = docs(kAdmin, "GET", "/app/game").json();
    // Parsing again into nlohmann::json sorts the keys of each object, so the comparison does not
    // depend on key order. The order of the entries in the array still counts.
    auto plain = [](const Json& j) { return nlohmann::json::parse(j.dump()); };
    EXPECT_EQ(
        plain(now["fields"]["rank"]["arrayValue"]["values"]),
        plain(ranking({entry(b, "50"), entry(a, "3")})["fields"]["rank"]["arrayValue"]["values"]));
    // A write on a version older than the stored one is refused as stale.
    const Reply stale = docs(alpha, "PATCH",
                             "/app/game?updateMask.fieldPaths=rank&currentDocument.updateTime="
                             "2001-01-01T00:00:00.000000Z",
                             ranking({entry(b, "50"), entry(a, "1")}));
    // The entries themselves would be allowed, as the score is Alpha's own; only the old
    // updateTime stands in the way, hence 400 and not 403.
    EXPECT_EQ(stale.status, 400) << stale.body;
    EXPECT_EQ(stale.json()["error"]["status"], "FAILED_PRECONDITION");
}

// The clock moves only where the test moves it, so each wait is checked to the second. The right
// password serves as the probe: a 429 for it proves that the limit answered and not the password
// check.
TEST_F(AccountsTest, GuessesSlowDownAndStopPerAccount) {
    sign_up("Player Alpha", "a@example.org", "0901", "alpha secret");
    auto status = [this](const char* password) {
        return sign_in("a@example.org", password).status;
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(status("wrong guess"), 400) << i;
    // Past the free ones, each waits twice as long as the one before:
    // refused at once, without a look at the password.
    std::int64_t wait = 1;
    // Three failures are already counted. The waits run 1, 2, 4, 8, 16, 32 and 64 seconds, and the
    // wrong guess at the end of each round is the next failure, so the loop ends with ten.
    for (int failures = 3; failures < 10; ++failures, wait *= 2) {
        SCOPED_TRACE(failures);
        EXPECT_EQ(status("alpha secret"), 429);
        // One second short of the wait must still be refused. In the first round that step is 0
        // seconds.
        clock_ += wait - 1;
        EXPECT_EQ(status("alpha secret"), 429);
        clock_ += 1;
        // A 400 here means that the password was looked at again. It also shows that the two
        // refused attempts neither counted as failures nor started the wait anew.
        EXPECT_EQ(status("wrong guess"), 400);
    }
    // Ten failures: no attempt is taken, the right password neither, until
    // an hour after the last.
    clock_ += 3599;
    // 3599 seconds after the tenth failure is still too early; at 3600 the next attempt is taken,
    // although this one was refused a second before.
    EXPECT_EQ(status("alpha secret"), 429);
    clock_ += 1;
    EXPECT_EQ(status("alpha secret"), 200);
    // A success clears the account's count.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(status("wrong guess"), 400) << i;
}

TEST_F(AccountsTest, GuessesStopPerAddressWhateverTheAccounts) {
    // SetUp() has already started a server with the default limits, so it is replaced by one that
    // has the small ones.
    server_.reset();
    options_.signin_free_failures_per_client = 4;
    options_.signin_max_failures_per_client = 6;
    start();
    sign_up("Player Alpha", "a@example.org", "0901", "alpha secret");
    // Four different emails, none with an account, so no single account collects more than one
    // failure. An unknown email gets the same 400 as a wrong password.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sign_in("guess" + std::to_string(i) + "@example.org", "x").status, 400) << i;
    // Alpha's account has no failure of its own; the four from this address alone hold it up, for
    // 1 second.
    EXPECT_EQ(sign_in("a@example.org", "alpha secret").status, 429);
    clock_ += 1;
    // The fifth failure, taken after the wait of 1 second; the next wait is 2. The sixth below
    // then reaches the limit of 6.
    EXPECT_EQ(sign_in("other@example.org", "x").status, 400);
    clock_ += 2;
    EXPECT_EQ(sign_in("other2@example.org", "x").status, 400);
    // The address has used its most: even a right password waits an hour.
    clock_ += 1000;
    EXPECT_EQ(sign_in("a@example.org", "alpha secret").status, 429);
    // 4600 seconds have now passed since the sixth failure, more than the hour, and the refusal
    // after 1000 did not extend it.
    clock_ += 3600;
    EXPECT_EQ(sign_in("a@example.org", "alpha secret").status, 200);
}

// A sign-in that names `forwarded` in X-Forwarded-For, as a proxy in front
// would; the answer's status.
int sign_in_via(httplib::Client& client, const std::string& forwarded, const std::string& email) {
    const httplib::Headers headers = {{"Authorization", std::string("Bearer ") + kClient},
                                      {"X-Forwarded-For", forwarded}};
    const auto r = client.Post(kSignIn, headers, Json{{"email", email}, {"password", "x"}}.dump(),
                               "application/json");
    // -1 stands for no answer at all, so a broken connection shows up as a wrong status and does
    // not end in reading an empty result.
    return r ? r->status : -1;
}

TEST_F(AccountsTest, BehindATrustedProxyEachForwardedAddressHasItsOwnLimit) {
    server_.reset();
    options_.signin_free_failures_per_client = 4;
    options_.signin_max_failures_per_client = 6;
    options_.trusted_proxies = {"10.0.0.9", "::ffff:127.0.0.1"};
    start();
    // The clock stands still in this test, so the four free failures of an address are followed by
    // 429 on its fifth attempt. The email changes each time to keep the accounts' own limits out
    // of it.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sign_in_via(client(), "203.0.113.5", "a" + std::to_string(i) + "@x.org"), 400);
    }
    EXPECT_EQ(sign_in_via(client(), "203.0.113.5", "next@x.org"), 429);
    // What the player wrote before the proxy's own hop counts for nothing.
    EXPECT_EQ(sign_in_via(client(), "198.51.100.1, 203.0.113.5", "next@x.org"), 429);
    // Another player behind the same proxy is not held up.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(
            sign_in_via(client(), "198.51.100.1, 203.0.113.6", "b" + std::to_string(i) + "@x.org"),
            400)
            << i;
    }
    // The bare address meets the count that the longer header built up, so the last address in the
    // header is the one that is counted.
    EXPECT_EQ(sign_in_via(client(), "203.0.113.6", "next@x.org"), 429);
}

TEST_F(AccountsTest, AForgedForwardedAddressDoesNotEscapeTheLimit) {
    // Not trusted: no proxy at all, or one at another address than the peer.
    for (const std::vector<std::string>& proxies :
         {std::vector<std::string>{}, std::vector<std::string>{"10.0.0.9"}}) {
        SCOPED_TRACE(proxies.empty() ? "no proxy" : "another proxy");
        server_.reset();
        options_.signin_free_failures_per_client = 4;
        options_.signin_max_failures_per_client = 6;
        options_.trusted_proxies = proxies;
        start();
        clock_ += 2 * 3600;  // the counts of the case before are forgotten
        // Every attempt claims a different address. If the header were believed, each would have
        // one failure and the fifth would still get 400.
        for (int i = 0; i < 4; ++i) {
            const std::string n = std::to_string(i);
            EXPECT_EQ(sign_in_via(client(), "203.0.113." + n, "a" + n + "@x.org"), 400) << i;
        }
        EXPECT_EQ(sign_in_via(client(), "203.0.113.77", "b@x.org"), 429);
        // A request with no such header is held up as well, so the failures were counted against
        // the peer's own address.
        EXPECT_EQ(sign_in("c@x.org", "x").status, 429);
    }
}

TEST_F(AccountsTest, ATrustedProxyMustBeAnAddress) {
    server_.reset();
    options_.trusted_proxies = {"proxy.example.org"};
    std::string error;
    // Built here and not through start(), so that the refusal and its text can be checked. The
    // fixture's server is gone by then, so two servers do not share the same options at once.
    docstore::Server server(options_);
    EXPECT_FALSE(server.start(error));
    EXPECT_NE(error.find("proxy.example.org"), std::string::npos) << error;
}

TEST_F(AccountsTest, AClientSentHashIsRefused) {
    const std::string hash = argon2id_min("chosen by me");
    Json with_field = account_fields("Player Alpha", "a@example.org", "0901", "1");
    with_field["password"] = str(hash);
    // Three refusals for three reasons: a hash in the document although the password beside it is
    // good, a hash in place of the password, and a password of only five characters.
    const Json bodies[] = {
        {{"collection", "user-en"}, {"password", "alpha secret"}, {"document", doc(with_field)}},
        {{"collection", "user-en"},
         {"passwordHash", hash},
         {"document", doc(account_fields("Player Alpha", "a@example.org", "0901", "1"))}},
        {{"collection", "user-en"},
         {"password", "short"},
         {"document", doc(account_fields("Player Alpha", "a@example.org", "0901", "1"))}},
    };
    for (const Json& body : bodies) {
        const Reply r = send(kClient, "POST", kSignUp, body.dump());
        EXPECT_EQ(r.status, 400) << r.body;
    }
    // No account came of the refused bodies. The sign-up below shows it too, since an email that
    // another account holds would be refused.
    EXPECT_EQ(sign_in("a@example.org", "chosen by me").status, 400);
    // Nor in an update of the own account.
    sign_up("Player Alpha", "a@example.org", "0901", "alpha secret");
    const std::string alpha = session("a@example.org", "alpha secret");
    // The session and the password are good, so it is the password field inside the document that
    // gets the update refused.
    const Json update = {{"password", "alpha secret"}, {"document", doc(with_field)}};
    EXPECT_EQ(send(alpha, "POST", kUpdate, update.dump()).status, 400);
    EXPECT_EQ(sign_in("a@example.org", "chosen by me").status, 400);
    EXPECT_EQ(sign_in("a@example.org", "alpha secret").status, 200);
}

TEST_F(AccountsTest, AnAccountStoredTheOldWaySignsInOnceAndIsMigrated) {
    struct Case {
        const char* name;
        std::string stored;
    };
    // The same password is stored in both cases, once as typed and once as a hash, so the steps
    // below hold for either form.
    const Case cases[] = {{"clear text", "old secret 1"},
                          {"a cheap hash in the record", argon2id_min("old secret 1")}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string email = "old" + std::to_string(++n) + "@example.org";
        const std::string path = "/user-vi/user" + std::string(31, '0') + std::to_string(n);
        ASSERT_EQ(docs(kAdmin, "PATCH", path,
                       doc({{"name", str("Old Player")},
                            {"email", str(email)},
                            {"password", str(c.stored)}}))
                      .status,
                  200);
        // The wrong password comes first, while the old form is still stored, to show that this
        // form is really compared.
        EXPECT_EQ(sign_in(email, "wrong secret").status, 400);
        const Reply first = sign_in(email, "old secret 1");
        ASSERT_EQ(first.status, 200) << first.body;
        EXPECT_EQ(first.json()["collection"], "user-vi");
        EXPECT_FALSE(first.json()["document"]["fields"].contains("password"));
        // The answer may hold neither the clear password nor the hash, under any name.
        EXPECT_EQ(first.body.find(c.stored), std::string::npos);
        // The hash left the record as the store keeps it (every reader is
        // shown none anyway); the password still signs in.
        docstore::Request raw;
        // The request goes straight to the service behind the HTTP server and carries no token, so
        // the record is seen as it is stored.
        raw.method = "GET";
        raw.path = std::string(kDocs) + path;
        const Json stored = Json::parse(server_->service()->handle(raw).text());
        // Proves that the record was found; a missing one would have no password field either.
        EXPECT_TRUE(stored["fields"].contains("name")) << stored.dump();
        EXPECT_FALSE(stored["fields"].contains("password")) << stored.dump();
        // The record no longer holds a password, so this sign-in rests on what was kept elsewhere
        // when the first one succeeded.
        EXPECT_EQ(sign_in(email, "old secret 1").status, 200);
        EXPECT_EQ(sign_in(email, "wrong secret").status, 400);
    }
}

TEST_F(AccountsTest, ARecordWhoseStoredPasswordIsEmptyNeverSignsIn) {
    const Json records[] = {
        doc({{"name", str("Empty Player")},
             {"email", str("e1@example.org")},
             {"password", str("")}}),
        doc({{"name", str("No Password")}, {"email", str("e2@example.org")}}),
    };
    int n = 0;
    for (const Json& record : records) {
        const std::string email = "e" + std::to_string(++n) + "@example.org";
        ASSERT_EQ(docs(kAdmin, "PATCH", "/user-en/user" + std::string(31, 'a') + std::to_string(n),
                       record)
                      .status,
                  200);
        // Empty input against an empty stored password is the case that a plain comparison would
        // let in. Three tries per account are just the free ones, so each gets 400; a fourth would
        // get 429.
        for (const char* typed : {"", " ", "anything at all"}) {
            const Reply r = sign_in(email, typed);
            EXPECT_EQ(r.status, 400) << email << " " << typed << " " << r.body;
        }
    }
}

TEST_F(AccountsTest, SessionsExpireAndAreRenewedOnce) {
    const std::string a = sign_up("Player Alpha", "a@example.org", "0901", "alpha secret");
    const Reply in = sign_in("a@example.org", "alpha secret");
    const std::string token = in.json().value("idToken", "");
    const std::string renewal = in.json().value("refreshToken", "");
    EXPECT_EQ(in.json()["localId"], a);
    EXPECT_EQ(in.json()["expiresIn"], "3600");
    EXPECT_EQ(docs(token, "GET", "/user-en/" + a).status, 200);
    // Exactly at expiresIn the session is over, not one second later. The renewal token outlives
    // it and is used next.
    clock_ += 3600;
    EXPECT_EQ(docs(token, "GET", "/user-en/" + a).status, 401);
    auto refresh = [this](const std::string& t) {
        return send(kClient, "POST", "/v1/token",
                    Json{{"grant_type", "refresh_token"}, {"refresh_token", t}}.dump());
    };
    const Reply renewed = refresh(renewal);
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    EXPECT_EQ(renewed.json()["user_id"], a);
    const std::string fresh = renewed.json().value("id_token", "");
    const Json own = docs(fresh, "GET", "/user-en/" + a).json();
    EXPECT_EQ(own["fields"]["email"]["stringValue"], "a@example.org");
    // A renewal token serves once; the answer brings the next.
    EXPECT_EQ(refresh(renewal).status, 400);
    // Using the spent token a moment ago did not cancel its successor. The session in `fresh`
    // stays good through this second renewal as well, as the sign-out below needs it.
    EXPECT_EQ(refresh(renewed.json().value("refresh_token", "")).status, 200);
    // Signing out ends the player's sessions.
    EXPECT_EQ(send(fresh, "POST", "/v1/projects/p/accounts:signOut", "{}").status, 200);
    // `fresh` has not reached its hour, as the clock has not moved since it was issued, so the 401
    // comes from signing out.
    EXPECT_EQ(docs(fresh, "GET", "/user-en/" + a).status, 401);
}

TEST_F(AccountsTest, TheOwnAccountIsUpdatedWithItsPasswordAndKeepsItsContactsToItself) {
    const std::string a = sign_up("Player Alpha", "a@example.org", "0901", "alpha secret");
    sign_up("Player Bravo", "b@example.org", "0902", "bravo secret", "1", "user-vi");
    // A contact another account holds, in any language, is refused.
    const Json taken = {{"collection", "user-en"},
                        {"password", "third secret"},
                        {"document", doc(account_fields("Third", "b@example.org", "3", "1"))}};
    EXPECT_EQ(send(kClient, "POST", kSignUp, taken.dump()).status, 400);
    const std::string alpha = session("a@example.org", "alpha secret");
    // Alpha keeps its own email and asks for Bravo's phone, so the phone alone causes the refusal.
    const Json steal = {{"password", "alpha secret"},
                        {"document", doc(account_fields("Alpha", "a@example.org", "0902", "1"))}};
    EXPECT_EQ(send(alpha, "POST", kUpdate, steal.dump()).status, 400);
    // The client token names no account to update, which gives 401 before the taken phone matters.
    EXPECT_EQ(send(kClient, "POST", kUpdate, steal.dump()).status, 401);
    // The update replaces the record and the password.
    const Json change = {
        {"password", "alpha renewed"},
        {"document", doc(account_fields("Alpha Renamed", "a2@example.org", "0901", "0"))}};
    const Reply r = send(alpha, "POST", kUpdate, change.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["document"]["fields"]["name"]["stringValue"], "Alpha Renamed");
    EXPECT_EQ(docs(kAdmin, "GET", "/user-en/" + a).json()["fields"]["email"]["stringValue"],
              "a2@example.org");
    // Both sign-ins use the new email, so the first fails because of the old password and not
    // because of an unknown account.
    EXPECT_EQ(sign_in("a2@example.org", "alpha secret").status, 400);
    EXPECT_EQ(sign_in("a2@example.org", "alpha renewed").status, 200);
}

}  // namespace
}  // namespace docstore_test
