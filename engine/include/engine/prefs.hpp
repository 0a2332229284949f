#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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
    // Every pair stored as a text in one transaction (one sync of the disk, not one a
    // value): all of them or, when one cannot be stored, none, and the error of set_string.
    virtual void set_strings(const std::vector<std::pair<std::string, std::string>>& values);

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

// Why a settings file could not be used. A damaged one (its header, its integrity check or
// its tables say it is not a sound settings store) may be moved aside and replaced; any
// other failure (no room on the disk, a read-only folder, an I/O error, a store held by
// another program) leaves a file that may hold everything, so it must be kept.
class PrefsError : public std::runtime_error {
  public:
    PrefsError(const std::string& what, bool damaged)
        : std::runtime_error(what), damaged_(damaged) {}
    bool damaged() const { return damaged_; }

  private:
    bool damaged_;
};

// SQLite file (created when missing, its folder must exist); every write is durable before
// it returns. Throws PrefsError with the file and the reason when the file cannot be
// opened or is not a settings store (damaged, not a database, another program's database,
// a folder); the file is left as it was, and the caller falls back to read_sqlite_prefs()
// or make_memory_prefs() so nothing there is lost. A write that cannot be stored (disk
// full) throws std::runtime_error as well.
std::unique_ptr<Prefs> make_sqlite_prefs(const std::filesystem::path& file);

// What `file` holds, read without writing to it or beside it, as a store in memory: the
// values of a store that cannot be written now (full disk, read-only folder). Throws
// PrefsError as make_sqlite_prefs does, also when there is no such file.
std::unique_ptr<Prefs> read_sqlite_prefs(const std::filesystem::path& file);

}  // namespace engine
