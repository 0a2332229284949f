#pragma once
// Structured queries: parsing the request's "structuredQuery" and running it
// over the documents of one collection.
#include "values.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace docstore::detail {

struct Filter {
    enum class Kind { Field, Unary, Composite } kind = Kind::Field;
    std::string op;  // operator name, e.g. "EQUAL", "IS_NULL", "AND"
    FieldPath field;
    Json value;  // canonical value of a field filter
    std::vector<Filter> children;
};

struct Order {
    FieldPath field;
    bool descending = false;
};

struct Cursor {
    bool set = false;
    std::vector<Json> values;
    bool before = false;
};

struct Query {
    std::string collection;  // empty: every document below the parent (with all_descendants)
    bool all_descendants = false;
    std::vector<FieldPath> select;  // empty: all fields
    std::optional<Filter> where;
    std::vector<Order> order;
    Cursor start_at, end_at;
    std::int64_t offset = 0;
    std::optional<std::int64_t> limit;
};

// A candidate document: full resource name (what `__name__` compares),
// its path under ".../documents/", canonical fields and times.
struct Candidate {
    std::string name;
    std::string path;
    std::shared_ptr<const Json> fields;
    std::int64_t create_us = 0;
    std::int64_t update_us = 0;
};

// Throws ApiError for anything the service would refuse.
Query parse_query(const Json& structured_query);

// The service's answer to a `__name__` filter or cursor value that is not a
// reference.
ApiError name_value_error();
// Every reference value the query compares with the document name (in
// `__name__` filters and in cursor positions of the name order).
std::vector<const Json*> name_values(const Query& query);

struct QueryResult {
    std::vector<const Candidate*> documents;
    std::int64_t skipped = 0;
};

// The query's whole order: explicit, then inequality fields, then the name.
std::vector<Order> full_order(const Query& query);
// Field paths the filters and orders read (not the name).
std::vector<FieldPath> referenced_fields(const Query& query);
// Whether the candidate matches the filters, has every order field and lies
// within the cursors (`order` from full_order).
bool admits(const Query& query, const std::vector<Order>& order, const Candidate& candidate);

// Filters, orders (explicit, then inequality fields, then the name), applies
// cursors, offset and limit. Projection is left to the caller.
QueryResult run_query(const Query& query, const std::vector<Candidate>& candidates);

}  // namespace docstore::detail
