// The service's entry: routing a request to its call, the seed, opening.
#include "service_impl.hpp"

namespace docstore {

using detail::ApiError;
using detail::FieldPath;
using detail::invalid_argument;
using detail::Json;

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
                               verb == "rollback" || verb == "batchGet" || verb == "batchWrite";
        if (root_only && n != 0) throw unknown_route(m, request.path);
        params.allow({});
        if (verb == "runQuery") return run_query(route, request.body);
        if (verb == "runAggregationQuery") return run_aggregation(route, request.body);
        if (verb == "listCollectionIds") return list_collection_ids(route, request.body);
        if (verb == "commit") return commit(route, request.body);
        if (verb == "beginTransaction") return begin(route, request.body);
        if (verb == "rollback") return rollback(route, request.body);
        if (verb == "batchWrite") return batch_write(route, request.body);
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
            detail::check_field_names(fields, path);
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
    auto store = detail::Store::open(options.data_file, readers, options.scan_threads, error);
    if (!store) return nullptr;
    bool is_new = store->is_new();
    auto impl = std::make_unique<Impl>(options, std::move(store));
    try {
        detail::Connection& w = impl->store->writer();
        impl->last_us = w.latest_update_us();
        // A database from before versions were kept has none older than its
        // latest write.
        auto since = w.meta("history_since");
        if (!since) w.set_meta("history_since", *(since = is_new ? 0 : impl->last_us));
        impl->history_since = *since;
        if (is_new) {
            impl->load_seed(options.seed_file, options.seed_text);
            w.commit();
            // The seed into the database file now, while the server starts,
            // rather than when it closes: a first run quits as quickly as any.
            w.exec("PRAGMA wal_checkpoint(PASSIVE)");
        }
        impl->write_ended();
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
                detail::check_field_names(fields, path);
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
        // A scan past its budget leaves what it held free in this thread's arena.
        hand_back_memory();
        return {e.http, detail::error_body(e)};
    } catch (...) {
        hand_back_memory();
        return {
            500,
            R"({"error":{"code":500,"message":"Internal error encountered.","status":"INTERNAL"}})"};
    }
}

}  // namespace docstore
