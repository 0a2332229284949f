// Start to first drawn frame of `slot --headless` (the whole process, to its
// exit after one frame) against the bare SDL2 anchor, medians over runs:
// with the data folder of an earlier start, and on an empty one; each ratio
// is the median of the ratios of a start and the bare one just before it.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

double run_ms(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / ("slot_startup_" + std::to_string(getpid()));
    fs::create_directories(base / "warm");
    auto slot = [&](const fs::path& data) {
        return std::vector<std::string>{SLOT_EXE, "--headless", "--mute",     "--frames",   "1",
                                        "--seed", "7",          "--data-dir", data.string()};
    };
    run_ms(slot(base / "warm"));  // the data folder of an earlier start
    // Each start beside a bare one, and the two kinds of start apart: a first
    // start leaves megabytes of pictures and a new database still being
    // written out, which a warm start right after it would wait behind.
    std::vector<double> bare_w, warm, bare_c, cold, warm_ratio, cold_ratio;
    for (int i = 0; i < runs; ++i) {
        bare_w.push_back(run_ms({BARE_SDL_EXE}));
        warm.push_back(run_ms(slot(base / "warm")));
        warm_ratio.push_back(warm.back() / bare_w.back());
    }
    for (int i = 0; i < runs; ++i) {
        bare_c.push_back(run_ms({BARE_SDL_EXE}));
        const fs::path empty = base / ("empty_" + std::to_string(i));
        cold.push_back(run_ms(slot(empty)));
        cold_ratio.push_back(cold.back() / bare_c.back());
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    std::printf("bare SDL2 start to first frame      %8.1f ms\n", median(bare_w));
    std::printf("slot --headless, earlier data       %8.1f ms   x%.2f (target 3)\n", median(warm),
                median(warm_ratio));
    std::printf("slot --headless, empty data folder  %8.1f ms   x%.2f (target 5)\n", median(cold),
                median(cold_ratio));
    return 0;
}
