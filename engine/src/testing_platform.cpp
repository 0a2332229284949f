/*
 * Provides a platform for tests, with an audio device that makes no sound but records what was
 * played. TestPlatform owns the services and gathers pointers to them in one platform struct.
 */
#include <algorithm>

#include "engine/testing.hpp"

namespace engine {

// ---- RecordingAudio ----

int RecordingAudio::play(const AudioClipPtr& clip, bool loop, float) {
    // A null clip gives 0 and is not recorded; the last argument is ignored.
    if (!clip) return 0;
    played.push_back({clip->name, loop});
    int voice = next_++;
    // One-shots are over at once since nothing plays; loops run until stopped.
    if (loop) looping_.push_back(voice);
    return voice;
}

void RecordingAudio::stop(int voice) {
    std::erase(looping_, voice);
}

// True only for a looping voice that has not been stopped; a one-shot is never reported as
// playing.
bool RecordingAudio::is_playing(int voice) const {
    return std::find(looping_.begin(), looping_.end(), voice) != looping_.end();
}

std::size_t RecordingAudio::count(std::string_view clip_name) const {
    return static_cast<std::size_t>(std::count_if(
        played.begin(), played.end(), [&](const Event& e) { return e.clip == clip_name; }));
}

// ---- TestPlatform ----

TestPlatform::TestPlatform(std::uint64_t seed)
    : prefs_(make_memory_prefs()),
      device_(seed),
      http_(make_curl_http()),
      picture_decoder_(make_picture_decoder()),
      worker_(make_worker()) {
    // The platform struct only borrows these pointers, so it must not be used after this
    // TestPlatform is gone.
    platform_.prefs = prefs_.get();
    platform_.input = &input_;
    platform_.device = &device_;
    platform_.http = http_.get();
    platform_.audio = &audio_;
    platform_.console = &console_;
    platform_.ads = &ads_;
    platform_.location = &location_;
    platform_.camera = &camera_;
    platform_.picture_decoder = picture_decoder_.get();
    platform_.picture_cache = &picture_cache_;
    platform_.worker = worker_.get();
}

TestPlatform::~TestPlatform() = default;

}  // namespace engine
