#pragma once
// Downloaded pictures: decoded away from the frame, and kept in memory within one budget.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/image.hpp"
#include "engine/task.hpp"

namespace engine {

// One picture being decoded. `ready` turns true once; from then on `image` holds the picture
// (nullopt for bytes that are no picture) and nothing else touches the job.
struct PictureJob {
    std::atomic<bool> ready{false};
    std::optional<ImageRGBA> image;
};
using PictureJobPtr = std::shared_ptr<PictureJob>;

// Decodes pictures scaled to the box they are drawn in (decode_image_fitted).
class PictureDecoder {
  public:
    virtual ~PictureDecoder() = default;
    virtual PictureJobPtr decode(std::string bytes, int box_width, int box_height) = 0;
    // Jobs handed over and not yet ready.
    virtual std::size_t pending() const = 0;
};

// One worker thread, jobs in the order given; the destructor waits for the job running.
std::unique_ptr<PictureDecoder> make_thread_picture_decoder();
// Decodes at once, in the caller's frame: for builds without threads.
std::unique_ptr<PictureDecoder> make_inline_picture_decoder();
// The worker where the build has threads, else the inline one.
std::unique_ptr<PictureDecoder> make_picture_decoder();

// Resumes the task once the job is ready; at once when it already is.
inline auto wait_picture(PictureJobPtr job) {
    return wait_until(
        [job = std::move(job)] { return !job || job->ready.load(std::memory_order_acquire); });
}

// Decoded pictures by name, all of them within one budget of pixel bytes; the least recently
// used give way first. An entry also names the stored text it was decoded from, so a
// picture stored anew (or deleted) under the same name is never answered from here.
class PictureCache {
  public:
    explicit PictureCache(std::size_t budget_bytes) : budget_(budget_bytes) {}
    static constexpr std::size_t kDefaultBudget = std::size_t{32} << 20;

    // The picture kept for `name` when it was decoded from `source`; none otherwise.
    std::shared_ptr<const ImageRGBA> get(std::string_view name, std::string_view source);
    // Keeps `image` as decoded from `source`; a picture larger than the whole budget is not
    // kept.
    void put(std::string_view name, std::string_view source,
             std::shared_ptr<const ImageRGBA> image);
    void erase(std::string_view name);
    void clear();
    std::size_t bytes() const { return bytes_; }
    std::size_t budget() const { return budget_; }
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::string name;
        std::uint64_t source_hash;
        std::size_t source_size;
        std::shared_ptr<const ImageRGBA> image;
        std::size_t bytes;
    };
    using List = std::list<Entry>;
    void drop(List::iterator it);

    std::size_t budget_;
    std::size_t bytes_ = 0;
    List entries_;  // most recently used first
    std::unordered_map<std::string_view, List::iterator> by_name_;
};

}  // namespace engine
