// The balance survives the game being killed at any moment: the real `slot`
// executable plays a stream of spins and is killed with SIGKILL at random
// points (before, during and after the reels turn, during the win display).
// Every time, the stored balance is 1000 less the stake of every spin that
// started plus the win of every spin that was evaluated, and the next start
// shows it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/json.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using engine::Json;

const std::string kScreen = "Canvas/game_screen/";

// The game running under automation, one command answered at a time.
class Live_Game {
  public:
    explicit Live_Game(const fs::path& data) {
        int to_game[2], from_game[2];
        if (pipe(to_game) != 0 || pipe(from_game) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, to_game[0], 0);
        posix_spawn_file_actions_adddup2(&fa, from_game[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 01 /*O_WRONLY*/, 0);
        posix_spawn_file_actions_addclose(&fa, to_game[1]);
        posix_spawn_file_actions_addclose(&fa, from_game[0]);
        // --online: a machine without a network would lay the lost-connection
        // message over the screen.
        std::vector<std::string> args = {SLOT_EXE,     "--headless",  "--automation",
                                         "--mute",     "--seed",      "5",
                                         "--data-dir", data.string(), "--online"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, SLOT_EXE, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(to_game[0]);
        close(from_game[1]);
        in_ = fdopen(to_game[1], "w");
        out_ = fdopen(from_game[0], "r");
    }
    ~Live_Game() {
        kill9();
        if (in_) std::fclose(in_);
        if (out_) std::fclose(out_);
    }
    bool running() const { return pid_ > 0 && in_ && out_; }

    Json send(const Json& command) {
        if (!running()) return {};
        std::fputs((command.dump() + "\n").c_str(), in_);
        std::fflush(in_);
        std::string line;
        for (int c; (c = std::fgetc(out_)) != EOF && c != '\n';) line += static_cast<char>(c);
        return engine::parse_json(line);
    }
    std::string text(const std::string& path) {
        const Json r = send({{"cmd", "dump"}, {"path", kScreen + path}, {"depth", 0}});
        if (!r.contains("object")) return "";
        return r["object"]["text"]["text"].get<std::string>();
    }
    // The stored balance, or -1 when none is stored.
    long long stored_amount() {
        const Json r = send({{"cmd", "prefs"}});
        if (!r.contains("prefs") || !r["prefs"].contains("amount")) return -1;
        return r["prefs"]["amount"].get<long long>();
    }
    void kill9() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

// What the player saw happen, read off the screen after every command.
struct Ledger {
    long long balance = 1000;  // what the store must hold
    int spins_seen = 0;
    bool evaluated = true;  // the last started spin has been evaluated

    void observe(Live_Game& g) {
        const int spins = std::stoi(g.text("stats/panel_spins/txt_count_spin"));
        if (spins > spins_seen) {
            balance -= 10LL * (spins - spins_seen);
            spins_seen = spins;
            evaluated = false;
        }
        if (!evaluated && g.text("msg_board/txt_msg_title") == "Get Rewards") {
            balance += std::stoll(g.text("spin_row/panel_win/txt_recent_wins_val"));
            evaluated = true;
        }
    }
};

TEST(BalanceKill, StoredBalanceMatchesStartedAndEvaluatedSpinsAfterEveryKill) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const fs::path data = fs::temp_directory_path() / ("slot_kill_" + std::to_string(getpid()));
    fs::remove_all(data);
    fs::create_directories(data);

    std::mt19937 rng(20261224);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    Ledger ledger;
    int kills_during_spin = 0, kills_during_display = 0, kills_at_rest = 0;
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Live_Game game(data);
        ASSERT_TRUE(game.running());
        ASSERT_TRUE(game.send({{"cmd", "advance"}, {"seconds", 1.0}}).value("ok", false));
        // Restarting shows the stored balance.
        ASSERT_EQ(game.stored_amount() < 0 ? 1000 : game.stored_amount(), ledger.balance);
        EXPECT_EQ(game.text("stats/panel_amount/txt_amount"), std::to_string(ledger.balance));
        ledger.spins_seen = 0;  // the spin counter starts again with each run

        auto tap_spin = [&] {
            game.send({{"cmd", "tap"}, {"path", kScreen + "spin_row/btn_spin"}});
            ledger.observe(game);
        };
        auto advance = [&](double seconds) {
            game.send({{"cmd", "advance"}, {"seconds", seconds}, {"step", 1.0 / 60}});
            ledger.observe(game);
        };
        auto label_behind = [&] {
            return game.text("stats/panel_amount/txt_amount") != std::to_string(ledger.balance);
        };
        const int warm_up = std::uniform_int_distribution<int>(0, 2)(rng);
        for (int k = 0; k < warm_up; ++k) {
            tap_spin();
            advance(uniform(0.05, 7.0));
        }
        switch (round % 3) {
            case 0:  // while the reels turn
                advance(8);
                tap_spin();
                advance(uniform(0.02, 2.2));  // the last reel stops after 2.3 s
                ASSERT_FALSE(ledger.evaluated);
                ++kills_during_spin;
                break;
            case 1: {  // while a win is being counted up
                bool showing = false;
                for (int tries = 0; tries < 25 && !showing; ++tries) {
                    advance(8);
                    tap_spin();
                    while (!ledger.evaluated) advance(0.1);
                    advance(uniform(0.0, 0.7));
                    showing = label_behind();
                }
                ASSERT_TRUE(showing) << "no winning spin in 25";
                ++kills_during_display;
                break;
            }
            default:  // at rest, between spins
                advance(8);
                ++kills_at_rest;
                break;
        }
        game.kill9();
    }
    // The check itself: the next start (the top of a round) compared the
    // store with the ledger; once more for the last kill.
    Live_Game last(data);
    ASSERT_TRUE(last.running());
    last.send({{"cmd", "advance"}, {"seconds", 0.5}});
    EXPECT_EQ(last.stored_amount(), ledger.balance);
    EXPECT_EQ(kills_during_spin + kills_during_display + kills_at_rest, 15);
    last.kill9();
    if (!::testing::Test::HasFailure()) fs::remove_all(data);
}

}  // namespace
