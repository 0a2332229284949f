#include "engine/pictures.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace engine {
namespace {

struct Work {
    PictureJobPtr job;
    std::string bytes;
    int box_width = 0;
    int box_height = 0;
};

void run(Work& w) {
    w.job->image = decode_image_fitted(w.bytes, w.box_width, w.box_height);
    w.bytes = {};
    w.job->ready.store(true, std::memory_order_release);
}

class InlineDecoder final : public PictureDecoder {
  public:
    PictureJobPtr decode(std::string bytes, int box_width, int box_height) override {
        Work w{std::make_shared<PictureJob>(), std::move(bytes), box_width, box_height};
        run(w);
        return w.job;
    }
    std::size_t pending() const override { return 0; }
};

class ThreadDecoder final : public PictureDecoder {
  public:
    ThreadDecoder() : worker_([this] { loop(); }) {}
    ~ThreadDecoder() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        worker_.join();
    }

    PictureJobPtr decode(std::string bytes, int box_width, int box_height) override {
        auto job = std::make_shared<PictureJob>();
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({job, std::move(bytes), box_width, box_height});
            ++pending_;
        }
        wake_.notify_one();
        return job;
    }
    std::size_t pending() const override {
        std::lock_guard lock(mutex_);
        return pending_;
    }

  private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            Work w = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            // A job nobody waits for any more is dropped undecoded.
            if (w.job.use_count() > 1) {
                run(w);
            } else {
                w.job->ready.store(true, std::memory_order_release);
            }
            w = {};
            lock.lock();
            --pending_;
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> queue_;
    std::size_t pending_ = 0;
    bool stopping_ = false;
    std::thread worker_;  // last: it starts once the rest is built
};

std::uint64_t hash_of(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

}  // namespace

std::unique_ptr<PictureDecoder> make_thread_picture_decoder() {
    return std::make_unique<ThreadDecoder>();
}

std::unique_ptr<PictureDecoder> make_inline_picture_decoder() {
    return std::make_unique<InlineDecoder>();
}

std::unique_ptr<PictureDecoder> make_picture_decoder() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return make_inline_picture_decoder();
#else
    return make_thread_picture_decoder();
#endif
}

// ---- PictureCache ----

std::shared_ptr<const ImageRGBA> PictureCache::get(std::string_view name, std::string_view source) {
    const auto it = by_name_.find(name);
    if (it == by_name_.end()) return nullptr;
    const List::iterator e = it->second;
    if (e->source_size != source.size() || e->source_hash != hash_of(source)) return nullptr;
    entries_.splice(entries_.begin(), entries_, e);
    return e->image;
}

void PictureCache::put(std::string_view name, std::string_view source,
                       std::shared_ptr<const ImageRGBA> image) {
    erase(name);
    if (!image) return;
    const std::size_t size = image->pixels.size() + name.size();
    if (size > budget_) return;
    while (bytes_ + size > budget_ && !entries_.empty()) drop(std::prev(entries_.end()));
    entries_.push_front(
        {std::string(name), hash_of(source), source.size(), std::move(image), size});
    by_name_.emplace(entries_.front().name, entries_.begin());
    bytes_ += size;
}

void PictureCache::erase(std::string_view name) {
    if (const auto it = by_name_.find(name); it != by_name_.end()) drop(it->second);
}

void PictureCache::clear() {
    by_name_.clear();
    entries_.clear();
    bytes_ = 0;
}

void PictureCache::drop(List::iterator it) {
    bytes_ -= it->bytes;
    by_name_.erase(it->name);
    entries_.erase(it);
}

}  // namespace engine
