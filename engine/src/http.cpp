#include "engine/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace engine {

std::string http_status_error_text(long status) {
    static const std::unordered_map<long, const char*> kReasons = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    std::string text = "HTTP/1.1 " + std::to_string(status);
    if (auto it = kReasons.find(status); it != kReasons.end()) {
        text += ' ';
        text += it->second;
    }
    return text;
}

std::string url_encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

namespace {

struct Transfer {
    HttpRequestPtr request;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string upload;  // curl reads the body from here while the transfer runs
    std::string body;
    std::map<std::string, std::string> response_headers;
    char error[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->body.append(data, size * count);
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Each hop of a redirect starts with its own status line; keep the last response's headers.
    if (line.starts_with("HTTP/")) {
        t->response_headers.clear();
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * count;
    std::string name(line.substr(0, colon));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
        value.remove_suffix(1);
    }
    t->response_headers[name] = std::string(value);
    return size * count;
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    // With no length announced there is nothing to measure against; stay at 0 until done.
    if (dltotal > 0) {
        double p = static_cast<double>(dlnow) / static_cast<double>(dltotal);
        static_cast<Transfer*>(user)->request->set_progress(static_cast<float>(std::min(p, 1.0)));
    }
    return 0;
}

bool has_header(const HttpRequestSpec& rq, std::string_view name) {
    return std::any_of(rq.headers.begin(), rq.headers.end(), [&](const auto& h) {
        return h.first.size() == name.size() &&
               std::equal(h.first.begin(), h.first.end(), name.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    });
}

bool header_safe(std::string_view s) {
    return s.find_first_of("\r\n") == std::string_view::npos && s.find('\0') == s.npos;
}

class CurlHttp final : public Http {
  public:
    CurlHttp() {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi_ = curl_multi_init();
        if (!multi_) throw std::runtime_error("http: curl_multi_init failed");
        // As browsers do: more requests to one host wait for a free connection instead of
        // opening more, which servers with a fixed pool of threads would leave queued.
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    }

    ~CurlHttp() override {
        for (auto& [easy, t] : transfers_) curl_multi_remove_handle(multi_, easy);
        transfers_.clear();
        curl_multi_cleanup(multi_);
    }

    HttpRequestPtr send(HttpRequestSpec rq) override {
        auto request = std::make_shared<HttpRequest>(std::move(rq));
        std::string problem = start(request);
        if (!problem.empty()) refused_.push_back({request, std::move(problem)});
        return request;
    }

    void cancel(const HttpRequestPtr& request) override {
        std::erase_if(refused_, [&](const Refused& r) { return r.request == request; });
        for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
            if (it->second->request == request) {
                curl_multi_remove_handle(multi_, it->first);
                transfers_.erase(it);
                return;
            }
        }
    }

    void poll() override {
        // Requests refused before they started still complete on a poll, like all others.
        auto refused = std::move(refused_);
        refused_.clear();
        for (auto& r : refused) r.request->finish(0, {}, std::move(r.error));
        if (transfers_.empty()) return;

        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            CURLcode result = msg->data.result;
            auto it = transfers_.find(easy);
            if (it == transfers_.end()) continue;
            std::unique_ptr<Transfer> t = std::move(it->second);
            transfers_.erase(it);
            curl_multi_remove_handle(multi_, easy);

            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            std::string error;
            if (result != CURLE_OK) {
                error = t->error[0] ? t->error : curl_easy_strerror(result);
            } else if (status >= 400) {
                error = http_status_error_text(status);
            }
            t->request->finish(status, std::move(t->body), std::move(error),
                               std::move(t->response_headers));
        }
    }

    std::size_t in_flight() const override { return transfers_.size() + refused_.size(); }

  private:
    struct Refused {
        HttpRequestPtr request;
        std::string error;
    };

    // Sets up and adds the transfer; the reason when it cannot even start.
    std::string start(const HttpRequestPtr& request) {
        const HttpRequestSpec& rq = request->request();
        for (const auto& [name, value] : rq.headers) {
            if (name.empty() || !header_safe(name) || name.find(':') != std::string::npos ||
                !header_safe(value)) {
                return "invalid request header \"" + name + "\"";
            }
        }

        auto t = std::make_unique<Transfer>();
        t->request = request;
        t->easy = curl_easy_init();
        if (!t->easy) return "curl_easy_init failed";
        CURL* e = t->easy;

        curl_easy_setopt(e, CURLOPT_URL, rq.url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        // Downloads may be long on slow networks, so only connecting has a limit.
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 15L);
        curl_easy_setopt(e, CURLOPT_TIMEOUT, 0L);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());

        bool form = rq.body.empty() && !rq.form.empty();
        if (form) {
            for (const auto& [name, value] : rq.form) {
                if (!t->upload.empty()) t->upload += '&';
                bool ok = append_escaped(e, t->upload, name);
                t->upload += '=';
                if (!ok || !append_escaped(e, t->upload, value)) {
                    return "cannot encode form field \"" + name + "\"";
                }
            }
        } else {
            t->upload = rq.body;
        }

        const char* verb = nullptr;
        bool send_body = true;
        switch (rq.method) {
            case HttpMethod::Get:
                curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
                send_body = false;
                break;
            case HttpMethod::Post:
                break;
            case HttpMethod::Patch:
                verb = "PATCH";
                break;
            case HttpMethod::Put:
                verb = "PUT";
                break;
            case HttpMethod::Delete:
                verb = "DELETE";
                send_body = !t->upload.empty();
                break;
        }
        if (send_body) {
            // POSTFIELDS also for PATCH and PUT: curl then sends the body with its length.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(t->upload.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->upload.data());
        }
        if (verb) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb);

        for (const auto& [name, value] : rq.headers) {
            // "Name;" is how curl is told to send a header with an empty value.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            t->headers = curl_slist_append(t->headers, line.c_str());
        }
        if (form && !has_header(rq, "Content-Type")) {
            t->headers =
                curl_slist_append(t->headers, "Content-Type: application/x-www-form-urlencoded");
        }
        // curl would otherwise wait for "100 Continue" before sending larger bodies.
        if (send_body && !has_header(rq, "Expect")) {
            t->headers = curl_slist_append(t->headers, "Expect:");
        }
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

        if (curl_multi_add_handle(multi_, e) != CURLM_OK) return "curl_multi_add_handle failed";
        transfers_.emplace(e, std::move(t));
        return {};
    }

    static bool append_escaped(CURL* e, std::string& out, const std::string& text) {
        if (text.empty()) return true;
        if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
        char* escaped = curl_easy_escape(e, text.data(), static_cast<int>(text.size()));
        if (!escaped) return false;
        out += escaped;
        curl_free(escaped);
        return true;
    }

    CURLM* multi_ = nullptr;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
    std::vector<Refused> refused_;
};

}  // namespace

std::unique_ptr<Http> make_curl_http() {
    return std::make_unique<CurlHttp>();
}

}  // namespace engine
