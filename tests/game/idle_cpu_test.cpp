// An idle game (no input, only its idle glow pulsing) costs close to no CPU:
// the real executable runs headless and in a window drawn in software, side
// by side, and the time the kernel charged to each over ten idle seconds,
// once start-up is over, is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Child {
    pid_t pid = 0;
    std::chrono::steady_clock::time_point started;
    double wall = 0, cpu = 0;
    int status = -1;
};

Child start(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
            const fs::path& err) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("SDL_VIDEODRIVER=", 0) != 0) env.push_back(v);
    }
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_s = args;
    argv_s.insert(argv_s.begin(), SLOT_EXE);
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Child r;
    r.started = std::chrono::steady_clock::now();
    if (posix_spawn(&r.pid, SLOT_EXE, &fa, nullptr, argv.data(), envp.data()) != 0) r.pid = 0;
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

// CPU seconds the kernel has charged to a running process so far.
double cpu_so_far(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in brackets and may hold spaces.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void finish(Child& r) {
    rusage use{};
    if (r.pid <= 0 || wait4(r.pid, &r.status, 0, &use) != r.pid) return;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.started).count();
    r.cpu = use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 + use.ru_stime.tv_sec +
            use.ru_stime.tv_usec / 1e6;
}

TEST(IdleCpu, AnIdleGameUsesUnderFivePercentOfACoreHeadlessAndInAWindow) {
    const fs::path dir = fs::temp_directory_path() / ("slot_idle_" + std::to_string(getpid()));
    fs::create_directories(dir / "headless");
    fs::create_directories(dir / "window");
    // 840 frames at the display's 60 a second: fourteen seconds each, at the same time.
    const std::vector<std::string> common = {"--mute", "--seed", "7", "--frames", "840"};
    auto args = [&](std::vector<std::string> a, const fs::path& data) {
        a.insert(a.end(), common.begin(), common.end());
        a.insert(a.end(), {"--data-dir", data.string()});
        return a;
    };
    Child headless = start(args({"--headless"}, dir / "headless"), {}, dir / "headless.err");
    // The dummy video driver: a real SDL window loop with no display.
    Child window = start(args({"--software", "--width", "450", "--height", "800"}, dir / "window"),
                         {"SDL_VIDEODRIVER=dummy"}, dir / "window.err");
    ASSERT_GT(headless.pid, 0);
    ASSERT_GT(window.pid, 0);
    // Start-up first; then ten idle seconds.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double h0 = cpu_so_far(headless.pid), w0 = cpu_so_far(window.pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double h1 = cpu_so_far(headless.pid), w1 = cpu_so_far(window.pid);
    const double idle =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    finish(headless);
    finish(window);
    ASSERT_GE(h0, 0);
    ASSERT_GE(w0, 0);
    headless.cpu = h1 - h0;
    window.cpu = w1 - w0;
    headless.wall = window.wall = idle;
    for (const auto& [name, r] : {std::pair{"headless", headless}, std::pair{"window", window}}) {
        ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0)
            << name << " did not end well; see " << (dir / (std::string(name) + ".err"));
        EXPECT_GT(r.wall, 8.0) << name << ": the frames were not paced";
        EXPECT_LT(r.cpu / r.wall, SLOT_IDLE_CPU_LIMIT)
            << name << ": " << r.cpu << " s of CPU in " << r.wall << " s";
        std::cout << name << ": " << r.cpu << " s of CPU in " << r.wall << " s ("
                  << 100 * r.cpu / r.wall << " % of a core)\n";
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
