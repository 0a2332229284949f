#include "Tavrik_Server.hpp"

#include "Tavrik.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "engine/platform.hpp"

namespace {

// Answers nest at most 20 levels; anything deeper is not converted, so a
// hostile answer cannot exhaust the stack.
constexpr int kMaxDepth = 64;

engine::Json convert_array(const engine::Json& array_value, int depth);

// The "fields" of a document or map object, without copying it.
const engine::Json& fields_of(const engine::Json& holder) {
    static const engine::Json none = engine::Json::object();
    if (!holder.is_object()) return none;
    auto fields = holder.find("fields");
    return fields == holder.end() ? none : *fields;
}

engine::Json convert_fields(const engine::Json& fields, int depth) {
    engine::Json result = engine::Json::object();
    if (!fields.is_object() || depth > kMaxDepth) return result;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const engine::Json& value = it.value();
        if (!value.is_object()) continue;
        if (auto s = value.find("stringValue"); s != value.end() && s->is_string()) {
            result[it.key()] = *s;
        } else if (auto m = value.find("mapValue"); m != value.end() && m->is_object()) {
            result[it.key()] = convert_fields(fields_of(*m), depth + 1);
        } else if (auto a = value.find("arrayValue"); a != value.end() && a->is_object()) {
            result[it.key()] = convert_array(*a, depth + 1);
        }
    }
    return result;
}

engine::Json convert_array(const engine::Json& array_value, int depth) {
    engine::Json list = engine::Json::array();
    if (!array_value.is_object() || depth > kMaxDepth) return list;
    auto values = array_value.find("values");
    if (values == array_value.end() || !values->is_array()) return list;
    for (const engine::Json& value : *values) {
        if (!value.is_object()) continue;
        if (auto s = value.find("stringValue"); s != value.end() && s->is_string()) {
            list.push_back(*s);
        } else if (auto m = value.find("mapValue"); m != value.end() && m->is_object()) {
            list.push_back(convert_fields(fields_of(*m), depth + 1));
        } else if (auto a = value.find("arrayValue"); a != value.end() && a->is_object()) {
            list.push_back(convert_array(*a, depth + 1));
        }
    }
    return list;
}

std::string text_form(const engine::Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    if (value.is_number_float()) {
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value.get<double>());
        return ec == std::errc() ? std::string(buf, end) : std::string();
    }
    return engine::dump_json(value);
}

bool is_map_key(const std::string& key) {
    return key == "user" || key == "address";
}

bool is_list_key(const std::string& key) {
    return key == "reports" || key == "rank" || key == "rates" || key == "datas";
}

void write_array(const engine::Json& datas, std::string& out);

void write_fields(const engine::Json& dictionary, std::string& out) {
    out += "{\"fields\":{";
    if (dictionary.is_object()) {
        for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
            const std::string& key = it.key();
            const engine::Json& value = it.value();
            if (is_map_key(key) || is_list_key(key)) {
                if (value.is_null()) continue;
                out += '"';
                out += engine::json_escape(key);
                if (is_map_key(key)) {
                    out += "\":{\"mapValue\":";
                    write_fields(value, out);
                } else {
                    out += "\":{\"arrayValue\":";
                    write_array(value, out);
                }
                out += "},";
            } else {
                out += '"';
                out += engine::json_escape(key);
                out += "\":{\"stringValue\":\"";
                out += engine::json_escape(text_form(value));
                out += "\"},";
            }
        }
    }
    if (out.back() == ',') out.pop_back();
    out += "}}";
}

void write_array(const engine::Json& datas, std::string& out) {
    out += "{\"values\":[";
    if (datas.is_array()) {
        for (const engine::Json& element : datas) {
            out += "{\"mapValue\":";
            write_fields(element, out);
            out += "},";
        }
    }
    if (out.back() == ',') out.pop_back();
    out += "]}";
}

std::string field_filter(std::string_view key, Query_OP op, std::string_view val) {
    std::string piece = "{\"fieldFilter\":{\"field\":{\"fieldPath\":\"";
    piece += engine::json_escape(key);
    piece += "\"},\"op\":\"";
    piece += Query_OP_name(op);
    piece += "\",\"value\":{\"stringValue\":\"";
    piece += engine::json_escape(val);
    piece += "\"}}}";
    return piece;
}

}  // namespace

// ---- Fire_Document ----

Fire_Document::Fire_Document(engine::Json doc) : doc(std::move(doc)) {}

Fire_Document::Fire_Document(std::string_view s_data) : doc(engine::parse_json(s_data)) {}

std::string Fire_Document::Get_path() const {
    if (!doc.is_object()) return "";
    auto name = doc.find("name");
    return name != doc.end() && name->is_string() ? name->get<std::string>() : "";
}

std::string Fire_Document::Get_id() const {
    std::string path = Get_path();
    while (!path.empty() && path.back() == '/') path.pop_back();
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<engine::Json> Fire_Document::Get_val(const std::string& key) const {
    if (!doc.is_object()) return std::nullopt;
    auto fields = doc.find("fields");
    if (fields == doc.end() || !fields->is_object()) return std::nullopt;
    auto field = fields->find(key);
    if (field == fields->end() || !field->is_object()) return std::nullopt;
    if (auto s = field->find("stringValue"); s != field->end() && s->is_string()) return *s;
    if (auto m = field->find("mapValue"); m != field->end() && m->is_object()) return *m;
    if (auto a = field->find("arrayValue"); a != field->end() && a->is_object()) return *a;
    return std::nullopt;
}

engine::Json Fire_Document::Get_IDictionary() const {
    engine::Json result = convert_fields(fields_of(doc), 0);
    result["id"] = Get_id();
    return result;
}

engine::Json Fire_Document::Get_mapValue(const engine::Json& datamap) {
    return convert_fields(fields_of(datamap), 0);
}

engine::Json Fire_Document::Get_ArrayValue(const engine::Json& datamap) {
    return convert_array(datamap, 0);
}

// ---- Fire_Collection ----

Fire_Collection::Fire_Collection(std::string_view s_data) {
    engine::Json answer = engine::parse_json(s_data);
    if (answer.is_array()) {
        // Elements without a document (the read time of an empty answer,
        // progress reports) carry no result and are left out.
        for (auto& element : answer) {
            if (!element.is_object()) continue;
            auto document = element.find("document");
            if (document != element.end() && document->is_object()) {
                fire_document.emplace_back(std::move(*document));
            }
        }
    }
    is_null = fire_document.empty();
}

Fire_Document Fire_Collection::Get_doc_random(
    const std::function<int(int, int)>& random_range) const {
    if (fire_document.empty()) return Fire_Document();
    const int count = static_cast<int>(fire_document.size());
    int index = random_range ? random_range(0, count) : 0;
    return fire_document[static_cast<std::size_t>(std::clamp(index, 0, count - 1))];
}

Fire_Document Fire_Collection::Get_doc_random(engine::Device& device) const {
    return Get_doc_random([&device](int min, int max) { return device.random_range(min, max); });
}

// ---- StructuredQuery ----

std::string_view Query_OP_name(Query_OP op) {
    switch (op) {
        case Query_OP::LESS_THAN:
            return "LESS_THAN";
        case Query_OP::LESS_THAN_OR_EQUAL:
            return "LESS_THAN_OR_EQUAL";
        case Query_OP::GREATER_THAN:
            return "GREATER_THAN";
        case Query_OP::GREATER_THAN_OR_EQUAL:
            return "GREATER_THAN_OR_EQUAL";
        case Query_OP::EQUAL:
            return "EQUAL";
        case Query_OP::NOT_EQUAL:
            return "NOT_EQUAL";
        case Query_OP::ARRAY_CONTAINS:
            return "ARRAY_CONTAINS";
        case Query_OP::IN:
            return "IN";
        case Query_OP::ARRAY_CONTAINS_ANY:
            return "ARRAY_CONTAINS_ANY";
        case Query_OP::NOT_IN:
            return "NOT_IN";
        case Query_OP::OPERATOR_UNSPECIFIED:
            break;
    }
    return "OPERATOR_UNSPECIFIED";
}

std::string_view Query_Order_Direction_name(Query_Order_Direction direction) {
    switch (direction) {
        case Query_Order_Direction::ASCENDING:
            return "ASCENDING";
        case Query_Order_Direction::DESCENDING:
            return "DESCENDING";
        case Query_Order_Direction::DIRECTION_UNSPECIFIED:
            break;
    }
    return "DIRECTION_UNSPECIFIED";
}

StructuredQuery::StructuredQuery(std::string s_collectionId)
    : collectionId(std::move(s_collectionId)) {}

void StructuredQuery::Set_from(std::string s_collectionId) {
    collectionId = std::move(s_collectionId);
}

void StructuredQuery::Set_limit(std::int32_t new_limit) {
    limit = new_limit;
}

void StructuredQuery::Add_select(std::string_view s_field) {
    list_select.push_back("{\"fieldPath\":\"" + engine::json_escape(s_field) + "\"}");
}

void StructuredQuery::Set_where(std::string_view key, Query_OP op, std::string_view val) {
    s_where = ",\"where\":" + field_filter(key, op, val);
}

void StructuredQuery::Add_where(std::string_view key, Query_OP op, std::string_view val) {
    list_where.push_back(field_filter(key, op, val));
}

void StructuredQuery::Add_order(std::string_view s_field_orderby, Query_Order_Direction direction) {
    s_order = ",\"orderBy\":[{\"field\":{\"fieldPath\":\"" + engine::json_escape(s_field_orderby) +
              "\"},\"direction\":\"" + std::string(Query_Order_Direction_name(direction)) + "\"}]";
}

std::string StructuredQuery::ToJson() const {
    std::string out = "{\"structuredQuery\":{\"from\":[{\"collectionId\":\"" +
                      engine::json_escape(collectionId) + "\"}]";
    auto join = [&out](const std::vector<std::string>& pieces) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i) out += ',';
            out += pieces[i];
        }
    };
    if (!list_select.empty()) {
        out += ",\"select\":{\"fields\":[";
        join(list_select);
        out += "]}";
    }
    if (!s_where.empty()) {
        out += s_where;
    } else if (!list_where.empty()) {
        out += ",\"where\":{\"compositeFilter\":{\"op\":\"AND\",\"filters\":[";
        join(list_where);
        out += "]}}";
    }
    out += s_order;
    if (limit != -1) out += ",\"limit\":" + std::to_string(limit);
    out += "}}";
    return out;
}

// ---- Tavrik_Server writer ----

std::string Tavrik_Server::Convert_IDictionary_to_json(const engine::Json& obj_IDictionary) {
    return Get_Mapvalue(obj_IDictionary);
}

std::string Tavrik_Server::Get_Mapvalue(const engine::Json& obj_IDictionary) {
    std::string out;
    write_fields(obj_IDictionary, out);
    return out;
}

std::string Tavrik_Server::Get_ArrayValue(const engine::Json& datas) {
    std::string out;
    write_array(datas, out);
    return out;
}

// ---- Requests ----

namespace {

// Cancels the transfer when the task ends early (component destroyed or
// deactivated), so no answer arrives for nobody.
struct Request_Guard {
    engine::Http* http;
    engine::HttpExchangePtr req;
    ~Request_Guard() {
        if (http && req && !req->done()) http->cancel(req);
    }
};

// The service's answer to a write whose precondition no longer holds.
bool is_precondition_refusal(const engine::HttpExchange& req) {
    if (req.status() != 400) return false;
    const engine::Json body = engine::parse_json(req.text());
    if (!body.is_object()) return false;
    const auto error = body.find("error");
    if (error == body.end() || !error->is_object()) return false;
    const auto status = error->find("status");
    return status != error->end() && status->is_string() && *status == "FAILED_PRECONDITION";
}

}  // namespace

std::string Tavrik_Server::documents_url() const {
    return base_url + "/v1/projects/" + engine::url_encode(projectId) +
           "/databases/(default)/documents";
}

std::string Tavrik_Server::document_url(std::string_view collection,
                                        std::string_view document) const {
    return documents_url() + "/" + engine::url_encode(collection) + "/" +
           engine::url_encode(document);
}

std::string Tavrik_Server::key_query() const {
    // No key configured: send none rather than an empty one the service refuses.
    const Tavrik* hub = tavrik.get();
    if (!hub || hub->key_api_rest_firestore.empty()) return {};
    return "?key=" + engine::url_encode(hub->key_api_rest_firestore);
}

void Tavrik_Server::log(std::string line) const {
    if (Tavrik* hub = tavrik.get()) {
        hub->log(std::move(line));
    } else {
        scene().log(std::move(line));
    }
}

engine::Task Tavrik_Server::run(Kind kind, engine::HttpRequest rq, Act act_done, Act act_fail) {
    for (auto& h : extra_headers) rq.headers.push_back(h);
    engine::Http* http = platform().http;
    if (!http) {
        if (act_fail) act_fail("No network client");
        co_return;
    }
    for (int attempt = 0;; ++attempt) {
        engine::HttpRequest one = rq;
        const std::string sent_session = session_token;
        const std::string& bearer = sent_session.empty() ? access_token : sent_session;
        if (!bearer.empty()) one.headers.emplace_back("Authorization", "Bearer " + bearer);
        Request_Guard guard{http, http->send(std::move(one))};
        co_await engine::wait_request(guard.req);
        engine::HttpExchangePtr req = std::move(guard.req);
        // A session the server no longer takes is renewed once, and the
        // request sent again.
        if (attempt == 0 && req->status() == 401 && !sent_session.empty()) {
            co_await engine::wait_until([this] { return !is_renewing_; });
            bool renewed = session_token != sent_session && !session_token.empty();
            if (!renewed && session_token == sent_session) co_await renew_session(renewed);
            if (renewed) continue;
        }
        if (req->succeeded()) {
            if (kind == Kind::Delete) {
                log("Delete successful!");
                if (act_done) act_done("");
            } else if (act_done) {
                act_done(req->text());
            }
            co_return;
        }
        std::string error = req->error();
        if (kind == Kind::Update && is_precondition_refusal(*req)) error += s_error_stale;
        if (kind == Kind::Accounts) {
            const engine::Json body = engine::parse_json(req->text());
            if (body.is_object() && body.contains("error") && body["error"].is_object()) {
                const std::string message = body["error"].value("message", std::string());
                if (!message.empty() && message.size() < 200) error += " (" + message + ")";
            }
        }
        if (kind == Kind::Add || kind == Kind::Update) log(error);
        if (kind == Kind::Delete) log("Error: " + error);
        if (act_fail) act_fail(error);
        co_return;
    }
}

engine::Task Tavrik_Server::renew_session(bool& renewed) {
    renewed = false;
    engine::Http* http = platform().http;
    if (!http || refresh_token.empty()) co_return;
    is_renewing_ = true;
    engine::HttpRequest rq;
    rq.method = engine::HttpMethod::Post;
    rq.url = base_url + "/v1/token";
    rq.headers.emplace_back("Content-Type", "application/json");
    for (auto& h : extra_headers) rq.headers.push_back(h);
    if (!access_token.empty()) rq.headers.emplace_back("Authorization", "Bearer " + access_token);
    engine::Json body = engine::Json::object();
    body["grant_type"] = "refresh_token";
    body["refresh_token"] = refresh_token;
    rq.body = engine::dump_json(body);
    Request_Guard guard{http, http->send(std::move(rq))};
    co_await engine::wait_request(guard.req);
    is_renewing_ = false;
    const engine::Json answer = engine::parse_json(guard.req->text());
    if (guard.req->succeeded() && answer.is_object() && answer.contains("id_token") &&
        answer["id_token"].is_string()) {
        session_token = answer["id_token"].get<std::string>();
        refresh_token = answer.value("refresh_token", std::string());
        renewed = true;
    } else if (guard.req->status() == 400) {
        // Ended for good (signed out elsewhere, a new password): the player
        // signs in again.
        session_token.clear();
        refresh_token.clear();
    } else {
        co_return;
    }
    if (act_session_change) act_session_change();
}

namespace {

engine::HttpRequest json_request(engine::HttpMethod method, std::string url, std::string body) {
    engine::HttpRequest rq;
    rq.method = method;
    rq.url = std::move(url);
    rq.headers.emplace_back("Content-Type", "application/json");
    rq.body = std::move(body);
    return rq;
}

}  // namespace

engine::Task Tavrik_Server::Act_get_doc(std::string query, Act act_done, Act act_fail) {
    return run(
        Kind::Query,
        json_request(engine::HttpMethod::Post, documents_url() + ":runQuery", std::move(query)),
        std::move(act_done), std::move(act_fail));
}

engine::Task Tavrik_Server::Act_get_doc_by_path(std::string id_Collection, std::string id_document,
                                                Act act_done, Act act_fail) {
    engine::HttpRequest rq;
    rq.method = engine::HttpMethod::Get;
    rq.url = document_url(id_Collection, id_document) + key_query();
    return run(Kind::Read, std::move(rq), std::move(act_done), std::move(act_fail));
}

engine::Task Tavrik_Server::Act_add_document(std::string collectionId, std::string documentId,
                                             std::string jsonData, Act act_done, Act act_fail) {
    return run(Kind::Add,
               json_request(engine::HttpMethod::Patch, document_url(collectionId, documentId),
                            std::move(jsonData)),
               std::move(act_done), std::move(act_fail));
}

engine::Task Tavrik_Server::Act_update_document(std::string collectionId, std::string documentId,
                                                std::string fieldID, std::string jsonData,
                                                Act act_done, Act act_fail,
                                                std::string current_update_time) {
    std::string url = document_url(collectionId, documentId) +
                      "?updateMask.fieldPaths=" + engine::url_encode(fieldID);
    if (!current_update_time.empty()) {
        url += "&currentDocument.updateTime=" + engine::url_encode(current_update_time);
    }
    return run(Kind::Update,
               json_request(engine::HttpMethod::Patch, std::move(url), std::move(jsonData)),
               std::move(act_done), std::move(act_fail));
}

engine::Task Tavrik_Server::DeleteDoc(std::string id_Collection, std::string id_document,
                                      Act act_done, Act act_fail) {
    engine::HttpRequest rq;
    rq.method = engine::HttpMethod::Delete;
    rq.url = document_url(id_Collection, id_document) + key_query();
    return run(Kind::Delete, std::move(rq), std::move(act_done), std::move(act_fail));
}

engine::Task Tavrik_Server::Act_call_accounts(std::string verb, std::string jsonData, Act act_done,
                                              Act act_fail) {
    return run(Kind::Accounts,
               json_request(engine::HttpMethod::Post,
                            base_url + "/v1/projects/" + engine::url_encode(projectId) +
                                "/accounts:" + verb + key_query(),
                            std::move(jsonData)),
               std::move(act_done), std::move(act_fail));
}

void Tavrik_Server::Call_accounts(std::string verb, std::string jsonData, Act act_done,
                                  Act act_fail) {
    start_task(Act_call_accounts(std::move(verb), std::move(jsonData), std::move(act_done),
                                 std::move(act_fail)));
}

engine::Task Tavrik_Server::Act_sign_out(std::string session, std::string refresh,
                                         std::function<void(bool)> act_end) {
    engine::Http* http = platform().http;
    bool ended = false;
    for (int attempt = 0; http && !session.empty() && attempt < 2; ++attempt) {
        engine::HttpRequest rq =
            json_request(engine::HttpMethod::Post,
                         base_url + "/v1/projects/" + engine::url_encode(projectId) +
                             "/accounts:signOut" + key_query(),
                         "{}");
        for (auto& h : extra_headers) rq.headers.push_back(h);
        rq.headers.emplace_back("Authorization", "Bearer " + session);
        Request_Guard out{http, http->send(std::move(rq))};
        co_await engine::wait_request(out.req);
        if (out.req->succeeded()) {
            ended = true;
            break;
        }
        if (out.req->status() != 401 || refresh.empty()) break;
        // The session ran out: a fresh one, from the renewal token, signs out.
        engine::HttpRequest renew;
        renew.method = engine::HttpMethod::Post;
        renew.url = base_url + "/v1/token";
        renew.headers.emplace_back("Content-Type", "application/json");
        for (auto& h : extra_headers) renew.headers.push_back(h);
        if (!access_token.empty())
            renew.headers.emplace_back("Authorization", "Bearer " + access_token);
        engine::Json body = engine::Json::object();
        body["grant_type"] = "refresh_token";
        body["refresh_token"] = std::exchange(refresh, std::string());
        renew.body = engine::dump_json(body);
        Request_Guard guard{http, http->send(std::move(renew))};
        co_await engine::wait_request(guard.req);
        const engine::Json answer = engine::parse_json(guard.req->text());
        session.clear();
        if (guard.req->succeeded() && answer.is_object() && answer.contains("id_token") &&
            answer["id_token"].is_string()) {
            session = answer["id_token"].get<std::string>();
        } else if (guard.req->status() == 400) {
            ended = true;  // the renewal token no longer works either
        }
    }
    if (!ended) log("Sign out failed; the session ends when it runs out");
    if (act_end) act_end(ended);
}

void Tavrik_Server::Sign_out(std::string session, std::string refresh,
                             std::function<void(bool)> act_end) {
    start_task(Act_sign_out(std::move(session), std::move(refresh), std::move(act_end)));
}

void Tavrik_Server::Get_doc(std::string query, Act act_done, Act act_fail) {
    start_task(Act_get_doc(std::move(query), std::move(act_done), std::move(act_fail)));
}

void Tavrik_Server::Get_doc_by_path(std::string id_Collection, std::string id_document,
                                    Act act_done, Act act_fail) {
    start_task(Act_get_doc_by_path(std::move(id_Collection), std::move(id_document),
                                   std::move(act_done), std::move(act_fail)));
}

void Tavrik_Server::Add_Document_To_Collection(std::string collectionId, std::string documentId,
                                               std::string jsonData, Act act_done, Act act_fail) {
    start_task(Act_add_document(std::move(collectionId), std::move(documentId), std::move(jsonData),
                                std::move(act_done), std::move(act_fail)));
}

void Tavrik_Server::Update_Field_Document(std::string collectionId, std::string documentId,
                                          std::string fieldID, std::string jsonData, Act act_done,
                                          Act act_fail, std::string current_update_time) {
    start_task(Act_update_document(std::move(collectionId), std::move(documentId),
                                   std::move(fieldID), std::move(jsonData), std::move(act_done),
                                   std::move(act_fail), std::move(current_update_time)));
}

void Tavrik_Server::Delete_Doc(std::string id_Collection, std::string id_document, Act act_done,
                               Act act_fail) {
    start_task(DeleteDoc(std::move(id_Collection), std::move(id_document), std::move(act_done),
                         std::move(act_fail)));
}

void Tavrik_Server::Update_Field_Latest(Field_Update job) {
    start_task(Act_update_field_latest(std::move(job)));
}

namespace {

// Back-off before a fresh read: a random wait below kBackoffBase doubled
// per attempt, at most kBackoffMax seconds of game time, so that devices
// that collided spread out.
constexpr float kBackoffBase = 0.05f;
constexpr float kBackoffMax = 1.0f;

}  // namespace

float Tavrik_Server::backoff_seconds(int attempt) {
    const float window =
        std::min(kBackoffMax, kBackoffBase * std::ldexp(1.0f, std::min(attempt, 16) + 1));
    std::uniform_real_distribution<float> pick(0.0f, window);
    return pick(backoff_random_);
}

engine::Task Tavrik_Server::Act_update_field_latest(Field_Update job) {
    auto end = [&job](Field_Update_Result result, const std::string& s_error) {
        if (job.act_end) job.act_end(result, s_error);
    };
    for (int attempt = 0;; ++attempt) {
        std::optional<std::string> answer;
        std::string error;
        co_await Act_get_doc(
            job.query, [&answer](const std::string& s) { answer = s; },
            [&error](const std::string& e) { error = e; });
        if (!answer) {
            end(Field_Update_Result::Read_Failed, error);
            co_return;
        }
        const Fire_Collection found(*answer);
        if (found.is_null || found.fire_document.empty()) {
            end(Field_Update_Result::Nothing_To_Write, {});
            co_return;
        }
        const Fire_Document& doc = found.fire_document[0];
        engine::Json record = doc.Get_IDictionary();
        if (!job.change || !job.change(doc, record)) {
            end(Field_Update_Result::Nothing_To_Write, {});
            co_return;
        }
        std::string update_time;
        if (doc.doc.is_object()) {
            const auto it = doc.doc.find("updateTime");
            if (it != doc.doc.end() && it->is_string()) update_time = it->get<std::string>();
        }
        std::string id = doc.Get_id();
        if (id.empty()) id = job.fallback_id;
        bool written = false;
        error.clear();
        co_await Act_update_document(
            job.collectionId, std::move(id), job.fieldID, Convert_IDictionary_to_json(record),
            [&written](const std::string&) { written = true; },
            [&error](const std::string& e) { error = e; }, update_time);
        if (written) {
            end(Field_Update_Result::Written, {});
            co_return;
        }
        if (!is_stale_write(error) || attempt >= job.retries) {
            end(Field_Update_Result::Write_Failed, error);
            co_return;
        }
        co_await engine::wait_seconds(backoff_seconds(attempt));
    }
}

void Tavrik_Server::Test() {
    Add_Document_To_Collection("app", "a",
                               "{\"fields\": {\"fieldName\": {\"stringValue\": \"fieldValue\"}}}");
}

void Tavrik_Server::Delete_test() {
    Delete_Doc("app", "a");
}
