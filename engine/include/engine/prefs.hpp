#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Persistent key-value settings. A key holds one kind; reading it as another
// kind gives the default. A stored integer beyond int reads as the nearest int.
class Prefs {
  public:
    virtual ~Prefs() = default;
    virtual int get_int(std::string_view key, int def = 0) const = 0;
    virtual float get_float(std::string_view key, float def = 0) const = 0;
    virtual std::string get_string(std::string_view key, std::string_view def = {}) const = 0;
    virtual void set_int(std::string_view key, int value) = 0;
    virtual void set_float(std::string_view key, float value) = 0;
    virtual void set_string(std::string_view key, std::string_view value) = 0;
    virtual bool has_key(std::string_view key) const = 0;
    virtual void delete_key(std::string_view key) = 0;
    virtual void delete_all() = 0;

    struct Entry {
        std::string key;
        enum class Kind { Int, Float, String } kind;
        std::int64_t i = 0;
        double f = 0;
        std::string s;
    };
    // Every stored entry, sorted by key (for dumps and tools).
    virtual std::vector<Entry> entries() const = 0;
};

// In memory only: for tests, tools and the fallback when the file cannot be used.
std::unique_ptr<Prefs> make_memory_prefs();
// SQLite file (created when missing, its folder must exist); every write is durable before
// it returns. Throws std::runtime_error with the file and the reason when the file cannot
// be opened or is not a settings store (damaged, not a database, another program's
// database, a folder); the file is left as it was, and the caller falls back to
// make_memory_prefs() so nothing there is lost. A write that cannot be stored (disk full)
// throws std::runtime_error as well.
std::unique_ptr<Prefs> make_sqlite_prefs(const std::filesystem::path& file);

}  // namespace engine
