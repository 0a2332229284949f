/*
 * Runs jobs either on one background thread, in the order they were queued, or directly inside
 * run. Both ways return a Work whose done flag is set after the job has returned.
 */
#include "engine/worker.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace engine {
namespace {

class InlineWorker final : public Worker {
  public:
    WorkPtr run(std::function<void()> job) override {
        auto work = std::make_shared<Work>();
        if (job) job();
        work->done.store(true, std::memory_order_release);
        return work;
    }
    std::size_t pending() const override { return 0; }
};

class ThreadWorker final : public Worker {
  public:
    ThreadWorker() : thread_([this] { loop(); }) {}
    // The job in progress is finished before join returns. Jobs still queued are dropped, and
    // their done flag stays false.
    ~ThreadWorker() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    WorkPtr run(std::function<void()> job) override {
        auto work = std::make_shared<Work>();
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({work, std::move(job)});
            // Counts queued jobs and the one running, and drops only after done is set, so a
            // finished job may briefly still be counted.
            ++pending_;
        }
        wake_.notify_one();
        return work;
    }
    std::size_t pending() const override {
        std::lock_guard lock(mutex_);
        return pending_;
    }

  private:
    struct Item {
        WorkPtr work;
        std::function<void()> job;
    };
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Checked before the queue is touched, so stopping wins over waiting jobs.
            if (stopping_) return;
            Item item = std::move(queue_.front());
            queue_.pop_front();
            // The lock is released while the job runs, so run and pending do not block on it and a
            // job may queue further jobs.
            lock.unlock();
            if (item.job) item.job();
            item.job = nullptr;  // what it holds goes before the work is done
            // The release store lets a thread that reads done with acquire see everything the job
            // wrote.
            item.work->done.store(true, std::memory_order_release);
            item = {};
            lock.lock();
            --pending_;
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> queue_;
    std::size_t pending_ = 0;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest is built
};

}  // namespace

std::unique_ptr<Worker> make_thread_worker() {
    return std::make_unique<ThreadWorker>();
}

std::unique_ptr<Worker> make_inline_worker() {
    return std::make_unique<InlineWorker>();
}

// Emscripten builds without pthreads cannot start a thread, so there the job runs within the call
// to run.
std::unique_ptr<Worker> make_worker() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return make_inline_worker();
#else
    return make_thread_worker();
#endif
}

}  // namespace engine
