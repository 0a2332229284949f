/*
 * Keeps documents in a SQLite file, with index rows for their field values and the versions that
 * later writes replaced. A Store opens the file, holds the writing Connection and lends query-only
 * ones from two pools; a Lease hands its connection back when it dies. A Connection prepares most
 * statements once and reuses them, so only one thread at a time may use it. A write moves the live
 * row to history, then replaces the row and its index entries, so the caller wraps it in
 * begin_write and commit. Reads at a past time draw on both documents and history.
 */
#include "store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace docstore::detail {

namespace {

// Readies a kept statement for its next use on every way out of a method, exceptions included.
// SQLite refuses new bindings on a statement that was stepped and not reset, and a scan stopped
// early would keep its read open. Column pointers die with the reset, so results must be copied
// out first.
struct Reset {
    sqlite3_stmt* stmt;
    ~Reset() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

// SQLITE_TRANSIENT makes SQLite take its own copy, so callers may pass temporaries such as parent
// + "/" that are gone before the statement is stepped.
void bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
// Index keys must go in as blobs. SQLite compares blobs byte by byte but sorts every blob after
// every text value, so a key bound as text would never fall in the right place in a range.
void bind_blob(sqlite3_stmt* stmt, int index, std::string_view bytes) {
    sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// The length comes from SQLite rather than from a terminator, so bytes after an embedded zero
// survive. SQLite returns a null pointer for a zero-length blob as well as for NULL, and both come
// out as an empty string.
std::string column_text(sqlite3_stmt* stmt, int column) {
    const auto* text = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

// Relies on the column order path, fields, create_us, update_us, which every SELECT that returns
// whole documents has to keep.
StoredDocument read_row(sqlite3_stmt* stmt) {
    return StoredDocument{column_text(stmt, 0), column_text(stmt, 1), sqlite3_column_int64(stmt, 2),
                          sqlite3_column_int64(stmt, 3)};
}

// Must be called before anything else runs on the connection, because the message belongs to the
// latest SQLite call.
[[noreturn]] void fail(sqlite3* db) {
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

// Binds an index statement's leading parameters: where (a collection path or
// a collection id), field, mode and the key range.
void bind_index_range(sqlite3_stmt* stmt, const std::string& where, const std::string& field,
                      int mode, const KeyRange& range) {
    bind_text(stmt, 1, where);
    bind_text(stmt, 2, field);
    sqlite3_bind_int(stmt, 3, mode);
    bind_blob(stmt, 4, range.low);
    bind_blob(stmt, 5, range.high);
}

// Hands each (path, key) row of an index statement to `row` until it says stop.
void step_index_rows(sqlite3* db, sqlite3_stmt* stmt,
                     const std::function<bool(const std::string&, std::string_view)>& row) {
    // The callback runs while the statement is still open. It must not start another scan that
    // uses the same statement on this connection, since that would rebind and reset the one being
    // stepped here.
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::string path = column_text(stmt, 0);
        // The key is passed on without a copy and is valid only until the callback returns; the
        // next step may overwrite it. An empty key arrives as a null pointer, hence the fallback
        // to "".
        const auto* key = static_cast<const char*>(sqlite3_column_blob(stmt, 1));
        std::string_view key_view(key ? key : "",
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1)));
        if (!row(path, key_view)) return;
    }
    // The loop also ends on errors such as a busy or damaged database; without this check a
    // cut-off scan would look like a complete one.
    if (rc != SQLITE_DONE) fail(db);
}

// Splits "a/b/c/d" into parent "a/b" and collection "c".
void parent_and_collection(const std::string& path, std::string& parent, std::string& collection) {
    // For "a/b/c/d" last is 5 and before is 3, which gives "a/b" and "c". For "a/b" there is no
    // earlier slash, so the parent is empty and the collection is "a". The test for last == 0
    // keeps last - 1 from wrapping round to a search of the whole string.
    auto last = path.rfind('/');
    auto before =
        last == std::string::npos || last == 0 ? std::string::npos : path.rfind('/', last - 1);
    parent = before == std::string::npos ? "" : path.substr(0, before);
    collection = path.substr(before == std::string::npos ? 0 : before + 1,
                             last - (before == std::string::npos ? 0 : before + 1));
}

// Every statement is IF NOT EXISTS, so the writer can run the list at each start. The index tables
// have no rowid and are stored in primary key order, which is the order the scans ask for: fixed
// collection, field and mode, then key, then path. The extra indexes on path let a document's old
// entries be deleted without walking the whole table.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS documents ("
    " path TEXT PRIMARY KEY, parent TEXT NOT NULL, collection TEXT NOT NULL,"
    " fields TEXT NOT NULL, create_us INTEGER NOT NULL, update_us INTEGER NOT NULL"
    ") WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS documents_by_collection ON documents(collection, parent, path)",
    // One row per indexed value: the collection's path, the field path, 0 for
    // the value or 1 for an array element, the order-preserving key.
    "CREATE TABLE IF NOT EXISTS field_index ("
    " coll TEXT NOT NULL, field TEXT NOT NULL, mode INTEGER NOT NULL, key BLOB NOT NULL,"
    " path TEXT NOT NULL, PRIMARY KEY (coll, field, mode, key, path)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS field_index_by_path ON field_index(path)",
    // Versions that were replaced or deleted, each live from update_us until
    // end_us, kept a while for reads at an earlier time.
    "CREATE TABLE IF NOT EXISTS history ("
    " path TEXT NOT NULL, parent TEXT NOT NULL, collection TEXT NOT NULL,"
    " fields TEXT NOT NULL, create_us INTEGER NOT NULL, update_us INTEGER NOT NULL,"
    " end_us INTEGER NOT NULL, PRIMARY KEY (path, end_us)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS history_by_collection ON history(collection, end_us)",
    "CREATE INDEX IF NOT EXISTS history_by_end ON history(end_us)",
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID",
    // The entries of collections below documents again, by collection id:
    // the index collection group queries read (beside field_index for the
    // root collection of that id).
    "CREATE TABLE IF NOT EXISTS group_index ("
    " cid TEXT NOT NULL, field TEXT NOT NULL, mode INTEGER NOT NULL, key BLOB NOT NULL,"
    " path TEXT NOT NULL, PRIMARY KEY (cid, field, mode, key, path)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS group_index_by_path ON group_index(path)",
};

bool has_table(sqlite3* db, const char* name) {
    // Stays null if the prepare fails; the answer is then false, and finalizing a null statement
    // does nothing.
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?1", -1,
                       &stmt, nullptr);
    bool found = false;
    if (stmt) {
        sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
        found = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) > 0;
    }
    sqlite3_finalize(stmt);
    return found;
}

// "a/b/c" -> "c": the id of the collection at `path`.
std::string_view collection_id(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Only the writer creates the schema and prepares the writing statements. The tables have to exist
// before any prepare below, because SQLite resolves table names at that point; a reading
// connection therefore fails to construct on a database whose schema is not committed yet.
Connection::Connection(sqlite3* db, bool writer) : db_(db) {
    // Waits up to ten seconds for another connection's lock before a statement gives up as busy.
    sqlite3_busy_timeout(db_, 10000);
    if (writer) {
        // A database from before the group index gets it filled once, from
        // the entries it already has.
        const bool fill_groups = has_table(db_, "field_index") && !has_table(db_, "group_index");
        // Creating group_index and filling it share one transaction. If the fill is cut short, the
        // table vanishes with it, so the next start still finds it missing and fills it again.
        if (fill_groups) exec("BEGIN IMMEDIATE");
        for (const char* sql : kSchema) exec(sql);
        // On a conflict parent and collection stay as they are, since they follow from the path.
        // create_us is overwritten, so an update has to pass the original creation time to keep
        // it.
        put_ = prepare(
            "INSERT INTO documents(path, parent, collection, fields, create_us, update_us)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(path) DO UPDATE SET"
            " fields = excluded.fields, create_us = excluded.create_us,"
            " update_us = excluded.update_us");
        erase_ = prepare("DELETE FROM documents WHERE path = ?1");
        // A version live for no time at all (two writes at one time) is not kept.
        retire_ = prepare(
            "INSERT OR IGNORE INTO history(path, parent, collection, fields, create_us, update_us,"
            " end_us) SELECT path, parent, collection, fields, create_us, update_us, ?2"
            " FROM documents WHERE path = ?1 AND update_us < ?2");
        // Removes the oldest versions first, at most ?2 of them. A read at time 500 needs versions
        // whose end_us is above 500, so pruning with ?1 = 500 takes nothing from it or from later
        // reads.
        prune_ = prepare(
            "DELETE FROM history WHERE (path, end_us) IN (SELECT path, end_us FROM history"
            " WHERE end_us < ?1 ORDER BY end_us LIMIT ?2)");
        erase_index_ = prepare("DELETE FROM field_index WHERE path = ?1");
        // OR IGNORE lets a document offer the same entry twice, as an array with a repeated
        // element may do: the primary key keeps one row.
        put_index_ = prepare(
            "INSERT OR IGNORE INTO field_index(coll, field, mode, key, path) VALUES(?1, ?2, ?3, "
            "?4, "
            "?5)");
        put_group_ = prepare(
            "INSERT OR IGNORE INTO group_index(cid, field, mode, key, path)"
            " VALUES(?1, ?2, ?3, ?4, ?5)");
        erase_group_ = prepare("DELETE FROM group_index WHERE path = ?1");
        if (fill_groups) {
            // This statement is not in all_, so the destructor will not finalize it; that has to
            // happen here.
            sqlite3_stmt* all = nullptr;
            // Only collections below a document have a slash in their path. Entries of "a/b/c" are
            // copied under the id "c", while those of the root collection "a" stay in field_index
            // alone.
            if (sqlite3_prepare_v2(db_,
                                   "SELECT coll, field, mode, key, path FROM field_index"
                                   " WHERE instr(coll, '/') > 0",
                                   -1, &all, nullptr) != SQLITE_OK)
                fail(db_);
            int rc;
            while ((rc = sqlite3_step(all)) == SQLITE_ROW) {
                Reset reset{put_group_};
                std::string coll = column_text(all, 0);
                bind_text(put_group_, 1, collection_id(coll));
                bind_text(put_group_, 2, column_text(all, 1));
                sqlite3_bind_int(put_group_, 3, sqlite3_column_int(all, 2));
                bind_blob(put_group_, 4, column_text(all, 3));
                bind_text(put_group_, 5, column_text(all, 4));
                if (sqlite3_step(put_group_) != SQLITE_DONE) {
                    sqlite3_finalize(all);
                    fail(db_);
                }
            }
            sqlite3_finalize(all);
            if (rc != SQLITE_DONE) fail(db_);
            exec("COMMIT");
        }
    }
    get_ = prepare("SELECT path, fields, create_us, update_us FROM documents WHERE path = ?1");
    // Of the versions that ended after the read time, the one that ended first is the only
    // candidate for having been live then. The query does not check that it had begun; get_at
    // does.
    version_ = prepare(
        "SELECT path, fields, create_us, update_us FROM history"
        " WHERE path = ?1 AND end_us > ?2 ORDER BY end_us LIMIT 1");
    // The versions of a collection's documents that were live at ?2 and have
    // changed since, under parent ?3 (or below it when ?6 is set).
    versions_at_ = prepare(
        "SELECT path, fields, create_us, update_us FROM history"
        " WHERE collection = ?1 AND end_us > ?2 AND update_us <= ?2 AND (parent = ?3 OR"
        " (?6 AND (?3 = '' OR (parent >= ?4 AND parent < ?5))))");
    children_ = prepare(
        "SELECT path, fields, create_us, update_us FROM documents"
        " WHERE collection = ?1 AND parent = ?2 ORDER BY path");
    children_desc_ = prepare(
        "SELECT path, fields, create_us, update_us FROM documents"
        " WHERE collection = ?1 AND parent = ?2 ORDER BY path DESC");
    // Descendants of parent P: parent = P, or parent starts with P + "/"
    // (the range ["P/", "P0") since '0' follows '/').
    descendants_ = prepare(
        "SELECT path, fields, create_us, update_us FROM documents"
        " WHERE collection = ?1 AND (?2 = '' OR parent = ?2 OR (parent >= ?3 AND parent < ?4))"
        " ORDER BY path");
    index_ = prepare(
        "SELECT path, key FROM field_index WHERE coll = ?1 AND field = ?2 AND mode = ?3"
        " AND key >= ?4 AND key <= ?5 ORDER BY key, path");
    index_desc_ = prepare(
        "SELECT path, key FROM field_index WHERE coll = ?1 AND field = ?2 AND mode = ?3"
        " AND key >= ?4 AND key <= ?5 ORDER BY key DESC, path DESC");
    // The inner LIMIT stops the walk through the index at the cap, so with 5000 matches and a cap
    // of 100 only 100 rows are read and the answer is 100. A negative LIMIT means no limit in
    // SQLite.
    count_ = prepare(
        "SELECT count(*) FROM (SELECT 1 FROM field_index WHERE coll = ?1 AND field = ?2"
        " AND mode = ?3 AND key >= ?4 AND key <= ?5 LIMIT ?6)");
    next_path_ = prepare("SELECT path FROM documents WHERE path >= ?1 ORDER BY path LIMIT 1");
    // Paths below `under` lie in [under, under with its last '/' as '0').
    group_index_ = prepare(
        "SELECT path, key FROM group_index WHERE cid = ?1 AND field = ?2 AND mode = ?3"
        " AND key >= ?4 AND key <= ?5 AND (?6 = '' OR (path >= ?6 AND path < ?7))"
        " ORDER BY key, path");
    group_index_desc_ = prepare(
        "SELECT path, key FROM group_index WHERE cid = ?1 AND field = ?2 AND mode = ?3"
        " AND key >= ?4 AND key <= ?5 AND (?6 = '' OR (path >= ?6 AND path < ?7))"
        " ORDER BY key DESC, path DESC");
    group_count_ = prepare(
        "SELECT count(*) FROM (SELECT 1 FROM group_index WHERE cid = ?1 AND field = ?2"
        " AND mode = ?3 AND key >= ?4 AND key <= ?5 AND (?6 = '' OR (path >= ?6 AND path < ?7))"
        " LIMIT ?8)");
    range_ = prepare(
        "SELECT path, fields, create_us, update_us FROM documents"
        " WHERE collection = ?1 AND parent = ?2 AND path >= ?3 AND path <= ?4 ORDER BY path");
    range_desc_ = prepare(
        "SELECT path, fields, create_us, update_us FROM documents"
        " WHERE collection = ?1 AND parent = ?2 AND path >= ?3 AND path <= ?4 ORDER BY path DESC");
    below_ = prepare(
        "SELECT path, fields, create_us, update_us FROM documents"
        " WHERE path >= ?1 AND path < ?2 ORDER BY path");
    versions_below_ = prepare(
        "SELECT path, fields, create_us, update_us FROM history"
        " WHERE path >= ?1 AND path < ?2 AND end_us > ?3 AND update_us <= ?3");
    count_children_ =
        prepare("SELECT count(*) FROM documents WHERE collection = ?1 AND parent = ?2");
    count_descendants_ = prepare(
        "SELECT count(*) FROM documents"
        " WHERE collection = ?1 AND (?2 = '' OR parent = ?2 OR (parent >= ?3 AND parent < ?4))");
}

Connection::~Connection() {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    for (sqlite3_stmt* s : all_) sqlite3_finalize(s);
    sqlite3_close(db_);
}

// all_ owns the statement, and the pointer returned is only borrowed. The persistent flag tells
// SQLite that it will be kept for long and reused often.
sqlite3_stmt* Connection::prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        fail(db_);
    all_.push_back(stmt);
    return stmt;
}

void Connection::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is SQLite's own allocation, so it is copied before being freed and thrown.
        std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw std::runtime_error("sqlite: " + text);
    }
}

// No row is an ordinary answer and gives nullopt, while any other result throws, so a caller can
// tell a missing document from a failed read.
std::optional<StoredDocument> Connection::get(const std::string& path) {
    Reset reset{get_};
    bind_text(get_, 1, path);
    int rc = sqlite3_step(get_);
    if (rc == SQLITE_ROW) return read_row(get_);
    if (rc != SQLITE_DONE) fail(db_);
    return std::nullopt;
}

// Looks for the version live at read_us, each version counting from its update_us up to, but not
// including, its end. With writes at 100 and 200, a read at 200 gets the current row and one at
// 150 gets the history row from 100 to 200. Both lookups see one state only inside a begin_read
// transaction.
std::optional<StoredDocument> Connection::get_at(const std::string& path, std::int64_t read_us) {
    auto current = get(path);
    if (current && current->update_us <= read_us) return current;
    Reset reset{version_};
    bind_text(version_, 1, path);
    sqlite3_bind_int64(version_, 2, read_us);
    int rc = sqlite3_step(version_);
    if (rc == SQLITE_ROW) {
        StoredDocument old = read_row(version_);
        // Covers times when the document did not exist. If it was deleted at 200, made again at
        // 300 and replaced at 400, a read at 250 finds the version ending at 400, which began too
        // late, so the answer is nothing.
        if (old.update_us <= read_us) return old;
        return std::nullopt;
    }
    if (rc != SQLITE_DONE) fail(db_);
    return std::nullopt;
}

// Gives only versions that have since been replaced or deleted. Documents unchanged since read_us
// are not among them; those come from a scan of the live rows, where rows with a later update_us
// must be left out. The rows arrive in no promised order.
void Connection::versions_at(const std::string& parent, const std::string& collection,
                             bool all_descendants, std::int64_t read_us,
                             const std::function<bool(StoredDocument&&)>& row) {
    Reset reset{versions_at_};
    bind_text(versions_at_, 1, collection);
    sqlite3_bind_int64(versions_at_, 2, read_us);
    bind_text(versions_at_, 3, parent);
    bind_text(versions_at_, 4, parent + "/");
    bind_text(versions_at_, 5, parent + "0");
    sqlite3_bind_int(versions_at_, 6, all_descendants ? 1 : 0);
    int rc;
    while ((rc = sqlite3_step(versions_at_)) == SQLITE_ROW) {
        if (!row(read_row(versions_at_))) return;
    }
    if (rc != SQLITE_DONE) fail(db_);
}

// Copies the live row to history with end_us as its end and leaves the row itself in place, so it
// has to run before the row is overwritten or deleted. A path with no live row copies nothing and
// is no error.
void Connection::retire(const std::string& path, std::int64_t end_us) {
    Reset reset{retire_};
    bind_text(retire_, 1, path);
    sqlite3_bind_int64(retire_, 2, end_us);
    if (sqlite3_step(retire_) != SQLITE_DONE) fail(db_);
}

// Returns how many versions went. A result equal to at_most means more may be waiting, so a long
// clean-up can be split into short transactions.
int Connection::prune_history(std::int64_t before_us, int at_most) {
    Reset reset{prune_};
    sqlite3_bind_int64(prune_, 1, before_us);
    sqlite3_bind_int(prune_, 2, at_most);
    if (sqlite3_step(prune_) != SQLITE_DONE) fail(db_);
    return sqlite3_changes(db_);
}

std::optional<std::int64_t> Connection::meta(const char* key) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT value FROM meta WHERE key = ?1", -1, &stmt, nullptr) !=
        SQLITE_OK)
        fail(db_);
    bind_text(stmt, 1, key);
    std::optional<std::int64_t> value;
    if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

void Connection::set_meta(const char* key, std::int64_t value) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)", -1, &stmt,
                           nullptr) != SQLITE_OK)
        fail(db_);
    bind_text(stmt, 1, key);
    sqlite3_bind_int64(stmt, 2, value);
    int rc = sqlite3_step(stmt);
    // Finalized before the result is checked, so that the throw below cannot leak the statement.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) fail(db_);
}

// The entries must be the document's complete set, because the old ones are all deleted first.
// Outside a transaction each statement would commit by itself, and a failure partway would leave a
// document whose index rows do not match it.
void Connection::put(const StoredDocument& doc, const std::vector<IndexEntry>& entries) {
    // Comes first, while documents still holds the old version; after the upsert there would be
    // nothing left to copy. The old version ends exactly where the new one begins.
    retire(doc.path, doc.update_us);
    std::string parent, collection;
    parent_and_collection(doc.path, parent, collection);
    {
        Reset reset{put_};
        bind_text(put_, 1, doc.path);
        bind_text(put_, 2, parent);
        bind_text(put_, 3, collection);
        bind_text(put_, 4, doc.fields);
        sqlite3_bind_int64(put_, 5, doc.create_us);
        sqlite3_bind_int64(put_, 6, doc.update_us);
        if (sqlite3_step(put_) != SQLITE_DONE) fail(db_);
    }
    {
        Reset reset{erase_index_};
        bind_text(erase_index_, 1, doc.path);
        if (sqlite3_step(erase_index_) != SQLITE_DONE) fail(db_);
    }
    // For "a/b/c/d" this is "a/b/c", which is nested and also gets entries under the group id "c".
    // For "a/b" it is "a", a root collection, which has no group entries to delete or write.
    const std::string coll = doc.path.substr(0, doc.path.rfind('/'));
    const bool nested = coll.find('/') != std::string::npos;
    if (nested) {
        Reset reset{erase_group_};
        bind_text(erase_group_, 1, doc.path);
        if (sqlite3_step(erase_group_) != SQLITE_DONE) fail(db_);
    }
    for (const IndexEntry& e : entries) {
        Reset reset{put_index_};
        bind_text(put_index_, 1, coll);
        bind_text(put_index_, 2, e.field);
        sqlite3_bind_int(put_index_, 3, e.mode);
        bind_blob(put_index_, 4, e.key);
        bind_text(put_index_, 5, doc.path);
        if (sqlite3_step(put_index_) != SQLITE_DONE) fail(db_);
        if (!nested) continue;
        Reset group_reset{put_group_};
        bind_text(put_group_, 1, collection_id(coll));
        bind_text(put_group_, 2, e.field);
        sqlite3_bind_int(put_group_, 3, e.mode);
        bind_blob(put_group_, 4, e.key);
        bind_text(put_group_, 5, doc.path);
        if (sqlite3_step(put_group_) != SQLITE_DONE) fail(db_);
    }
}

bool Connection::erase(const std::string& path, std::int64_t end_us) {
    retire(path, end_us);
    {
        Reset reset{erase_index_};
        bind_text(erase_index_, 1, path);
        if (sqlite3_step(erase_index_) != SQLITE_DONE) fail(db_);
    }
    // True from the second slash on: "a/b" has one and lies in a root collection, while "a/b/c/d"
    // lies in a nested one. This must agree with the nested test in put, or group entries would
    // outlive their document.
    if (path.find('/', path.find('/') + 1) != std::string::npos) {
        Reset reset{erase_group_};
        bind_text(erase_group_, 1, path);
        if (sqlite3_step(erase_group_) != SQLITE_DONE) fail(db_);
    }
    Reset reset{erase_};
    bind_text(erase_, 1, path);
    if (sqlite3_step(erase_) != SQLITE_DONE) fail(db_);
    // sqlite3_changes reports the latest finished write only, so the delete from documents has to
    // be the last one. The result is then whether a live document was there.
    return sqlite3_changes(db_) > 0;
}

// With all_descendants the order is always ascending by path and descending has no effect. The
// callback returns false to stop early.
void Connection::scan_collection(const std::string& parent, const std::string& collection,
                                 bool all_descendants, bool descending,
                                 const std::function<bool(StoredDocument&&)>& row) {
    sqlite3_stmt* stmt = all_descendants ? descendants_ : descending ? children_desc_ : children_;
    Reset reset{stmt};
    bind_text(stmt, 1, collection);
    bind_text(stmt, 2, parent);
    if (all_descendants) {
        bind_text(stmt, 3, parent + "/");
        bind_text(stmt, 4, parent + "0");
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!row(read_row(stmt))) return;
    }
    if (rc != SQLITE_DONE) fail(db_);
}

// Both ends of the range are included. Rows with equal keys are ordered by path, which reverses
// along with the key when descending, so one order is the exact mirror of the other.
void Connection::scan_index(
    const std::string& collection_path, const std::string& field, int mode, const KeyRange& range,
    bool descending,
    const std::function<bool(const std::string& path, std::string_view key)>& row) {
    sqlite3_stmt* stmt = descending ? index_desc_ : index_;
    Reset reset{stmt};
    bind_index_range(stmt, collection_path, field, mode, range);
    step_index_rows(db_, stmt, row);
}

std::int64_t Connection::count_index(const std::string& collection_path, const std::string& field,
                                     int mode, const KeyRange& range, std::int64_t cap) {
    Reset reset{count_};
    bind_index_range(count_, collection_path, field, mode, range);
    sqlite3_bind_int64(count_, 6, cap);
    // A count yields one row even when nothing matches, so anything but a row is an error.
    if (sqlite3_step(count_) != SQLITE_ROW) fail(db_);
    return sqlite3_column_int64(count_, 0);
}

namespace {

// Fills two parameters, index and index + 1. A non-empty `under` must end with a slash: "a/b/"
// gives the end "a/b0", since '0' is the next byte after '/', and only paths starting with "a/b/"
// lie between. An empty one gives two empty strings, and the query's own test for '' then lets all
// paths through.
void bind_under(sqlite3_stmt* stmt, int index, const std::string& under) {
    bind_text(stmt, index, under);
    std::string end = under;
    if (!end.empty()) end.back() = static_cast<char>(end.back() + 1);
    bind_text(stmt, index + 1, end);
}

}  // namespace

// Sees only collections below documents; entries of the root collection with this id have to be
// read through scan_index.
void Connection::scan_group_index(
    const std::string& collection_id, const std::string& under, const std::string& field, int mode,
    const KeyRange& range, bool descending,
    const std::function<bool(const std::string& path, std::string_view key)>& row) {
    sqlite3_stmt* stmt = descending ? group_index_desc_ : group_index_;
    Reset reset{stmt};
    bind_index_range(stmt, collection_id, field, mode, range);
    bind_under(stmt, 6, under);
    step_index_rows(db_, stmt, row);
}

std::int64_t Connection::count_group_index(const std::string& collection_id,
                                           const std::string& under, const std::string& field,
                                           int mode, const KeyRange& range, std::int64_t cap) {
    Reset reset{group_count_};
    bind_index_range(group_count_, collection_id, field, mode, range);
    bind_under(group_count_, 6, under);
    sqlite3_bind_int64(group_count_, 8, cap);
    if (sqlite3_step(group_count_) != SQLITE_ROW) fail(db_);
    return sqlite3_column_int64(group_count_, 0);
}

// low and high are full document paths, not bare ids, and both are included. If low sorts after
// high, no row comes back.
void Connection::scan_collection_range(const std::string& parent, const std::string& collection,
                                       const std::string& low, const std::string& high,
                                       bool descending,
                                       const std::function<bool(StoredDocument&&)>& row) {
    sqlite3_stmt* stmt = descending ? range_desc_ : range_;
    Reset reset{stmt};
    bind_text(stmt, 1, collection);
    bind_text(stmt, 2, parent);
    bind_text(stmt, 3, low);
    bind_text(stmt, 4, high);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!row(read_row(stmt))) return;
    }
    if (rc != SQLITE_DONE) fail(db_);
}

namespace {

// Paths below `parent` lie in [parent + "/", parent + "0"); below the root, all.
void bind_below(sqlite3_stmt* stmt, const std::string& parent) {
    bind_text(stmt, 1, parent.empty() ? std::string() : parent + "/");
    // No UTF-8 text contains the byte 0xFF, so as an upper end it sorts after every such path.
    bind_text(stmt, 2, parent.empty() ? std::string(1, '\xFF') : parent + "0");
}

}  // namespace

// Visits documents of all collections under `parent`, at any depth. The document at `parent`
// itself is left out, as "a/b" sorts before "a/b/".
void Connection::scan_below(const std::string& parent,
                            const std::function<bool(StoredDocument&&)>& row) {
    Reset reset{below_};
    bind_below(below_, parent);
    int rc;
    while ((rc = sqlite3_step(below_)) == SQLITE_ROW) {
        if (!row(read_row(below_))) return;
    }
    if (rc != SQLITE_DONE) fail(db_);
}

// The history side of scan_below, with the same test for being live at read_us as versions_at and
// likewise no promised order.
void Connection::versions_below(const std::string& parent, std::int64_t read_us,
                                const std::function<bool(StoredDocument&&)>& row) {
    Reset reset{versions_below_};
    bind_below(versions_below_, parent);
    sqlite3_bind_int64(versions_below_, 3, read_us);
    int rc;
    while ((rc = sqlite3_step(versions_below_)) == SQLITE_ROW) {
        if (!row(read_row(versions_below_))) return;
    }
    if (rc != SQLITE_DONE) fail(db_);
}

std::int64_t Connection::count_collection(const std::string& parent, const std::string& collection,
                                          bool all_descendants) {
    sqlite3_stmt* stmt = all_descendants ? count_descendants_ : count_children_;
    Reset reset{stmt};
    bind_text(stmt, 1, collection);
    bind_text(stmt, 2, parent);
    if (all_descendants) {
        bind_text(stmt, 3, parent + "/");
        bind_text(stmt, 4, parent + "0");
    }
    if (sqlite3_step(stmt) != SQLITE_ROW) fail(db_);
    return sqlite3_column_int64(stmt, 0);
}

// `from` itself counts if a document has that path. It need not be a real path: "a/b/" finds the
// first document below "a/b", and "a/b0" starts past everything below it.
std::optional<std::string> Connection::next_path(const std::string& from) {
    Reset reset{next_path_};
    bind_text(next_path_, 1, from);
    int rc = sqlite3_step(next_path_);
    if (rc == SQLITE_ROW) return column_text(next_path_, 0);
    if (rc != SQLITE_DONE) fail(db_);
    return std::nullopt;
}

std::int64_t Connection::latest_update_us() {
    sqlite3_stmt* stmt = nullptr;
    // The inner max calls run over the table and the outer one picks the larger of two numbers.
    // With no documents the result is NULL, which reads as 0. Only live documents count, so a
    // deletion does not show here.
    if (sqlite3_prepare_v2(db_, "SELECT max(max(update_us), max(create_us)) FROM documents", -1,
                           &stmt, nullptr) != SQLITE_OK)
        fail(db_);
    std::int64_t latest = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) latest = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return latest;
}

// A plain BEGIN takes no lock. The state that the transaction sees is fixed by its first read, not
// by this call.
void Connection::begin_read() {
    exec("BEGIN");
}
// Takes the write lock at once, so any wait for another writer happens here and not halfway
// through, where a transaction that began by reading could be refused.
void Connection::begin_write() {
    exec("BEGIN IMMEDIATE");
}
void Connection::commit() {
    exec("COMMIT");
}
// Ignores the result, so it can be called while another error is being handled, even if SQLite has
// already ended the transaction itself.
void Connection::rollback() noexcept {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// The pool and its mutex are part of the Store, so a Lease must not outlive it. The notification
// comes after the lock is dropped, so that the woken thread does not run straight into it.
Store::Lease::~Lease() {
    if (!c_) return;
    {
        std::lock_guard lock(store_->mutex_);
        pool_->free.push_back(c_);
    }
    pool_->released.notify_one();
}

Connection* Store::take(Pool& pool, std::unique_lock<std::mutex>& lock,
                        std::chrono::steady_clock::time_point deadline) {
    if (pool.free.empty() && static_cast<int>(pool.all.size()) < pool.wanted) {
        // Opened on first need: the schema of a new database is committed by then.
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(name_.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still yields a handle that carries the message and has to be
            // closed; it is null only when memory ran out.
            std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            sqlite3_close(db);
            throw std::runtime_error("sqlite: " + message);
        }
        pool.all.push_back(std::make_unique<Connection>(db, false));
        // The file is opened for reading and writing, so this is what makes SQLite refuse changes
        // through a pooled connection.
        pool.all.back()->exec("PRAGMA query_only=1");
        pool.free.push_back(pool.all.back().get());
    }
    auto has_free = [&pool] { return !pool.free.empty(); };
    // The largest time point stands for no deadline and is kept away from wait_until, where
    // converting it to another clock could overflow.
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        pool.released.wait(lock, has_free);
    } else if (!pool.released.wait_until(lock, deadline, has_free)) {
        return nullptr;
    }
    Connection* c = pool.free.back();
    pool.free.pop_back();
    return c;
}

// Waits without limit. A thread that holds a reader and asks for another can wait forever, for
// example when the pool has just one.
Store::Lease Store::reader() {
    std::unique_lock lock(mutex_);
    return Lease(*this, readers_,
                 take(readers_, lock, std::chrono::steady_clock::time_point::max()));
}

// Scanners have a pool of their own, so long scans cannot use up the connections that reader()
// hands out.
std::optional<Store::Lease> Store::scanner(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    Connection* c = take(scanners_, lock, deadline);
    if (!c) return std::nullopt;
    return Lease(*this, scanners_, c);
}

Store::~Store() {
    // The writer closes last. SQLite moves the log into the database and removes it when the last
    // connection closes, which a query-only connection should not be left to do. The temporary
    // files go only after that.
    readers_.all.clear();
    scanners_.all.clear();
    writer_.reset();
    if (!temp_file_.empty()) {
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(temp_file_ + suffix, ec);
    }
}

// Returns null and sets error on failure. For a new database the writer comes back inside an open
// transaction, which the caller must commit before taking a reader, as the tables are not visible
// to others until then.
std::unique_ptr<Store> Store::open(const std::string& file, int readers, int scanners,
                                   std::string& error) {
    // Memory statistics take one global lock on every allocation, which
    // serialises the readers. Refused (harmlessly) once SQLite is running.
    static const int memstatus_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)memstatus_off;
    std::unique_ptr<Store> store(new Store());
    std::string name = file;
    if (name.empty()) {
        // Readers beside a writer need a shared WAL file; this one goes with the store.
        std::string dir = std::filesystem::temp_directory_path().string();
        std::string pattern = dir + "/docstore-XXXXXX";
        // mkstemp writes the chosen name into its argument, so it needs a changeable, terminated
        // copy. The empty file it leaves counts as a new database for SQLite.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        int fd = ::mkstemp(buf.data());
        if (fd < 0) {
            error = "cannot create a temporary database in " + dir;
            return nullptr;
        }
        ::close(fd);
        // Recorded at once, so that every later return lets the Store's destructor remove the
        // file.
        name = store->temp_file_ = buf.data();
    }
    // The database is never reached through a link at its own name (one
    // planted there would put it anywhere). SQLite's NOFOLLOW also refuses
    // links on the way to it, so the folder, which is trusted even as a
    // link, is named by its real path.
    {
        const std::filesystem::path given(name);
        std::error_code ec;
        // A bare name such as "data.db" has no parent path and is looked up in the current folder.
        // The folder must exist already; the file need not.
        const std::filesystem::path folder = std::filesystem::canonical(
            given.has_parent_path() ? given.parent_path() : std::filesystem::path("."), ec);
        if (ec) {
            error = "cannot open " + name + ": " + ec.message();
            return nullptr;
        }
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(given, ec))) {
            error = "cannot open " + name + ": it is a symbolic link";
            return nullptr;
        }
        name = (folder / given.filename()).string();
        // Nor through a file with a second name elsewhere (a hard link): its
        // pages, and the log's, would be written there as well.
        for (const char* side : {"", "-wal", "-shm", "-journal"}) {
            struct stat st {};
            const std::string file = name + side;
            // A file that does not exist yet makes lstat fail and passes the check.
            if (::lstat(file.c_str(), &st) == 0 && st.st_nlink > 1) {
                error = "cannot open " + name + ": " + file +
                        " has another name elsewhere (a hard link)";
                return nullptr;
            }
        }
    }
    auto connect = [&](int flags) -> sqlite3* {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(name.c_str(), &db,
                                 flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
        if (rc != SQLITE_OK) {
            error = "cannot open " + name + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
            sqlite3_close(db);
            return nullptr;
        }
        return db;
    };
    try {
        sqlite3* db = connect(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!db) return nullptr;
        {
            // Probe before the schema is made, on a bare handle.
            sqlite3_busy_timeout(db, 10000);
            char* message = nullptr;
            // Has to come before BEGIN, because the journal mode cannot change inside a
            // transaction. WAL mode is stored in the file, so the pooled connections find it set.
            if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &message) !=
                SQLITE_OK) {
                error = message ? message : "cannot use WAL";
                sqlite3_free(message);
                sqlite3_close(db);
                return nullptr;
            }
            // A temporary database is deleted with its store, so there is nothing to protect
            // against a power loss. This setting belongs to the connection, and the writer is the
            // one that commits.
            sqlite3_exec(
                db,
                store->temp_file_.empty() ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF",
                nullptr, nullptr, nullptr);
            sqlite3_stmt* probe = nullptr;
            sqlite3_prepare_v2(
                db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='documents'",
                -1, &probe, nullptr);
            if (probe && sqlite3_step(probe) == SQLITE_ROW)
                store->is_new_ = sqlite3_column_int(probe, 0) == 0;
            sqlite3_finalize(probe);
            // The schema is made in the caller's first transaction, so that a
            // failed seed leaves the database new for the next start.
            if (store->is_new_) sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        }
        // The Connection takes over the handle and closes it in its destructor.
        store->writer_ = std::make_unique<Connection>(db, true);
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    store->name_ = name;
    // Zero or less becomes one: a pool that may open nothing would leave take waiting for a
    // connection that never comes.
    store->readers_.wanted = std::max(1, readers);
    store->scanners_.wanted = std::max(1, scanners);
    return store;
}

}  // namespace docstore::detail
