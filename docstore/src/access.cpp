/*
 * Decides who may talk to the server, using plain functions that keep no state. The token reader
 * fills a list at start, and the bearer check later compares each request's header against such a
 * list. The Host and content type checks work on header text alone. White space and letter case
 * are normalised by two small helpers, while secrets go through a separate exact comparison.
 */
#include "access.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace docstore::detail {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool equal_no_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The loop runs over all of `a`, the caller's guess, and gathers differences instead of stopping
// at the first, so its length depends on the guess and not on the matching prefix. A length
// mismatch sets `diff` up front, because the wrapped index would otherwise let "abab" match "ab".
bool same_secret(std::string_view a, std::string_view b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ (b.empty() ? 0 : b[i % b.size()]));
    }
    return diff == 0;
}

}  // namespace

bool read_token_file(const std::string& file, std::vector<std::string>& tokens,
                     std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read the token file " + file;
        return false;
    }
    std::size_t found = 0;
    // The file is opened in binary mode, so lines with CRLF endings keep a '\r' that trim removes.
    // Tokens are appended as they are read: those before a bad line stay in the vector even though
    // the result is false.
    for (std::string line; std::getline(in, line);) {
        std::string_view token = trim(line);
        if (token.empty()) continue;
        bool printable = std::all_of(token.begin(), token.end(), [](char c) {
            return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
        });
        if (!printable) {
            error = "the token file " + file + " holds a token with spaces or control characters";
            return false;
        }
        tokens.emplace_back(token);
        ++found;
    }
    // Counted apart from tokens.size(), since the caller's vector may already hold tokens from
    // elsewhere.
    if (found == 0) {
        error = "the token file " + file + " holds no token";
        return false;
    }
    return true;
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "::1" || host == "[::1]") return true;
    // 127.a.b.c with decimal parts of at most three digits
    if (host.substr(0, 4) != "127.") return false;
    int dots = 0, digits = 0;
    for (char c : host.substr(4)) {
        if (c == '.') {
            if (digits == 0) return false;
            ++dots;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return dots == 2 && digits > 0;
}

bool bearer_allowed(std::string_view authorization, const std::vector<std::string>& tokens) {
    authorization = trim(authorization);
    constexpr std::string_view scheme = "bearer ";
    if (authorization.size() <= scheme.size() ||
        !equal_no_case(authorization.substr(0, scheme.size()), scheme)) {
        return false;
    }
    // Never empty here: the header was trimmed and is longer than the scheme, so its last
    // character is part of the token.
    std::string_view given = trim(authorization.substr(scheme.size()));
    bool allowed = false;
    // No early exit on a match, so the time taken does not show which token matched.
    for (const auto& token : tokens) allowed |= same_secret(given, token);
    return allowed;
}

bool host_allowed(std::string_view host_header, std::string_view bound_host, int port) {
    host_header = trim(host_header);
    std::string suffix(1, ':');
    suffix += std::to_string(port);
    // With port 8080 the header must end in ":8080" and have a name before it; a Host without a
    // port is refused.
    if (host_header.size() <= suffix.size() ||
        host_header.substr(host_header.size() - suffix.size()) != suffix) {
        return false;
    }
    std::string_view name = host_header.substr(0, host_header.size() - suffix.size());
    if (equal_no_case(name, "localhost")) return true;
    // A Host header writes an IPv6 address in brackets, so both spellings of the bound address are
    // compared with the bracketed one.
    if (bound_host == "::1" || bound_host == "[::1]") return name == "[::1]";
    return equal_no_case(name, bound_host);
}

bool is_json_content_type(std::string_view content_type) {
    // Parameters are dropped: "application/json; charset=utf-8" is compared as "application/json".
    // Without a ';' the whole text is taken.
    std::string_view media = trim(content_type.substr(0, content_type.find(';')));
    return equal_no_case(media, "application/json");
}

}  // namespace docstore::detail
