// Queries: plans over the single-field indexes, runQuery, aggregations,
// listings of documents and collection ids.
#include "service_impl.hpp"

namespace docstore {

using detail::ApiError;
using detail::FieldPath;
using detail::invalid_argument;
using detail::Json;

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

// A document name the query compares with must name a document of this
// database, as the service requires.
void Service::Impl::check_name_values(const Route& r, const detail::Query& q) const {
    const std::string database = "projects/" + r.project + "/databases/" + r.database;
    for (const Json* v : detail::name_values(q)) {
        const std::string& name = v->begin().value().get_ref<const std::string&>();
        if (name.compare(0, database.size() + 1, database + "/") != 0) {
            const std::string other = name.substr(0, name.find("/documents"));
            throw invalid_argument("The request was for database '" + database +
                                   "' but was attempting to access database '" + other + "'");
        }
    }
}

std::vector<detail::Candidate> Service::Impl::candidates(
    detail::Connection& db, const std::string& parent, const std::string& prefix,
    const detail::Query& q, const std::vector<FieldPath>& keep, std::int64_t read_us) {
    const std::vector<detail::Order> order = detail::full_order(q);
    const bool need_fields =
        q.where || !q.order.empty() || q.start_at.set || q.end_at.set || !keep.empty();
    static const auto no_fields = std::make_shared<const Json>(Json::object());
    std::vector<detail::Candidate> out;
    const std::int64_t wanted = q.limit ? q.offset + *q.limit : -1;
    std::int64_t admitted = 0;
    auto take = [&](detail::StoredDocument&& row) {
        // Changed since: its version at the read time comes from the history.
        if (row.update_us > read_us) return;
        detail::Candidate c;
        c.name = prefix + row.path;
        c.path = row.path;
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
    auto earlier_versions = [&] {
        db.versions_at(parent, q.collection, q.all_descendants, read_us,
                       [&](detail::StoredDocument&& row) {
                           take(std::move(row));
                           return true;
                       });
    };
    if (!plan.index) {
        db.scan_collection(parent, q.collection, q.all_descendants, plan.descending,
                           [&](detail::StoredDocument&& row) {
                               take(std::move(row));
                               return !(plan.early_stop && wanted >= 0 && admitted >= wanted);
                           });
        earlier_versions();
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
    earlier_versions();
    return out;
}

Service::Impl::Collected Service::Impl::collect(const std::string& parent,
                                                const std::string& prefix, const detail::Query& q,
                                                const std::vector<FieldPath>& keep,
                                                std::int64_t read_us) {
    Collected c;
    auto db = store->reader();
    Read_scope scope(*db);
    c.read_us = read_us;
    c.candidates = candidates(*db, parent, prefix, q, keep, read_us);
    c.result = detail::run_query(q, c.candidates);
    return c;
}

Response::StreamFn Service::Impl::stream_documents(
    std::vector<Hit> hits, std::string prefix, std::vector<FieldPath> select,
    std::function<std::string(std::size_t, const std::string*)> piece, std::string head,
    std::string tail, std::int64_t read_us) {
    return [this, hits = std::move(hits), prefix = std::move(prefix), select = std::move(select),
            piece = std::move(piece), head = std::move(head), tail = std::move(tail),
            read_us](const std::function<bool(std::string_view)>& write) {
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
                        auto row = db->get_at(hits[i].path, read_us);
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
    check_name_values(r, query);
    Collected c = collect(parent, root(r) + "/", query, detail::referenced_fields(query),
                          read_time(rc.read_us));
    std::vector<Hit> hits;
    std::vector<std::pair<std::string, std::int64_t>> reads;
    for (const detail::Candidate* d : c.result.documents) {
        hits.push_back({d->path, d->create_us, d->update_us});
        reads.emplace_back(d->path, d->update_us);
    }
    record_query(rc.transaction, parent, root(r) + "/", query, c.read_us, reads);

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
        "[", "]", c.read_us);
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
    check_name_values(r, query);
    Collected c = collect(parent, root(r) + "/", query, keep, read_time(rc.read_us));
    std::vector<std::pair<std::string, std::int64_t>> reads;
    for (const detail::Candidate* d : c.result.documents) reads.emplace_back(d->path, d->update_us);
    record_query(rc.transaction, parent, root(r) + "/", query, c.read_us, reads);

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
    std::vector<std::pair<std::string, std::int64_t>> listed;
    const std::int64_t read_us = read_time(rc.read_us);
    {
        auto db = store->reader();
        Read_scope scope(*db);
        auto candidates = this->candidates(*db, parent, root(r) + "/", query,
                                           detail::referenced_fields(query), read_us);
        detail::QueryResult result = detail::run_query(query, candidates);
        for (const detail::Candidate* d : result.documents) {
            hits.push_back({d->path, d->create_us, d->update_us});
            listed.emplace_back(d->path, d->update_us);
        }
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
    record_query(rc.transaction, parent, root(r) + "/", query, read_us, listed);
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
        "{\"documents\":[", tail + "}", read_us);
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
            "{\"documents\":[", tail + "}", read_us);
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

}  // namespace docstore
