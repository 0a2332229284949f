#pragma once
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

enum class HttpMethod { Get, Post, Patch, Delete, Put };

// Bytes of an answer kept after decoding: enough for any JSON answer of the document service,
// and for music and pictures.
inline constexpr std::size_t kHttpMaxAnswerBytes = std::size_t{8} << 20;
inline constexpr std::size_t kHttpMaxDownloadBytes = std::size_t{64} << 20;
// Slower than this counts as stalled.
inline constexpr long kHttpStallBytesPerSecond = 64;

// What to send, and the limits the answer must keep.
struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // raw body (UTF-8 for text)
    // Form fields, sent as application/x-www-form-urlencoded when `body` is empty.
    std::vector<std::pair<std::string, std::string>> form;

    // An answer longer than this once decoded (gzip, br, zstd) fails the request.
    std::size_t max_answer_bytes = kHttpMaxAnswerBytes;
    // Defaults for a phone on a slow network.
    std::chrono::milliseconds connect_timeout{20000};
    // Fails when fewer than kHttpStallBytesPerSecond move for this long, also while waiting
    // for the first byte of the answer. Whole seconds; 0 turns the check off.
    std::chrono::seconds stall_timeout{30};
    // The whole exchange, redirects included; 0 for none.
    std::chrono::milliseconds total_timeout{300000};
};

// One request in flight; filled in by Http::poll on the main thread.
class HttpExchange {
  public:
    explicit HttpExchange(HttpRequest rq) : request_(std::move(rq)) {}

    const HttpRequest& request() const { return request_; }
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
    HttpRequest request_;
    bool done_ = false;
    long status_ = 0;
    std::string body_;
    std::string error_;
    float progress_ = 0;
    std::map<std::string, std::string> resp_headers_;
};
using HttpExchangePtr = std::shared_ptr<HttpExchange>;

std::string http_status_error_text(long status);
// Whether a redirect from `from` to `to` is followed: only to the same scheme, host and port.
bool http_redirect_allowed(std::string_view from, std::string_view to);
// RFC 3986 percent-encoding of everything but unreserved characters.
std::string url_encode(std::string_view text);

class Http {
  public:
    virtual ~Http() = default;
    // Starts a request; it completes during a later poll().
    virtual HttpExchangePtr send(HttpRequest rq) = 0;
    // Drops a request; it never completes.
    virtual void cancel(const HttpExchangePtr& request) = 0;
    // Advances transfers; called once per frame on the main thread.
    virtual void poll() = 0;
    virtual std::size_t in_flight() const = 0;
};

namespace net {
class Client;
}

// libcurl multi interface; poll() never blocks (names resolve on curl's own threads).
// http and https only; follows up to 5 redirects within one scheme, host and port, and fails
// on any other; at most 6 connections per host, further requests to it wait for one, while
// requests to other hosts go ahead. libcurl and the many libraries it brings live in the
// network module, loaded at the first request; without it every request fails with the reason.
class CurlHttp final : public Http {
  public:
    CurlHttp();
    ~CurlHttp() override;
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    HttpExchangePtr send(HttpRequest rq) override;
    void cancel(const HttpExchangePtr& request) override;
    void poll() override;
    std::size_t in_flight() const override;

    // Requests sent before the `polls`-th poll wait and start at it, in order: with 2 (and a
    // poll at the start of every frame) a program's first frame shows before its network,
    // or anything of libcurl, starts.
    void hold_until_poll(int polls);

  private:
    net::Client* client();
    void start(const HttpExchangePtr& request);

    std::unique_ptr<net::Client> client_;
    std::string error_;  // why there is no client
    std::vector<HttpExchangePtr> held_, failed_;
    int polls_ = 0, held_polls_ = 0;
};

std::unique_ptr<CurlHttp> make_curl_http();

}  // namespace engine
