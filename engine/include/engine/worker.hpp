#pragma once
// Work done away from the frame: a big answer read, a picture decoded. A job touches only
// what it was given until it is done; the frame waits for it without blocking.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "engine/task.hpp"

namespace engine {

struct Work {
    std::atomic<bool> done{false};
};
using WorkPtr = std::shared_ptr<Work>;

class Worker {
  public:
    virtual ~Worker() = default;
    // Runs `job` once; the result's `done` turns true after it returned.
    virtual WorkPtr run(std::function<void()> job) = 0;
    // Jobs handed over and not yet done.
    virtual std::size_t pending() const = 0;
};

// One thread, jobs in the order given; the destructor waits for the job running and drops
// the rest.
std::unique_ptr<Worker> make_thread_worker();
// Runs each job at once, in the caller's frame: for builds without threads.
std::unique_ptr<Worker> make_inline_worker();
// The thread where the build has threads, else the inline one.
std::unique_ptr<Worker> make_worker();

// Resumes the task once the work is done; at once when it already is.
inline auto wait_work(WorkPtr work) {
    return wait_until(
        [work = std::move(work)] { return !work || work->done.load(std::memory_order_acquire); });
}

}  // namespace engine
