#include "engine/data_folder.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace engine {
namespace fs = std::filesystem;
namespace {

class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            const int saved = errno;  // close must not hide the error being reported
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }

  private:
    int fd_;
};

// The parts of a relative name, "." and empty ones dropped; nullopt for names that are not
// inside (absolute, "..", a NUL the system would stop at, nothing left).
std::optional<std::vector<std::string>> name_parts(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    fs::path rel(name);
    if (rel.has_root_path()) return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& part : rel) {
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(part.string());
    }
    if (parts.empty()) return std::nullopt;  // "." or "./" names the folder itself
    return parts;
}

bool within(const fs::path& p, const fs::path& base) {
    auto pi = p.begin();
    for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
        if (bi->empty()) continue;  // a trailing separator
        if (pi == p.end() || *pi != *bi) return false;
    }
    return true;
}

// Where an open folder really is, as the kernel resolved it.
std::optional<fs::path> where(int fd) {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

// The folder that holds the last of `parts`, opened from `folder` one part at a time; each
// step must still resolve inside `folder` (a link to elsewhere inside is fine). Missing
// folders are made when `create`; a dangling link is never made into one (mkdirat does
// not follow it). -1 with errno; EXDEV when a link leads outside.
int open_parent(const fs::path& folder, const std::vector<std::string>& parts, bool create) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return -1;
    const auto base = where(dir.get());
    if (!base) return -1;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* part = parts[i].c_str();
        int next = ::openat(dir.get(), part, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(dir.get(), part, 0755) != 0 && errno != EEXIST) return -1;
            next = ::openat(dir.get(), part, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (next < 0) return -1;
        dir.reset(next);
        const auto here = where(next);
        if (!here || !within(*here, *base)) {
            errno = EXDEV;
            return -1;
        }
    }
    return dir.release();
}

std::string reason(int err) {
    return err == EXDEV   ? "a symbolic link leads out of the folder"
           : err == ELOOP ? "it is a symbolic link"
                          : std::strerror(err);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::optional<fs::path> path_inside(const fs::path& folder, std::string_view name) {
    const auto parts = name_parts(name);
    if (!parts) return std::nullopt;
    const fs::path lexical = folder / fs::path(name).lexically_normal();
    std::error_code ec;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return lexical;  // no folder yet, so nothing in it links anywhere
    // Follow the links that exist now, part by part.
    fs::path at = base;
    for (const auto& part : *parts) {
        at /= part;
        const auto st = fs::symlink_status(at, ec);
        if (st.type() == fs::file_type::not_found) break;  // the rest is yet to be made
        if (ec) return std::nullopt;
        if (st.type() != fs::file_type::symlink) continue;
        fs::path real = fs::canonical(at, ec);  // fails for a dangling link or a loop
        if (ec || !within(real, base)) return std::nullopt;
        at = std::move(real);
    }
    return lexical;
}

int open_inside(const fs::path& folder, std::string_view name, int flags, unsigned mode) {
    const auto parts = name_parts(name);
    if (!parts) {
        errno = EINVAL;
        return -1;
    }
    UniqueFd dir(open_parent(folder, *parts, (flags & O_CREAT) != 0));
    if (!dir) return -1;
    return ::openat(dir.get(), parts->back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(mode));
}

bool write_file_inside(const fs::path& folder, std::string_view name, std::string_view bytes,
                       std::string* error) {
    const fs::path target = folder / name;
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot write " + target.string() + ": " + why;
        return false;
    };
    const auto parts = name_parts(name);
    if (!parts) return fail("not a name inside " + folder.string());
    std::error_code ec;
    fs::create_directories(folder, ec);
    UniqueFd dir(open_parent(folder, *parts, true));
    if (!dir) return fail(reason(errno));

    // A fresh name beside the target: O_EXCL never opens what is already there.
    static std::atomic<unsigned> serial{0};
    const std::string& last = parts->back();
    const std::string temp =
        "." + last + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    UniqueFd out(::openat(dir.get(), temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out) return fail(reason(errno));
    const bool written = write_all(out.get(), bytes);
    const int write_error = errno;
    const bool closed = ::close(out.release()) == 0;
    if (!written || !closed) {
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return fail(reason(written ? errno : write_error));
    }
    // rename replaces the name itself: a link there is swapped out, its target untouched.
    if (::renameat(dir.get(), temp.c_str(), dir.get(), last.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return fail(reason(err));
    }
    return true;
}

bool make_folder_inside(const fs::path& folder, std::string_view name, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot make the folder " + (folder / name).string() + ": " + why;
        return false;
    };
    const auto parts = name_parts(name);
    if (!parts) return fail("not a name inside " + folder.string());
    std::error_code ec;
    fs::create_directories(folder, ec);
    UniqueFd dir(open_parent(folder, *parts, true));
    if (!dir) return fail(reason(errno));
    const char* last = parts->back().c_str();
    if (::mkdirat(dir.get(), last, 0755) != 0 && errno != EEXIST) return fail(reason(errno));
    // Opened without following a link, so only a real folder counts.
    UniqueFd made(::openat(dir.get(), last, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made) return fail(reason(errno));
    return true;
}

std::optional<std::string> read_file_inside(const fs::path& folder, std::string_view name,
                                            std::size_t max_bytes) {
    std::string out;
    if (!read_file_inside(folder, name, max_bytes, out)) return std::nullopt;
    return out;
}

bool read_file_inside(const fs::path& folder, std::string_view name, std::size_t max_bytes,
                      std::string& out) {
    out.clear();
    UniqueFd in(open_inside(folder, name, O_RDONLY));
    if (!in) return false;
    // Read in place, in as few calls as the file's size allows; a file that
    // grows meanwhile is read on until the limit.
    struct stat st {};
    const std::size_t expect =
        ::fstat(in.get(), &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    std::size_t used = 0;
    out.resize(std::min(max_bytes, std::max<std::size_t>(expect + 1, 8192)));
    while (used < max_bytes) {
        if (used == out.size()) out.resize(std::min(max_bytes, out.size() * 2));
        const ssize_t n = ::read(in.get(), out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.clear();
            return false;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    out.resize(used);
    return true;
}

fs::path xdg_data_dir(std::string_view app) {
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        return fs::path(xdg) / app;
    }
    fs::path home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    } else {
        home = fs::temp_directory_path();
    }
    return home / ".local" / "share" / app;
}

DataFolderLock::DataFolderLock(const fs::path& folder) {
    constexpr const char* kName = "instance.lock";
    UniqueFd fd(open_inside(folder, kName, O_RDWR | O_CREAT));
    bool writable = static_cast<bool>(fd);
    bool folder_itself = false;
    if (!fd && (errno == EROFS || errno == EACCES)) {
        // A folder that takes no writes is still locked, so two copies never share it
        // should it take them again: the lock file as it is, else (nothing can be made on
        // a read-only disk) the folder itself.
        const int why = errno;
        fd.reset(open_inside(folder, kName, O_RDONLY));
        if (!fd && errno == ENOENT && why == EROFS) {
            fd.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            folder_itself = static_cast<bool>(fd);
        }
        if (!fd) errno = why;
    }
    if (!fd) {
        error_ = "cannot open " + (folder / kName).string() + ": " + reason(errno);
        return;
    }
    // The name must be the file's only one: through a hard link the pid written below would
    // land in a file elsewhere, and a lock on a shared file says nothing of this folder.
    struct stat st {};
    const bool plain =
        ::fstat(fd.get(), &st) == 0 && (folder_itself ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
    if (!plain || (!folder_itself && st.st_nlink != 1)) {
        error_ = "cannot use " + (folder / kName).string() + ": " +
                 (plain ? "the file has another name elsewhere (a hard link)"
                        : "it is not a plain file");
        return;
    }
    // The lock lives with the open file: it goes when this process ends, however it ends.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        held_elsewhere_ = errno == EWOULDBLOCK;
        error_ = held_elsewhere_ ? "held by another process" : std::strerror(errno);
        return;
    }
    // Whose it is, for a person looking; the lock itself is the flock.
    // Written over the last one and then cut to its length: emptying the
    // file first would free its block, which some disks discard while the
    // game waits.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (writable &&
        ::pwrite(fd.get(), pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size())) {
        (void)!::ftruncate(fd.get(), static_cast<off_t>(pid.size()));
    }
    fd_ = fd.release();
}

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace engine
