/*
 * Decides whether a caller may use the server, from the text of its HTTP headers and from token
 * files. The token functions turn a file into a list and then look up the value of an
 * Authorization header in that list. The others judge a bound address, a Host header, a
 * Content-Type and the origins of web pages. Origin_list holds the only state here: add stores
 * origins in normal form, and allows compares a header with them, so the list must be filled
 * before requests are checked.
 */
#include "access.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace docstore::detail {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The size test comes first because std::equal reads as many characters of b as a has.
bool equal_no_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The loop always runs over the whole of a, so the time does not show where a guess first differs.
// Unequal lengths set diff beforehand: "abab" against "ab" gives only zero differences in the
// loop, since i % 2 repeats b, and fails through that first 1 alone. The empty test avoids a
// division by zero.
bool same_secret(std::string_view a, std::string_view b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ (b.empty() ? 0 : b[i % b.size()]));
    }
    return diff == 0;
}

}  // namespace

// Appends to `tokens` without clearing it, so tokens configured elsewhere stay. On false, lines
// accepted before the bad one may already have been added.
bool read_token_file(const std::string& file, std::vector<std::string>& tokens,
                     std::string& error) {
    // A few tokens: a big file is a wrong file.
    constexpr std::size_t kMaxBytes = 1u << 20;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read the token file " + file;
        return false;
    }
    std::string text;
    struct stat st {};
    // Directories, pipes and devices are refused here. They skip the reading loop and reach the
    // shared error below, after the descriptor is closed.
    bool read_ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Checked on the open file, as ssh does with keys: any local user who can
    // read a token is served as its owner.
    if (read_ok && (st.st_mode & 077) != 0) {
        // Four octal digits and the terminator fit. A file with mode 0644 gets here because 0644 &
        // 077 is 044, while 0600 gives 0 and passes.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = std::string("permissions ") + mode + " of the token file " + file +
                " are too open: group and others must have no access (chmod 600 " + file + ")";
        ::close(fd);
        return false;
    }
    while (read_ok) {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal interrupted the call before any data came, which is no error, so the read is
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero bytes mean the end of the file; a negative count is a real read error.
            read_ok = n == 0;
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
        // Checked after each piece, so the text passes the limit by less than one buffer before
        // the loop ends.
        if (text.size() > kMaxBytes) read_ok = false;
    }
    ::close(fd);
    if (!read_ok) {
        error = "cannot read the token file " + file;
        return false;
    }
    // Counts this file's tokens alone, as `tokens` may have held others on entry.
    std::size_t found = 0;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // Without a further newline `end` is npos and substr takes the rest, so the last line
        // needs no line end. Trimming also removes the carriage return of a CRLF file.
        std::string_view token = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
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

int bearer_index(std::string_view authorization, const std::vector<std::string>& tokens) {
    authorization = trim(authorization);
    constexpr std::string_view scheme = "bearer ";
    if (authorization.size() <= scheme.size() ||
        !equal_no_case(authorization.substr(0, scheme.size()), scheme)) {
        return -1;
    }
    // The header was trimmed and is longer than the scheme, so it ends in a visible character and
    // `given` is never empty.
    std::string_view given = trim(authorization.substr(scheme.size()));
    int found = -1;
    // Every token is compared, whichever matches.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // The comparison stands left of && so that it still runs after a match. The lowest index
        // wins when a token is listed twice.
        if (same_secret(given, tokens[i]) && found < 0) found = static_cast<int>(i);
    }
    return found;
}

// The result is a view into the caller's header text and is valid only as long as that text is.
std::string_view bearer_value(std::string_view authorization) {
    authorization = trim(authorization);
    constexpr std::string_view scheme = "bearer ";
    if (authorization.size() <= scheme.size() ||
        !equal_no_case(authorization.substr(0, scheme.size()), scheme)) {
        return {};
    }
    return trim(authorization.substr(scheme.size()));
}

bool bearer_allowed(std::string_view authorization, const std::vector<std::string>& tokens) {
    return bearer_index(authorization, tokens) >= 0;
}

// The port is compulsory: with port 8080, "localhost:8080" leaves the name "localhost", while a
// bare "localhost" is refused. An IPv6 address stands in brackets in a Host header, however the
// bound address is spelled.
bool host_allowed(std::string_view host_header, std::string_view bound_host, int port) {
    host_header = trim(host_header);
    std::string suffix(1, ':');
    suffix += std::to_string(port);
    if (host_header.size() <= suffix.size() ||
        host_header.substr(host_header.size() - suffix.size()) != suffix) {
        return false;
    }
    std::string_view name = host_header.substr(0, host_header.size() - suffix.size());
    if (equal_no_case(name, "localhost")) return true;
    if (bound_host == "::1" || bound_host == "[::1]") return name == "[::1]";
    return equal_no_case(name, bound_host);
}

bool is_json_content_type(std::string_view content_type) {
    // Parameters are cut off, so "application/json; charset=utf-8" counts as "application/json".
    // Without a semicolon find gives npos and the whole value is used.
    std::string_view media = trim(content_type.substr(0, content_type.find(';')));
    return equal_no_case(media, "application/json") || equal_no_case(media, "text/plain");
}

std::string Origin_list::normalise(std::string_view origin) {
    std::string out;
    for (char c : trim(origin))
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!out.empty() && out.back() == '/') out.pop_back();
    std::string_view scheme;
    if (out.starts_with("http://")) {
        scheme = "http://";
    } else if (out.starts_with("https://")) {
        scheme = "https://";
    } else {
        return {};
    }
    std::string_view authority = std::string_view(out).substr(scheme.size());
    // host: a name, an IPv4 address or a bracketed IPv6 address; then an optional port
    std::size_t host_end = 0;
    if (authority.starts_with('[')) {
        host_end = authority.find(']');
        // "[]" has its closing bracket at index 1 and is refused as an empty address.
        if (host_end == std::string_view::npos || host_end < 2) return {};
        for (char c : authority.substr(1, host_end - 1)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return {};
        }
        ++host_end;
    } else {
        while (host_end < authority.size() && authority[host_end] != ':') {
            const char c = authority[host_end];
            // A slash, "@" or "?" fails here, so an address with a path, a user name or a query is
            // no origin.
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return {};
            ++host_end;
        }
        if (host_end == 0) return {};
    }
    std::string_view port = authority.substr(host_end);
    if (!port.empty()) {
        port.remove_prefix(1);  // ':'
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            })) {
            return {};
        }
        // Five digits at most cannot overflow a long.
        const long number = std::strtol(std::string(port).c_str(), nullptr, 10);
        if (number < 1 || number > 65535) return {};
        // Browsers leave out the scheme's default port.
        const bool default_port =
            (scheme == "http://" && number == 80) || (scheme == "https://" && number == 443);
        std::string normal(scheme);
        normal += authority.substr(0, host_end);
        if (!default_port) {
            normal += ':';
            normal += std::to_string(number);
        }
        return normal;
    }
    return out;
}

// Only normal forms enter the list, and adding one twice succeeds but stores it once.
bool Origin_list::add(std::string_view origin) {
    std::string normal = normalise(origin);
    if (normal.empty()) return false;
    if (std::find(origins_.begin(), origins_.end(), normal) == origins_.end())
        origins_.push_back(std::move(normal));
    return true;
}

// The header is not normalised, since browsers already send the normal form.
bool Origin_list::allows(std::string_view origin) const {
    return std::find(origins_.begin(), origins_.end(), trim(origin)) != origins_.end();
}

// The port is always written out, even 80, which browsers omit; Origin_list::add brings such an
// entry to their form.
std::vector<std::string> own_origins(std::string_view host, int port) {
    std::string suffix(1, ':');
    suffix += std::to_string(port);
    std::vector<std::string> out{"http://localhost" + suffix};
    if (host == "::1" || host == "[::1]") {
        out.push_back("http://[::1]" + suffix);
    } else if (!host.empty() && !equal_no_case(host, "localhost")) {
        out.push_back("http://" + std::string(host) + suffix);
    }
    return out;
}

}  // namespace docstore::detail
