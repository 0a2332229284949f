#pragma once
// The cloud document store client: documents and query answers read into
// plain dictionaries, the structured-query builder, and the writer that turns
// a plain dictionary into a document body.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.hpp"

namespace engine {
class Device;
}

class Fire_Document {
  public:
    engine::Json doc;

    Fire_Document() = default;
    explicit Fire_Document(engine::Json doc);
    explicit Fire_Document(std::string_view s_data);
    explicit Fire_Document(const std::string& s_data) : Fire_Document(std::string_view(s_data)) {}
    explicit Fire_Document(const char* s_data) : Fire_Document(std::string_view(s_data)) {}

    std::string Get_path() const;
    std::string Get_id() const;
    // A string field's text, or the raw content of a map or array field.
    std::optional<engine::Json> Get_val(const std::string& key) const;
    engine::Json Get_IDictionary() const;

    static engine::Json Get_mapValue(const engine::Json& datamap);
    static engine::Json Get_ArrayValue(const engine::Json& datamap);
};

class Fire_Collection {
  public:
    std::vector<Fire_Document> fire_document;
    bool is_null = false;

    explicit Fire_Collection(std::string_view s_data);

    // random_range(min, max) gives a uniform integer in [min, max).
    Fire_Document Get_doc_random(const std::function<int(int, int)>& random_range) const;
    Fire_Document Get_doc_random(engine::Device& device) const;
};

enum class Query_OP : std::int32_t {
    OPERATOR_UNSPECIFIED = 0,
    LESS_THAN = 1,
    LESS_THAN_OR_EQUAL = 2,
    GREATER_THAN = 3,
    GREATER_THAN_OR_EQUAL = 4,
    EQUAL = 5,
    NOT_EQUAL = 6,
    ARRAY_CONTAINS = 7,
    IN = 8,
    ARRAY_CONTAINS_ANY = 9,
    NOT_IN = 10,
};

enum class Query_Order_Direction : std::int32_t {
    DIRECTION_UNSPECIFIED = 0,
    ASCENDING = 1,
    DESCENDING = 2,
};

std::string_view Query_OP_name(Query_OP op);
std::string_view Query_Order_Direction_name(Query_Order_Direction direction);

class StructuredQuery {
  public:
    std::string collectionId;
    std::string s_where;
    std::string s_order;
    std::int32_t limit = -1;
    std::vector<std::string> list_select;
    std::vector<std::string> list_where;

    explicit StructuredQuery(std::string s_collectionId);

    void Set_from(std::string s_collectionId);
    void Set_limit(std::int32_t limit);
    void Add_select(std::string_view s_field);
    void Set_where(std::string_view key, Query_OP op, std::string_view val);
    void Add_where(std::string_view key, Query_OP op, std::string_view val);
    void Add_order(std::string_view s_field_orderby, Query_Order_Direction direction);
    std::string ToJson() const;
};

class Tavrik_Server {
  public:
    static std::string Convert_IDictionary_to_json(const engine::Json& obj_IDictionary);
    static std::string Get_Mapvalue(const engine::Json& obj_IDictionary);
    static std::string Get_ArrayValue(const engine::Json& datas);
};
