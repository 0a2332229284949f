// Transactions: what they read, and the locks of read-write ones.
#include "service_impl.hpp"

namespace docstore {

using detail::ApiError;
using detail::invalid_argument;
using Clock = std::chrono::steady_clock;

namespace {

// How long the age of a transaction that ended without committing is kept
// for its retry.
constexpr auto kRetiredAgeLife = std::chrono::seconds(60);

std::chrono::milliseconds at_least_zero(int ms) {
    return std::chrono::milliseconds(std::max(0, ms));
}

}  // namespace

std::string Service::Impl::begin_transaction(bool read_only, std::optional<std::int64_t> read_us,
                                             const std::string& retry_of) {
    std::string bytes(16, '\0');
    {
        std::lock_guard lock(random_mutex);
        for (auto& c : bytes) c = static_cast<char>(random() & 0xFF);
    }
    std::string id = b64(bytes);
    const auto now = Clock::now();
    std::lock_guard lock(txn_mutex);
    for (auto it = txns.begin(); it != txns.end();) {
        auto next = std::next(it);
        const Transaction& t = it->second;
        if (t.expires < now && !t.committing && t.calls == 0) end_locked(it, false);
        it = next;
    }
    if (txns.size() >= kMaxTransactions) {
        throw ApiError(429, "RESOURCE_EXHAUSTED", "Too many open transactions.");
    }
    Transaction t;
    t.read_only = read_only;
    // A read-only transaction reads one snapshot, its begin's unless given.
    if (read_only) t.read_us = read_time(read_us);
    if (!read_only && !retry_of.empty()) {
        // A retry keeps its place among the older transactions.
        if (auto r = retired_ages.find(retry_of); r != retired_ages.end()) {
            t.age = r->second.first;
            retired_ages.erase(r);
        }
    }
    t.expires = now + kTransactionLife;
    t.last_active = now;
    txns.emplace(id, std::move(t));
    return id;
}

Transaction& Service::Impl::usable_locked(const std::string& id) {
    auto it = txns.find(id);
    // A committing transaction takes no more calls.
    if (it == txns.end() || it->second.committing) throw bad_transaction();
    if (it->second.wounded) {
        end_locked(it, true);
        throw aborted();
    }
    if (it->second.expires < Clock::now()) {
        end_locked(it, false);
        throw bad_transaction();
    }
    return it->second;
}

void Service::Impl::end_locked(Transactions::iterator it, bool retry) {
    Transaction& t = it->second;
    for (const std::string& path : t.locks) {
        auto h = lock_holders.find(path);
        if (h != lock_holders.end() && h->second == it->first) lock_holders.erase(h);
    }
    if (!t.locks.empty()) locks_changed.notify_all();
    if (retry && t.age && !t.read_only) {
        const auto now = Clock::now();
        if (retired_ages.size() >= kMaxTransactions) {
            for (auto r = retired_ages.begin(); r != retired_ages.end();)
                r = r->second.second + kRetiredAgeLife < now ? retired_ages.erase(r) : std::next(r);
        }
        if (retired_ages.size() < kMaxTransactions) retired_ages[it->first] = {t.age, now};
    }
    txns.erase(it);
}

void Service::Impl::wound_locked(Transactions::iterator it) {
    Transaction& t = it->second;
    t.wounded = true;
    for (const std::string& path : t.locks) {
        auto h = lock_holders.find(path);
        if (h != lock_holders.end() && h->second == it->first) lock_holders.erase(h);
    }
    t.locks.clear();
    locks_changed.notify_all();
}

Service::Impl::Call_scope Service::Impl::begin_call(const std::string& id) {
    std::lock_guard lock(txn_mutex);
    Transaction& t = usable_locked(id);
    ++t.calls;
    t.last_active = Clock::now();
    return Call_scope(this, id);
}

void Service::Impl::end_call(const std::string& id) {
    std::lock_guard lock(txn_mutex);
    auto it = txns.find(id);
    if (it == txns.end()) return;
    Transaction& t = it->second;
    if (t.calls > 0) --t.calls;
    t.last_active = Clock::now();
    // Those waiting for its locks start counting its idle time.
    if (t.calls == 0 && !t.locks.empty()) locks_changed.notify_all();
}

std::optional<std::int64_t> Service::Impl::transaction_read_time(const std::string& id) {
    std::lock_guard lock(txn_mutex);
    return usable_locked(id).read_us;
}

void Service::Impl::record_reads(const std::string& id,
                                 const std::vector<std::pair<std::string, std::int64_t>>& reads) {
    if (id.empty()) return;
    std::lock_guard lock(txn_mutex);
    Transaction& t = usable_locked(id);
    if (t.read_only) return;
    for (const auto& [path, version] : reads) t.reads.emplace(path, version);
    if (t.reads.size() > kMaxTransactionReads) {
        end_locked(txns.find(id), false);
        throw invalid_argument("A transaction may read at most " +
                               std::to_string(kMaxTransactionReads) + " documents.");
    }
}

void Service::Impl::record_query(const std::string& id, const std::string& parent,
                                 const std::string& prefix, const detail::Query& query,
                                 std::int64_t read_us,
                                 const std::vector<std::pair<std::string, std::int64_t>>& found) {
    record_reads(id, found);
    if (id.empty()) return;
    std::lock_guard lock(txn_mutex);
    Transaction& t = usable_locked(id);
    if (t.read_only) return;
    t.guarded += found.size() + 1;
    if (t.reads.size() + t.guarded > kMaxTransactionReads) {
        end_locked(txns.find(id), false);
        throw invalid_argument("A transaction may read at most " +
                               std::to_string(kMaxTransactionReads) + " documents.");
    }
    t.guards.push_back({parent, prefix, query, read_us, found});
}

bool Service::Impl::lock_documents(const std::string& id, const std::vector<std::string>& paths) {
    if (id.empty() || paths.empty()) return false;
    std::unique_lock lock(txn_mutex);
    const auto deadline = Clock::now() + at_least_zero(options.lock_wait_ms);
    const auto idle_after = at_least_zero(options.lock_idle_ms);
    // Where this transaction waits, so that it is first when a lock frees.
    struct Queue {
        Impl& impl;
        std::int64_t age = 0;
        std::vector<std::string> paths;
        void join(const std::string& path) {
            if (std::find(paths.begin(), paths.end(), path) != paths.end()) return;
            impl.lock_waiters[path].insert(age);
            paths.push_back(path);
        }
        ~Queue() {
            for (const std::string& path : paths) {
                auto w = impl.lock_waiters.find(path);
                if (w == impl.lock_waiters.end()) continue;
                if (auto one = w->second.find(age); one != w->second.end()) w->second.erase(one);
                if (w->second.empty()) impl.lock_waiters.erase(w);
            }
        }
    } queue{*this, 0, {}};
    bool waited = false;
    while (true) {
        Transaction& t = usable_locked(id);
        if (t.read_only) return false;
        if (!t.age) t.age = ++last_age;
        queue.age = t.age;
        const auto now = Clock::now();
        auto wake = deadline;
        bool blocked = false;
        for (const std::string& path : paths) {
            auto h = lock_holders.find(path);
            if (h != lock_holders.end()) {
                if (h->second == id) continue;
                auto holder = txns.find(h->second);
                if (holder == txns.end()) {
                    lock_holders.erase(h);  // never so: an ending frees its locks
                } else {
                    Transaction& other = holder->second;
                    const bool idle = other.calls == 0 && now - other.last_active >= idle_after;
                    if (other.committing || (other.age < t.age && !idle && other.expires >= now)) {
                        // Older, or about to be done: wait, until it goes idle at the latest.
                        if (!other.committing && other.calls == 0)
                            wake = std::min(wake, other.last_active + idle_after);
                        blocked = true;
                        queue.join(path);
                        continue;
                    }
                    // Younger, idle or expired: it gives way.
                    wound_locked(holder);
                }
            }
            // A free lock goes to the oldest that waits for it.
            auto w = lock_waiters.find(path);
            if (w != lock_waiters.end() && !w->second.empty() && *w->second.begin() < t.age) {
                blocked = true;
                queue.join(path);
                continue;
            }
            lock_holders.emplace(path, id);
            t.locks.push_back(path);
        }
        if (!blocked) return waited;
        if (now >= deadline) {
            end_locked(txns.find(id), true);
            throw aborted();
        }
        waited = true;
        locks_changed.wait_until(lock, wake);
    }
}

bool Service::Impl::lock_found(const ReadConsistency& rc, const detail::QueryResult& result,
                               std::int64_t read_us) {
    if (!rc.locks()) return false;
    std::vector<std::string> paths;
    for (const detail::Candidate* d : result.documents) paths.push_back(d->path);
    return lock_documents(rc.transaction, paths) || written_since(read_us);
}

Transaction Service::Impl::start_commit(const std::string& id) {
    std::lock_guard lock(txn_mutex);
    Transaction& t = usable_locked(id);
    t.committing = true;
    Transaction checked;
    checked.read_only = t.read_only;
    checked.reads = std::move(t.reads);
    checked.guards = std::move(t.guards);
    return checked;
}

bool Service::Impl::end_transaction(const std::string& id, bool retry) {
    std::lock_guard lock(txn_mutex);
    auto it = txns.find(id);
    if (it == txns.end()) return false;
    const bool live = it->second.committing || it->second.expires >= Clock::now();
    end_locked(it, retry);
    return live;
}

}  // namespace docstore
