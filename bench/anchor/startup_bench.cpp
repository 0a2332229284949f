// Start to first drawn frame of the game (the whole process, to its exit after
// one frame) against the bare SDL2 anchor, medians over runs: with the data
// folder of an earlier start, and on an empty one; each ratio is the median
// of the ratios of a start and the bare one just before it. Measured twice:
// `slot --headless` beside a bare software surface, and the real window
// beside a bare SDL2 window, under X (without a DISPLAY it starts its own
// Xvfb; with --headless-only it measures only the first pair).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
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

// An X server of our own when there is none: false when it does not start.
bool ensure_display(pid_t& xvfb) {
    if (std::getenv("DISPLAY")) return true;
    const int display = 190 + getpid() % 100;
    const std::filesystem::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
    std::vector<std::string> args{
        "Xvfb", ":" + std::to_string(display), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&xvfb, argv[0], &fa, nullptr, argv.data(), environ) != 0) xvfb = -1;
    posix_spawn_file_actions_destroy(&fa);
    for (int i = 0; xvfb > 0 && i < 100 && !std::filesystem::exists(socket); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (xvfb <= 0 || !std::filesystem::exists(socket)) return false;
    setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    return true;
}

struct Starts {
    double bare, warm, warm_ratio, cold, cold_ratio;
};

// Warm starts, then first starts, each beside a bare one. A first start
// leaves megabytes of pictures and a new database still being written out,
// which a warm start right after it would wait behind: the two kinds apart.
Starts measure(const std::vector<std::string>& bare, const std::vector<std::string>& slot,
               const std::filesystem::path& base, int runs) {
    namespace fs = std::filesystem;
    auto with_data = [&](const fs::path& data) {
        std::vector<std::string> a = slot;
        a.push_back("--data-dir");
        a.push_back(data.string());
        return a;
    };
    fs::create_directories(base / "warm");
    run_ms(with_data(base / "warm"));  // the data folder of an earlier start
    std::vector<double> bare_w, warm, bare_c, cold, warm_ratio, cold_ratio;
    for (int i = 0; i < runs; ++i) {
        bare_w.push_back(run_ms(bare));
        warm.push_back(run_ms(with_data(base / "warm")));
        warm_ratio.push_back(warm.back() / bare_w.back());
    }
    for (int i = 0; i < runs; ++i) {
        bare_c.push_back(run_ms(bare));
        cold.push_back(run_ms(with_data(base / ("empty_" + std::to_string(i)))));
        cold_ratio.push_back(cold.back() / bare_c.back());
    }
    return {median(bare_w), median(warm), median(warm_ratio), median(cold), median(cold_ratio)};
}

void print(const char* what, const char* bare, const Starts& s) {
    std::printf("%-40s %8.1f ms\n", bare, s.bare);
    std::printf("%-40s %8.1f ms   x%.2f (target 2.5)\n",
                (std::string(what) + ", earlier data").c_str(), s.warm, s.warm_ratio);
    std::printf("%-40s %8.1f ms   x%.2f (target 3)\n",
                (std::string(what) + ", empty data folder").c_str(), s.cold, s.cold_ratio);
}

}  // namespace

int main(int argc, char** argv) {
    const bool headless_only = argc > 1 && std::strcmp(argv[1], "--headless-only") == 0;
    const int arg_runs = headless_only ? 2 : 1;
    const int runs = argc > arg_runs ? std::max(1, std::atoi(argv[arg_runs])) : 11;
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / ("slot_startup_" + std::to_string(getpid()));
    const std::vector<std::string> slot{SLOT_EXE, "--mute", "--frames", "1", "--seed", "7"};
    std::vector<std::string> headless = slot;
    headless.insert(headless.begin() + 1, "--headless");
    const Starts off_screen = measure({BARE_SDL_EXE}, headless, base / "headless", runs);
    print("slot --headless", "bare SDL2 start to first frame", off_screen);
    int rc = 0;
    if (!headless_only) {
        pid_t xvfb = -1;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (ensure_display(xvfb)) {
            const Starts window =
                measure({BARE_SDL_EXE, "--window-start"}, slot, base / "window", runs);
            print("slot window", "bare SDL2 window to first frame", window);
        } else {
            std::fprintf(stderr, "no DISPLAY, and Xvfb did not start (scripts/install-deps)\n");
            rc = 1;
        }
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    return rc;
}
