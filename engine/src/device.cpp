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

#include "engine/platform.hpp"
#include "sodium_init.hpp"

extern char** environ;

namespace engine {

namespace detail {
void ensure_sodium() {
    // sodium_init is itself idempotent and thread-safe; the static only saves the call.
    static const bool ok = sodium_init() >= 0;
    (void)ok;
}
}  // namespace detail

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only schemes the system hands to a browser or a store app; file:, javascript: and the like
// would let outside data open local things.
bool url_allowed(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    static const char* const kSchemes[] = {"http", "https", "mailto", "market", "ms-windows-store",
                                           "amzn"};
    std::string scheme = lower(url.substr(0, colon));
    bool known = std::any_of(std::begin(kSchemes), std::end(kSchemes),
                             [&](const char* s) { return scheme == s; });
    if (!known) return false;
    // Control characters are never part of an address.
    return std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::array<std::uint8_t, 16> guid_from(std::mt19937_64& rng) {
    std::array<std::uint8_t, 16> g{};
    for (int half = 0; half < 2; ++half) {
        std::uint64_t v = rng();
        for (int i = 0; i < 8; ++i) g[half * 8 + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    return g;
}

std::array<std::uint8_t, 16> mark_v4(std::array<std::uint8_t, 16> g) {
    g[6] = static_cast<std::uint8_t>((g[6] & 0x0F) | 0x40);
    g[8] = static_cast<std::uint8_t>((g[8] & 0x3F) | 0x80);
    return g;
}

int uniform_int(std::mt19937_64& rng, int min, int max) {
    if (max <= min) return min;
    return std::uniform_int_distribution<int>(min, max - 1)(rng);
}

float uniform_float(std::mt19937_64& rng, float min, float max) {
    // 24 random bits over [0, 1] with both ends reachable, as the interface promises.
    constexpr double kSteps = (1 << 24) - 1;
    double t = static_cast<double>(rng() >> 40) / kSteps;
    double v = min + (static_cast<double>(max) - min) * t;
    float lo = std::min(min, max), hi = std::max(min, max);
    return std::clamp(static_cast<float>(v), lo, hi);
}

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

std::string read_first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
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
    auto end = locale.find_first_of("_.@");
    std::string code = lower(locale.substr(0, end));
    if (code.empty() || code == "c" || code == "posix") return "English";
    if (code == "zh") {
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

std::optional<std::filesystem::path> path_inside(const std::filesystem::path& folder,
                                                 std::string_view name) {
    // An embedded NUL would make the system open a different name than the one checked.
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    std::filesystem::path rel(name);
    if (rel.has_root_path()) return std::nullopt;
    bool has_part = false;
    for (const auto& part : rel) {
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") has_part = true;
    }
    if (!has_part) return std::nullopt;  // "." or "./" names the folder itself
    return folder / rel.lexically_normal();
}

std::filesystem::path xdg_data_dir(std::string_view app) {
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        return std::filesystem::path(xdg) / app;
    }
    std::filesystem::path home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    } else {
        home = std::filesystem::temp_directory_path();
    }
    return home / ".local" / "share" / app;
}

// ---- DesktopDevice ----

DesktopDevice::DesktopDevice(DesktopDeviceOptions options) : options_(std::move(options)) {
    data_dir_ = options_.data_dir.empty() ? xdg_data_dir(options_.app_name) : options_.data_dir;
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
        std::string input = "engine-device-id\n" + options_.app_name + "\n" + machine;
        unsigned char out[16];
        crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(input.data()),
                           input.size(), nullptr, 0);
        return hex(out, sizeof out);
    }
    // No machine id: a random one, kept in the data folder.
    std::filesystem::path file = data_path() / "device_id";
    std::string stored = read_first_line(file);
    if (is_hex_id(stored)) return stored;
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    std::string id = hex(bytes, sizeof bytes);
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << id << '\n';
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    return id;
}

std::string DesktopDevice::system_language() const {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(var); v && *v) return language_name(v);
    }
    return "English";
}

Reachability DesktopDevice::reachability() const {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return Reachability::NotReachable;
    bool up = false;
    for (ifaddrs* a = list; a && !up; a = a->ifa_next) {
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
        int family = a->ifa_addr->sa_family;
        up = family == AF_INET || family == AF_INET6;
    }
    freeifaddrs(list);
    return up ? Reachability::ReachableViaLocalAreaNetwork : Reachability::NotReachable;
}

DeviceOrientation DesktopDevice::orientation() const {
    return width > height ? DeviceOrientation::LandscapeLeft : DeviceOrientation::Portrait;
}

bool DesktopDevice::capture_screenshot(const std::filesystem::path& file) {
    if (!on_screenshot) return false;
    if (file.is_absolute()) return on_screenshot(file);
    auto inside = path_inside(data_path(), file.string());
    return inside && on_screenshot(*inside);
}

void DesktopDevice::quit() {
    quit_requested = true;
    if (on_quit) on_quit();
}

bool DesktopDevice::open_url(std::string_view url) {
    reap_openers();
    if (!url_allowed(url)) return false;
    std::string arg0 = "xdg-open";
    std::string arg1(url);
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    openers_.push_back(pid);
    return true;
}

void DesktopDevice::reap_openers() {
    // Only our own children: waiting on any child would steal other parts' exit statuses.
    std::erase_if(openers_, [](int pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

std::filesystem::path DesktopDevice::data_path() const {
    std::error_code ec;
    std::filesystem::create_directories(data_dir_, ec);
    return data_dir_;
}

LocalTime DesktopDevice::local_time() const {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int DesktopDevice::random_range(int min, int max) {
    return uniform_int(rng_, min, max);
}
void DesktopDevice::random_fill(std::span<int> out, int min, int max) {
    fill_rng_.fill(out, min, max);
}
float DesktopDevice::random_value(float min, float max) {
    return uniform_float(rng_, min, max);
}

void DesktopDevice::seed_random(std::uint64_t seed) {
    options_.seed = seed;
    rng_.seed(seed);
    fill_rng_.seed_with(seed);
}

std::array<std::uint8_t, 16> DesktopDevice::new_guid() {
    if (options_.seed) return mark_v4(guid_from(rng_));
    detail::ensure_sodium();
    std::array<std::uint8_t, 16> g;
    randombytes_buf(g.data(), g.size());
    return mark_v4(g);
}

// ---- TestDevice ----

TestDevice::TestDevice(std::uint64_t seed) : rng_(seed) {
    std::string templ = "/tmp/engine-test-XXXXXX";
    if (!mkdtemp(templ.data())) {
        throw std::system_error(errno, std::generic_category(), "TestDevice: mkdtemp");
    }
    data_dir = created_dir_ = templ;
}

TestDevice::~TestDevice() {
    // Only the folder made here: a test may point data_dir at one it owns.
    std::error_code ec;
    std::filesystem::remove_all(created_dir_, ec);
}

bool TestDevice::capture_screenshot(const std::filesystem::path& file) {
    screenshots.push_back(file);
    return screenshot_result;
}

bool TestDevice::open_url(std::string_view url) {
    if (!url_allowed(url)) return false;
    opened_urls.emplace_back(url);
    return true;
}

int TestDevice::random_range(int min, int max) {
    if (random_override) return random_override(min, max);
    return uniform_int(rng_, min, max);
}

float TestDevice::random_value(float min, float max) {
    return uniform_float(rng_, min, max);
}

std::array<std::uint8_t, 16> TestDevice::new_guid() {
    return mark_v4(guid_from(rng_));
}

}  // namespace engine
