#include "web_files.hpp"

#include <array>
#include <system_error>
#include <utility>

namespace docstore::detail {

namespace {

bool plain_part(std::string_view part) {
    if (part.empty() || part.front() == '.' || part.size() > 255) return false;
    for (char c : part) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> web_file(const std::filesystem::path& dir,
                                              std::string_view path) {
    namespace fs = std::filesystem;
    if (dir.empty() || !path.starts_with('/') || path.size() > 1024) return std::nullopt;
    fs::path rel;
    path.remove_prefix(1);
    int depth = 0;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        // "/a/" names the folder a; "/a//b" is refused.
        if (slash == std::string_view::npos || slash + 1 < path.size() || !part.empty()) {
            if (!plain_part(part) || ++depth > 16) return std::nullopt;
            rel /= fs::path(std::string(part));
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    std::error_code ec;
    const fs::path root = fs::canonical(dir, ec);
    if (ec) return std::nullopt;
    fs::path file = fs::canonical(root / rel, ec);
    if (ec) return std::nullopt;
    if (fs::is_directory(file, ec)) file = fs::canonical(file / "index.html", ec);
    if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
    // Links may lead anywhere: what they reach must still be inside.
    const auto [end, at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (end != root.end()) return std::nullopt;
    const auto size = fs::file_size(file, ec);
    if (ec || size > kMaxWebFileBytes) return std::nullopt;
    return file;
}

std::string_view web_content_type(const std::filesystem::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".data", "application/octet-stream"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".css", "text/css; charset=utf-8"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
    }};
    const std::string ext = file.extension().string();
    for (const auto& [ending, type] : kTypes) {
        if (ext == ending) return type;
    }
    return "application/octet-stream";
}

}  // namespace docstore::detail
