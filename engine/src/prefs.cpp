#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>

#include "engine/prefs.hpp"

namespace engine {

void Prefs::set_strings(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values) set_string(key, value);
}

namespace {

using Kind = Prefs::Entry::Kind;

class MemoryPrefs final : public Prefs {
  public:
    int get_int(std::string_view key, int def) const override {
        auto it = values_.find(key);
        if (it == values_.end() || !std::holds_alternative<int>(it->second)) return def;
        return std::get<int>(it->second);
    }
    float get_float(std::string_view key, float def) const override {
        auto it = values_.find(key);
        if (it == values_.end() || !std::holds_alternative<float>(it->second)) return def;
        return std::get<float>(it->second);
    }
    std::string get_string(std::string_view key, std::string_view def) const override {
        auto it = values_.find(key);
        if (it == values_.end() || !std::holds_alternative<std::string>(it->second)) {
            return std::string(def);
        }
        return std::get<std::string>(it->second);
    }
    void set_int(std::string_view key, int value) override { values_[std::string(key)] = value; }
    void set_float(std::string_view key, float value) override {
        values_[std::string(key)] = value;
    }
    void set_string(std::string_view key, std::string_view value) override {
        values_[std::string(key)] = std::string(value);
    }
    bool has_key(std::string_view key) const override { return values_.contains(key); }
    void delete_key(std::string_view key) override {
        auto it = values_.find(key);
        if (it != values_.end()) values_.erase(it);
    }
    void delete_all() override { values_.clear(); }

    std::vector<Entry> entries() const override {
        std::vector<Entry> out;
        out.reserve(values_.size());
        for (const auto& [key, value] : values_) {
            Entry e;
            e.key = key;
            e.kind = Kind::Int;
            if (auto* i = std::get_if<int>(&value)) {
                e.i = *i;
            } else if (auto* f = std::get_if<float>(&value)) {
                e.kind = Kind::Float;
                e.f = *f;
            } else {
                e.kind = Kind::String;
                e.s = std::get<std::string>(value);
            }
            out.push_back(std::move(e));
        }
        return out;
    }

  private:
    // std::less<> so lookups by string_view need no copy; std::map keeps keys sorted.
    std::map<std::string, std::variant<int, float, std::string>, std::less<>> values_;
};

// One prepared statement, reset after every use.
class Statement {
  public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(Statement&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept {
        std::swap(stmt_, o.stmt_);
        return *this;
    }

    sqlite3_stmt* get() const { return stmt_; }
    // False when SQLite refuses the text (too big).
    bool bind_text(int index, std::string_view text) const {
        return sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8) == SQLITE_OK;
    }
    int step() const { return sqlite3_step(stmt_); }
    void reset() const {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

struct ResetOnExit {
    const Statement& s;
    ~ResetOnExit() { s.reset(); }
};

class SqlitePrefs final : public Prefs {
  public:
    enum class Mode {
        Write,
        Read,           // never writes, but shares the store's log like any reader
        ReadImmutable,  // reads the main file alone: a folder where no log can be made
    };

    explicit SqlitePrefs(const std::filesystem::path& file, Mode mode = Mode::Write)
        : file_(file.string()) {
        std::error_code ec;
        const auto type = std::filesystem::symlink_status(file, ec).type();
        if (type != std::filesystem::file_type::not_found && !ec &&
            type != std::filesystem::file_type::regular) {
            fail("cannot open", "not a file", true);
        }
        if (mode != Mode::Write && type == std::filesystem::file_type::not_found) {
            fail("cannot open", "no such file", false);
        }
        sqlite3* raw = nullptr;
        const int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOFOLLOW |
                          (mode == Mode::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                               : SQLITE_OPEN_READONLY) |
                          (mode == Mode::ReadImmutable ? SQLITE_OPEN_URI : 0);
        const std::string name = mode == Mode::ReadImmutable ? immutable_uri(file_) : file_;
        int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
        db_.reset(raw);  // a failed open still hands back a handle holding the message
        if (rc != SQLITE_OK) fail("cannot open");
        sqlite3_busy_timeout(db(), 2000);
        if (mode != Mode::Write) {
            if (!refuse_foreign())
                all_ = prepare("SELECT key, kind, value FROM prefs ORDER BY key");
            return;  // an empty file holds nothing yet
        }
        // The first statement reads the header, so a file that is not a database fails here;
        // another program's database is refused here too, before WAL mode would rewrite its
        // header.
        const char* const create_table =
            "CREATE TABLE IF NOT EXISTS prefs ("
            "key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) WITHOUT ROWID";
        if (refuse_foreign()) {
            // A new store is made without a sync at each step (a rollback journal written,
            // synced and deleted to switch to WAL, then the table's commit), and synced once,
            // whole, before anything is stored in it: until then it holds nothing to lose.
            exec("PRAGMA journal_mode=MEMORY", "cannot open");
            exec("PRAGMA synchronous=OFF", "cannot open");
            exec(create_table, "cannot open");
            exec("PRAGMA journal_mode=WAL", "cannot open");
            sync_new_file();
        } else {
            exec("PRAGMA journal_mode=WAL", "cannot open");
        }
        // FULL: in WAL mode this syncs the log on every commit, so a write survives power loss
        // once it has returned; NORMAL would only survive a crash of the process.
        exec("PRAGMA synchronous=FULL", "cannot open");
        exec(create_table, "cannot open");
        get_ = prepare("SELECT kind, value FROM prefs WHERE key = ?1");
        set_ = prepare("INSERT OR REPLACE INTO prefs (key, kind, value) VALUES (?1, ?2, ?3)");
        has_ = prepare("SELECT 1 FROM prefs WHERE key = ?1");
        del_ = prepare("DELETE FROM prefs WHERE key = ?1");
        del_all_ = prepare("DELETE FROM prefs");
        all_ = prepare("SELECT key, kind, value FROM prefs ORDER BY key");
        // A foreign table named prefs, or a damaged one, shows up on the first read.
        entries();
    }

    int get_int(std::string_view key, int def) const override {
        ResetOnExit r{get_};
        if (!find(key, Kind::Int)) return def;
        // A value written by something else may not fit: the nearest int, never a wrapped one.
        const std::int64_t v = sqlite3_column_int64(get_.get(), 1);
        return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max()));
    }
    float get_float(std::string_view key, float def) const override {
        ResetOnExit r{get_};
        if (!find(key, Kind::Float)) return def;
        // SQLite stores NaN as NULL.
        if (sqlite3_column_type(get_.get(), 1) == SQLITE_NULL) {
            return std::numeric_limits<float>::quiet_NaN();
        }
        return static_cast<float>(sqlite3_column_double(get_.get(), 1));
    }
    std::string get_string(std::string_view key, std::string_view def) const override {
        ResetOnExit r{get_};
        if (!find(key, Kind::String)) return std::string(def);
        return column_text(get_.get(), 1);
    }

    void set_int(std::string_view key, int value) override {
        ResetOnExit r{set_};
        bind_set(key, Kind::Int);
        sqlite3_bind_int(set_.get(), 3, value);
        run(set_, "cannot store");
    }
    void set_float(std::string_view key, float value) override {
        ResetOnExit r{set_};
        bind_set(key, Kind::Float);
        sqlite3_bind_double(set_.get(), 3, value);
        run(set_, "cannot store");
    }
    void set_string(std::string_view key, std::string_view value) override {
        ResetOnExit r{set_};
        bind_set(key, Kind::String);
        if (!set_.bind_text(3, value)) fail("cannot store");
        run(set_, "cannot store");
    }
    bool has_key(std::string_view key) const override {
        ResetOnExit r{has_};
        return has_.bind_text(1, key) && has_.step() == SQLITE_ROW;
    }
    void delete_key(std::string_view key) override {
        ResetOnExit r{del_};
        if (!del_.bind_text(1, key)) fail("cannot delete");
        run(del_, "cannot delete");
    }
    void delete_all() override {
        ResetOnExit r{del_all_};
        run(del_all_, "cannot delete");
    }
    void set_strings(const std::vector<std::pair<std::string, std::string>>& values) override {
        exec("BEGIN IMMEDIATE", "cannot store");
        try {
            for (const auto& [key, value] : values) set_string(key, value);
        } catch (...) {
            sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        if (sqlite3_exec(db(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            const std::string reason = sqlite3_errmsg(db());
            sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
            fail("cannot store", reason.c_str());
        }
    }

    std::vector<Entry> entries() const override {
        if (!all_.get()) return {};
        ResetOnExit r{all_};
        std::vector<Entry> out;
        int rc;
        while ((rc = all_.step()) == SQLITE_ROW) {
            sqlite3_stmt* s = all_.get();
            Entry e;
            e.key = column_text(s, 0);
            e.kind = Kind::Int;
            switch (sqlite3_column_int(s, 1)) {
                case static_cast<int>(Kind::Int):
                    e.i = sqlite3_column_int64(s, 2);
                    break;
                case static_cast<int>(Kind::Float):
                    e.kind = Kind::Float;
                    e.f = sqlite3_column_type(s, 2) == SQLITE_NULL
                              ? std::numeric_limits<double>::quiet_NaN()
                              : sqlite3_column_double(s, 2);
                    break;
                case static_cast<int>(Kind::String):
                    e.kind = Kind::String;
                    e.s = column_text(s, 2);
                    break;
                default:
                    continue;  // written by something else; not ours to show
            }
            out.push_back(std::move(e));
        }
        if (rc != SQLITE_DONE) fail("cannot read");
        return out;
    }

  private:
    static std::string column_text(sqlite3_stmt* s, int col) {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, col)))
                 : std::string();
    }

    // Steps the lookup; true when `key` holds a value of `kind`.
    bool find(std::string_view key, Kind kind) const {
        return get_.bind_text(1, key) && get_.step() == SQLITE_ROW &&
               sqlite3_column_int(get_.get(), 0) == static_cast<int>(kind);
    }

    void bind_set(std::string_view key, Kind kind) {
        if (!set_.bind_text(1, key)) fail("cannot store");
        sqlite3_bind_int(set_.get(), 2, static_cast<int>(kind));
    }

    void run(const Statement& s, const char* what) const {
        if (s.step() != SQLITE_DONE) fail(what);
    }

    Statement prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
            SQLITE_OK) {
            fail("cannot open");
        }
        return Statement(stmt);
    }

    // The file and the folder that names it, on the disk.
    void sync_new_file() const {
        const std::filesystem::path path(file_);
        for (const std::filesystem::path& p : {path, path.parent_path()}) {
            const int fd = ::open(p.empty() ? "." : p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW |
                                                                   (p == path ? 0 : O_DIRECTORY));
            if (fd < 0 || ::fsync(fd) != 0) {
                if (fd >= 0) ::close(fd);
                fail("cannot open", "cannot sync the new store", false);
            }
            ::close(fd);
        }
    }

    // Ours holds nothing but the prefs table with our columns; an empty file is new (true).
    bool refuse_foreign() {
        Statement schema = prepare("SELECT type, name FROM sqlite_master");
        bool has_table = false;
        int rc;
        while ((rc = schema.step()) == SQLITE_ROW) {
            if (column_text(schema.get(), 0) != "table" || column_text(schema.get(), 1) != "prefs")
                fail("cannot open", "another program's database", true);
            has_table = true;
        }
        if (rc != SQLITE_DONE) fail("cannot open");
        if (!has_table) return true;
        Statement columns = prepare("SELECT name FROM pragma_table_info('prefs') ORDER BY cid");
        std::vector<std::string> names;
        while ((rc = columns.step()) == SQLITE_ROW) names.push_back(column_text(columns.get(), 0));
        if (rc != SQLITE_DONE) fail("cannot open");
        if (names != std::vector<std::string>{"key", "kind", "value"})
            fail("cannot open", "another program's table \"prefs\"", true);
        // A damaged tree can still answer the first reads, then lose what is written to it.
        // The store is a few pages, so checking it whole costs next to nothing.
        Statement check = prepare("PRAGMA integrity_check(1)");
        if (check.step() != SQLITE_ROW) fail("cannot open");
        const std::string verdict = column_text(check.get(), 0);
        if (verdict != "ok") fail("cannot open", ("damaged (" + verdict + ")").c_str(), true);
        return false;
    }

    void exec(const char* sql, const char* what) {
        if (sqlite3_exec(db(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(what);
    }

    // `reason` defaults to SQLite's own message; a store is damaged when its header or
    // its pages say so, not when the disk or the folder refuses (those keep it whole).
    [[noreturn]] void fail(const char* what, const char* reason = nullptr, int damaged = -1) const {
        if (!reason) reason = db_ ? sqlite3_errmsg(db()) : "out of memory";
        if (damaged < 0) {
            const int code = db_ ? sqlite3_errcode(db()) & 0xff : SQLITE_NOMEM;
            damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
        }
        std::string msg = std::string("stored settings: ") + what + " " + file_ + ": " + reason;
        throw PrefsError(msg, damaged != 0);
    }

    // "file:" names keep only letters, digits and a few marks as they are.
    static std::string immutable_uri(const std::string& path) {
        static const char hex[] = "0123456789ABCDEF";
        std::string uri = "file:";
        for (unsigned char c : path) {
            if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
                uri += static_cast<char>(c);
            } else {
                uri += '%';
                uri += hex[c >> 4];
                uri += hex[c & 15];
            }
        }
        return uri + "?immutable=1";
    }

    sqlite3* db() const { return db_.get(); }

    struct Close {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };

    std::string file_;
    // Declared before the statements so it is closed after they are finalised, also when
    // the constructor throws.
    std::unique_ptr<sqlite3, Close> db_;
    Statement get_, set_, has_, del_, del_all_, all_;
};

}  // namespace

std::unique_ptr<Prefs> make_memory_prefs() {
    return std::make_unique<MemoryPrefs>();
}

std::unique_ptr<Prefs> make_sqlite_prefs(const std::filesystem::path& file) {
    return std::make_unique<SqlitePrefs>(file);
}

std::unique_ptr<Prefs> read_sqlite_prefs(const std::filesystem::path& file) {
    std::vector<Prefs::Entry> entries;
    try {
        entries = SqlitePrefs(file, SqlitePrefs::Mode::Read).entries();
    } catch (const PrefsError& e) {
        // Sharing the log needs its index file beside the store; where none can be made,
        // the main file alone holds all that was written before a clean close.
        if (e.damaged()) throw;
        entries = SqlitePrefs(file, SqlitePrefs::Mode::ReadImmutable).entries();
    }
    auto copy = make_memory_prefs();
    for (const Prefs::Entry& e : entries) {
        switch (e.kind) {
            case Kind::Int:
                copy->set_int(e.key, static_cast<int>(std::clamp<std::int64_t>(
                                         e.i, std::numeric_limits<int>::min(),
                                         std::numeric_limits<int>::max())));
                break;
            case Kind::Float:
                copy->set_float(e.key, static_cast<float>(e.f));
                break;
            case Kind::String:
                copy->set_string(e.key, e.s);
                break;
        }
    }
    return copy;
}

}  // namespace engine
