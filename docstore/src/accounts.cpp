/*
 * Runs the players' accounts: registration, sign-in, changes to an account, and the renewal and
 * end of sessions. Account documents are read and written through the Service as ordinary
 * requests, while password hashes, digests of session tokens and sign-in counters live in tables
 * of a side database. Accounts::handle picks the operation from the path. db_mutex_ covers each
 * use of the side database, and writes_mutex_ covers a contact check together with the writes that
 * follow it. Where both are needed, writes_mutex_ is taken first.
 */
#include "accounts.hpp"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <semaphore>
#include <stdexcept>

#include "recovery.hpp"

namespace docstore::detail {

namespace {

using Json = nlohmann::ordered_json;

// These limits count bytes, not characters. They are applied to what callers send before it is
// searched for or hashed.
constexpr std::size_t kMaxContactBytes = 320;
constexpr std::size_t kMaxPasswordBytes = 1024;
// Tokens made here have 64 characters, so a longer one is refused without a digest or a lookup.
constexpr std::size_t kMaxTokenBytes = 256;
// Accounts of one contact tried at one sign-in: registration refuses a
// contact another account holds, but older data may hold a few.
constexpr std::size_t kMaxMatches = 10;
// Renewable sessions one account keeps; signing in again ends the oldest.
constexpr int kMaxSessionsPerAccount = 10;
// Stored hashes of older versions are checked only within a sane cost, so
// a planted one cannot hold the server.
constexpr unsigned long long kMaxVerifyMemoryKiB = 256 * 1024;
constexpr unsigned long long kMaxVerifyPasses = 16;

// Argon2id costs 64 MiB a hash: a few at once, whatever the callers.
std::counting_semaphore<4> g_hashing{4};

// Holds one of the four hashing places for a scope and gives it back on every way out. The
// constructor blocks while all are taken, so create it right before the hash. At this server's own
// cost, four hashes together need 4 x 64 = 256 MiB.
struct Hashing_slot {
    Hashing_slot() { g_hashing.acquire(); }
    ~Hashing_slot() { g_hashing.release(); }
};

// The answer has the error shape of Google's REST interfaces; the HTTP status is repeated as
// "code" in the body.
Response error(int status, const char* state, const std::string& message) {
    Json body;
    body["error"] = {{"code", status}, {"message", message}, {"status", state}};
    return Response(status, body.dump());
}

Response invalid(const std::string& message) {
    return error(400, "INVALID_ARGUMENT", message);
}

// A wrong password, an unknown contact and an account that cannot sign in
// read the same.
Response bad_credentials() {
    return invalid("INVALID_LOGIN_CREDENTIALS");
}

// Neither a slash nor a percent sign can pass, so Accounts::internal may put a checked project
// name into a path without encoding it.
bool plain_name(std::string_view s, std::size_t max) {
    if (s.empty() || s.size() > max) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

// Bytes from 0x80 up pass, so UTF-8 text is accepted; so is an empty string.
bool printable(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 0x20 && c != 0x7f;
    });
}

std::string percent_encode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are read as unsigned, because a negative char would index outside kHex. "é", the
    // bytes C3 A9, becomes "%C3%A9".
    for (unsigned char c : s) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// "/" and the document's path, each segment percent-encoded.
std::string encode_path(std::string_view document) {
    std::string path;
    // The path is split before encoding, since percent_encode would turn the slashes into %2F.
    // "user-a/b c" becomes "/user-a/b%20c". After the last segment start is size + 1, which ends
    // the loop.
    for (std::size_t start = 0; start <= document.size();) {
        const auto slash = std::min(document.find('/', start), document.size());
        path += '/';
        path += percent_encode(document.substr(start, slash - start));
        start = slash + 1;
    }
    return path;
}

// The 32 raw bytes may include zeros, so the result keeps an explicit length and goes to SQLite as
// a blob, not as text.
std::string digest_of(std::string_view text) {
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

// Gives 64 lower-case hex characters from 32 random bytes; the buffer has one more place for the
// terminator.
std::string random_token() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    return hex;
}

// A missing member, a member of another type and a value that is no object all give "", so callers
// need only one test.
std::string string_member(const Json& j, const char* name) {
    if (!j.is_object()) return {};
    auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Document fields carry their type: {"email": {"stringValue": "a@b"}} gives "a@b". A value of
// another type counts as absent.
std::string field_text(const Json& fields, const char* name) {
    if (!fields.is_object()) return {};
    auto it = fields.find(name);
    if (it == fields.end() || !it->is_object()) return {};
    return string_member(*it, "stringValue");
}

bool is_hash(std::string_view stored) {
    return stored.starts_with("$argon2");
}

// Reads one cost parameter from the text of a hash: "$argon2id$v=19$m=65536,t=2,p=1$..." with the
// key "m=" gives 65536, in KiB. A missing key, no digits or more than 12 digits give the largest
// number, so that the caller's limit refuses the hash. Twelve digits cannot overflow 64 bits.
unsigned long long cost_of(std::string_view hash, std::string_view key) {
    const auto at = hash.find(key);
    if (at == std::string_view::npos) return ~0ull;
    unsigned long long n = 0;
    std::size_t digits = 0;
    for (std::size_t i = at + key.size(); i < hash.size() && hash[i] >= '0' && hash[i] <= '9';
         ++i) {
        if (++digits > 12) return ~0ull;
        n = n * 10 + static_cast<unsigned>(hash[i] - '0');
    }
    return digits == 0 ? ~0ull : n;
}

// A stored password against the typed one: an Argon2 hash of any version,
// or, for documents of the oldest versions, the text itself.
bool password_matches(const std::string& stored, const std::string& typed) {
    // An account with no stored password must not open for an empty typed one.
    if (stored.empty()) return false;
    if (is_hash(stored)) {
        // The cost is read from the text before a hashing place is taken, because verification
        // spends whatever memory and passes the stored hash asks for.
        if (cost_of(stored, "m=") > kMaxVerifyMemoryKiB || cost_of(stored, "t=") > kMaxVerifyPasses)
            return false;
        Hashing_slot slot;
        return crypto_pwhash_str_verify(stored.c_str(), typed.data(), typed.size()) == 0;
    }
    // Digests compared, so neither the length nor the first difference shows.
    const std::string a = digest_of(stored), b = digest_of(typed);
    // Both digests have 32 bytes, which the fixed-length comparison relies on.
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The fixed cost of every hash this server makes.
std::string hash_password(const std::string& password) {
    Hashing_slot slot;
    char out[crypto_pwhash_STRBYTES];
    // Each call draws a new salt, so the same password gives a different string every time, and
    // hashes can only be verified, not compared. Failure, such as too little memory, returns "",
    // which callers must test before storing.
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return {};
    }
    return out;
}

// The document as a client may see it: never its password.
Json without_password(Json doc) {
    // Works on its own copy, so the caller's document keeps its field.
    if (doc.is_object() && doc.contains("fields") && doc["fields"].is_object())
        doc["fields"].erase("password");
    return doc;
}

// Owns one prepared statement. If preparing fails, st stays null, the bind calls do nothing useful
// and step reports SQLITE_ERROR, so it is enough to check the last call of a chain. Bound values
// are copied (SQLITE_TRANSIENT), which lets temporaries such as digest_of(token) be passed. Create
// and use it with db_mutex_ held.
struct Statement {
    sqlite3_stmt* st = nullptr;
    Statement(sqlite3* db, const char* sql) {
        if (db) sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    }
    ~Statement() { sqlite3_finalize(st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return st != nullptr; }
    Statement& text(int i, const std::string& s) {
        sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& blob(int i, const std::string& s) {
        sqlite3_bind_blob(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& integer(int i, std::int64_t v) {
        sqlite3_bind_int64(st, i, v);
        return *this;
    }
    int step() { return st ? sqlite3_step(st) : SQLITE_ERROR; }
    // Meant for statements that return no rows; a row counts as failure here.
    bool run() { return step() == SQLITE_DONE; }
    // Valid only after step gave SQLITE_ROW. The text is fetched before its byte count, so the
    // count belongs to the UTF-8 form. NULL reads as "".
    std::string column_text(int i) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
                 : std::string();
    }
    std::int64_t column_int(int i) const { return sqlite3_column_int64(st, i); }
};

std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted: "é" is C3 A9, and only C3
    // adds one.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

std::string_view trim(std::string_view s) {
    const auto white = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && white(s.front())) s.remove_prefix(1);
    while (!s.empty() && white(s.back())) s.remove_suffix(1);
    return s;
}

bool is_user_id(std::string_view id) {
    // "user" and 32 lower-case hex digits, 4 + 32 = 36 characters, the same form sign_up gives to
    // ids it makes.
    if (id.size() != 36 || !id.starts_with("user")) return false;
    return std::all_of(id.begin() + 4, id.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Makes the 16-byte key under which attempts are counted. Each part is preceded by its length, so
// {"ab", "c"} and {"a", "bc"} give different keys although their joined text is the same. The
// output size given to init and final must agree.
std::string subject(std::initializer_list<std::string_view> parts) {
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, 16);
    for (std::string_view part : parts) {
        const std::uint64_t n = part.size();
        crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&n), sizeof n);
        crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(part.data()),
                                  part.size());
    }
    unsigned char out[16];
    crypto_generichash_final(&st, out, sizeof out);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

bool Accounts::acceptable_password(std::string_view password) {
    // The byte limit applies to the password as typed, the length in characters to its trimmed
    // form. "  abcdef  " has six characters left and is refused; seven are enough. The hash is
    // still made from the untrimmed text, so surrounding spaces count at sign-in.
    return password.size() <= kMaxPasswordBytes && utf8_length(trim(password)) > 6;
}

Accounts::Accounts(Service& service, const Options& options)
    : service_(service), options_(options) {
    // sodium_init returns 1 when the library was already started, so only a negative result is a
    // failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    sqlite3* db = open_side_database(options_);
    if (!db) return;
    if (!make_side_schema(
            db,
            {"CREATE TABLE IF NOT EXISTS account_passwords (project TEXT NOT NULL, document TEXT "
             "NOT NULL, hash TEXT NOT NULL, PRIMARY KEY(project, document))",
             "CREATE TABLE IF NOT EXISTS account_sessions (digest BLOB PRIMARY KEY, renewal "
             "INTEGER NOT NULL, project TEXT NOT NULL, document TEXT NOT NULL, expires INTEGER NOT "
             "NULL)",
             "CREATE INDEX IF NOT EXISTS account_sessions_by_account ON account_sessions(project, "
             "document)",
             "CREATE TABLE IF NOT EXISTS signin_attempts (subject BLOB PRIMARY KEY, count INTEGER "
             "NOT NULL, last INTEGER NOT NULL)"})) {
        sqlite3_close(db);
        return;
    }
    // Set last, so a non-null db_ means that the tables exist. Otherwise the object still works as
    // one without a database: handle answers 503, and session and set_password refuse.
    db_ = db;
}

Accounts::~Accounts() {
    sqlite3_close(db_);
}

// Seconds of the wall clock, because expiry times and attempts are kept in the database, where the
// values of a steady clock would mean nothing after a restart.
std::int64_t Accounts::now() const {
    if (options_.accounts_clock) return options_.accounts_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "/v1/projects/p/accounts:signUp" matches, "/v1/projects/p/databases/..." does not. Call handle
// only for paths accepted here, since it cuts off the prefix without looking at it again.
bool Accounts::is_route(std::string_view path) {
    if (path == "/v1/token") return true;
    if (!path.starts_with("/v1/projects/")) return false;
    path.remove_prefix(std::string_view("/v1/projects/").size());
    const auto slash = path.find('/');
    return slash != std::string_view::npos && path.substr(slash).starts_with("/accounts:");
}

Response Accounts::handle(std::string_view path, const std::string& body, const Caller& caller,
                          const std::string& client) {
    if (!db_) return error(503, "UNAVAILABLE", "Accounts are not available now.");
    try {
        // Renewal names no project in its path; refresh takes it from the stored session.
        if (path == "/v1/token") return refresh(body);
        path.remove_prefix(std::string_view("/v1/projects/").size());
        const auto slash = path.find('/');
        const std::string project(path.substr(0, slash));
        const std::string_view verb = path.substr(slash + std::string_view("/accounts:").size());
        if (!plain_name(project, 128)) return invalid("Unknown project.");
        // A player's session counts for its own project only. Callers of other kinds pass this
        // test, and update and sign_out refuse them on their own.
        if (caller.kind == Caller::Kind::player && caller.project != project)
            return error(403, "PERMISSION_DENIED", "The session is of another project.");
        if (verb == "signUp") return sign_up(project, body);
        if (verb == "signInWithPassword") return sign_in(project, body, client);
        if (verb == "update") return update(project, body, caller);
        if (verb == "signOut") return sign_out(caller);
        return error(404, "NOT_FOUND", "Unknown accounts call.");
    } catch (const std::exception&) {
        // JSON type errors, such as asking a non-object for a member, arrive here and become an
        // answer instead of leaving the function.
        return error(500, "INTERNAL", "The accounts call failed.");
    }
}

// Sends a request through the same Service::handle that serves outside callers, with the
// configured key filled in because the service refuses one that differs. `path` is appended as it
// is: either the result of encode_path or a call such as ":runQuery", which gives
// "/documents:runQuery".
Response Accounts::internal(const std::string& method, const std::string& project,
                            const std::string& path, const std::string& query,
                            const std::string& body) {
    Request rq;
    rq.method = method;
    rq.path = "/v1/projects/" + project + "/databases/(default)/documents" + path;
    rq.query = query;
    rq.body = body;
    rq.api_key_header = options_.api_key;
    return service_.handle(rq);
}

// Searches the top-level "user-" collections, leaving out "user-avatar", for documents whose
// `field` equals `value`. It returns at most `limit` of them, each as a "collection/id" path with
// the document's JSON. The collection named by `first` is searched first, so its accounts come
// first in the result.
std::vector<Found_user> Accounts::find(const std::string& project, const std::string& field,
                                       const std::string& value, const std::string& first,
                                       std::size_t limit) {
    std::vector<Found_user> found;
    std::vector<std::string> collections;
    Json page_token;
    // The page count is bounded so that a listing which keeps returning a page token cannot loop
    // for ever.
    for (int pages = 0; pages < 100; ++pages) {
        Json ask = {{"pageSize", 300}};
        if (!page_token.is_null()) ask["pageToken"] = page_token;
        const Response listed = internal("POST", project, ":listCollectionIds", "", ask.dump());
        if (listed.status != 200) return found;
        // With these arguments a parse error gives a discarded value instead of an exception, and
        // the type test after it catches that.
        const Json ids = Json::parse(listed.text(), nullptr, false);
        if (!ids.is_object()) return found;
        if (ids.contains("collectionIds") && ids["collectionIds"].is_array()) {
            for (const Json& id : ids["collectionIds"]) {
                if (id.is_string() && id.get<std::string>().starts_with("user-") &&
                    id.get<std::string>() != "user-avatar") {
                    collections.push_back(id.get<std::string>());
                }
            }
        }
        if (!ids.contains("nextPageToken")) break;
        page_token = ids["nextPageToken"];
    }
    // The other collections keep their listed order. An empty `first` matches none and changes
    // nothing.
    std::stable_partition(collections.begin(), collections.end(),
                          [&first](const std::string& c) { return c == first; });
    for (const std::string& collection : collections) {
        if (found.size() >= limit) break;
        // Each query asks only for what is still wanted: with a limit of 10 and 3 found, it asks
        // for 7. The test above keeps that number positive.
        Json query = {{"structuredQuery",
                       {{"from", {{{"collectionId", collection}}}},
                        {"where",
                         {{"fieldFilter",
                           {{"field", {{"fieldPath", field}}},
                            {"op", "EQUAL"},
                            {"value", {{"stringValue", value}}}}}}},
                        {"limit", static_cast<int>(limit - found.size())}}}};
        const Response rows = internal("POST", project, ":runQuery", "", query.dump());
        if (rows.status != 200) continue;
        const Json parsed = Json::parse(rows.text(), nullptr, false);
        if (!parsed.is_array()) continue;
        for (const Json& row : parsed) {
            // A query without results still returns a row that holds only a read time, so rows
            // without a document are passed over.
            if (!row.is_object() || !row.contains("document")) continue;
            const std::string name = string_member(row["document"], "name");
            const auto at = name.find("/documents/");
            if (at == std::string::npos) continue;
            // 11 is the length of "/documents/": ".../documents/user-a/user1" leaves
            // "user-a/user1", the key used in the password and session tables.
            found.push_back({name.substr(at + 11), row["document"].dump()});
        }
    }
    return found;
}

// No value means that the table has no hash for the account; sign_in then turns to the password
// field of the document itself.
std::optional<std::string> Accounts::stored_hash(const std::string& project,
                                                 const std::string& document) {
    std::lock_guard lock(db_mutex_);
    Statement st(db_, "SELECT hash FROM account_passwords WHERE project = ?1 AND document = ?2");
    st.text(1, project).text(2, document);
    if (st.step() != SQLITE_ROW) return std::nullopt;
    return st.column_text(0);
}

// Each account has one row, so a new hash replaces the former one and the old password stops
// working.
bool Accounts::store_hash(const std::string& project, const std::string& document,
                          const std::string& hash) {
    std::lock_guard lock(db_mutex_);
    Statement st(db_,
                 "INSERT INTO account_passwords(project, document, hash) VALUES(?1, ?2, ?3) "
                 "ON CONFLICT(project, document) DO UPDATE SET hash = excluded.hash");
    return st.text(1, project).text(2, document).text(3, hash).run();
}

// The exists=true condition keeps the PATCH from creating an empty document in place of one
// deleted meanwhile.
bool Accounts::drop_record_password(const std::string& project, const std::string& document) {
    // A field in the mask and not in the body is removed.
    const Response r =
        internal("PATCH", project, encode_path(document),
                 "updateMask.fieldPaths=password&currentDocument.exists=true", R"({"fields":{}})");
    return r.status == 200;
}

// Covers both kinds of token, so every device signed in to the account is signed out at once.
void Accounts::end_sessions(const std::string& project, const std::string& document) {
    std::lock_guard lock(db_mutex_);
    Statement st(db_, "DELETE FROM account_sessions WHERE project = ?1 AND document = ?2");
    st.text(1, project).text(2, document).run();
}

// Stores a pair of tokens: renewal 0 authorises requests, renewal 1 only buys the next pair. The
// database gets just their digests, so the plain tokens exist only in the two output strings. On
// false nothing was stored, and the strings must not be handed out. It takes db_mutex_ itself, so
// the caller must not hold it.
bool Accounts::open_session(const std::string& project, const std::string& document,
                            std::string& id_token, std::string& refresh_token) {
    id_token = random_token();
    refresh_token = random_token();
    const std::int64_t t = now();
    std::lock_guard lock(db_mutex_);
    // IMMEDIATE takes the write lock at the start, so a busy database shows here and not halfway
    // through.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    // Expired rows of all accounts are removed at every new session, which keeps the table small
    // without a separate cleaning task.
    bool ok =
        Statement(db_, "DELETE FROM account_sessions WHERE expires <= ?1").integer(1, t).run();
    for (int renewal = 0; renewal < 2 && ok; ++renewal) {
        Statement insert(db_,
                         "INSERT INTO account_sessions(digest, renewal, project, document, "
                         "expires) VALUES(?1, ?2, ?3, ?4, ?5)");
        // With the default lifetimes and t = 1000, the session token expires at 4600 and the
        // renewal token at 2593000. The pair is inserted before the trimming below, so the new
        // renewal token is counted in the allowance.
        ok = insert.blob(1, digest_of(renewal ? refresh_token : id_token))
                 .integer(2, renewal)
                 .text(3, project)
                 .text(4, document)
                 .integer(5, t + (renewal ? options_.refresh_seconds : options_.session_seconds))
                 .run();
    }
    // The oldest renewable sessions of the account beyond its allowance end.
    ok = ok && Statement(db_,
                         "DELETE FROM account_sessions WHERE project = ?1 AND document = ?2 AND "
                         "digest NOT IN (SELECT digest FROM account_sessions WHERE project = ?1 "
                         "AND document = ?2 AND renewal = 1 ORDER BY expires DESC LIMIT ?3) AND "
                         "renewal = 1")
                   .text(1, project)
                   .text(2, document)
                   .integer(3, kMaxSessionsPerAccount)
                   .run();
    // A COMMIT that fails can leave the transaction open, and the next BEGIN on this connection
    // would then fail, so both cases roll back. The trimming above removes renewal tokens only;
    // the session token of a trimmed session works until it expires.
    if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

// Only rows with renewal 0 match, so a renewal token cannot authorise a request. A token is
// refused from the very second of its expiry, which agrees with the purge in open_session.
std::optional<Caller> Accounts::session(std::string_view token) {
    if (!db_ || token.empty() || token.size() > kMaxTokenBytes) return std::nullopt;
    const std::int64_t t = now();
    std::lock_guard lock(db_mutex_);
    Statement st(db_,
                 "SELECT project, document FROM account_sessions WHERE digest = ?1 AND renewal = "
                 "0 AND expires > ?2");
    st.blob(1, digest_of(token)).integer(2, t);
    if (st.step() != SQLITE_ROW) return std::nullopt;
    Caller c;
    c.kind = Caller::Kind::player;
    c.project = st.column_text(0);
    c.document = st.column_text(1);
    return c;
}

// Returns 0 when the attempt is admitted and counted, the seconds to wait when it is refused, and
// -1 when the database fails. The first subject is held to the account limits, any later one to
// the client limits. A refused attempt changes no counter, so trying again too early does not
// lengthen the wait.
std::int64_t Accounts::admit_attempt(const std::vector<std::string>& subjects) {
    struct Limit {
        int free, max;
    };
    const Limit limits[] = {
        {options_.signin_free_failures_per_account, options_.signin_max_failures_per_account},
        {options_.signin_free_failures_per_client, options_.signin_max_failures_per_client}};
    const std::int64_t t = now();
    const std::int64_t lock_for = std::max(1, options_.signin_lock_seconds);
    std::lock_guard lock(db_mutex_);
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return -1;
    // Old counters are forgotten here. The second condition drops rows dated more than a minute
    // ahead, which a clock set back leaves behind and which would otherwise block for far too
    // long.
    bool ok = Statement(db_, "DELETE FROM signin_attempts WHERE last <= ?1 OR last > ?2")
                  .integer(1, t - lock_for)
                  .integer(2, t + 60)
                  .run();
    std::int64_t wait = 0;
    std::vector<std::int64_t> counts;
    for (std::size_t i = 0; i < subjects.size() && ok; ++i) {
        Statement st(db_, "SELECT count, last FROM signin_attempts WHERE subject = ?1");
        st.blob(1, subjects[i]);
        const int rc = st.step();
        const std::int64_t count = rc == SQLITE_ROW ? st.column_int(0) : 0;
        const std::int64_t last = rc == SQLITE_ROW ? st.column_int(1) : t;
        // No row is normal and means no attempts so far; any other result is an error and undoes
        // the transaction.
        ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
        counts.push_back(count);
        const Limit& l = limits[std::min<std::size_t>(i, 1)];
        // With 3 free attempts, a maximum of 10 and last = 1000, a count of 3 is due at 1001, 5 at
        // 1004, 9 at 1064, and 10 at 4600 with the default lock. The exponent stops at 30 so that
        // large settings cannot overflow the shift.
        std::int64_t due = 0;
        if (count >= l.max) {
            // Stopped until the counter is forgotten.
            due = last + lock_for;
        } else if (count >= l.free) {
            // Each attempt past the free ones waits twice as long as the one before.
            due = last + (std::int64_t{1} << std::min<std::int64_t>(count - l.free, 30));
        }
        // The strictest subject decides. A due time already past gives a negative number, which
        // the starting 0 outweighs.
        wait = std::max(wait, due - t);
    }
    if (ok && wait <= 0) {
        // Counting waits until every subject has passed, so an attempt refused for the address
        // does not count against the account, nor the other way round.
        for (const std::string& s : subjects) {
            ok = ok && Statement(db_,
                                 "INSERT INTO signin_attempts(subject, count, last) VALUES(?1, "
                                 "1, ?2) ON CONFLICT(subject) DO UPDATE SET count = count + 1, "
                                 "last = excluded.last")
                           .blob(1, s)
                           .integer(2, t)
                           .run();
        }
    }
    // A refusal is committed too, which keeps the removal of old counters.
    if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return -1;
    }
    return std::max<std::int64_t>(wait, 0);
}

// The account's counter goes entirely, but the address gets back only the attempt just made: 7
// becomes 6. Signing in to one account therefore does not wipe out failures against others from
// the same address.
void Accounts::forget_attempts(const std::string& account, const std::string& client) {
    std::lock_guard lock(db_mutex_);
    Statement(db_, "DELETE FROM signin_attempts WHERE subject = ?1").blob(1, account).run();
    Statement(db_, "UPDATE signin_attempts SET count = max(count - 1, 0) WHERE subject = ?1")
        .blob(1, client)
        .run();
}

// True when no account other than `own` holds the e-mail address or phone number in these fields.
// Call it with writes_mutex_ held until the document is written; otherwise two requests could both
// find a contact free and both take it.
bool Accounts::contacts_free(const std::string& project, const std::string& fields_json,
                             const std::string& own) {
    const Json fields = Json::parse(fields_json, nullptr, false);
    for (const char* channel : {"email", "phone"}) {
        const std::string contact = field_text(fields, channel);
        if (contact.empty()) continue;
        // Two results are enough: one may be the account itself, and the second then shows a
        // stranger.
        for (const Found_user& f : find(project, channel, contact, "", 2)) {
            if (f.document != own) return false;
        }
    }
    return true;
}

namespace {

// The fields a client sends for its account: a document's "fields", with no
// password of any kind in them.
bool account_fields(const Json& body, Json& fields, Response& refusal) {
    // The body is const, where operator[] on a missing key is undefined, so contains has to come
    // first at each level.
    const Json* doc = body.contains("document") ? &body["document"] : nullptr;
    if (!doc || !doc->is_object() || !doc->contains("fields") || !(*doc)["fields"].is_object()) {
        refusal = invalid("The account's document is missing.");
        return false;
    }
    fields = (*doc)["fields"];
    // Whatever stands in a document can be read back as part of it, so a password is turned away
    // before anything is written.
    if (fields.contains("password")) {
        refusal = invalid(
            "PASSWORD_FIELD_NOT_ACCEPTED: the password is sent on its own and "
            "hashed by the server.");
        return false;
    }
    // These two fields are the ones sign-in searches by. Either may be missing, as empty text
    // passes both tests.
    for (const char* channel : {"email", "phone"}) {
        const std::string contact = field_text(fields, channel);
        if (contact.size() > kMaxContactBytes || !printable(contact)) {
            refusal = invalid("The account's contact is not valid.");
            return false;
        }
    }
    return true;
}

bool password_of(const Json& body, std::string& password, Response& refusal) {
    password = string_member(body, "password");
    // Tested before the strength, because a client that sends only a hash would otherwise be told
    // that its password is too short.
    if (body.contains("passwordHash") || body.contains("password_hash")) {
        refusal = invalid("PASSWORD_HASH_NOT_ACCEPTED: the server hashes the password itself.");
        return false;
    }
    if (!Accounts::acceptable_password(password)) {
        refusal = invalid("WEAK_PASSWORD : Password should be more than 6 characters");
        return false;
    }
    return true;
}

Response contact_taken() {
    return invalid("CONTACT_EXISTS: this email or phone number belongs to another account.");
}

}  // namespace

// Checks everything that needs no database first, then hashes, and takes writes_mutex_ only
// afterwards, so that the slow hash does not hold up the writes of other accounts.
Response Accounts::sign_up(const std::string& project, const std::string& body_text) {
    const Json body = Json::parse(body_text, nullptr, false);
    if (!body.is_object()) return invalid("Invalid JSON payload received.");
    const std::string collection = string_member(body, "collection");
    // Accounts live only in collections that find searches; one stored elsewhere could never sign
    // in.
    if (!collection.starts_with("user-") || !plain_name(collection, 64) ||
        collection == "user-avatar") {
        return invalid("Unknown collection.");
    }
    Json fields;
    Response refusal;
    std::string password;
    if (!account_fields(body, fields, refusal) || !password_of(body, password, refusal))
        return refusal;
    std::string id = string_member(body, "localId");
    if (id.empty()) {
        // A 64-character token cut to 32 gives an id that is_user_id accepts.
        id = "user" + random_token().substr(0, 32);
    } else if (!is_user_id(id)) {
        return invalid("The account id is not valid.");
    }
    const std::string hash = hash_password(password);
    sodium_memzero(password.data(), password.size());
    if (hash.empty()) return error(503, "UNAVAILABLE", "The password cannot be hashed now.");
    const std::string document = collection + "/" + id;
    std::lock_guard lock(writes_mutex_);
    if (!contacts_free(project, fields.dump(), document)) return contact_taken();
    // The hash first: a document never stands without its password.
    if (!store_hash(project, document, hash))
        return error(503, "UNAVAILABLE", "The account cannot be stored now.");
    const Response written =
        internal("PATCH", project, encode_path(document), "currentDocument.exists=false",
                 Json{{"fields", fields}}.dump());
    if (written.status != 200) {
        if (written.status == 400 || written.status == 409) {
            return written.body.find("ALREADY_EXISTS") != std::string::npos || written.status == 409
                       ? invalid("The account id is taken.")
                       : written;
        }
        return written;
    }
    // No session is opened: the client signs in with a second call.
    return Response(200, Json{{"localId", id}, {"collection", collection}}.dump());
}

Response Accounts::sign_in(const std::string& project, const std::string& body_text,
                           const std::string& client) {
    const Json body = Json::parse(body_text, nullptr, false);
    if (!body.is_object()) return invalid("Invalid JSON payload received.");
    const std::string email = string_member(body, "email");
    const std::string phone = string_member(body, "phoneNumber");
    const std::string password = string_member(body, "password");
    // The e-mail address wins when both are sent. The channel must follow the same choice, since
    // it names the field that find compares.
    const std::string& contact = email.empty() ? phone : email;
    const char* channel = email.empty() ? "phone" : "email";
    if (contact.empty() || contact.size() > kMaxContactBytes || !printable(contact))
        return invalid("An e-mail address or a phone number is needed.");
    if (password.size() > kMaxPasswordBytes) return bad_credentials();
    // Keyed by the typed contact and not by a document, so attempts on a contact nobody holds are
    // counted and delayed as well. The channel keeps equal text as e-mail and as phone apart.
    const std::string by_account = subject({"account", project, channel, contact});
    const std::string by_client = subject({"client", client});
    // Counted before the check, so guesses sent at once count as many.
    const std::int64_t wait = admit_attempt({by_account, by_client});
    if (wait < 0) return error(503, "UNAVAILABLE", "Sign-in is not available now.");
    if (wait > 0) {
        return error(
            429, "RESOURCE_EXHAUSTED",
            "TOO_MANY_ATTEMPTS_TRY_LATER : Try again in " + std::to_string(wait) + " seconds.");
    }
    // The collection sent by the client is only a hint for the order: if accounts in several
    // collections share contact and password, the one in that collection is signed in.
    const std::vector<Found_user> found =
        find(project, channel, contact, string_member(body, "collection"), kMaxMatches);
    for (const Found_user& f : found) {
        Json doc = Json::parse(f.json, nullptr, false);
        const std::optional<std::string> kept = stored_hash(project, f.document);
        const std::string in_record = field_text(doc.value("fields", Json::object()), "password");
        // A hash in the table takes precedence over whatever the document still holds. With
        // neither, the text is empty and never matches.
        const std::string& stored = kept ? *kept : in_record;
        if (!password_matches(stored, password)) continue;
        if (!kept || !in_record.empty()) {
            // Stored the old way: the hash moves out of the document, at the
            // server's own cost.
            const std::string hash = kept && !crypto_pwhash_str_needs_rehash(
                                                 kept->c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                                 crypto_pwhash_MEMLIMIT_INTERACTIVE)
                                         ? *kept
                                         : hash_password(password);
            // The order matters: the hash is stored before the field is removed, so a failure
            // between the two leaves the account with a password, and the next sign-in takes up
            // the move again.
            if (hash.empty() || !store_hash(project, f.document, hash) ||
                !drop_record_password(project, f.document)) {
                return error(503, "UNAVAILABLE", "Sign-in is not available now.");
            }
        }
        std::string id_token, refresh_token;
        if (!open_session(project, f.document, id_token, refresh_token))
            return error(503, "UNAVAILABLE", "Sign-in is not available now.");
        // A success costs neither the account nor the address an attempt.
        forget_attempts(by_account, by_client);
        const std::string collection = f.document.substr(0, f.document.find('/'));
        // `doc` was read before the move above and may still hold the old password field, so it is
        // stripped here as well. For "user-a/user1" the collection is "user-a" and localId is
        // "user1".
        Json out = {{"localId", f.document.substr(f.document.rfind('/') + 1)},
                    {"collection", collection},
                    {"idToken", id_token},
                    {"refreshToken", refresh_token},
                    {"expiresIn", std::to_string(options_.session_seconds)},
                    {"registered", true},
                    {"document", without_password(std::move(doc))}};
        return Response(200, out.dump());
    }
    // Reached when no account was found or none matched. The attempt counted above stays counted.
    return bad_credentials();
}

// The document to change comes from the session and never from the body, so a player can change
// only the account signed in to. The password has to be sent with every update, even when only
// other fields change.
Response Accounts::update(const std::string& project, const std::string& body_text,
                          const Caller& caller) {
    if (caller.kind != Caller::Kind::player)
        return error(401, "UNAUTHENTICATED", "A player's session is needed.");
    const Json body = Json::parse(body_text, nullptr, false);
    if (!body.is_object()) return invalid("Invalid JSON payload received.");
    Json fields;
    Response refusal;
    std::string password;
    if (!account_fields(body, fields, refusal) || !password_of(body, password, refusal))
        return refusal;
    // Hashed before the lock is taken, as in sign_up.
    const std::string hash = hash_password(password);
    sodium_memzero(password.data(), password.size());
    if (hash.empty()) return error(503, "UNAVAILABLE", "The password cannot be hashed now.");
    std::lock_guard lock(writes_mutex_);
    if (!contacts_free(project, fields.dump(), caller.document)) return contact_taken();
    // Every field replaced, as the account form saves it.
    const Response written =
        internal("PATCH", project, encode_path(caller.document), "currentDocument.exists=true",
                 Json{{"fields", fields}}.dump());
    if (written.status != 200) return written;
    if (!store_hash(project, caller.document, hash))
        return error(503, "UNAVAILABLE", "The password cannot be stored now.");
    Json out = {{"localId", caller.uid()},
                {"collection", caller.document.substr(0, caller.document.find('/'))},
                {"document", without_password(Json::parse(written.text(), nullptr, false))}};
    return Response(200, out.dump());
}

Response Accounts::refresh(const std::string& body_text) {
    const Json body = Json::parse(body_text, nullptr, false);
    if (!body.is_object() || string_member(body, "grant_type") != "refresh_token")
        return invalid("INVALID_GRANT_TYPE");
    const std::string token = string_member(body, "refresh_token");
    if (token.empty() || token.size() > kMaxTokenBytes) return invalid("INVALID_REFRESH_TOKEN");
    std::string project, document;
    {
        // This block ends before open_session is called, because that takes db_mutex_ too. Lookup
        // and removal share one hold of the lock, so of two requests with the same token the
        // second finds no row.
        const std::int64_t t = now();
        std::lock_guard lock(db_mutex_);
        Statement st(db_,
                     "SELECT project, document FROM account_sessions WHERE digest = ?1 AND "
                     "renewal = 1 AND expires > ?2");
        st.blob(1, digest_of(token)).integer(2, t);
        if (st.step() != SQLITE_ROW) return invalid("INVALID_REFRESH_TOKEN");
        project = st.column_text(0);
        document = st.column_text(1);
        // One use: the answer brings the next one.
        Statement(db_, "DELETE FROM account_sessions WHERE digest = ?1")
            .blob(1, digest_of(token))
            .run();
    }
    std::string id_token, refresh_token;
    // The used token is already gone at this point, so after a failure the player has to sign in
    // again.
    if (!open_session(project, document, id_token, refresh_token))
        return error(503, "UNAVAILABLE", "The session cannot be renewed now.");
    // The session token is given under two names, access_token and id_token, as clients of
    // Google's token service expect.
    Json out = {
        {"access_token", id_token}, {"expires_in", std::to_string(options_.session_seconds)},
        {"token_type", "Bearer"},   {"refresh_token", refresh_token},
        {"id_token", id_token},     {"user_id", document.substr(document.rfind('/') + 1)},
        {"project_id", project}};
    return Response(200, out.dump());
}

// Ends every session of the account, not just the one whose token came with the request.
Response Accounts::sign_out(const Caller& caller) {
    if (caller.kind != Caller::Kind::player)
        return error(401, "UNAUTHENTICATED", "A player's session is needed.");
    end_sessions(caller.project, caller.document);
    return Response(200, "{}");
}

// Sets a password without asking for the old one, so the caller must have established who is
// asking. False does not always mean that nothing changed: when only the last step fails, the new
// hash is already in force.
bool Accounts::set_password(const std::string& project, const std::string& document,
                            const std::string& password) {
    if (!db_ || !acceptable_password(password)) return false;
    const std::string hash = hash_password(password);
    if (hash.empty() || !store_hash(project, document, hash)) return false;
    // Whoever signed in with the former password has to sign in again with the new one.
    end_sessions(project, document);
    return drop_record_password(project, document);
}

}  // namespace docstore::detail
