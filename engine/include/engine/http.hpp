#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

enum class HttpMethod { Get, Post, Patch, Delete, Put };

struct HttpRequestSpec {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // raw body (UTF-8 for text)
    // Form fields, sent as application/x-www-form-urlencoded when `body` is empty.
    std::vector<std::pair<std::string, std::string>> form;
};

// One request in flight; filled in by Http::poll on the main thread.
class HttpRequest {
  public:
    explicit HttpRequest(HttpRequestSpec rq) : request_(std::move(rq)) {}

    const HttpRequestSpec& request() const { return request_; }
    bool done() const { return done_; }
    // Transfer completed and the status is not an error status.
    bool succeeded() const { return done_ && error_.empty(); }
    long status() const { return status_; }
    const std::string& bytes() const { return body_; }
    const std::string& text() const { return body_; }
    // For an error status: "HTTP/1.1 404 Not Found"; otherwise the transport error.
    const std::string& error() const { return error_; }
    // 0 to 1 while downloading; 1 once done.
    float download_progress() const { return progress_; }
    // Names in lower case; after redirects, those of the last response.
    const std::map<std::string, std::string>& response_headers() const { return resp_headers_; }

    // Used by Http implementations.
    void set_progress(float p) { progress_ = p; }
    void finish(long status, std::string body, std::string error,
                std::map<std::string, std::string> headers = {}) {
        status_ = status;
        body_ = std::move(body);
        error_ = std::move(error);
        resp_headers_ = std::move(headers);
        progress_ = 1.0f;
        done_ = true;
    }

  private:
    HttpRequestSpec request_;
    bool done_ = false;
    long status_ = 0;
    std::string body_;
    std::string error_;
    float progress_ = 0;
    std::map<std::string, std::string> resp_headers_;
};
using HttpRequestPtr = std::shared_ptr<HttpRequest>;

std::string http_status_error_text(long status);
// RFC 3986 percent-encoding of everything but unreserved characters.
std::string url_encode(std::string_view text);

class Http {
  public:
    virtual ~Http() = default;
    // Starts a request; it completes during a later poll().
    virtual HttpRequestPtr send(HttpRequestSpec rq) = 0;
    // Drops a request; it never completes.
    virtual void cancel(const HttpRequestPtr& request) = 0;
    // Advances transfers; called once per frame on the main thread.
    virtual void poll() = 0;
    virtual std::size_t in_flight() const = 0;
};

// libcurl multi interface, no threads of its own. http and https only; follows up to 5
// redirects; 15 s to connect, no limit on the whole transfer; at most 6 connections per
// host, further requests wait for one.
std::unique_ptr<Http> make_curl_http();

}  // namespace engine
