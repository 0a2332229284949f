#pragma once
// Resumable tasks as C++20 coroutines. A task belongs to a component, runs on
// the main thread, and is resumed by the scene once per frame when its wait
// is over. Tasks may co_await other tasks.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "engine/http.hpp"

namespace engine {

namespace detail {

struct TaskState {
    enum class Wait { None, Seconds, Frame, Until, Request };
    Wait wait = Wait::None;
    double until = 0;
    std::uint64_t frame = 0;
    std::function<bool()> pred;
    HttpExchangePtr request;
    std::coroutine_handle<> current;
    // A task that ended gave `current` back to the one awaiting it, which
    // the scene resumes next. Not a transfer from inside the ending task:
    // clang 14 builds those right for WebAssembly only with tail calls,
    // which it miscompiles.
    bool handed_over = false;
    bool done = false;
    std::string error;
    const double* clock = nullptr;
    const std::uint64_t* frames = nullptr;
};

}  // namespace detail

class Task {
  public:
    struct promise_type {
        detail::TaskState* state = nullptr;
        std::coroutine_handle<promise_type> continuation;
        std::exception_ptr exception;

        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            void await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto& p = h.promise();
                if (p.continuation) {
                    p.state->current = p.continuation;
                    p.state->handed_over = true;
                    return;
                }
                if (p.state) p.state->done = true;
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { exception = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : h_(h) {}
    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (h_) h_.destroy();
    }

    bool valid() const { return bool(h_); }
    Handle handle() const { return h_; }
    Handle release() { return std::exchange(h_, {}); }

    // Awaiting a task runs it inside the awaiting one: at once, and when it
    // ends without waiting the awaiting one goes on at once too; when it
    // waits, both wait and the scene resumes the awaiting one after it ends.
    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        bool await_suspend(Handle parent) noexcept {
            detail::TaskState* st = parent.promise().state;
            child.promise().state = st;
            child.promise().continuation = parent;
            st->current = child;
            child.resume();
            if (!child.done()) return true;
            st->handed_over = false;
            st->current = parent;
            return false;
        }
        void await_resume() {
            if (child && child.promise().exception)
                std::rethrow_exception(child.promise().exception);
        }
    };
    Awaiter operator co_await() const& noexcept { return Awaiter{h_}; }

  private:
    Handle h_;
};

namespace detail {
template <class Fill>
struct WaitAwaiter {
    Fill fill;
    bool ready = false;
    bool await_ready() const noexcept { return ready; }
    void await_suspend(Task::Handle h) {
        auto* st = h.promise().state;
        st->current = h;
        st->frame = st->frames ? *st->frames : 0;
        fill(*st);
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Seconds of game time; even zero waits for the next frame.
inline auto wait_seconds(double seconds) {
    auto fill = [seconds](detail::TaskState& st) {
        st.wait = detail::TaskState::Wait::Seconds;
        st.until = (st.clock ? *st.clock : 0) + seconds;
    };
    return detail::WaitAwaiter<decltype(fill)>{fill};
}

inline auto next_frame() {
    auto fill = [](detail::TaskState& st) { st.wait = detail::TaskState::Wait::Frame; };
    return detail::WaitAwaiter<decltype(fill)>{fill};
}

// Checked once per frame; no wait at all when it already holds.
inline auto wait_until(std::function<bool()> pred) {
    bool ready = pred && pred();
    auto fill = [pred = std::move(pred)](detail::TaskState& st) mutable {
        st.wait = detail::TaskState::Wait::Until;
        st.pred = std::move(pred);
    };
    return detail::WaitAwaiter<decltype(fill)>{std::move(fill), ready};
}

// Until the request has finished (successfully or not).
inline auto wait_request(HttpExchangePtr request) {
    bool ready = !request || request->done();
    auto fill = [request = std::move(request)](detail::TaskState& st) mutable {
        st.wait = detail::TaskState::Wait::Request;
        st.request = std::move(request);
    };
    return detail::WaitAwaiter<decltype(fill)>{std::move(fill), ready};
}

}  // namespace engine
