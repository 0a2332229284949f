#include "rules.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "service_impl.hpp"

namespace docstore::detail {

namespace {

using Ordered = nlohmann::ordered_json;
using Plain = nlohmann::json;  // compares objects whatever their key order

Response denied() {
    Ordered body;
    body["error"] = {{"code", 403},
                     {"message", "Missing or insufficient permissions."},
                     {"status", "PERMISSION_DENIED"}};
    return Response(403, body.dump());
}

bool is_user_collection(std::string_view c) {
    return c.starts_with("user-") && c != "user-avatar";
}

// Shown to every reader of a user document.
constexpr std::array<std::string_view, 6> kPublic = {"name", "avatar",       "lang",
                                                     "sex",  "status_share", "date_create"};
// Shown to others only when the document says it shares its information.
constexpr std::array<std::string_view, 3> kShared = {"email", "phone", "address"};

bool in(std::string_view key, std::span<const std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::vector<std::string> split(std::string_view path) {
    std::vector<std::string> out;
    for (std::size_t start = 0; start <= path.size();) {
        const auto slash = std::min(path.find('/', start), path.size());
        out.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

std::string string_value(const Ordered& fields, const char* name) {
    if (!fields.is_object()) return {};
    auto it = fields.find(name);
    if (it == fields.end() || !it->is_object()) return {};
    auto s = it->find("stringValue");
    return s != it->end() && s->is_string() ? s->get<std::string>() : std::string();
}

class Guard {
  public:
    Guard(Service& service, const Caller& caller, const Request& request)
        : service_(service), caller_(caller), request_(request) {}

    Response run() {
        Route route;
        try {
            route = parse_route(request_.path);
        } catch (...) {
            return service_.handle(request_);  // the service's own refusal
        }
        if (!route.matched) return service_.handle(request_);
        project_ = route.project;
        const auto& seg = route.segments;
        const std::size_t n = seg.size();
        const std::string& m = request_.method;
        const bool touches_users = n > 0 && is_user_collection(seg[0]);
        const bool admin = caller_.kind == Caller::Kind::admin;

        if (!route.verb.empty()) {
            const std::string& verb = route.verb;
            if (verb == "runQuery" || verb == "runAggregationQuery") return query(seg, verb);
            if (verb == "batchGet") return redacted(service_.handle(request_));
            if (verb == "commit" || verb == "batchWrite") {
                if (admin) return service_.handle(request_);
                const Ordered body = Ordered::parse(request_.body, nullptr, false);
                const bool writes = body.is_object() && body.contains("writes") &&
                                    body["writes"].is_array() && !body["writes"].empty();
                return writes ? denied() : service_.handle(request_);
            }
            return service_.handle(request_);  // listCollectionIds, transactions
        }
        if (m == "GET" || m == "HEAD") {
            if (!touches_users) return service_.handle(request_);
            // Below a user document: its owner's alone.
            if (n > 2 && !admin && !owns(seg[0] + "/" + seg[1])) return denied();
            return redacted(service_.handle(request_));
        }
        if (admin) return service_.handle(request_);
        if (m == "PATCH" && n == 2 && seg[0] == "app" && caller_.kind == Caller::Kind::player)
            return entry_write();
        return denied();
    }

  private:
    bool owns(const std::string& document) const {
        return caller_.kind == Caller::Kind::player && caller_.project == project_ &&
               caller_.document == document;
    }

    void redact(Ordered& doc) const {
        if (!doc.is_object() || !doc.contains("fields") || !doc["fields"].is_object()) return;
        const std::string name = doc.value("name", std::string());
        const auto at = name.find("/documents/");
        if (at == std::string::npos) return;
        const std::vector<std::string> seg = split(std::string_view(name).substr(at + 11));
        if (seg.size() < 2 || !is_user_collection(seg[0])) return;
        Ordered& fields = doc["fields"];
        fields.erase("password");
        if (caller_.kind == Caller::Kind::admin || owns(seg[0] + "/" + seg[1])) return;
        if (seg.size() != 2) {
            fields = Ordered::object();
            return;
        }
        const bool shared = string_value(fields, "status_share") == "0";
        Ordered kept = Ordered::object();
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (in(it.key(), kPublic) || (shared && in(it.key(), kShared)))
                kept[it.key()] = it.value();
        }
        fields = std::move(kept);
    }

    // Every document of an answer (a document, a list page, query rows,
    // batch reads) as this caller may see it.
    Response redacted(Response out) const {
        if (out.status != 200) return out;
        Ordered answer = Ordered::parse(out.text(), nullptr, false);
        if (answer.is_discarded()) return out;
        auto visit = [this](Ordered& item) {
            if (!item.is_object()) return;
            if (item.contains("document")) redact(item["document"]);
            if (item.contains("found")) redact(item["found"]);
            if (item.contains("documents") && item["documents"].is_array()) {
                for (Ordered& d : item["documents"]) redact(d);
            }
            if (item.contains("fields")) redact(item);
        };
        if (answer.is_array()) {
            for (Ordered& row : answer) visit(row);
        } else {
            visit(answer);
        }
        return Response(200, answer.dump());
    }

    static void field_paths(const Ordered& filter, std::vector<std::string>& out) {
        if (!filter.is_object()) return;
        for (const char* kind : {"fieldFilter", "unaryFilter"}) {
            if (!filter.contains(kind)) continue;
            const Ordered& f = filter[kind];
            if (f.is_object() && f.contains("field") && f["field"].is_object())
                out.push_back(f["field"].value("fieldPath", std::string()));
        }
        if (filter.contains("compositeFilter") && filter["compositeFilter"].is_object()) {
            const Ordered& c = filter["compositeFilter"];
            if (c.contains("filters") && c["filters"].is_array()) {
                for (const Ordered& f : c["filters"]) field_paths(f, out);
            }
        }
    }

    static std::string first_segment(std::string path) {
        if (path.starts_with('`')) {
            const auto end = path.find('`', 1);
            return end == std::string::npos ? path : path.substr(1, end - 1);
        }
        return path.substr(0, path.find('.'));
    }

    Response query(const std::vector<std::string>& parent, const std::string& verb) {
        const bool admin = caller_.kind == Caller::Kind::admin;
        const Ordered body = Ordered::parse(request_.body, nullptr, false);
        const Ordered* sq = nullptr;
        if (body.is_object() && verb == "runQuery" && body.contains("structuredQuery")) {
            sq = &body["structuredQuery"];
        } else if (body.is_object() && body.contains("structuredAggregationQuery") &&
                   body["structuredAggregationQuery"].is_object() &&
                   body["structuredAggregationQuery"].contains("structuredQuery")) {
            sq = &body["structuredAggregationQuery"]["structuredQuery"];
        }
        if (!sq || !sq->is_object()) return service_.handle(request_);  // its refusal
        bool users = !parent.empty() && is_user_collection(parent[0]);
        bool descendants = false;
        if (sq->contains("from") && (*sq)["from"].is_array()) {
            for (const Ordered& from : (*sq)["from"]) {
                if (!from.is_object()) continue;
                if (from.value("allDescendants", false)) descendants = true;
                if (is_user_collection(from.value("collectionId", std::string()))) users = true;
            }
        }
        if (!admin) {
            // Nothing that reaches every collection at once, nothing below
            // another's account.
            if (descendants) return denied();
            if (parent.size() >= 2 && is_user_collection(parent[0]) &&
                !owns(parent[0] + "/" + parent[1])) {
                return denied();
            }
            if (users && parent.empty()) {
                // Filters and orders on public fields only: one on a contact
                // would tell whose it is.
                std::vector<std::string> paths;
                if (sq->contains("where")) field_paths((*sq)["where"], paths);
                if (sq->contains("orderBy") && (*sq)["orderBy"].is_array()) {
                    for (const Ordered& o : (*sq)["orderBy"]) {
                        if (o.is_object() && o.contains("field") && o["field"].is_object())
                            paths.push_back(o["field"].value("fieldPath", std::string()));
                    }
                }
                for (const std::string& p : paths) {
                    const std::string key = first_segment(p);
                    if (key != "__name__" && !in(key, kPublic)) return denied();
                }
            }
        }
        if (!users && !descendants) return service_.handle(request_);
        if (verb == "runAggregationQuery") return service_.handle(request_);
        return redacted(service_.handle(request_));
    }

    bool own_entry(const Ordered& entry, const std::string& uid) const {
        if (!entry.is_object() || !entry.contains("mapValue")) return false;
        const Ordered& fields = entry["mapValue"].value("fields", Ordered::object());
        if (!fields.contains("user") || !fields["user"].is_object()) return false;
        const Ordered& user = fields["user"].value("mapValue", Ordered::object());
        return string_value(user.value("fields", Ordered::object()), "id") == uid;
    }

    std::vector<Plain> others(const Ordered& array_value, const std::string& uid) const {
        std::vector<Plain> out;
        if (!array_value.is_object() || !array_value.contains("values")) return out;
        for (const Ordered& v : array_value["values"]) {
            if (!own_entry(v, uid)) out.push_back(Plain::parse(v.dump()));
        }
        return out;
    }

    // A player's write of a ranking or rating array: only its own entries
    // may differ from those stored, and the write holds only on the version
    // that was checked.
    Response entry_write() {
        if (caller_.project != project_) return denied();
        const Params params = parse_params(request_.query);
        const std::vector<std::string> mask = params.all("updateMask.fieldPaths");
        if (mask.size() != 1 || (mask[0] != "rank" && mask[0] != "rates")) return denied();
        const std::string& field = mask[0];
        for (const auto& [k, v] : params.items) {
            const bool allowed = k == "updateMask.fieldPaths" || k == "mask.fieldPaths" ||
                                 k == "currentDocument.updateTime" ||
                                 (k == "currentDocument.exists" && v == "true");
            if (!allowed) return denied();
        }
        const Ordered body = Ordered::parse(request_.body, nullptr, false);
        if (!body.is_object() || !body.contains("fields") || !body["fields"].is_object() ||
            !body["fields"].contains(field) || !body["fields"][field].is_object() ||
            !body["fields"][field].contains("arrayValue")) {
            return denied();
        }
        Request read;
        read.method = "GET";
        read.path = request_.path;
        read.api_key_header = request_.api_key_header;
        // The key goes on as the client gave it.
        for (const auto& [k, v] : params.items) {
            if (k == "key") read.query = "key=" + v;
        }
        const Response current = service_.handle(read);
        if (current.status != 200) return current.status == 404 ? denied() : current;
        const Ordered stored = Ordered::parse(current.text(), nullptr, false);
        if (!stored.is_object()) return denied();
        const Ordered fields = stored.value("fields", Ordered::object());
        const Ordered old_array = fields.contains(field) && fields[field].is_object()
                                      ? fields[field].value("arrayValue", Ordered::object())
                                      : Ordered::object();
        const std::string uid = caller_.uid();
        if (others(old_array, uid) != others(body["fields"][field]["arrayValue"], uid))
            return denied();
        const std::string checked = stored.value("updateTime", std::string());
        const std::string* given = params.one("currentDocument.updateTime");
        if (given && *given != checked) return service_.handle(request_);  // refused as stale
        Request write = request_;
        if (!given && !checked.empty()) {
            write.query += write.query.empty() ? "" : "&";
            write.query += "currentDocument.updateTime=";
            for (char c : checked) {
                // RFC 3339 text: only ':' and '+' need escaping.
                if (c == ':') {
                    write.query += "%3A";
                } else if (c == '+') {
                    write.query += "%2B";
                } else {
                    write.query += c;
                }
            }
        }
        return service_.handle(write);
    }

    Service& service_;
    const Caller& caller_;
    const Request& request_;
    std::string project_;
};

}  // namespace

Response handle_as(Service& service, const Caller& caller, const Request& request) {
    try {
        return Guard(service, caller, request).run();
    } catch (...) {
        // A request the rules cannot read is not served to anyone but an
        // administrator.
        if (caller.kind == Caller::Kind::admin) return service.handle(request);
        return denied();
    }
}

}  // namespace docstore::detail
