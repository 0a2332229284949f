#include "scene/kit/stored_pictures.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "engine/data_folder.hpp"

namespace app::kit {
namespace {

// Changes whenever what a key describes is drawn differently.
constexpr std::string_view kMagic = "slot picture 2\n";
// A picture bigger than this is never kept.
constexpr std::size_t kMaxFileBytes = 8u << 20;

std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The file: the magic line, the key, the size as "w h", each on a line of
// its own, then the pixels as they lie in memory. Raw, not PNG: reading is a
// copy and keeping costs no encoder, and the size is checked against what is
// asked before a byte is taken.
std::string size_line(int w, int h) {
    return std::to_string(w) + " " + std::to_string(h) + "\n";
}

// Reads exactly `n` bytes at `at`; false on a short file or an error.
bool read_exactly(int fd, char* out, std::size_t n, off_t at) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        n -= static_cast<std::size_t>(got);
        at += got;
    }
    return true;
}

// A kept picture: its size line is read and checked (against `w` x `h` when
// they are given), and the pixels go straight into the image, with no copy
// of the file on the way.
std::optional<engine::ImageRGBA> read_stored_file(const std::filesystem::path& dir,
                                                  const std::string& generation,
                                                  const std::string& key, int want_w, int want_h) {
    const int fd = engine::open_inside(dir, Stored_Pictures::file_for(key, generation), O_RDONLY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return std::nullopt;
    const std::size_t file_size = static_cast<std::size_t>(st.st_size);
    const std::string head = std::string(kMagic) + key + "\n";
    // The head, then the size line of at most 12 bytes.
    std::string start(std::min(file_size, head.size() + 12), '\0');
    if (!read_exactly(fd, start.data(), start.size(), 0) ||
        std::string_view(start).substr(0, head.size()) != head) {
        return std::nullopt;
    }
    const std::size_t end = start.find('\n', head.size());
    if (end == std::string::npos) return std::nullopt;
    int w = 0, h = 0;
    const std::string size = start.substr(head.size(), end + 1 - head.size());
    if (std::sscanf(size.c_str(), "%5d %5d", &w, &h) != 2 || w <= 0 || h <= 0 ||
        w > Stored_Pictures::kMaxSide || h > Stored_Pictures::kMaxSide || size != size_line(w, h)) {
        return std::nullopt;
    }
    if (want_w > 0 && (w != want_w || h != want_h)) return std::nullopt;
    const std::size_t body = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    if (body > kMaxFileBytes || file_size != end + 1 + body) return std::nullopt;
    engine::ImageRGBA img(w, h);
    if (!read_exactly(fd, reinterpret_cast<char*>(img.pixels.data()), body,
                      static_cast<off_t>(end + 1))) {
        return std::nullopt;
    }
    return img;
}

}  // namespace

Stored_Pictures::Stored_Pictures(std::filesystem::path data_dir, std::string generation)
    : data_dir_(std::move(data_dir)), generation_(std::move(generation)) {}

Stored_Pictures::~Stored_Pictures() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

std::string Stored_Pictures::file_for(const std::string& key, const std::string& generation) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/%016llx-%016llx.pic", kFolder,
                  static_cast<unsigned long long>(fnv1a(generation)),
                  static_cast<unsigned long long>(fnv1a(key)));
    return name;
}

void Stored_Pictures::remove_other_generations() const {
    const std::string own = std::filesystem::path(file_for({}, generation_)).filename().string();
    const std::string prefix = own.substr(0, own.find('-') + 1);
    std::error_code ec;
    const std::filesystem::path folder = data_dir_ / kFolder;
    if (std::filesystem::is_symlink(folder, ec)) return;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pic") != 0 ||
            name.compare(0, prefix.size(), prefix) == 0 || !it->is_regular_file(ec)) {
            continue;
        }
        std::error_code gone;
        std::filesystem::remove(it->path(), gone);
    }
}

engine::ImageRGBA Stored_Pictures::get(const std::string& key, int w, int h,
                                       const std::function<engine::ImageRGBA()>& make) {
    if (data_dir_.empty() || w <= 0 || h <= 0) return make();
    if (std::optional<engine::ImageRGBA> stored =
            read_stored_file(data_dir_, generation_, key, w, h)) {
        return std::move(*stored);
    }
    engine::ImageRGBA img = make();
    // Only what the next start can use: the size it will ask for.
    if (img.width == w && img.height == h) keep(key, img);
    return img;
}

std::optional<engine::ImageRGBA> Stored_Pictures::find(const std::string& key) {
    if (data_dir_.empty()) return std::nullopt;
    return read_stored_file(data_dir_, generation_, key, 0, 0);
}

void Stored_Pictures::keep(const std::string& key, const engine::ImageRGBA& img) {
    if (data_dir_.empty() || img.empty() || img.width > kMaxSide || img.height > kMaxSide) return;
    {
        std::lock_guard lock(mutex_);
        queue_.emplace_back(key, img);
        if (!writer_.joinable()) writer_ = std::thread([this] { write_queued(); });
    }
    wake_.notify_one();
}

void Stored_Pictures::write_queued() {
    // Off the game's thread, before the first picture of this run is kept.
    remove_other_generations();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        auto [key, img] = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        std::string file = std::string(kMagic) + key + "\n" + size_line(img.width, img.height);
        file.append(img.pixels.begin(), img.pixels.end());
        // A picture not kept is made again next time; nothing to report.
        engine::write_file_inside(data_dir_, file_for(key, generation_), file);
        lock.lock();
    }
}

}  // namespace app::kit
