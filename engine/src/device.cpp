/*
 * Implements the desktop device: identity, language, reachability, screenshots, links, local time
 * and random numbers, taken from POSIX calls and libsodium. The constructor fixes the data folder
 * and seeds two generators, one for single draws and one for bulk fills; a caller's seed makes
 * both repeatable and also moves GUIDs onto the first. Files kept in the data folder go through
 * data_path(), which creates it on demand. Callbacks supply the picture for a screenshot and may
 * take over opening links; without one, links start a child process whose id is kept until it is
 * reaped.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <pwd.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "device_detail.hpp"
#include "engine/device.hpp"
#include "sodium_init.hpp"

// POSIX leaves this declaration to the program; it is passed on so that the spawned opener
// inherits our environment.
extern char** environ;

namespace engine {

namespace detail {
// Runs ahead of each direct use of randombytes_buf or crypto_generichash below.
void ensure_sodium() {
    // sodium_init is itself idempotent and thread-safe; the static only saves the call.
    static const bool ok = sodium_init() >= 0;
    (void)ok;
}
}  // namespace detail

using detail::guid_from;
using detail::lower;
using detail::mark_v4;
using detail::uniform_float;
using detail::uniform_int;
using detail::url_allowed;

namespace {

// High nibble first and always lowercase: the byte 0x4F becomes "4f", so n bytes give 2n digits.
std::string hex(const unsigned char* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 0xF];
    }
    return out;
}

// The cut comes before the trim, so whitespace ahead of the newline goes too: "abc \r\nxyz"
// becomes "abc".
std::string first_line(std::string line) {
    if (auto nl = line.find('\n'); nl != std::string::npos) line.resize(nl);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// A file that cannot be opened gives an empty string, which is_hex_id rejects just like malformed
// content.
std::string read_first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (in) std::getline(in, line);
    return first_line(line);
}

// 32 hex digits, the form of both machine-id and our stored id ("uninitialized" is not).
bool is_hex_id(std::string_view s) {
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

struct LanguageName {
    const char* code;
    const char* name;
};

// ISO 639-1 codes (and the old aliases glibc still accepts) to the engine's language names.
constexpr LanguageName kLanguages[] = {
    {"af", "Afrikaans"},     {"ar", "Arabic"},        {"eu", "Basque"},
    {"be", "Belarusian"},    {"bg", "Bulgarian"},     {"ca", "Catalan"},
    {"cs", "Czech"},         {"da", "Danish"},        {"nl", "Dutch"},
    {"en", "English"},       {"et", "Estonian"},      {"fo", "Faroese"},
    {"fi", "Finnish"},       {"fr", "French"},        {"de", "German"},
    {"el", "Greek"},         {"he", "Hebrew"},        {"iw", "Hebrew"},
    {"hi", "Hindi"},         {"hu", "Hungarian"},     {"is", "Icelandic"},
    {"id", "Indonesian"},    {"in", "Indonesian"},    {"it", "Italian"},
    {"ja", "Japanese"},      {"ko", "Korean"},        {"lv", "Latvian"},
    {"lt", "Lithuanian"},    {"nb", "Norwegian"},     {"nn", "Norwegian"},
    {"no", "Norwegian"},     {"pl", "Polish"},        {"pt", "Portuguese"},
    {"ro", "Romanian"},      {"ru", "Russian"},       {"sr", "SerboCroatian"},
    {"hr", "SerboCroatian"}, {"bs", "SerboCroatian"}, {"sh", "SerboCroatian"},
    {"sk", "Slovak"},        {"sl", "Slovenian"},     {"es", "Spanish"},
    {"sv", "Swedish"},       {"th", "Thai"},          {"tr", "Turkish"},
    {"uk", "Ukrainian"},     {"vi", "Vietnamese"},
};

// "vi_VN.UTF-8" -> "Vietnamese"; "zh_TW" -> "ChineseTraditional".
std::string language_name(std::string_view locale) {
    // With no separator, end is npos and the whole string is the code.
    auto end = locale.find_first_of("_.@");
    std::string code = lower(locale.substr(0, end));
    if (code.empty() || code == "c" || code == "posix") return "English";
    if (code == "zh") {
        // For "zh_TW.UTF-8", end is 2 and the next separator is at 5, so 5 - 2 - 1 = 2 characters
        // are taken: "tw". With no suffix the length is huge and substr stops at the end of the
        // string.
        std::string region =
            end != std::string_view::npos && locale[end] == '_'
                ? lower(locale.substr(end + 1, locale.find_first_of(".@", end + 1) - end - 1))
                : "";
        if (region == "tw" || region == "hk" || region == "mo") return "ChineseTraditional";
        if (region == "cn" || region == "sg") return "ChineseSimplified";
        return "Chinese";
    }
    for (const auto& l : kLanguages) {
        if (code == l.code) return l.name;
    }
    return "Unknown";
}

}  // namespace

std::string guid_hex(const std::array<std::uint8_t, 16>& g) {
    return hex(g.data(), g.size());
}

// ---- DesktopDevice ----

DesktopDevice::DesktopDevice(DesktopDeviceOptions options) : options_(std::move(options)) {
    data_dir_ = options_.data_dir.empty() ? xdg_data_dir(options_.app_name) : options_.data_dir;
    // One seed drives both generators, so a run can be repeated; otherwise each gets its own 64
    // random bits.
    if (options_.seed) {
        rng_.seed(*options_.seed);
        fill_rng_.seed_with(*options_.seed);
    } else {
        detail::ensure_sodium();
        std::uint64_t s[2];
        randombytes_buf(s, sizeof s);
        rng_.seed(s[0]);
        fill_rng_.seed_with(s[1]);
    }
}

// Collects the openers that have already exited; it does not wait for those still running.
DesktopDevice::~DesktopDevice() {
    reap_openers();
}

void DesktopDevice::vibrate() {
    ++vibrations;
}
void DesktopDevice::set_keep_awake(bool on) {
    keep_awake = on;
}

std::string DesktopDevice::device_id() const {
    detail::ensure_sodium();
    // Hashed together with the app name: stable for this machine and app, while the raw
    // machine-id, which every program on the machine can read, is never handed out.
    std::string machine = read_first_line("/etc/machine-id");
    if (is_hex_id(machine)) {
        // The newlines keep prefix, app name and machine id apart in the hashed text. The 16-byte
        // digest prints as 32 hex digits, the same form as the stored id.
        std::string input = "engine-device-id\n" + options_.app_name + "\n" + machine;
        unsigned char out[16];
        crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(input.data()),
                           input.size(), nullptr, 0);
        return hex(out, sizeof out);
    }
    // No machine id: a random one, kept in the data folder.
    const std::filesystem::path folder = data_path();
    // A missing or malformed stored id fails the check below and is replaced by a new one.
    std::string stored = first_line(read_file_inside(folder, "device_id", 256).value_or(""));
    if (is_hex_id(stored)) return stored;
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    std::string id = hex(bytes, sizeof bytes);
    write_file_inside(folder, "device_id", id + "\n");
    return id;
}

// Follows the POSIX order of precedence, LC_ALL over LC_MESSAGES over LANG; a variable set to an
// empty string counts as unset.
std::string DesktopDevice::system_language() const {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(var); v && *v) return language_name(v);
    }
    return "English";
}

// Reachable when an interface other than loopback is up with an address.
Reachability DesktopDevice::reachability() const {
    if (forced_reachability) return *forced_reachability;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return Reachability::NotReachable;
    bool up = false;
    for (ifaddrs* a = list; a && !up; a = a->ifa_next) {
        // An interface may be listed without an address, so the null test must come before the
        // family is read.
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
        int family = a->ifa_addr->sa_family;
        // Other families are listed as well, such as Linux's link-layer entries, and do not count
        // as a connection. The first match ends the loop.
        up = family == AF_INET || family == AF_INET6;
    }
    freeifaddrs(list);
    return up ? Reachability::ReachableViaLocalAreaNetwork : Reachability::NotReachable;
}

// A square window counts as portrait.
DeviceOrientation DesktopDevice::orientation() const {
    return width > height ? DeviceOrientation::LandscapeLeft : DeviceOrientation::Portrait;
}

bool DesktopDevice::capture_screenshot(const std::filesystem::path& file) {
    if (!on_capture_png) return false;
    const std::filesystem::path folder = data_path();
    std::string name = file.string();
    if (file.is_absolute()) {
        // Compares the paths as text, so the file need not exist yet. With the folder /d/app,
        // /d/app/shots/a.png gives "shots/a.png" and stays inside, while /d/b.png gives "../b.png"
        // and takes the branch below.
        const auto rel = file.lexically_normal().lexically_relative(folder.lexically_normal());
        if (rel.empty() || *rel.begin() == "..") {
            // Elsewhere, where the app chose to write: as asked.
            const std::string png = on_capture_png();
            if (png.empty()) return false;
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(png.data(), static_cast<std::streamsize>(png.size()));
            // Closing flushes the buffer, so the state tested next also covers a late write error,
            // as well as a failed open.
            out.close();
            return static_cast<bool>(out);
        }
        name = rel.string();
    }
    // Checked before the callback runs, so a refused name costs no capture.
    if (!path_inside(folder, name)) return false;
    const std::string png = on_capture_png();
    return !png.empty() && write_file_inside(folder, name, png);
}

void DesktopDevice::quit() {
    // Set before the callback, which can therefore already see it.
    quit_requested = true;
    if (on_quit) on_quit();
}

// True means the link was handed to the callback or a process was started, not that a page opened;
// the opener's exit status is not looked at.
bool DesktopDevice::open_url(std::string_view url) {
    reap_openers();
    if (!url_allowed(url)) return false;
    if (on_open_url) {
        on_open_url(std::string(url));
        return true;
    }
#ifdef __EMSCRIPTEN__
    // A page has no programs to start: its front-end opens links (on_open_url).
    return false;
#else
    std::string arg0 = "xdg-open";
    std::string arg1(url);
    // The URL is a single argument and no shell parses it. The array must end in a null pointer.
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    openers_.push_back(pid);
    return true;
#endif
}

// With WNOHANG, waitpid returns 0 for a child still running, which stays listed; a collected child
// or an error removes the entry.
void DesktopDevice::reap_openers() {
    // Only our own children: waiting on any child would steal other parts' exit statuses.
    std::erase_if(openers_, [](int pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

std::filesystem::path DesktopDevice::data_path() const {
    std::error_code ec;
    // The error_code overload reports failure without throwing; the path is returned either way.
    std::filesystem::create_directories(data_dir_, ec);
    return data_dir_;
}

LocalTime DesktopDevice::local_time() const {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The upper bound is exclusive: (1, 7) gives 1 to 6. When max <= min the result is min and the
// generator does not advance.
int DesktopDevice::random_range(int min, int max) {
    return uniform_int(rng_, min, max);
}
// Uses its own generator, so bulk fills leave the sequence behind random_range and random_value
// untouched.
void DesktopDevice::random_fill(std::span<int> out, int min, int max) {
    fill_rng_.fill(out, min, max);
}
float DesktopDevice::random_value(float min, float max) {
    return uniform_float(rng_, min, max);
}

void DesktopDevice::seed_random(std::uint64_t seed) {
    // Storing the seed also switches new_guid() to its repeatable branch.
    options_.seed = seed;
    rng_.seed(seed);
    fill_rng_.seed_with(seed);
}

std::array<std::uint8_t, 16> DesktopDevice::new_guid() {
    // Takes two 64-bit draws from rng_, so each seeded GUID shifts the random_range and
    // random_value results that follow. mark_v4 then overwrites the version and variant bits: 0xAB
    // in byte 6 becomes 0x4B.
    if (options_.seed) return mark_v4(guid_from(rng_));
    detail::ensure_sodium();
    std::array<std::uint8_t, 16> g;
    randombytes_buf(g.data(), g.size());
    return mark_v4(g);
}

}  // namespace engine
