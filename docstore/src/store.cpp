#include "store.hpp"

#include <stdexcept>
#include <utility>

namespace docstore::detail {

namespace {

struct Reset {
    sqlite3_stmt* stmt;
    ~Reset() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

void bind_text(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string column_text(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

StoredDocument read_row(sqlite3_stmt* stmt) {
    return StoredDocument{column_text(stmt, 0), column_text(stmt, 1), sqlite3_column_int64(stmt, 2),
                          sqlite3_column_int64(stmt, 3)};
}

// Splits "a/b/c/d" into parent "a/b" and collection "c".
void parent_and_collection(const std::string& path, std::string& parent, std::string& collection) {
    auto last = path.rfind('/');
    auto before =
        last == std::string::npos || last == 0 ? std::string::npos : path.rfind('/', last - 1);
    parent = before == std::string::npos ? "" : path.substr(0, before);
    collection = path.substr(before == std::string::npos ? 0 : before + 1,
                             last - (before == std::string::npos ? 0 : before + 1));
}

}  // namespace

std::optional<Store> Store::open(const std::string& file, std::string& error) {
    sqlite3* db = nullptr;
    const std::string name = file.empty() ? ":memory:" : file;
    int rc =
        sqlite3_open_v2(name.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error = "cannot open " + name + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return std::nullopt;
    }
    Store store(db);
    try {
        sqlite3_busy_timeout(db, 5000);
        if (!file.empty()) store.exec("PRAGMA journal_mode=WAL");
        store.exec("PRAGMA synchronous=FULL");
        sqlite3_stmt* probe = store.prepare(
            "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='documents'");
        if (sqlite3_step(probe) == SQLITE_ROW) store.is_new_ = sqlite3_column_int(probe, 0) == 0;
        sqlite3_finalize(probe);
        if (store.is_new_) {
            // The schema is created in the caller's first transaction, so that a
            // failed seed leaves the database new for the next start.
            store.exec("BEGIN IMMEDIATE");
        }
        store.exec(
            "CREATE TABLE IF NOT EXISTS documents ("
            " path TEXT PRIMARY KEY, parent TEXT NOT NULL, collection TEXT NOT NULL,"
            " fields TEXT NOT NULL, create_us INTEGER NOT NULL, update_us INTEGER NOT NULL"
            ") WITHOUT ROWID");
        store.exec(
            "CREATE INDEX IF NOT EXISTS documents_by_collection ON documents(collection, parent, "
            "path)");
        store.get_ = store.prepare(
            "SELECT path, fields, create_us, update_us FROM documents WHERE path = ?1");
        store.put_ = store.prepare(
            "INSERT INTO documents(path, parent, collection, fields, create_us, update_us)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(path) DO UPDATE SET"
            " fields = excluded.fields, create_us = excluded.create_us, update_us = "
            "excluded.update_us");
        store.erase_ = store.prepare("DELETE FROM documents WHERE path = ?1");
        store.children_ = store.prepare(
            "SELECT path, fields, create_us, update_us FROM documents"
            " WHERE collection = ?1 AND parent = ?2 ORDER BY path");
        // Descendants of parent P: parent = P, or parent starts with P + "/"
        // (the range ["P/", "P0") since '0' follows '/').
        store.descendants_ = store.prepare(
            "SELECT path, fields, create_us, update_us FROM documents"
            " WHERE collection = ?1 AND (?2 = '' OR parent = ?2 OR (parent >= ?3 AND parent < ?4))"
            " ORDER BY path");
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
    return store;
}

Store::Store(Store&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      is_new_(other.is_new_),
      get_(std::exchange(other.get_, nullptr)),
      put_(std::exchange(other.put_, nullptr)),
      erase_(std::exchange(other.erase_, nullptr)),
      children_(std::exchange(other.children_, nullptr)),
      descendants_(std::exchange(other.descendants_, nullptr)) {}

Store::~Store() {
    for (sqlite3_stmt* s : {get_, put_, erase_, children_, descendants_}) sqlite3_finalize(s);
    if (db_) sqlite3_close(db_);
}

sqlite3_stmt* Store::prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
    return stmt;
}

void Store::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw std::runtime_error("sqlite: " + text);
    }
}

std::optional<StoredDocument> Store::get(const std::string& path) {
    Reset reset{get_};
    bind_text(get_, 1, path);
    int rc = sqlite3_step(get_);
    if (rc == SQLITE_ROW) return read_row(get_);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    return std::nullopt;
}

void Store::put(const StoredDocument& doc) {
    std::string parent, collection;
    parent_and_collection(doc.path, parent, collection);
    Reset reset{put_};
    bind_text(put_, 1, doc.path);
    bind_text(put_, 2, parent);
    bind_text(put_, 3, collection);
    bind_text(put_, 4, doc.fields);
    sqlite3_bind_int64(put_, 5, doc.create_us);
    sqlite3_bind_int64(put_, 6, doc.update_us);
    if (sqlite3_step(put_) != SQLITE_DONE) {
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
}

bool Store::erase(const std::string& path) {
    Reset reset{erase_};
    bind_text(erase_, 1, path);
    if (sqlite3_step(erase_) != SQLITE_DONE) {
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
    return sqlite3_changes(db_) > 0;
}

std::vector<StoredDocument> Store::collection(const std::string& parent,
                                              const std::string& collection, bool all_descendants) {
    sqlite3_stmt* stmt = all_descendants ? descendants_ : children_;
    Reset reset{stmt};
    bind_text(stmt, 1, collection);
    bind_text(stmt, 2, parent);
    if (all_descendants) {
        bind_text(stmt, 3, parent + "/");
        bind_text(stmt, 4, parent + "0");
    }
    std::vector<StoredDocument> out;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) out.push_back(read_row(stmt));
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    return out;
}

std::int64_t Store::latest_update_us() {
    sqlite3_stmt* stmt = prepare("SELECT max(max(update_us), max(create_us)) FROM documents");
    std::int64_t latest = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) latest = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return latest;
}

void Store::begin() {
    exec("BEGIN IMMEDIATE");
}
void Store::commit() {
    exec("COMMIT");
}
void Store::rollback() noexcept {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace docstore::detail
