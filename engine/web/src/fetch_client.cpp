// The page's network client: the browser's fetch behind the engine's Http,
// with the desktop client's limits. The browser runs the exchange; its end
// is picked up by the next poll, as the desktop's are.
#include <emscripten.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../../src/net_module.hpp"
#include "engine/json.hpp"
#include "engine_web/web.hpp"

extern "C" {
// library.js
void slot_js_fetch(int id, const char* method, const char* url, const char* headers_json,
                   const char* body, int body_size, int connect_ms, int stall_s, int total_ms,
                   double max_bytes);
void slot_js_fetch_abort(int id);
}

namespace engine_web {
namespace {

// The three parts that make up an origin, in the normal form origin_of gives them, so that
// comparing the strings is enough to compare two origins.
struct Origin {
    std::string scheme, host, port;
};

// scheme://[userinfo@]host[:port]/..., lower case; the port as the scheme's
// default when absent.
bool origin_of(std::string_view url, Origin& out) {
    // A missing scheme is refused, and so is an empty one as in "://host".
    const auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view rest = url.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // The last @ ends the user part, so an earlier one inside it is not taken for the start of the
    // host.
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string_view host = rest, port;
    // An IPv6 address has colons of its own, so its port is looked for only behind the closing
    // bracket: "[::1]:8080" gives the host "[::1]", brackets kept, and the port "8080".
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = rest.substr(0, close + 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') return false;
            port = rest.substr(close + 2);
        }
    } else if (const auto c = rest.rfind(':'); c != std::string_view::npos) {
        host = rest.substr(0, c);
        port = rest.substr(c + 1);
    }
    if (host.empty()) return false;
    // An empty port, as in "host:", passes this loop and gets the scheme's default below.
    for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    // The result is written only after the last check, so a refused address leaves `out` as it
    // was.
    out.scheme = scheme;
    out.host.assign(host);
    for (char& c : out.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A scheme other than http and https has no default here, and its port stays empty. Leading
    // zeros are then dropped down to the last digit, so "080" equals "80" and "000" becomes "0".
    out.port = port.empty() ? (scheme == "https"  ? "443"
                               : scheme == "http" ? "80"
                                                  : "")
                            : std::string(port);
    while (out.port.size() > 1 && out.port.front() == '0') out.port.erase(0, 1);
    return true;
}

// The switch has no default, so a compiler that checks enum switches can point out a missing
// enumerator; the GET behind it answers for a value outside the list.
const char* method_name(engine::HttpMethod m) {
    switch (m) {
        case engine::HttpMethod::Get:
            return "GET";
        case engine::HttpMethod::Post:
            return "POST";
        case engine::HttpMethod::Patch:
            return "PATCH";
        case engine::HttpMethod::Delete:
            return "DELETE";
        case engine::HttpMethod::Put:
            return "PUT";
    }
    return "GET";
}

// CR and LF end a header line in HTTP and NUL has no place in one, so a name or value holding any
// of them is turned down before it reaches the browser.
bool header_safe(std::string_view s) {
    for (unsigned char c : s) {
        if (c == '\r' || c == '\n' || c == 0) return false;
    }
    return true;
}

// Keeps each exchange in one of three places: refused_ when it was turned down before the browser
// saw it, running_ while fetch works on it, ended_ from the page's report to the next poll.
// Requests are finished only in poll(), so a caller does not see one end inside send() or inside a
// browser callback.
class Fetch_client final : public engine::net::Client {
  public:
    // The page's callbacks carry just an id, so the newest client registers itself as the one they
    // reach.
    Fetch_client() { current() = this; }
    ~Fetch_client() override {
        for (auto& [id, request] : running_) slot_js_fetch_abort(id);
        // An older client that goes after a newer one was made must not unregister the newer one.
        if (current() == this) current() = nullptr;
    }

    static Fetch_client*& current() {
        static Fetch_client* client = nullptr;
        return client;
    }

    // The exchange is returned even when start() refuses it; the caller learns of the refusal from
    // the next poll.
    engine::HttpExchangePtr send(engine::HttpRequest rq) override {
        auto request = std::make_shared<engine::HttpExchange>(std::move(rq));
        start(request);
        return request;
    }

    void start(const engine::HttpExchangePtr& request) override {
        const engine::HttpRequest& rq = request->request();
        auto refuse = [&](std::string why) { refused_.emplace_back(request, std::move(why)); };
        Origin origin;
        if (!origin_of(rq.url, origin) || (origin.scheme != "http" && origin.scheme != "https")) {
            return refuse("Unsupported protocol or bad address: " + rq.url);
        }
        engine::Json headers = engine::Json::array();
        for (const auto& [name, value] : rq.headers) {
            // A colon separates name and value in a header line, so a name must not contain one.
            if (name.empty() || !header_safe(name) || name.find(':') != std::string::npos ||
                !header_safe(value)) {
                return refuse("invalid request header \"" + name + "\"");
            }
            // Pairs in an array, not members of an object, keep the order of the headers and leave
            // room for a name that occurs twice.
            headers.push_back(engine::Json::array({name, value}));
        }
        std::string body = rq.body;
        // A raw body wins over the form. The fields a=1 and b=2 become "a=1&b=2", with each name
        // and value encoded on its own so that an & inside one does not split it.
        if (body.empty() && !rq.form.empty()) {
            for (const auto& [name, value] : rq.form) {
                if (!body.empty()) body += '&';
                body += engine::url_encode(name) + "=" + engine::url_encode(value);
            }
            headers.push_back(
                engine::Json::array({"Content-Type", "application/x-www-form-urlencoded"}));
        }
        const int id = next_id_++;
        // Entered before the call below, so that a report for this id finds its request however
        // soon it comes.
        running_.emplace(id, request);
        const std::string headers_text = engine::dump_json(headers);
        // `body` and `headers_text` end with this function, so the pointers to them hold only
        // during the call. A connect timeout below 1 goes over as 1 and a negative total as 0. The
        // size limit travels as a double, the page's own number type, so it is not cut to the
        // range of int.
        slot_js_fetch(id, method_name(rq.method), rq.url.c_str(), headers_text.c_str(), body.data(),
                      static_cast<int>(body.size()),
                      static_cast<int>(std::max<long long>(rq.connect_timeout.count(), 1)),
                      static_cast<int>(rq.stall_timeout.count()),
                      static_cast<int>(std::max<long long>(rq.total_timeout.count(), 0)),
                      static_cast<double>(rq.max_answer_bytes));
    }

    // Takes the request out of whichever place holds it, without finishing it. Once the id has
    // left running_, a late report from the page finds nothing and is dropped.
    void cancel(const engine::HttpExchangePtr& request) override {
        std::erase_if(refused_, [&](const auto& r) { return r.first == request; });
        std::erase_if(ended_, [&](const Ended& e) { return e.request == request; });
        for (auto it = running_.begin(); it != running_.end(); ++it) {
            if (it->second == request) {
                slot_js_fetch_abort(it->first);
                // The erase makes `it` invalid, so the loop must not go on from here.
                running_.erase(it);
                return;
            }
        }
    }

    // Both lists are moved out before a request is finished, so a start() or cancel() made from
    // within finish() changes the members and not the list being walked.
    void poll() override {
        auto refused = std::move(refused_);
        // A moved-from vector has no promised content; clearing makes it surely empty.
        refused_.clear();
        for (auto& [request, why] : refused) request->finish(0, {}, std::move(why));
        auto ended = std::move(ended_);
        ended_.clear();
        for (Ended& e : ended) {
            e.request->finish(e.status, std::move(e.body), std::move(e.error),
                              std::move(e.headers));
        }
        // The lookup creates a zero entry when nothing was reported yet, so such a request shows
        // progress 0.
        for (auto& [id, request] : running_) request->set_progress(progress_[id]);
    }

    // Refused and ended exchanges count as well, so a wait for zero does not end before poll() has
    // delivered their answers.
    std::size_t in_flight() const override {
        return running_.size() + refused_.size() + ended_.size();
    }

    // From the page: the exchange `id` ended.
    void ended(int id, long status, std::string body, std::string error,
               const std::string& headers_json, const std::string& final_url) {
        // An id that is not running can come from a cancelled exchange or a repeated report, and
        // is ignored.
        auto it = running_.find(id);
        if (it == running_.end()) return;
        Ended e;
        // Copied before the erase, which destroys the map's own pointer to the request.
        e.request = it->second;
        running_.erase(it);
        progress_.erase(id);
        e.status = status;
        const std::string& url = e.request->request().url;
        if (error.empty() && !final_url.empty() && final_url != url &&
            !engine::http_redirect_allowed(url, final_url)) {
            // The browser follows redirects itself; one the desktop would
            // not follow fails here as there.
            error = "redirect to " + final_url +
                    " not followed: it leaves the scheme, host or port of " + url;
            body.clear();
        } else if (error.empty() && status >= 400) {
            // The body is kept here: a 404 ends with an error text and with whatever the server
            // sent along.
            error = engine::http_status_error_text(status);
        } else if (!error.empty() && status < 400) {
            // An exchange that broke off, say after a 200, must not hand over part of a body as if
            // it were the answer.
            body.clear();
        }
        e.body = std::move(body);
        e.error = std::move(error);
        // Anything but a JSON object leaves the headers empty, and members that are not strings
        // are skipped.
        const engine::Json h = engine::parse_json(headers_json);
        if (h.is_object()) {
            for (const auto& [name, value] : h.items()) {
                if (value.is_string()) e.headers[name] = value.get<std::string>();
            }
        }
        ended_.push_back(std::move(e));
    }

    // A report for an id that is not running is ignored, so it leaves no entry behind.
    void progress(int id, float p) {
        if (running_.count(id)) progress_[id] = p;
    }

  private:
    // What the page reported about one exchange, held until poll() passes it on.
    struct Ended {
        engine::HttpExchangePtr request;
        long status = 0;
        std::string body, error;
        std::map<std::string, std::string> headers;
    };
    // Ids count up and are not handed out again when an exchange ends, so a late report does not
    // hit a newer request.
    int next_id_ = 1;
    std::unordered_map<int, engine::HttpExchangePtr> running_;
    std::unordered_map<int, float> progress_;
    std::vector<std::pair<engine::HttpExchangePtr, std::string>> refused_;
    std::vector<Ended> ended_;
};

}  // namespace

bool redirect_allowed(std::string_view from, std::string_view to) {
    Origin a, b;
    if (!origin_of(from, a) || !origin_of(to, b)) return false;
    if (a.scheme != "http" && a.scheme != "https") return false;
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace engine_web

extern "C" {

// Ownership goes to the caller. Constructing the client also makes it the receiver of the two
// callbacks below.
engine::net::Client* slot_web_new_client() {
    return new engine_web::Fetch_client();
}

// The texts come with their sizes and need no terminating zero.
bool slot_web_redirect_allowed(const char* from, std::size_t from_size, const char* to,
                               std::size_t to_size) {
    return engine_web::redirect_allowed(std::string_view(from, from_size),
                                        std::string_view(to, to_size));
}

// Called from the page's script alone, so it is marked to survive the linker's removal of unused
// functions. The body comes with a size because it may hold zero bytes; the other texts end at
// their zero, and a null one counts as empty.
EMSCRIPTEN_KEEPALIVE void slot_web_fetch_ended(int id, int status, const char* body, int body_size,
                                               const char* error, const char* headers_json,
                                               const char* final_url) {
    if (auto* c = engine_web::Fetch_client::current()) {
        c->ended(id, status, std::string(body ? body : "", body ? body_size : 0),
                 error ? error : "", headers_json ? headers_json : "", final_url ? final_url : "");
    }
}

EMSCRIPTEN_KEEPALIVE void slot_web_fetch_progress(int id, float progress) {
    if (auto* c = engine_web::Fetch_client::current()) c->progress(id, progress);
}
}
