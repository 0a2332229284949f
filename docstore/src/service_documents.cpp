// Single documents: get, patch, create and delete, with preconditions.
#include "service_impl.hpp"

namespace docstore {

using detail::ApiError;
using detail::FieldPath;
using detail::invalid_argument;
using detail::Json;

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
    if (fields == body.end()) return Json::object();
    Json out = detail::normalise_fields(*fields, "document.fields");
    detail::check_field_names(out, "document.fields");
    return out;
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
        rc.call = begin_call(rc.transaction);
        rc.read_us = transaction_read_time(rc.transaction);
        ++set;
    }
    if (const Json* o = member(request, "newTransaction")) {
        only_members(*o, {"readOnly", "readWrite"}, where + "new_transaction");
        bool read_only = o->contains("readOnly");
        std::optional<std::int64_t> read_us;
        std::string retry_of;
        if (read_only) {
            only_members((*o)["readOnly"], {"readTime"}, where + "new_transaction.read_only");
            if (const Json* rt = member((*o)["readOnly"], "readTime"))
                read_us = parse_read_time(*rt, "read_only.read_time");
        } else if (const Json* rw = member(*o, "readWrite")) {
            only_members(*rw, {"retryTransaction"}, where + "new_transaction.read_write");
            if (const Json* retry = member(*rw, "retryTransaction")) {
                if (!retry->is_string())
                    throw invalid_argument("Invalid value at '" + where +
                                           "new_transaction.read_write.retry_transaction' "
                                           "(TYPE_BYTES).");
                retry_of = retry->get<std::string>();
            }
        }
        rc.transaction = begin_transaction(read_only, read_us, retry_of);
        rc.call = begin_call(rc.transaction);
        rc.began = true;
        rc.read_us = transaction_read_time(rc.transaction);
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
    if (rc.locks()) lock_documents(rc.transaction, {path});
    std::optional<detail::StoredDocument> doc;
    {
        auto db = store->reader();
        Read_scope scope(*db);
        doc = rc.read_us ? db->get_at(path, read_time(rc.read_us)) : db->get(path);
    }
    record_reads(rc.transaction, {{path, doc ? doc->update_us : 0}});
    if (!doc) throw detail::not_found("Document " + json_quoted(name) + " not found.");
    return {200, document_json(name, masked(doc->fields, mask), doc->create_us, doc->update_us)};
}

Response Service::Impl::patch_document(const Route& r, const Params& params,
                                       const std::string& body) {
    const bool has_mask = params.has("updateMask.fieldPaths");
    auto update_mask = parse_mask(params, "updateMask.fieldPaths", "update_mask.field_paths");
    for (const auto& p : update_mask) detail::check_field_path(p, "update_mask.field_paths");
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
        erase(w, path, next_time());
        return 0;
    });
    return {200, "{}"};
}

}  // namespace docstore
