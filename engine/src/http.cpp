/*
 * Sends HTTP requests through a client that lives in a separately loaded network module, looked up
 * by symbol on first use. A request goes to one of three places: the held list while sending is
 * paused, the client once it exists, or the failed list when it cannot be had. The caller must
 * keep calling poll, which releases held requests, finishes failed ones and drives the client.
 */
#include "engine/http.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/module.hpp"
#include "net_module.hpp"

namespace engine {

std::string url_encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        // isalnum follows the C locale, so the range test keeps bytes of 0x80 and above escaped
        // whatever the locale. A space becomes %20, and a two-byte UTF-8 letter becomes two
        // escapes.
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

// The network module, loaded the first time it is needed; null when it
// cannot be, with the reason.
void* net_module(std::string& error) {
    return load_module(net::kModuleFile, error);
}

}  // namespace

bool http_redirect_allowed(std::string_view from, std::string_view to) {
    std::string error;
    auto* allowed = reinterpret_cast<net::Redirect_Allowed*>(
        module_symbol(net_module(error), net::kRedirectAllowed));
    // Without the rule nothing is followed.
    return allowed && allowed(from.data(), from.size(), to.data(), to.size());
}

CurlHttp::CurlHttp() = default;
CurlHttp::~CurlHttp() = default;

net::Client* CurlHttp::client() {
    // Either outcome is final: a made client is reused, and a recorded error stops further
    // attempts to load the module.
    if (client_ || !error_.empty()) return client_.get();
    auto* make =
        reinterpret_cast<net::New_Client*>(module_symbol(net_module(error_), net::kNewClient));
    if (make) client_.reset(make());
    // A failure must leave some text in error_, since that text is what marks the attempt as done.
    if (!client_ && error_.empty()) error_ = "the network client did not start";
    return client_.get();
}

HttpExchangePtr CurlHttp::send(HttpRequest rq) {
    auto request = std::make_shared<HttpExchange>(std::move(rq));
    if (polls_ < held_polls_) {
        held_.push_back(request);
    } else {
        start(request);
    }
    return request;
}

void CurlHttp::start(const HttpExchangePtr& request) {
    if (net::Client* c = client()) {
        c->start(request);
    } else {
        // Not finished here, so the caller gets the request back from send before it fails.
        failed_.push_back(request);
    }
}

void CurlHttp::cancel(const HttpExchangePtr& request) {
    // The request may be in any of the three places; erasing it where it is absent does nothing.
    std::erase(held_, request);
    std::erase(failed_, request);
    if (client_) client_->cancel(request);
}

void CurlHttp::poll() {
    // After hold_until_poll(2) on a new object, the first poll counts to 1 and the second reaches
    // 2 and starts what was held. Counting then stops until a larger hold is set.
    if (polls_ < held_polls_ && ++polls_ == held_polls_) {
        // Released before the failed list is handled, so without a client these requests fail on
        // this same poll.
        auto held = std::move(held_);
        held_.clear();
        for (auto& r : held) start(r);
    }
    // Without the network every request fails on a poll, as one that is refused does.
    auto failed = std::move(failed_);
    // The list is emptied before the loop, so a request sent while one is being finished waits for
    // the next poll instead of disturbing the iteration.
    failed_.clear();
    for (auto& r : failed) r->finish(0, {}, "no network client: " + error_);
    if (client_) client_->poll();
}

std::size_t CurlHttp::in_flight() const {
    return held_.size() + failed_.size() + (client_ ? client_->in_flight() : 0);
}

void CurlHttp::hold_until_poll(int polls) {
    held_polls_ = std::max(polls, polls_);
}

std::unique_ptr<CurlHttp> make_curl_http() {
    return std::make_unique<CurlHttp>();
}

}  // namespace engine
