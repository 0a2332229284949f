#pragma once
// Pictures kept in the data folder between starts: a later start reads them
// instead of drawing them again. The files are untrusted, as anything in the
// data folder: one that is damaged, foreign, of another key or of another
// size gives a freshly made picture, which then replaces it.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "engine/image.hpp"

namespace app::kit {

class Stored_Pictures {
  public:
    // The folder inside the data folder the pictures go to.
    static constexpr const char* kFolder = "pictures";

    // `data_dir` empty: nothing is read or kept. `generation` names what
    // draws the pictures (the program and its fonts): the first picture kept
    // under a new one removes those of every other, so updates leave no
    // pictures behind that nothing reads any more.
    explicit Stored_Pictures(std::filesystem::path data_dir, std::string generation = {});
    // Waits for the pictures still being written.
    ~Stored_Pictures();
    Stored_Pictures(const Stored_Pictures&) = delete;
    Stored_Pictures& operator=(const Stored_Pictures&) = delete;

    // The picture stored for `key` when it is there, whole and `w` x `h`;
    // else `make()`, kept for the next start (written off this thread, so
    // making it never waits for the disk).
    engine::ImageRGBA get(const std::string& key, int w, int h,
                          const std::function<engine::ImageRGBA()>& make);
    // For a picture whose size only its maker knows: the one kept for `key`
    // at the size it was kept at (one side at most kMaxSide), when it is
    // there and whole.
    std::optional<engine::ImageRGBA> find(const std::string& key);
    // Keeps `img` for `key` for the next start (written off this thread).
    void keep(const std::string& key, const engine::ImageRGBA& img);
    static constexpr int kMaxSide = 4096;

    // The file name inside the data folder that holds `key`.
    static std::string file_for(const std::string& key, const std::string& generation = {});

  private:
    void write_queued();
    void remove_other_generations() const;

    std::filesystem::path data_dir_;
    std::string generation_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::string, engine::ImageRGBA>> queue_;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace app::kit
