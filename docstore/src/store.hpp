#pragma once
// SQLite storage: documents and their single-field index entries, one writer
// connection and a pool of reader connections on the same WAL database.
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "encoding.hpp"

namespace docstore::detail {

struct StoredDocument {
    std::string path;    // relative to ".../documents/", e.g. "app/slot_tavrik"
    std::string fields;  // canonical JSON of the "fields" object
    std::int64_t create_us = 0;
    std::int64_t update_us = 0;
};

// Inclusive key range of one index scan.
struct KeyRange {
    std::string low, high;
};

// One SQLite connection and its statements. Not thread-safe.
class Connection {
  public:
    Connection(sqlite3* db, bool writer);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::optional<StoredDocument> get(const std::string& path);
    // The version that was live at `read_us`, if kept.
    std::optional<StoredDocument> get_at(const std::string& path, std::int64_t read_us);
    // Versions of documents of the collection that were live at `read_us` and
    // have changed since (the stored documents give the others).
    void versions_at(const std::string& parent, const std::string& collection, bool all_descendants,
                     std::int64_t read_us, const std::function<bool(StoredDocument&&)>& row);
    // Writes the document and replaces its index entries; the version it
    // replaces is kept, live until the new one's update time.
    void put(const StoredDocument& doc, const std::vector<IndexEntry>& entries);
    // Deletes the document; its last version is kept, live until `end_us`.
    bool erase(const std::string& path, std::int64_t end_us);
    // Drops at most `at_most` versions that ended before `before_us`.
    int prune_history(std::int64_t before_us, int at_most);
    std::optional<std::int64_t> meta(const char* key);
    void set_meta(const char* key, std::int64_t value);

    // Documents of collection `collection` under `parent` ("" is the root) in
    // path order (reversed when `descending`), or at any depth below it.
    // Stops when `row` answers false.
    void scan_collection(const std::string& parent, const std::string& collection,
                         bool all_descendants, bool descending,
                         const std::function<bool(StoredDocument&&)>& row);
    // Paths of the index entries of `field` in `collection_path` within
    // `range`, in key then path order (reversed when `descending`).
    void scan_index(const std::string& collection_path, const std::string& field, int mode,
                    const KeyRange& range, bool descending,
                    const std::function<bool(const std::string& path, std::string_view key)>& row);
    // How many entries a scan would visit, counting at most `cap`.
    std::int64_t count_index(const std::string& collection_path, const std::string& field, int mode,
                             const KeyRange& range, std::int64_t cap);
    // The same over every collection with id `collection_id` below the root
    // (the index of collection group queries); only paths that begin with
    // `under` are visited and counted.
    void scan_group_index(
        const std::string& collection_id, const std::string& under, const std::string& field,
        int mode, const KeyRange& range, bool descending,
        const std::function<bool(const std::string& path, std::string_view key)>& row);
    std::int64_t count_group_index(const std::string& collection_id, const std::string& under,
                                   const std::string& field, int mode, const KeyRange& range,
                                   std::int64_t cap);
    // Documents of one collection whose paths lie in [low, high] (byte order,
    // which is name order within a collection), in path order or reversed.
    void scan_collection_range(const std::string& parent, const std::string& collection,
                               const std::string& low, const std::string& high, bool descending,
                               const std::function<bool(StoredDocument&&)>& row);
    // Every document below `parent` ("" is the root), at any depth, in path
    // order; and the kept versions there that were live at `read_us` and
    // have changed since.
    void scan_below(const std::string& parent, const std::function<bool(StoredDocument&&)>& row);
    void versions_below(const std::string& parent, std::int64_t read_us,
                        const std::function<bool(StoredDocument&&)>& row);
    // How many documents the collection holds (at any depth below `parent`
    // when `all_descendants`), without reading them.
    std::int64_t count_collection(const std::string& parent, const std::string& collection,
                                  bool all_descendants);
    // The first stored path at or after `from` (in byte order), if any.
    std::optional<std::string> next_path(const std::string& from);
    std::int64_t latest_update_us();

    void begin_read();
    void begin_write();
    void commit();
    void rollback() noexcept;
    void exec(const char* sql);

  private:
    sqlite3_stmt* prepare(const char* sql);
    void retire(const std::string& path, std::int64_t end_us);

    sqlite3* db_;
    std::vector<sqlite3_stmt*> all_;
    sqlite3_stmt *get_ = nullptr, *put_ = nullptr, *erase_ = nullptr, *erase_index_ = nullptr,
                 *put_index_ = nullptr, *children_ = nullptr, *children_desc_ = nullptr,
                 *descendants_ = nullptr, *index_ = nullptr, *index_desc_ = nullptr,
                 *count_ = nullptr, *next_path_ = nullptr, *version_ = nullptr,
                 *versions_at_ = nullptr, *retire_ = nullptr, *prune_ = nullptr,
                 *group_index_ = nullptr, *group_index_desc_ = nullptr, *group_count_ = nullptr,
                 *put_group_ = nullptr, *erase_group_ = nullptr, *range_ = nullptr,
                 *range_desc_ = nullptr, *count_children_ = nullptr, *count_descendants_ = nullptr,
                 *below_ = nullptr, *versions_below_ = nullptr;
};

class Store {
  public:
    // Opens (or creates) the database at `file`; an empty name keeps it in a
    // temporary file removed on close. `readers` reader connections serve
    // reads beside the writer, and `scanners` more serve the reads that visit
    // many documents, so that those never leave the others waiting.
    static std::unique_ptr<Store> open(const std::string& file, int readers, int scanners,
                                       std::string& error);
    ~Store();

    // True when the database had no schema before this open; the caller's
    // first write transaction is then already open.
    bool is_new() const { return is_new_; }

    // The writer; callers serialise its use (Service holds the write lock).
    Connection& writer() { return *writer_; }

    // Connections of one kind, opened on first need.
    struct Pool {
        int wanted = 1;
        std::vector<std::unique_ptr<Connection>> all;
        std::vector<Connection*> free;
        std::condition_variable released;
    };

    // A connection for the lease's lifetime.
    class Lease {
      public:
        Lease(Store& store, Pool& pool, Connection* c) : store_(&store), pool_(&pool), c_(c) {}
        Lease(Lease&& other) noexcept : store_(other.store_), pool_(other.pool_), c_(other.c_) {
            other.c_ = nullptr;
        }
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() const { return *c_; }
        Connection* operator->() const { return c_; }

      private:
        Store* store_;
        Pool* pool_;
        Connection* c_;
    };
    // A reader, waiting while all are in use.
    Lease reader();
    // A scanning reader, waiting until `deadline` at most while all are in use.
    std::optional<Lease> scanner(std::chrono::steady_clock::time_point deadline);

  private:
    Store() = default;
    Connection* take(Pool& pool, std::unique_lock<std::mutex>& lock,
                     std::chrono::steady_clock::time_point deadline);

    std::string name_, temp_file_;
    bool is_new_ = false;
    std::unique_ptr<Connection> writer_;
    std::mutex mutex_;
    Pool readers_, scanners_;
};

}  // namespace docstore::detail
