#pragma once
// Index keys: every value encoded into bytes whose order (memcmp, then
// length) is the service's order of values across and within kinds.
#include <cstdint>
#include <string>
#include <vector>

#include "values.hpp"

namespace docstore::detail {

// Keys longer than this are cut; a cut key still sorts at or before every
// longer key with the same prefix, so range scans stay supersets and every
// candidate is checked against the document itself.
inline constexpr std::size_t kMaxIndexKeyBytes = 1024;
// The service refuses documents with more index entries than this.
inline constexpr std::size_t kMaxIndexEntries = 40000;

std::string encode_value(const Json& canonical);
std::string index_key(const Json& canonical);

// The smallest and largest keys of the value's kind order (numbers, NaN
// included, are one), both inclusive.
std::string kind_low_key(const Json& canonical);
std::string kind_high_key(const Json& canonical);

struct IndexEntry {
    std::string field;  // field path text, e.g. "user.name"
    int mode = 0;       // 0: the value itself; 1: an element of an array value
    std::string key;
};

// The entries of one document: every field and every nested map field by
// value, and the distinct elements of every array. Throws ApiError when there
// are more than kMaxIndexEntries.
std::vector<IndexEntry> index_entries(const Json& fields);

}  // namespace docstore::detail
