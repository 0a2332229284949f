/*
 * Decodes pictures as jobs on a Worker, and separately keeps decoded pictures in a cache bounded
 * by bytes. A decoder hands back a PictureJob at once; the job's ready flag is set when its image
 * is in place. The cache is a list ordered by last use with an index by name into it, and takes no
 * lock of its own.
 */
#include "engine/pictures.hpp"

#include "engine/worker.hpp"

#include <functional>
#include <utility>

namespace engine {
namespace {

// ---- Picture decoders: a worker's jobs ----

class WorkerDecoder final : public PictureDecoder {
  public:
    explicit WorkerDecoder(std::unique_ptr<Worker> worker) : worker_(std::move(worker)) {}
    // The worker holds the job only weakly, so the caller must keep the returned pointer or the
    // decode is skipped.
    PictureJobPtr decode(std::string bytes, int box_width, int box_height) override {
        auto job = std::make_shared<PictureJob>();
        worker_->run([weak = std::weak_ptr<PictureJob>(job), bytes = std::move(bytes), box_width,
                      box_height] {
            // A job nobody waits for any more is dropped undecoded.
            std::shared_ptr<PictureJob> j = weak.lock();
            if (!j) return;
            j->image = decode_image_fitted(bytes, box_width, box_height);
            // Must stay after the image is stored: a thread that reads `ready` as true with
            // acquire order then sees the finished image.
            j->ready.store(true, std::memory_order_release);
        });
        return job;
    }
    std::size_t pending() const override { return worker_->pending(); }

  private:
    std::unique_ptr<Worker> worker_;
};

std::uint64_t hash_of(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

}  // namespace

std::unique_ptr<PictureDecoder> make_thread_picture_decoder() {
    return std::make_unique<WorkerDecoder>(make_thread_worker());
}

std::unique_ptr<PictureDecoder> make_inline_picture_decoder() {
    return std::make_unique<WorkerDecoder>(make_inline_worker());
}

std::unique_ptr<PictureDecoder> make_picture_decoder() {
    return std::make_unique<WorkerDecoder>(make_worker());
}

// ---- PictureCache ----

std::shared_ptr<const ImageRGBA> PictureCache::get(std::string_view name, std::string_view source) {
    const auto it = by_name_.find(name);
    if (it == by_name_.end()) return nullptr;
    const List::iterator e = it->second;
    // A changed source counts as a miss; the stale entry stays until put() replaces it or it is
    // dropped.
    if (e->source_size != source.size() || e->source_hash != hash_of(source)) return nullptr;
    // Moves the entry to the front as most recently used. Splicing keeps iterators valid, so the
    // index needs no update.
    entries_.splice(entries_.begin(), entries_, e);
    return e->image;
}

void PictureCache::put(std::string_view name, std::string_view source,
                       std::shared_ptr<const ImageRGBA> image) {
    // Comes first so the old entry's bytes are not counted; a null or oversized image thus still
    // removes it.
    erase(name);
    if (!image) return;
    const std::size_t size = image->pixels.size() + name.size();
    // Without this, a picture larger than the whole budget would empty the cache and still not
    // fit.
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

// The list entry goes last, since the two lines before still read its size and name.
void PictureCache::drop(List::iterator it) {
    bytes_ -= it->bytes;
    by_name_.erase(it->name);
    entries_.erase(it);
}

}  // namespace engine
