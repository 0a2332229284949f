#pragma once
// Players' accounts: the password checked here against a salted Argon2id hash
// kept in a table of the server's database (never in a document), sign-up,
// sign-in with attempts limited per account and per client address, the
// update of the own account, and the sessions that name a player.
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docstore/server.hpp"

struct sqlite3;

namespace docstore::detail {

// Who sends a request, by the token it carries.
struct Caller {
    enum class Kind {
        admin,   // a token of Options::tokens, or a server without tokens: everything
        client,  // a token of Options::client_tokens: the game before sign-in
        player,  // a session token from sign-in
    };
    Kind kind = Kind::admin;
    std::string project;   // player: the project of the account
    std::string document;  // player: the account's path below "documents/" ("user-en/user1")
    std::string uid() const { return document.substr(document.rfind('/') + 1); }
};

// A short digest of `parts` that names a counter of attempts or requests, so
// the tables keep no contact or address in the clear.
std::string subject(std::initializer_list<std::string_view> parts);

// An account document found by a contact.
struct Found_user {
    std::string document;  // path below "documents/"
    std::string json;      // the document as the service answers it
};

class Accounts {
  public:
    Accounts(Service& service, const Options& options);
    ~Accounts();
    Accounts(const Accounts&) = delete;
    Accounts& operator=(const Accounts&) = delete;

    // "/v1/projects/<p>/accounts:<verb>" or "/v1/token".
    static bool is_route(std::string_view path);
    Response handle(std::string_view path, const std::string& body, const Caller& caller,
                    const std::string& client);

    // The player a live session token names; none for any other text.
    std::optional<Caller> session(std::string_view token);

    // The accounts of the "user-" collections of `project` whose `field`
    // equals `value`, those of `first` (a collection) first; at most `limit`.
    std::vector<Found_user> find(const std::string& project, const std::string& field,
                                 const std::string& value, const std::string& first,
                                 std::size_t limit);
    // Stores the hash of `password` for the account, takes any password out
    // of its document and ends its sessions; false when it cannot.
    bool set_password(const std::string& project, const std::string& document,
                      const std::string& password);

    // The server's own password rule: more than six characters, trimmed.
    static bool acceptable_password(std::string_view password);

  private:
    Response sign_up(const std::string& project, const std::string& body);
    Response sign_in(const std::string& project, const std::string& body,
                     const std::string& client);
    Response update(const std::string& project, const std::string& body, const Caller& caller);
    Response refresh(const std::string& body);
    Response sign_out(const Caller& caller);

    std::int64_t now() const;
    Response internal(const std::string& method, const std::string& project,
                      const std::string& path, const std::string& query, const std::string& body);
    bool contacts_free(const std::string& project, const std::string& fields_json,
                       const std::string& own);
    std::optional<std::string> stored_hash(const std::string& project, const std::string& document);
    bool store_hash(const std::string& project, const std::string& document,
                    const std::string& hash);
    bool drop_record_password(const std::string& project, const std::string& document);
    void end_sessions(const std::string& project, const std::string& document);
    // Both tokens of a new session, as the answer names them.
    bool open_session(const std::string& project, const std::string& document,
                      std::string& id_token, std::string& refresh_token);
    // Counts one attempt for each subject; the seconds to wait when one of
    // them is used up (nothing counted then), 0 when admitted, -1 on failure.
    std::int64_t admit_attempt(const std::vector<std::string>& subjects);
    // After a success: the account's attempts go, the address's count one less.
    void forget_attempts(const std::string& account, const std::string& client);

    Service& service_;
    const Options& options_;
    std::mutex db_mutex_;      // the connection below
    std::mutex writes_mutex_;  // a contact check and the write it allows
    sqlite3* db_ = nullptr;
};

}  // namespace docstore::detail
