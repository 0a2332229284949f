#pragma once
// A document server that answers the Cloud Firestore REST interface (v1):
// document read, write with and without update mask, preconditions, delete,
// list, create and structured queries, backed by SQLite.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace docstore {

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;           // 0 picks a free port; read it back with Server::port()
    std::string data_file;  // SQLite file; empty keeps the data in memory
    std::string seed_file;  // JSON documents loaded when the database is new
    std::string seed_text;  // the same, given as text; used when seed_file is empty
    std::string api_key;    // when set, a request whose "key" differs is refused
    // Bearer tokens ("Authorization: Bearer <token>"), one of which every
    // request must carry. With none the server is open, which only a loopback
    // address allows.
    std::vector<std::string> tokens;
    std::string token_file;  // more tokens, one a line, read on start
    // The tokens above are administrators': they read and write everything
    // (the seed, the tools). These are the game's, before a player signs in:
    // they read what is public, and only a player's session, which sign-in
    // gives (POST /v1/projects/<p>/accounts:signInWithPassword), writes that
    // player's account, ranking and rating entries.
    std::vector<std::string> client_tokens;
    std::string client_token_file;         // more client tokens, one a line, read on start
    int session_seconds = 3600;            // a session token's lifetime
    int refresh_seconds = 30 * 24 * 3600;  // its renewal token's
    // Sign-in attempts: past the free ones each waits twice as long after the
    // last; past the most, none is taken until `signin_lock_seconds` after
    // the last, when the count is forgotten. Per account and per client address.
    int signin_free_failures_per_account = 3;
    int signin_max_failures_per_account = 10;
    int signin_free_failures_per_client = 10;
    int signin_max_failures_per_client = 100;
    int signin_lock_seconds = 3600;
    // The accounts' clock in seconds; empty uses the wall clock (tests move it).
    std::function<std::int64_t()> accounts_clock;
    // Origins ("http://localhost:8080") whose web pages may use the server
    // from a browser; the server's own origin always may. Without tokens, a
    // request from any other page is refused.
    std::vector<std::string> allowed_origins;
    // Addresses of reverse proxies (TLS in front) whose connections carry the
    // player's address as the last hop of "X-Forwarded-For": the sign-in and
    // recovery limits per address count that one. From any other peer the
    // header is ignored, so nobody picks the address counted against them.
    std::vector<std::string> trusted_proxies;
    bool test_hooks = false;  // honours the "X-Docstore-Delay-Ms" request header
    // PNG pictures served without a token at /pictures/<name>.png (GET only,
    // plain file names of this folder); empty serves none.
    std::string pictures_dir;
    // MP3 tracks served the same way at /music/<name>.mp3; empty serves none.
    std::string music_dir;
    // A web page's files (the game's page), served without a token on every
    // GET outside the service's own paths, so that the page and the
    // documents share one origin; empty serves none.
    std::string web_dir;
    // Account recovery at POST /recovery (the fields of a form post, with a
    // token like any request): one-time codes for accounts of the "user-"
    // collections, delivered as JSON lines appended to this file. Empty
    // serves no recovery.
    std::string outbox_file;
    // The outbox stops taking messages at this size (503 then), so requests
    // cannot fill the disk.
    std::size_t outbox_max_bytes = 16u << 20;
    int recovery_code_seconds = 900;  // a code's lifetime
    int recovery_attempts = 5;        // wrong codes before the code is void
    // Requests that one contact, and one client address, may make within the
    // window; beyond, 429 until the oldest leave it. Kept in the database, so
    // a restart clears nothing.
    int recovery_requests_per_contact = 3;
    int recovery_requests_per_client = 10;
    int recovery_window_seconds = 3600;
    // The recovery clock in seconds; empty uses a steady clock for codes and
    // the wall clock for the request limits (tests move it).
    std::function<std::int64_t()> recovery_clock;
    int threads = 0;  // reader connections (and query workers); 0: one per core, at most 8
    // Reads that visit many documents (a query no index serves, a large
    // range) run on connections of their own, at most this many at once, so
    // that document reads and indexed queries never wait for them. Each has
    // a budget: past `scan_timeout_ms` (its wait for a connection included)
    // it fails with DEADLINE_EXCEEDED, and when the documents it must hold
    // to sort them pass `scan_memory_bytes` with RESOURCE_EXHAUSTED.
    int scan_threads = 2;
    int scan_timeout_ms = 30000;
    std::size_t scan_memory_bytes = 64u << 20;

    // Limits that hold against slow or greedy clients.
    int header_timeout_ms = 10000;  // request line and headers must arrive within this
    int body_timeout_ms = 60000;    // the body, and the answer, within this
    int idle_timeout_ms = 5000;     // an idle kept-alive connection is closed after this
    int max_connections = 256;      // in total; beyond, the oldest idle one is closed
    int max_connections_per_address = 64;
    // A read in a read-write transaction locks the documents it reads until
    // the transaction ends. A read that finds one locked by an older
    // transaction waits at most `lock_wait_ms`, then its transaction aborts;
    // a holder with no request under way for `lock_idle_ms` loses its locks
    // to the first that waits (and aborts), so a vanished client blocks
    // others only that long.
    int lock_wait_ms = 10000;
    int lock_idle_ms = 3000;
    // Queries use the single-field indexes; false runs every query as a scan
    // of its collection (the reference the indexes are checked against).
    bool use_indexes = true;
};

// One HTTP request as the service sees it.
struct Request {
    std::string method;  // "GET", "PATCH", "DELETE", "POST", ...
    std::string
        path;  // percent-encoded path, e.g. "/v1/projects/p/databases/(default)/documents/app/a"
    std::string query;  // raw query string without "?", e.g. "updateMask.fieldPaths=rank"
    std::string body;
    std::string api_key_header;  // value of "X-Goog-Api-Key", if sent
};

struct Response {
    Response() = default;
    Response(int status_code, std::string text) : status(status_code), body(std::move(text)) {}

    int status = 200;
    std::string body;  // JSON
    // When set, the body is produced piece by piece instead (a long query
    // answer): it calls `write` with each piece and stops when that returns
    // false. True when the whole body was written.
    using StreamFn = std::function<bool(const std::function<bool(std::string_view)>& write)>;
    StreamFn stream;

    // The whole body, running `stream` if there is one.
    std::string text() const;
};

// The request semantics without sockets. Thread-safe; never throws from handle().
class Service {
  public:
    // Opens the database and, when it is new, loads the seed. Null on failure,
    // with the reason in `error`.
    static std::unique_ptr<Service> open(const Options& options, std::string& error);
    ~Service();

    Response handle(const Request& request) noexcept;

    // Writes documents of one collection ("app", "app/a/scores") in a single
    // transaction, without HTTP: for loading data in bulk. Each entry is a
    // document id and the JSON text of its "fields" object. All or nothing;
    // false, with the reason in `error`, when an entry is not valid.
    bool import(const std::string& collection_path,
                const std::vector<std::pair<std::string, std::string>>& documents,
                std::string& error);

  private:
    struct Impl;
    explicit Service(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The service on a loopback (or other) HTTP port, served by a thread pool.
class Server {
  public:
    explicit Server(Options options);
    ~Server();  // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the service (first call only), binds and starts serving on a
    // background thread. False, with the reason in `error`, on failure.
    bool start(std::string& error);
    bool start();
    void stop();
    bool running() const;
    int port() const;              // the bound port, or -1 when not running
    std::string base_url() const;  // "http://host:port"
    bool requires_token() const;   // false: any caller that reaches the port is served
    int workers() const;           // live worker threads, which end after a while idle
    Service* service();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace docstore
