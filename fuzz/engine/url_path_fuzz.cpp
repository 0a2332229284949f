// Addresses handed to the system and names inside the data folder. The first byte picks the
// check; the rest is the address or the name.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/testing.hpp"

namespace {

namespace fs = std::filesystem;

// A data folder holding a link out, a link inside and a plain folder, beside an outside one.
struct Folders {
    fs::path root, data, outside;
    Folders() {
        std::string templ = "/tmp/fuzz-paths-XXXXXX";
        if (!mkdtemp(templ.data())) std::abort();
        root = templ;
        data = root / "data";
        outside = root / "outside";
        fs::create_directories(data / "real" / "deeper");
        fs::create_directories(outside);
        fs::create_symlink(outside, data / "out");
        fs::create_symlink("real", data / "in");
        fs::create_symlink(outside / "missing", data / "dangling");
        fs::create_symlink(data / "loop", data / "loop");
    }
};

bool within(const fs::path& p, const fs::path& base) {
    auto [b, q] = std::mismatch(base.begin(), base.end(), p.begin(), p.end());
    return b == base.end();
}

void check_url(std::string_view url) {
    static engine::TestDevice device;
    device.opened_urls.clear();
    if (!device.open_url(url)) return;
    // Accepted: a known scheme and no control characters.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) std::abort();
    std::string scheme(url.substr(0, colon));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kSchemes[] = {"http", "https", "mailto", "market", "ms-windows-store",
                                           "amzn"};
    if (std::none_of(std::begin(kSchemes), std::end(kSchemes),
                     [&](const char* s) { return scheme == s; })) {
        std::abort();
    }
    if (std::any_of(url.begin(), url.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        std::abort();
    }
}

void check_name(std::string_view name) {
    static const Folders f;
    static const fs::path base = fs::canonical(f.data);
    if (auto p = engine::path_inside(f.data, name)) {
        if (!within(p->lexically_normal(), f.data)) std::abort();
        std::error_code ec;
        const fs::path real = fs::weakly_canonical(*p, ec);
        if (!ec && !within(real, base)) std::abort();
    }
    // Opening never reaches outside, whatever the name says.
    const int fd = engine::open_inside(f.data, name, O_RDONLY);
    if (fd >= 0) {
        std::error_code ec;
        const fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
        close(fd);
        if (ec || !within(real, base)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        check_url(rest);
    } else {
        check_name(rest);
    }
    return 0;
}
