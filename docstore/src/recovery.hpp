#pragma once
// Account recovery: one-time codes for the accounts of the "user-" collections,
// delivered as JSON lines into an outbox file, and the password change they
// allow.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "docstore/server.hpp"

namespace docstore::detail {

class Recovery {
  public:
    struct Form {
        std::string function;  // "recovery_request" or "recovery_reset"
        std::string project, collection, email, phone;
        std::string code;           // recovery_reset
        std::string password_hash;  // recovery_reset: the new Argon2id hash
    };

    Recovery(Service& service, const Options& options);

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
    void digest(const std::string& code, unsigned char (&out)[32]) const;
    bool deliver(const std::string& channel, const std::string& to, const std::string& code);
    void prune(std::int64_t t);

    Service& service_;
    const Options& options_;
    unsigned char key_[32];  // keys the code digests; never leaves memory
    std::mutex mutex_;
    std::map<Key, Pending> pending_;
};

}  // namespace docstore::detail
