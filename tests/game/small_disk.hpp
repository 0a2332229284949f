// A file system of its own for one test: a small tmpfs that can be filled
// to the last byte or made read-only, as a phone's storage can be. Mounting
// needs the right to mount; `why_not()` says when the test cannot have it.
#pragma once
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

class Small_disk {
  public:
    Small_disk(std::filesystem::path at, std::size_t bytes) : at_(std::move(at)) {
        std::error_code ec;
        std::filesystem::create_directories(at_, ec);
        const std::string size = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, size.c_str()) != 0) {
            why_not_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        }
    }
    ~Small_disk() {
        if (why_not_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
    }
    Small_disk(const Small_disk&) = delete;
    Small_disk& operator=(const Small_disk&) = delete;

    const std::string& why_not() const { return why_not_; }
    const std::filesystem::path& path() const { return at_; }

    // Every byte taken: one big file, then small ones for the last blocks.
    void fill() {
        const std::vector<char> block(1 << 16, 'x');
        for (std::size_t size : {std::size_t{1} << 16, std::size_t{512}, std::size_t{1}}) {
            for (int n = 0;; ++n) {
                const auto file =
                    at_ / ("filler-" + std::to_string(size) + "-" + std::to_string(n));
                std::ofstream out(file, std::ios::binary);
                std::size_t written = 0;
                while (out.write(block.data(), static_cast<std::streamsize>(size)) && out.flush()) {
                    written += size;
                }
                if (written == 0) break;
            }
        }
    }
    void make_room() {
        for (const auto& e : std::filesystem::directory_iterator(at_)) {
            if (e.path().filename().string().rfind("filler-", 0) == 0) {
                std::filesystem::remove(e.path());
            }
        }
    }
    bool set_read_only(bool read_only) {
        const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
        return ::mount("tmpfs", at_.c_str(), "tmpfs", flags, nullptr) == 0;
    }

  private:
    std::filesystem::path at_;
    std::string why_not_;
};
