#include "query.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace docstore::detail {

namespace {

const Json& require_object(const Json& j, const std::string& where) {
    if (!j.is_object()) {
        throw invalid_argument("Invalid JSON payload received. Expected an object at '" + where +
                               "'.");
    }
    return j;
}

void only_members(const Json& j, std::initializer_list<const char*> names,
                  const std::string& where) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (const char* n : names) known = known || it.key() == n;
        if (!known) {
            throw invalid_argument("Invalid JSON payload received. Unknown name \"" + it.key() +
                                   "\" at '" + where + "': Cannot find field.");
        }
    }
}

// Enum members arrive as their names or, as JSON mapping allows, numbers.
std::string parse_enum(const Json& j, const std::vector<const char*>& names,
                       const std::string& type, const std::string& where) {
    if (j.is_string()) {
        for (const char* n : names) {
            if (n[0] != '\0' && j.get_ref<const std::string&>() == n) return n;
        }
    } else if (j.is_number_integer()) {
        auto n = j.get<std::int64_t>();
        if (n >= 0 && n < static_cast<std::int64_t>(names.size()) && names[n][0] != '\0') {
            return names[n];
        }
    }
    throw invalid_argument("Invalid value at '" + where +
                           "' (type.googleapis.com/google.firestore.v1." + type + "), " +
                           j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

FieldPath parse_field_reference(const Json& j, const std::string& where) {
    require_object(j, where);
    only_members(j, {"fieldPath"}, where);
    auto it = j.find("fieldPath");
    if (it == j.end() || !it->is_string()) {
        throw invalid_argument("Invalid value at '" + where +
                               "': a field reference needs a fieldPath.");
    }
    FieldPath path = parse_field_path(it->get_ref<const std::string&>(), where + ".field_path");
    // The document name is the one reserved name a query may read.
    if (!(path.size() == 1 && path[0] == kNameField)) check_field_path(path, where + ".field_path");
    return path;
}

std::int64_t parse_int32(const Json& j, const std::string& where, bool wrapped) {
    const Json* v = &j;
    if (wrapped && j.is_object()) {
        only_members(j, {"value"}, where);
        auto it = j.find("value");
        static const Json zero = 0;
        v = it == j.end() ? &zero : &*it;
    }
    std::int64_t n = 0;
    bool ok = false;
    if (v->is_number_integer()) {
        if (v->is_number_unsigned()) {
            ok = v->get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max();
            if (ok) n = static_cast<std::int64_t>(v->get<std::uint64_t>());
        } else {
            n = v->get<std::int64_t>();
            ok = true;
        }
    } else if (v->is_string()) {
        const auto& s = v->get_ref<const std::string&>();
        try {
            std::size_t used = 0;
            n = std::stoll(s, &used);
            ok = used == s.size() && !s.empty() && s[0] != ' ' && s[0] != '+';
        } catch (...) {
            ok = false;
        }
    }
    if (!ok || n > std::numeric_limits<std::int32_t>::max() ||
        n < std::numeric_limits<std::int32_t>::min()) {
        throw invalid_argument("Invalid value at '" + where + "' (TYPE_INT32), " +
                               v->dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    if (n < 0) throw invalid_argument("Invalid value at '" + where + "': must not be negative.");
    return n;
}

bool is_name(const FieldPath& p) {
    return p.size() == 1 && p[0] == kNameField;
}

bool needs_array(const std::string& op) {
    return op == "IN" || op == "NOT_IN" || op == "ARRAY_CONTAINS_ANY";
}

Filter parse_filter(const Json& j, const std::string& where) {
    require_object(j, where);
    only_members(j, {"compositeFilter", "fieldFilter", "unaryFilter"}, where);
    if (j.size() != 1) {
        throw invalid_argument("Invalid value at '" + where +
                               "': a filter must hold exactly one of compositeFilter, fieldFilter, "
                               "unaryFilter.");
    }
    Filter f;
    const std::string& kind = j.begin().key();
    const Json& body = require_object(j.begin().value(), where + "." + kind);
    const std::string at = where + "." + kind;
    if (kind == "compositeFilter") {
        f.kind = Filter::Kind::Composite;
        only_members(body, {"op", "filters"}, at);
        f.op = parse_enum(body.value("op", Json(0)), {"", "AND", "OR"},
                          "StructuredQuery.CompositeFilter.Operator", at + ".op");
        auto filters = body.find("filters");
        if (filters == body.end() || !filters->is_array() || filters->empty()) {
            throw invalid_argument("Invalid value at '" + at +
                                   "': a composite filter needs at least one filter.");
        }
        std::size_t i = 0;
        for (const Json& child : *filters) {
            f.children.push_back(parse_filter(child, at + ".filters[" + std::to_string(i++) + "]"));
        }
    } else if (kind == "fieldFilter") {
        f.kind = Filter::Kind::Field;
        only_members(body, {"field", "op", "value"}, at);
        if (!body.contains("field") || !body.contains("value")) {
            throw invalid_argument("Invalid value at '" + at +
                                   "': a field filter needs field, op and value.");
        }
        f.field = parse_field_reference(body["field"], at + ".field");
        f.op = parse_enum(
            body.value("op", Json(0)),
            {"", "LESS_THAN", "LESS_THAN_OR_EQUAL", "GREATER_THAN", "GREATER_THAN_OR_EQUAL",
             "EQUAL", "NOT_EQUAL", "ARRAY_CONTAINS", "IN", "ARRAY_CONTAINS_ANY", "NOT_IN"},
            "StructuredQuery.FieldFilter.Operator", at + ".op");
        f.value = normalise_value(body["value"], at + ".value");
        if (needs_array(f.op)) {
            const Json& inner = f.value.begin().value();
            std::size_t count = inner.contains("values") ? inner["values"].size() : 0;
            if (f.value.begin().key() != "arrayValue" || count == 0 || count > 30) {
                throw invalid_argument(
                    "Invalid query. A filter with operator '" + f.op +
                    "' requires a non-empty array value of at most 30 elements.");
            }
        }
        if (is_name(f.field)) {
            if (f.op == "ARRAY_CONTAINS" || f.op == "ARRAY_CONTAINS_ANY") {
                throw invalid_argument("__key__ cannot be used in an array filter.");
            }
            const bool list = f.op == "IN" || f.op == "NOT_IN";
            for (const Json& v :
                 list ? f.value.begin().value()["values"] : Json::array({f.value})) {
                if (v.begin().key() != "referenceValue") throw name_value_error();
            }
        }
    } else {
        f.kind = Filter::Kind::Unary;
        only_members(body, {"op", "field"}, at);
        if (!body.contains("field")) {
            throw invalid_argument("Invalid value at '" + at + "': a unary filter needs a field.");
        }
        f.field = parse_field_reference(body["field"], at + ".field");
        f.op = parse_enum(body.value("op", Json(0)),
                          {"", "", "IS_NAN", "IS_NULL", "IS_NOT_NAN", "IS_NOT_NULL"},
                          "StructuredQuery.UnaryFilter.Operator", at + ".op");
    }
    return f;
}

Cursor parse_cursor(const Json& j, const std::string& where) {
    require_object(j, where);
    only_members(j, {"values", "before"}, where);
    Cursor c;
    c.set = true;
    if (auto b = j.find("before"); b != j.end()) {
        if (!b->is_boolean())
            throw invalid_argument("Invalid value at '" + where + ".before' (TYPE_BOOL).");
        c.before = b->get<bool>();
    }
    if (auto v = j.find("values"); v != j.end()) {
        if (!v->is_array())
            throw invalid_argument("Invalid value at '" + where + ".values': expected a list.");
        std::size_t i = 0;
        for (const Json& value : *v) {
            c.values.push_back(
                normalise_value(value, where + ".values[" + std::to_string(i++) + "]"));
        }
    }
    return c;
}

// ---- evaluation ----

struct View {
    const Candidate* doc;
    Json name_value;  // the document as a reference value, for __name__
};

const Json* lookup(const View& v, const FieldPath& path) {
    if (is_name(path)) return &v.name_value;
    return find_field(*v.doc->fields, path);
}

bool array_contains(const Json& array_value, const Json& needle) {
    const Json& inner = array_value.begin().value();
    auto values = inner.find("values");
    if (values == inner.end()) return false;
    return std::any_of(values->begin(), values->end(),
                       [&](const Json& e) { return compare_values(e, needle) == 0; });
}

bool is_array(const Json& v) {
    return v.begin().key() == "arrayValue";
}

bool matches(const Filter& f, const View& view) {
    if (f.kind == Filter::Kind::Composite) {
        if (f.op == "AND") {
            return std::all_of(f.children.begin(), f.children.end(),
                               [&](const Filter& c) { return matches(c, view); });
        }
        return std::any_of(f.children.begin(), f.children.end(),
                           [&](const Filter& c) { return matches(c, view); });
    }
    const Json* v = lookup(view, f.field);
    if (!v) return false;  // every filter requires the field to exist
    if (f.kind == Filter::Kind::Unary) {
        if (f.op == "IS_NULL") return is_null_value(*v);
        if (f.op == "IS_NAN") return is_nan_value(*v);
        if (f.op == "IS_NOT_NULL") return !is_null_value(*v);
        return !is_nan_value(*v);
    }
    const std::string& op = f.op;
    // The excluding operators match only values other than null.
    if (op == "NOT_EQUAL") return !is_null_value(*v) && compare_values(*v, f.value) != 0;
    if (op == "ARRAY_CONTAINS") return is_array(*v) && array_contains(*v, f.value);
    if (op == "IN") return array_contains(f.value, *v);
    if (op == "NOT_IN") {
        static const Json null_value = Json::parse(R"({"nullValue":null})");
        return !is_null_value(*v) && !array_contains(f.value, null_value) &&
               !array_contains(f.value, *v);
    }
    if (op == "ARRAY_CONTAINS_ANY") {
        if (!is_array(*v)) return false;
        const Json& inner = v->begin().value();
        auto values = inner.find("values");
        if (values == inner.end()) return false;
        return std::any_of(values->begin(), values->end(),
                           [&](const Json& e) { return array_contains(f.value, e); });
    }
    // Ordered comparisons only hold between values of the same kind order.
    if (type_order(*v) != type_order(f.value)) return false;
    int c = compare_values(*v, f.value);
    if (op == "LESS_THAN") return c < 0;
    if (op == "LESS_THAN_OR_EQUAL") return c <= 0;
    if (op == "GREATER_THAN") return c > 0;
    if (op == "GREATER_THAN_OR_EQUAL") return c >= 0;
    return c == 0;  // EQUAL
}

void inequality_fields(const Filter& f, std::set<std::string>& names, std::vector<FieldPath>& out) {
    if (f.kind == Filter::Kind::Composite) {
        for (const auto& c : f.children) inequality_fields(c, names, out);
        return;
    }
    static const std::set<std::string> inequalities = {
        "LESS_THAN", "LESS_THAN_OR_EQUAL", "GREATER_THAN", "GREATER_THAN_OR_EQUAL", "NOT_EQUAL",
        "NOT_IN",    "IS_NOT_NULL",        "IS_NOT_NAN"};
    if (inequalities.count(f.op) && names.insert(field_path_text(f.field)).second) {
        out.push_back(f.field);
    }
}

int compare_to_cursor(const View& v, const std::vector<Order>& order, const Cursor& cursor) {
    for (std::size_t i = 0; i < cursor.values.size(); ++i) {
        const Json* value = lookup(v, order[i].field);
        int c = value ? compare_values(*value, cursor.values[i]) : -1;
        if (order[i].descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

void check_cursors(const Query& q, const std::vector<Order>& order) {
    for (const Cursor* c : {&q.start_at, &q.end_at}) {
        if (c->values.size() > order.size()) {
            throw invalid_argument(
                "Invalid query. A cursor has more values than the query has orders.");
        }
        for (std::size_t i = 0; i < c->values.size(); ++i) {
            if (is_name(order[i].field) && c->values[i].begin().key() != "referenceValue")
                throw name_value_error();
        }
    }
}

// How many array-contains filters one disjunct of the filter's normal form
// holds at most: an AND adds its members' counts, an OR takes the largest.
int array_contains_per_disjunct(const Filter& f) {
    if (f.kind != Filter::Kind::Composite)
        return f.op == "ARRAY_CONTAINS" || f.op == "ARRAY_CONTAINS_ANY" ? 1 : 0;
    int n = 0;
    for (const Filter& c : f.children) {
        int k = array_contains_per_disjunct(c);
        n = f.op == "AND" ? n + k : std::max(n, k);
    }
    return n;
}

void count_operators(const Filter& f, std::map<std::string, int>& counts) {
    ++counts[f.op];
    for (const Filter& c : f.children) count_operators(c, counts);
}

// The combinations the service refuses before it plans a query.
void check_combinations(const Filter& where) {
    if (array_contains_per_disjunct(where) > 1) {
        throw invalid_argument(
            "A maximum of 1 'ARRAY_CONTAINS' filter is allowed per disjunction.");
    }
    std::map<std::string, int> counts;
    count_operators(where, counts);
    const int not_in = counts["NOT_IN"];
    if (not_in > 1) throw invalid_argument("A query can have at most one 'NOT_IN' filter.");
    if (not_in == 0) return;
    if (counts["NOT_EQUAL"] > 0) {
        throw invalid_argument("'NOT_IN' cannot be used in the same query with 'NOT_EQUAL'.");
    }
    if (counts["IN"] > 0 || counts["ARRAY_CONTAINS_ANY"] > 0 || counts["OR"] > 0) {
        throw invalid_argument(
            "'NOT_IN' cannot be used in the same query with 'IN', 'ARRAY_CONTAINS_ANY' or 'OR'.");
    }
}

}  // namespace

Query parse_query(const Json& sq) {
    const std::string at = "structured_query";
    require_object(sq, at);
    only_members(sq, {"select", "from", "where", "orderBy", "startAt", "endAt", "offset", "limit"},
                 at);
    Query q;

    auto from = sq.find("from");
    if (from == sq.end() || !from->is_array() || from->size() != 1) {
        throw invalid_argument(
            "Invalid query. A query must select exactly one collection in 'from'.");
    }
    const Json& selector = require_object((*from)[0], at + ".from[0]");
    only_members(selector, {"collectionId", "allDescendants"}, at + ".from[0]");
    if (auto all = selector.find("allDescendants"); all != selector.end()) {
        if (!all->is_boolean()) {
            throw invalid_argument("Invalid value at '" + at +
                                   ".from[0].all_descendants' (TYPE_BOOL).");
        }
        q.all_descendants = all->get<bool>();
    }
    // Without a collection id, every document below the parent (a kindless
    // query, as a recursive delete sends).
    auto id = selector.find("collectionId");
    const bool kindless =
        q.all_descendants &&
        (id == selector.end() || (id->is_string() && id->get_ref<const std::string&>().empty()));
    if (!kindless &&
        (id == selector.end() || !id->is_string() || id->get_ref<const std::string&>().empty() ||
         id->get_ref<const std::string&>().find('/') != std::string::npos)) {
        throw invalid_argument("Invalid query. 'from' needs a collectionId without '/'.");
    }
    if (!kindless) q.collection = id->get<std::string>();

    if (auto select = sq.find("select"); select != sq.end()) {
        require_object(*select, at + ".select");
        only_members(*select, {"fields"}, at + ".select");
        if (auto fields = select->find("fields"); fields != select->end()) {
            if (!fields->is_array()) {
                throw invalid_argument("Invalid value at '" + at +
                                       ".select.fields': expected a list.");
            }
            std::size_t i = 0;
            for (const Json& field : *fields) {
                q.select.push_back(parse_field_reference(
                    field, at + ".select.fields[" + std::to_string(i++) + "]"));
            }
        }
    }

    if (auto where = sq.find("where"); where != sq.end())
        q.where = parse_filter(*where, at + ".where");

    if (auto order = sq.find("orderBy"); order != sq.end()) {
        if (!order->is_array())
            throw invalid_argument("Invalid value at '" + at + ".order_by': expected a list.");
        std::size_t i = 0;
        for (const Json& o : *order) {
            std::string oat = at + ".order_by[" + std::to_string(i++) + "]";
            require_object(o, oat);
            only_members(o, {"field", "direction"}, oat);
            if (!o.contains("field"))
                throw invalid_argument("Invalid value at '" + oat + "': needs a field.");
            Order ord;
            ord.field = parse_field_reference(o["field"], oat + ".field");
            std::string dir = parse_enum(o.value("direction", Json(0)),
                                         {"DIRECTION_UNSPECIFIED", "ASCENDING", "DESCENDING"},
                                         "StructuredQuery.Direction", oat + ".direction");
            ord.descending = dir == "DESCENDING";
            q.order.push_back(std::move(ord));
        }
    }

    if (auto start = sq.find("startAt"); start != sq.end())
        q.start_at = parse_cursor(*start, at + ".start_at");
    if (auto end = sq.find("endAt"); end != sq.end()) q.end_at = parse_cursor(*end, at + ".end_at");
    if (auto offset = sq.find("offset"); offset != sq.end())
        q.offset = parse_int32(*offset, at + ".offset", false);
    if (auto limit = sq.find("limit"); limit != sq.end() && !limit->is_null()) {
        q.limit = parse_int32(*limit, at + ".limit", true);
    }
    if (q.where) check_combinations(*q.where);
    check_cursors(q, full_order(q));
    return q;
}

ApiError name_value_error() {
    return invalid_argument("__key__ filter value must be a Key");
}

std::vector<const Json*> name_values(const Query& q) {
    std::vector<const Json*> out;
    std::vector<const Filter*> stack;
    if (q.where) stack.push_back(&*q.where);
    while (!stack.empty()) {
        const Filter* f = stack.back();
        stack.pop_back();
        for (const Filter& c : f->children) stack.push_back(&c);
        if (f->kind != Filter::Kind::Field || !is_name(f->field)) continue;
        if (f->op == "IN" || f->op == "NOT_IN") {
            for (const Json& v : f->value.begin().value()["values"]) out.push_back(&v);
        } else {
            out.push_back(&f->value);
        }
    }
    const std::vector<Order> order = full_order(q);
    for (const Cursor* c : {&q.start_at, &q.end_at}) {
        for (std::size_t i = 0; i < c->values.size() && i < order.size(); ++i) {
            if (is_name(order[i].field)) out.push_back(&c->values[i]);
        }
    }
    return out;
}

std::vector<Order> full_order(const Query& q) {
    // Explicit fields, then inequality fields not yet named, then the
    // document name, in the direction of the last explicit order.
    std::vector<Order> order = q.order;
    std::set<std::string> named;
    for (const auto& o : order) named.insert(field_path_text(o.field));
    bool last_descending = order.empty() ? false : order.back().descending;
    if (q.where) {
        std::vector<FieldPath> extra;
        std::set<std::string> seen = named;
        inequality_fields(*q.where, seen, extra);
        std::sort(extra.begin(), extra.end(), [](const FieldPath& a, const FieldPath& b) {
            return field_path_text(a) < field_path_text(b);
        });
        for (auto& f : extra) {
            named.insert(field_path_text(f));
            order.push_back(Order{std::move(f), last_descending});
        }
    }
    if (!named.count(kNameField)) order.push_back(Order{FieldPath{kNameField}, last_descending});
    return order;
}

namespace {

void filter_fields(const Filter& f, std::vector<FieldPath>& out) {
    if (f.kind == Filter::Kind::Composite) {
        for (const auto& c : f.children) filter_fields(c, out);
    } else if (!is_name(f.field)) {
        out.push_back(f.field);
    }
}

}  // namespace

std::vector<FieldPath> referenced_fields(const Query& q) {
    std::vector<FieldPath> out;
    if (q.where) filter_fields(*q.where, out);
    for (const auto& o : q.order) {
        if (!is_name(o.field)) out.push_back(o.field);
    }
    return out;
}

bool admits(const Query& q, const std::vector<Order>& order, const Candidate& c) {
    View v{&c, Json::object()};
    v.name_value["referenceValue"] = c.name;
    if (q.where && !matches(*q.where, v)) return false;
    bool has_order_fields = std::all_of(
        order.begin(), order.end(), [&](const Order& o) { return lookup(v, o.field) != nullptr; });
    if (!has_order_fields) return false;  // ordering by a field also requires it
    if (q.start_at.set) {
        int c0 = compare_to_cursor(v, order, q.start_at);
        if (q.start_at.before ? c0 < 0 : c0 <= 0) return false;
    }
    if (q.end_at.set) {
        int c1 = compare_to_cursor(v, order, q.end_at);
        if (q.end_at.before ? c1 >= 0 : c1 > 0) return false;
    }
    return true;
}

QueryResult run_query(const Query& q, const std::vector<Candidate>& candidates) {
    const std::vector<Order> order = full_order(q);

    std::vector<View> views;
    views.reserve(candidates.size());
    for (const Candidate& c : candidates) {
        if (!admits(q, order, c)) continue;
        View v{&c, Json::object()};
        v.name_value["referenceValue"] = c.name;
        views.push_back(std::move(v));
    }

    std::stable_sort(views.begin(), views.end(), [&](const View& a, const View& b) {
        for (const auto& o : order) {
            int c = compare_values(*lookup(a, o.field), *lookup(b, o.field));
            if (o.descending) c = -c;
            if (c != 0) return c < 0;
        }
        return false;
    });

    QueryResult result;
    std::size_t first = std::min<std::size_t>(views.size(), static_cast<std::size_t>(q.offset));
    result.skipped = static_cast<std::int64_t>(first);
    std::size_t last = views.size();
    if (q.limit) last = std::min(last, first + static_cast<std::size_t>(*q.limit));
    for (std::size_t i = first; i < last; ++i) result.documents.push_back(views[i].doc);
    return result;
}

}  // namespace docstore::detail
