#pragma once
// Who may use the server: bearer tokens, the loopback rule, the Host check and
// the origins of web pages.
#include <string>
#include <string_view>
#include <vector>

namespace docstore::detail {

// Tokens of a token file: one a line, blank lines and surrounding white space
// ignored. False, with the reason, when the file cannot be read, may be read
// or written by group or others, holds no token, or a token has characters a
// header cannot carry.
bool read_token_file(const std::string& file, std::vector<std::string>& tokens, std::string& error);

// 127.0.0.0/8, ::1 and "localhost".
bool is_loopback_host(std::string_view host);

// Which of `tokens` the "Authorization" header carries, or -1; compares in
// time independent of where a guess differs.
int bearer_index(std::string_view authorization, const std::vector<std::string>& tokens);
bool bearer_allowed(std::string_view authorization, const std::vector<std::string>& tokens);
// The token of a "Bearer" header, or "".
std::string_view bearer_value(std::string_view authorization);

// A server bound to loopback answers only requests whose Host names its own
// address and port (or "localhost" and the port): a web page that rebinds a
// name of its own to 127.0.0.1 cannot reach it.
bool host_allowed(std::string_view host_header, std::string_view bound_host, int port);

// POST and PATCH bodies are JSON, declared as such or as plain text (which
// the web clients send, a request a browser makes without asking first).
bool is_json_content_type(std::string_view content_type);

// The origins ("http://localhost:8080") whose web pages may use the server
// from a browser.
class Origin_list {
  public:
    // The origin as browsers write it (lower case, no default port, no
    // trailing slash), or "" when `origin` is not scheme://host[:port].
    static std::string normalise(std::string_view origin);

    // False when `origin` is not an origin.
    bool add(std::string_view origin);
    // Exact match of the "Origin" header; "null" never matches.
    bool allows(std::string_view origin) const;

  private:
    std::vector<std::string> origins_;
};

// The origins of pages the server serves itself on `host`:`port`.
std::vector<std::string> own_origins(std::string_view host, int port);

}  // namespace docstore::detail
