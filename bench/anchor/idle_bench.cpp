// What a window at rest costs, in percent of one core (the process's user and system
// time over wall time), under X: the game's real window with its default renderer and
// with --software, beside bare SDL2 windows that present nothing, and a cleared frame 20
// times a second. Without a DISPLAY it starts its own Xvfb. The game is measured while
// its idle glow breathes, and with --long also after it has rested (30 s without input).
// Target: the game's window under 5 % of a core with its default renderer.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

// User and system time of a process so far, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; rest >> field && i <= 15; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Percent of a core that `args` uses from `warm` to `warm + seconds` after its start.
double percent_of_core(std::vector<std::string> args, double warm, double seconds) {
    const pid_t pid = spawn(std::move(args));
    if (pid <= 0) return -1;
    std::this_thread::sleep_for(std::chrono::duration<double>(warm));
    const double c0 = cpu_seconds(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double c1 = cpu_seconds(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    stop(pid);
    return c0 < 0 || c1 < 0 ? -1 : 100 * (c1 - c0) / wall;
}

}  // namespace

int main(int argc, char** argv) {
    const bool long_run = argc > 1 && std::strcmp(argv[1], "--long") == 0;
    pid_t xvfb = -1;
    if (!std::getenv("DISPLAY")) {
        const int display = 90 + getpid() % 100;
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
        xvfb = spawn({"Xvfb", ":" + std::to_string(display), "-screen", "0", "1280x1024x24",
                      "-nolisten", "tcp"});
        for (int i = 0; i < 100 && !fs::exists(socket); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (xvfb <= 0 || !fs::exists(socket)) {
            std::fprintf(stderr, "no DISPLAY, and Xvfb did not start (scripts/install-deps)\n");
            stop(xvfb);
            return 1;
        }
        setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const fs::path data = fs::temp_directory_path() / ("slot_idle_" + std::to_string(getpid()));
    auto slot = [&](const char* name, bool software) {
        std::vector<std::string> a{SLOT_EXE, "--mute", "--data-dir", (data / name).string()};
        if (software) a.push_back("--software");
        return a;
    };
    constexpr double kWarm = 3, kMeasure = 4;
    std::printf("under X (%s), percent of one core at rest:\n", std::getenv("DISPLAY"));
    std::printf("bare SDL2 window, presenting nothing       %6.2f %%\n",
                percent_of_core({BARE_SDL_EXE, "--window", "0"}, 1, kMeasure));
    std::printf("bare SDL2 window, 20 cleared frames a sec  %6.2f %%\n",
                percent_of_core({BARE_SDL_EXE, "--window", "20"}, 1, kMeasure));
    std::printf("slot window, idle glow breathing           %6.2f %%   (target 5)\n",
                percent_of_core(slot("default", false), kWarm, kMeasure));
    std::printf("slot window --software, idle glow          %6.2f %%\n",
                percent_of_core(slot("software", true), kWarm, kMeasure));
    if (long_run) {
        std::printf("slot window, after 30 s without input      %6.2f %%\n",
                    percent_of_core(slot("rested", false), 32, kMeasure));
    }
    std::error_code ec;
    fs::remove_all(data, ec);
    stop(xvfb);
    return 0;
}
