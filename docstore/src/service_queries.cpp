// Queries: plans over the single-field indexes, runQuery, aggregations,
// listings of documents and collection ids.
#include <set>

#include "service_impl.hpp"

namespace docstore {

using detail::ApiError;
using detail::FieldPath;
using detail::invalid_argument;
using detail::Json;

// ---- queries ----

namespace {

using detail::KeyRange;

bool is_name_path(const FieldPath& p) {
    return p.size() == 1 && p[0] == detail::kNameField;
}

std::vector<const detail::Filter*> conjuncts(const detail::Query& q) {
    std::vector<const detail::Filter*> out;
    if (!q.where) return out;
    if (q.where->kind != detail::Filter::Kind::Composite) {
        out.push_back(&*q.where);
    } else if (q.where->op == "AND") {
        for (const auto& c : q.where->children) out.push_back(&c);
    }
    return out;
}

// ---- key ranges ----

const std::string kLowestKey;
const std::string kHighestKey(2, '\xFF');

bool whole_key(std::string_view key) {
    return key.size() < detail::kMaxIndexKeyBytes;
}

// The smallest key above `key`, and the largest below it (inclusive bounds;
// keys are at most kMaxIndexKeyBytes long).
std::string key_after(const std::string& key) {
    return key + '\0';
}
std::string key_before(std::string key) {
    if (key.empty()) return key;
    if (key.back() == '\0') {
        key.pop_back();
        return key;
    }
    key.back() = static_cast<char>(key.back() - 1);
    return key + std::string(detail::kMaxIndexKeyBytes + 1, '\xFF');
}

// The index entries one filter admits: a superset of its matches, exactly
// its matches when `exact` (no cut key, one entry per matching document).
struct Ranges {
    bool usable = false;
    int mode = 0;  // 0: values; 1: array elements
    std::vector<KeyRange> ranges;
    bool exact = true;
};

void normalise(std::vector<KeyRange>& ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const KeyRange& a, const KeyRange& b) { return a.low < b.low; });
    std::vector<KeyRange> out;
    for (auto& r : ranges) {
        if (r.low > r.high) continue;
        if (!out.empty() && r.low <= out.back().high) {
            out.back().high = std::max(out.back().high, r.high);
        } else {
            out.push_back(std::move(r));
        }
    }
    ranges = std::move(out);
}

// Everything but the given values: the ranges between their keys.
void complement(Ranges& r, const std::vector<Json>& values) {
    std::vector<std::string> keys;
    for (const Json& v : values) {
        std::string k = detail::index_key(v);
        // A cut key is shared with longer values, which still match.
        if (whole_key(k)) {
            keys.push_back(std::move(k));
        } else {
            r.exact = false;
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::string low = kLowestKey;
    for (const std::string& k : keys) {
        r.ranges.push_back({low, key_before(k)});
        low = key_after(k);
    }
    r.ranges.push_back({low, kHighestKey});
    normalise(r.ranges);
}

void points(Ranges& r, const std::vector<Json>& values) {
    for (const Json& v : values) {
        std::string k = detail::index_key(v);
        r.exact = r.exact && whole_key(k);
        r.ranges.push_back({k, k});
    }
    normalise(r.ranges);
}

Ranges filter_ranges(const detail::Filter& f) {
    Ranges r;
    if (f.kind == detail::Filter::Kind::Composite || is_name_path(f.field)) return r;
    r.usable = true;
    const std::string& op = f.op;
    if (f.kind == detail::Filter::Kind::Unary) {
        const Json nan = double_json(std::numeric_limits<double>::quiet_NaN());
        if (op == "IS_NULL") points(r, {null_json()});
        if (op == "IS_NAN") points(r, {nan});
        if (op == "IS_NOT_NULL") complement(r, {null_json()});
        if (op == "IS_NOT_NAN") complement(r, {nan});
        return r;
    }
    if (op == "EQUAL") {
        points(r, {f.value});
    } else if (op == "IN") {
        points(r, array_elements(&f.value));
    } else if (op == "ARRAY_CONTAINS" || op == "ARRAY_CONTAINS_ANY") {
        r.mode = 1;
        points(r, op == "ARRAY_CONTAINS" ? std::vector<Json>{f.value} : array_elements(&f.value));
        // A document holding two of the elements has an entry for each.
        r.exact = r.exact && r.ranges.size() == 1;
    } else if (op == "NOT_EQUAL") {
        // Null never matches an excluding operator.
        complement(r, {f.value, null_json()});
    } else if (op == "NOT_IN") {
        auto values = array_elements(&f.value);
        if (!contains_value(values, null_json())) {
            values.push_back(null_json());
            complement(r, values);
        }
    } else {
        // Ordered comparisons stay within the value's kind.
        const std::string k = detail::index_key(f.value);
        const bool whole = whole_key(k);
        r.exact = whole;
        KeyRange range{detail::kind_low_key(f.value), key_before(detail::kind_high_key(f.value))};
        if (op == "GREATER_THAN") range.low = whole ? key_after(k) : k;
        if (op == "GREATER_THAN_OR_EQUAL") range.low = k;
        if (op == "LESS_THAN") range.high = whole ? key_before(k) : k;
        if (op == "LESS_THAN_OR_EQUAL") range.high = k;
        r.ranges.push_back(range);
        normalise(r.ranges);
    }
    return r;
}

std::vector<KeyRange> intersect(const std::vector<KeyRange>& a, const std::vector<KeyRange>& b) {
    std::vector<KeyRange> out;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        KeyRange r{std::max(a[i].low, b[j].low), std::min(a[i].high, b[j].high)};
        if (r.low <= r.high) out.push_back(r);
        (a[i].high < b[j].high ? i : j)++;
    }
    return out;
}

// ---- plans ----

// Where a query looks: one collection, or every collection with its id
// below `parent` (a collection group).
struct Scope {
    std::string parent, collection;
    bool group = false;
    std::string path() const { return parent.empty() ? collection : parent + "/" + collection; }
    std::string under() const { return parent.empty() ? std::string() : parent + "/"; }
    // Whether a document path lies in the scope.
    bool holds(const std::string& doc) const {
        auto slash = doc.rfind('/');
        if (slash == std::string::npos) return false;
        const std::string coll = doc.substr(0, slash);
        if (!group) return coll == path();
        const auto id_at = coll.rfind('/');
        const std::string id = id_at == std::string::npos ? coll : coll.substr(id_at + 1);
        return id == collection && doc.compare(0, under().size(), under()) == 0;
    }
};

// One index of the plan: entries of `field` within `ranges`.
struct Source {
    std::string field;
    int mode = 0;
    std::vector<KeyRange> ranges;
};

struct Plan {
    enum class Kind { Scan, Names, Index } kind = Kind::Scan;
    // How far the index entries come in the query's order, so that a stream
    // of them may stop once it has given offset + limit documents.
    enum class Streams {
        // The ranges in turn are in the query's order: stop there, but for
        // a cut key, whose values come in name order, not value order:
        // read to that key's end.
        Whole,
        // The ranges in turn are in the first order's only: read to the end
        // of the key.
        Ties,
        // The query is in name order: each point range alone is a stream in
        // that order; other ranges are read whole.
        Points,
    };
    bool descending = false;  // scan direction
    bool early_stop = false;  // rows arrive in the query's order: stop at offset + limit
    Streams streams = Streams::Whole;
    std::vector<Source> sources;
    std::vector<std::string> paths;        // Names: the documents named
    std::optional<std::string> low, high;  // Scan: bounds of the paths
    std::int64_t estimate = 0;             // entries the plan visits, capped
};

constexpr std::int64_t kSmall = 1000;
// An OR reads its members' ranges while they hold at most this many entries
// together: far fewer than a scan of a collection that size parses.
constexpr std::int64_t kUnionEntries = 100000;

// Entries of `source` in the scope, counting at most `cap`.
std::int64_t count_source(detail::Connection& db, const Scope& scope, const Source& source,
                          std::int64_t cap) {
    std::int64_t n = 0;
    for (const KeyRange& r : source.ranges) {
        if (n > cap) break;
        if (!scope.group || scope.parent.empty())
            n += db.count_index(scope.path(), source.field, source.mode, r, cap - n + 1);
        if (scope.group)
            n += db.count_group_index(scope.collection, scope.under(), source.field, source.mode, r,
                                      cap - n + 1);
    }
    return n;
}

// The document path a name value names, when it is a document directly in
// the scope's collection (so that byte order of paths is name order).
std::optional<std::string> member_path(const Scope& scope, const std::string& prefix,
                                       const Json& value) {
    const std::string& name = value.begin().value().get_ref<const std::string&>();
    if (name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string path = name.substr(prefix.size());
    if (scope.group || !scope.holds(path)) return std::nullopt;
    return path;
}

// Bounds of a name-ordered scan from name filters and cursors.
void bound_names(Plan& plan, const Scope& scope, const std::string& prefix, const detail::Query& q,
                 const std::vector<const detail::Filter*>& filters,
                 const std::vector<detail::Order>& order) {
    if (scope.group) return;
    auto raise_low = [&](const std::string& p) {
        if (!plan.low || p > *plan.low) plan.low = p;
    };
    auto lower_high = [&](const std::string& p) {
        if (!plan.high || p < *plan.high) plan.high = p;
    };
    for (const detail::Filter* f : filters) {
        if (f->kind != detail::Filter::Kind::Field || !is_name_path(f->field)) continue;
        if (f->op == "IN" || f->op == "NOT_IN" || f->op == "NOT_EQUAL") continue;
        auto p = member_path(scope, prefix, f->value);
        if (!p) continue;
        if (f->op != "LESS_THAN" && f->op != "LESS_THAN_OR_EQUAL") raise_low(*p);
        if (f->op != "GREATER_THAN" && f->op != "GREATER_THAN_OR_EQUAL") lower_high(*p);
    }
    if (order.size() == 1) {
        const bool desc = order[0].descending;
        if (!q.start_at.values.empty()) {
            if (auto p = member_path(scope, prefix, q.start_at.values[0]))
                desc ? lower_high(*p) : raise_low(*p);
        }
        if (!q.end_at.values.empty()) {
            if (auto p = member_path(scope, prefix, q.end_at.values[0]))
                desc ? raise_low(*p) : lower_high(*p);
        }
    }
}

// The smallest index plan for one filter: its own ranges, or for an AND the
// smallest of its members', for an OR the union of its members' plans.
// Entries are counted up to `cap`.
std::optional<Plan> filter_plan(detail::Connection& db, const Scope& scope, const detail::Filter& f,
                                std::int64_t cap) {
    if (f.kind != detail::Filter::Kind::Composite) {
        Ranges r = filter_ranges(f);
        if (!r.usable) return std::nullopt;
        Plan p;
        p.kind = Plan::Kind::Index;
        p.sources.push_back({detail::field_path_text(f.field), r.mode, std::move(r.ranges)});
        p.estimate = count_source(db, scope, p.sources.back(), cap);
        return p;
    }
    std::optional<Plan> best;
    if (f.op == "AND") {
        for (const auto& c : f.children) {
            auto p = filter_plan(db, scope, c, cap);
            if (p && (!best || p->estimate < best->estimate)) best = std::move(p);
        }
        return best;
    }
    Plan u;
    u.kind = Plan::Kind::Index;
    for (const auto& c : f.children) {
        auto p = filter_plan(db, scope, c, std::max(cap, kUnionEntries));
        if (!p) return std::nullopt;  // a member the indexes cannot bound
        for (auto& s : p->sources) u.sources.push_back(std::move(s));
        u.estimate += p->estimate;
        if (u.estimate > kUnionEntries) return std::nullopt;
    }
    return u;
}

Plan choose_plan(detail::Connection& db, const Scope& scope, const std::string& prefix,
                 const detail::Query& q, const std::vector<detail::Order>& order,
                 bool use_indexes) {
    Plan scan;
    const bool name_only = order.size() == 1;
    scan.descending = name_only && order[0].descending;
    if (!use_indexes) return scan;
    // Paths of the descendants' scan come in byte order, not name order.
    scan.early_stop = name_only && q.limit.has_value() && !scope.group;
    auto filters = conjuncts(q);

    // Named documents are read by their names.
    for (const detail::Filter* f : filters) {
        if (f->kind != detail::Filter::Kind::Field || !is_name_path(f->field)) continue;
        if (f->op != "EQUAL" && f->op != "IN") continue;
        Plan names;
        names.kind = Plan::Kind::Names;
        for (const Json& v :
             f->op == "IN" ? array_elements(&f->value) : std::vector<Json>{f->value}) {
            const std::string& name = v.begin().value().get_ref<const std::string&>();
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            std::string path = name.substr(prefix.size());
            if (scope.holds(path)) names.paths.push_back(std::move(path));
        }
        std::sort(names.paths.begin(), names.paths.end());
        names.paths.erase(std::unique(names.paths.begin(), names.paths.end()), names.paths.end());
        names.estimate = static_cast<std::int64_t>(names.paths.size());
        return names;
    }
    bound_names(scan, scope, prefix, q, filters, order);

    std::optional<Plan> best;
    if (q.where) best = filter_plan(db, scope, *q.where, kSmall);
    const bool ordered = !is_name_path(order[0].field);
    // One key's entries come in path order, which is name order within one
    // collection (not across a group's collections): with the query ordered
    // by the first order's field, then the name the same way, the ranges in
    // turn give the query's order.
    const bool field_then_name = ordered && order.size() == 2 && is_name_path(order[1].field) &&
                                 order[1].descending == order[0].descending && !scope.group;
    if (best && (best->estimate <= kSmall || !ordered)) {
        best->descending = order[0].descending;
        if (q.limit && name_only && !scope.group) {
            best->early_stop = true;
            best->streams = Plan::Streams::Points;
        } else if (q.limit && best->sources.size() == 1 && best->sources[0].mode == 0 &&
                   best->sources[0].field == detail::field_path_text(order[0].field)) {
            best->early_stop = true;
            best->streams = field_then_name ? Plan::Streams::Whole : Plan::Streams::Ties;
        }
        return *best;
    }
    if (ordered) {
        // The first order's index, within what the filters on that field and
        // the cursors admit.
        Plan p;
        p.kind = Plan::Kind::Index;
        Source s{detail::field_path_text(order[0].field), 0, {{kLowestKey, kHighestKey}}};
        for (const detail::Filter* f : filters) {
            if (f->kind == detail::Filter::Kind::Composite || f->field != order[0].field) continue;
            Ranges r = filter_ranges(*f);
            if (r.usable && r.mode == 0) s.ranges = intersect(s.ranges, r.ranges);
        }
        const bool desc = order[0].descending;
        for (const auto* c : {&q.start_at, &q.end_at}) {
            if (c->values.empty()) continue;
            // Documents at the cursor's first value may still follow it.
            const std::string k = detail::index_key(c->values[0]);
            const bool from_below = (c == &q.start_at) != desc;
            s.ranges = intersect(s.ranges,
                                 {from_below ? KeyRange{k, kHighestKey} : KeyRange{kLowestKey, k}});
        }
        p.sources.push_back(std::move(s));
        p.descending = desc;
        p.early_stop = q.limit.has_value();
        p.streams = field_then_name ? Plan::Streams::Whole : Plan::Streams::Ties;
        return p;
    }
    return scan;
}

std::string direction(bool descending) {
    return descending ? " DESC" : " ASC";
}

// What explain names for the plan's indexes.
std::vector<std::string> index_names(const Plan& plan) {
    std::vector<std::string> out;
    const std::string name = "__name__" + direction(plan.descending);
    if (plan.kind != Plan::Kind::Index) return {"(" + name + ")"};
    for (const Source& s : plan.sources) {
        std::string text = "(" + s.field +
                           (s.mode == 1 ? std::string(" CONTAINS") : direction(plan.descending)) +
                           ", " + name + ")";
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
    return out;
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
    const detail::Query& q, const std::vector<FieldPath>& keep, std::int64_t read_us,
    Scan_stats* stats_out, Scan_budget* budget_in, const Candidate_sink* sink) {
    Scan_stats local;
    Scan_stats& stats = stats_out ? *stats_out : local;
    Scan_budget unbounded;
    Scan_budget& budget = budget_in ? *budget_in : unbounded;
    const std::vector<detail::Order> order = detail::full_order(q);
    const bool need_fields =
        q.where || !q.order.empty() || q.start_at.set || q.end_at.set || !keep.empty();
    static const auto no_fields = std::make_shared<const Json>(Json::object());
    std::vector<detail::Candidate> out;
    const std::int64_t wanted = q.limit ? q.offset + *q.limit : -1;
    std::int64_t admitted = 0;
    // With a limit only the first offset + limit in the query's order are
    // needed: past twice that many, the rest are dropped.
    const std::size_t trim_at =
        wanted >= 0 ? std::max<std::size_t>(2 * static_cast<std::size_t>(wanted), 1024) : 0;
    auto trim = [&] {
        detail::Query top = q;
        top.offset = 0;
        top.limit = wanted;
        detail::QueryResult first = detail::run_query(top, out);
        std::vector<detail::Candidate> kept;
        kept.reserve(trim_at);
        for (const detail::Candidate* d : first.documents) kept.push_back(*d);
        budget.held = budget.held / out.size() * kept.size();
        out.swap(kept);
    };
    auto take = [&](detail::StoredDocument&& row) {
        ++stats.documents;
        budget.row();
        // Changed since: its version at the read time comes from the history.
        if (row.update_us > read_us) return false;
        detail::Candidate c;
        c.name = prefix + row.path;
        c.path = row.path;
        c.create_us = row.create_us;
        c.update_us = row.update_us;
        // Only what the filters, orders and aggregations read is kept.
        c.fields = need_fields ? std::make_shared<const Json>(
                                     detail::project_fields(parse_stored(row.fields), keep))
                               : no_fields;
        if (!detail::admits(q, order, c)) return false;
        ++admitted;
        if (sink) {
            (*sink)(c);
            return true;
        }
        // What a candidate takes on the heap, its vector's slack included.
        budget.hold(2 * sizeof(c) + c.name.size() + c.path.size() +
                    (need_fields ? 5 * dump(*c.fields).size() + 64 : 0));
        out.push_back(std::move(c));
        if (trim_at && out.size() >= trim_at) trim();
        return true;
    };
    auto earlier_versions = [&] {
        auto version = [&](detail::StoredDocument&& row) {
            take(std::move(row));
            return true;
        };
        if (q.collection.empty()) {
            db.versions_below(parent, read_us, version);
        } else {
            db.versions_at(parent, q.collection, q.all_descendants, read_us, version);
        }
    };
    if (q.collection.empty()) {
        // Every document below the parent; no index holds them all.
        stats.indexes = {"(__name__ ASC)"};
        stats.group = true;
        db.scan_below(parent, [&](detail::StoredDocument&& row) {
            take(std::move(row));
            return true;
        });
        earlier_versions();
        return out;
    }
    const Scope scope{parent, q.collection, q.all_descendants};
    Plan plan = choose_plan(db, scope, prefix, q, order, options.use_indexes);
    stats.indexes = index_names(plan);
    stats.group = scope.group;
    if (plan.kind == Plan::Kind::Names) {
        for (const std::string& path : plan.paths) {
            if (auto row = db.get(path)) take(std::move(*row));
        }
        earlier_versions();
        return out;
    }
    if (plan.kind == Plan::Kind::Scan) {
        auto row = [&](detail::StoredDocument&& doc) {
            take(std::move(doc));
            return !(plan.early_stop && wanted >= 0 && admitted >= wanted);
        };
        if (plan.low || plan.high) {
            db.scan_collection_range(parent, q.collection, plan.low.value_or(std::string()),
                                     plan.high.value_or(std::string(1, '\xFF')), plan.descending,
                                     row);
        } else {
            db.scan_collection(parent, q.collection, q.all_descendants, plan.descending, row);
        }
        earlier_versions();
        return out;
    }
    // Each index (and, for a group, each of its two tables) is one stream
    // in the query's order: it stops once it has given enough documents.
    std::unordered_set<std::string> seen;
    for (const Source& source : plan.sources) {
        for (int table = 0; table < 2; ++table) {
            if (table == 0 && scope.group && !scope.parent.empty()) continue;
            if (table == 1 && !scope.group) continue;
            std::int64_t given = 0;
            std::optional<std::string> last_key;
            bool stop = false;
            bool may_stop = plan.early_stop && wanted >= 0;  // in the current range
            auto entry = [&](const std::string& path, std::string_view key) {
                ++stats.entries;
                budget.row();
                if (last_key && key != *last_key) {
                    stop = true;
                    return false;
                }
                if (!seen.insert(path).second) return true;
                if (auto row = db.get(path); row && take(std::move(*row))) ++given;
                if (may_stop && given >= wanted && !last_key) {
                    if (plan.streams == Plan::Streams::Ties ||
                        (plan.streams == Plan::Streams::Whole && !whole_key(key))) {
                        last_key = std::string(key);
                        return true;
                    }
                    stop = true;
                    return false;
                }
                return true;
            };
            const std::size_t n = source.ranges.size();
            const bool per_range = plan.streams == Plan::Streams::Points;
            for (std::size_t i = 0; i < n && !stop; ++i) {
                const KeyRange& range = source.ranges[plan.descending ? n - 1 - i : i];
                if (per_range) {
                    // Each range is a stream of its own, in name order when it is one key.
                    given = 0;
                    may_stop = plan.early_stop && wanted >= 0 && range.low == range.high;
                }
                if (table == 0) {
                    db.scan_index(scope.path(), source.field, source.mode, range, plan.descending,
                                  entry);
                } else {
                    db.scan_group_index(scope.collection, scope.under(), source.field, source.mode,
                                        range, plan.descending, entry);
                }
                stop = stop && !per_range;
            }
        }
    }
    earlier_versions();
    return out;
}

std::optional<std::int64_t> Service::Impl::exact_count(detail::Connection& db,
                                                       const std::string& parent,
                                                       const detail::Query& q, std::int64_t read_us,
                                                       Scan_stats& stats) {
    if (!options.use_indexes || q.start_at.set || q.end_at.set || q.collection.empty())
        return std::nullopt;
    // The indexes hold the latest versions: they answer for `read_us` only
    // while no write has begun since (one begun later is not in this read).
    auto unchanged = [&] {
        std::lock_guard lock(clock_mutex);
        return last_us <= read_us;
    };
    if (!unchanged()) return std::nullopt;
    const Scope scope{parent, q.collection, q.all_descendants};
    std::vector<FieldPath> ordered;
    for (const auto& o : q.order) {
        if (!is_name_path(o.field)) ordered.push_back(o.field);
    }
    Source source;
    if (!q.where) {
        if (ordered.empty()) {
            stats.indexes = {"(__name__ ASC)"};
            std::int64_t n = db.count_collection(parent, q.collection, q.all_descendants);
            stats.entries = n;
            if (!unchanged()) return std::nullopt;
            return n;
        }
        // Ordering by a field counts the documents that have it.
        if (ordered.size() > 1) return std::nullopt;
        source = {detail::field_path_text(ordered[0]), 0, {{kLowestKey, kHighestKey}}};
    } else {
        if (q.where->kind == detail::Filter::Kind::Composite) return std::nullopt;
        Ranges r = filter_ranges(*q.where);
        if (!r.usable || !r.exact) return std::nullopt;
        for (const FieldPath& f : ordered) {
            if (f != q.where->field) return std::nullopt;
        }
        source = {detail::field_path_text(q.where->field), r.mode, std::move(r.ranges)};
    }
    Plan plan;
    plan.kind = Plan::Kind::Index;
    plan.sources.push_back(source);
    stats.indexes = index_names(plan);
    stats.group = scope.group;
    std::int64_t n = count_source(db, scope, source, std::numeric_limits<std::int64_t>::max() - 1);
    stats.entries = n;
    if (!unchanged()) return std::nullopt;
    return n;
}

Service::Impl::Collected Service::Impl::collect(const std::string& parent,
                                                const std::string& prefix, const detail::Query& q,
                                                const std::vector<FieldPath>& keep,
                                                std::int64_t read_us) {
    Collected c;
    c.read_us = read_us;
    c.candidates = read_plan([&](detail::Connection& db, Scan_budget& budget) {
        c.stats = Scan_stats();
        return candidates(db, parent, prefix, q, keep, read_us, &c.stats, &budget);
    });
    c.result = detail::run_query(q, c.candidates);
    return c;
}

namespace {

// explainOptions: absent, plan only, or run with statistics.
struct Explain {
    bool on = false, analyze = false;
};

Explain explain_of(const Json* options) {
    Explain e;
    if (!options) return e;
    only_members(*options, {"analyze"}, "explain_options");
    e.on = true;
    if (const Json* a = member(*options, "analyze")) {
        if (!a->is_boolean())
            throw invalid_argument("Invalid value at 'explain_options.analyze' (TYPE_BOOL), " +
                                   dump(*a));
        e.analyze = a->get<bool>();
    }
    return e;
}

std::string plan_summary(const std::vector<std::string>& indexes, bool group) {
    Json used = Json::array();
    for (const std::string& properties : indexes) {
        Json index = Json::object();
        index["query_scope"] = group ? "Collection group" : "Collection";
        index["properties"] = properties;
        used.push_back(std::move(index));
    }
    Json summary = Json::object();
    summary["indexesUsed"] = std::move(used);
    return "\"planSummary\":" + dump(summary);
}

std::string duration_text(std::chrono::steady_clock::duration d) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%06llds", static_cast<long long>(us / 1000000),
                  static_cast<long long>(us % 1000000));
    return text;
}

// The explain metrics of a run: what it returned, read and took.
std::string execution_stats(std::int64_t results, std::int64_t documents_billable,
                            std::int64_t entries_billable, std::int64_t reads, std::int64_t entries,
                            std::int64_t documents, std::chrono::steady_clock::duration took) {
    auto text = [](std::int64_t n) { return Json(std::to_string(n)); };
    Json billing = Json::object();
    billing["documents_billable"] = text(documents_billable);
    billing["index_entries_billable"] = text(entries_billable);
    billing["small_ops"] = text(0);
    // A query that bills nothing else bills one read.
    billing["min_query_cost"] = text(documents_billable == 0 && entries_billable == 0 ? 1 : 0);
    Json debug = Json::object();
    debug["index_entries_scanned"] = text(entries);
    debug["documents_scanned"] = text(documents);
    debug["billing_details"] = std::move(billing);
    Json stats = Json::object();
    stats["resultsReturned"] = text(results);
    stats["executionDuration"] = duration_text(took);
    stats["readOperations"] = text(reads);
    stats["debugStats"] = std::move(debug);
    return "\"executionStats\":" + dump(stats);
}

// The indexes the query would use, without running it.
std::vector<std::string> planned_indexes(detail::Connection& db, const std::string& parent,
                                         const std::string& prefix, const detail::Query& q,
                                         bool use_indexes) {
    const Scope scope{parent, q.collection, q.all_descendants};
    return index_names(choose_plan(db, scope, prefix, q, detail::full_order(q), use_indexes));
}

// An explain without analyze answers the plan alone; the query does not run.
Response plan_only(detail::Store& store, const std::string& parent, const std::string& prefix,
                   const detail::Query& q, bool use_indexes) {
    auto db = store.reader();
    Read_scope scope(*db);
    return {200, "[{\"explainMetrics\":{" +
                     plan_summary(planned_indexes(*db, parent, prefix, q, use_indexes),
                                  q.all_descendants) +
                     "}}]"};
}

}  // namespace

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
            // A tail that follows documents has no separator when none came.
            if (first && !tail.empty() && tail[0] == ',') return write(tail.substr(1));
            return write(tail);
        } catch (...) {
            return false;
        }
    };
}

Response Service::Impl::run_query(const Route& r, const std::string& body) {
    Json request = parse_body(body);
    only_members(request,
                 {"structuredQuery", "transaction", "newTransaction", "readTime", "explainOptions"},
                 "");
    const Explain explain = explain_of(member(request, "explainOptions"));
    const Json* sq = member(request, "structuredQuery");
    if (!sq) throw invalid_argument("The request needs a structuredQuery.");
    detail::Query query = detail::parse_query(*sq);
    const std::string parent = join(r.segments, r.segments.size());
    check_name_values(r, query);
    if (explain.on && !explain.analyze)
        return plan_only(*store, parent, root(r) + "/", query, options.use_indexes);
    ReadConsistency rc = read_consistency(request, "");

    const auto started = std::chrono::steady_clock::now();
    Collected c;
    for (int attempt = 1;; ++attempt) {
        c = collect(parent, root(r) + "/", query, detail::referenced_fields(query),
                    read_time(rc.read_us));
        // Waiting for a lock on what it found lets the holder change it:
        // then it runs again, a few times at most.
        if (!lock_found(rc, c.result, c.read_us) || attempt == kQueryLockAttempts) break;
    }
    const auto took = std::chrono::steady_clock::now() - started;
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
    std::string metrics;
    if (explain.on) {
        const auto n = static_cast<std::int64_t>(hits.size());
        metrics = ",{\"explainMetrics\":{" + plan_summary(c.stats.indexes, c.stats.group) + "," +
                  execution_stats(n, n, 0, std::max<std::int64_t>(n, 1), c.stats.entries,
                                  c.stats.documents, took) +
                  "}}";
    }
    if (hits.empty()) return {200, "[{" + read_time.substr(1) + extras + "}" + metrics + "]"};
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
        "[", metrics + "]", c.read_us);
    return out;
}

Response Service::Impl::run_aggregation(const Route& r, const std::string& body) {
    Json request = parse_body(body);
    only_members(request,
                 {"structuredAggregationQuery", "transaction", "newTransaction", "readTime",
                  "explainOptions"},
                 "");
    const Explain explain = explain_of(member(request, "explainOptions"));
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
    if (explain.on && !explain.analyze)
        return plan_only(*store, parent, root(r) + "/", query, options.use_indexes);
    ReadConsistency rc = read_consistency(request, "");

    const auto started = std::chrono::steady_clock::now();
    Collected c;
    c.read_us = read_time(rc.read_us);
    // Counts alone come from the indexes when they hold the answer exactly;
    // a transaction needs the documents read, to check them at commit.
    std::optional<std::int64_t> counted;
    const bool counts_only =
        std::all_of(aggregations.begin(), aggregations.end(),
                    [](const Aggregation& g) { return g.kind == Aggregation::Kind::Count; });
    if (counts_only && rc.transaction.empty()) {
        auto db = store->reader();
        Read_scope scope(*db);
        counted = exact_count(*db, parent, query, c.read_us, c.stats);
        if (counted) {
            std::int64_t n = std::max<std::int64_t>(0, *counted - query.offset);
            counted = query.limit ? std::min(n, *query.limit) : n;
        }
    }
    struct Sum {
        std::int64_t int_sum = 0, count = 0;
        double double_sum = 0;
        bool integral = true;
        void add(const Json* v) {
            if (!v || !is_number(*v)) return;
            ++count;
            double_sum += double_of(*v);
            if (integral && is_integer(*v) &&
                !__builtin_add_overflow(int_sum, integer_of(*v), &int_sum)) {
                return;
            }
            integral = false;
        }
    };
    std::int64_t n = counted.value_or(0);
    std::vector<Sum> sums(aggregations.size());
    auto add = [&](const detail::Candidate& d) {
        ++n;
        for (std::size_t k = 0; k < aggregations.size(); ++k) {
            if (aggregations[k].kind != Aggregation::Kind::Count)
                sums[k].add(detail::find_field(*d.fields, aggregations[k].field));
        }
    };
    const bool read_write = !rc.transaction.empty() && !rc.read_us;
    if (!counted && !query.limit && query.offset == 0 && !read_write) {
        // Every match counts, in any order: none is held.
        const Candidate_sink sink = add;
        read_plan([&](detail::Connection& db, Scan_budget& budget) {
            n = 0;
            sums.assign(aggregations.size(), Sum());
            c.stats = Scan_stats();
            return candidates(db, parent, root(r) + "/", query, keep, c.read_us, &c.stats, &budget,
                              &sink);
        });
    } else if (!counted) {
        for (int attempt = 1;; ++attempt) {
            c = collect(parent, root(r) + "/", query, keep, c.read_us);
            if (!lock_found(rc, c.result, c.read_us) || attempt == kQueryLockAttempts) break;
            c.read_us = read_time(rc.read_us);
        }
        std::vector<std::pair<std::string, std::int64_t>> reads;
        for (const detail::Candidate* d : c.result.documents) {
            reads.emplace_back(d->path, d->update_us);
            add(*d);
        }
        record_query(rc.transaction, parent, root(r) + "/", query, c.read_us, reads);
    }
    const auto took = std::chrono::steady_clock::now() - started;

    Json fields = Json::object();
    for (std::size_t k = 0; k < aggregations.size(); ++k) {
        const Aggregation& g = aggregations[k];
        const Sum& sum = sums[k];
        if (g.kind == Aggregation::Kind::Count) {
            fields[g.alias] = integer_json(g.up_to ? std::min(n, *g.up_to) : n);
        } else if (g.kind == Aggregation::Kind::Sum) {
            fields[g.alias] =
                sum.integral ? integer_json(sum.int_sum) : double_json(sum.double_sum);
        } else {
            fields[g.alias] = sum.count == 0
                                  ? null_json()
                                  : double_json(sum.double_sum / static_cast<double>(sum.count));
        }
    }
    std::string out = "[{\"result\":{\"aggregateFields\":" + dump(fields) + "}";
    if (rc.began) out += ",\"transaction\":" + json_quoted(rc.transaction);
    out += ",\"readTime\":" + time_text(c.read_us);
    if (explain.on) {
        // An aggregation is billed by index entries, a read per thousand.
        const std::int64_t entries = c.stats.entries;
        out += ",\"explainMetrics\":{" + plan_summary(c.stats.indexes, c.stats.group) + "," +
               execution_stats(1, 0, entries, std::max<std::int64_t>(1, (entries + 999) / 1000),
                               entries, c.stats.documents, took) +
               "}";
    }
    return {200, out + "}]"};
}

namespace {

// Page tokens are client input: a position (the last document of the page
// and its order values) bound to the listing it came from, as Base64 of
// JSON, and checked member by member when it comes back.
std::string page_token(const Json& position) {
    std::string text = b64(dump(position));
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

ApiError bad_page_token() {
    return invalid_argument("Invalid page token.");
}

Json read_page_token(const std::string& token, std::initializer_list<const char*> members) {
    auto bytes = detail::b64_decode(token);
    if (!bytes || bytes->size() > 64 * 1024) throw bad_page_token();
    auto parsed = detail::parse_json(*bytes, kMaxJsonDepth);
    if (!parsed || !parsed->is_object() || parsed->size() != members.size()) throw bad_page_token();
    for (const char* m : members) {
        if (!parsed->contains(m)) throw bad_page_token();
    }
    return std::move(*parsed);
}

// The id a token names, if it is one the store could hold.
std::string token_id(const Json& token, const char* member) {
    const Json& id = token[member];
    if (!id.is_string()) throw bad_page_token();
    try {
        check_id(id.get<std::string>());
    } catch (const ApiError&) {
        throw bad_page_token();
    }
    return id.get<std::string>();
}

// Where documents below `coll` + "/" + X (with X a prefix of `id`) could
// still come in byte order: an id's subtree sorts after ids that extend it
// by a character before '/', so the walk goes on past the shortest such X.
std::string walk_bound(const std::string& coll, const std::string& id) {
    std::size_t i = 0;
    while (i < id.size() && static_cast<unsigned char>(id[i]) >= '/') ++i;
    return coll + "/" + id.substr(0, i) + "0";
}

}  // namespace

Response Service::Impl::list_documents(const Route& r, const Params& params) {
    auto mask = parse_mask(params, "mask.fieldPaths", "mask.field_paths");
    std::int64_t page_size = 0;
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
    const std::string* order_text = params.one("orderBy");
    if (order_text) {
        if (show_missing) throw invalid_argument("show_missing may not be combined with order_by.");
        for (const std::string& part : split_order_by(*order_text)) {
            std::stringstream words(part);
            std::string field, direction, extra;
            words >> field >> direction >> extra;
            if (field.empty() || !extra.empty() ||
                (!direction.empty() && direction != "asc" && direction != "desc")) {
                throw invalid_argument("Invalid order_by " + json_quoted(*order_text) + ".");
            }
            query.order.push_back(
                {detail::parse_field_path(field, "order_by"), direction == "desc"});
        }
    }
    const std::string parent = join(r.segments, r.segments.size() - 1);
    const std::string coll = join(r.segments, r.segments.size());
    const std::string prefix = root(r) + "/";
    const std::vector<detail::Order> order = detail::full_order(query);
    const std::string listing = order_text ? *order_text : std::string();

    // The next page starts after the last document of the previous one.
    std::optional<std::string> after;
    if (const std::string* t = params.one("pageToken"); t && !t->empty()) {
        Json token = read_page_token(*t, {"l", "m", "i", "v"});
        if (token["l"] != listing || token["m"] != show_missing || !token["v"].is_array() ||
            token["v"].size() + 1 != order.size()) {
            throw bad_page_token();
        }
        after = coll + "/" + token_id(token, "i");
        std::vector<Json> values;
        std::size_t i = 0;
        for (const Json& v : token["v"]) {
            try {
                values.push_back(
                    detail::normalise_value(v, "page_token[" + std::to_string(i++) + "]"));
            } catch (const ApiError&) {
                throw bad_page_token();
            }
        }
        Json name = Json::object();
        name["referenceValue"] = prefix + *after;
        values.push_back(std::move(name));
        query.start_at = {true, std::move(values), false};
    }
    if (page_size > 0) query.limit = page_size + 1;

    std::vector<Hit> hits;
    std::vector<Json> last_values;  // the explicit order values of each hit
    std::vector<std::pair<std::string, std::int64_t>> listed;
    std::int64_t read_us = 0;
    for (int attempt = 1;; ++attempt) {
        read_us = read_time(rc.read_us);
        read_plan([&](detail::Connection& db, Scan_budget& budget) {
            hits.clear();
            last_values.clear();
            listed.clear();
            auto candidates =
                this->candidates(db, parent, prefix, query, detail::referenced_fields(query),
                                 read_us, nullptr, &budget);
            detail::QueryResult result = detail::run_query(query, candidates);
            for (const detail::Candidate* d : result.documents) {
                hits.push_back({d->path, d->create_us, d->update_us});
                listed.emplace_back(d->path, d->update_us);
                Json values = Json::array();
                for (const auto& o : query.order) {
                    const Json* v = detail::find_field(*d->fields, o.field);
                    values.push_back(v ? *v : null_json());
                }
                last_values.push_back(std::move(values));
            }
            if (show_missing) {
                // Documents that do not exist but have documents below them,
                // after the position, as far as the page reaches.
                std::set<std::string> ids;
                const std::string under = coll + "/";
                for (const Hit& h : hits) ids.insert(h.path.substr(under.size()));
                auto full = [&] {
                    return page_size > 0 && ids.size() > static_cast<std::size_t>(page_size);
                };
                std::string from = after ? *after + '\0' : under;
                while (auto p = db.next_path(from)) {
                    budget.row();
                    if (p->compare(0, under.size(), under) != 0) break;
                    if (full() && *p >= walk_bound(coll, *ids.rbegin())) break;
                    const std::size_t end = p->find('/', under.size());
                    const std::string id = p->substr(under.size(), end - under.size());
                    const std::string doc_path = under + id;
                    if (end == std::string::npos) {
                        from = doc_path + '\0';
                        continue;
                    }
                    from = doc_path + "0";  // past its subtree
                    if (after && doc_path <= *after) continue;
                    if (db.get_at(doc_path, read_us)) continue;
                    if (ids.insert(id).second) {
                        hits.push_back({doc_path, -1, -1});
                        last_values.emplace_back(Json::array());
                    }
                    if (full()) ids.erase(std::prev(ids.end()));
                }
                std::vector<std::size_t> by_name(hits.size());
                for (std::size_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
                std::sort(by_name.begin(), by_name.end(), [&](std::size_t a, std::size_t b) {
                    return hits[a].path < hits[b].path;
                });
                std::vector<Hit> sorted;
                std::vector<Json> sorted_values;
                for (std::size_t i : by_name) {
                    sorted.push_back(hits[i]);
                    sorted_values.push_back(last_values[i]);
                }
                hits = std::move(sorted);
                last_values = std::move(sorted_values);
            }
            return 0;
        });
        std::vector<std::string> paths;
        for (const Hit& h : hits) {
            if (h.update_us >= 0) paths.push_back(h.path);
        }
        if (!rc.locks() || !(lock_documents(rc.transaction, paths) || written_since(read_us)) ||
            attempt == kQueryLockAttempts)
            break;
    }
    std::size_t end = hits.size();
    if (page_size > 0) end = std::min(end, static_cast<std::size_t>(page_size));
    std::vector<std::pair<std::string, std::int64_t>> reads;
    for (std::size_t i = 0; i < end; ++i) {
        if (hits[i].update_us >= 0) reads.emplace_back(hits[i].path, hits[i].update_us);
    }
    record_reads(rc.transaction, reads);
    record_query(rc.transaction, parent, prefix, query, read_us, listed);
    if (end == 0) return {200, "{}"};
    std::string tail = "]";
    if (end < hits.size()) {
        Json position = Json::object();
        position["l"] = listing;
        position["m"] = show_missing;
        position["i"] = hits[end - 1].path.substr(coll.size() + 1);
        position["v"] = last_values[end - 1];
        tail += ",\"nextPageToken\":\"" + page_token(position) + "\"";
    }
    std::vector<Hit> page(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<bool> is_missing;
    for (const Hit& h : page) is_missing.push_back(h.update_us < 0);
    Response out;
    out.stream = stream_documents(
        page, prefix, mask,
        [is_missing, prefix, page](std::size_t i, const std::string* doc) -> std::string {
            // Missing documents carry only their name.
            if (is_missing[i]) return "{\"name\":" + json_quoted(prefix + page[i].path) + "}";
            return doc ? *doc : std::string();
        },
        "{\"documents\":[", tail + "}", read_us);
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
    if (!token.empty()) token = token_id(read_page_token(token, {"c"}), "c");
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
    if (more) {
        Json position = Json::object();
        position["c"] = ids.back();
        out["nextPageToken"] = page_token(position);
    }
    return {200, dump(out)};
}

}  // namespace docstore
