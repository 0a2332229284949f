#include "scene/app_setup.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace app {
namespace {

namespace fs = std::filesystem;

// Reads answer the default and writes are logged when the store fails, so a
// full disk or a vanished file never ends the game.
class Guarded_prefs final : public engine::Prefs {
  public:
    Guarded_prefs(std::unique_ptr<engine::Prefs> inner, Log log)
        : inner_(std::move(inner)), log_(std::move(log)) {}

    int get_int(std::string_view key, int def) const override {
        return read([&] { return inner_->get_int(key, def); }, def);
    }
    float get_float(std::string_view key, float def) const override {
        return read([&] { return inner_->get_float(key, def); }, def);
    }
    std::string get_string(std::string_view key, std::string_view def) const override {
        return read([&] { return inner_->get_string(key, def); }, std::string(def));
    }
    bool has_key(std::string_view key) const override {
        return read([&] { return inner_->has_key(key); }, false);
    }
    std::vector<Entry> entries() const override {
        return read([&] { return inner_->entries(); }, std::vector<Entry>{});
    }
    void set_int(std::string_view key, int value) override {
        write(key, [&] { inner_->set_int(key, value); });
    }
    void set_float(std::string_view key, float value) override {
        write(key, [&] { inner_->set_float(key, value); });
    }
    void set_string(std::string_view key, std::string_view value) override {
        write(key, [&] { inner_->set_string(key, value); });
    }
    void delete_key(std::string_view key) override {
        write(key, [&] { inner_->delete_key(key); });
    }
    void delete_all() override {
        write("(all)", [&] { inner_->delete_all(); });
    }

  private:
    template <class F, class T>
    T read(F f, T def) const {
        try {
            return f();
        } catch (const std::exception& e) {
            report(std::string("Stored settings: read failed: ") + e.what());
            return def;
        }
    }
    template <class F>
    void write(std::string_view key, F f) {
        try {
            f();
        } catch (const std::exception& e) {
            report("Stored settings: \"" + std::string(key) + "\" not saved: " + e.what());
        }
    }
    void report(const std::string& line) const {
        if (log_) log_(line);
    }

    std::unique_ptr<engine::Prefs> inner_;
    Log log_;
};

std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// `file` moved to a free name `file`.corrupt-<stamp>[-n], with its journal
// files beside it. False when it could not be moved.
bool move_aside(const fs::path& file, const std::string& stamp, const Log& log) {
    std::error_code ec;
    fs::path target;
    for (int n = 1; n < 1000; ++n) {
        target = file;
        target += ".corrupt-" + stamp + (n > 1 ? "-" + std::to_string(n) : "");
        if (!fs::exists(target, ec)) break;
    }
    fs::rename(file, target, ec);
    if (ec) {
        log("Stored settings: could not move " + file.string() + " aside: " + ec.message());
        return false;
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        fs::path side = file;
        side += suffix;
        if (!fs::exists(side, ec)) continue;
        fs::path side_target = target;
        side_target += suffix;
        fs::rename(side, side_target, ec);
    }
    log("Stored settings: " + file.string() + " could not be read; kept as " + target.string() +
        ", starting with fresh settings");
    return true;
}

bool starts_with(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

std::string parse_game_flags(const std::vector<std::string>& args, Game_Flags& out) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        bool has_value = false;
        if (auto eq = name.find('='); starts_with(name, "--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            has_value = true;
        }
        if (name == "--offline" || name == "--online") {
            if (has_value) return name + " takes no value";
            const engine::Reachability want =
                name == "--offline" ? engine::Reachability::NotReachable
                                    : engine::Reachability::ReachableViaLocalAreaNetwork;
            if (out.reachability && *out.reachability != want) {
                return "--offline and --online contradict each other: give one of them";
            }
            out.reachability = want;
            continue;
        }
        std::string* target = name == "--docstore-url"          ? &out.docstore_url
                              : name == "--project-id"          ? &out.project_id
                              : name == "--api-key"             ? &out.api_key
                              : name == "--api-key-file"        ? &out.api_key_file
                              : name == "--docstore-token-file" ? &out.token_file
                              : name == "--ad-settings"         ? &out.ad_settings
                              : name == "--location-settings"   ? &out.location_settings
                              : name == "--camera-settings"     ? &out.camera_settings
                              : name == "--maps-key-file"       ? &out.maps_key_file
                              : name == "--package-id"          ? &out.package_id
                              : name == "--control"             ? &out.control
                                                                : nullptr;
        if (!target) return "unknown option \"" + args[i] + "\"";
        if (!has_value) {
            if (i + 1 >= args.size()) return name + " needs a value";
            value = args[++i];
        }
        if (value.empty()) return name + " needs a non-empty value";
        if (name == "--docstore-url") {
            while (value.size() > 1 && value.back() == '/') value.pop_back();
            if (!starts_with(value, "http://") && !starts_with(value, "https://")) {
                return "--docstore-url must start with http:// or https://, not \"" + value + "\"";
            }
        }
        if (name == "--ad-settings") {
            engine::HouseAdSettings probe;
            if (std::string e = engine::parse_house_ad_settings(value, probe); !e.empty())
                return "--ad-settings: " + e;
        }
        // It ends store addresses: letters, digits, dots and underscores only.
        if (name == "--package-id" &&
            value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                    "0123456789._") != std::string::npos) {
            return "--package-id may hold only letters, digits, '.' and '_'";
        }
        if (name == "--control" && value != "none" && value != "gamepad" && value != "dpad") {
            return "--control takes none, gamepad or dpad, not \"" + value + "\"";
        }
        if (name == "--project-id" && value.find_first_of("/?#% ") != std::string::npos) {
            return "--project-id may not contain '/', '?', '#', '%' or spaces";
        }
        *target = std::move(value);
    }
    if (!out.api_key.empty() && !out.api_key_file.empty()) {
        return "--api-key and --api-key-file name the same key: give one of them";
    }
    // The embedded server makes its own token: one given for it would go unused.
    if (!out.token_file.empty() && out.docstore_url.empty()) {
        return "--docstore-token-file is the token of the server --docstore-url names: give "
               "both, or neither for the game's own server";
    }
    return {};
}

namespace {

// A secret of one line, from a file (`source` names it in errors) or the
// environment; what an editor or `echo` leaves around it is trimmed. Empty
// when fine, else what is wrong.
std::string one_line_secret(std::string text, const std::string& source, const char* what,
                            std::string& out) {
    auto blank = [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && blank(text[first])) ++first;
    text.erase(0, first);
    if (text.empty()) return source + " holds no " + what;
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        return source + " holds more than one line";
    }
    out = std::move(text);
    return {};
}

enum class Small_file { read, unreadable, too_long };

// The contents of a file of at most `limit` bytes.
Small_file read_small_file(const std::string& file, std::size_t limit, std::string& out) {
    std::error_code ec;
    std::ifstream in;
    if (!fs::is_directory(file, ec)) in.open(file, std::ios::binary);
    if (!in.is_open()) return Small_file::unreadable;
    out.assign(limit, '\0');
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return in.peek() == std::ifstream::traits_type::eof() ? Small_file::read : Small_file::too_long;
}

// A secret is short, so a big file is a wrong file.
std::string read_secret_file(const std::string& file, const std::string& source, const char* what,
                             std::string& out) {
    std::string text;
    switch (read_small_file(file, 4096, text)) {
        case Small_file::unreadable:
            return "cannot read " + source;
        case Small_file::too_long:
            return source + " is too long for " +
                   (std::string(what) == "key" ? "a key" : "a token");
        case Small_file::read:
            break;
    }
    return one_line_secret(std::move(text), source, what, out);
}

}  // namespace

std::string resolve_api_key(Game_Flags& out, const char* from_env) {
    if (!out.api_key.empty()) return {};
    if (!out.api_key_file.empty()) {
        return read_secret_file(out.api_key_file, "--api-key-file " + out.api_key_file, "key",
                                out.api_key);
    }
    if (from_env && *from_env) {
        return one_line_secret(from_env, std::string("$") + kApiKeyVariable, "key", out.api_key);
    }
    return {};  // no key: requests go without one
}

std::string resolve_maps_key(Game_Flags& out, const char* from_env) {
    if (!out.maps_key_file.empty()) {
        return read_secret_file(out.maps_key_file, "--maps-key-file " + out.maps_key_file, "key",
                                out.maps_key);
    }
    if (from_env && *from_env) {
        return one_line_secret(from_env, std::string("$") + kMapsKeyVariable, "key", out.maps_key);
    }
    return {};  // no key: geocoding addresses carry an empty one
}

namespace {

// A few settings: a big file is a wrong file.
std::string load_settings_file(const std::string& path, const std::string& flag,
                               const std::function<std::string(const std::string&)>& parse) {
    if (path.empty()) return {};
    const std::string source = flag + " " + path;
    std::string text;
    switch (read_small_file(path, 64 * 1024, text)) {
        case Small_file::unreadable:
            return "cannot read " + source;
        case Small_file::too_long:
            return source + " is too long";
        case Small_file::read:
            break;
    }
    if (std::string e = parse(text); !e.empty()) return source + ": " + e;
    return {};
}

}  // namespace

std::string load_location_settings(const Game_Flags& flags,
                                   engine::SyntheticLocationSettings& out) {
    return load_settings_file(
        flags.location_settings, "--location-settings",
        [&out](const std::string& text) { return engine::parse_location_settings(text, out); });
}

std::string load_camera_settings(const Game_Flags& flags, engine::SyntheticCameraSettings& out) {
    return load_settings_file(
        flags.camera_settings, "--camera-settings",
        [&out](const std::string& text) { return engine::parse_camera_settings(text, out); });
}

std::string game_flags_usage() {
    return "  --docstore-url URL    the document service to use (default: the embedded one)\n"
           "  --project-id ID       its project id\n"
           "  --api-key-file FILE   its API key, read from FILE (or set $SLOT_DOCSTORE_API_KEY)\n"
           "  --api-key KEY         the key on the command line, where every local user can\n"
           "                        read it: prefer the file or the variable\n"
           "  --docstore-token-file FILE\n"
           "                        its access token (one line in FILE; else the\n"
           "                        environment variable " +
           std::string(kDocstoreTokenVariable) +
           "). The embedded\n"
           "                        server gets a fresh random token each run.\n"
           "  --offline, --online   the network counts as unreachable or reachable, whatever\n"
           "                        the system says (default: reachable when an interface\n"
           "                        other than loopback is up with an address)\n"

           "  --ad-settings LIST    the advertising network's fill, delays, failures and\n"
           "                        consent, as name=value pairs joined by commas\n"
           "                        (fill=0, load_delay=2, countdown=5, consent=required, ...)\n"
           "  --location-settings FILE\n"
           "                        the location service's permission, start-up wait,\n"
           "                        failure and position: a JSON object such as\n"
           "                        {\"permission\": \"on_request\", \"start_delay\": 3,\n"
           "                        \"fails\": false, \"latitude\": 10.5, \"longitude\": 106.7}\n"
           "  --camera-settings FILE\n"
           "                        the cameras, their picture sizes, frame rate, start-up\n"
           "                        wait and permission: a JSON object such as\n"
           "                        {\"cameras\": [{\"name\": \"Front\", \"front_facing\": true,\n"
           "                        \"width\": 640, \"height\": 480}], \"fps\": 30,\n"
           "                        \"start_delay\": 0.5} (\"cameras\": [] for none at all)\n"
           "  --maps-key-file FILE  the geocoding service's key, read from FILE (or set\n"
           "                        $" +
           std::string(kMapsKeyVariable) +
           ")\n"
           "  --package-id ID       the app's id in the app markets, for rating links\n"
           "                        (default com.tavrik.slot)\n"
           "  --control SCHEME      none (default), gamepad or dpad: keys and controllers walk\n"
           "                        the buttons, start spins, select switches auto mode\n";
}

std::string docstore_token(const Game_Flags& flags, std::string& error) {
    std::string token;
    if (!flags.token_file.empty()) {
        error = read_secret_file(flags.token_file, "--docstore-token-file " + flags.token_file,
                                 "token", token);
        return error.empty() ? token : std::string();
    }
    const char* env = std::getenv(kDocstoreTokenVariable);
    if (!env || !*env) return {};
    error = one_line_secret(env, std::string("$") + kDocstoreTokenVariable, "token", token);
    return error.empty() ? token : std::string();
}

std::string random_token() {
    unsigned char bytes[32];
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    randombytes_buf(bytes, sizeof bytes);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::unique_ptr<engine::Prefs> open_stored_settings(const fs::path& dir, const Log& log,
                                                    std::string stamp, bool* saved) {
    const fs::path file = dir / "prefs.sqlite";
    if (saved) *saved = true;
    bool damaged = false;
    try {
        return std::make_unique<Guarded_prefs>(engine::make_sqlite_prefs(file), log);
    } catch (const engine::PrefsError& e) {
        damaged = e.damaged();
        log(std::string("Stored settings: ") + e.what());
    } catch (const std::exception& e) {
        log(std::string("Stored settings: ") + e.what());
    }
    if (saved) *saved = false;
    std::error_code ec;
    const bool present = fs::symlink_status(file, ec).type() != fs::file_type::not_found && !ec;
    if (present && damaged) {
        if (move_aside(file, stamp.empty() ? local_stamp() : stamp, log)) {
            try {
                auto fresh = std::make_unique<Guarded_prefs>(engine::make_sqlite_prefs(file), log);
                if (saved) *saved = true;
                return fresh;
            } catch (const std::exception& e) {
                log(std::string("Stored settings: ") + e.what());
            }
        }
    } else if (present) {
        // Sound, only not writable now: play on with what it holds, and leave it be.
        try {
            auto kept = std::make_unique<Guarded_prefs>(engine::read_sqlite_prefs(file), log);
            log("Stored settings: " + file.string() +
                " cannot be written now; its values are kept, and changes last this run only");
            return kept;
        } catch (const std::exception& e) {
            log(std::string("Stored settings: ") + e.what());
        }
    }
    log("Stored settings: kept in memory for this run only");
    return std::make_unique<Guarded_prefs>(engine::make_memory_prefs(), log);
}

fs::path find_seed_file(const fs::path& exe_dir) {
    std::vector<fs::path> candidates;
    if (!exe_dir.empty()) {
        candidates.push_back(exe_dir / "demo.json");
        candidates.push_back(exe_dir.parent_path() / "share" / "slot" / "demo.json");
    }
#ifdef SLOT_INSTALL_DATADIR
    candidates.emplace_back(fs::path(SLOT_INSTALL_DATADIR) / "demo.json");
#endif
#ifdef SLOT_SOURCE_SEED
    candidates.emplace_back(SLOT_SOURCE_SEED);
#endif
    std::error_code ec;
    for (const auto& c : candidates) {
        if (fs::is_regular_file(c, ec)) return c;
    }
    return {};
}

}  // namespace app
