#include "recovery.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace docstore::detail {

namespace {

using Json = nlohmann::ordered_json;

// Pending codes held at once; beyond, new requests wait for old ones to end.
constexpr std::size_t kMaxPending = 1024;
constexpr std::size_t kMaxContactBytes = 320;
constexpr std::size_t kMaxHashBytes = 256;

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

std::string percent_encode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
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

std::string utc_text(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace

Recovery::Recovery(Service& service, const Options& options)
    : service_(service), options_(options) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    randombytes_buf(key_, sizeof key_);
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
    // The account, by the contact or contacts the box was given.
    Json filters = Json::array();
    for (const auto& [field, value] : {std::pair{"email", &form.email}, {"phone", &form.phone}}) {
        if (value->empty()) continue;
        filters.push_back({{"fieldFilter",
                            {{"field", {{"fieldPath", field}}},
                             {"op", "EQUAL"},
                             {"value", {{"stringValue", *value}}}}}});
    }
    Json where = filters.size() == 1
                     ? filters[0]
                     : Json{{"compositeFilter", {{"op", "AND"}, {"filters", filters}}}};
    Json query = {
        {"structuredQuery",
         {{"from", {{{"collectionId", form.collection}}}}, {"where", where}, {"limit", 1}}}};
    Request rq;
    rq.method = "POST";
    rq.path = "/v1/projects/" + form.project + "/databases/(default)/documents:runQuery";
    rq.body = query.dump();
    rq.api_key_header = options_.api_key;
    const Response found = service_.handle(rq);
    if (found.status != 200) return answer(503, "UNAVAILABLE", "The accounts cannot be read.");
    const Json rows = Json::parse(found.text(), nullptr, false);
    std::string document, to;
    const char* channel = form.email.empty() ? "phone" : "email";
    if (rows.is_array()) {
        for (const Json& row : rows) {
            if (!row.is_object() || !row.contains("document")) continue;
            const Json& doc = row["document"];
            const std::string name = doc.value("name", "");
            const auto at = name.find("/documents/");
            if (at == std::string::npos) continue;
            document = name.substr(at + 11);
            // Delivered to the contact the account holds.
            if (doc.contains("fields") && doc["fields"].contains(channel) &&
                doc["fields"][channel].contains("stringValue")) {
                to = doc["fields"][channel]["stringValue"].get<std::string>();
            }
            break;
        }
    }
    // Found or not, the caller hears the same.
    if (document.empty() || to.empty()) return answer(200, "SENT", "");

    char code[8];
    std::snprintf(code, sizeof code, "%06u", randombytes_uniform(1000000));
    std::lock_guard lock(mutex_);
    const std::int64_t t = now();
    prune(t);
    Key key{form.project, form.collection, channel, to};
    if (pending_.size() >= kMaxPending && !pending_.contains(key)) {
        return answer(429, "RESOURCE_EXHAUSTED", "Too many recovery requests; try again later.");
    }
    // A new code replaces the one before.
    Pending p;
    p.document = document;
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
    const std::string text = line.dump() + '\n';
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
    // Only an Argon2id hash is stored: the typed password never reaches here.
    if (!form.password_hash.starts_with("$argon2id$") ||
        form.password_hash.size() > kMaxHashBytes || !printable(form.password_hash)) {
        return answer(400, "INVALID_ARGUMENT", "The new password is not a password hash.");
    }
    std::string document;
    {
        std::lock_guard lock(mutex_);
        prune(now());
        const char* channel = form.email.empty() ? "phone" : "email";
        const std::string& contact = form.email.empty() ? form.phone : form.email;
        auto it = pending_.find(Key{form.project, form.collection, channel, contact});
        if (it == pending_.end()) return refused_code();
        unsigned char typed[32];
        digest(form.code, typed);
        if (form.code.size() != 6 || sodium_memcmp(typed, it->second.digest, sizeof typed) != 0) {
            if (++it->second.attempts >= options_.recovery_attempts) pending_.erase(it);
            return refused_code();
        }
        // Single use: gone before the password changes.
        document = it->second.document;
        pending_.erase(it);
    }
    Request rq;
    rq.method = "PATCH";
    std::string path;
    for (std::size_t start = 0; start <= document.size();) {
        const auto slash = std::min(document.find('/', start), document.size());
        if (!path.empty()) path += '/';
        path += percent_encode(std::string_view(document).substr(start, slash - start));
        start = slash + 1;
    }
    rq.path = "/v1/projects/" + form.project + "/databases/(default)/documents/" + path;
    rq.query = "updateMask.fieldPaths=password&currentDocument.exists=true";
    rq.body = Json{{"fields", {{"password", {{"stringValue", form.password_hash}}}}}}.dump();
    rq.api_key_header = options_.api_key;
    const Response changed = service_.handle(rq);
    if (changed.status != 200) return refused_code();
    return answer(200, "CHANGED", "");
}

}  // namespace docstore::detail
