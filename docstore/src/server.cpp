#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "access.hpp"
#include "accounts.hpp"
#include "docstore/server.hpp"
#include "recovery.hpp"
#include "rules.hpp"
#include "web_files.hpp"

namespace docstore {

namespace {

using Clock = std::chrono::steady_clock;

// httplib routes with std::regex, which recurses once per character; longer
// paths are refused before routing. Real document names stay far below.
constexpr std::size_t kMaxPathBytes = 2048;
// Ceiling for the delay a request header may ask for while test_hooks is set.
constexpr int kMaxTestDelayMs = 30000;
// The service caps a request at 10 MiB.
constexpr std::size_t kMaxBodyBytes = 10u << 20;
// Request line and headers together; httplib itself allows 8 KiB a line.
constexpr std::size_t kMaxHeaderBytes = 64u << 10;
// Chunked framing on top of the body.
constexpr std::size_t kMaxBodyWireBytes = kMaxBodyBytes + (1u << 20);
// Longest single wait in poll(), so a set stop flag is noticed after about 100 ms at the latest.
constexpr int kPollSliceMs = 100;

void send(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json; charset=UTF-8");
}

// The message goes into the JSON as it is, without escaping, so callers must pass text free of
// quotes, backslashes and control characters.
std::string error_json(int status, const char* name, const std::string& message) {
    return "{\"error\":{\"code\":" + std::to_string(status) + ",\"message\":\"" + message +
           "\",\"status\":\"" + name + "\"}}";
}

void send_error(httplib::Response& res, int status, const char* name, const std::string& message) {
    send(res, status, error_json(status, name, message));
}

// Sent when there is no Authorization header at all; the next text is for a header that is present
// but not accepted.
constexpr const char* kMissingCredential =
    "Request is missing required authentication credential. Expected OAuth 2 access token, login "
    "cookie or other valid authentication credential.";
constexpr const char* kInvalidCredential =
    "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie "
    "or other valid authentication credential.";
// The number is kMaxBodyBytes written out (10 << 20 = 10485760); change both together.
constexpr const char* kBodyTooLarge = "Request payload size exceeds the limit: 10485760 bytes.";

// The text is also the key of the per-address connection limit. Another address family, or a
// failed conversion, gives an empty text.
std::string address_text(const sockaddr_storage& addr, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    port = 0;
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    return text;
}

// Waits until `fd` is ready for `events`, the deadline passes or `stop` is
// set; polls in slices so that a stopping server is noticed.
bool wait_ready(int fd, short events, Clock::time_point deadline, const std::atomic<bool>& stop) {
    while (!stop.load(std::memory_order_relaxed)) {
        // Recomputed in each round from the absolute deadline: with 250 ms left the polls last
        // 100, 100 and about 50 ms. The cast drops fractions, so less than one millisecond counts
        // as expired.
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kPollSliceMs)));
        // Also true for a hang-up or socket error; the recv or send that follows reports it.
        if (rc > 0) return true;
        // A signal just starts another round with the remaining time; other poll errors count as
        // not ready.
        if (rc < 0 && errno != EINTR) return false;
    }
    return false;
}

// One client connection: reads and writes against absolute deadlines (the
// library's own timeouts restart with every byte, so a client dripping one
// byte a second would hold a worker for ever), with byte caps per phase.
class Connection_stream final : public httplib::Stream {
  public:
    enum class Phase { Headers, Body };

    Connection_stream(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}

    // Buffered bytes are kept, because they may already belong to this request when the client
    // sends several without waiting.
    void begin_request(Clock::time_point deadline) {
        phase_ = Phase::Headers;
        deadline_ = deadline;
        phase_bytes_ = 0;
    }
    // Called once the headers are accepted. The new deadline also governs the writing of the
    // response, so it spans reading the body, the handler's work and sending the answer.
    void begin_body(Clock::time_point deadline) {
        phase_ = Phase::Body;
        deadline_ = deadline;
        phase_bytes_ = 0;
    }
    bool failed() const { return failed_; }
    // The rest of this request's body stays unread: no further request may
    // follow on this connection.
    void close_after() { close_after_ = true; }
    bool must_close() const { return failed_ || close_after_; }
    // Bytes read ahead are invisible to poll(), so the connection loop must ask here before it
    // waits on the socket.
    bool has_buffered() const { return pos_ < len_; }

    // Whether the bytes that come first are `prefix`; reads no further than
    // it takes to tell, and consumes nothing.
    bool opens_with(std::string_view prefix) {
        while (true) {
            const std::string_view have(buffer_ + pos_, len_ - pos_);
            const std::size_t n = std::min(have.size(), prefix.size());
            if (have.substr(0, n) != prefix.substr(0, n)) return false;
            if (n == prefix.size()) return true;
            if (len_ == sizeof buffer_ || !wait_ready(fd_, POLLIN, deadline_, stop_)) return false;
            const ssize_t got = ::recv(fd_, buffer_ + len_, sizeof buffer_ - len_, 0);
            if (got <= 0) return false;
            len_ += static_cast<std::size_t>(got);
        }
    }

    // Reads exactly `size` bytes; false when they do not arrive in time.
    bool read_exact(char* ptr, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = read(ptr + done, size - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool is_readable() const override {
        return pos_ < len_ || wait_ready(fd_, POLLIN, deadline_, stop_);
    }
    bool is_writable() const override { return wait_ready(fd_, POLLOUT, deadline_, stop_); }

    // Returns the bytes copied, 0 when the peer has closed, or -1 after a failure. One call may
    // return less than was asked.
    ssize_t read(char* ptr, std::size_t size) override {
        if (failed_) return -1;
        std::size_t cap = phase_ == Phase::Headers ? kMaxHeaderBytes : kMaxBodyWireBytes;
        if (phase_bytes_ >= cap) return fail();
        // Shortens a read that would cross the cap: with 65530 header bytes counted and 100 asked
        // for, 6 are handed out and the next read fails.
        size = std::min(size, cap - phase_bytes_);
        if (pos_ == len_) {
            if (!wait_ready(fd_, POLLIN, deadline_, stop_)) return fail();
            // Fills the whole buffer whatever size was asked, so it may pick up part of the body
            // or of the next request along with the headers.
            ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
            // An orderly close is passed on as 0 without marking the stream failed; an error marks
            // it.
            if (n <= 0) return n == 0 ? 0 : fail();
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
        }
        std::size_t n = std::min(size, len_ - pos_);
        std::memcpy(ptr, buffer_ + pos_, n);
        pos_ += n;
        // Counted when handed out, not when received, so bytes read ahead are charged to the phase
        // that consumes them.
        phase_bytes_ += n;
        return static_cast<ssize_t>(n);
    }

    // Sends all of the data or fails; a partial send continues from where it stopped. MSG_NOSIGNAL
    // turns a vanished peer into an error return instead of a SIGPIPE that would end the process.
    ssize_t write(const char* ptr, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            if (failed_ || !wait_ready(fd_, POLLOUT, deadline_, stop_)) return fail();
            ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
            // Both cases go back through wait_ready, which checks the deadline and the stop flag
            // again.
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return fail();
            done += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        ip.clear();
        port = 0;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            ip = address_text(addr, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        ip.clear();
        port = 0;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            ip = address_text(addr, port);
    }
    socket_t socket() const override { return fd_; }

  private:
    // The failure sticks: later reads return -1 and must_close() ends the connection, since the
    // position within the HTTP exchange is no longer known.
    ssize_t fail() {
        failed_ = true;
        return -1;
    }

    int fd_;
    const std::atomic<bool>& stop_;
    Phase phase_ = Phase::Headers;
    // Already expired by its first use, so begin_request must come before reading from or writing
    // to the socket.
    Clock::time_point deadline_ = Clock::now();
    std::size_t phase_bytes_ = 0;
    bool failed_ = false;
    bool close_after_ = false;
    // Part of the object, which lives on the worker's stack for the length of the connection.
    char buffer_[16384];
    std::size_t pos_ = 0, len_ = 0;
};

// An IP address in one spelling ("::ffff:10.0.0.1" as "10.0.0.1"); empty for
// any text that is none.
std::string canonical_ip(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return {};
    const std::string s(text);
    char out[INET6_ADDRSTRLEN];
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, s.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, out, sizeof out);
    if (inet_pton(AF_INET6, s.c_str(), &v6) != 1) return {};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
        return inet_ntop(AF_INET, &v4, out, sizeof out);
    }
    return inet_ntop(AF_INET6, &v6, out, sizeof out);
}

// The connection the calling worker thread is serving.
thread_local Connection_stream* t_connection = nullptr;

// Open connections, in the order they were opened, bounded in total and per
// client: the remote address, or on loopback, where every local process has
// the same address, the token a connection's requests carry. Idle kept-alive
// ones make room, oldest first.
class Connection_table {
  public:
    struct Entry {
        int fd;
        std::string client;  // whose budget it counts in; empty until known
        bool idle = false;
        bool evicted = false;
    };

    // `by_address`: the client is the remote address, known at once; else a
    // connection counts in no client's budget until claim() names one.
    Connection_table(int max_total, int max_per_client, bool by_address)
        : max_total_(std::max(1, max_total)),
          max_per_client_(std::max(1, max_per_client)),
          by_address_(by_address) {}

    // Null when there is no room, with the refusal's status in `status`.
    Entry* admit(int fd, const std::string& address, int& status) {
        std::lock_guard lock(mutex_);
        if (by_address_ && count(address) >= max_per_client_ && !evict_idle(&address)) {
            status = 429;
            return nullptr;
        }
        if (static_cast<int>(entries_.size()) >= max_total_ && !evict_idle(nullptr) &&
            !evict_unclaimed()) {
            status = 503;
            return nullptr;
        }
        entries_.push_back(Entry{fd, by_address_ ? address : std::string()});
        if (by_address_) ++per_client_[address];
        return &entries_.back();
    }

    // Counts `e` in `client`'s budget from now on, closing the client's
    // oldest idle connection for room; false when the client has none.
    bool claim(Entry* e, const std::string& client) {
        std::lock_guard lock(mutex_);
        if (by_address_ || e->client == client) return true;
        if (!e->client.empty()) forget(e->client);
        e->client.clear();
        if (count(client) >= max_per_client_ && !evict_idle(&client)) return false;
        e->client = client;
        ++per_client_[client];
        return true;
    }

    // False when the connection was closed to make room while it was idle.
    bool set_idle(Entry* e, bool idle) {
        std::lock_guard lock(mutex_);
        // Checked under the same mutex that eviction holds: either the worker marks the connection
        // busy first and keeps it, or it learns here that it is gone. An evicted entry is also no
        // longer in entries_, which the splice below relies on.
        if (e->evicted) return false;
        e->idle = idle;
        if (idle) {
            // Most recently used last, so the front is the oldest idle one.
            auto it = std::find_if(entries_.begin(), entries_.end(),
                                   [e](const Entry& x) { return &x == e; });
            entries_.splice(entries_.end(), entries_, it);
        }
        return true;
    }

    void remove(Entry* e) {
        std::lock_guard lock(mutex_);
        if (e->evicted) {
            evicted_.remove_if([e](const Entry& x) { return &x == e; });
            return;
        }
        if (!e->client.empty()) forget(e->client);
        entries_.remove_if([e](const Entry& x) { return &x == e; });
    }

    // Shuts the sockets down without closing them. The workers still own the descriptors, and
    // closing here would let a number be reused under them. Evicted sockets were shut down
    // earlier.
    void shutdown_all() {
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) ::shutdown(e.fd, SHUT_RDWR);
    }

  private:
    int count(const std::string& client) const {
        auto it = per_client_.find(client);
        return it == per_client_.end() ? 0 : it->second;
    }
    bool evict_idle(const std::string* client) {
        return evict_first(
            [client](const Entry& e) { return e.idle && (!client || e.client == *client); });
    }
    // A connection that has not shown whose it is yet (its first request is
    // still arriving): on loopback a local process could hold every slot so.
    bool evict_unclaimed() {
        return !by_address_ &&
               evict_first([](const Entry& e) { return !e.idle && e.client.empty(); });
    }
    template <typename Pred>
    bool evict_first(Pred pred) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (!pred(*it)) continue;
            it->evicted = true;
            ::shutdown(it->fd, SHUT_RDWR);
            if (!it->client.empty()) forget(it->client);
            evicted_.splice(evicted_.end(), entries_, it);
            return true;
        }
        return false;
    }
    void forget(const std::string& client) {
        auto it = per_client_.find(client);
        if (it != per_client_.end() && --it->second <= 0) per_client_.erase(it);
    }

    std::mutex mutex_;
    std::list<Entry> entries_;
    std::list<Entry> evicted_;  // closed for room, until their worker lets go
    std::unordered_map<std::string, int> per_client_;
    int max_total_, max_per_client_;
    bool by_address_;
};

// The table entry of the connection the calling worker thread is serving.
thread_local Connection_table::Entry* t_entry = nullptr;

// Who sent the request the calling worker thread is serving, as its
// admission found.
thread_local std::optional<docstore::detail::Caller> t_caller;

// Workers are added as connections need them, up to a bound above the
// connection limit, so stalled clients never leave others waiting for one;
// past a few, a worker idle for `idle_limit` ends, so the pool shrinks back
// after a burst.
class Elastic_pool final : public httplib::TaskQueue {
  public:
    static constexpr std::size_t kBaseWorkers = 4;

    Elastic_pool(std::size_t max_threads, std::chrono::milliseconds idle_limit,
                 std::atomic<int>& live)
        : max_threads_(max_threads), idle_limit_(idle_limit), live_(live) {}
    ~Elastic_pool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::list<std::thread> ended;
        {
            std::lock_guard lock(mutex_);
            ended.swap(retired_);
            jobs_.push_back(std::move(fn));
            // A job holds its worker for a whole connection: one waiting
            // worker per queued job, else another is started.
            if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
                auto self = threads_.emplace(threads_.end());
                // The worker takes the lock before it looks at `self`.
                *self = std::thread([this, self] { work(self); });
                live_.store(static_cast<int>(threads_.size()));
            }
            ready_.notify_one();
        }
        for (auto& t : ended) t.join();
    }

    void shutdown() override {
        std::list<std::thread> all;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        ready_.notify_all();
        {
            // No worker retires once stopping_ is set, and nothing enqueues.
            std::lock_guard lock(mutex_);
            all.swap(threads_);
            all.splice(all.end(), retired_);
        }
        for (auto& t : all) {
            if (t.joinable()) t.join();
        }
        live_.store(0);
    }

  private:
    void work(std::list<std::thread>::iterator self) {
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            const bool woken =
                ready_.wait_for(lock, idle_limit_, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (!woken) {
                if (!retired_.empty()) {
                    // Ended workers are joined here too, so none is kept
                    // unjoined when no connection comes for a while.
                    std::list<std::thread> ended;
                    ended.swap(retired_);
                    lock.unlock();
                    for (auto& t : ended) t.join();
                    lock.lock();
                    continue;
                }
                if (threads_.size() <= kBaseWorkers) continue;
                // The next enqueue (or shutdown) joins it.
                retired_.splice(retired_.end(), threads_, self);
                live_.store(static_cast<int>(threads_.size()));
                return;
            }
            if (jobs_.empty()) return;  // stopping
            auto fn = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::list<std::thread> threads_;
    std::list<std::thread> retired_;  // ended, not yet joined
    std::size_t idle_ = 0;
    std::size_t max_threads_;
    std::chrono::milliseconds idle_limit_;
    std::atomic<int>& live_;
    bool stopping_ = false;
};

constexpr const char* kStreamsNotServed =
    "Live listeners and write streams (Listen, Write) are not served by this server; use the "
    "REST calls.";

// Clients of the gRPC interface (the official server clients once a live
// listener has started, for every later call) speak HTTP/2 without TLS to a
// host set as the emulator's. Each of their calls is answered UNIMPLEMENTED
// at once, so they fail instead of waiting for ever; of what they send only
// the frame headers are read.
constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

class Grpc_refusal {
  public:
    Grpc_refusal(Connection_stream& stream, int idle_ms) : stream_(stream), idle_ms_(idle_ms) {}

    void run() {
        char preface[kHttp2Preface.size()];
        if (!stream_.read_exact(preface, sizeof preface)) return;
        if (!frame(kSettings, 0, 0, {})) return;
        std::uint32_t open_headers = 0;  // a stream whose header block goes on
        for (int frames = 0; frames < kMaxFrames; ++frames) {
            stream_.begin_body(Clock::now() + std::chrono::milliseconds(idle_ms_));
            unsigned char head[9];
            if (!stream_.read_exact(reinterpret_cast<char*>(head), sizeof head)) return;
            const std::uint32_t length =
                (std::uint32_t{head[0]} << 16) | (std::uint32_t{head[1]} << 8) | head[2];
            const unsigned char type = head[3], flags = head[4];
            const std::uint32_t id = ((std::uint32_t{head[5]} & 0x7F) << 24) |
                                     (std::uint32_t{head[6]} << 16) |
                                     (std::uint32_t{head[7]} << 8) | head[8];
            if (length > kMaxFrameBytes) {
                frame(kGoaway, 0, 0, std::string(4, '\0') + std::string("\0\0\0\x06", 4));
                return;
            }
            std::string payload(length, '\0');
            if (!stream_.read_exact(payload.data(), length)) return;
            bool ok = true;
            switch (type) {
                case kData:
                    if (length > 0) ok = frame(kWindowUpdate, 0, 0, be32(length));
                    break;
                case kHeaders:
                case kContinuation:
                    if (type == kHeaders) open_headers = id;
                    if ((flags & kEndHeaders) && id == open_headers && id % 2 == 1) {
                        ok = refuse_call(id);
                        open_headers = 0;
                    }
                    break;
                case kSettings:
                    if (!(flags & kAck)) ok = frame(kSettings, kAck, 0, {});
                    break;
                case kPing:
                    if (!(flags & kAck)) ok = frame(kPing, kAck, 0, payload);
                    break;
                case kGoaway:
                    return;
                default:
                    break;
            }
            if (!ok) return;
        }
    }

  private:
    static constexpr unsigned char kData = 0, kHeaders = 1, kSettings = 4, kPing = 6, kGoaway = 7,
                                   kWindowUpdate = 8, kContinuation = 9;
    static constexpr unsigned char kAck = 0x1, kEndStream = 0x1, kEndHeaders = 0x4;
    static constexpr std::uint32_t kMaxFrameBytes = 16384;  // the protocol's default
    static constexpr int kMaxFrames = 100000;

    static std::string be32(std::uint32_t v) {
        return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                static_cast<char>(v)};
    }

    bool frame(unsigned char type, unsigned char flags, std::uint32_t id,
               std::string_view payload) {
        std::string out;
        out += static_cast<char>(payload.size() >> 16);
        out += static_cast<char>(payload.size() >> 8);
        out += static_cast<char>(payload.size());
        out += static_cast<char>(type);
        out += static_cast<char>(flags);
        out += be32(id);
        out += payload;
        return stream_.write(out.data(), out.size()) == static_cast<ssize_t>(out.size());
    }

    // A response of trailers only: ":status: 200", "content-type:
    // application/grpc", "grpc-status: 12" (UNIMPLEMENTED) and the message,
    // each a literal the peer adds to no table.
    bool refuse_call(std::uint32_t id) {
        auto literal = [](std::string& out, std::string_view name, std::string_view value) {
            out += '\0';
            out += static_cast<char>(name.size());
            out += name;
            out += static_cast<char>(value.size());
            out += value;
        };
        static_assert(std::string_view(kStreamsNotServed).size() < 127);
        std::string block = "\x88";  // :status 200, from the static table
        block += "\x0f\x10";         // content-type, static entry 31
        block += static_cast<char>(16);
        block += "application/grpc";
        literal(block, "grpc-status", "12");
        literal(block, "grpc-message", kStreamsNotServed);
        return frame(kHeaders, kEndStream | kEndHeaders, id, block);
    }

    Connection_stream& stream_;
    int idle_ms_;
};

// Writes the response by hand, since no request has been parsed at this point. MSG_DONTWAIT keeps
// a slow client from holding the worker; whether the text arrives is not checked.
void refuse_connection(int fd, int status) {
    const char* reason = status == 429 ? "Too Many Requests" : "Service Unavailable";
    std::string body =
        status == 429
            ? error_json(429, "RESOURCE_EXHAUSTED", "Too many connections from this address.")
            : error_json(503, "UNAVAILABLE", "The server has too many connections.");
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                      "\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

class Guarded_server final : public httplib::Server {
  public:
    // `by_address`: connections count in their remote address's budget, else
    // in their token's (see claim()).
    Guarded_server(const docstore::Options& options, std::atomic<bool>& stopping, bool by_address)
        : options_(options),
          stopping_(stopping),
          table_(options.max_connections, options.max_connections_per_address, by_address) {
        keep_alive_max_count_ = 1000;
        std::size_t threads = static_cast<std::size_t>(std::max(1, options.max_connections)) + 32;
        auto idle = std::chrono::milliseconds(std::max(1, options.idle_timeout_ms));
        new_task_queue = [this, threads, idle] {
            return new Elastic_pool(threads, idle, workers_);
        };
    }

    void close_all() { table_.shutdown_all(); }
    int workers() const { return workers_.load(); }

    // Counts the calling worker's connection in `client`'s budget; false when
    // that client has no room left.
    bool claim(const std::string& client) { return !t_entry || table_.claim(t_entry, client); }

  private:
    bool process_and_close_socket(socket_t sock) override {
        int one = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Connection_stream stream(sock, stopping_);
        std::string address;
        int remote_port = 0;
        stream.get_remote_ip_and_port(address, remote_port);
        int refusal = 0;
        Connection_table::Entry* entry = table_.admit(sock, address, refusal);
        bool ok = false;
        if (!entry) {
            refuse_connection(sock, refusal);
        } else {
            t_connection = &stream;
            t_entry = entry;
            for (std::size_t count = keep_alive_max_count_; count > 0; --count) {
                if (!stream.has_buffered()) {
                    if (!table_.set_idle(entry, true)) break;
                    auto idle_deadline =
                        Clock::now() + std::chrono::milliseconds(options_.idle_timeout_ms);
                    bool readable = wait_ready(sock, POLLIN, idle_deadline, stopping_);
                    if (!table_.set_idle(entry, false) || !readable) break;
                }
                stream.begin_request(Clock::now() +
                                     std::chrono::milliseconds(options_.header_timeout_ms));
                if (count == keep_alive_max_count_ && stream.opens_with(kHttp2Preface)) {
                    Grpc_refusal(stream, options_.idle_timeout_ms).run();
                    break;
                }
                bool closed = false;
                ok = process_request(stream, count == 1, closed, nullptr);
                if (!ok || closed || stream.must_close()) break;
            }
            t_connection = nullptr;
            t_entry = nullptr;
            table_.remove(entry);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    const docstore::Options& options_;
    std::atomic<bool>& stopping_;
    Connection_table table_;
    std::atomic<int> workers_{0};
};

}  // namespace

// A streamed answer is produced by this call and collected in memory. The callback returns true so
// that the stream goes on; whether it ran to its end is not reported.
std::string Response::text() const {
    if (!stream) return body;
    std::string out;
    stream([&out](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

// The public file routes: GET of "/pictures/<name>.png" and
// "/music/<name>.mp3" with a plain name.
struct Public_route {
    std::string_view prefix, ending, content_type;
    std::size_t max_bytes;
};
// Pictures may have up to 1 MiB, music up to 16 MiB; larger files are answered like missing ones.
constexpr Public_route kPictures{"/pictures/", ".png", "image/png", std::size_t{1} << 20};
constexpr Public_route kMusic{"/music/", ".mp3", "audio/mpeg", std::size_t{16} << 20};

// The file name a request asks for on `route`, or "" when it asks for none.
std::string public_name(const httplib::Request& req, const Public_route& route) {
    // HEAD is accepted too, because httplib sends it through the GET handlers.
    if (req.method != "GET" && req.method != "HEAD") return {};
    std::string_view path = req.path;
    if (!path.starts_with(route.prefix)) return {};
    std::string_view name = path.substr(route.prefix.size());
    const std::size_t end = route.ending.size();
    // The stem must have 1 to 64 characters: for ".png" the whole name has 5 to 68, so "cat.png"
    // with 7 passes and ".png" alone does not.
    if (name.size() < end + 1 || name.size() > 64 + end || !name.ends_with(route.ending)) return {};
    // No dot or slash is allowed before the ending, so the name cannot point into another
    // directory: "../x.png" fails at its first character and "a.b.png" at the inner dot.
    for (char c : name.substr(0, name.size() - end)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) return {};
    }
    return std::string(name);
}

std::string picture_name(const httplib::Request& req) {
    return public_name(req, kPictures);
}

// A GET for the page's files: any path but the service's own.
bool web_request(const Options& options, const httplib::Request& req) {
    if (options.web_dir.empty() || (req.method != "GET" && req.method != "HEAD")) return false;
    const std::string_view path = req.path;
    return !path.starts_with("/v1/") && !path.starts_with("/google.") &&
           !path.starts_with("/pictures/") && !path.starts_with("/music/") && path != "/recovery";
}

// The recovery route: a form post, small.
constexpr std::string_view kRecoveryPath = "/recovery";
// Applied to the declared length in admit(), to the bytes as they arrive and once more before the
// form is parsed.
constexpr std::size_t kMaxRecoveryBytes = 16u << 10;

struct Server::Impl {
    Options options;
    std::unique_ptr<Service> service;
    std::unique_ptr<detail::Accounts> accounts;
    std::unique_ptr<detail::Recovery> recovery;
    std::unique_ptr<Guarded_server> http;
    std::atomic<bool> stopping{false};
    std::thread thread;
    // Set when the accept loop returns, so stop() does not wait for a loop that has already ended.
    std::atomic<bool> accept_loop_done{false};
    // -1 while the server is not listening.
    int port = -1;
    bool loopback = true;

    detail::Origin_list origins;
    std::vector<std::string> trusted_proxies;  // canonical_ip spellings

    // The address a request's limits count: the peer, or behind a trusted
    // proxy the hop that proxy appended last (earlier hops are the
    // client's own words).
    std::string client_address(const httplib::Request& req) const {
        if (trusted_proxies.empty()) return req.remote_addr;
        const std::string peer = canonical_ip(req.remote_addr);
        if (peer.empty() || std::find(trusted_proxies.begin(), trusted_proxies.end(), peer) ==
                                trusted_proxies.end()) {
            return req.remote_addr;
        }
        const std::size_t n = req.get_header_value_count("X-Forwarded-For");
        if (n == 0) return req.remote_addr;
        const std::string hops = req.get_header_value("X-Forwarded-For", n - 1);
        const auto comma = hops.rfind(',');
        const std::string hop =
            canonical_ip(comma == std::string::npos ? hops : hops.substr(comma + 1));
        return hop.empty() ? req.remote_addr : hop;
    }

    enum class Admission {
        admitted,  // routed on
        answered,  // `res` holds the whole answer; the connection may go on
        refused,   // `res` holds the refusal; the connection closes
    };

    bool any_tokens() const { return !options.tokens.empty() || !options.client_tokens.empty(); }

    // The caller a request's token names, and the budget of connections it
    // counts in on loopback; none for a token this server does not know.
    std::optional<detail::Caller> caller_of(const httplib::Request& req,
                                            std::string& budget) const {
        detail::Caller caller;
        if (!any_tokens()) return caller;
        const std::string authorization = req.get_header_value("Authorization");
        if (int i = detail::bearer_index(authorization, options.tokens); i >= 0) {
            budget = "token " + std::to_string(i);
            return caller;
        }
        if (int i = detail::bearer_index(authorization, options.client_tokens); i >= 0) {
            budget = "client " + std::to_string(i);
            caller.kind = detail::Caller::Kind::client;
            return caller;
        }
        std::optional<detail::Caller> player =
            accounts ? accounts->session(detail::bearer_value(authorization)) : std::nullopt;
        if (player) budget = "player " + player->project + "/" + player->document;
        return player;
    }

    // Answers or refuses, before the body is read, what this server does not
    // take from this caller.
    Admission admit(const httplib::Request& req, httplib::Response& res) const {
        t_caller.reset();
        if (loopback && !detail::host_allowed(req.get_header_value("Host"), options.host, port)) {
            send_error(res, 403, "PERMISSION_DENIED", "The Host header does not name this server.");
            return Admission::refused;
        }
        // Browsers name the page's origin; other clients send none.
        const bool from_page = req.has_header("Origin");
        const std::string origin = req.get_header_value("Origin");
        const bool page_allowed = from_page && origins.allows(origin);
        if (from_page) res.set_header("Vary", "Origin");
        if (page_allowed) res.set_header("Access-Control-Allow-Origin", origin);
        if (req.method == "OPTIONS" && from_page &&
            req.has_header("Access-Control-Request-Method")) {
            answer_preflight(req, res, page_allowed);
            return without_body(req) ? Admission::answered : Admission::refused;
        }
        // Without tokens, the origin is all that keeps other sites' pages out
        // (they may send plain-text bodies without asking first).
        if (from_page && !page_allowed && options.tokens.empty()) {
            send_error(res, 403, "PERMISSION_DENIED",
                       "Web pages of this origin may not use this server (see --allow-origin).");
            return Admission::refused;
        }
        // Pictures are public: anyone who can reach the server may see them.
        const bool picture = (!options.pictures_dir.empty() && !picture_name(req).empty()) ||
                             (!options.music_dir.empty() && !public_name(req, kMusic).empty()) ||
                             web_request(options, req);
        if (!picture && any_tokens()) {
            std::string budget;
            t_caller = caller_of(req, budget);
            if (!t_caller) {
                send_error(
                    res, 401, "UNAUTHENTICATED",
                    req.has_header("Authorization") ? kInvalidCredential : kMissingCredential);
                res.set_header("WWW-Authenticate", "Bearer realm=\"docstore\"");
                return Admission::refused;
            }
            // On loopback every local process has the same address: each
            // token has a budget of connections of its own.
            if (loopback && !http->claim(budget)) {
                send_error(res, 429, "RESOURCE_EXHAUSTED", "Too many connections with this token.");
                return Admission::refused;
            }
        }
        if (streaming_request(req.path)) {
            send_error(res, 501, "UNIMPLEMENTED", kStreamsNotServed);
            return without_body(req) ? Admission::answered : Admission::refused;
        }
        // The recovery route takes the fields of a form post, with the token a
        // browser cannot add without asking first.
        const bool is_recovery = recovery_request(req);
        if (is_recovery && req.has_header("Content-Length") &&
            std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) >
                kMaxRecoveryBytes) {
            send_error(res, 400, "INVALID_ARGUMENT", "The form is too large.");
            return Admission::refused;
        }
        if (!is_recovery && (req.method == "POST" || req.method == "PATCH") &&
            !detail::is_json_content_type(req.get_header_value("Content-Type"))) {
            send_error(res, 400, "INVALID_ARGUMENT",
                       "Invalid JSON payload received. The content type must be application/json.");
            return Admission::refused;
        }
        if (req.has_header("Content-Length") &&
            std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) >
                kMaxBodyBytes) {
            send_error(res, 400, "INVALID_ARGUMENT", kBodyTooLarge);
            return Admission::refused;
        }
        if (req.path.size() > kMaxPathBytes) {
            send_error(res, 400, "INVALID_ARGUMENT", "The request path is too long.");
            return Admission::refused;
        }
        return Admission::admitted;
    }

    static bool without_body(const httplib::Request& req) {
        return !req.has_header("Transfer-Encoding") &&
               std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) == 0;
    }

    // The streams of the service: REST ("...documents:listen", ":write") and
    // the web client's channels.
    static bool streaming_request(std::string_view path) {
        if (path == "/google.firestore.v1.Firestore/Listen/channel" ||
            path == "/google.firestore.v1.Firestore/Write/channel") {
            return true;
        }
        return path.starts_with("/v1/") &&
               (path.ends_with("/documents:listen") || path.ends_with("/documents:write"));
    }

    // A browser asks before a request that a plain form could not send; the
    // answer says what a page of an allowed origin may send.
    static void answer_preflight(const httplib::Request& req, httplib::Response& res,
                                 bool allowed) {
        if (!allowed) {
            send_error(res, 403, "PERMISSION_DENIED",
                       "Web pages of this origin may not use this server (see --allow-origin).");
            return;
        }
        res.status = 204;
        res.set_header("Access-Control-Allow-Methods", "GET, HEAD, POST, PATCH, DELETE");
        // The headers asked for, when each is a plain header name.
        std::string names;
        const std::string asked_header = req.get_header_value("Access-Control-Request-Headers");
        std::string_view asked = asked_header;
        while (!asked.empty()) {
            const std::size_t comma = asked.find(',');
            std::string_view name = asked.substr(0, comma);
            asked = comma == std::string_view::npos ? std::string_view() : asked.substr(comma + 1);
            while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
            while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
            const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
            });
            if (!plain) continue;
            if (!names.empty()) names += ", ";
            names += name;
        }
        if (!names.empty()) res.set_header("Access-Control-Allow-Headers", names);
        res.set_header("Access-Control-Max-Age", "600");
        // A page of another address space asking for a loopback server.
        if (req.get_header_value("Access-Control-Request-Private-Network") == "true")
            res.set_header("Access-Control-Allow-Private-Network", "true");
    }

    // Without an outbox file there is no recovery object, and a POST to this path goes to the
    // service as ordinary JSON traffic.
    bool recovery_request(const httplib::Request& req) const {
        return recovery && req.method == "POST" && req.path == kRecoveryPath;
    }

    bool accounts_request(const httplib::Request& req) const {
        return accounts && req.method == "POST" && detail::Accounts::is_route(req.path);
    }

    // Without a known caller, the least a token could give.
    detail::Caller current_caller() const {
        if (t_caller) return *t_caller;
        detail::Caller anyone;
        if (any_tokens()) anyone.kind = detail::Caller::Kind::client;
        return anyone;
    }

    void serve_recovery(const httplib::Request& req, httplib::Response& res,
                        const std::string& body) {
        if (req.get_header_value("Content-Type").find("application/x-www-form-urlencoded") != 0 ||
            body.size() > kMaxRecoveryBytes) {
            send_error(res, 400, "INVALID_ARGUMENT", "A form post is expected.");
            return;
        }
        // The body's fields only, never the address's query.
        httplib::Params fields;
        httplib::detail::parse_query_text(body, fields);
        auto field = [&fields](const char* name) {
            auto it = fields.find(name);
            return it == fields.end() ? std::string() : it->second;
        };
        detail::Recovery::Form form;
        form.function = field("function");
        form.project = field("project");
        form.collection = field("collection");
        form.email = field("email");
        form.phone = field("phone");
        form.code = field("code");
        form.password = field("password");
        form.password_hash_given = fields.count("password_hash") > 0;
        form.client = client_address(req);
        Response out = recovery->handle(form);
        res.set_header("Cache-Control", "no-store");
        send(res, out.status, out.body);
    }

    void serve_public(const httplib::Request& req, httplib::Response& res,
                      const Public_route& route, const std::string& dir) {
        // Without a configured directory or a plain name, the request is handled by the service
        // like any other GET.
        const std::string name = dir.empty() ? std::string() : public_name(req, route);
        if (name.empty()) {
            serve(req, res, req.body);
            return;
        }
        std::error_code ec;
        const std::filesystem::path file = std::filesystem::path(dir) / name;
        // The error_code form reports a missing file through ec instead of throwing.
        const auto size = std::filesystem::file_size(file, ec);
        std::string bytes;
        // The size is tested before reading, so an oversized file is not loaded into memory.
        if (!ec && std::filesystem::is_regular_file(file, ec) && size <= route.max_bytes) {
            std::ifstream in(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Missing, oversized, unreadable and empty files all end here with the same 404.
        if (bytes.empty()) {
            send_error(res, 404, "NOT_FOUND", "No such file.");
            return;
        }
        res.status = 200;
        res.set_header("Cache-Control", "public, max-age=86400");
        // Tells browsers to keep to the declared type instead of guessing one from the content.
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(std::move(bytes), std::string(route.content_type));
    }

    // One of the page's files, read as it is sent; revalidated on each load
    // so that a new build is seen at once.
    void serve_web(const httplib::Request& req, httplib::Response& res) {
        const auto file = detail::web_file(options.web_dir, req.path);
        if (!file) {
            send_error(res, 404, "NOT_FOUND", "No such file.");
            return;
        }
        auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
        std::error_code ec;
        const auto size = std::filesystem::file_size(*file, ec);
        if (!*in || ec) {
            send_error(res, 404, "NOT_FOUND", "No such file.");
            return;
        }
        res.status = 200;
        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content_provider(
            static_cast<std::size_t>(size), std::string(detail::web_content_type(*file)),
            [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::array<char, 64 * 1024> buf;
                in->seekg(static_cast<std::streamoff>(offset));
                const auto n = static_cast<std::size_t>(
                    in->read(buf.data(), static_cast<std::streamsize>(std::min(length, buf.size())))
                        .gcount());
                if (n == 0) return false;
                return sink.write(buf.data(), n);
            });
    }

    void serve(const httplib::Request& req, httplib::Response& res, std::string body) {
        if (options.test_hooks && req.has_header("X-Docstore-Delay-Ms")) {
            int ms = std::atoi(req.get_header_value("X-Docstore-Delay-Ms").c_str());
            ms = std::clamp(ms, 0, kMaxTestDelayMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        Request r;
        r.method = req.method;
        const std::string& target = req.target;
        auto q = target.find('?');
        r.path = target.substr(0, q);
        if (q != std::string::npos) r.query = target.substr(q + 1);
        r.body = std::move(body);
        r.api_key_header = req.get_header_value("X-Goog-Api-Key");
        Response out = detail::handle_as(*service, current_caller(), r);
        if (!out.stream) {
            send(res, out.status, out.body);
            return;
        }
        res.status = out.status;
        res.set_chunked_content_provider(
            "application/json; charset=UTF-8",
            [stream = std::move(out.stream)](std::size_t, httplib::DataSink& sink) {
                bool whole = stream([&sink](std::string_view piece) {
                    return sink.write(piece.data(), piece.size());
                });
                if (whole) sink.done();
                return whole;
            });
    }

    // Bodies arrive through a receiver, so the cap holds while they arrive,
    // with a length or chunked.
    void serve_with_body(const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) {
        std::string body;
        bool too_large = false;
        const bool is_recovery = recovery_request(req);
        const std::size_t cap = is_recovery ? kMaxRecoveryBytes : kMaxBodyBytes;
        bool read = reader([&](const char* data, std::size_t length) {
            if (body.size() + length > cap) {
                too_large = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        if (!read || too_large) {
            if (t_connection) t_connection->close_after();
            res.set_header("Connection", "close");
            if (is_recovery && too_large) {
                send_error(res, 400, "INVALID_ARGUMENT", "The form is too large.");
            } else if (too_large || res.status == 413 || body.size() >= kMaxBodyBytes) {
                send_error(res, 400, "INVALID_ARGUMENT", kBodyTooLarge);
            } else {
                send_error(res, 400, "INVALID_ARGUMENT", "The request body could not be read.");
            }
            return;
        }
        if (is_recovery) {
            serve_recovery(req, res, body);
            return;
        }
        if (accounts_request(req)) {
            Response out = accounts->handle(req.path, body, current_caller(), client_address(req));
            res.set_header("Cache-Control", "no-store");
            send(res, out.status, out.body);
            return;
        }
        serve(req, res, std::move(body));
    }
};

Server::Server(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

Server::~Server() {
    // Joins the accept thread; destroying a std::thread that is still joinable would terminate the
    // process.
    stop();
}

bool Server::start() {
    std::string ignored;
    return start(ignored);
}

bool Server::start(std::string& error) {
    Impl& s = *impl_;
    if (s.http) {
        error = "already running";
        return false;
    }
    s.options.tokens.erase(std::remove(s.options.tokens.begin(), s.options.tokens.end(), ""),
                           s.options.tokens.end());
    if (!s.options.token_file.empty()) {
        std::vector<std::string> tokens;
        if (!detail::read_token_file(s.options.token_file, tokens, error)) return false;
        s.options.tokens.insert(s.options.tokens.end(), tokens.begin(), tokens.end());
        s.options.token_file.clear();
    }
    s.options.client_tokens.erase(
        std::remove(s.options.client_tokens.begin(), s.options.client_tokens.end(), ""),
        s.options.client_tokens.end());
    if (!s.options.client_token_file.empty()) {
        std::vector<std::string> tokens;
        if (!detail::read_token_file(s.options.client_token_file, tokens, error)) return false;
        s.options.client_tokens.insert(s.options.client_tokens.end(), tokens.begin(), tokens.end());
        s.options.client_token_file.clear();
    }
    s.loopback = detail::is_loopback_host(s.options.host);
    if (!s.loopback && !s.any_tokens()) {
        error = "refusing to serve " + s.options.host +
                " without a token file: only a loopback address may run without tokens";
        return false;
    }
    if (!s.service) {
        s.service = Service::open(s.options, error);
        if (!s.service) return false;
    }
    if (!s.accounts) s.accounts = std::make_unique<detail::Accounts>(*s.service, s.options);
    if (!s.options.outbox_file.empty() && !s.recovery) {
        s.recovery = std::make_unique<detail::Recovery>(*s.service, *s.accounts, s.options);
    }
    s.origins = detail::Origin_list();
    for (const auto& origin : s.options.allowed_origins) {
        if (!s.origins.add(origin)) {
            error = "not an origin: \"" + origin + "\" (expected scheme://host[:port])";
            return false;
        }
    }
    s.trusted_proxies.clear();
    for (const auto& proxy : s.options.trusted_proxies) {
        const std::string ip = canonical_ip(proxy);
        if (ip.empty()) {
            error = "not an IP address: \"" + proxy + "\" (--trusted-proxy)";
            return false;
        }
        s.trusted_proxies.push_back(ip);
    }
    s.stopping = false;
    auto http =
        std::make_unique<Guarded_server>(s.options, s.stopping, !(s.loopback && s.any_tokens()));
    http->set_tcp_nodelay(true);
    http->set_payload_max_length(kMaxBodyBytes);
    http->set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
        const Impl::Admission admission = s.admit(req, res);
        if (admission == Impl::Admission::answered)
            return httplib::Server::HandlerResponse::Handled;
        if (admission == Impl::Admission::refused) {
            // The body, if any, stays unread.
            if (t_connection) t_connection->close_after();
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (t_connection) {
            t_connection->begin_body(Clock::now() +
                                     std::chrono::milliseconds(s.options.body_timeout_ms));
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto plain = [&s](const httplib::Request& req, httplib::Response& res) {
        s.serve(req, res, req.body);
    };
    auto with_body = [&s](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) {
        s.serve_with_body(req, res, reader);
    };
    http->Get("/pictures/.*", [&s](const httplib::Request& req, httplib::Response& res) {
        s.serve_public(req, res, kPictures, s.options.pictures_dir);
    });
    http->Get("/music/.*", [&s](const httplib::Request& req, httplib::Response& res) {
        s.serve_public(req, res, kMusic, s.options.music_dir);
    });
    http->Get(".*", [&s](const httplib::Request& req, httplib::Response& res) {
        if (web_request(s.options, req)) {
            s.serve_web(req, res);
        } else {
            s.serve(req, res, req.body);
        }
    });
    http->Options(".*", plain);
    http->Post(".*", with_body);
    http->Patch(".*", with_body);
    http->Delete(".*", with_body);
    http->Put(".*", with_body);
    // Errors httplib raises itself (oversized body, bad request line) get the
    // service's error body too.
    http->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            if (t_connection) t_connection->close_after();
            const char* message = res.status == 413   ? kBodyTooLarge
                                  : res.status == 404 ? "Not found."
                                  : res.status == 414 ? "The request URI is too long."
                                                      : "The request could not be read.";
            int status = res.status == 413 ? 400 : res.status;
            send_error(res, status, status == 404 ? "NOT_FOUND" : "INVALID_ARGUMENT", message);
            return httplib::Server::HandlerResponse::Handled;
        }));
    // The library listens with a backlog of 5: a burst of connections would
    // wait a second and more for the kernel to retry them. The socket it
    // binds last is the one that listens.
    int listening = -1;
    http->set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    int port = s.options.port == 0
                   ? http->bind_to_any_port(s.options.host)
                   : (http->bind_to_port(s.options.host, s.options.port) ? s.options.port : -1);
    if (port < 0) {
        error = "cannot listen on " + s.options.host + ":" + std::to_string(s.options.port);
        return false;
    }
    if (listening >= 0) ::listen(listening, SOMAXCONN);
    // Pages the server serves itself may use it.
    for (const auto& own : detail::own_origins(s.options.host, port)) s.origins.add(own);
    s.http = std::move(http);
    s.port = port;
    httplib::Server* raw = s.http.get();
    // The socket listens already: connections wait for the accept loop,
    // which start() does not wait for.
    s.accept_loop_done = false;
    s.thread = std::thread([raw, &done = s.accept_loop_done] {
        raw->listen_after_bind();
        done = true;
    });
    return true;
}

// Does nothing when the server is not running. The service and the recovery object survive.
void Server::stop() {
    Impl& s = *impl_;
    if (!s.http) return;
    // Set first, so that workers waiting on a client give up within one poll slice.
    s.stopping = true;
    // stop() reaches only an accept loop that runs: one that has not begun
    // yet would begin after it and never end.
    while (!s.http->is_running() && !s.accept_loop_done) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    s.http->stop();
    // Shuts down the open connections, so workers do not have to wait for their clients to finish.
    s.http->close_all();
    if (s.thread.joinable()) s.thread.join();
    // Follows the join, because the accept loop uses this object until it returns.
    s.http.reset();
    s.port = -1;
}

bool Server::requires_token() const {
    return impl_->any_tokens();
}
int Server::workers() const {
    return impl_->http ? impl_->http->workers() : 0;
}
bool Server::running() const {
    return impl_->http != nullptr;
}
int Server::port() const {
    return impl_->port;
}
std::string Server::base_url() const {
    return "http://" + impl_->options.host + ":" + std::to_string(impl_->port);
}
Service* Server::service() {
    return impl_->service.get();
}

}  // namespace docstore
