// Writes: commit with transforms and preconditions, transactions, batchGet.
#include "service_impl.hpp"

namespace docstore {

using detail::ApiError;
using detail::FieldPath;
using detail::invalid_argument;
using detail::Json;

// ---- writes and transactions ----

std::vector<Parsed_write> Service::Impl::parse_writes(const Route& r, const Json* list) {
    std::vector<Parsed_write> writes;
    if (!list) return writes;
    if (!list->is_array()) throw invalid_argument("Invalid value at 'writes': expected a list.");
    if (list->size() > kMaxWrites) {
        throw invalid_argument("Invalid value at 'writes': a request may hold at most " +
                               std::to_string(kMaxWrites) + " writes.");
    }
    std::size_t i = 0;
    for (const Json& w : *list) {
        const std::string at = "writes[" + std::to_string(i++) + "]";
        only_members(w,
                     {"update", "delete", "transform", "verify", "updateMask", "updateTransforms",
                      "currentDocument"},
                     at);
        Parsed_write pw;
        int kinds = 0;
        if (const Json* u = member(w, "update")) {
            ++kinds;
            if (!u->is_object()) throw invalid_argument("Invalid value at '" + at + ".update'.");
            pw.name = text_member(*u, "name", at + ".update");
            pw.path = document_path(r, pw.name);
            pw.fields = document_fields(*u);
            if (const Json* m = member(w, "updateMask")) {
                pw.has_mask = true;
                pw.mask = mask_of(m, at + ".update_mask");
                for (const auto& p : pw.mask)
                    detail::check_field_path(p, at + ".update_mask.field_paths");
            }
            pw.transforms = transforms_of(member(w, "updateTransforms"), at + ".update_transforms");
        }
        if (const Json* d = member(w, "delete")) {
            ++kinds;
            if (!d->is_string()) throw invalid_argument("Invalid value at '" + at + ".delete'.");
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
            pw.transforms =
                transforms_of(member(*t, "fieldTransforms"), at + ".transform.field_transforms");
        }
        if (const Json* v = member(w, "verify")) {
            // Only the precondition, checked with the other writes.
            ++kinds;
            if (!v->is_string()) throw invalid_argument("Invalid value at '" + at + ".verify'.");
            pw.kind = Parsed_write::Kind::Verify;
            pw.name = v->get<std::string>();
            pw.path = document_path(r, pw.name);
        }
        if (kinds != 1) {
            throw invalid_argument(
                "Invalid value at '" + at +
                "': a write needs exactly one of update, delete, transform, verify.");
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
    return writes;
}

std::string Service::Impl::apply_write(detail::Connection& w, const Parsed_write& pw,
                                       std::int64_t now) {
    auto existing = w.get(pw.path);
    using Kind = Parsed_write::Kind;
    check_precondition(pw.pre, existing, pw.name,
                       pw.kind == Kind::Delete   ? "No document to delete: "
                       : pw.kind == Kind::Verify ? "No document to verify: "
                                                 : "No document to update: ");
    if (pw.kind == Kind::Verify) {
        // Nothing changes: the document keeps its update time.
        return existing ? "{\"updateTime\":" + time_text(existing->update_us) + "}" : "{}";
    }
    if (pw.kind == Parsed_write::Kind::Delete) {
        if (existing) erase(w, pw.path, now);
        return "{}";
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
    std::string result = "{\"updateTime\":" + time_text(doc.update_us);
    if (!pw.transforms.empty()) result += ",\"transformResults\":" + dump(transform_results);
    return result + "}";
}

Response Service::Impl::commit(const Route& r, const std::string& body) {
    Json request = parse_body(body);
    only_members(request, {"writes", "transaction"}, "");
    std::vector<Parsed_write> writes = parse_writes(r, member(request, "writes"));
    std::string id;
    Call_scope call;
    std::optional<Transaction> txn;
    if (const Json* t = member(request, "transaction")) {
        if (!t->is_string()) throw bad_transaction();
        id = t->get<std::string>();
        call = begin_call(id);
        // What it writes is locked too, as a read would lock it.
        std::vector<std::string> paths;
        for (const Parsed_write& pw : writes) {
            if (std::find(paths.begin(), paths.end(), pw.path) == paths.end())
                paths.push_back(pw.path);
        }
        lock_documents(id, paths);
        txn = start_commit(id);
        if (txn->read_only && !writes.empty()) {
            end_transaction(id, false);
            throw invalid_argument("Cannot modify entities in a read-only transaction.");
        }
    }

    std::string out;
    try {
        out = write([&](detail::Connection& w) {
            const std::int64_t now = next_time();
            if (txn) validate_reads(w, *txn);
            std::string results;
            for (const Parsed_write& pw : writes) {
                if (!results.empty()) results += ',';
                results += apply_write(w, pw, now);
            }
            std::string answer = "{";
            if (!writes.empty()) answer += "\"writeResults\":[" + results + "],";
            return answer + "\"commitTime\":" + time_text(now) + "}";
        });
    } catch (...) {
        if (txn) end_transaction(id, true);
        throw;
    }
    // Its locks go only now that what it wrote can be read.
    if (txn) end_transaction(id, false);
    return {200, out};
}

// Each write succeeds or fails on its own, with its own status; one sync for all.
Response Service::Impl::batch_write(const Route& r, const std::string& body) {
    Json request = parse_body(body);
    only_members(request, {"writes", "labels"}, "");
    if (const Json* labels = member(request, "labels")) {
        if (!labels->is_object())
            throw invalid_argument("Invalid value at 'labels': expected a map.");
        for (const auto& [k, v] : labels->items()) {
            if (!v.is_string())
                throw invalid_argument("Invalid value at 'labels[" + k + "]' (TYPE_STRING).");
        }
    }
    std::vector<Parsed_write> writes = parse_writes(r, member(request, "writes"));
    std::unordered_set<std::string> paths;
    for (const Parsed_write& pw : writes) {
        if (!paths.insert(pw.path).second) {
            throw invalid_argument("A batch write may not hold more than one write to " + pw.name +
                                   ".");
        }
    }
    return {200, write([&](detail::Connection& w) {
                const std::int64_t now = next_time();
                std::string results, statuses;
                for (const Parsed_write& pw : writes) {
                    if (!results.empty()) {
                        results += ',';
                        statuses += ',';
                    }
                    w.exec("SAVEPOINT one_write");
                    try {
                        results += apply_write(w, pw, now);
                        w.exec("RELEASE one_write");
                        statuses += "{}";
                    } catch (const ApiError& e) {
                        w.exec("ROLLBACK TO one_write");
                        w.exec("RELEASE one_write");
                        results += "{}";
                        Json status = Json::object();
                        status["code"] = rpc_code(e.status);
                        status["message"] = e.message;
                        statuses += dump(status);
                    }
                }
                return "{\"writeResults\":[" + results + "],\"status\":[" + statuses + "]}";
            })};
}

Response Service::Impl::begin(const Route&, const std::string& body) {
    Json request = parse_body(body);
    only_members(request, {"options"}, "");
    bool read_only = false;
    std::optional<std::int64_t> read_us;
    std::string retry_of;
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
            if (const Json* retry = member(*rw, "retryTransaction")) {
                if (!retry->is_string())
                    throw invalid_argument(
                        "Invalid value at 'options.read_write.retry_transaction' (TYPE_BYTES).");
                retry_of = retry->get<std::string>();
            }
        }
    }
    return {200, "{\"transaction\":" +
                     json_quoted(begin_transaction(read_only, read_us, retry_of)) + "}"};
}

Response Service::Impl::rollback(const Route&, const std::string& body) {
    Json request = parse_body(body);
    only_members(request, {"transaction"}, "");
    const Json* t = member(request, "transaction");
    if (!t || !t->is_string() || !end_transaction(t->get<std::string>(), false))
        throw bad_transaction();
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
    if (rc.locks()) {
        std::vector<std::string> paths;
        for (const Hit& h : hits) paths.push_back(h.path);
        lock_documents(rc.transaction, paths);
    }
    std::int64_t read_us = 0;
    {
        auto db = store->reader();
        Read_scope scope(*db);
        read_us = read_time(rc.read_us);
        std::vector<std::pair<std::string, std::int64_t>> reads;
        for (Hit& h : hits) {
            auto row = db->get_at(h.path, read_us);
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
        "[", "]", read_us);
    return out;
}

}  // namespace docstore
