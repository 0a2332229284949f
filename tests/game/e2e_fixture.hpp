// The real `slot` executable driven through its automation interface: runs
// to the end, a copy kept running and asked one command at a time, and the
// fixture of the end-to-end suites.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "docstore/server.hpp"
#include "engine/image.hpp"
#include "engine/json.hpp"
#include "engine/platform.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using engine::Json;

struct Slot_run {
    int exit_code = -1;
    std::vector<Json> replies;
    std::string out, err;
};

inline std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the game with `args`, the commands on its standard input, and waits
// for it (killing it after two minutes).
inline Slot_run run_slot(const fs::path& work, std::vector<std::string> args,
                         const std::vector<Json>& commands) {
    fs::create_directories(work);
    const fs::path in = work / "stdin.txt", out = work / "stdout.txt", err = work / "stderr.txt";
    {
        std::ofstream f(in);
        for (const auto& c : commands) f << c.dump() << "\n";
    }
    args.insert(args.begin(), SLOT_EXE);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Slot_run run;
    const int rc = posix_spawn(&pid, SLOT_EXE, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        run.err = "spawn failed";
        return run;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_file(out);
    run.err = read_file(err);
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) run.replies.push_back(engine::parse_json(line));
    }
    return run;
}

// A copy of the game kept running, asked one command at a time through pipes.
class Running_slot {
  public:
    Running_slot(const fs::path& work, std::vector<std::string> args) {
        fs::create_directories(work);
        err_file_ = work / "stderr.txt";
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        args.insert(args.begin(), SLOT_EXE);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (posix_spawn(&pid_, SLOT_EXE, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Running_slot() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            finish();
        }
        if (from_ >= 0) close(from_);
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Sends one command and waits up to a minute for its answer; null when none came.
    Json ask(const Json& c) {
        const std::string line = c.dump() + "\n";
        if (to_ < 0 || write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            if (auto nl = pending_.find('\n'); nl != std::string::npos) {
                const std::string reply = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return engine::parse_json(reply);
            }
            pollfd p{from_, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline || poll(&p, 1, 1000) < 0)
                return nullptr;
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t n = read(from_, buf, sizeof buf);
            if (n <= 0) return nullptr;
            pending_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Closes its input and waits for it; its exit code.
    int finish() {
        if (to_ >= 0) close(to_);
        to_ = -1;
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string err() const { return read_file(err_file_); }

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string pending_;
    fs::path err_file_;
};

inline Json cmd(const char* name, Json fields = Json::object()) {
    fields["cmd"] = name;
    return fields;
}

// Drives a running game by commands; a command that fails fails the test.
class Slot_driver {
  public:
    explicit Slot_driver(Running_slot& game) : game_(game) {}
    Json ask(const Json& c) {
        Json r = game_.ask(c);
        EXPECT_TRUE(r.is_object()) << c.dump() << game_.err();
        return r.is_object() ? r : Json::object();
    }
    void advance(double s) { ask(cmd("advance", {{"seconds", s}, {"step", 1.0 / 60}})); }
    // Game time stands still while the embedded server answers in real time.
    void settle() { ask(cmd("settle", {{"timeout", 20}})); }
    void tap(const std::string& path) {
        const Json r = ask(cmd("tap", {{"path", path}}));
        EXPECT_EQ(r.value("ok", false), true) << path << " " << r.dump();
    }
    void type(const std::string& path, const std::string& text) {
        EXPECT_TRUE(ask(cmd("type", {{"path", path}, {"text", text}})).value("ok", false)) << path;
    }
    void clean(const std::string& root = "Canvas") {
        const Json r = ask(cmd("layout_check", {{"path", root}}));
        EXPECT_EQ(r["problems"], 0) << r.dump(2);
    }
    fs::path shot(const std::string& file) {
        ask(cmd("screenshot", {{"file", file}}));
        return fs::path(SLOT_SHOTS_DIR) / file;
    }
    // Registers an account through the form from the game screen, then logs
    // in with it; the stored settings afterwards.
    Json register_and_log_in(const std::string& name, const std::string& email,
                             const std::string& password) {
        const std::string login = "Canvas/Tavrik Window/panel/";
        const std::string form = "Canvas/box_user_form/panel/body/obj_list/area_list_contain/";
        tap("Canvas/game_screen/top_bar/btn_user");
        advance(0.3);
        tap(login + "buttons/btn_show_register");
        advance(0.3);
        type(form + "item_name/inp_val", name);
        type(form + "item_email/inp_val", email);
        type(form + "item_password/inp_val", password);
        type(form + "item_rep_password/inp_val", password);
        tap(form + "panel_btn/btn_done");
        settle();
        ask(cmd("key", {{"name", "Escape"}}));  // the message about the account
        advance(0.3);
        type(login + "username/field", email);
        type(login + "password/field", password);
        tap(login + "buttons/btn_user_login");
        settle();
        return ask(cmd("prefs"))["prefs"];
    }

  private:
    Running_slot& game_;
};
inline Json dump(const std::string& path) {
    return cmd("dump", {{"path", path}, {"depth", 0}});
}
inline std::string text_of(const Json& reply) {
    if (!reply.contains("object")) return "<" + reply.dump() + ">";
    return reply["object"]["text"]["text"].get<std::string>();
}

const std::string kScreen = "Canvas/game_screen/";
const std::string kAmount = kScreen + "stats/panel_amount/txt_amount";
const std::string kTitle = kScreen + "msg_board/txt_msg_title";
const std::string kTip = kScreen + "msg_board/txt_msg_tip";

class GameE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        work = fs::temp_directory_path() /
               ("slot_e2e_" + std::to_string(getpid()) + "_" + info->name());
        fs::remove_all(work);
        data = work / "data";
        fs::create_directories(data);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(work);
    }
    // --online: on a machine without a network the lost-connection message
    // would lie over the screen.
    std::vector<std::string> game_args(const std::string& seed = "7") {
        return {"--headless", "--automation", "--mute",           "--seed",       seed,
                "--data-dir", data.string(),  "--screenshot-dir", SLOT_SHOTS_DIR, "--online"};
    }
    fs::path work, data;
};

// A spin from the idle screen: the bet goes, the reels run, the board is
// evaluated and every winning line credited.
inline std::vector<Json> spin_commands() {
    return {cmd("advance", {{"seconds", 1.5}, {"step", 1.0 / 60}}),
            dump(kAmount),
            cmd("tap", {{"path", kScreen + "spin_row/btn_spin"}}),
            dump(kAmount),
            cmd("advance", {{"seconds", 12}, {"step", 1.0 / 60}}),
            dump(kAmount),
            dump(kTitle),
            dump(kTip),
            cmd("prefs")};
}

}  // namespace
