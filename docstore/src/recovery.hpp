#pragma once
// Account recovery: one-time codes for the accounts of the "user-" collections,
// delivered as JSON lines into an outbox file, and the password change they
// allow. Requests are limited per contact and per client address, in a table
// of the server's database.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "docstore/server.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace docstore::detail {

class Accounts;

// A connection of its own to the server's database file (in memory when the
// documents are); null when it cannot be opened.
sqlite3* open_side_database(const Options& options);
// Makes the tables and indexes `schema` names (each "IF NOT EXISTS") in one
// transaction on `db`, synchronous=FULL: one sync of the log for all of them
// on a new database, none on one that has them. False when any fails, with
// nothing of them kept.
bool make_side_schema(sqlite3* db, std::initializer_list<const char*> schema);

class Recovery {
  public:
    struct Form {
        std::string function;  // "recovery_request" or "recovery_reset"
        std::string project, collection, email, phone;
        std::string code;                  // recovery_reset
        std::string password;              // recovery_reset: the new password, hashed here
        bool password_hash_given = false;  // a hash sent instead, which is refused
        std::string client;                // the caller's address
    };

    // Digits of a code: guessed at the limits, one in 10^10 a try.
    static constexpr int kCodeDigits = 10;

    Recovery(Service& service, Accounts& accounts, const Options& options);
    ~Recovery();
    Recovery(const Recovery&) = delete;
    Recovery& operator=(const Recovery&) = delete;

    Response handle(const Form& form);

  private:
    // Project, collection, channel ("email" or "phone") and contact.
    using Key = std::tuple<std::string, std::string, std::string, std::string>;
    struct Pending {
        std::string document;  // the account's document path below "documents/"
        unsigned char digest[32];
        std::int64_t expires = 0;
        int attempts = 0;
    };

    Response request(const Form& form);
    Response reset(const Form& form);
    std::int64_t now() const;
    std::int64_t wall_now() const;
    // Counts this request against the contact's and the client's limits;
    // false (with the answer in `refusal`) when either is used up.
    bool admit(const Form& form, const std::string& channel, const std::string& contact,
               Response& refusal);
    void open_log();
    void digest(const std::string& code, unsigned char (&out)[32]) const;
    bool deliver(const std::string& channel, const std::string& to, const std::string& code);
    void prune(std::int64_t t);

    Service& service_;
    Accounts& accounts_;
    const Options& options_;
    unsigned char key_[32];  // keys the code digests; never leaves memory
    std::mutex mutex_;
    std::map<Key, Pending> pending_;
    sqlite3* log_ = nullptr;  // the request log; null when it cannot be kept
    sqlite3_stmt *prune_ = nullptr, *count_ = nullptr, *count_all_ = nullptr, *insert_ = nullptr;
};

}  // namespace docstore::detail
