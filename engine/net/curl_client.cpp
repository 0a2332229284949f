// The network module: libcurl's multi interface behind the engine's Http.
// Loaded by the engine at the first request, it brings libcurl and its
// libraries with it.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "../src/net_module.hpp"

namespace engine {
namespace {

namespace {

struct Origin {
    std::string scheme, host, port;
};

bool origin_of(std::string_view url, Origin& out) {
    CURLU* u = curl_url();
    if (!u) return false;
    const std::string text(url);
    bool ok = curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
    auto part = [&](CURLUPart which, unsigned flags, std::string& to) {
        char* value = nullptr;
        if (ok && curl_url_get(u, which, &value, flags) == CURLUE_OK && value) {
            to = value;
            for (auto& c : to) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            ok = false;
        }
        curl_free(value);
    };
    part(CURLUPART_SCHEME, 0, out.scheme);
    part(CURLUPART_HOST, 0, out.host);
    part(CURLUPART_PORT, CURLU_DEFAULT_PORT, out.port);
    curl_url_cleanup(u);
    return ok;
}

bool redirect_allowed(std::string_view from, std::string_view to) {
    Origin a, b;
    if (!origin_of(from, a) || !origin_of(to, b)) return false;
    if (a.scheme != "http" && a.scheme != "https") return false;
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

constexpr int kMaxRedirects = 5;

struct Transfer {
    HttpExchangePtr request;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string upload;  // curl reads the body from here while the transfer runs
    std::string body;
    std::map<std::string, std::string> response_headers;
    std::string url;  // of the current hop
    int redirects = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool too_large = false;
    char error[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // curl hands over decoded bytes, so this also stops a small answer that inflates hugely.
    if (n > t->request->request().max_answer_bytes - t->body.size()) {
        t->too_large = true;
        std::string().swap(t->body);
        return 0;  // anything but n makes curl abort the transfer
    }
    t->body.append(data, n);
    return n;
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

bool has_header(const HttpRequest& rq, std::string_view name) {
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

class CurlClient final : public net::Client {
  public:
    CurlClient() {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi_ = curl_multi_init();
        if (!multi_) throw std::runtime_error("http: curl_multi_init failed");
        // As browsers do: more requests to one host wait for a free connection instead of
        // opening more, which servers with a fixed pool of threads would leave queued.
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    }

    ~CurlClient() override {
        for (auto& [easy, t] : transfers_) curl_multi_remove_handle(multi_, easy);
        transfers_.clear();
        curl_multi_cleanup(multi_);
    }

    HttpExchangePtr send(HttpRequest rq) override {
        auto request = std::make_shared<HttpExchange>(std::move(rq));
        start(request);
        return request;
    }

    void start(const HttpExchangePtr& request) override {
        std::string problem = set_up(request);
        if (!problem.empty()) refused_.push_back({request, std::move(problem)});
    }

    void cancel(const HttpExchangePtr& request) override {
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
        std::vector<Transfer*> hops;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            CURLcode result = msg->data.result;
            auto it = transfers_.find(easy);
            if (it == transfers_.end()) continue;
            curl_multi_remove_handle(multi_, easy);
            Transfer& t = *it->second;

            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            std::string error;
            if (t.too_large) {
                error = "answer larger than the limit of " +
                        std::to_string(t.request->request().max_answer_bytes) + " bytes";
            } else if (result != CURLE_OK) {
                error = t.error[0] ? t.error : curl_easy_strerror(result);
            } else if (const char* target = redirect_target(easy, status)) {
                error = follow(t, status, target);
                if (error.empty()) {
                    hops.push_back(&t);
                    continue;
                }
            } else if (status >= 400) {
                error = http_status_error_text(status);
            }
            std::unique_ptr<Transfer> done = std::move(it->second);
            transfers_.erase(it);
            if (!error.empty() && status < 400) done->body.clear();
            done->request->finish(status, std::move(done->body), std::move(error),
                                  std::move(done->response_headers));
        }
        // Added back only now, so the loop above never sees a hop twice.
        for (Transfer* t : hops) {
            if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
                auto it = transfers_.find(t->easy);
                std::unique_ptr<Transfer> done = std::move(it->second);
                transfers_.erase(it);
                done->request->finish(0, {}, "curl_multi_add_handle failed");
            }
        }
    }

    std::size_t in_flight() const override { return transfers_.size() + refused_.size(); }

  private:
    struct Refused {
        HttpExchangePtr request;
        std::string error;
    };

    static const char* redirect_target(CURL* easy, long status) {
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
            return nullptr;
        }
        const char* target = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target);
        return target;
    }

    // Prepares the next hop of a redirect, or says why it is not taken. Redirects are
    // followed here rather than by curl so that each target is checked before it is asked.
    static std::string follow(Transfer& t, long status, const char* target) {
        if (!redirect_allowed(t.url, target)) {
            return "redirect to " + std::string(target) +
                   " not followed: it leaves the scheme, host or port of " + t.url;
        }
        if (++t.redirects > kMaxRedirects) {
            return "too many redirects (more than " + std::to_string(kMaxRedirects) + ")";
        }
        const HttpRequest& rq = t.request->request();
        if (rq.total_timeout.count() > 0) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - t.started);
            auto left = rq.total_timeout - spent;
            if (left.count() <= 0) return "Operation timed out during redirects";
            curl_easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        // As browsers do: 303 turns every method into GET, 301 and 302 turn POST into GET;
        // 307 and 308 repeat the request as it was.
        if (status == 303 || ((status == 301 || status == 302) && rq.method == HttpMethod::Post)) {
            curl_easy_setopt(t.easy, CURLOPT_CUSTOMREQUEST, nullptr);
            curl_easy_setopt(t.easy, CURLOPT_HTTPGET, 1L);
        }
        t.url = target;
        curl_easy_setopt(t.easy, CURLOPT_URL, t.url.c_str());
        t.body.clear();
        t.response_headers.clear();
        t.error[0] = 0;
        t.request->set_progress(0);
        return {};
    }

    // Sets up and adds the transfer; the reason when it cannot even start.
    std::string set_up(const HttpExchangePtr& request) {
        const HttpRequest& rq = request->request();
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

        t->url = rq.url;
        curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::max<long long>(rq.connect_timeout.count(), 1)));
        if (rq.stall_timeout.count() > 0) {
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, kHttpStallBytesPerSecond);
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                             static_cast<long>(rq.stall_timeout.count()));
        }
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::max<long long>(rq.total_timeout.count(), 0)));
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

}  // namespace
}  // namespace engine

extern "C" {

__attribute__((visibility("default"))) engine::net::Client* slot_net_new_client() {
    try {
        return new engine::CurlClient();
    } catch (const std::exception&) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) bool slot_net_redirect_allowed(const char* from,
                                                                      std::size_t from_size,
                                                                      const char* to,
                                                                      std::size_t to_size) {
    return engine::redirect_allowed(std::string_view(from, from_size),
                                    std::string_view(to, to_size));
}

}  // extern "C"
