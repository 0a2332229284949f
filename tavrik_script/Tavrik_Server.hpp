#pragma once
// The cloud document store client: documents and query answers read into
// plain dictionaries, the structured-query builder, and the writer that turns
// a plain dictionary into a document body.
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"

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

class Tavrik;

// What became of a read-modify-write of one field (Tavrik_Server::Update_Field_Latest).
enum class Field_Update_Result : std::int32_t {
    Written,
    Nothing_To_Write,
    Read_Failed,
    Write_Failed
};

// One field of the first document a query finds, changed and written back so
// that writers on other devices never overwrite each other: the write holds
// only if nobody wrote the document since the read; one that lost that race
// reads again after a short random wait.
struct Field_Update {
    std::string query;         // a structured query; its first document is the one
    std::string collectionId;  // where that document lives
    std::string fallback_id;   // its id when the answer names none
    std::string fieldID;       // the only field written
    int retries = 8;           // fresh reads after lost races, at most
    // Changes the read record (the document as a plain dictionary) in place;
    // false writes nothing. Runs again on every fresh read.
    std::function<bool(const Fire_Document& doc, engine::Json& record)> change;
    // Once, at the end; the error text with Read_Failed and Write_Failed.
    std::function<void(Field_Update_Result result, const std::string& s_error)> act_end;
};

// The only client of the cloud document store. Each request is a task of
// this component; exactly one of its two callbacks runs, once, unless the
// component goes first.
class Tavrik_Server : public engine::Component {
  public:
    using Act = std::function<void(const std::string&)>;

    engine::Ref<Tavrik> tavrik;  // its key_api_rest_firestore goes on reads and deletes
    std::string projectId = "oylyscvghio";
    // Scheme and host of the service's REST endpoint, no trailing slash.
    std::string base_url = "https://firestore.googleapis.com";
    // An address on this server itself ("/pictures/...", "/music/...") made
    // whole; other addresses as they are.
    std::string full_url(const std::string& url) const {
        return url.starts_with("/") ? base_url + url : url;
    }
    // The run's access token, sent on every request as "Authorization:
    // Bearer <token>" when set; never logged.
    std::string access_token;
    // Sent with every request (a proxy's or a test server's own headers).
    std::vector<std::pair<std::string, std::string>> extra_headers;
    // The signed-in player's session, from the server's sign-in: sent
    // instead of the access token while set, renewed with `refresh_token`
    // (and the access token) when the server no longer takes it. Never logged.
    std::string session_token;
    std::string refresh_token;
    // Runs after the session was renewed or found ended, so that its owner
    // keeps the new tokens.
    std::function<void()> act_session_change;

    // A call of the server's accounts ("signInWithPassword", "signUp",
    // "update", "signOut"): a JSON body, the answer's text to done; fail's
    // text ends with the service's message in brackets, when it sent one.
    void Call_accounts(std::string verb, std::string jsonData, Act act_done = nullptr,
                       Act act_fail = nullptr);
    // Ends a session the device has already forgotten, so that neither the
    // session nor its renewal token works any more; one that ran out is
    // renewed first, or its renewal token would live on. `act_end` gets
    // whether the server ended it; a failure changes nothing here.
    void Sign_out(std::string session, std::string refresh,
                  std::function<void(bool)> act_end = nullptr);

    void Get_doc(std::string query, Act act_done = nullptr, Act act_fail = nullptr);
    void Get_doc_by_path(std::string id_Collection, std::string id_document, Act act_done = nullptr,
                         Act act_fail = nullptr);
    void Add_Document_To_Collection(std::string collectionId, std::string documentId,
                                    std::string jsonData, Act act_done = nullptr,
                                    Act act_fail = nullptr);
    // With `current_update_time` (the updateTime the caller read) the write
    // fails instead of replacing a newer version of the document; its fail
    // text then satisfies is_stale_write.
    void Update_Field_Document(std::string collectionId, std::string documentId,
                               std::string fieldID, std::string jsonData, Act act_done = nullptr,
                               Act act_fail = nullptr, std::string current_update_time = {});
    void Delete_Doc(std::string id_Collection, std::string id_document, Act act_done = nullptr,
                    Act act_fail = nullptr);
    // Runs `job` as a task of this component (see Field_Update).
    void Update_Field_Latest(Field_Update job);
    void Test();
    void Delete_test();

    // The tasks behind the requests; a caller may start them itself.
    engine::Task Act_get_doc(std::string query, Act act_done, Act act_fail);
    engine::Task Act_get_doc_by_path(std::string id_Collection, std::string id_document,
                                     Act act_done, Act act_fail);
    engine::Task Act_add_document(std::string collectionId, std::string documentId,
                                  std::string jsonData, Act act_done, Act act_fail);
    engine::Task Act_update_document(std::string collectionId, std::string documentId,
                                     std::string fieldID, std::string jsonData, Act act_done,
                                     Act act_fail, std::string current_update_time = {});
    engine::Task DeleteDoc(std::string id_Collection, std::string id_document, Act act_done,
                           Act act_fail);
    engine::Task Act_update_field_latest(Field_Update job);
    engine::Task Act_call_accounts(std::string verb, std::string jsonData, Act act_done,
                                   Act act_fail);
    engine::Task Act_sign_out(std::string session, std::string refresh,
                              std::function<void(bool)> act_end);

    // Ends the fail text of an update that the service refused because the
    // document changed after the caller read it.
    static constexpr std::string_view s_error_stale = " (FAILED_PRECONDITION)";
    static bool is_stale_write(std::string_view error) { return error.ends_with(s_error_stale); }

    std::string documents_url() const;
    std::string document_url(std::string_view collection, std::string_view document) const;

    static std::string Convert_IDictionary_to_json(const engine::Json& obj_IDictionary);
    static std::string Get_Mapvalue(const engine::Json& obj_IDictionary);
    static std::string Get_ArrayValue(const engine::Json& datas);

  private:
    enum class Kind { Query, Read, Add, Update, Delete, Accounts };
    engine::Task run(Kind kind, engine::HttpRequest rq, Act act_done, Act act_fail);
    std::string key_query() const;
    void log(std::string line) const;
    float backoff_seconds(int attempt);
    // A new session from the renewal token; false when the server refused it.
    engine::Task renew_session(bool& renewed);
    bool is_renewing_ = false;
    std::minstd_rand backoff_random_{std::random_device{}()};
};
