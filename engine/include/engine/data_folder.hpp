#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Names inside a data folder that other programs (or a hostile download) may have filled
// with symbolic links. The folder itself is trusted, even when it is a link.

// Resolves `name` inside `folder`; nullopt when it would leave the folder: absolute paths,
// "..", empty names, and names that reach outside through a symbolic link that exists now
// (a dangling link counts as outside). Checking is not opening: use open_inside or
// write_file_inside for the file itself.
std::optional<std::filesystem::path> path_inside(const std::filesystem::path& folder,
                                                 std::string_view name);

// Opens `name` (as path_inside takes it) with open(2) `flags`; -1 with errno set on failure.
// Each folder on the way is opened from the one above it and must still resolve inside
// `folder`; the last part is never followed if it is a symbolic link (ELOOP). With O_CREAT,
// missing folders on the way are made (inside). The descriptor is close-on-exec.
int open_inside(const std::filesystem::path& folder, std::string_view name, int flags,
                unsigned mode = 0644);

// Replaces `name` inside `folder` with `bytes`: written to a fresh file beside it, then
// renamed over it, so readers see the old or the new content whole and a link at the name
// is replaced, never followed. Makes `folder` and the folders on the way when missing.
// False with the reason in `error`.
bool write_file_inside(const std::filesystem::path& folder, std::string_view name,
                       std::string_view bytes, std::string* error = nullptr);

// Makes the folder `name` inside `folder`, and the folders on the way, as write_file_inside
// does; true when it exists as a folder inside afterwards (a link at the name is not one).
bool make_folder_inside(const std::filesystem::path& folder, std::string_view name,
                        std::string* error = nullptr);

// The content of `name` inside `folder`, at most `max_bytes` of it; nullopt when it cannot
// be opened the way open_inside allows.
std::optional<std::string> read_file_inside(const std::filesystem::path& folder,
                                            std::string_view name, std::size_t max_bytes = 1 << 20);
// The same into `out`, whose room is used again: reading many files costs
// no new memory for each. False (and `out` empty) when it cannot be opened.
bool read_file_inside(const std::filesystem::path& folder, std::string_view name,
                      std::size_t max_bytes, std::string& out);

// $XDG_DATA_HOME/<app> or ~/.local/share/<app>.
std::filesystem::path xdg_data_dir(std::string_view app);

// An exclusive lock on a data folder for as long as the object lives (flock on the file
// "instance.lock" in it), so that two copies of a program never share one folder. Refused
// when that name is a link, a folder or a file with another name elsewhere. In a folder
// that takes no writes the file is locked as it is (or, on a read-only disk without one,
// the folder itself), and nothing is written.
class DataFolderLock {
  public:
    explicit DataFolderLock(const std::filesystem::path& folder);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    bool locked() const { return fd_ >= 0; }
    // Another process (or another lock in this one) holds the folder.
    bool held_elsewhere() const { return held_elsewhere_; }
    // Why the lock was not taken.
    const std::string& error() const { return error_; }

  private:
    int fd_ = -1;
    bool held_elsewhere_ = false;
    std::string error_;
};

}  // namespace engine
