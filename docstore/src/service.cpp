#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "docstore/server.hpp"
#include "encoding.hpp"
#include "query.hpp"
#include "store.hpp"
#include "values.hpp"

namespace docstore {

using detail::ApiError;
using detail::FieldPath;
using detail::invalid_argument;
using detail::Json;

namespace {

// Deeper JSON than any valid request needs (20 levels of values, three
// JSON levels each, plus the query's own nesting).
constexpr int kMaxJsonDepth = 160;
constexpr std::size_t kMaxIdBytes = 1500;

std::int64_t wall_clock_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        if (n == 0 || i + n > s.size()) return false;
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 0x2) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string json_quoted(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void check_id(const std::string& id) {
    bool reserved =
        id.size() >= 4 && id.compare(0, 2, "__") == 0 && id.compare(id.size() - 2, 2, "__") == 0;
    if (id.empty() || id == "." || id == ".." || reserved || id.size() > kMaxIdBytes ||
        !valid_utf8(id) || id.find('/') != std::string::npos) {
        throw invalid_argument("Resource id " + json_quoted(id) + " is invalid" +
                               (reserved ? " because it is reserved." : "."));
    }
}

// The parsed query string.
struct Params {
    std::vector<std::pair<std::string, std::string>> items;

    const std::string* one(const std::string& name) const {
        const std::string* found = nullptr;
        for (const auto& [k, v] : items) {
            if (k != name) continue;
            if (found) {
                throw invalid_argument(
                    "Invalid JSON payload received. Duplicate query parameter \"" + name + "\".");
            }
            found = &v;
        }
        return found;
    }
    std::vector<std::string> all(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& [k, v] : items) {
            if (k == name) out.push_back(v);
        }
        return out;
    }
    bool has(const std::string& name) const {
        return std::any_of(items.begin(), items.end(),
                           [&](const auto& kv) { return kv.first == name; });
    }
    void allow(std::initializer_list<const char*> names) const {
        static const char* standard[] = {
            "key",      "alt",          "$alt",        "prettyPrint",     "$.xgafv",    "quotaUser",
            "callback", "access_token", "oauth_token", "upload_protocol", "uploadType", "fields"};
        for (const auto& item : items) {
            const std::string& k = item.first;
            bool known =
                std::any_of(std::begin(standard), std::end(standard),
                            [&](const char* s) { return k == s; }) ||
                std::any_of(names.begin(), names.end(), [&](const char* s) { return k == s; });
            if (!known) {
                throw invalid_argument("Invalid JSON payload received. Unknown name " +
                                       json_quoted(k) + ": Cannot bind query parameter. Field " +
                                       json_quoted(k) + " could not be found in request message.");
            }
        }
    }
};

Params parse_params(std::string_view query) {
    Params p;
    std::size_t start = 0;
    while (start <= query.size() && !query.empty()) {
        std::size_t amp = query.find('&', start);
        std::string_view item = query.substr(
            start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (!item.empty()) {
            std::size_t eq = item.find('=');
            auto key = percent_decode(item.substr(0, eq), true);
            auto value =
                percent_decode(eq == std::string_view::npos ? "" : item.substr(eq + 1), true);
            if (!key || !value)
                throw invalid_argument("Invalid query string: bad percent-encoding.");
            p.items.emplace_back(std::move(*key), std::move(*value));
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return p;
}

// "/v1/projects/{p}/databases/{d}/documents[/...][:runQuery]"
struct Route {
    bool matched = false;
    std::string project, database;
    std::vector<std::string> segments;  // decoded, after "documents"
    std::string verb;                   // "runQuery", "commit", ... or empty
};

Route parse_route(std::string_view path) {
    Route r;
    constexpr std::string_view prefix = "/v1/";
    if (path.substr(0, prefix.size()) != prefix) return r;
    std::vector<std::string_view> raw;
    std::string_view rest = path.substr(prefix.size());
    std::size_t start = 0;
    while (true) {
        std::size_t slash = rest.find('/', start);
        raw.push_back(rest.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    std::string_view& last = raw.back();
    static const char* verbs[] = {
        "runQuery", "runAggregationQuery", "commit", "beginTransaction", "rollback",
        "batchGet", "listCollectionIds"};
    if (auto colon = last.rfind(':'); colon != std::string_view::npos) {
        std::string_view verb = last.substr(colon + 1);
        for (const char* v : verbs) {
            if (verb == v) {
                r.verb = v;
                last = last.substr(0, colon);
                break;
            }
        }
    }
    if (raw.size() < 5 || raw[0] != "projects" || raw[2] != "databases" || raw[4] != "documents")
        return r;
    r.matched = true;
    std::vector<std::string> decoded;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto d = percent_decode(raw[i], false);
        if (!d) throw invalid_argument("Invalid resource name: bad percent-encoding in the path.");
        decoded.push_back(std::move(*d));
    }
    r.project = decoded[1];
    r.database = decoded[3];
    r.segments.assign(decoded.begin() + 5, decoded.end());
    return r;
}

Json parse_body(const std::string& body) {
    if (body.empty()) return Json::object();
    if (!detail::json_nesting_within(body, kMaxJsonDepth)) {
        throw invalid_argument("Invalid JSON payload received. The payload nests too deeply.");
    }
    std::optional<Json> parsed = detail::parse_json(body, kMaxJsonDepth);
    Json j = parsed ? std::move(*parsed) : Json(Json::value_t::discarded);
    if (j.is_discarded()) {
        throw invalid_argument(
            "Invalid JSON payload received. Unexpected token or malformed JSON.");
    }
    if (!j.is_object()) {
        throw invalid_argument(
            "Invalid JSON payload received. Expected an object at the top level.");
    }
    return j;
}

ApiError unknown_route(const std::string& method, const std::string& path) {
    return ApiError(
        404, "NOT_FOUND",
        "The requested URL " + path + " was not found on this server (" + method + ").");
}

struct Precondition {
    std::optional<bool> exists;
    std::optional<detail::Timestamp> update_time;
};

Precondition parse_precondition(const Params& params) {
    Precondition p;
    if (const std::string* e = params.one("currentDocument.exists")) {
        if (*e != "true" && *e != "false") {
            throw invalid_argument("Invalid value at 'current_document.exists' (TYPE_BOOL), " +
                                   json_quoted(*e));
        }
        p.exists = *e == "true";
    }
    if (const std::string* t = params.one("currentDocument.updateTime")) {
        p.update_time = detail::parse_timestamp(*t);
        if (!p.update_time) {
            throw invalid_argument(
                "Invalid value at 'current_document.update_time' (type.googleapis.com/"
                "google.protobuf.Timestamp), " +
                json_quoted(*t));
        }
    }
    if (p.exists && p.update_time) {
        throw invalid_argument(
            "Invalid JSON payload received. Oneof field 'condition_type' is already set. Cannot "
            "set "
            "'updateTime'.");
    }
    return p;
}

std::vector<FieldPath> parse_mask(const Params& params, const std::string& name,
                                  const std::string& where) {
    std::vector<FieldPath> out;
    for (const auto& text : params.all(name)) out.push_back(detail::parse_field_path(text, where));
    return out;
}

}  // namespace

namespace {
std::string dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Bytes of stored documents parsed by this thread since memory was last
// handed back: the allocator keeps freed blocks of large parses per thread
// arena, which many concurrent large answers would otherwise leave behind.
thread_local std::size_t t_parsed_bytes = 0;
constexpr std::size_t kTrimAfterBytes = 8u << 20;

void hand_back_memory() {
    if (t_parsed_bytes < kTrimAfterBytes) return;
    t_parsed_bytes = 0;
    malloc_trim(0);
}

Json parse_stored(const std::string& text) {
    t_parsed_bytes += text.size();
    std::optional<Json> j = detail::parse_json(text, kMaxJsonDepth);
    return j && j->is_object() ? std::move(*j) : Json::object();
}

std::string document_json(const std::string& name, const std::string& fields,
                          std::int64_t create_us, std::int64_t update_us) {
    std::string out = "{\"name\":" + json_quoted(name);
    if (fields != "{}") out += ",\"fields\":" + fields;
    out += ",\"createTime\":\"" + detail::format_micros(create_us) + "\",\"updateTime\":\"" +
           detail::format_micros(update_us) + "\"}";
    return out;
}

std::string masked(const std::string& fields, const std::vector<FieldPath>& mask) {
    if (mask.empty()) return fields;
    return dump(detail::project_fields(parse_stored(fields), mask));
}

// Same fields regardless of member order; kinds must match exactly.
bool same_fields(const std::string& a, const std::string& b) {
    return a == b ||
           nlohmann::json::parse(a, nullptr, false) == nlohmann::json::parse(b, nullptr, false);
}

std::string time_text(std::int64_t us) {
    return "\"" + detail::format_micros(us) + "\"";
}

const Json* member(const Json& j, const char* name) {
    auto it = j.find(name);
    return it == j.end() ? nullptr : &*it;
}

void only_members(const Json& j, std::initializer_list<const char*> names,
                  const std::string& where) {
    if (!j.is_object()) {
        throw invalid_argument("Invalid JSON payload received. Expected an object at '" + where +
                               "'.");
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known =
            std::any_of(names.begin(), names.end(), [&](const char* n) { return it.key() == n; });
        if (!known) {
            throw invalid_argument("Invalid JSON payload received. Unknown name " +
                                   json_quoted(it.key()) + " at '" + where +
                                   "': Cannot find field.");
        }
    }
}

const std::string& text_member(const Json& j, const char* name, const std::string& where) {
    const Json* v = member(j, name);
    if (!v || !v->is_string()) {
        throw invalid_argument("Invalid value at '" + where + "." + name + "' (TYPE_STRING).");
    }
    return v->get_ref<const std::string&>();
}

std::int64_t int32_value(const Json& j, const std::string& where) {
    std::int64_t n = -1;
    if (j.is_number_integer()) {
        n = j.get<std::int64_t>();
    } else if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (!s.empty() && s.size() <= 10 &&
            std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            n = std::stoll(s);
    }
    if (n < 0 || n > std::numeric_limits<std::int32_t>::max()) {
        throw invalid_argument("Invalid value at '" + where + "' (TYPE_INT32), " + dump(j));
    }
    return n;
}

std::vector<FieldPath> mask_of(const Json* mask, const std::string& where) {
    std::vector<FieldPath> out;
    if (!mask) return out;
    only_members(*mask, {"fieldPaths"}, where);
    const Json* paths = member(*mask, "fieldPaths");
    if (!paths) return out;
    if (!paths->is_array()) throw invalid_argument("Invalid value at '" + where + ".field_paths'.");
    for (const Json& p : *paths) {
        if (!p.is_string()) throw invalid_argument("Invalid value at '" + where + ".field_paths'.");
        out.push_back(detail::parse_field_path(p.get_ref<const std::string&>(), where));
    }
    return out;
}

// Enum members arrive as names or numbers.
int enum_value(const Json& j, std::initializer_list<const char*> names, const std::string& where) {
    int i = 0;
    for (const char* n : names) {
        if ((j.is_string() && j.get_ref<const std::string&>() == n) ||
            (j.is_number_integer() && j.get<std::int64_t>() == i)) {
            return i;
        }
        ++i;
    }
    throw invalid_argument("Invalid value at '" + where + "', " + dump(j));
}

ApiError aborted() {
    return ApiError(409, "ABORTED", "Too much contention on these documents. Please try again.");
}

ApiError bad_transaction() {
    return invalid_argument("The referenced transaction has expired or is no longer valid.");
}

std::string b64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) |
                          std::uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += alphabet[(n >> s) & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t n = std::uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= std::uint8_t(bytes[i + 1]) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Numbers of values, as transforms and aggregations see them.
bool is_integer(const Json& v) {
    return v.begin().key() == "integerValue";
}
bool is_number(const Json& v) {
    return is_integer(v) || v.begin().key() == "doubleValue";
}
std::int64_t integer_of(const Json& v) {
    return std::strtoll(v.begin().value().get_ref<const std::string&>().c_str(), nullptr, 10);
}
double double_of(const Json& v) {
    if (is_integer(v)) return static_cast<double>(integer_of(v));
    const Json& d = v.begin().value();
    if (d.is_number()) return d.get<double>();
    const auto& s = d.get_ref<const std::string&>();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    return s == "Infinity" ? HUGE_VAL : -HUGE_VAL;
}
Json integer_json(std::int64_t n) {
    Json v = Json::object();
    v["integerValue"] = std::to_string(n);
    return v;
}
Json double_json(double d) {
    Json v = Json::object();
    if (std::isnan(d)) {
        v["doubleValue"] = "NaN";
    } else if (std::isinf(d)) {
        v["doubleValue"] = d > 0 ? "Infinity" : "-Infinity";
    } else {
        v["doubleValue"] = d;
    }
    return v;
}
Json null_json() {
    return Json::parse(R"({"nullValue":null})");
}

struct Transaction {
    bool read_only = false;
    std::optional<std::int64_t> read_us;                  // a read-only transaction's read time
    std::unordered_map<std::string, std::int64_t> reads;  // path -> update time (0: absent)
    std::chrono::steady_clock::time_point expires;
};

constexpr std::size_t kMaxTransactions = 10000;
constexpr std::size_t kMaxTransactionReads = 20000;
constexpr auto kTransactionLife = std::chrono::seconds(270);
// Documents read per batch while an answer streams, so that a reader
// connection is never held while a slow client takes the bytes.
constexpr std::size_t kStreamBatchBytes = 1u << 20;
constexpr std::size_t kStreamBatchDocuments = 256;

}  // namespace

struct Service::Impl {
    Options options;
    std::unique_ptr<detail::Store> store;
    std::mutex write_mutex;  // one writer; also guards last_us
    std::int64_t last_us = 0;
    std::atomic<std::int64_t> published_us{0};  // the latest committed write time
    std::mutex txn_mutex;
    std::unordered_map<std::string, Transaction> txns;
    std::mutex random_mutex;
    std::mt19937_64 random{std::random_device{}()};

    Impl(Options o, std::unique_ptr<detail::Store> s)
        : options(std::move(o)), store(std::move(s)) {}

    // Strictly increasing, so two writes never share an update time.
    std::int64_t next_time() {
        last_us = std::max(wall_clock_us(), last_us + 1);
        return last_us;
    }
    std::int64_t read_time() const { return std::max(wall_clock_us(), published_us.load()); }

    std::string root(const Route& r) const {
        return "projects/" + r.project + "/databases/" + r.database + "/documents";
    }
    static std::string join(const std::vector<std::string>& segments, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) {
            if (i) out += '/';
            out += segments[i];
        }
        return out;
    }
    // The path under ".../documents/" of a full document name.
    std::string document_path(const Route& r, const std::string& name,
                              bool collection = false) const {
        const std::string prefix = "projects/";
        auto parts = std::vector<std::string>{};
        std::stringstream in(name);
        for (std::string s; std::getline(in, s, '/');) parts.push_back(s);
        bool ok = !name.empty() && name.back() != '/' && parts.size() >= 5 + (collection ? 1 : 2) &&
                  parts[0] == "projects" && parts[2] == "databases" && parts[4] == "documents" &&
                  (parts.size() - 5) % 2 == (collection ? 1u : 0u);
        if (!ok) throw invalid_argument("Invalid resource name " + json_quoted(name) + ".");
        if (parts[3] != r.database) {
            throw invalid_argument("Database " + json_quoted(parts[3]) +
                                   " does not match the request's database.");
        }
        for (std::size_t i = 5; i < parts.size(); ++i) check_id(parts[i]);
        std::vector<std::string> rest(parts.begin() + 5, parts.end());
        return join(rest, rest.size());
    }

    void put(detail::Connection& w, const detail::StoredDocument& doc, const Json& fields) {
        w.put(doc, detail::index_entries(fields));
    }

    // Runs `body` in one write transaction; every acknowledged write is
    // synced before the answer (synchronous=FULL).
    template <typename F>
    auto write(F&& body) {
        std::lock_guard lock(write_mutex);
        detail::Connection& w = store->writer();
        w.begin_write();
        try {
            auto result = body(w);
            w.commit();
            published_us = last_us;
            return result;
        } catch (...) {
            w.rollback();
            throw;
        }
    }

    // ---- transactions ----
    std::string begin_transaction(bool read_only, std::optional<std::int64_t> read_us) {
        std::string bytes(16, '\0');
        {
            std::lock_guard lock(random_mutex);
            for (auto& c : bytes) c = static_cast<char>(random() & 0xFF);
        }
        std::string id = b64(bytes);
        auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(txn_mutex);
        for (auto it = txns.begin(); it != txns.end();) {
            it = it->second.expires < now ? txns.erase(it) : std::next(it);
        }
        if (txns.size() >= kMaxTransactions) {
            throw ApiError(429, "RESOURCE_EXHAUSTED", "Too many open transactions.");
        }
        Transaction t;
        t.read_only = read_only;
        t.read_us = read_us;
        t.expires = now + kTransactionLife;
        txns.emplace(id, std::move(t));
        return id;
    }
    void check_transaction(const std::string& id) {
        std::lock_guard lock(txn_mutex);
        auto it = txns.find(id);
        if (it == txns.end() || it->second.expires < std::chrono::steady_clock::now())
            throw bad_transaction();
    }
    std::optional<std::int64_t> transaction_read_time(const std::string& id) {
        std::lock_guard lock(txn_mutex);
        auto it = txns.find(id);
        if (it == txns.end()) throw bad_transaction();
        return it->second.read_us;
    }
    void record_reads(const std::string& id,
                      const std::vector<std::pair<std::string, std::int64_t>>& reads) {
        if (id.empty()) return;
        std::lock_guard lock(txn_mutex);
        auto it = txns.find(id);
        if (it == txns.end()) throw bad_transaction();
        if (it->second.read_only) return;
        for (const auto& [path, version] : reads) it->second.reads.emplace(path, version);
        if (it->second.reads.size() > kMaxTransactionReads) {
            txns.erase(it);
            throw invalid_argument("A transaction may read at most " +
                                   std::to_string(kMaxTransactionReads) + " documents.");
        }
    }
    std::optional<Transaction> take_transaction(const std::string& id) {
        std::lock_guard lock(txn_mutex);
        auto it = txns.find(id);
        if (it == txns.end() || it->second.expires < std::chrono::steady_clock::now())
            return std::nullopt;
        Transaction t = std::move(it->second);
        txns.erase(it);
        return t;
    }

    // The transaction a read runs in: "transaction" (an id), or
    // "newTransaction" (options) that begins one; empty when neither.
    struct ReadConsistency {
        std::string transaction;
        bool began = false;
        std::optional<std::int64_t> read_us;
    };
    ReadConsistency read_consistency(const Json& request, const std::string& where);
    std::optional<std::int64_t> parse_read_time(const Json& value, const std::string& where);
    void check_read_time(std::optional<std::int64_t> read_us) const {
        // Only the latest version of each document is kept: a read at an
        // earlier time is served only when nothing changed since.
        if (read_us && *read_us < published_us.load()) {
            throw failed_precondition_error(
                "This server keeps only the latest versions; the read time is older than the "
                "latest write.");
        }
    }
    static ApiError failed_precondition_error(std::string message) {
        return detail::failed_precondition(std::move(message));
    }

    Response handle(const Request& request);
    void check_api_key(const Request& request, const Params& params) const;
    Response get_document(const Route& r, const Params& params);
    Response list_documents(const Route& r, const Params& params);
    Response patch_document(const Route& r, const Params& params, const std::string& body);
    Response create_document(const Route& r, const Params& params, const std::string& body);
    Response delete_document(const Route& r, const Params& params);
    Response run_query(const Route& r, const std::string& body);
    Response run_aggregation(const Route& r, const std::string& body);
    Response commit(const Route& r, const std::string& body);
    Response begin(const Route& r, const std::string& body);
    Response rollback(const Route& r, const std::string& body);
    Response batch_get(const Route& r, const std::string& body);
    Response list_collection_ids(const Route& r, const std::string& body);
    void check_precondition(const Precondition& p,
                            const std::optional<detail::StoredDocument>& existing,
                            const std::string& name, const char* missing_message) const;
    Json document_fields(const Json& body) const;
    void load_seed(const std::string& file, const std::string& text);

    // ---- queries ----
    struct Hit {
        std::string path;
        std::int64_t create_us = 0, update_us = 0;
    };
    struct Collected {
        std::vector<detail::Candidate> candidates;
        detail::QueryResult result;
        std::int64_t read_us = 0;
    };
    Collected collect(const std::string& parent, const detail::Query& q,
                      const std::vector<FieldPath>& keep);
    std::vector<detail::Candidate> candidates(detail::Connection& db, const std::string& parent,
                                              const std::string& prefix, const detail::Query& q,
                                              const std::vector<FieldPath>& keep);
    // Streams documents of `hits`, read again in batches, as `piece(i, document JSON)`.
    Response::StreamFn stream_documents(
        std::vector<Hit> hits, std::string prefix, std::vector<FieldPath> select,
        std::function<std::string(std::size_t, const std::string*)> piece, std::string head,
        std::string tail);
};

namespace {

// Ends a read transaction, whatever happens.
struct Read_scope {
    detail::Connection& db;
    explicit Read_scope(detail::Connection& c) : db(c) { db.begin_read(); }
    ~Read_scope() { db.rollback(); }
};

Precondition precondition_of(const Json& j, const std::string& where) {
    Precondition p;
    only_members(j, {"exists", "updateTime"}, where);
    if (const Json* e = member(j, "exists")) {
        if (!e->is_boolean())
            throw invalid_argument("Invalid value at '" + where + ".exists' (TYPE_BOOL).");
        p.exists = e->get<bool>();
    }
    if (const Json* t = member(j, "updateTime")) {
        if (t->is_string())
            p.update_time = detail::parse_timestamp(t->get_ref<const std::string&>());
        if (!p.update_time) throw invalid_argument("Invalid value at '" + where + ".update_time'.");
    }
    if (p.exists && p.update_time) {
        throw invalid_argument(
            "Invalid JSON payload received. Oneof field 'condition_type' is already set.");
    }
    return p;
}

struct Field_transform {
    enum class Op { ServerTime, Increment, Maximum, Minimum, Append, Remove } op = Op::ServerTime;
    FieldPath path;
    Json value;
};

Field_transform transform_of(const Json& j, const std::string& where) {
    only_members(j,
                 {"fieldPath", "setToServerValue", "increment", "maximum", "minimum",
                  "appendMissingElements", "removeAllFromArray"},
                 where);
    Field_transform t;
    t.path = detail::parse_field_path(text_member(j, "fieldPath", where), where + ".field_path");
    if (j.size() != 2) {
        throw invalid_argument("Invalid value at '" + where +
                               "': a field transform needs exactly one transformation.");
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        if (k == "fieldPath") continue;
        const std::string at = where + "." + k;
        if (k == "setToServerValue") {
            if (enum_value(it.value(), {"SERVER_VALUE_UNSPECIFIED", "REQUEST_TIME"}, at) != 1)
                throw invalid_argument("Invalid value at '" + at + "': must be REQUEST_TIME.");
            t.op = Field_transform::Op::ServerTime;
        } else if (k == "increment" || k == "maximum" || k == "minimum") {
            t.value = detail::normalise_value(it.value(), at);
            if (!is_number(t.value)) {
                throw invalid_argument("Invalid value at '" + at +
                                       "': the operand must be an integer or a double.");
            }
            t.op = k == "increment" ? Field_transform::Op::Increment
                   : k == "maximum" ? Field_transform::Op::Maximum
                                    : Field_transform::Op::Minimum;
        } else {
            Json wrapped = Json::object();
            wrapped["arrayValue"] = it.value();
            t.value = detail::normalise_value(wrapped, at);
            t.op = k == "appendMissingElements" ? Field_transform::Op::Append
                                                : Field_transform::Op::Remove;
        }
    }
    return t;
}

std::vector<Json> array_elements(const Json* value) {
    std::vector<Json> out;
    if (!value || value->begin().key() != "arrayValue") return out;
    const Json& inner = value->begin().value();
    if (auto v = inner.find("values"); v != inner.end()) out.assign(v->begin(), v->end());
    return out;
}

bool contains_value(const std::vector<Json>& values, const Json& v) {
    return std::any_of(values.begin(), values.end(),
                       [&](const Json& e) { return detail::compare_values(e, v) == 0; });
}

Json array_json(const std::vector<Json>& values) {
    Json inner = Json::object();
    if (!values.empty()) inner["values"] = values;
    Json out = Json::object();
    out["arrayValue"] = std::move(inner);
    return out;
}

// Applies one transform to `fields` and returns its transform result.
Json apply_transform(Json& fields, const Field_transform& t, std::int64_t now_us) {
    const Json* current = detail::find_field(fields, t.path);
    using Op = Field_transform::Op;
    Json result;
    switch (t.op) {
        case Op::ServerTime:
            result = Json::object();
            result["timestampValue"] = detail::format_micros(now_us);
            break;
        case Op::Increment:
            if (!current || !is_number(*current)) {
                result = t.value;
            } else if (is_integer(*current) && is_integer(t.value)) {
                std::int64_t sum = 0;
                if (__builtin_add_overflow(integer_of(*current), integer_of(t.value), &sum)) {
                    sum = integer_of(t.value) > 0 ? std::numeric_limits<std::int64_t>::max()
                                                  : std::numeric_limits<std::int64_t>::min();
                }
                result = integer_json(sum);
            } else {
                result = double_json(double_of(*current) + double_of(t.value));
            }
            break;
        case Op::Maximum:
        case Op::Minimum: {
            if (!current || !is_number(*current)) {
                result = t.value;
                break;
            }
            if (std::isnan(double_of(*current)) || std::isnan(double_of(t.value))) {
                result = double_json(std::numeric_limits<double>::quiet_NaN());
                break;
            }
            int c = detail::compare_values(t.value, *current);
            bool take = t.op == Op::Maximum ? c > 0 : c < 0;
            result = take ? t.value : *current;
            break;
        }
        case Op::Append: {
            auto values = array_elements(current);
            for (const Json& e : array_elements(&t.value)) {
                if (!contains_value(values, e)) values.push_back(e);
            }
            detail::set_field(fields, t.path, array_json(values));
            return null_json();
        }
        case Op::Remove: {
            auto values = array_elements(current);
            auto removed = array_elements(&t.value);
            values.erase(std::remove_if(values.begin(), values.end(),
                                        [&](const Json& e) { return contains_value(removed, e); }),
                         values.end());
            detail::set_field(fields, t.path, array_json(values));
            return null_json();
        }
    }
    detail::set_field(fields, t.path, result);
    return result;
}

struct Parsed_write {
    enum class Kind { Update, Delete, Transform } kind = Kind::Update;
    std::string path, name;
    Json fields;
    bool has_mask = false;
    std::vector<FieldPath> mask;
    std::vector<Field_transform> transforms;
    Precondition pre;
};

std::vector<Field_transform> transforms_of(const Json* list, const std::string& where) {
    std::vector<Field_transform> out;
    if (!list) return out;
    if (!list->is_array())
        throw invalid_argument("Invalid value at '" + where + "': expected a list.");
    std::size_t i = 0;
    for (const Json& t : *list)
        out.push_back(transform_of(t, where + "[" + std::to_string(i++) + "]"));
    return out;
}

std::vector<std::string> split_order_by(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) out.push_back(part);
    return out;
}

}  // namespace

void Service::Impl::check_api_key(const Request& request, const Params& params) const {
    if (options.api_key.empty()) return;
    const std::string* key = nullptr;
    for (const auto& [k, v] : params.items) {
        if (k == "key") {
            key = &v;
            break;
        }
    }
    if (!key && !request.api_key_header.empty()) key = &request.api_key_header;
    if (!key || *key == options.api_key) return;
    ApiError e(400, "INVALID_ARGUMENT", "API key not valid. Please pass a valid API key.");
    e.details = Json::parse(
        R"([{"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"API_KEY_INVALID",)"
        R"("domain":"googleapis.com","metadata":{"service":"firestore.googleapis.com"}}])");
    throw e;
}

Response Service::Impl::handle(const Request& request) {
    Params params = parse_params(request.query);
    check_api_key(request, params);
    Route route = parse_route(request.path);
    if (!route.matched) throw unknown_route(request.method, request.path);
    if (route.project.empty()) throw invalid_argument("Project id must not be empty.");
    if (route.database != "(default)") {
        throw detail::not_found("The database " + route.database + " does not exist for project " +
                                route.project + ".");
    }
    for (const auto& segment : route.segments) check_id(segment);
    const std::size_t n = route.segments.size();
    const std::string& m = request.method;
    const std::string& verb = route.verb;

    if (!verb.empty()) {
        if (m != "POST" || n % 2 != 0) throw unknown_route(m, request.path);
        const bool root_only = verb == "commit" || verb == "beginTransaction" ||
                               verb == "rollback" || verb == "batchGet";
        if (root_only && n != 0) throw unknown_route(m, request.path);
        params.allow({});
        if (verb == "runQuery") return run_query(route, request.body);
        if (verb == "runAggregationQuery") return run_aggregation(route, request.body);
        if (verb == "listCollectionIds") return list_collection_ids(route, request.body);
        if (verb == "commit") return commit(route, request.body);
        if (verb == "beginTransaction") return begin(route, request.body);
        if (verb == "rollback") return rollback(route, request.body);
        return batch_get(route, request.body);
    }
    if (n == 0) throw unknown_route(m, request.path);
    if (n % 2 == 0) {
        if (m == "GET" || m == "HEAD") {
            params.allow({"mask.fieldPaths", "transaction", "readTime"});
            return get_document(route, params);
        }
        if (m == "PATCH") {
            params.allow({"updateMask.fieldPaths", "mask.fieldPaths", "currentDocument.exists",
                          "currentDocument.updateTime"});
            return patch_document(route, params, request.body);
        }
        if (m == "DELETE") {
            params.allow({"currentDocument.exists", "currentDocument.updateTime"});
            return delete_document(route, params);
        }
    } else {
        if (m == "GET" || m == "HEAD") {
            params.allow({"pageSize", "pageToken", "orderBy", "mask.fieldPaths", "showMissing",
                          "transaction", "readTime"});
            return list_documents(route, params);
        }
        if (m == "POST") {
            params.allow({"documentId", "mask.fieldPaths"});
            return create_document(route, params, request.body);
        }
    }
    throw unknown_route(m, request.path);
}

void Service::Impl::check_precondition(const Precondition& p,
                                       const std::optional<detail::StoredDocument>& existing,
                                       const std::string& name, const char* missing_message) const {
    if (p.exists) {
        if (*p.exists && !existing) throw detail::not_found(missing_message + name);
        if (!*p.exists && existing)
            throw detail::already_exists("Document already exists: " + name);
    }
    if (p.update_time) {
        std::int64_t stored = existing ? existing->update_us : 0;
        auto required = detail::timestamp_micros(*p.update_time);
        if (!existing || !required || *required != stored) {
            std::int64_t shown =
                required ? *required
                         : p.update_time->seconds * 1000000 + p.update_time->nanos / 1000;
            throw detail::failed_precondition("the stored version (" + std::to_string(stored) +
                                              ") does not match the required base version (" +
                                              std::to_string(shown) + ")");
        }
    }
}

Json Service::Impl::document_fields(const Json& body) const {
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string& k = it.key();
        if (k != "name" && k != "fields" && k != "createTime" && k != "updateTime") {
            throw invalid_argument("Invalid JSON payload received. Unknown name " + json_quoted(k) +
                                   " at 'document': Cannot find field.");
        }
    }
    auto fields = body.find("fields");
    return fields == body.end() ? Json::object()
                                : detail::normalise_fields(*fields, "document.fields");
}

std::optional<std::int64_t> Service::Impl::parse_read_time(const Json& value,
                                                           const std::string& where) {
    std::optional<detail::Timestamp> t;
    if (value.is_string()) t = detail::parse_timestamp(value.get_ref<const std::string&>());
    if (!t) throw invalid_argument("Invalid value at '" + where + "' (google.protobuf.Timestamp).");
    return t->seconds * 1000000 + t->nanos / 1000;
}

Service::Impl::ReadConsistency Service::Impl::read_consistency(const Json& request,
                                                               const std::string& where) {
    ReadConsistency rc;
    int set = 0;
    if (const Json* t = member(request, "transaction")) {
        if (!t->is_string()) throw bad_transaction();
        rc.transaction = t->get<std::string>();
        check_transaction(rc.transaction);
        rc.read_us = transaction_read_time(rc.transaction);
        ++set;
    }
    if (const Json* o = member(request, "newTransaction")) {
        only_members(*o, {"readOnly", "readWrite"}, where + "new_transaction");
        bool read_only = o->contains("readOnly");
        std::optional<std::int64_t> read_us;
        if (read_only) {
            only_members((*o)["readOnly"], {"readTime"}, where + "new_transaction.read_only");
            if (const Json* rt = member((*o)["readOnly"], "readTime"))
                read_us = parse_read_time(*rt, "read_only.read_time");
        }
        rc.transaction = begin_transaction(read_only, read_us);
        rc.began = true;
        rc.read_us = read_us;
        ++set;
    }
    if (const Json* rt = member(request, "readTime")) {
        rc.read_us = parse_read_time(*rt, where + "read_time");
        ++set;
    }
    if (set > 1) {
        throw invalid_argument(
            "Invalid JSON payload received. Oneof field 'consistency_selector' is already set.");
    }
    check_read_time(rc.read_us);
    return rc;
}

Response Service::Impl::get_document(const Route& r, const Params& params) {
    auto mask = parse_mask(params, "mask.fieldPaths", "mask.field_paths");
    Json consistency = Json::object();
    if (const std::string* t = params.one("transaction")) consistency["transaction"] = *t;
    if (const std::string* t = params.one("readTime")) consistency["readTime"] = *t;
    ReadConsistency rc = read_consistency(consistency, "");
    const std::string path = join(r.segments, r.segments.size());
    const std::string name = root(r) + "/" + path;
    std::optional<detail::StoredDocument> doc;
    {
        auto db = store->reader();
        Read_scope scope(*db);
        doc = db->get(path);
    }
    record_reads(rc.transaction, {{path, doc ? doc->update_us : 0}});
    if (!doc) throw detail::not_found("Document " + json_quoted(name) + " not found.");
    return {200, document_json(name, masked(doc->fields, mask), doc->create_us, doc->update_us)};
}

Response Service::Impl::patch_document(const Route& r, const Params& params,
                                       const std::string& body) {
    const bool has_mask = params.has("updateMask.fieldPaths");
    auto update_mask = parse_mask(params, "updateMask.fieldPaths", "update_mask.field_paths");
    auto mask = parse_mask(params, "mask.fieldPaths", "mask.field_paths");
    Precondition pre = parse_precondition(params);
    Json incoming = document_fields(parse_body(body));
    const std::string path = join(r.segments, r.segments.size());
    const std::string name = root(r) + "/" + path;

    detail::StoredDocument doc = write([&](detail::Connection& w) {
        auto existing = w.get(path);
        check_precondition(pre, existing, name, "No document to update: ");
        Json fields;
        if (has_mask) {
            // Masked paths take the body's value, or go when the body lacks
            // them; everything else stays as stored.
            fields = existing ? parse_stored(existing->fields) : Json::object();
            for (const auto& p : update_mask) {
                if (const Json* v = detail::find_field(incoming, p)) {
                    detail::set_field(fields, p, *v);
                } else {
                    detail::erase_field(fields, p);
                }
            }
            detail::compact_fields(fields);
        } else {
            fields = std::move(incoming);
        }
        detail::check_document_size(name, path, fields);
        detail::StoredDocument d{path, dump(fields), 0, 0};
        if (existing && same_fields(existing->fields, d.fields)) return *existing;
        d.update_us = next_time();
        d.create_us = existing ? existing->create_us : d.update_us;
        put(w, d, fields);
        return d;
    });
    return {200, document_json(name, masked(doc.fields, mask), doc.create_us, doc.update_us)};
}

Response Service::Impl::create_document(const Route& r, const Params& params,
                                        const std::string& body) {
    auto mask = parse_mask(params, "mask.fieldPaths", "mask.field_paths");
    Json fields = document_fields(parse_body(body));
    std::string id;
    if (const std::string* given = params.one("documentId"); given && !given->empty()) {
        id = *given;
        check_id(id);
    } else {
        static const char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::uniform_int_distribution<int> pick(0, 61);
        std::lock_guard lock(random_mutex);
        for (int i = 0; i < 20; ++i) id += alphabet[pick(random)];
    }
    const std::string path = join(r.segments, r.segments.size()) + "/" + id;
    const std::string name = root(r) + "/" + path;
    detail::check_document_size(name, path, fields);
    detail::StoredDocument doc = write([&](detail::Connection& w) {
        if (w.get(path)) throw detail::already_exists("Document already exists: " + name);
        detail::StoredDocument d{path, dump(fields), 0, 0};
        d.create_us = d.update_us = next_time();
        put(w, d, fields);
        return d;
    });
    return {200, document_json(name, masked(doc.fields, mask), doc.create_us, doc.update_us)};
}

Response Service::Impl::delete_document(const Route& r, const Params& params) {
    Precondition pre = parse_precondition(params);
    const std::string path = join(r.segments, r.segments.size());
    const std::string name = root(r) + "/" + path;
    write([&](detail::Connection& w) {
        if (pre.exists || pre.update_time)
            check_precondition(pre, w.get(path), name, "No document to delete: ");
        if (w.erase(path)) next_time();
        return 0;
    });
    return {200, "{}"};
}

// ---- queries ----

namespace {

struct Plan {
    bool index = false;       // else a scan of the collection in name order
    bool descending = false;  // scan direction
    bool early_stop = false;  // rows arrive in the query's order: stop at offset + limit
    bool ties = false;        // ...but only once the index key changes
    std::string field;
    int mode = 0;
    std::vector<detail::KeyRange> ranges;
};

bool is_name_path(const FieldPath& p) {
    return p.size() == 1 && p[0] == detail::kNameField;
}

std::vector<const detail::Filter*> conjuncts(const detail::Query& q) {
    std::vector<const detail::Filter*> out;
    if (!q.where) return out;
    if (q.where->kind != detail::Filter::Kind::Composite) {
        out.push_back(&*q.where);
    } else if (q.where->op == "AND") {
        for (const auto& c : q.where->children) {
            if (c.kind != detail::Filter::Kind::Composite) out.push_back(&c);
        }
    }
    return out;
}

// Index ranges that hold every document an equality-like filter admits.
bool equality_ranges(const detail::Filter& f, int& mode, std::vector<detail::KeyRange>& out) {
    auto point = [&out](const Json& v) {
        std::string k = detail::index_key(v);
        out.push_back({k, k});
    };
    mode = 0;
    if (is_name_path(f.field)) return false;
    if (f.kind == detail::Filter::Kind::Unary) {
        if (f.op == "IS_NULL") point(null_json());
        if (f.op == "IS_NAN") point(double_json(std::numeric_limits<double>::quiet_NaN()));
    } else if (f.kind == detail::Filter::Kind::Field) {
        if (f.op == "EQUAL") point(f.value);
        if (f.op == "ARRAY_CONTAINS") {
            mode = 1;
            point(f.value);
        }
        if (f.op == "IN" || f.op == "ARRAY_CONTAINS_ANY") {
            mode = f.op == "IN" ? 0 : 1;
            for (const Json& v : array_elements(&f.value)) point(v);
        }
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.low < b.low; });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const auto& a, const auto& b) { return a.low == b.low; }),
              out.end());
    return !out.empty();
}

// Narrows `range` by an inequality filter on its field.
void narrow(detail::KeyRange& range, const detail::Filter& f) {
    const std::string& op = f.op;
    if (op == "GREATER_THAN" || op == "GREATER_THAN_OR_EQUAL") {
        range.low = std::max(range.low, detail::index_key(f.value));
        range.high = std::min(range.high, detail::kind_high_key(f.value));
    } else if (op == "LESS_THAN" || op == "LESS_THAN_OR_EQUAL") {
        range.low = std::max(range.low, detail::kind_low_key(f.value));
        range.high = std::min(range.high, detail::index_key(f.value));
    }
}

Plan choose_plan(detail::Connection& db, const std::string& coll, const detail::Query& q,
                 const std::vector<detail::Order>& order, bool use_indexes) {
    Plan scan;
    const bool name_only = order.size() == 1;
    scan.descending = name_only && order[0].descending;
    if (!use_indexes) return scan;
    if (q.all_descendants) return scan;
    scan.early_stop = name_only && q.limit.has_value();

    auto filters = conjuncts(q);
    std::optional<Plan> best;
    std::int64_t best_count = 0;
    constexpr std::int64_t kSmall = 1000;
    for (const detail::Filter* f : filters) {
        Plan p;
        if (!equality_ranges(*f, p.mode, p.ranges)) continue;
        p.index = true;
        p.field = detail::field_path_text(f->field);
        std::int64_t count = 0;
        for (const auto& r : p.ranges)
            count += db.count_index(coll, p.field, p.mode, r, kSmall + 1);
        if (!best || count < best_count) {
            best = std::move(p);
            best_count = count;
        }
    }
    const bool ordered = !is_name_path(order[0].field);
    if (best && (best_count <= kSmall || !ordered)) {
        best->descending = order[0].descending;
        best->early_stop = name_only && q.limit && best->ranges.size() == 1;
        return *best;
    }
    if (ordered) {
        Plan p;
        p.index = true;
        p.field = detail::field_path_text(order[0].field);
        detail::KeyRange range{std::string(), std::string(2, '\xFF')};
        for (const detail::Filter* f : filters) {
            if (f->kind == detail::Filter::Kind::Field && f->field == order[0].field)
                narrow(range, *f);
        }
        if (range.low <= range.high) p.ranges.push_back(range);
        p.descending = order[0].descending;
        p.early_stop = q.limit.has_value();
        p.ties = true;
        return p;
    }
    return scan;
}

}  // namespace

std::vector<detail::Candidate> Service::Impl::candidates(detail::Connection& db,
                                                         const std::string& parent,
                                                         const std::string& prefix,
                                                         const detail::Query& q,
                                                         const std::vector<FieldPath>& keep) {
    const std::vector<detail::Order> order = detail::full_order(q);
    const bool need_fields =
        q.where || !q.order.empty() || q.start_at.set || q.end_at.set || !keep.empty();
    static const auto no_fields = std::make_shared<const Json>(Json::object());
    std::vector<detail::Candidate> out;
    const std::int64_t wanted = q.limit ? q.offset + *q.limit : -1;
    std::int64_t admitted = 0;
    auto take = [&](detail::StoredDocument&& row) {
        detail::Candidate c;
        c.name = prefix + row.path;
        c.create_us = row.create_us;
        c.update_us = row.update_us;
        // Only what the filters, orders and aggregations read is kept.
        c.fields = need_fields ? std::make_shared<const Json>(
                                     detail::project_fields(parse_stored(row.fields), keep))
                               : no_fields;
        if (!detail::admits(q, order, c)) return;
        out.push_back(std::move(c));
        ++admitted;
    };
    const std::string coll = parent.empty() ? q.collection : parent + "/" + q.collection;
    Plan plan = choose_plan(db, coll, q, order, options.use_indexes);
    if (!plan.index) {
        db.scan_collection(parent, q.collection, q.all_descendants, plan.descending,
                           [&](detail::StoredDocument&& row) {
                               take(std::move(row));
                               return !(plan.early_stop && wanted >= 0 && admitted >= wanted);
                           });
        return out;
    }
    std::unordered_set<std::string> seen;
    std::optional<std::string> last_key;
    for (const auto& range : plan.ranges) {
        bool stop = false;
        db.scan_index(coll, plan.field, plan.mode, range, plan.descending,
                      [&](const std::string& path, std::string_view key) {
                          if (last_key && key != *last_key) {
                              stop = true;
                              return false;
                          }
                          if (!seen.insert(path).second) return true;
                          if (auto row = db.get(path)) take(std::move(*row));
                          if (plan.early_stop && wanted >= 0 && admitted >= wanted && !last_key) {
                              if (!plan.ties) {
                                  stop = true;
                                  return false;
                              }
                              last_key = std::string(key);
                          }
                          return true;
                      });
        if (stop) break;
    }
    return out;
}

Service::Impl::Collected Service::Impl::collect(const std::string& parent, const detail::Query& q,
                                                const std::vector<FieldPath>& keep) {
    Collected c;
    auto db = store->reader();
    Read_scope scope(*db);
    c.read_us = read_time();
    c.candidates = candidates(*db, parent, std::string(), q, keep);
    c.result = detail::run_query(q, c.candidates);
    return c;
}

Response::StreamFn Service::Impl::stream_documents(
    std::vector<Hit> hits, std::string prefix, std::vector<FieldPath> select,
    std::function<std::string(std::size_t, const std::string*)> piece, std::string head,
    std::string tail) {
    return [this, hits = std::move(hits), prefix = std::move(prefix), select = std::move(select),
            piece = std::move(piece), head = std::move(head),
            tail = std::move(tail)](const std::function<bool(std::string_view)>& write) {
        try {
            if (!write(head)) return false;
            bool first = true;
            std::size_t i = 0;
            while (i < hits.size()) {
                std::string batch;
                {
                    auto db = store->reader();
                    Read_scope scope(*db);
                    for (std::size_t n = 0; i < hits.size() && n < kStreamBatchDocuments &&
                                            batch.size() < kStreamBatchBytes;
                         ++i, ++n) {
                        auto row = db->get(hits[i].path);
                        std::string doc;
                        if (row) {
                            doc = document_json(
                                prefix + row->path,
                                select.empty() ? row->fields : masked(row->fields, select),
                                row->create_us, row->update_us);
                        }
                        std::string element = piece(i, row ? &doc : nullptr);
                        if (element.empty()) continue;
                        if (!first) batch += ',';
                        first = false;
                        batch += element;
                    }
                }
                t_parsed_bytes += batch.size();
                bool written = write(batch);
                batch = std::string();
                hand_back_memory();
                if (!written) return false;
            }
            return write(tail);
        } catch (...) {
            return false;
        }
    };
}

Response Service::Impl::run_query(const Route& r, const std::string& body) {
    Json request = parse_body(body);
    only_members(request, {"structuredQuery", "transaction", "newTransaction", "readTime"}, "");
    ReadConsistency rc = read_consistency(request, "");
    const Json* sq = member(request, "structuredQuery");
    if (!sq) throw invalid_argument("The request needs a structuredQuery.");
    detail::Query query = detail::parse_query(*sq);

    const std::string parent = join(r.segments, r.segments.size());
    Collected c = collect(parent, query, detail::referenced_fields(query));
    std::vector<Hit> hits;
    std::vector<std::pair<std::string, std::int64_t>> reads;
    for (const detail::Candidate* d : c.result.documents) {
        hits.push_back({d->name, d->create_us, d->update_us});
        reads.emplace_back(d->name, d->update_us);
    }
    record_reads(rc.transaction, reads);

    const std::string read_time = ",\"readTime\":" + time_text(c.read_us);
    std::string extras;
    if (c.result.skipped > 0) extras += ",\"skippedResults\":" + std::to_string(c.result.skipped);
    if (rc.began) extras += ",\"transaction\":" + json_quoted(rc.transaction);
    if (hits.empty()) return {200, "[{" + read_time.substr(1) + extras + "}]"};
    Response out;
    out.stream = stream_documents(
        std::move(hits), root(r) + "/", query.select,
        [read_time, extras, first = true](std::size_t, const std::string* doc) mutable {
            if (!doc) return std::string();
            std::string element = "{\"document\":" + *doc + read_time;
            if (first) element += extras;
            first = false;
            return element + "}";
        },
        "[", "]");
    return out;
}

Response Service::Impl::run_aggregation(const Route& r, const std::string& body) {
    Json request = parse_body(body);
    only_members(request,
                 {"structuredAggregationQuery", "transaction", "newTransaction", "readTime"}, "");
    ReadConsistency rc = read_consistency(request, "");
    const Json* saq = member(request, "structuredAggregationQuery");
    if (!saq) throw invalid_argument("The request needs a structuredAggregationQuery.");
    const std::string at = "structured_aggregation_query";
    only_members(*saq, {"structuredQuery", "aggregations"}, at);
    const Json* sq = member(*saq, "structuredQuery");
    if (!sq) throw invalid_argument("The aggregation needs a structuredQuery.");
    detail::Query query = detail::parse_query(*sq);

    struct Aggregation {
        std::string alias;
        enum class Kind { Count, Sum, Avg } kind = Kind::Count;
        FieldPath field;
        std::optional<std::int64_t> up_to;
    };
    std::vector<Aggregation> aggregations;
    std::vector<FieldPath> keep = detail::referenced_fields(query);
    const Json* list = member(*saq, "aggregations");
    if (!list || !list->is_array() || list->empty() || list->size() > 5) {
        throw invalid_argument("Invalid value at '" + at +
                               ".aggregations': between one and five aggregations are needed.");
    }
    std::size_t i = 0;
    for (const Json& a : *list) {
        const std::string aat = at + ".aggregations[" + std::to_string(i++) + "]";
        only_members(a, {"alias", "count", "sum", "avg"}, aat);
        Aggregation g;
        g.alias = a.contains("alias") ? text_member(a, "alias", aat) : "field_" + std::to_string(i);
        int kinds = 0;
        if (const Json* c = member(a, "count")) {
            ++kinds;
            only_members(*c, {"upTo"}, aat + ".count");
            if (const Json* u = member(*c, "upTo")) {
                const Json& v = u->is_object() && u->contains("value") ? (*u)["value"] : *u;
                g.up_to = int32_value(v, aat + ".count.up_to");
            }
        }
        for (const char* k : {"sum", "avg"}) {
            if (const Json* s = member(a, k)) {
                ++kinds;
                only_members(*s, {"field"}, aat + "." + k);
                const Json* f = member(*s, "field");
                if (!f) throw invalid_argument("Invalid value at '" + aat + "': needs a field.");
                only_members(*f, {"fieldPath"}, aat + "." + k + ".field");
                g.field = detail::parse_field_path(text_member(*f, "fieldPath", aat), aat);
                g.kind = std::string(k) == "sum" ? Aggregation::Kind::Sum : Aggregation::Kind::Avg;
                keep.push_back(g.field);
            }
        }
        if (kinds != 1)
            throw invalid_argument("Invalid value at '" + aat + "': one of count, sum, avg.");
        aggregations.push_back(std::move(g));
    }

    const std::string parent = join(r.segments, r.segments.size());
    Collected c = collect(parent, query, keep);
    std::vector<std::pair<std::string, std::int64_t>> reads;
    for (const detail::Candidate* d : c.result.documents) reads.emplace_back(d->name, d->update_us);
    record_reads(rc.transaction, reads);

    Json fields = Json::object();
    for (const Aggregation& g : aggregations) {
        const auto n = static_cast<std::int64_t>(c.result.documents.size());
        if (g.kind == Aggregation::Kind::Count) {
            fields[g.alias] = integer_json(g.up_to ? std::min(n, *g.up_to) : n);
            continue;
        }
        std::int64_t int_sum = 0, count = 0;
        double double_sum = 0;
        bool integral = true;
        for (const detail::Candidate* d : c.result.documents) {
            const Json* v = detail::find_field(*d->fields, g.field);
            if (!v || !is_number(*v)) continue;
            ++count;
            double_sum += double_of(*v);
            if (integral && is_integer(*v) &&
                !__builtin_add_overflow(int_sum, integer_of(*v), &int_sum)) {
                continue;
            }
            integral = false;
        }
        if (g.kind == Aggregation::Kind::Sum) {
            fields[g.alias] = integral ? integer_json(int_sum) : double_json(double_sum);
        } else {
            fields[g.alias] =
                count == 0 ? null_json() : double_json(double_sum / static_cast<double>(count));
        }
    }
    std::string out = "[{\"result\":{\"aggregateFields\":" + dump(fields) + "}";
    if (rc.began) out += ",\"transaction\":" + json_quoted(rc.transaction);
    return {200, out + ",\"readTime\":" + time_text(c.read_us) + "}]"};
}

Response Service::Impl::list_documents(const Route& r, const Params& params) {
    auto mask = parse_mask(params, "mask.fieldPaths", "mask.field_paths");
    std::int64_t page_size = 0, offset = 0;
    auto whole = [](const std::string& s, std::int64_t& out) {
        if (s.empty() || s.size() > 9 ||
            !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        out = std::stoll(s);
        return true;
    };
    if (const std::string* s = params.one("pageSize"); s && !whole(*s, page_size)) {
        throw invalid_argument("Invalid value at 'page_size' (TYPE_INT32), " + json_quoted(*s));
    }
    if (const std::string* t = params.one("pageToken"); t && !t->empty() && !whole(*t, offset)) {
        throw invalid_argument("Invalid page token.");
    }
    bool show_missing = false;
    if (const std::string* s = params.one("showMissing")) {
        if (*s != "true" && *s != "false")
            throw invalid_argument("Invalid value at 'show_missing' (TYPE_BOOL), " +
                                   json_quoted(*s));
        show_missing = *s == "true";
    }
    Json consistency = Json::object();
    if (const std::string* t = params.one("transaction")) consistency["transaction"] = *t;
    if (const std::string* t = params.one("readTime")) consistency["readTime"] = *t;
    ReadConsistency rc = read_consistency(consistency, "");

    detail::Query query;
    query.collection = r.segments.back();
    if (const std::string* order = params.one("orderBy")) {
        if (show_missing) throw invalid_argument("show_missing may not be combined with order_by.");
        for (const std::string& part : split_order_by(*order)) {
            std::stringstream words(part);
            std::string field, direction, extra;
            words >> field >> direction >> extra;
            if (field.empty() || !extra.empty() ||
                (!direction.empty() && direction != "asc" && direction != "desc")) {
                throw invalid_argument("Invalid order_by " + json_quoted(*order) + ".");
            }
            query.order.push_back(
                {detail::parse_field_path(field, "order_by"), direction == "desc"});
        }
    }
    const std::string parent = join(r.segments, r.segments.size() - 1);
    const std::string coll = join(r.segments, r.segments.size());
    std::vector<Hit> hits;
    {
        auto db = store->reader();
        Read_scope scope(*db);
        auto candidates =
            this->candidates(*db, parent, std::string(), query, detail::referenced_fields(query));
        detail::QueryResult result = detail::run_query(query, candidates);
        for (const detail::Candidate* d : result.documents)
            hits.push_back({d->name, d->create_us, d->update_us});
        if (show_missing) {
            // Documents that do not exist but have documents below them.
            std::vector<Hit> missing;
            const std::string under = coll + "/";
            std::string from = under;
            while (auto p = db->next_path(from)) {
                if (p->compare(0, under.size(), under) != 0) break;
                std::string id =
                    p->substr(coll.size() + 1, p->find('/', coll.size() + 1) - (coll.size() + 1));
                std::string doc_path = coll + "/" + id;
                if (*p != doc_path) {
                    missing.push_back({doc_path, -1, -1});
                    from = doc_path + "0";  // past its subtree
                } else {
                    from = doc_path + "\x01";
                }
            }
            hits.insert(hits.end(), missing.begin(), missing.end());
            std::sort(hits.begin(), hits.end(),
                      [](const Hit& a, const Hit& b) { return a.path < b.path; });
        }
    }
    const std::size_t first = std::min(hits.size(), static_cast<std::size_t>(offset));
    std::size_t end = hits.size();
    if (page_size > 0) end = std::min(end, first + static_cast<std::size_t>(page_size));
    std::vector<std::pair<std::string, std::int64_t>> reads;
    for (std::size_t i = first; i < end; ++i) {
        if (hits[i].update_us >= 0) reads.emplace_back(hits[i].path, hits[i].update_us);
    }
    record_reads(rc.transaction, reads);
    if (first >= end) return {200, "{}"};
    std::string tail = "]";
    if (end < hits.size()) tail += ",\"nextPageToken\":\"" + std::to_string(end) + "\"";
    std::vector<Hit> page(hits.begin() + static_cast<std::ptrdiff_t>(first),
                          hits.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<bool> is_missing;
    for (const Hit& h : page) is_missing.push_back(h.update_us < 0);
    const std::string prefix = root(r) + "/";
    Response out;
    out.stream = stream_documents(
        std::move(page), prefix, mask,
        [is_missing, prefix, names = std::vector<std::string>()](
            std::size_t i, const std::string* doc) mutable -> std::string {
            if (doc && !is_missing[i]) return *doc;
            return std::string();
        },
        "{\"documents\":[", tail + "}");
    if (show_missing) {
        // Missing documents carry only their name.
        std::vector<Hit> page2(hits.begin() + static_cast<std::ptrdiff_t>(first),
                               hits.begin() + static_cast<std::ptrdiff_t>(end));
        out.stream = stream_documents(
            page2, prefix, mask,
            [is_missing, prefix, page2](std::size_t i, const std::string* doc) -> std::string {
                if (is_missing[i]) return "{\"name\":" + json_quoted(prefix + page2[i].path) + "}";
                return doc ? *doc : std::string();
            },
            "{\"documents\":[", tail + "}");
    }
    return out;
}

Response Service::Impl::list_collection_ids(const Route& r, const std::string& body) {
    Json request = parse_body(body);
    only_members(request, {"pageSize", "pageToken", "readTime"}, "");
    ReadConsistency rc = read_consistency(request, "");
    (void)rc;
    std::int64_t page_size = 0;
    if (const Json* s = member(request, "pageSize")) page_size = int32_value(*s, "page_size");
    std::string token;
    if (member(request, "pageToken")) token = text_member(request, "pageToken", "");
    const std::string parent = join(r.segments, r.segments.size());
    const std::string prefix = parent.empty() ? "" : parent + "/";
    std::vector<std::string> ids;
    {
        auto db = store->reader();
        Read_scope scope(*db);
        // Skips from one collection to the next: all paths of collection c
        // lie in [prefix + c + "/", prefix + c + "0").
        std::string from = prefix;
        while (auto p = db->next_path(from)) {
            if (p->compare(0, prefix.size(), prefix) != 0) break;
            std::string id = p->substr(prefix.size(), p->find('/', prefix.size()) - prefix.size());
            ids.push_back(id);
            from = prefix + id + "0";
        }
    }
    // Byte order of paths puts "a-z/..." before "a/...": sort the ids themselves.
    std::sort(ids.begin(), ids.end());
    ids.erase(ids.begin(), std::upper_bound(ids.begin(), ids.end(), token));
    bool more = page_size > 0 && static_cast<std::int64_t>(ids.size()) > page_size;
    if (more) ids.resize(static_cast<std::size_t>(page_size));
    if (ids.empty()) return {200, "{}"};
    Json out = Json::object();
    out["collectionIds"] = ids;
    if (more) out["nextPageToken"] = ids.back();
    return {200, dump(out)};
}

// ---- writes and transactions ----

Response Service::Impl::commit(const Route& r, const std::string& body) {
    Json request = parse_body(body);
    only_members(request, {"writes", "transaction"}, "");
    std::vector<Parsed_write> writes;
    if (const Json* list = member(request, "writes")) {
        if (!list->is_array())
            throw invalid_argument("Invalid value at 'writes': expected a list.");
        std::size_t i = 0;
        for (const Json& w : *list) {
            const std::string at = "writes[" + std::to_string(i++) + "]";
            only_members(w,
                         {"update", "delete", "transform", "updateMask", "updateTransforms",
                          "currentDocument"},
                         at);
            Parsed_write pw;
            int kinds = 0;
            if (const Json* u = member(w, "update")) {
                ++kinds;
                if (!u->is_object())
                    throw invalid_argument("Invalid value at '" + at + ".update'.");
                pw.name = text_member(*u, "name", at + ".update");
                pw.path = document_path(r, pw.name);
                pw.fields = document_fields(*u);
                if (const Json* m = member(w, "updateMask")) {
                    pw.has_mask = true;
                    pw.mask = mask_of(m, at + ".update_mask");
                }
                pw.transforms =
                    transforms_of(member(w, "updateTransforms"), at + ".update_transforms");
            }
            if (const Json* d = member(w, "delete")) {
                ++kinds;
                if (!d->is_string())
                    throw invalid_argument("Invalid value at '" + at + ".delete'.");
                pw.kind = Parsed_write::Kind::Delete;
                pw.name = d->get<std::string>();
                pw.path = document_path(r, pw.name);
            }
            if (const Json* t = member(w, "transform")) {
                ++kinds;
                only_members(*t, {"document", "fieldTransforms"}, at + ".transform");
                pw.kind = Parsed_write::Kind::Transform;
                pw.name = text_member(*t, "document", at + ".transform");
                pw.path = document_path(r, pw.name);
                pw.transforms = transforms_of(member(*t, "fieldTransforms"),
                                              at + ".transform.field_transforms");
            }
            if (kinds != 1) {
                throw invalid_argument(
                    "Invalid value at '" + at +
                    "': a write needs exactly one of update, delete, transform.");
            }
            if (pw.kind != Parsed_write::Kind::Update &&
                (w.contains("updateMask") || w.contains("updateTransforms"))) {
                throw invalid_argument("Invalid value at '" + at +
                                       "': updateMask and updateTransforms go with update.");
            }
            if (const Json* c = member(w, "currentDocument"))
                pw.pre = precondition_of(*c, at + ".current_document");
            writes.push_back(std::move(pw));
        }
    }
    std::optional<Transaction> txn;
    if (const Json* t = member(request, "transaction")) {
        if (!t->is_string()) throw bad_transaction();
        txn = take_transaction(t->get<std::string>());
        if (!txn) throw bad_transaction();
        if (txn->read_only && !writes.empty())
            throw invalid_argument("Cannot modify entities in a read-only transaction.");
    }

    return {200, write([&](detail::Connection& w) {
                const std::int64_t now = next_time();
                if (txn) {
                    // Optimistic: every document the transaction read must be
                    // as it was read.
                    for (const auto& [path, version] : txn->reads) {
                        auto current = w.get(path);
                        if ((current ? current->update_us : 0) != version) throw aborted();
                    }
                }
                std::string results;
                for (const Parsed_write& pw : writes) {
                    if (!results.empty()) results += ',';
                    auto existing = w.get(pw.path);
                    check_precondition(pw.pre, existing, pw.name,
                                       pw.kind == Parsed_write::Kind::Delete
                                           ? "No document to delete: "
                                           : "No document to update: ");
                    if (pw.kind == Parsed_write::Kind::Delete) {
                        w.erase(pw.path);
                        results += "{}";
                        continue;
                    }
                    Json fields;
                    if (pw.kind == Parsed_write::Kind::Update && !pw.has_mask) {
                        fields = pw.fields;
                    } else {
                        fields = existing ? parse_stored(existing->fields) : Json::object();
                        for (const auto& p : pw.mask) {
                            if (const Json* v = detail::find_field(pw.fields, p)) {
                                detail::set_field(fields, p, *v);
                            } else {
                                detail::erase_field(fields, p);
                            }
                        }
                    }
                    Json transform_results = Json::array();
                    for (const auto& t : pw.transforms)
                        transform_results.push_back(apply_transform(fields, t, now));
                    detail::compact_fields(fields);
                    detail::check_document_size(pw.name, pw.path, fields);
                    detail::StoredDocument doc{pw.path, dump(fields), now, now};
                    if (existing && same_fields(existing->fields, doc.fields)) {
                        doc = *existing;
                    } else {
                        if (existing) doc.create_us = existing->create_us;
                        put(w, doc, fields);
                    }
                    results += "{\"updateTime\":" + time_text(doc.update_us);
                    if (!pw.transforms.empty())
                        results += ",\"transformResults\":" + dump(transform_results);
                    results += "}";
                }
                std::string out = "{";
                if (!writes.empty()) out += "\"writeResults\":[" + results + "],";
                return out + "\"commitTime\":" + time_text(now) + "}";
            })};
}

Response Service::Impl::begin(const Route&, const std::string& body) {
    Json request = parse_body(body);
    only_members(request, {"options"}, "");
    bool read_only = false;
    std::optional<std::int64_t> read_us;
    if (const Json* o = member(request, "options")) {
        only_members(*o, {"readOnly", "readWrite"}, "options");
        if (o->size() > 1) {
            throw invalid_argument(
                "Invalid JSON payload received. Oneof field 'mode' is already set.");
        }
        if (const Json* ro = member(*o, "readOnly")) {
            read_only = true;
            only_members(*ro, {"readTime"}, "options.read_only");
            if (const Json* rt = member(*ro, "readTime")) {
                read_us = parse_read_time(*rt, "options.read_only.read_time");
                check_read_time(read_us);
            }
        }
        if (const Json* rw = member(*o, "readWrite")) {
            only_members(*rw, {"retryTransaction"}, "options.read_write");
        }
    }
    return {200, "{\"transaction\":" + json_quoted(begin_transaction(read_only, read_us)) + "}"};
}

Response Service::Impl::rollback(const Route&, const std::string& body) {
    Json request = parse_body(body);
    only_members(request, {"transaction"}, "");
    const Json* t = member(request, "transaction");
    if (!t || !t->is_string() || !take_transaction(t->get<std::string>())) throw bad_transaction();
    return {200, "{}"};
}

Response Service::Impl::batch_get(const Route& r, const std::string& body) {
    Json request = parse_body(body);
    only_members(request, {"documents", "mask", "transaction", "newTransaction", "readTime"}, "");
    ReadConsistency rc = read_consistency(request, "");
    auto mask = mask_of(member(request, "mask"), "mask");
    std::vector<Hit> hits;
    if (const Json* docs = member(request, "documents")) {
        if (!docs->is_array())
            throw invalid_argument("Invalid value at 'documents': expected a list.");
        for (const Json& d : *docs) {
            if (!d.is_string())
                throw invalid_argument("Invalid value at 'documents' (TYPE_STRING).");
            hits.push_back({document_path(r, d.get<std::string>()), 0, 0});
        }
    }
    std::int64_t read_us = 0;
    {
        auto db = store->reader();
        Read_scope scope(*db);
        read_us = read_time();
        std::vector<std::pair<std::string, std::int64_t>> reads;
        for (Hit& h : hits) {
            auto row = db->get(h.path);
            h.update_us = row ? row->update_us : 0;
            reads.emplace_back(h.path, h.update_us);
        }
        record_reads(rc.transaction, reads);
    }
    const std::string read_time = ",\"readTime\":" + time_text(read_us);
    std::string extras = rc.began ? ",\"transaction\":" + json_quoted(rc.transaction) : "";
    if (hits.empty()) return {200, rc.began ? "[{" + extras.substr(1) + read_time + "}]" : "[]"};
    const std::string prefix = root(r) + "/";
    std::vector<std::string> names;
    for (const Hit& h : hits) names.push_back(prefix + h.path);
    Response out;
    out.stream = stream_documents(
        std::move(hits), prefix, mask,
        [names, read_time, extras, first = true](std::size_t i, const std::string* doc) mutable {
            std::string element =
                doc ? "{\"found\":" + *doc : "{\"missing\":" + json_quoted(names[i]);
            if (first) element += extras;
            first = false;
            return element + read_time + "}";
        },
        "[", "]");
    return out;
}

// Seed file: {"<collection path>": {"<document id>": {"<field>": <value>, ...}, ...}, ...}
void Service::Impl::load_seed(const std::string& file, const std::string& given) {
    std::string text = given;
    if (!file.empty()) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read the file");
        std::stringstream content;
        content << in.rdbuf();
        text = content.str();
    }
    Json seed = parse_body(text);
    detail::Connection& w = store->writer();
    for (auto c = seed.begin(); c != seed.end(); ++c) {
        std::vector<std::string> segments;
        std::stringstream parts(c.key());
        for (std::string s; std::getline(parts, s, '/');) segments.push_back(s);
        if (segments.empty() || segments.size() % 2 == 0 || c.key().back() == '/') {
            throw invalid_argument("collection path " + json_quoted(c.key()) +
                                   " is not a collection");
        }
        for (const auto& s : segments) check_id(s);
        if (!c.value().is_object())
            throw invalid_argument("collection " + json_quoted(c.key()) + " must be an object");
        for (auto d = c.value().begin(); d != c.value().end(); ++d) {
            check_id(d.key());
            const std::string path = c.key() + "/" + d.key();
            Json fields = detail::normalise_fields(d.value(), path);
            detail::check_document_size(path, path, fields);
            std::int64_t now = next_time();
            put(w, {path, dump(fields), now, now}, fields);
        }
    }
}

std::unique_ptr<Service> Service::open(const Options& options, std::string& error) {
    int readers = options.threads > 0
                      ? options.threads
                      : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    auto store = detail::Store::open(options.data_file, readers, error);
    if (!store) return nullptr;
    bool is_new = store->is_new();
    auto impl = std::make_unique<Impl>(options, std::move(store));
    try {
        impl->last_us = impl->store->writer().latest_update_us();
        impl->published_us = impl->last_us;
        if (is_new) {
            impl->load_seed(options.seed_file, options.seed_text);
            impl->store->writer().commit();
            impl->published_us = impl->last_us;
        }
    } catch (const std::exception& e) {
        if (is_new) impl->store->writer().rollback();
        error = "seed " + (options.seed_file.empty() ? std::string("text") : options.seed_file) +
                ": " + e.what();
        return nullptr;
    }
    return std::unique_ptr<Service>(new Service(std::move(impl)));
}

bool Service::import(const std::string& collection_path,
                     const std::vector<std::pair<std::string, std::string>>& documents,
                     std::string& error) {
    try {
        std::stringstream parts(collection_path);
        std::size_t count = 0;
        for (std::string s; std::getline(parts, s, '/'); ++count) check_id(s);
        if (count % 2 == 0 || collection_path.back() == '/')
            throw invalid_argument("not a collection path: " + json_quoted(collection_path));
        impl_->write([&](detail::Connection& w) {
            const std::int64_t now = impl_->next_time();
            for (const auto& [id, text] : documents) {
                check_id(id);
                const std::string path = collection_path + "/" + id;
                std::optional<Json> parsed = detail::parse_json(text, kMaxJsonDepth);
                if (!parsed) throw invalid_argument(path + ": the fields are not JSON");
                Json fields = detail::normalise_fields(*parsed, path);
                detail::check_document_size(path, path, fields);
                auto existing = w.get(path);
                impl_->put(w, {path, dump(fields), existing ? existing->create_us : now, now},
                           fields);
            }
            return 0;
        });
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Service::~Service() = default;

Response Service::handle(const Request& request) noexcept {
    try {
        Response out = impl_->handle(request);
        hand_back_memory();
        return out;
    } catch (const ApiError& e) {
        return {e.http, detail::error_body(e)};
    } catch (...) {
        return {
            500,
            R"({"error":{"code":500,"message":"Internal error encountered.","status":"INTERNAL"}})"};
    }
}

}  // namespace docstore
