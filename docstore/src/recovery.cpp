#include "recovery.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "accounts.hpp"

namespace docstore::detail {

namespace {

using Json = nlohmann::ordered_json;

// Pending codes held at once; beyond, new requests wait for old ones to end.
constexpr std::size_t kMaxPending = 1024;
// Requests remembered at once (two rows each); beyond, new ones wait.
constexpr std::int64_t kMaxLogRows = 200000;
constexpr std::size_t kMaxContactBytes = 320;

Response answer(int status, const char* state, const char* message) {
    Json body;
    if (status == 200) {
        body["status"] = state;
    } else {
        body["error"] = {{"code", status}, {"message", message}, {"status", state}};
    }
    return Response(status, body.dump());
}

// The answer to every code that is not accepted, whatever the reason, so a
// caller learns nothing about the account or the code it guessed.
Response refused_code() {
    return answer(403, "PERMISSION_DENIED", "The code is wrong or no longer valid.");
}

bool plain_name(std::string_view s, std::size_t max) {
    if (s.empty() || s.size() > max) return false;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool printable(std::string_view s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::string utc_text(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

Response too_many() {
    return answer(429, "RESOURCE_EXHAUSTED", "Too many recovery requests; try again later.");
}

}  // namespace

Recovery::Recovery(Service& service, Accounts& accounts, const Options& options)
    : service_(service), accounts_(accounts), options_(options) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    randombytes_buf(key_, sizeof key_);
    open_log();
}

Recovery::~Recovery() {
    for (sqlite3_stmt* st : {prune_, count_, count_all_, insert_}) sqlite3_finalize(st);
    sqlite3_close(log_);
}

// Beside the documents in the server's database (its own connection, as the
// store's are its own), or in memory when the documents are.
sqlite3* open_side_database(const Options& options) {
    const bool in_file = !options.data_file.empty();
    std::string name = ":memory:";
    if (in_file) {
        // As the store opens it: through no link, the folder by its real path.
        const std::filesystem::path given(options.data_file);
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::canonical(
            given.has_parent_path() ? given.parent_path() : std::filesystem::path("."), ec);
        if (ec) return nullptr;
        name = (folder / given.filename()).string();
    }
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX |
                      (in_file ? SQLITE_OPEN_NOFOLLOW : SQLITE_OPEN_CREATE);
    if (sqlite3_open_v2(name.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 10000);
    return db;
}

bool make_side_schema(sqlite3* db, std::initializer_list<const char*> schema) {
    auto run = [db](const char* sql) {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    if (!run("PRAGMA synchronous=FULL") || !run("BEGIN")) return false;
    for (const char* sql : schema) {
        if (!run(sql)) {
            run("ROLLBACK");
            return false;
        }
    }
    if (run("COMMIT")) return true;
    run("ROLLBACK");
    return false;
}

void Recovery::open_log() {
    sqlite3* db = open_side_database(options_);
    if (!db) return;
    if (!make_side_schema(
            db,
            {"CREATE TABLE IF NOT EXISTS recovery_requests (subject BLOB NOT NULL, at INTEGER "
             "NOT NULL)",
             "CREATE INDEX IF NOT EXISTS recovery_requests_by_subject ON "
             "recovery_requests(subject, at)",
             "CREATE INDEX IF NOT EXISTS recovery_requests_by_time ON recovery_requests(at)"})) {
        sqlite3_close(db);
        return;
    }
    auto prepare = [db](const char* sql, sqlite3_stmt*& st) {
        return sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK;
    };
    // Rows from after now + a minute are of a clock that went back: dropped,
    // or a step back of the clock would hold a contact for as long.
    const bool ok = prepare("DELETE FROM recovery_requests WHERE at <= ?1 OR at > ?2", prune_) &&
                    prepare("SELECT count(*) FROM recovery_requests WHERE subject = ?1", count_) &&
                    prepare("SELECT count(*) FROM recovery_requests", count_all_) &&
                    prepare("INSERT INTO recovery_requests(subject, at) VALUES(?1, ?2)", insert_);
    log_ = db;
    if (!ok) {
        for (sqlite3_stmt** st : {&prune_, &count_, &count_all_, &insert_}) {
            sqlite3_finalize(*st);
            *st = nullptr;
        }
        sqlite3_close(db);
        log_ = nullptr;
    }
}

std::int64_t Recovery::wall_now() const {
    if (options_.recovery_clock) return options_.recovery_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool Recovery::admit(const Form& form, const std::string& channel, const std::string& contact,
                     Response& refusal) {
    // Without its log the limit cannot hold: no code goes out.
    refusal = answer(503, "UNAVAILABLE", "Recovery is not available now.");
    if (!log_) return false;
    const std::int64_t t = wall_now();
    const std::string by_contact = subject({"contact", form.project, channel, contact});
    const std::string by_client = subject({"client", form.client});
    auto run = [](sqlite3_stmt* st) {
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        return rc == SQLITE_DONE;
    };
    auto count = [](sqlite3_stmt* st, const std::string* who) {
        if (who)
            sqlite3_bind_blob(st, 1, who->data(), static_cast<int>(who->size()), SQLITE_STATIC);
        const std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return n;
    };
    if (sqlite3_exec(log_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_bind_int64(prune_, 1, t - options_.recovery_window_seconds);
    sqlite3_bind_int64(prune_, 2, t + 60);
    bool ok = run(prune_);
    const std::int64_t contact_n = ok ? count(count_, &by_contact) : -1;
    const std::int64_t client_n = ok ? count(count_, &by_client) : -1;
    const std::int64_t all_n = ok ? count(count_all_, nullptr) : -1;
    ok = contact_n >= 0 && client_n >= 0 && all_n >= 0;
    bool admitted = false;
    if (ok && contact_n < options_.recovery_requests_per_contact &&
        client_n < options_.recovery_requests_per_client && all_n < kMaxLogRows) {
        for (const std::string* who : {&by_contact, &by_client}) {
            sqlite3_bind_blob(insert_, 1, who->data(), static_cast<int>(who->size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(insert_, 2, t);
            ok = ok && run(insert_);
            sqlite3_clear_bindings(insert_);
        }
        admitted = ok;
        if (ok) refusal = Response();
    } else if (ok) {
        refusal = too_many();
    }
    // The pruning holds also for a refused request.
    if (!ok || sqlite3_exec(log_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(log_, "ROLLBACK", nullptr, nullptr, nullptr);
        refusal = answer(503, "UNAVAILABLE", "Recovery is not available now.");
        return false;
    }
    return admitted;
}

std::int64_t Recovery::now() const {
    if (options_.recovery_clock) return options_.recovery_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Recovery::digest(const std::string& code, unsigned char (&out)[32]) const {
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(code.data()),
                       code.size(), key_, sizeof key_);
}

void Recovery::prune(std::int64_t t) {
    std::erase_if(pending_, [t](const auto& entry) { return entry.second.expires <= t; });
}

Response Recovery::handle(const Form& form) {
    if (!plain_name(form.project, 128) || !form.collection.starts_with("user-") ||
        !plain_name(form.collection, 64)) {
        return answer(400, "INVALID_ARGUMENT", "Unknown project or collection.");
    }
    const std::string& contact = form.email.empty() ? form.phone : form.email;
    if (contact.empty() || contact.size() > kMaxContactBytes || !printable(contact) ||
        form.phone.size() > kMaxContactBytes || !printable(form.phone)) {
        return answer(400, "INVALID_ARGUMENT", "An e-mail address or a phone number is needed.");
    }
    if (form.function == "recovery_request") return request(form);
    if (form.function == "recovery_reset") return reset(form);
    return answer(400, "INVALID_ARGUMENT", "Unknown function.");
}

Response Recovery::request(const Form& form) {
    const char* channel = form.email.empty() ? "phone" : "email";
    {
        // Counted whether the account exists or not, so a refusal tells
        // nothing about it.
        std::lock_guard lock(mutex_);
        Response refusal;
        if (!admit(form, channel, form.email.empty() ? form.phone : form.email, refusal)) {
            return refusal;
        }
    }
    // The account, by the contact the box was given (and the phone too when
    // both were), in the collection of any language.
    std::string document, to;
    const std::string& contact = form.email.empty() ? form.phone : form.email;
    for (const Found_user& f : accounts_.find(form.project, channel, contact, form.collection, 1)) {
        const Json doc = Json::parse(f.json, nullptr, false);
        const Json fields = doc.is_object() ? doc.value("fields", Json::object()) : Json::object();
        auto text = [&fields](const char* name) {
            return fields.contains(name) && fields[name].is_object()
                       ? fields[name].value("stringValue", std::string())
                       : std::string();
        };
        if (!form.email.empty() && !form.phone.empty() && text("phone") != form.phone) break;
        document = f.document;
        // Delivered to the contact the account holds.
        to = text(channel);
    }
    // Found or not, the caller hears the same.
    if (document.empty() || to.empty()) return answer(200, "SENT", "");

    static_assert(kCodeDigits == 10);
    char code[kCodeDigits + 1];
    std::snprintf(code, sizeof code, "%05u%05u", randombytes_uniform(100000),
                  randombytes_uniform(100000));
    std::lock_guard lock(mutex_);
    const std::int64_t t = now();
    prune(t);
    Key key{form.project, std::string(), channel, to};
    const auto live = pending_.find(key);
    if (pending_.size() >= kMaxPending && live == pending_.end()) return too_many();
    // A new code replaces the one before, with the tries that one had left:
    // asking again buys no more guesses.
    Pending p;
    p.document = document;
    if (live != pending_.end()) p.attempts = live->second.attempts;
    digest(code, p.digest);
    p.expires = t + options_.recovery_code_seconds;
    if (!deliver(channel, to, code)) {
        sodium_memzero(code, sizeof code);
        return answer(503, "UNAVAILABLE", "The message cannot be sent.");
    }
    sodium_memzero(code, sizeof code);
    pending_[key] = p;
    return answer(200, "SENT", "");
}

bool Recovery::deliver(const std::string& channel, const std::string& to, const std::string& code) {
    const int minutes = std::max(1, options_.recovery_code_seconds / 60);
    Json line = {{"time", utc_text(std::time(nullptr))},
                 {"channel", channel},
                 {"to", to},
                 {"subject", "Password recovery"},
                 {"text", "Your password recovery code is " + code + ". It is valid for " +
                              std::to_string(minutes) + " minutes and for one use."}};
    // Appended through no link planted at the name, and for its owner's eyes only.
    const int fd = ::open(options_.outbox_file.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A file with a second name elsewhere (a hard link) would hand the code to its reader.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return false;
    }
    const std::string text = line.dump() + '\n';
    // Bounded: past its size the outbox takes nothing until it is emptied.
    if (static_cast<std::size_t>(st.st_size) + text.size() > options_.outbox_max_bytes) {
        ::close(fd);
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == text.size();
}

Response Recovery::reset(const Form& form) {
    // The server hashes the password itself, at its own cost: a hash made
    // elsewhere is never stored.
    if (form.password_hash_given) {
        return answer(400, "INVALID_ARGUMENT",
                      "PASSWORD_HASH_NOT_ACCEPTED: send the new password; the server hashes it.");
    }
    if (!Accounts::acceptable_password(form.password)) {
        return answer(400, "INVALID_ARGUMENT",
                      "WEAK_PASSWORD : Password should be more than 6 characters");
    }
    std::string document;
    {
        std::lock_guard lock(mutex_);
        prune(now());
        const char* channel = form.email.empty() ? "phone" : "email";
        const std::string& contact = form.email.empty() ? form.phone : form.email;
        auto it = pending_.find(Key{form.project, std::string(), channel, contact});
        if (it == pending_.end()) return refused_code();
        unsigned char typed[32];
        digest(form.code, typed);
        if (form.code.size() != static_cast<std::size_t>(kCodeDigits) ||
            sodium_memcmp(typed, it->second.digest, sizeof typed) != 0) {
            if (++it->second.attempts >= options_.recovery_attempts) pending_.erase(it);
            return refused_code();
        }
        // Single use: gone before the password changes.
        document = it->second.document;
        pending_.erase(it);
    }
    if (!accounts_.set_password(form.project, document, form.password)) return refused_code();
    return answer(200, "CHANGED", "");
}

}  // namespace docstore::detail
