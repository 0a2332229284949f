// Two players on one standalone `docstore`, each in a game of their own: both
// register, sign in and are ranked, and each sees the other's profile from
// the ranking without the other's e-mail or phone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "e2e_fixture.hpp"

namespace {

// The first three prefixes end in a slash because a child's path is appended directly. The last
// one has none, since it is dumped as an object itself and the row's path adds its own slash.
const std::string kForm = "Canvas/box_user_form/panel/body/obj_list/area_list_contain/";
const std::string kLoginPanel = "Canvas/Tavrik Window/panel/";
const std::string kProfile = "Canvas/box_user_profile/panel/body/obj_list/area_list_contain/";
const std::string kRankRows = "Canvas/box_top_player/panel/body/obj_list/area_list_contain";

// The standalone server with an administrator's and a client's token file,
// stopped when it goes.
class Standalone_docstore {
  public:
    // Writes both token files, starts the server and waits until it has printed its port. A
    // constructor has no result to return, so failure shows in `port`: it stays 0 when the pipe,
    // the spawn or the wait for the first line fails, and the test must check it before using
    // `url()`.
    Standalone_docstore(const fs::path& dir, const std::string& admin, const std::string& client) {
        fs::create_directories(dir);
        admin_file_ = dir / "admin.token";
        client_file = dir / "client.token";
        store = dir / "store.sqlite";
        for (const auto& [file, token] : {std::pair{admin_file_, admin}, {client_file, client}}) {
            std::ofstream(file) << token << "\n";
            ::chmod(file.c_str(), 0600);
        }
        // Port 0 lets the system pick a free port, so runs side by side do not collide; the real
        // number has to be read back from the server's output.
        std::vector<std::string> args = {DOCSTORE_EXE,
                                         "--port",
                                         "0",
                                         "--data",
                                         store.string(),
                                         "--seed",
                                         DOCSTORE_DEMO_SEED,
                                         "--token-file",
                                         admin_file_.string(),
                                         "--client-token-file",
                                         client_file.string(),
                                         "--outbox",
                                         (dir / "outbox.jsonl").string()};
        // These pointers go into the strings of `args`, so `args` must stay alive and unchanged
        // until the spawn. The closing null marks the end of the array.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        // With close-on-exec neither pipe end leaks into a spawned program. The server still gets
        // its output, because the copy made on descriptor 1 by the adddup2 action does not inherit
        // that flag.
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, (dir / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn returns an error number and may leave the pid undefined. Setting -1 keeps
        // the loop below from waiting and `stop()` from signalling a process that is not ours.
        if (posix_spawn(&pid_, DOCSTORE_EXE, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent has to give up its write end, or a server that dies early would never produce
        // end of file on the pipe and the loop would run to its deadline.
        close(out[1]);
        // The bound port, on the first line of its output.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Output may arrive in pieces, so it is gathered until a newline shows up. Each poll waits
        // at most 200 ms, which lets the 30-second deadline be checked again even when the server
        // is silent.
        while (pid_ > 0 && line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char c[64];
            const ssize_t n = read(out[0], c, sizeof c);
            if (n <= 0) break;
            line.append(c, static_cast<std::size_t>(n));
        }
        close(out[0]);
        port = std::atoi(line.c_str());
    }
    ~Standalone_docstore() { stop(); }
    // May be called twice: the test calls it before reading the store, and the destructor then
    // finds pid -1 and does nothing. waitpid blocks until the server has really exited and also
    // reaps it.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

    int port = 0;
    fs::path client_file, store;

  private:
    fs::path admin_file_;
    pid_t pid_ = -1;
};

struct Player_info {
    std::string name, email, phone, password;
};

// Steps for playing through the interface, each taking up the screen where the one before left it:
// sign-in first, then a win, then the ranking. They are static where they need only the driver, so
// the same code serves both games.
class SharedServerE2E : public GameE2E {
  protected:
    // Seeds of their own: the same seed would give both the same account id.
    std::vector<std::string> args_on(const Standalone_docstore& server, const fs::path& dir,
                                     const std::string& seed) {
        return {"--headless",
                "--automation",
                "--mute",
                "--seed",
                seed,
                "--data-dir",
                dir.string(),
                "--online",
                "--docstore-url",
                server.url(),
                "--docstore-token-file",
                server.client_file.string()};
    }

    // Registers through the form, with a phone number, then signs in.
    static Json register_and_sign_in(Slot_driver& d, const Player_info& p) {
        d.advance(1.5);
        d.tap(kScreen + "top_bar/btn_user");
        d.advance(0.3);
        d.tap(kLoginPanel + "buttons/btn_show_register");
        d.advance(0.3);
        d.type(kForm + "item_name/inp_val", p.name);
        d.type(kForm + "item_email/inp_val", p.email);
        d.type(kForm + "item_phone/inp_val", p.phone);
        d.type(kForm + "item_password/inp_val", p.password);
        d.type(kForm + "item_rep_password/inp_val", p.password);
        // Advanced mode, and "Do not share information": the second option
        // of the status list, picked as a player clicks it.
        d.tap("Canvas/box_user_form/panel/header/area_btn_header/btn_model_advanced");
        d.advance(0.3);
        const std::string status = kForm + "user_info_status/dropdown_val";
        // Scrolling moves the controls, so the rectangle must be read only after this and the
        // short wait, or the clicks would land in the wrong place.
        d.ask(cmd("scroll", {{"path", "Canvas/box_user_form/panel/body/obj_list"}, {"to", 0}}));
        d.advance(0.2);
        const Json rect = d.ask(dump(status))["object"]["rect"];
        // The rectangle is x, y, width, height with y at the lower edge and growing upwards. For y
        // = 300 and h = 40 the first click is at 320, the control's middle. The list's first row
        // then spans 292 to 252 and the second 252 to 212, so 300 - 8 - 60 = 232 hits the middle
        // of the second.
        if (rect.is_array() && rect.size() == 4) {
            const double x = rect[0].get<double>() + rect[2].get<double>() / 2;
            const double y = rect[1].get<double>(), h = rect[3].get<double>();
            d.ask(cmd("click", {{"x", x}, {"y", y + h / 2}}));
            d.advance(0.2);
            // The list opens below: its rows as high as the control, after a margin.
            d.ask(cmd("click", {{"x", x}, {"y", y - 8 - 1.5 * h}}));
            d.advance(0.2);
        }
        // Options count from 0, so 1 is the second. This also catches a missing rectangle, for
        // which the clicks above are skipped.
        EXPECT_EQ(d.ask(dump(status))["object"]["dropdown"]["value"], 1) << d.ask(dump(status));
        d.tap(kForm + "panel_btn/btn_done");
        d.settle();
        d.ask(cmd("key", {{"name", "Escape"}}));  // the message about the account
        d.advance(0.3);
        d.type(kLoginPanel + "username/field", p.email);
        d.type(kLoginPanel + "password/field", p.password);
        d.tap(kLoginPanel + "buttons/btn_user_login");
        d.settle();
        const Json prefs = d.ask(cmd("prefs"))["prefs"];
        d.ask(cmd("key", {{"name", "Escape"}}));  // the own profile
        d.advance(0.3);
        return prefs;
    }

    // Spins until the highest win grows, which reports it to the ranking.
    static int win_once(Slot_driver& d) {
        // Starts from a fresh data directory, where the value is absent and reads as 0. The first
        // spin that leaves it above 0 ends the loop; 0 after 40 spins means no win, and the caller
        // fails on it.
        int highest = 0;
        for (int spin = 0; spin < 40 && highest == 0; ++spin) {
            d.tap(kScreen + "spin_row/btn_spin");
            d.advance(12);
            d.settle();
            highest = d.ask(cmd("prefs"))["prefs"].value("scores_highest_wins_val", 0);
        }
        d.advance(0.5);
        d.settle();
        return highest;
    }

    // Opens the ranking and the profile of the row named `name`; the
    // profile's dump, or null when no row has that name.
    static Json open_profile_from_ranking(Slot_driver& d, const std::string& name) {
        d.tap(kScreen + "small_buttons/btn_rank");
        d.settle();
        d.advance(0.3);
        d.settle();
        // Depth 2 reaches the rows and their direct parts, which is where the name text is looked
        // for.
        const Json list = d.ask(cmd("dump", {{"path", kRankRows}, {"depth", 2}}));
        std::string row_path;
        std::map<std::string, int> seen;
        for (const Json& row : list["object"].value("children", Json::array())) {
            const std::string row_name = row.value("name", "");
            // Rows can share an object name, so a path needs an index among its namesakes. The
            // count before the increment is that index: the third row of one name gets "[2]".
            const int k = seen[row_name]++;
            for (const Json& part : row.value("children", Json::array())) {
                if (part.value("name", "") == "txt_user_name" &&
                    part["text"].value("text", "") == name) {
                    row_path = kRankRows + "/" + row_name + "[" + std::to_string(k) + "]";
                }
            }
        }
        if (row_path.empty()) return nullptr;
        d.tap(row_path);
        d.settle();
        d.advance(0.3);
        return d.ask(cmd("dump", {{"path", "Canvas/box_user_profile"}, {"depth", 12}}));
    }
};

TEST_F(SharedServerE2E, TwoPlayersOnOneServerAreRankedAndSeeEachOthersProfileWithoutContacts) {
    // Declared before the games, so it is destroyed after them and outlives both if an assertion
    // ends the test early.
    Standalone_docstore server(work / "docstore", "admin-token-5a1f9e", "client-token-77b03c");
    ASSERT_GT(server.port, 0);
    const Player_info players[] = {
        {"Alice Shared", "alice@example.org", "0911222333", "alice long pass 1"},
        {"Bruno Shared", "bruno@example.org", "0944555666", "bruno long pass 2"},
    };
    Running_slot game_a(work / "a", args_on(server, work / "data_a", "21"));
    Running_slot game_b(work / "b", args_on(server, work / "data_b", "22"));
    ASSERT_TRUE(game_a.started());
    ASSERT_TRUE(game_b.started());
    Slot_driver a(game_a), b(game_b);
    Slot_driver* drivers[] = {&a, &b};
    std::string ids[2];
    // Both players must have won before either looks, since the first one searches the ranking for
    // the second.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(players[i].name);
        const Json prefs = register_and_sign_in(*drivers[i], players[i]);
        ASSERT_TRUE(prefs.contains("id_user_login")) << prefs.dump();
        ids[i] = prefs["id_user_login"].get<std::string>();
        // The device keeps the session, never the password.
        EXPECT_FALSE(prefs.value("session_user_login", "").empty());
        EXPECT_EQ(prefs.dump().find(players[i].password), std::string::npos);
        ASSERT_GT(win_once(*drivers[i]), 0) << "no win in 40 spins";
    }
    for (int i = 0; i < 2; ++i) {
        const Player_info& other = players[1 - i];
        SCOPED_TRACE(players[i].name + " looks at " + other.name);
        const Json profile = open_profile_from_ranking(*drivers[i], other.name);
        ASSERT_TRUE(profile.is_object()) << "no ranking row of " << other.name;
        // Proves that the open profile is the other player's; without it, the missing contact rows
        // below could simply mean that no profile was showing.
        EXPECT_EQ(text_of(drivers[i]->ask(dump(kProfile + "info_name/txt_tip"))), other.name);
        EXPECT_FALSE(drivers[i]->ask(dump(kProfile + "info_email")).value("ok", false));
        EXPECT_FALSE(drivers[i]->ask(dump(kProfile + "info_phone")).value("ok", false));
        for (const std::string& secret : {other.email, other.phone}) {
            EXPECT_EQ(profile.dump().find(secret), std::string::npos) << secret;
        }
    }
    for (Slot_driver* d : drivers) EXPECT_TRUE(d->ask(cmd("quit")).value("ok", false));
    EXPECT_EQ(game_a.finish(), 0) << game_a.err();
    EXPECT_EQ(game_b.finish(), 0) << game_b.err();
    // The server must have exited before its data file is opened here, so that only one process
    // works on the store and its last writes are done.
    server.stop();

    // On the server: one ranking entry each, and no password in any record.
    docstore::Options opts;
    opts.data_file = server.store.string();
    std::string error;
    auto store = docstore::Service::open(opts, error);
    ASSERT_TRUE(store) << error;
    docstore::Request rq;
    rq.method = "GET";
    rq.path = "/v1/projects/oylyscvghio/databases/(default)/documents/user-en";
    const std::string users = store->handle(rq).text();
    // The quotes match a field called exactly that; the loop after it looks for the password
    // values themselves, under whatever field.
    EXPECT_EQ(users.find("\"password\""), std::string::npos) << users;
    for (const Player_info& p : players) EXPECT_EQ(users.find(p.password), std::string::npos);
    rq.path = "/v1/projects/oylyscvghio/databases/(default)/documents/app";
    const std::string apps = store->handle(rq).text();
    for (const std::string& id : ids) {
        // Counts the id with its quotes, so an id that is part of a longer string does not count.
        // 0 would mean the player was not ranked, 2 that a second entry was made.
        std::size_t n = 0;
        for (auto at = apps.find("\"" + id + "\""); at != std::string::npos;
             at = apps.find("\"" + id + "\"", at + 1)) {
            ++n;
        }
        EXPECT_EQ(n, 1u) << id;
    }
}

}  // namespace
