// What the files of the service share: request parsing, the stored
// documents' JSON, transactions, and the service's state.
#pragma once

#include <malloc.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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

namespace svc {

// Deeper JSON than any valid request needs (20 levels of values, three
// JSON levels each, plus the query's own nesting).
constexpr int kMaxJsonDepth = 160;
constexpr std::size_t kMaxIdBytes = 1500;

inline std::int64_t wall_clock_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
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

inline bool valid_utf8(std::string_view s) {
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

inline std::string json_quoted(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

inline void check_id(const std::string& id) {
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

inline Params parse_params(std::string_view query) {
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

inline Route parse_route(std::string_view path) {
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
        "runQuery", "runAggregationQuery", "commit",    "beginTransaction", "rollback",
        "batchGet", "listCollectionIds",   "batchWrite"};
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

inline Json parse_body(const std::string& body) {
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

inline ApiError unknown_route(const std::string& method, const std::string& path) {
    return ApiError(
        404, "NOT_FOUND",
        "The requested URL " + path + " was not found on this server (" + method + ").");
}

struct Precondition {
    std::optional<bool> exists;
    std::optional<detail::Timestamp> update_time;
};

inline Precondition parse_precondition(const Params& params) {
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

inline std::vector<FieldPath> parse_mask(const Params& params, const std::string& name,
                                         const std::string& where) {
    std::vector<FieldPath> out;
    for (const auto& text : params.all(name)) out.push_back(detail::parse_field_path(text, where));
    return out;
}

inline std::string dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Bytes of stored documents parsed by this thread since memory was last
// handed back: the allocator keeps freed blocks of large parses per thread
// arena, which many concurrent large answers would otherwise leave behind.
inline thread_local std::size_t t_parsed_bytes = 0;
constexpr std::size_t kTrimAfterBytes = 8u << 20;

inline void hand_back_memory() {
    if (t_parsed_bytes < kTrimAfterBytes) return;
    t_parsed_bytes = 0;
    malloc_trim(0);
}

inline Json parse_stored(const std::string& text) {
    t_parsed_bytes += text.size();
    std::optional<Json> j = detail::parse_json(text, kMaxJsonDepth);
    return j && j->is_object() ? std::move(*j) : Json::object();
}

inline std::string document_json(const std::string& name, const std::string& fields,
                                 std::int64_t create_us, std::int64_t update_us) {
    std::string out = "{\"name\":" + json_quoted(name);
    if (fields != "{}") out += ",\"fields\":" + fields;
    out += ",\"createTime\":\"" + detail::format_micros(create_us) + "\",\"updateTime\":\"" +
           detail::format_micros(update_us) + "\"}";
    return out;
}

inline std::string masked(const std::string& fields, const std::vector<FieldPath>& mask) {
    if (mask.empty()) return fields;
    return dump(detail::project_fields(parse_stored(fields), mask));
}

// Same fields regardless of member order; kinds must match exactly.
inline bool same_fields(const std::string& a, const std::string& b) {
    return a == b ||
           nlohmann::json::parse(a, nullptr, false) == nlohmann::json::parse(b, nullptr, false);
}

inline std::string time_text(std::int64_t us) {
    std::string out = "\"";
    out += detail::format_micros(us);
    out += '"';
    return out;
}

inline const Json* member(const Json& j, const char* name) {
    auto it = j.find(name);
    return it == j.end() ? nullptr : &*it;
}

inline void only_members(const Json& j, std::initializer_list<const char*> names,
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

inline const std::string& text_member(const Json& j, const char* name, const std::string& where) {
    const Json* v = member(j, name);
    if (!v || !v->is_string()) {
        throw invalid_argument("Invalid value at '" + where + "." + name + "' (TYPE_STRING).");
    }
    return v->get_ref<const std::string&>();
}

inline std::int64_t int32_value(const Json& j, const std::string& where) {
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

inline std::vector<FieldPath> mask_of(const Json* mask, const std::string& where) {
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
inline int enum_value(const Json& j, std::initializer_list<const char*> names,
                      const std::string& where) {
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

inline ApiError aborted() {
    return ApiError(409, "ABORTED", "Too much contention on these documents. Please try again.");
}

// The numeric code of a status name, as a write status carries it.
inline int rpc_code(const std::string& status) {
    static const char* names[] = {"OK",
                                  "CANCELLED",
                                  "UNKNOWN",
                                  "INVALID_ARGUMENT",
                                  "DEADLINE_EXCEEDED",
                                  "NOT_FOUND",
                                  "ALREADY_EXISTS",
                                  "PERMISSION_DENIED",
                                  "RESOURCE_EXHAUSTED",
                                  "FAILED_PRECONDITION",
                                  "ABORTED",
                                  "OUT_OF_RANGE",
                                  "UNIMPLEMENTED",
                                  "INTERNAL",
                                  "UNAVAILABLE",
                                  "DATA_LOSS",
                                  "UNAUTHENTICATED"};
    for (int i = 0; i < static_cast<int>(std::size(names)); ++i) {
        if (status == names[i]) return i;
    }
    return 2;
}

inline ApiError bad_transaction() {
    return invalid_argument("The referenced transaction has expired or is no longer valid.");
}

inline std::string b64(const std::string& bytes) {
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
inline bool is_integer(const Json& v) {
    return v.begin().key() == "integerValue";
}
inline bool is_number(const Json& v) {
    return is_integer(v) || v.begin().key() == "doubleValue";
}
inline std::int64_t integer_of(const Json& v) {
    return std::strtoll(v.begin().value().get_ref<const std::string&>().c_str(), nullptr, 10);
}
inline double double_of(const Json& v) {
    if (is_integer(v)) return static_cast<double>(integer_of(v));
    const Json& d = v.begin().value();
    if (d.is_number()) return d.get<double>();
    const auto& s = d.get_ref<const std::string&>();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    return s == "Infinity" ? HUGE_VAL : -HUGE_VAL;
}
inline Json integer_json(std::int64_t n) {
    Json v = Json::object();
    v["integerValue"] = std::to_string(n);
    return v;
}
inline Json double_json(double d) {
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
inline Json null_json() {
    return Json::parse(R"({"nullValue":null})");
}

struct Field_transform {
    enum class Op { ServerTime, Increment, Maximum, Minimum, Append, Remove } op = Op::ServerTime;
    FieldPath path;
    Json value;
};

struct Parsed_write {
    enum class Kind { Update, Delete, Transform, Verify } kind = Kind::Update;
    std::string path, name;
    Json fields;
    bool has_mask = false;
    std::vector<FieldPath> mask;
    std::vector<Field_transform> transforms;
    Precondition pre;
};

// A query a read-write transaction ran: it must answer the same at commit,
// so that what it found (or that it found nothing) still holds.
struct Query_guard {
    std::string parent, prefix;
    detail::Query query;
    std::int64_t read_us = 0;
    std::vector<std::pair<std::string, std::int64_t>> found;  // path, update time; in order
};

struct Transaction {
    bool read_only = false;
    std::optional<std::int64_t> read_us;                  // a read-only transaction's read time
    std::unordered_map<std::string, std::int64_t> reads;  // path -> update time (0: absent)
    std::vector<Query_guard> guards;
    std::size_t guarded = 0;  // documents the guards hold
    std::chrono::steady_clock::time_point expires;
    // Locks of a read-write transaction. Its age is given with its first
    // lock (or kept from the transaction it retries); the older of two
    // wins a lock, the younger waits or, holding it, is aborted ("wounded":
    // its locks go, and its next call answers ABORTED). So no two ever wait
    // for each other.
    std::int64_t age = 0;  // 0: none yet; smaller is older
    std::vector<std::string> locks;
    bool wounded = false;
    bool committing = false;  // past this, it is never wounded
    int calls = 0;            // its requests under way
    std::chrono::steady_clock::time_point last_active;
};

constexpr std::size_t kMaxWrites = 500;  // in one commit or batch write
// Reads may ask for any time within the last hour; versions are kept a while
// longer, for answers still streaming.
constexpr std::int64_t kReadTimeReachUs = 3600'000'000;
constexpr std::int64_t kHistoryKeptUs = kReadTimeReachUs + 600'000'000;
constexpr int kPruneBatch = 1000;  // old versions dropped per write at most
constexpr std::size_t kMaxChangedCollections = 4096;
constexpr std::size_t kMaxTransactions = 10000;
constexpr std::size_t kMaxTransactionReads = 20000;
constexpr auto kTransactionLife = std::chrono::seconds(270);
// Runs of a read-write transaction's query that waited for a lock on what it
// found; past them, its commit checks that nothing changed.
constexpr int kQueryLockAttempts = 3;
// Documents read per batch while an answer streams, so that a reader
// connection is never held while a slow client takes the bytes.
constexpr std::size_t kStreamBatchBytes = 1u << 20;
constexpr std::size_t kStreamBatchDocuments = 256;

// Ends a read transaction, whatever happens.
struct Read_scope {
    detail::Connection& db;
    explicit Read_scope(detail::Connection& c) : db(c) { db.begin_read(); }
    ~Read_scope() { db.rollback(); }
};

inline ApiError deadline_exceeded() {
    return ApiError(504, "DEADLINE_EXCEEDED",
                    "The query visits too many documents to finish in time; use an index or a "
                    "narrower query.");
}

inline ApiError resource_exhausted() {
    return ApiError(429, "RESOURCE_EXHAUSTED",
                    "The query holds too many documents to sort them; add a limit or an order "
                    "an index serves.");
}

// Thrown by a read on a point reader that turns out to visit many rows.
struct Needs_scan {};

// Rows a read may visit on a point reader before it moves to a scanner.
constexpr std::int64_t kLightRows = 1000;

// What a read of many documents may spend: rows visited before it moves to
// a scanner (when light_rows >= 0), time, and bytes of documents held.
struct Scan_budget {
    std::int64_t light_rows = -1;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::size_t max_held = std::numeric_limits<std::size_t>::max();
    std::int64_t rows = 0;
    std::size_t held = 0;

    void row() {
        ++rows;
        if (light_rows >= 0 && rows > light_rows) throw Needs_scan{};
        if ((rows & 255) == 0 && std::chrono::steady_clock::now() > deadline)
            throw deadline_exceeded();
    }
    void hold(std::size_t bytes) {
        held += bytes;
        if (held > max_held) throw resource_exhausted();
    }
};

// Where a read hands the documents it admits instead of keeping them.
using Candidate_sink = std::function<void(const detail::Candidate&)>;

}  // namespace svc

using namespace svc;

struct Service::Impl {
    using Transactions = std::unordered_map<std::string, Transaction>;
    Options options;
    std::unique_ptr<detail::Store> store;
    std::mutex write_mutex;  // one writer; also guards changed_us
    // Collection id -> the latest time a document in such a collection changed.
    std::unordered_map<std::string, std::int64_t> changed_us;
    std::mutex clock_mutex;          // guards the three times below
    std::int64_t last_us = 0;        // the latest time given to a write
    std::int64_t pending_us = 0;     // the first time of the write being committed, or 0
    std::int64_t max_read_us = 0;    // the latest read time handed out
    std::int64_t history_since = 0;  // versions are kept from this time on
    std::mutex txn_mutex;            // guards the transactions and their locks
    Transactions txns;
    // Document path -> the read-write transaction that holds its lock.
    std::unordered_map<std::string, std::string> lock_holders;
    // Document path -> the ages of the transactions waiting for its lock.
    std::unordered_map<std::string, std::multiset<std::int64_t>> lock_waiters;
    std::condition_variable locks_changed;  // a lock freed, a transaction ended or went idle
    std::int64_t last_age = 0;
    // Ages of transactions that ended without committing, for their retries.
    std::unordered_map<std::string, std::pair<std::int64_t, std::chrono::steady_clock::time_point>>
        retired_ages;
    std::mutex random_mutex;
    std::mt19937_64 random{std::random_device{}()};

    Impl(Options o, std::unique_ptr<detail::Store> s)
        : options(std::move(o)), store(std::move(s)) {}

    // Strictly increasing, so two writes never share an update time, and
    // later than every read time handed out, so no read misses a write at
    // or before its time.
    std::int64_t next_time() {
        std::lock_guard lock(clock_mutex);
        last_us = std::max({wall_clock_us(), last_us + 1, max_read_us + 1});
        if (!pending_us) pending_us = last_us;
        return last_us;
    }
    void write_ended() {
        std::lock_guard lock(clock_mutex);
        pending_us = 0;
    }
    // A time at which every read sees the same documents: before the write
    // being committed, whose rows may or may not be visible yet.
    std::int64_t read_time() {
        std::lock_guard lock(clock_mutex);
        std::int64_t t = pending_us ? pending_us - 1 : std::max(wall_clock_us(), last_us);
        max_read_us = std::max(max_read_us, t);
        return t;
    }
    // Whether a write was given a time after `read_us`.
    bool written_since(std::int64_t read_us) {
        std::lock_guard lock(clock_mutex);
        return last_us > read_us;
    }
    // The time a read asked for, or now; a time in the future reads now.
    std::int64_t read_time(std::optional<std::int64_t> asked) {
        std::int64_t now = read_time();
        return asked ? std::min(*asked, now) : now;
    }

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
        changed(doc.path, doc.update_us);
    }
    void erase(detail::Connection& w, const std::string& path, std::int64_t now) {
        if (w.erase(path, now)) changed(path, now);
    }
    void changed(const std::string& path, std::int64_t at) {
        auto end = path.rfind('/');
        auto start = path.rfind('/', end - 1);
        std::string collection = path.substr(start == std::string::npos ? 0 : start + 1,
                                             end - (start == std::string::npos ? 0 : start + 1));
        changed_us[collection] = at;
        if (changed_us.size() > kMaxChangedCollections) {
            // Older than any open transaction's reads: forgetting them is safe.
            const std::int64_t before =
                at -
                std::chrono::duration_cast<std::chrono::microseconds>(kTransactionLife).count() -
                60'000'000;
            for (auto it = changed_us.begin(); it != changed_us.end();)
                it = it->second < before ? changed_us.erase(it) : std::next(it);
        }
    }

    // Optimistic: every document the transaction read must be as it was
    // read, and every query it ran must find the same documents, unless no
    // collection of its kind changed since.
    void validate_reads(detail::Connection& w, const Transaction& txn) {
        for (const auto& [path, version] : txn.reads) {
            auto current = w.get(path);
            if ((current ? current->update_us : 0) != version) throw aborted();
        }
        for (const Query_guard& g : txn.guards) {
            // A query without a collection id reads every collection below.
            auto it = changed_us.find(g.query.collection);
            if (!g.query.collection.empty() && (it == changed_us.end() || it->second <= g.read_us))
                continue;
            Scan_budget budget = scan_budget();
            auto now =
                candidates(w, g.parent, g.prefix, g.query, detail::referenced_fields(g.query),
                           std::numeric_limits<std::int64_t>::max(), nullptr, &budget);
            detail::QueryResult result = detail::run_query(g.query, now);
            if (result.documents.size() != g.found.size()) throw aborted();
            for (std::size_t i = 0; i < g.found.size(); ++i) {
                if (result.documents[i]->path != g.found[i].first ||
                    result.documents[i]->update_us != g.found[i].second)
                    throw aborted();
            }
        }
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
            w.prune_history(wall_clock_us() - kHistoryKeptUs, kPruneBatch);
            w.commit();
            write_ended();
            return result;
        } catch (...) {
            w.rollback();
            write_ended();
            throw;
        }
    }

    // ---- transactions (service_transactions.cpp) ----
    // Begins one; a read-write retry of `retry_of` keeps its age.
    std::string begin_transaction(bool read_only, std::optional<std::int64_t> read_us,
                                  const std::string& retry_of = "");
    // A request of transaction `id` under way: while one is, the transaction
    // is not idle. Fails for an unknown, expired or aborted transaction.
    class Call_scope {
      public:
        Call_scope() = default;
        Call_scope(Impl* impl, std::string id) : impl_(impl), id_(std::move(id)) {}
        Call_scope(Call_scope&& o) noexcept
            : impl_(std::exchange(o.impl_, nullptr)), id_(std::move(o.id_)) {}
        Call_scope& operator=(Call_scope&& o) noexcept {
            if (this != &o) {
                end();
                impl_ = std::exchange(o.impl_, nullptr);
                id_ = std::move(o.id_);
            }
            return *this;
        }
        ~Call_scope() { end(); }

      private:
        void end() {
            if (impl_) impl_->end_call(id_);
            impl_ = nullptr;
        }
        Impl* impl_ = nullptr;
        std::string id_;
    };
    Call_scope begin_call(const std::string& id);
    void end_call(const std::string& id);
    std::optional<std::int64_t> transaction_read_time(const std::string& id);
    void record_reads(const std::string& id,
                      const std::vector<std::pair<std::string, std::int64_t>>& reads);
    // Records the documents a query found in a read-write transaction, and
    // the query, to run again at commit.
    void record_query(const std::string& id, const std::string& parent, const std::string& prefix,
                      const detail::Query& query, std::int64_t read_us,
                      const std::vector<std::pair<std::string, std::int64_t>>& found);
    // Locks `paths` for read-write transaction `id` (nothing for another),
    // waiting while older transactions hold them; true when it waited.
    bool lock_documents(const std::string& id, const std::vector<std::string>& paths);
    // The transaction as its commit checks it; from now on it can no longer
    // be aborted by others. Ends it, and throws, when it already was.
    Transaction start_commit(const std::string& id);
    // Ends a transaction and frees its locks; `retry` keeps its age for a
    // retry. False when it was unknown.
    bool end_transaction(const std::string& id, bool retry);

    // Under txn_mutex.
    // The transaction for a call: 400 when unknown, expired or committing,
    // ABORTED (ending it) when it was wounded.
    Transaction& usable_locked(const std::string& id);
    void end_locked(Transactions::iterator it, bool retry);
    void wound_locked(Transactions::iterator it);

    // The transaction a read runs in: "transaction" (an id), or
    // "newTransaction" (options) that begins one; empty when neither.
    struct ReadConsistency {
        std::string transaction;
        bool began = false;
        std::optional<std::int64_t> read_us;
        Call_scope call;
        // A read-write transaction's reads lock what they read.
        bool locks() const { return !transaction.empty() && !read_us; }
    };
    ReadConsistency read_consistency(const Json& request, const std::string& where);
    // Locks the documents a read-write transaction's query found; true when
    // it waited, so that they may have changed since.
    // Locks what a query read at `read_us` found; true when the query must
    // run again: it waited, or a write landed since its snapshot, which it
    // would otherwise hold the locks of unseen.
    bool lock_found(const ReadConsistency& rc, const detail::QueryResult& result,
                    std::int64_t read_us);
    std::optional<std::int64_t> parse_read_time(const Json& value, const std::string& where);
    void check_read_time(std::optional<std::int64_t> read_us) const {
        if (read_us && (*read_us < wall_clock_us() - kReadTimeReachUs || *read_us < history_since))
            throw failed_precondition_error("The requested snapshot version is too old.");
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
    Response batch_write(const Route& r, const std::string& body);
    std::vector<Parsed_write> parse_writes(const Route& r, const Json* list);
    // Applies one parsed write at `now` and answers its write result.
    std::string apply_write(detail::Connection& w, const Parsed_write& pw, std::int64_t now);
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
    // What a query read, and which indexes, as the service's explain shows it.
    struct Scan_stats {
        std::int64_t entries = 0, documents = 0;
        std::vector<std::string> indexes;  // e.g. "(n ASC, __name__ ASC)"
        bool group = false;                // a collection group's indexes
    };
    struct Collected {
        std::vector<detail::Candidate> candidates;
        detail::QueryResult result;
        std::int64_t read_us = 0;
        Scan_stats stats;
    };
    Collected collect(const std::string& parent, const std::string& prefix, const detail::Query& q,
                      const std::vector<FieldPath>& keep, std::int64_t read_us);
    void check_name_values(const Route& r, const detail::Query& q) const;
    // The documents as they were at `read_us` that the query's plan yields
    // and the query admits, within `budget`; handed to `sink` instead when
    // one is given.
    std::vector<detail::Candidate> candidates(detail::Connection& db, const std::string& parent,
                                              const std::string& prefix, const detail::Query& q,
                                              const std::vector<FieldPath>& keep,
                                              std::int64_t read_us, Scan_stats* stats = nullptr,
                                              Scan_budget* budget = nullptr,
                                              const Candidate_sink* sink = nullptr);
    Scan_budget scan_budget() const {
        Scan_budget budget;
        budget.deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(std::max(1, options.scan_timeout_ms));
        budget.max_held = options.scan_memory_bytes;
        return budget;
    }
    // Runs `body(connection, budget)` on a reader with a small budget of
    // rows; past it, again from the start on a scanning reader with the
    // scan budget.
    template <typename F>
    auto read_plan(F&& body) {
        try {
            Scan_budget light;
            light.light_rows = kLightRows;
            auto db = store->reader();
            Read_scope scope(*db);
            return body(*db, light);
        } catch (const Needs_scan&) {
        }
        Scan_budget budget = scan_budget();
        auto db = store->scanner(budget.deadline);
        if (!db) throw deadline_exceeded();
        Read_scope scope(**db);
        return body(**db, budget);
    }
    // The number of documents a count of `q` gives, read from the indexes
    // alone when they answer it exactly and nothing changed since `read_us`.
    std::optional<std::int64_t> exact_count(detail::Connection& db, const std::string& parent,
                                            const detail::Query& q, std::int64_t read_us,
                                            Scan_stats& stats);
    // Streams documents of `hits` as they were at `read_us`, read again in
    // batches, as `piece(i, document JSON)`.
    Response::StreamFn stream_documents(
        std::vector<Hit> hits, std::string prefix, std::vector<FieldPath> select,
        std::function<std::string(std::size_t, const std::string*)> piece, std::string head,
        std::string tail, std::int64_t read_us);
};

namespace svc {

inline Precondition precondition_of(const Json& j, const std::string& where) {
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

inline Field_transform transform_of(const Json& j, const std::string& where) {
    only_members(j,
                 {"fieldPath", "setToServerValue", "increment", "maximum", "minimum",
                  "appendMissingElements", "removeAllFromArray"},
                 where);
    Field_transform t;
    t.path = detail::parse_field_path(text_member(j, "fieldPath", where), where + ".field_path");
    detail::check_field_path(t.path, where + ".field_path");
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

inline std::vector<Json> array_elements(const Json* value) {
    std::vector<Json> out;
    if (!value || value->begin().key() != "arrayValue") return out;
    const Json& inner = value->begin().value();
    if (auto v = inner.find("values"); v != inner.end()) out.assign(v->begin(), v->end());
    return out;
}

inline bool contains_value(const std::vector<Json>& values, const Json& v) {
    return std::any_of(values.begin(), values.end(),
                       [&](const Json& e) { return detail::compare_values(e, v) == 0; });
}

inline Json array_json(const std::vector<Json>& values) {
    Json inner = Json::object();
    if (!values.empty()) inner["values"] = values;
    Json out = Json::object();
    out["arrayValue"] = std::move(inner);
    return out;
}

// Applies one transform to `fields` and returns its transform result.
inline Json apply_transform(Json& fields, const Field_transform& t, std::int64_t now_us) {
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

inline std::vector<Field_transform> transforms_of(const Json* list, const std::string& where) {
    std::vector<Field_transform> out;
    if (!list) return out;
    if (!list->is_array())
        throw invalid_argument("Invalid value at '" + where + "': expected a list.");
    std::size_t i = 0;
    for (const Json& t : *list)
        out.push_back(transform_of(t, where + "[" + std::to_string(i++) + "]"));
    return out;
}

inline std::vector<std::string> split_order_by(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) out.push_back(part);
    return out;
}

}  // namespace svc

}  // namespace docstore
