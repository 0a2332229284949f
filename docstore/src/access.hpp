#pragma once
// Who may use the server: bearer tokens, the loopback rule and the Host check.
#include <string>
#include <string_view>
#include <vector>

namespace docstore::detail {

// Tokens of a token file: one a line, blank lines and surrounding white space
// ignored. False, with the reason, when the file cannot be read, holds no
// token, or a token has characters a header cannot carry.
bool read_token_file(const std::string& file, std::vector<std::string>& tokens, std::string& error);

// 127.0.0.0/8, ::1 and "localhost".
bool is_loopback_host(std::string_view host);

// Whether the "Authorization" header carries one of `tokens`; compares in
// time independent of where a guess differs.
bool bearer_allowed(std::string_view authorization, const std::vector<std::string>& tokens);

// A server bound to loopback answers only requests whose Host names its own
// address and port (or "localhost" and the port): a web page that rebinds a
// name of its own to 127.0.0.1 cannot reach it.
bool host_allowed(std::string_view host_header, std::string_view bound_host, int port);

// POST and PATCH bodies must be declared JSON, so a browser cannot send one
// without first asking (and being refused).
bool is_json_content_type(std::string_view content_type);

}  // namespace docstore::detail
