#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "access.hpp"
#include "docstore/server.hpp"

namespace docstore {

namespace {

// httplib routes with std::regex, which recurses once per character; longer
// paths are refused before routing. Real document names stay far below.
constexpr std::size_t kMaxPathBytes = 2048;
constexpr int kMaxTestDelayMs = 30000;

void send(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json; charset=UTF-8");
}

void send_error(httplib::Response& res, int status, const char* name, const std::string& message) {
    send(res, status,
         "{\"error\":{\"code\":" + std::to_string(status) + ",\"message\":\"" + message +
             "\",\"status\":\"" + name + "\"}}");
}

constexpr const char* kMissingCredential =
    "Request is missing required authentication credential. Expected OAuth 2 access token, login "
    "cookie or other valid authentication credential.";
constexpr const char* kInvalidCredential =
    "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie "
    "or other valid authentication credential.";

}  // namespace

struct Server::Impl {
    Options options;
    std::unique_ptr<Service> service;
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    int port = -1;
    bool loopback = true;

    // Refuses, before the body is read, what this server does not take from
    // this caller; false when `res` holds the refusal.
    bool admit(const httplib::Request& req, httplib::Response& res) const {
        if (loopback && !detail::host_allowed(req.get_header_value("Host"), options.host, port)) {
            send_error(res, 403, "PERMISSION_DENIED", "The Host header does not name this server.");
            return false;
        }
        if (!options.tokens.empty() &&
            !detail::bearer_allowed(req.get_header_value("Authorization"), options.tokens)) {
            send_error(res, 401, "UNAUTHENTICATED",
                       req.has_header("Authorization") ? kInvalidCredential : kMissingCredential);
            res.set_header("WWW-Authenticate", "Bearer realm=\"docstore\"");
            return false;
        }
        if ((req.method == "POST" || req.method == "PATCH") &&
            !detail::is_json_content_type(req.get_header_value("Content-Type"))) {
            send_error(res, 400, "INVALID_ARGUMENT",
                       "Invalid JSON payload received. The content type must be application/json.");
            return false;
        }
        return true;
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        if (options.test_hooks && req.has_header("X-Docstore-Delay-Ms")) {
            int ms = std::atoi(req.get_header_value("X-Docstore-Delay-Ms").c_str());
            ms = std::clamp(ms, 0, kMaxTestDelayMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        Request r;
        r.method = req.method;
        const std::string& target = req.target;
        auto q = target.find('?');
        r.path = target.substr(0, q);
        if (q != std::string::npos) r.query = target.substr(q + 1);
        r.body = req.body;
        r.api_key_header = req.get_header_value("X-Goog-Api-Key");
        Response out = service->handle(r);
        send(res, out.status, out.body);
    }
};

Server::Server(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

Server::~Server() {
    stop();
}

bool Server::start() {
    std::string ignored;
    return start(ignored);
}

bool Server::start(std::string& error) {
    Impl& s = *impl_;
    if (s.http) {
        error = "already running";
        return false;
    }
    s.options.tokens.erase(std::remove(s.options.tokens.begin(), s.options.tokens.end(), ""),
                           s.options.tokens.end());
    if (!s.options.token_file.empty()) {
        std::vector<std::string> tokens;
        if (!detail::read_token_file(s.options.token_file, tokens, error)) return false;
        s.options.tokens.insert(s.options.tokens.end(), tokens.begin(), tokens.end());
        s.options.token_file.clear();
    }
    s.loopback = detail::is_loopback_host(s.options.host);
    if (!s.loopback && s.options.tokens.empty()) {
        error = "refusing to serve " + s.options.host +
                " without a token file: only a loopback address may run without tokens";
        return false;
    }
    if (!s.service) {
        s.service = Service::open(s.options, error);
        if (!s.service) return false;
    }
    auto http = std::make_unique<httplib::Server>();
    http->set_tcp_nodelay(true);
    http->set_keep_alive_timeout(2);
    http->set_payload_max_length(16u << 20);
    if (s.options.threads > 0) {
        int n = s.options.threads;
        http->new_task_queue = [n] { return new httplib::ThreadPool(static_cast<std::size_t>(n)); };
    }
    http->set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
        if (!s.admit(req, res)) return httplib::Server::HandlerResponse::Handled;
        if (req.path.size() <= kMaxPathBytes) return httplib::Server::HandlerResponse::Unhandled;
        send(
            res, 400,
            R"({"error":{"code":400,"message":"The request path is too long.","status":"INVALID_ARGUMENT"}})");
        return httplib::Server::HandlerResponse::Handled;
    });
    auto handler = [&s](const httplib::Request& req, httplib::Response& res) { s.serve(req, res); };
    http->Get(".*", handler);
    http->Post(".*", handler);
    http->Patch(".*", handler);
    http->Delete(".*", handler);
    http->Put(".*", handler);
    http->Options(".*", handler);
    // Errors httplib raises itself (oversized body, bad request line) get the
    // service's error body too.
    http->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            const char* message = res.status == 413   ? "Request payload size exceeds the limit."
                                  : res.status == 404 ? "Not found."
                                  : res.status == 414 ? "The request URI is too long."
                                                      : "The request could not be read.";
            send(res, res.status,
                 "{\"error\":{\"code\":" + std::to_string(res.status) + ",\"message\":\"" +
                     message + "\",\"status\":\"" +
                     (res.status == 404 ? "NOT_FOUND" : "INVALID_ARGUMENT") + "\"}}");
            return httplib::Server::HandlerResponse::Handled;
        }));
    int port = s.options.port == 0
                   ? http->bind_to_any_port(s.options.host)
                   : (http->bind_to_port(s.options.host, s.options.port) ? s.options.port : -1);
    if (port < 0) {
        error = "cannot listen on " + s.options.host + ":" + std::to_string(s.options.port);
        return false;
    }
    s.http = std::move(http);
    s.port = port;
    httplib::Server* raw = s.http.get();
    s.thread = std::thread([raw] { raw->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs.
    while (!raw->is_running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return true;
}

void Server::stop() {
    Impl& s = *impl_;
    if (!s.http) return;
    s.http->stop();
    if (s.thread.joinable()) s.thread.join();
    s.http.reset();
    s.port = -1;
}

bool Server::requires_token() const {
    return !impl_->options.tokens.empty();
}
bool Server::running() const {
    return impl_->http != nullptr;
}
int Server::port() const {
    return impl_->port;
}
std::string Server::base_url() const {
    return "http://" + impl_->options.host + ":" + std::to_string(impl_->port);
}
Service* Server::service() {
    return impl_->service.get();
}

}  // namespace docstore
