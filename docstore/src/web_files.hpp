#pragma once
// The page's files, served from a folder beside the document API (one
// origin): the file a request path names, and its content type.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace docstore::detail {

// Largest file served: the page's program and fonts fit many times over.
inline constexpr std::uintmax_t kMaxWebFileBytes = std::uintmax_t{256} << 20;

// The regular file inside `dir` that the (decoded) request path names: "/"
// and folders give their index.html. None for a path with an empty, "." or
// ".." part, a part that starts with a dot or holds a character other than
// letters, digits, "-", "_", "." and "~", a file reached through a link
// that leads out of `dir`, or a missing or oversized file.
std::optional<std::filesystem::path> web_file(const std::filesystem::path& dir,
                                              std::string_view path);

// The content type of a file by its name's ending; application/octet-stream
// when it is not known.
std::string_view web_content_type(const std::filesystem::path& file);

}  // namespace docstore::detail
