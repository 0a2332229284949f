#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <unordered_map>

#include "docstore/server.hpp"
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
constexpr std::size_t kMaxCachedDocuments = 100000;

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

std::string quoted(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void check_id(const std::string& id) {
    bool reserved =
        id.size() >= 4 && id.compare(0, 2, "__") == 0 && id.compare(id.size() - 2, 2, "__") == 0;
    if (id.empty() || id == "." || id == ".." || reserved || id.size() > kMaxIdBytes ||
        !valid_utf8(id) || id.find('/') != std::string::npos) {
        throw invalid_argument("Resource id " + quoted(id) + " is invalid" +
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
            "key",          "alt",         "prettyPrint",     "$.xgafv",    "quotaUser", "callback",
            "access_token", "oauth_token", "upload_protocol", "uploadType", "fields"};
        for (const auto& item : items) {
            const std::string& k = item.first;
            bool known =
                std::any_of(std::begin(standard), std::end(standard),
                            [&](const char* s) { return k == s; }) ||
                std::any_of(names.begin(), names.end(), [&](const char* s) { return k == s; });
            if (!known) {
                throw invalid_argument("Invalid JSON payload received. Unknown name " + quoted(k) +
                                       ": Cannot bind query parameter. Field " + quoted(k) +
                                       " could not be found in request message.");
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
    bool run_query = false;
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
    constexpr std::string_view verb = ":runQuery";
    if (last.size() >= verb.size() && last.substr(last.size() - verb.size()) == verb) {
        r.run_query = true;
        last.remove_suffix(verb.size());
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
    Json j = Json::parse(body, nullptr, false);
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
                                   quoted(*e));
        }
        p.exists = *e == "true";
    }
    if (const std::string* t = params.one("currentDocument.updateTime")) {
        p.update_time = detail::parse_timestamp(*t);
        if (!p.update_time) {
            throw invalid_argument(
                "Invalid value at 'current_document.update_time' (type.googleapis.com/"
                "google.protobuf.Timestamp), " +
                quoted(*t));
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

struct Service::Impl {
    Options options;
    std::mutex mutex;
    detail::Store store;
    std::int64_t last_us = 0;
    std::mt19937_64 random{std::random_device{}()};
    // Parsed fields by document path and update time: queries read every
    // document of a collection, and parsing dominates their cost.
    std::unordered_map<std::string, std::pair<std::int64_t, std::shared_ptr<const Json>>>
        parsed_cache;

    Impl(Options o, detail::Store s) : options(std::move(o)), store(std::move(s)) {}

    // Strictly increasing, so two writes never share an update time.
    std::int64_t next_time() {
        last_us = std::max(wall_clock_us(), last_us + 1);
        return last_us;
    }
    std::int64_t read_time() { return std::max(wall_clock_us(), last_us); }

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

    Response handle(const Request& request);
    void check_api_key(const Request& request, const Params& params) const;
    Response get_document(const Route& r, const Params& params);
    Response list_documents(const Route& r, const Params& params);
    Response patch_document(const Route& r, const Params& params, const std::string& body);
    Response create_document(const Route& r, const Params& params, const std::string& body);
    Response delete_document(const Route& r, const Params& params);
    Response run_query(const Route& r, const std::string& body);
    void check_precondition(const Precondition& p,
                            const std::optional<detail::StoredDocument>& existing,
                            const std::string& name, const char* missing_message) const;
    Json document_fields(const Json& body) const;
    void load_seed(const std::string& file, const std::string& text);

    std::vector<std::shared_ptr<const Json>> cached_fields(
        const std::vector<detail::StoredDocument>& rows) {
        std::vector<std::shared_ptr<const Json>> out(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto it = parsed_cache.find(rows[i].path);
            if (it != parsed_cache.end() && it->second.first == rows[i].update_us)
                out[i] = it->second.second;
        }
        return out;
    }
    void remember_fields(const std::vector<detail::StoredDocument>& rows,
                         const std::vector<std::shared_ptr<const Json>>& parsed) {
        if (parsed_cache.size() > kMaxCachedDocuments) parsed_cache.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto& entry = parsed_cache[rows[i].path];
            if (!entry.second || entry.first < rows[i].update_us)
                entry = {rows[i].update_us, parsed[i]};
        }
    }
    void put(const detail::StoredDocument& doc) {
        store.put(doc);
        parsed_cache.erase(doc.path);
    }
    void erase(const std::string& path) {
        store.erase(path);
        parsed_cache.erase(path);
    }
};

namespace {

std::string document_json(const std::string& name, const std::string& fields,
                          std::int64_t create_us, std::int64_t update_us) {
    std::string out = "{\"name\":" + quoted(name);
    if (fields != "{}") out += ",\"fields\":" + fields;
    out += ",\"createTime\":\"" + detail::format_micros(create_us) + "\",\"updateTime\":\"" +
           detail::format_micros(update_us) + "\"}";
    return out;
}

std::string dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parse_stored(const std::string& text) {
    Json j = Json::parse(text, nullptr, false);
    return j.is_object() ? j : Json::object();
}

std::string masked(const std::string& fields, const std::vector<FieldPath>& mask) {
    if (mask.empty()) return fields;
    return dump(detail::project_fields(parse_stored(fields), mask));
}

// Same fields regardless of member order; kinds must match exactly.
bool same_fields(const std::string& a, const std::string& b) {
    return nlohmann::json::parse(a, nullptr, false) == nlohmann::json::parse(b, nullptr, false);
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

    if (route.run_query) {
        if (m != "POST" || n % 2 != 0) throw unknown_route(m, request.path);
        params.allow({});
        return run_query(route, request.body);
    }
    if (n == 0) throw unknown_route(m, request.path);
    if (n % 2 == 0) {
        if (m == "GET" || m == "HEAD") {
            params.allow({"mask.fieldPaths"});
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
            params.allow({"pageSize", "pageToken", "mask.fieldPaths"});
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
            throw invalid_argument("Invalid JSON payload received. Unknown name " + quoted(k) +
                                   " at 'document': Cannot find field.");
        }
    }
    auto fields = body.find("fields");
    return fields == body.end() ? Json::object()
                                : detail::normalise_fields(*fields, "document.fields");
}

Response Service::Impl::get_document(const Route& r, const Params& params) {
    auto mask = parse_mask(params, "mask.fieldPaths", "mask.field_paths");
    const std::string path = join(r.segments, r.segments.size());
    const std::string name = root(r) + "/" + path;
    std::optional<detail::StoredDocument> doc;
    {
        std::lock_guard lock(mutex);
        doc = store.get(path);
    }
    if (!doc) throw detail::not_found("Document " + quoted(name) + " not found.");
    return {200, document_json(name, masked(doc->fields, mask), doc->create_us, doc->update_us)};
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
        throw invalid_argument("Invalid value at 'page_size' (TYPE_INT32), " + quoted(*s));
    }
    if (const std::string* t = params.one("pageToken"); t && !t->empty() && !whole(*t, offset)) {
        throw invalid_argument("Invalid page token.");
    }
    const std::string parent = join(r.segments, r.segments.size() - 1);
    std::vector<detail::StoredDocument> rows;
    {
        std::lock_guard lock(mutex);
        rows = store.collection(parent, r.segments.back(), false);
    }
    Json docs = Json::array();
    std::size_t end = rows.size();
    if (page_size > 0) end = std::min(end, static_cast<std::size_t>(offset + page_size));
    std::string out = "{";
    if (static_cast<std::size_t>(offset) < end) {
        out += "\"documents\":[";
        for (std::size_t i = static_cast<std::size_t>(offset); i < end; ++i) {
            if (i != static_cast<std::size_t>(offset)) out += ',';
            out += document_json(root(r) + "/" + rows[i].path, masked(rows[i].fields, mask),
                                 rows[i].create_us, rows[i].update_us);
        }
        out += "]";
        if (end < rows.size()) out += ",\"nextPageToken\":\"" + std::to_string(end) + "\"";
    }
    return {200, out + "}"};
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

    std::lock_guard lock(mutex);
    auto existing = store.get(path);
    check_precondition(pre, existing, name, "No document to update: ");
    Json fields;
    if (has_mask) {
        // Masked paths take the body's value, or go when the body lacks them;
        // everything else stays as stored.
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
    detail::StoredDocument doc{path, dump(fields), 0, 0};
    if (existing && same_fields(existing->fields, doc.fields)) {
        // A write that changes nothing keeps the previous update time.
        doc = *existing;
    } else {
        doc.update_us = next_time();
        doc.create_us = existing ? existing->create_us : doc.update_us;
        put(doc);
    }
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
    }
    std::lock_guard lock(mutex);
    if (id.empty()) {
        static const char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::uniform_int_distribution<int> pick(0, 61);
        for (int i = 0; i < 20; ++i) id += alphabet[pick(random)];
    }
    const std::string path = join(r.segments, r.segments.size()) + "/" + id;
    const std::string name = root(r) + "/" + path;
    if (store.get(path)) throw detail::already_exists("Document already exists: " + name);
    detail::check_document_size(name, path, fields);
    detail::StoredDocument doc{path, dump(fields), 0, 0};
    doc.create_us = doc.update_us = next_time();
    put(doc);
    return {200, document_json(name, masked(doc.fields, mask), doc.create_us, doc.update_us)};
}

Response Service::Impl::delete_document(const Route& r, const Params& params) {
    Precondition pre = parse_precondition(params);
    const std::string path = join(r.segments, r.segments.size());
    const std::string name = root(r) + "/" + path;
    std::lock_guard lock(mutex);
    if (pre.exists || pre.update_time)
        check_precondition(pre, store.get(path), name, "No document to delete: ");
    erase(path);
    return {200, "{}"};
}

Response Service::Impl::run_query(const Route& r, const std::string& body) {
    Json request = parse_body(body);
    for (auto it = request.begin(); it != request.end(); ++it) {
        const std::string& k = it.key();
        if (k == "structuredQuery") continue;
        if (k == "transaction" || k == "newTransaction" || k == "readTime" ||
            k == "explainOptions" || k == "structuredAggregationQuery") {
            throw invalid_argument("'" + k + "' is not supported by this server.");
        }
        throw invalid_argument("Invalid JSON payload received. Unknown name " + quoted(k) +
                               ": Cannot find field.");
    }
    auto sq = request.find("structuredQuery");
    if (sq == request.end()) throw invalid_argument("The request needs a structuredQuery.");
    detail::Query query = detail::parse_query(*sq);

    const std::string parent = join(r.segments, r.segments.size());
    const std::string prefix = root(r) + "/";
    std::vector<detail::StoredDocument> rows;
    std::vector<std::shared_ptr<const Json>> parsed;
    std::int64_t read_us;
    {
        std::lock_guard lock(mutex);
        rows = store.collection(parent, query.collection, query.all_descendants);
        read_us = read_time();
        parsed = cached_fields(rows);
    }
    // Parse what the cache lacks outside the lock, then remember it.
    bool missed = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (parsed[i]) continue;
        parsed[i] = std::make_shared<const Json>(parse_stored(rows[i].fields));
        missed = true;
    }
    if (missed) {
        std::lock_guard lock(mutex);
        remember_fields(rows, parsed);
    }
    std::vector<detail::Candidate> candidates;
    candidates.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        candidates.push_back(
            {prefix + rows[i].path, parsed[i], rows[i].create_us, rows[i].update_us});
    }
    detail::QueryResult result = detail::run_query(query, candidates);

    const std::string read_time_text = "\"" + detail::format_micros(read_us) + "\"";
    const std::string skipped =
        result.skipped > 0 ? ",\"skippedResults\":" + std::to_string(result.skipped) : "";
    if (result.documents.empty()) return {200, "[{\"readTime\":" + read_time_text + skipped + "}]"};
    std::string out = "[";
    bool first = true;
    for (const detail::Candidate* c : result.documents) {
        if (!first) out += ',';
        std::string fields = query.select.empty()
                                 ? dump(*c->fields)
                                 : dump(detail::project_fields(*c->fields, query.select));
        out += "{\"document\":" + document_json(c->name, fields, c->create_us, c->update_us) +
               ",\"readTime\":" + read_time_text + (first ? skipped : "") + "}";
        first = false;
    }
    return {200, out + "]"};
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
    for (auto c = seed.begin(); c != seed.end(); ++c) {
        std::vector<std::string> segments;
        std::stringstream parts(c.key());
        for (std::string s; std::getline(parts, s, '/');) segments.push_back(s);
        if (segments.empty() || segments.size() % 2 == 0 || c.key().back() == '/') {
            throw invalid_argument("collection path " + quoted(c.key()) + " is not a collection");
        }
        for (const auto& s : segments) check_id(s);
        if (!c.value().is_object())
            throw invalid_argument("collection " + quoted(c.key()) + " must be an object");
        for (auto d = c.value().begin(); d != c.value().end(); ++d) {
            check_id(d.key());
            Json fields = detail::normalise_fields(d.value(), c.key() + "/" + d.key());
            detail::check_document_size(c.key() + "/" + d.key(), c.key() + "/" + d.key(), fields);
            std::int64_t now = next_time();
            put({c.key() + "/" + d.key(), dump(fields), now, now});
        }
    }
}

std::unique_ptr<Service> Service::open(const Options& options, std::string& error) {
    auto store = detail::Store::open(options.data_file, error);
    if (!store) return nullptr;
    bool is_new = store->is_new();
    auto impl = std::make_unique<Impl>(options, std::move(*store));
    try {
        impl->last_us = impl->store.latest_update_us();
        if (is_new) {
            impl->load_seed(options.seed_file, options.seed_text);
            impl->store.commit();
        }
    } catch (const std::exception& e) {
        if (is_new) impl->store.rollback();
        error = "seed " + (options.seed_file.empty() ? std::string("text") : options.seed_file) +
                ": " + e.what();
        return nullptr;
    }
    return std::unique_ptr<Service>(new Service(std::move(impl)));
}

Service::Service(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Service::~Service() = default;

Response Service::handle(const Request& request) noexcept {
    try {
        return impl_->handle(request);
    } catch (const ApiError& e) {
        return {e.http, detail::error_body(e)};
    } catch (...) {
        return {
            500,
            R"({"error":{"code":500,"message":"Internal error encountered.","status":"INTERNAL"}})"};
    }
}

}  // namespace docstore
