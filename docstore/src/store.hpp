#pragma once
// SQLite storage of documents. Not thread-safe: the service serialises access.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace docstore::detail {

struct StoredDocument {
    std::string path;    // relative to ".../documents/", e.g. "app/slot_tavrik"
    std::string fields;  // canonical JSON of the "fields" object
    std::int64_t create_us = 0;
    std::int64_t update_us = 0;
};

class Store {
  public:
    // Opens (or creates) the database at `file`; an empty name keeps it in memory.
    static std::optional<Store> open(const std::string& file, std::string& error);

    Store(Store&& other) noexcept;
    Store& operator=(Store&&) = delete;
    ~Store();

    // True when the database had no schema before this open.
    bool is_new() const { return is_new_; }

    std::optional<StoredDocument> get(const std::string& path);
    void put(const StoredDocument& doc);
    bool erase(const std::string& path);
    // Documents of collection `collection` directly under `parent` ("" is the
    // root), or at any depth below it.
    std::vector<StoredDocument> collection(const std::string& parent, const std::string& collection,
                                           bool all_descendants);
    std::int64_t latest_update_us();

    void begin();
    void commit();
    void rollback() noexcept;

  private:
    explicit Store(sqlite3* db) : db_(db) {}
    sqlite3_stmt* prepare(const char* sql);
    void exec(const char* sql);

    sqlite3* db_ = nullptr;
    bool is_new_ = false;
    sqlite3_stmt* get_ = nullptr;
    sqlite3_stmt* put_ = nullptr;
    sqlite3_stmt* erase_ = nullptr;
    sqlite3_stmt* children_ = nullptr;
    sqlite3_stmt* descendants_ = nullptr;
};

}  // namespace docstore::detail
