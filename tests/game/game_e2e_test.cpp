// The real `slot` executable, headless, driven through its automation
// interface: a spin with a fixed seed, stored settings across runs, damaged
// settings, bad flags, screenshots and the layout check in both orientations.
#include <gtest/gtest.h>

#include "e2e_fixture.hpp"

namespace {

// The replies are read by position, so this test depends on the order of the commands that
// spin_commands() returns: 1 is the balance before the spin, 3 the balance with the bet taken, 5
// the balance after the result, 6 and 7 the result's title and tip, 8 the stored settings. A
// command inserted in that helper shifts these positions here, and also in the next test, which
// reads reply 8.
TEST_F(GameE2E, SpinWithAFixedSeedCreditsAndStoresTheBalance) {
    std::vector<Json> commands = spin_commands();
    // Quit is appended last, so the positions of the earlier replies stay as they are and the
    // program ends by itself with exit code 0.
    commands.push_back(cmd("quit"));
    const Slot_run a = run_slot(work / "a", game_args(), commands);
    ASSERT_EQ(a.exit_code, 0) << a.err;
    // The count is asserted before a reply is indexed: reading past the end of the vector is
    // undefined behaviour, so a run that broke off early has to stop the test here, with its
    // output printed.
    ASSERT_EQ(a.replies.size(), commands.size()) << a.out << a.err;
    // With false as the default, a reply that carries no "ok" at all counts as a failure too.
    for (const auto& r : a.replies) EXPECT_TRUE(r.value("ok", false)) << r.dump();

    EXPECT_EQ(text_of(a.replies[1]), "1000");
    EXPECT_EQ(text_of(a.replies[3]), "990");  // the bet is taken at once
    EXPECT_EQ(text_of(a.replies[6]), "Get Rewards");
    const std::string tip = text_of(a.replies[7]);
    const int balance = std::stoi(text_of(a.replies[5]));
    // A spin has two legal outcomes, and the tip tells which one the seed gave. Without a win the
    // balance stays at 1000 - 10 = 990; with a win the amount in the tip is added to those 990.
    // The test therefore holds for whatever seed game_args() passes by default.
    if (tip == "Very sorry this bonus round you do not score!") {
        EXPECT_EQ(balance, 990);
    } else {
        // The plus sign is checked first because the amount is then parsed from the second
        // character on. stoi stops at the first character that is not a digit, so a tip starting
        // with "+40 " yields 40 and the expected balance is 990 + 40 = 1030.
        ASSERT_EQ(tip.front(), '+') << tip;
        EXPECT_NE(tip.find(" Line)"), std::string::npos) << tip;
        EXPECT_EQ(balance, 990 + std::stoi(tip.substr(1))) << tip;
    }
    // The stored balance has to equal the one on the screen; it is kept as a number, so it is
    // compared with the parsed integer and not with the text.
    EXPECT_EQ(a.replies[8]["prefs"]["amount"], balance);

    // The same seed plays the same spin.
    fs::remove_all(data);
    // The data folder is emptied before the second run. Otherwise that run would start from the
    // balance stored by the first one, and the two balances could differ although the spins were
    // the same.
    fs::create_directories(data);
    const Slot_run b = run_slot(work / "b", game_args(), commands);
    ASSERT_EQ(b.replies.size(), commands.size()) << b.err;
    EXPECT_EQ(text_of(b.replies[7]), tip);
    EXPECT_EQ(text_of(b.replies[5]), text_of(a.replies[5]));
}

// Two runs share one data folder. The second has another seed and makes no spin, so the balance it
// shows has to come from the stored settings and cannot be the result of a new game.
TEST_F(GameE2E, StoredSettingsCarryOverToTheNextStart) {
    std::vector<Json> first = spin_commands();
    first.push_back(cmd("quit"));
    const Slot_run a = run_slot(work / "a", game_args("11"), first);
    ASSERT_EQ(a.replies.size(), first.size()) << a.err;
    // The figure is taken from the settings dump of the first run and not from its screen, because
    // the stored value is what the next start reads.
    const int stored = a.replies[8]["prefs"]["amount"].get<int>();
    EXPECT_TRUE(fs::exists(data / "prefs.sqlite"));
    EXPECT_TRUE(fs::exists(data / "docstore.sqlite"));

    const Slot_run b = run_slot(work / "b", game_args("12"),
                                {cmd("advance", {{"seconds", 0.5}}), dump(kAmount), cmd("quit")});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    ASSERT_EQ(b.replies.size(), 3u) << b.err;
    // A stored balance of zero or less is expected to give way to the starting 1000. One spin at a
    // bet of 10 leaves at least 990, so in this run the stored figure itself is expected.
    EXPECT_EQ(text_of(b.replies[1]), std::to_string(stored > 0 ? stored : 1000));
}

TEST_F(GameE2E, DamagedSettingsAreKeptAsideAndTheGameStartsFresh) {
    // SQLite accepts an empty file as a new database, so the file needs content that cannot pass
    // for a database header. The readable first line does that, and the 4096 bytes after it make a
    // loss or a cut of the old content visible in the comparison further down.
    const std::string garbage = "this is not a settings store\n" + std::string(4096, '\x7f');
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // whole content is on disk before the game starts. Binary mode keeps the bytes exactly as they
    // are in garbage.
    std::ofstream(data / "prefs.sqlite", std::ios::binary) << garbage;
    const Slot_run r = run_slot(
        work / "r", game_args(),
        {cmd("advance", {{"seconds", 0.5}}), dump(kAmount),
         cmd("tap", {{"path", kScreen + "spin_row/btn_spin"}}), cmd("prefs"), cmd("quit")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.replies.size(), 5u) << r.err;
    EXPECT_EQ(text_of(r.replies[1]), "1000");
    // The player's settings are replaced here, so a silent restart is not enough: the log has to
    // mention it.
    EXPECT_NE(r.err.find("fresh settings"), std::string::npos) << r.err;

    std::vector<fs::path> kept;
    // The name of the kept file has an ending that the test does not know in advance, so the
    // folder is searched by prefix. One start on a damaged store must leave one such file, no
    // more.
    for (const auto& e : fs::directory_iterator(data)) {
        if (e.path().filename().string().starts_with("prefs.sqlite.corrupt-")) {
            kept.push_back(e.path());
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]), garbage);  // nothing of it lost
    // A new store stands under the usual name next to the file kept aside, so the next start finds
    // valid settings.
    EXPECT_TRUE(fs::exists(data / "prefs.sqlite"));
}

// The copies have to overlap in time, which run_slot cannot do since it returns the result of a
// finished run. Running_slot keeps the first process alive and answers one command at a time while
// the second is started on the same data folder.
TEST_F(GameE2E, ASecondCopyOnTheSameDataFolderStopsAndTheFirstKeepsItsBalance) {
    Running_slot first(work / "first", game_args("5"));
    ASSERT_TRUE(first.started());
    // With steps of 1/60 s the first advance covers 90 steps and the last one 720, long enough for
    // the spin to end and its balance to be stored before the settings are read.
    for (const Json& c : {cmd("advance", {{"seconds", 1.5}, {"step", 1.0 / 60}}),
                          cmd("tap", {{"path", kScreen + "spin_row/btn_spin"}}),
                          cmd("advance", {{"seconds", 12}, {"step", 1.0 / 60}})}) {
        // The type is tested before "ok" is read, because value() throws on a reply that is not a
        // JSON object, for example when the process has gone away.
        const Json reply = first.ask(c);
        ASSERT_TRUE(reply.is_object() && reply.value("ok", false)) << reply.dump() << first.err();
    }
    const Json stored = first.ask(cmd("prefs"));
    ASSERT_TRUE(stored.contains("prefs")) << stored.dump();
    const int balance = stored["prefs"]["amount"].get<int>();

    // The second copy would spin and store a balance of its own.
    std::vector<Json> commands = spin_commands();
    commands.push_back(cmd("quit"));
    const Slot_run second = run_slot(work / "second", game_args("6"), commands);
    // The busy folder has an exit code of its own: 1 here, while bad flags and an unreadable key
    // file end with 2 in the tests below.
    EXPECT_EQ(second.exit_code, 1) << second.err;
    EXPECT_NE(second.err.find("the game is already running with the data folder"),
              std::string::npos)
        << second.err;
    // No reply at all means that the second copy stopped before it carried out a command, so its
    // spin never reached the shared settings.
    EXPECT_TRUE(second.replies.empty()) << second.out;

    // Both the stored balance and the one on the screen are compared: the first would reveal a
    // write by the second copy, the second a game that was disturbed while it ran.
    EXPECT_EQ(first.ask(cmd("prefs"))["prefs"]["amount"], balance);
    EXPECT_EQ(text_of(first.ask(dump(kAmount))), std::to_string(balance));
    EXPECT_TRUE(first.ask(cmd("quit")).value("ok", false));
    // The first process has to be gone before the third one starts, as the folder stays taken
    // while it lives. finish() gives its exit code, so a crash on the way out shows up as well.
    EXPECT_EQ(first.finish(), 0) << first.err();

    // Once the first has gone, the folder is free and holds the first one's balance.
    const Slot_run third =
        run_slot(work / "third", game_args("7"),
                 {cmd("advance", {{"seconds", 0.5}}), dump(kAmount), cmd("quit")});
    ASSERT_EQ(third.exit_code, 0) << third.err;
    ASSERT_EQ(third.replies.size(), 3u) << third.err;
    EXPECT_EQ(text_of(third.replies[1]), std::to_string(balance));
}

// On Linux /proc/<pid>/cmdline holds the arguments of a process separated by zero bytes. They are
// turned into spaces so that the text prints as one readable line in a failure message; the
// searches for single arguments work the same on it.
std::string cmdline_of(pid_t pid) {
    std::string s = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(s.begin(), s.end(), '\0', ' ');
    return s;
}

// Other local users can read any process's arguments; the key must not be among them.
TEST_F(GameE2E, TheApiKeyFromAFileOrTheEnvironmentStaysOutOfTheArguments) {
    // The process id makes the key different from run to run, so a match in the arguments or in
    // the log can hardly stem from anything but this test.
    const std::string key = "k3y-" + std::to_string(getpid()) + "-never-in-argv";
    // The file ends with a line break, as a text editor would leave it. The searches below use the
    // key without it, so they find the key whether or not the break was stripped.
    std::ofstream(work / "key.txt") << key << "\n";
    // One round per source. Each sets up its own source and leaves the other out, so that a leak
    // can be traced to the way the key came in; the trace text names the round in a failure.
    for (bool from_file : {true, false}) {
        SCOPED_TRACE(from_file ? "file" : "environment");
        std::vector<std::string> args = game_args();
        if (from_file) {
            args.push_back("--api-key-file");
            args.push_back((work / "key.txt").string());
            // A variable set outside the test, or left over, would give the game a second source
            // for the key, and the file round would no longer test the file.
            unsetenv("SLOT_DOCSTORE_API_KEY");
        } else {
            // The variable is set in the test's own environment, which a child process inherits.
            // The last argument 1 overwrites a value that may already be there.
            setenv("SLOT_DOCSTORE_API_KEY", key.c_str(), 1);
        }
        Running_slot game(work / (from_file ? "file" : "env"), args);
        ASSERT_TRUE(game.started());
        // An answered command shows that the executable itself is up and running, so the arguments
        // read next are those of the game.
        ASSERT_TRUE(game.ask(cmd("advance", {{"seconds", 0.2}})).value("ok", false)) << game.err();
        const std::string cmdline = cmdline_of(game.pid());
        // This guards the check after it: an empty or wrong command line would also be free of the
        // key. Finding a flag that is known to be passed proves that the right text was read.
        EXPECT_NE(cmdline.find("--headless"), std::string::npos) << cmdline;
        EXPECT_EQ(cmdline.find(key), std::string::npos) << cmdline;
        // The path of the key file may be visible, the content may not. In the file round
        // "key.txt" has to be among the arguments, in the environment round it must not be.
        EXPECT_EQ(from_file, cmdline.find("key.txt") != std::string::npos) << cmdline;
        EXPECT_TRUE(game.ask(cmd("quit")).value("ok", false));
        EXPECT_EQ(game.finish(), 0) << game.err();
        EXPECT_EQ(game.err().find(key), std::string::npos);  // nor in the log
    }
    // The environment belongs to the whole test process, so the variable is removed for the run
    // below and for the tests that follow.
    unsetenv("SLOT_DOCSTORE_API_KEY");

    // A key file that cannot be read stops the game before it starts, saying which.
    std::vector<std::string> args = game_args();
    args.push_back("--api-key-file");
    args.push_back((work / "missing.txt").string());
    // The list holds nothing but quit: the game is expected to stop before it reads a command,
    // which the empty list of replies confirms, and the quit would end it if it did start.
    const Slot_run r = run_slot(work / "missing", args, {cmd("quit")});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("cannot read --api-key-file " + (work / "missing.txt").string()),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.replies.empty());
}

TEST_F(GameE2E, BadFlagsAreRefusedWithAMessage) {
    const fs::path cameras = work / "cameras.json";
    // A width of 5 lies below the accepted range of 16 to 2048. The expected message counts
    // cameras from 1, so the first entry of the list is "camera 1".
    std::ofstream(cameras) << R"({"cameras": [{"name": "Rear", "width": 5}]})";
    // One bad command line and a piece of the message it must produce. A piece is enough: most
    // cases check that the message names the offending flag, the last ones also what is wrong with
    // it.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--headless", "--seed", "seven"}, "--seed"},
        {{"--headless", "--docstore-url", "ftp://example.org"}, "--docstore-url"},
        {{"--headless", "--project-id", "a/b"}, "--project-id"},
        {{"--headless", "--api-key"}, "--api-key"},
        {{"--headless", "--sound-volume", "3"}, "--sound-volume"},
        {{"--headless", "--width", "-5"}, "--width"},
        {{"--headless", "--location-settings", "/nonexistent/where.json"},
         "cannot read --location-settings"},
        {{"--headless", "--camera-settings", "/nonexistent/cameras.json"},
         "cannot read --camera-settings"},
        {{"--headless", "--camera-settings", cameras.string()},
         "camera 1: \"width\" takes a whole number from 16 to 2048"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = c.args;
        // The data folder is added after the arguments of the case, so that the check for a
        // missing prefs.sqlite looks where the game would have written it. As a result the bare
        // --api-key is followed by another flag and not by the end of the line.
        args.push_back("--data-dir");
        args.push_back(data.string());
        // No commands are sent. A refused flag has to end the program without help from the
        // automation side.
        const Slot_run r = run_slot(work / "flags", args, {});
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(data / "prefs.sqlite"));  // nothing started
    }
}

// Not blank: many colours, and not one of them covering almost everything.
void expect_picture(const fs::path& file, int w, int h) {
    // The fatal checks return from this helper and not from the test that called it, so the
    // remaining pictures are still examined after one fails. They also are the reason why the
    // helper returns void, which the framework demands.
    ASSERT_TRUE(fs::exists(file)) << file;
    const auto img = engine::decode_image(read_file(file));
    ASSERT_TRUE(img) << file;
    EXPECT_EQ(img->width, w);
    EXPECT_EQ(img->height, h);
    std::set<std::uint32_t> colours;
    // Every fourth pixel in both directions is enough for a count of colours: a 720 x 1280 picture
    // gives 180 x 320 = 57,600 samples instead of 921,600.
    for (int y = 0; y < img->height; y += 4) {
        for (int x = 0; x < img->width; x += 4) {
            const auto c = img->get(x, y);
            // The lowest three bits of each channel are dropped, so tiny differences do not count
            // as new colours, and the remaining 3 x 5 bits are packed into one number. Example:
            // (214, 51, 132) becomes 26, 6, 16 and thus 26 * 1024 + 6 * 32 + 16 = 26,832.
            colours.insert((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
        }
    }
    // Of 32,768 possible reduced colours more than 200 have to occur. A blank picture gives 1, and
    // a few flat areas give a handful, so both fail.
    EXPECT_GT(colours.size(), 200u) << file;
}

TEST_F(GameE2E, ScreenshotsAndLayoutCheckInBothOrientations) {
    // The replies come back in this order, and the checks below address them by position: 2, 10
    // and 13 are the layout checks, 7 is the resize to landscape. The second picture is taken 0.6
    // s after the spin was tapped, to catch the screen in motion.
    const std::vector<Json> commands = {cmd("advance", {{"seconds", 1.5}, {"step", 1.0 / 60}}),
                                        cmd("screenshot", {{"file", "game_portrait.png"}}),
                                        cmd("layout_check", {{"path", "Canvas/game_screen"}}),
                                        cmd("tap", {{"path", kScreen + "spin_row/btn_spin"}}),
                                        cmd("advance", {{"seconds", 0.6}, {"step", 1.0 / 60}}),
                                        cmd("screenshot", {{"file", "game_portrait_spinning.png"}}),
                                        cmd("advance", {{"seconds", 8}, {"step", 1.0 / 60}}),
                                        cmd("resize", {{"width", 1280}, {"height", 720}}),
                                        cmd("advance", {{"seconds", 0.5}, {"step", 1.0 / 60}}),
                                        cmd("screenshot", {{"file", "game_landscape.png"}}),
                                        cmd("layout_check", {{"path", "Canvas/game_screen"}}),
                                        cmd("resize", {{"width", 720}, {"height", 1280}}),
                                        cmd("advance", {{"seconds", 0.2}}),
                                        cmd("layout_check", {{"path", "Canvas/game_screen"}}),
                                        cmd("quit")};
    // The commands give bare file names; the pictures are looked up in this folder afterwards, so
    // it has to exist before the game starts to write them.
    fs::create_directories(SLOT_SHOTS_DIR);
    const Slot_run r = run_slot(work / "r", game_args("3"), commands);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.replies.size(), commands.size()) << r.out << r.err;
    for (const auto& reply : r.replies) EXPECT_TRUE(reply.value("ok", false)) << reply.dump();

    // The reply to a resize reports the new screen size, which proves that the landscape picture
    // and check that follow were made in landscape.
    EXPECT_EQ(r.replies[7]["screen"], Json::array({1280, 720}));
    // The layout is checked in portrait, in landscape and in portrait again. The third check would
    // catch positions or sizes that a turn to landscape leaves behind.
    for (int i : {2, 10, 13}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.replies[i]["problems"], 0) << r.replies[i].dump(2);
    }
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "game_portrait.png", 720, 1280);
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "game_portrait_spinning.png", 720, 1280);
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "game_landscape.png", 1280, 720);
}

// Balances and records of any length sit on one line in their panels.
TEST_F(GameE2E, TenDigitFiguresFitTheirPanels) {
    {
        // The store is opened in a block of its own, so that it is released before the game opens
        // the same file.
        auto prefs = engine::make_sqlite_prefs(data / "prefs.sqlite");
        // This is the largest value of a signed 32-bit integer and has ten digits. The record
        // below is a little smaller, also with ten digits, so the two can be told apart on the
        // screen. No spin is played, as the test is about showing the figures and not about adding
        // to them.
        prefs->set_int("amount", 2147483647);
        prefs->set_int("scores_highest_wins_val", 2147483600);
    }
    const std::vector<Json> commands = {cmd("advance", {{"seconds", 1.5}, {"step", 1.0 / 60}}),
                                        dump(kAmount),
                                        cmd("layout_check", {{"path", "Canvas/game_screen"}}),
                                        cmd("resize", {{"width", 1280}, {"height", 720}}),
                                        cmd("advance", {{"seconds", 0.5}, {"step", 1.0 / 60}}),
                                        cmd("layout_check", {{"path", "Canvas/game_screen"}}),
                                        cmd("quit")};
    const Slot_run r = run_slot(work / "r", game_args("3"), commands);
    ASSERT_EQ(r.replies.size(), commands.size()) << r.out << r.err;
    // The text must be the full number, without shortening. A clean layout check alone would also
    // pass for a balance cut down to fit.
    EXPECT_EQ(text_of(r.replies[1]), "2147483647");
    // Reply 2 is the check in portrait, reply 5 the one in landscape, where the panels have other
    // sizes.
    for (int i : {2, 5}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.replies[i]["problems"], 0) << r.replies[i].dump(2);
    }
}

}  // namespace

namespace {

// The settings button opens the settings box, the rules button and a tap on
// a board cell open the reward rules; the back key closes each. Pictures of
// both windows in both orientations, with a clean layout check.
TEST_F(GameE2E, SettingsAndRewardRulesOpenAndCloseWithTheBackKey) {
    // The paths to the windows have no trailing slash, because they are also dumped themselves to
    // see whether a window is open; the longer paths below are built from them.
    const std::string settings = "Canvas/Box Setting";
    const std::string rows = settings + "/panel/body/obj_list/area_list_contain/";
    const std::string rules = "Canvas/Tavrik Window";
    const std::string rule_rows = rules + "/panel/body/obj_list/area_list_contain";
    // These helpers build commands and send nothing. The whole list goes to the game in one run,
    // so the script cannot react to a reply; the checks follow when the run is over.
    auto check = [] { return cmd("layout_check", {{"path", "Canvas"}}); };
    auto advance = [](double s) { return cmd("advance", {{"seconds", s}, {"step", 1.0 / 60}}); };
    auto shot = [](const char* f) { return cmd("screenshot", {{"file", f}}); };
    auto escape = [] { return cmd("key", {{"name", "Escape"}}); };
    // The numbers at the ends of the lines are the positions of the replies, which the checks
    // below use. Whoever inserts or removes a step has to renumber the rest and adjust the index
    // lists.
    const std::vector<Json> commands = {
        advance(1.5),                                                             // 0
        cmd("tap", {{"path", kScreen + "top_bar/btn_setting"}}),                  // 1
        advance(0.3),                                                             // 2
        dump(settings),                                                           // 3
        dump(rows + "Item_Box[1]/txt_name"),                                      // 4
        shot("settings_portrait.png"),                                            // 5
        check(),                                                                  // 6
        cmd("resize", {{"width", 1280}, {"height", 720}}),                        // 7
        advance(0.3),                                                             // 8
        shot("settings_landscape.png"),                                           // 9
        check(),                                                                  // 10
        cmd("scroll", {{"path", rows + "sound"}, {"to", 0}}),                     // 11
        advance(0.1),                                                             // 12
        check(),                                                                  // 13
        escape(),                                                                 // 14
        advance(0.2),                                                             // 15
        dump(settings),                                                           // 16
        cmd("tap", {{"path", kScreen + "small_buttons/btn_show_reward_rules"}}),  // 17
        advance(0.3),                                                             // 18
        dump(rules + "/panel/header/txt_title"),                                  // 19
        dump(rule_rows + "/rule_6/txt_tip"),                                      // 20
        shot("rules_landscape.png"),                                              // 21
        check(),                                                                  // 22
        escape(),                                                                 // 23
        advance(0.2),                                                             // 24
        dump(rules),                                                              // 25
        cmd("resize", {{"width", 720}, {"height", 1280}}),                        // 26
        advance(0.3),                                                             // 27
        cmd("tap",
            {{"path", kScreen + "board_area/board_motion/cabinet/reel_2/obj_all_slot/cell_1"}}),
        advance(0.3),                                      // 29
        cmd("dump", {{"path", rule_rows}, {"depth", 3}}),  // 30
        shot("rules_portrait.png"),                        // 31
        check(),                                           // 32
        escape(),                                          // 33
        advance(0.2),                                      // 34
        dump(rules),                                       // 35
        cmd("quit")};
    fs::create_directories(SLOT_SHOTS_DIR);
    const Slot_run r = run_slot(work / "r", game_args(), commands);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.replies.size(), commands.size()) << r.out << r.err;
    // A dump of an object that exists answers with "ok" true. These three replies show the
    // settings box, the title of the rules and the list of rules, each after it was opened.
    for (int i : {3, 19, 30}) EXPECT_EQ(r.replies[i]["ok"], true) << i << r.replies[i].dump();
    // A dump of a path that is not there answers with "ok" false, and that is how closing is
    // proved: the same paths are dumped again after the back key. It is also why this test cannot
    // simply demand "ok" from all replies.
    for (int i : {16, 25, 35}) EXPECT_EQ(r.replies[i]["ok"], false) << i << r.replies[i].dump();
    EXPECT_EQ(text_of(r.replies[4]), "Clear all application data");
    EXPECT_EQ(r.replies[11]["ok"], true) << r.replies[11].dump();
    // The overflow in the reply to the scroll is the part of the list that does not fit into its
    // view. It has to be positive, or the layout check after the scroll would repeat the one
    // before it.
    EXPECT_GT(r.replies[11]["overflow"].get<double>(), 0);  // the landscape list scrolls
    // Beside the title, the tip of the star's rule is compared as a whole. Its x3 reward is 3 * 10
    // * 9 = 270, its x4 reward is three times that, 810, and the jackpot 12,150 is 45 times 270.
    EXPECT_EQ(text_of(r.replies[19]), "Reward Rules");
    // The star scores 3: at the starting bet of 10 with all 9 lines in play.
    EXPECT_EQ(text_of(r.replies[20]),
              "x3 multiplier reward = 270 , x4 multiplier reward = 810 , Jackpot =12150 / 9 Line");
    // One check per state: settings in portrait, in landscape and after scrolling, then the rules
    // in landscape and in portrait.
    for (int i : {6, 10, 13, 22, 32}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.replies[i]["problems"], 0) << r.replies[i].dump(2);
    }
    // The tapped cell's symbol, and only it, is marked.
    int marked = 0;
    // The loops walk from the list to its rows and from each row to its parts, then count what
    // lies inside the extension area. The dump was asked for with depth 3 for that reason; a
    // shallower one would not show the marks.
    for (const auto& row : r.replies[30]["object"]["children"]) {
        for (const auto& part : row["children"]) {
            // The key is tested first, because an area without a mark may have no "children"
            // entry, and reading a missing key of a constant JSON object is not allowed.
            if (part["name"] == "area_all_btn_extension" && part.contains("children"))
                marked += static_cast<int>(part["children"].size());
        }
    }
    EXPECT_EQ(marked, 1);
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "settings_portrait.png", 720, 1280);
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "settings_landscape.png", 1280, 720);
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "rules_landscape.png", 1280, 720);
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "rules_portrait.png", 720, 1280);
}

}  // namespace

namespace {

// False comes back for an inactive object and also for a reply without an object. A check that
// something is not active therefore passes when the path does not exist; where the difference
// matters, the tests look at "ok" instead.
bool active_of(const Json& reply) {
    return reply.contains("object") && reply["object"].value("active", false);
}

// --offline starts with the lost-connection message over the screen and the
// chip in its offline look; with the message closed the chip shows in both
// orientations, and the game plays on. --online shows the online look.
TEST_F(GameE2E, OfflineStartShowsTheLostConnectionMessageAndChip) {
    const std::string msg = "Canvas/Window Msg";
    const std::string chip = kScreen + "lost_internet";
    auto advance = [](double s) { return cmd("advance", {{"seconds", s}, {"step", 1.0 / 60}}); };
    auto shot = [](const char* f) { return cmd("screenshot", {{"file", f}}); };
    auto check = [](const std::string& path) { return cmd("layout_check", {{"path", path}}); };
    // The order matters: the message lies over the screen at first, so it is photographed and
    // checked, then closed by its button, and the chip and the spin are tried after that. The
    // numbers give the positions of the replies.
    const std::vector<Json> commands = {
        advance(1.5),                                                       // 0
        dump(msg + "/panel/header/title"),                                  // 1
        dump(msg + "/panel/panel_msg_btn/item_btn_msg/label"),              // 2
        dump(chip + "/offline"),                                            // 3
        dump(chip + "/online"),                                             // 4
        shot("lost_connection_message.png"),                                // 5
        check("Canvas"),                                                    // 6
        cmd("tap", {{"path", msg + "/panel/panel_msg_btn/item_btn_msg"}}),  // 7
        advance(0.5),                                                       // 8
        dump(msg),                                                          // 9
        dump(chip + "/offline/label"),                                      // 10
        shot("lost_connection_portrait.png"),                               // 11
        check("Canvas/game_screen"),                                        // 12
        cmd("resize", {{"width", 1280}, {"height", 720}}),                  // 13
        advance(0.5),                                                       // 14
        dump(kScreen + "landscape_group"),                                  // 15
        dump(kScreen + "portrait_group"),                                   // 16
        shot("lost_connection_landscape.png"),                              // 17
        check("Canvas/game_screen"),                                        // 18
        cmd("tap", {{"path", kScreen + "spin_row/btn_spin"}}),              // 19
        advance(12),                                                        // 20
        dump(kScreen + "stats/panel_spins/txt_count_spin"),                 // 21
        dump(chip + "/offline"),                                            // 22
        cmd("quit")};
    fs::create_directories(SLOT_SHOTS_DIR);
    std::vector<std::string> args = game_args();
    // The network flag is replaced in place, which works as long as it is the last of the default
    // arguments. This check stops the test if the helper's order changes, before some other
    // argument is overwritten.
    ASSERT_EQ(args.back(), "--online");
    args.back() = "--offline";
    const Slot_run r = run_slot(work / "offline", args, commands);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.replies.size(), commands.size()) << r.out << r.err;
    EXPECT_EQ(text_of(r.replies[1]), "Lost Internet connection");
    EXPECT_EQ(text_of(r.replies[2]), "Try checking again!");
    // Both looks of the chip are children of one object and are switched by their active state, so
    // both are examined: the offline one on and the online one off.
    EXPECT_TRUE(active_of(r.replies[3]));
    EXPECT_FALSE(active_of(r.replies[4]));
    EXPECT_EQ(r.replies[9]["ok"], false) << r.replies[9].dump();  // the message closed
    EXPECT_EQ(text_of(r.replies[10]), "Offline");
    // The turn to landscape has to exchange the groups of the screen; together these two checks
    // exclude that both are on or both are off.
    EXPECT_TRUE(active_of(r.replies[15]));
    EXPECT_FALSE(active_of(r.replies[16]));
    // The counter stands at 1 after the tap, so the spin was accepted and counted without a
    // connection.
    EXPECT_EQ(text_of(r.replies[21]), "1");
    EXPECT_TRUE(active_of(r.replies[22]));  // still offline: the answer is forced
    for (int i : {6, 12, 18}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.replies[i]["problems"], 0) << r.replies[i].dump(2);
    }
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "lost_connection_message.png", 720, 1280);
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "lost_connection_portrait.png", 720, 1280);
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "lost_connection_landscape.png", 1280, 720);

    // The same argument list is used again with only the flag exchanged. The run continues on the
    // same data folder, so the online look has to come from the flag and not from a fresh state.
    args.back() = "--online";
    const Slot_run on =
        run_slot(work / "online", args,
                 {advance(1.5), dump(msg), dump(chip + "/online/label"), dump(chip + "/offline"),
                  shot("online_chip_portrait.png"), check("Canvas/game_screen"), cmd("quit")});
    ASSERT_EQ(on.exit_code, 0) << on.err;
    // The commands are written inside the call above, so their number, 7, stands here as a figure
    // and has to change with them.
    ASSERT_EQ(on.replies.size(), 7u) << on.out << on.err;
    EXPECT_EQ(on.replies[1]["ok"], false);  // no message
    EXPECT_EQ(text_of(on.replies[2]), "Online");
    EXPECT_FALSE(active_of(on.replies[3]));
    EXPECT_EQ(on.replies[5]["problems"], 0) << on.replies[5].dump(2);
}

// The shop list is needed in two forms: without a slash to dump the list itself, with a slash as
// the start of a path to one of its rows. The advertisement and the banner live under "Ads",
// beside "Canvas", which is why the test below checks the layout under both roots.
const std::string kShop = "Canvas/Box Shop";
const std::string kShopList = kShop + "/panel/body/obj_grid/area_grid_contain";
const std::string kShopRows = kShopList + "/";
const std::string kAd = "Ads/ad_fullscreen";

// Rows of a dumped list.
std::vector<std::string> child_names(const Json& reply) {
    std::vector<std::string> out;
    // A failed dump or a list without rows gives an empty vector. The caller's comparison then
    // fails with a readable message instead of an exception here.
    if (!reply.contains("object") || !reply["object"].contains("children")) return out;
    for (const auto& c : reply["object"]["children"]) out.push_back(c["name"].get<std::string>());
    return out;
}

// Out of coins the shop opens by itself; coins and themes come from it, for
// nothing or for a rewarded advertisement watched to its end; the banner
// keeps to the top above the board. Pictures of the shop and an ad in both
// orientations, with a clean layout check.
TEST_F(GameE2E, OutOfCoinsTheShopOpensAndRewardedAdsGrantOnlyWhenWatched) {
    {
        // One coin is less than the bet of 10 but more than zero. An amount of zero or less would
        // not do, since such a balance is expected to give way to the starting 1000 at the next
        // start.
        auto prefs = engine::make_sqlite_prefs(data / "prefs.sqlite");
        prefs->set_int("amount", 1);
    }
    fs::create_directories(SLOT_SHOTS_DIR);
    // The test has to react to what it sees, for instance spin until a spin is refused, so it
    // talks to a running game and not through a prepared list of commands.
    Running_slot game(work / "r", game_args("5"));
    ASSERT_TRUE(game.started());
    // A lost reply is recorded as a failure and replaced by an empty object. The helpers below can
    // then still call value() on the result, and the test runs on to show where the game stopped
    // answering.
    auto ask = [&](const Json& c) {
        Json r = game.ask(c);
        EXPECT_TRUE(r.is_object()) << c.dump() << game.err();
        return r.is_object() ? r : Json::object();
    };
    auto advance = [&](double s) { ask(cmd("advance", {{"seconds", s}, {"step", 1.0 / 60}})); };
    auto tap = [&](const std::string& path) {
        const Json r = ask(cmd("tap", {{"path", path}}));
        EXPECT_EQ(r.value("ok", false), true) << path << " " << r.dump();
    };
    auto exists = [&](const std::string& path) { return ask(dump(path)).value("ok", false); };
    // The amount is read from the label on the screen, so the later comparisons test what the
    // player sees and not just what was stored.
    auto amount = [&] { return std::stoi(text_of(ask(dump(kAmount)))); };
    auto clean = [&](const char* root) {
        const Json r = ask(cmd("layout_check", {{"path", root}}));
        EXPECT_EQ(r["problems"], 0) << root << " " << r.dump(2);
    };
    // The path of the picture is returned, so that a call can be handed straight to
    // expect_picture, which opens the file after the game has answered.
    auto shot = [&](const std::string& file) {
        ask(cmd("screenshot", {{"file", file}}));
        return fs::path(SLOT_SHOTS_DIR) / file;
    };

    advance(1.5);
    // The banner is at the top of the screen, the board below it.
    const Json banner = ask(dump("Ads/banner_ads"));
    ASSERT_EQ(banner.value("ok", false), true) << banner.dump();
    const Json board = ask(dump(kScreen + "board_area"));
    // A rect is x, y, width and height with y counted upwards from the bottom, so y + height is
    // the upper edge. For the banner that edge has to be 1280, the height of the portrait screen.
    const auto& br = banner["object"]["rect"];
    const auto& bo = board["object"]["rect"];
    EXPECT_EQ(br[1].get<double>() + br[3].get<double>(), 1280);  // flush with the top
    // The upper edge of the board may touch the lower edge of the banner but not pass it, or the
    // advertisement would cover the reels.
    EXPECT_LE(bo[1].get<double>() + bo[3].get<double>(), br[1].get<double>());

    // Spend the last coin, then the refused spin opens the shop 2 s later.
    bool refused = false;
    // The loop ends at the first refused spin. A spin with the last coin may win and pay for
    // further ones, so up to six are tried. A refusal is known by its title, 0.2 s after the tap;
    // an accepted spin gets 12 s to finish first.
    for (int spin = 0; spin < 6 && !refused; ++spin) {
        tap(kScreen + "spin_row/btn_spin");
        advance(0.2);
        refused = text_of(ask(dump(kTitle))) == "Running out of coins";
        if (!refused) advance(12);
    }
    ASSERT_TRUE(refused);
    const int broke = amount();
    // The balance at this point depends on the spins, so the rest of the test counts from it and
    // expects differences, not fixed amounts.
    EXPECT_LT(broke, 1);
    // The title was read 0.2 s after the refused tap. With 1.6 s more it is 1.8 s, and the shop
    // has to be closed still; another 0.4 s make 2.2 s, and it has to be open. The two checks
    // enclose the delay of 2 s from both sides.
    advance(1.6);
    EXPECT_FALSE(exists(kShop));
    advance(0.4);
    ASSERT_TRUE(exists(kShop));
    // Opened by itself, the shop shows all six articles. The categories tried below split them:
    // items 0 to 2 are the coins, items 3 to 5 the themes.
    EXPECT_EQ(child_names(ask(cmd("dump", {{"path", kShopList}, {"depth", 1}}))).size(), 6u);
    expect_picture(shot("shop_portrait.png"), 720, 1280);
    clean("Canvas");

    // The free purse at once.
    tap(kShopRows + "item_shop_0");
    advance(0.3);
    EXPECT_FALSE(exists(kShop));
    // The free article needs no advertisement, credits 1000 coins and closes the shop by itself.
    EXPECT_EQ(amount(), broke + 1000);

    // The coin "+" opens the coin category.
    tap(kScreen + "stats/panel_amount/btn_shop_coin");
    advance(0.3);
    EXPECT_EQ(child_names(ask(cmd("dump", {{"path", kShopList}, {"depth", 1}}))),
              (std::vector<std::string>{"item_shop_0", "item_shop_1", "item_shop_2"}));

    // 5,000 coins behind an advertisement: skipped, it grants nothing.
    const std::string watch = "Canvas/Window Msg/panel/panel_msg_btn/item_btn_msg[0]";
    // The article does not start the advertisement directly: a message comes first, and its first
    // button, the path kept in watch, starts it.
    tap(kShopRows + "item_shop_1");
    advance(0.2);
    tap(watch);
    advance(1.0);
    ASSERT_TRUE(exists(kAd));
    // One second after the start the countdown shows 4. The advertisement is closed at this point,
    // well before its end, which is the case that must not pay.
    EXPECT_EQ(text_of(ask(dump(kAd + "/txt_countdown"))), "Ad · 4");
    expect_picture(shot("ad_rewarded_portrait.png"), 720, 1280);
    clean("Ads");
    tap(kAd + "/btn_close_ad");
    advance(0.3);
    EXPECT_FALSE(exists(kAd));
    // The amount is the same as before the advertisement: closing it early neither credits the
    // coins nor takes any.
    EXPECT_EQ(amount(), broke + 1000);
    EXPECT_TRUE(exists(kShop));  // the shop stays open for another try

    // Watched to its end: the coins, once, and the shop closes.
    advance(1.0);
    tap(kShopRows + "item_shop_1");
    advance(0.2);
    tap(watch);
    // The countdown stood at 4 after one second, so 5.5 s lie past its end. The note then says
    // that the reward is granted, but it is collected by closing.
    advance(5.5);
    EXPECT_EQ(text_of(ask(dump(kAd + "/card/txt_reward_note"))),
              "Reward granted: close to collect it");
    tap(kAd + "/btn_close_ad");
    advance(0.3);
    // The sum is 1000 from the free article plus 5000 from this one. A second credit for the same
    // viewing, or a late one for the skipped viewing, would make it 11,000.
    EXPECT_EQ(amount(), broke + 6000);
    EXPECT_FALSE(exists(kShop));

    // A theme for an advertisement, in landscape.
    ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
    advance(1.0);
    tap(kScreen + "top_bar/btn_shop");
    advance(0.3);
    // The third button of the header chooses the themes. The list is compared by names, as both
    // categories have three rows and a count would not tell them apart.
    tap(kShop + "/panel/header/area_btn_header/btn_header[2]");
    advance(0.3);
    EXPECT_EQ(child_names(ask(cmd("dump", {{"path", kShopList}, {"depth", 1}}))),
              (std::vector<std::string>{"item_shop_3", "item_shop_4", "item_shop_5"}));
    expect_picture(shot("shop_landscape.png"), 1280, 720);
    clean("Canvas");
    // In this step the price button inside the row is pressed and no message is confirmed: the
    // advertisement is expected to be up 2 s later.
    tap(kShopRows + "item_shop_4/btn_price");
    advance(2.0);
    ASSERT_TRUE(exists(kAd));
    expect_picture(shot("ad_rewarded_landscape.png"), 1280, 720);
    clean("Ads");
    // Together with the 2 s before, 6 s have passed since the tap, so the advertisement has run to
    // its end and closing it grants the theme.
    advance(4.0);
    tap(kAd + "/btn_close_ad");
    advance(0.3);
    // The stored name of the chosen theme is the proof that the reward arrived; the closed shop
    // alone would not show it.
    EXPECT_EQ(ask(cmd("prefs"))["prefs"]["s_sel_name_theme"], "theme_b");
    EXPECT_FALSE(exists(kShop));
    const Json banner_l = ask(dump("Ads/banner_ads"));
    const Json board_l = ask(dump(kScreen + "board_area"));
    // The rule from the portrait screen holds in landscape too: the upper edge of the board stays
    // at or below the lower edge of the banner.
    EXPECT_LE(
        board_l["object"]["rect"][1].get<double>() + board_l["object"]["rect"][3].get<double>(),
        banner_l["object"]["rect"][1].get<double>());
    expect_picture(shot("game_banner_landscape.png"), 1280, 720);
    clean("Canvas");
    EXPECT_TRUE(ask(cmd("quit")).value("ok", false));
    EXPECT_EQ(game.finish(), 0) << game.err();
}

}  // namespace

namespace {

// The settings box's theme entry opens the colour list, its header the mixer;
// the colour chosen paints the app and is kept. Pictures in both orientations.
TEST_F(GameE2E, TheColourListAndTheMixerChangeTheMainColour) {
    const std::string settings_rows = "Canvas/Box Setting/panel/body/obj_list/area_list_contain/";
    const std::string colours = "Canvas/Box Color";
    const std::string colour_rows = colours + "/panel/body/obj_list/area_list_contain";
    auto advance = [](double s) { return cmd("advance", {{"seconds", s}, {"step", 1.0 / 60}}); };
    auto check = [](const char* root) { return cmd("layout_check", {{"path", root}}); };
    auto shot = [](const char* f) { return cmd("screenshot", {{"file", f}}); };
    // The list opens and is checked in portrait, the screen is turned, and the mixer is opened in
    // landscape and checked there before it is turned back. So both windows are also seen through
    // a change of orientation while they are open.
    const std::vector<Json> commands = {
        advance(1.5),                                                                     // 0
        cmd("tap", {{"path", kScreen + "top_bar/btn_setting"}}),                          // 1
        advance(0.3),                                                                     // 2
        cmd("tap", {{"path", settings_rows + "theme"}}),                                  // 3
        advance(0.3),                                                                     // 4
        cmd("dump", {{"path", colour_rows}, {"depth", 1}}),                               // 5
        shot("colours_portrait.png"),                                                     // 6
        check("Canvas"),                                                                  // 7
        cmd("resize", {{"width", 1280}, {"height", 720}}),                                // 8
        advance(0.3),                                                                     // 9
        shot("colours_landscape.png"),                                                    // 10
        check("Canvas"),                                                                  // 11
        cmd("tap", {{"path", colours + "/panel/header/area_btn_header/btn_header[1]"}}),  // 12
        advance(0.3),                                                                     // 13
        shot("mixer_landscape.png"),                                                      // 14
        check("Canvas"),                                                                  // 15
        cmd("resize", {{"width", 720}, {"height", 1280}}),                                // 16
        advance(0.3),                                                                     // 17
        shot("mixer_portrait.png"),                                                       // 18
        check("Canvas"),                                                                  // 19
        cmd("tap",
            {{"path",
              colours + "/panel/body/obj_list/area_list_contain/panel_btn/btn_done"}}),  // 20
        advance(0.3),                                                                    // 21
        dump(colours),                                                                   // 22
        cmd("prefs"),                                                                    // 23
        cmd("quit")};
    fs::create_directories(SLOT_SHOTS_DIR);
    const Slot_run r = run_slot(work / "r", game_args(), commands);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.replies.size(), commands.size()) << r.out << r.err;
    for (int i : {3, 5, 12}) EXPECT_EQ(r.replies[i]["ok"], true) << i << r.replies[i].dump();
    // The dump has depth 1, so the children counted here are the rows of the colour list
    // themselves, 25 of them.
    EXPECT_EQ(r.replies[5]["object"]["children"].size(), 25u);
    for (int i : {7, 11, 15, 19}) EXPECT_EQ(r.replies[i]["problems"], 0) << r.replies[i].dump(2);
    // Nothing in the mixer is moved before its done button is pressed. The value stored is
    // therefore the main colour, written as hex digits in the order red, green, blue, alpha: D6 is
    // 214, 33 is 51, 84 is 132 and FF is 255.
    EXPECT_EQ(r.replies[20]["ok"], true) << r.replies[20].dump();
    EXPECT_EQ(r.replies[22]["ok"], false);  // done closes the mixer
    // The mixer starts from the main colour (opaque), so done keeps it, now stored.
    EXPECT_EQ(r.replies[23]["prefs"]["s_color_highlight"], "D63384FF");
    for (const char* f : {"colours_portrait.png", "mixer_portrait.png"})
        expect_picture(fs::path(SLOT_SHOTS_DIR) / f, 720, 1280);
    for (const char* f : {"colours_landscape.png", "mixer_landscape.png"})
        expect_picture(fs::path(SLOT_SHOTS_DIR) / f, 1280, 720);
}

}  // namespace

namespace {

// A player registers, signs in with the new account, sees the own profile
// and signs out, all through the user button of the game screen; the
// stored settings never hold the password.
TEST_F(GameE2E, RegisterLogInSeeTheProfileAndLogOut) {
    const std::string login = "Canvas/Tavrik Window/panel/";
    const std::string form = "Canvas/box_user_form/panel/body/obj_list/area_list_contain/";
    // The text goes into the field at the given path. As the next test shows, it is added to what
    // the field already holds, so a field that must hold new text has to be empty first.
    auto type = [](const std::string& path, const std::string& text) {
        return cmd("type", {{"path", path}, {"text", text}});
    };
    auto tap = [](const std::string& path) { return cmd("tap", {{"path", path}}); };
    auto advance = [](double s) { return cmd("advance", {{"seconds", s}, {"step", 1.0 / 60}}); };
    // Game time stands still while the embedded server answers in real time.
    auto settle = [] { return cmd("settle", {{"timeout", 20}}); };
    const std::string password = "correct horse 42";
    std::vector<std::string> args = game_args();
    args.push_back("--online");
    // Every request to the server is followed by a settle before its effect is read. The settings
    // are dumped three times, after registering, after signing in and after signing out, so each
    // step can be judged on its own.
    const std::vector<Json> commands = {
        advance(1.5),                                            // 0
        tap(kScreen + "top_bar/btn_user"),                       // 1
        advance(0.3),                                            // 2
        tap(login + "buttons/btn_show_register"),                // 3
        advance(0.3),                                            // 4
        type(form + "item_name/inp_val", "Lucky Player"),        // 5
        type(form + "item_email/inp_val", "lucky@example.org"),  // 6
        type(form + "item_password/inp_val", password),          // 7
        type(form + "item_rep_password/inp_val", password),      // 8
        tap(form + "panel_btn/btn_done"),                        // 9
        settle(),                                                // 10
        cmd("prefs"),                                            // 11: registering does not sign in
        cmd("key", {{"name", "Escape"}}),                       // 12: the message about the account
        advance(0.3),                                           // 13
        type(login + "username/field", "lucky@example.org"),    // 14
        type(login + "password/field", password),               // 15
        tap(login + "buttons/btn_user_login"),                  // 16
        settle(),                                               // 17
        cmd("prefs"),                                           // 18: signed in
        tap(kScreen + "top_bar/btn_user"),                      // 19: the own profile
        settle(),                                               // 20
        cmd("dump", {{"path", "Canvas"}, {"depth", 1}}),        // 21
        cmd("screenshot", {{"file", "profile_portrait.png"}}),  // 22
        cmd("layout_check", {{"path", "Canvas"}}),              // 23
        dump(kScreen + "top_bar/btn_user/icon"),                // 24: still signed in
        tap("Canvas/box_user_profile/panel/body/obj_list/area_list_contain/panel_btn/btn_logout"),
        settle(),                                 // 26
        cmd("prefs"),                             // 27: signed out
        dump(kScreen + "top_bar/btn_user/icon"),  // 28
        cmd("quit")};
    const Slot_run r = run_slot(work / "r", args, commands);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.replies.size(), commands.size()) << r.out << r.err;
    // The taps and the typing have to succeed one by one. A mistyped path would otherwise show up
    // much later, as a missing account, with no hint at the step that failed.
    for (int i : {1, 3, 5, 6, 7, 8, 9, 14, 15, 16, 19, 25}) {
        EXPECT_TRUE(r.replies[i].value("ok", false)) << i << " " << r.replies[i].dump();
    }
    // A new account alone must leave the game signed out: the id appears in the settings after the
    // login and not before it.
    EXPECT_FALSE(r.replies[11]["prefs"].contains("id_user_login")) << r.replies[11].dump();
    EXPECT_EQ(r.replies[24]["object"]["image"]["sprite"], "icon_user_login_true") << r.replies[24];
    // This is a reference into the reply of the run, so it is valid for as long as r lives. It
    // holds the settings right after the login, while the user is signed in.
    const Json& signed_in = r.replies[18]["prefs"];
    ASSERT_TRUE(signed_in.contains("id_user_login")) << r.replies[18].dump();
    ASSERT_TRUE(signed_in.contains("data_user_login"));
    // Signed out again, the user button shows the signed-out picture.
    EXPECT_EQ(r.replies[28]["object"]["image"]["sprite"], "icon_user_login_false") << r.replies[28];
    EXPECT_NE(signed_in["data_user_login"].get<std::string>().find("Lucky Player"),
              std::string::npos);
    // The password is looked for in the whole text of the settings, after registering and after
    // the login, so it is found under whatever key it might have been stored.
    for (const Json* p : {&r.replies[11]["prefs"], &signed_in}) {
        EXPECT_EQ(p->dump().find(password), std::string::npos);
    }
    // The replies and the log are searched too. The output includes dumps taken while the profile
    // was open, so a password shown there as text would be found.
    EXPECT_EQ(r.out.find(password), std::string::npos);
    EXPECT_EQ(r.err.find(password), std::string::npos);
    // The profile box is open over the game screen, and reads well.
    bool profile = false;
    // The dump of the canvas has depth 1, so its children are the game screen and the windows over
    // it. Any child with another name means that a window is open.
    for (const auto& c : r.replies[21]["object"]["children"]) {
        profile = profile || c["name"] != "game_screen";
    }
    EXPECT_TRUE(profile) << r.replies[21].dump();
    // Signing out has to remove both entries, the id and the account data. One left behind would
    // let the next start take the player for signed in.
    for (const char* key : {"id_user_login", "data_user_login"}) {
        EXPECT_FALSE(r.replies[27]["prefs"].contains(key)) << key;
    }
    EXPECT_EQ(r.replies[23]["problems"], 0) << r.replies[23].dump(2);
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "profile_portrait.png", 720, 1280);
}

// The declaration stands here because the next test already needs the function; its definition
// follows further down, after the test.
Json stored_document(const fs::path& data, const std::string& collection, const std::string& id);

// A signed-in player opens the own profile, edits the account, picks a girl
// avatar from the filtered grid and saves; the update signs in again with
// the new name and picture, and the picture replaces the signed-in icon.
TEST_F(GameE2E, EditTheAccountAndPickAnAvatar) {
    const std::string login = "Canvas/Tavrik Window/panel/";
    const std::string form = "Canvas/box_user_form/panel/body/obj_list/area_list_contain/";
    const std::string profile = "Canvas/box_user_profile/panel/body/obj_list/area_list_contain/";
    const std::string grid = "Canvas/box_list_avatar/panel/";
    auto type = [](const std::string& path, const std::string& text) {
        return cmd("type", {{"path", path}, {"text", text}});
    };
    auto tap = [](const std::string& path) { return cmd("tap", {{"path", path}}); };
    auto advance = [](double s) { return cmd("advance", {{"seconds", s}, {"step", 1.0 / 60}}); };
    auto settle = [] { return cmd("settle", {{"timeout", 20}}); };
    const std::string password = "tidy kettle 7";
    std::vector<std::string> args = game_args();
    args.push_back("--online");
    // Registering and signing in, positions 1 to 16, only prepare the account. The part under test
    // runs from 17 on: profile, account form, avatar grid with and without filter, then the
    // changed form and its result.
    const std::vector<Json> commands = {
        advance(1.5),                                                      // 0
        tap(kScreen + "top_bar/btn_user"),                                 // 1
        advance(0.3),                                                      // 2
        tap(login + "buttons/btn_show_register"),                          // 3
        advance(0.3),                                                      // 4
        type(form + "item_name/inp_val", "Annabel"),                       // 5
        type(form + "item_email/inp_val", "ann@example.org"),              // 6
        type(form + "item_password/inp_val", password),                    // 7
        type(form + "item_rep_password/inp_val", password),                // 8
        tap(form + "panel_btn/btn_done"),                                  // 9
        settle(),                                                          // 10
        cmd("key", {{"name", "Escape"}}),                                  // 11
        advance(0.3),                                                      // 12
        type(login + "username/field", "ann@example.org"),                 // 13
        type(login + "password/field", password),                          // 14
        tap(login + "buttons/btn_user_login"),                             // 15
        settle(),                                                          // 16
        tap(kScreen + "top_bar/btn_user"),                                 // 17: the own profile
        settle(),                                                          // 18
        tap(profile + "panel_btn/btn_edit"),                               // 19: the account form
        advance(0.3),                                                      // 20
        tap(form + "item_avatar/area_all_btn_extension/btn_list_avatar"),  // 21
        settle(),                                                          // 22
        cmd("dump", {{"path", "Canvas/box_list_avatar"}, {"depth", 8}}),   // 23: all six
        tap(grid + "header/area_btn_header/btn_avatar_girl"),              // 24
        settle(),                                                          // 25
        cmd("dump", {{"path", "Canvas/box_list_avatar"}, {"depth", 8}}),   // 26: the girls
        cmd("screenshot", {{"file", "avatar_grid_portrait.png"}}),         // 27
        cmd("layout_check", {{"path", "Canvas"}}),                         // 28
        tap(grid + "body/obj_grid/area_grid_contain/Item_Box[0]"),         // 29
        advance(0.3),                                                      // 30
        type(form + "item_name/inp_val", " Lee"),                          // 31
        type(form + "item_password/inp_val", password),                    // 32
        type(form + "item_rep_password/inp_val", password),                // 33
        tap(form + "panel_btn/btn_done"),                                  // 34
        settle(),                                                          // 35
        advance(0.5),                                                      // 36
        settle(),                                                          // 37
        cmd("prefs"),                                                      // 38
        dump(kScreen + "top_bar/btn_user/icon"),                           // 39
        cmd("quit")};
    const Slot_run r = run_slot(work / "r", args, commands);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.replies.size(), commands.size()) << r.out << r.err;
    for (int i : {1, 3, 5, 6, 7, 8, 9, 13, 14, 15, 17, 19, 21, 24, 29, 31, 32, 33, 34}) {
        EXPECT_TRUE(r.replies[i].value("ok", false)) << i << " " << r.replies[i].dump();
    }
    // The grid shows every avatar of the catalogue, then only the girls.
    auto cells = [](const Json& reply) {
        // The name is searched with its quotation marks, so just a complete string "Item_Box" in
        // the dump counts and longer names containing it do not. Each search starts one character
        // after the last hit, which moves it on to the next one.
        const std::string text = reply.dump();
        int n = 0;
        for (std::size_t at = text.find("\"Item_Box\""); at != std::string::npos;
             at = text.find("\"Item_Box\"", at + 1)) {
            ++n;
        }
        return n;
    };
    // The counts come from dumps of the same window with depth 8, before and after the filter
    // button, so the fall from 6 to 3 is the work of the filter.
    EXPECT_EQ(cells(r.replies[23]), 6) << r.replies[23].dump(1);
    EXPECT_EQ(cells(r.replies[26]), 3) << r.replies[26].dump();
    EXPECT_EQ(r.replies[28]["problems"], 0) << r.replies[28].dump(2);

    // The account is kept in the settings as JSON in a text entry, so it has to be parsed before
    // its fields can be compared.
    const Json account = engine::parse_json(r.replies[38]["prefs"].value("data_user_login", ""));
    ASSERT_TRUE(account.is_object()) << r.replies[38].dump();
    // The form opened with the stored name "Annabel" in its field, and typing added " Lee" to it.
    // The result proves both that the form was filled in and that the change was saved.
    EXPECT_EQ(account["name"], "Annabel Lee");
    // The avatar may be null or of another type when nothing was picked, and get<std::string>()
    // would throw on that. The empty text used instead fails the next check with the account
    // printed.
    const std::string picked =
        account["avatar"].is_string() ? account["avatar"].get<std::string>() : "";
    EXPECT_NE(picked.find("avatar_girl_"), std::string::npos) << account.dump();
    EXPECT_FALSE(account.contains("password"));
    // The picked picture is the user button's face now.
    EXPECT_NE(r.replies[39]["object"]["image"]["sprite"], "icon_user_login_true") << r.replies[39];
    // The picked picture comes from the catalogue, so its sprite name is not fixed here. It is
    // enough that the button shows neither of the two standard icons.
    EXPECT_NE(r.replies[39]["object"]["image"]["sprite"], "icon_user_login_false") << r.replies[39];
    ASSERT_TRUE(r.replies[38]["prefs"].contains("id_user_login"));
    // The id in the settings is also the name of the account's document, so it leads from the
    // signed-in player to the record in the server's database.
    const std::string id = r.replies[38]["prefs"]["id_user_login"].get<std::string>();
    // The account document holds the new name and picture, and no password:
    // the server keeps its hash apart.
    const Json fields = stored_document(data, "user-en", id);
    // The server wraps a value in an object that names its type, so a plain text is found under
    // "stringValue". The picture must be the very address that the settings hold.
    EXPECT_EQ(fields["name"]["stringValue"], "Annabel Lee") << fields.dump();
    EXPECT_EQ(fields["avatar"]["stringValue"], picked) << fields.dump();
    EXPECT_FALSE(fields.contains("password")) << fields.dump();
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "avatar_grid_portrait.png", 720, 1280);
}

// The code of the outbox's latest message to `to`: the ten digits in its text.
std::string recovery_code(const fs::path& outbox, const std::string& to) {
    std::ifstream in(outbox);
    constexpr std::size_t kDigits = 10;
    std::string code;
    // Each line of the outbox is one message in JSON. The file is read to its end, and a later
    // match replaces an earlier one, so that the code of the latest message is returned; with no
    // match the result is empty.
    for (std::string line; std::getline(in, line);) {
        const Json m = engine::parse_json(line);
        // Lines that are not JSON objects and messages to other addresses are passed over, so a
        // code sent to somebody else cannot be picked up.
        if (!m.is_object() || m.value("to", "") != to) continue;
        const std::string text = m.value("text", "");
        // The bound is written as a sum because the sizes are unsigned: text.size() - kDigits
        // would wrap round to a huge number for a text shorter than ten characters. As it stands,
        // such a text is not searched at all.
        for (std::size_t i = 0; i + kDigits <= text.size(); ++i) {
            const bool digits = std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i),
                                            text.begin() + static_cast<std::ptrdiff_t>(i + kDigits),
                                            [](char c) { return c >= '0' && c <= '9'; });
            // Ten digits count only when no digit stands directly before or after them. In a
            // number of twelve digits there are three runs of ten, and none of them is alone, so
            // none is taken. The cast is needed because isdigit is undefined for negative char
            // values.
            const bool alone = (i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1]))) &&
                               (i + kDigits == text.size() ||
                                !std::isdigit(static_cast<unsigned char>(text[i + kDigits])));
            if (digits && alone) code = text.substr(i, kDigits);
        }
    }
    return code;
}

// The fields of a stored document, read from the embedded server's database
// once the game has quit.
Json stored_document(const fs::path& data, const std::string& collection, const std::string& id) {
    docstore::Options opts;
    // The function opens the game's own database file directly. It is called after the game has
    // quit, so that everything is written and no second process holds the file.
    opts.data_file = (data / "docstore.sqlite").string();
    std::string error;
    auto service = docstore::Service::open(opts, error);
    // A failure to open comes back as an object with the reason in "error". The callers print the
    // object when a comparison fails, so the reason appears in the test's output.
    if (!service) return Json::object({{"error", error}});
    docstore::Request req;
    req.method = "GET";
    req.path = "/v1/projects/oylyscvghio/databases/(default)/documents/" + collection + "/" + id;
    // The request is handled inside the test process by the same service code, with no server and
    // no network in between.
    const docstore::Response r = service->handle(req);
    const Json doc = engine::parse_json(r.text());
    // Without fields, for example when the document does not exist, the status is returned in
    // their place and turns up in the failure message.
    return doc.contains("fields") ? doc["fields"] : Json::object({{"status", r.status}});
}

// The account form's location button puts the synthetic position into the
// new account; a forgotten password is then reset with the code from the
// outbox, and only the new one logs in.
TEST_F(GameE2E, RegisterWithTheLocationThenRecoverThePassword) {
    const fs::path settings = work / "location.json";
    // The position is fixed and the permission given, and the start delay of 2 s gives the test
    // time to see the loading window. The temporary stream closes the file at the end of the
    // statement, before the game reads it.
    std::ofstream(settings) << R"({"permission": "granted", "start_delay": 2,
                                  "latitude": 21.0285, "longitude": 105.8542})";
    std::vector<std::string> args = game_args();
    args.insert(args.end(), {"--location-settings", settings.string()});
    fs::create_directories(SLOT_SHOTS_DIR);
    Running_slot game(work / "r", args);
    ASSERT_TRUE(game.started());
    auto ask = [&](const Json& c) {
        Json r = game.ask(c);
        EXPECT_TRUE(r.is_object()) << c.dump() << game.err();
        return r.is_object() ? r : Json::object();
    };
    // Unlike ask, which accepts a refusal, must records a failure when "ok" is not true. ask is
    // kept for questions where "no" is a proper answer, such as whether an object exists.
    auto must = [&](const Json& c) {
        const Json r = ask(c);
        EXPECT_EQ(r.value("ok", false), true) << c.dump() << " " << r.dump();
        return r;
    };
    auto advance = [&](double s) { must(cmd("advance", {{"seconds", s}, {"step", 1.0 / 60}})); };
    auto tap = [&](const std::string& path) { must(cmd("tap", {{"path", path}})); };
    auto type = [&](const std::string& path, const std::string& text) {
        must(cmd("type", {{"path", path}, {"text", text}}));
    };
    auto settle = [&] { must(cmd("settle", {{"timeout", 20}})); };
    auto exists = [&](const std::string& path) { return ask(dump(path)).value("ok", false); };
    auto clean = [&](const std::string& root) {
        const Json r = ask(cmd("layout_check", {{"path", root}}));
        EXPECT_EQ(r["problems"], 0) << root << " " << r.dump(2);
    };
    // The texts of the open message window are collected into one string. Without such a window
    // the dump has no object and the result is empty, so a search in it fails and prints nothing.
    auto message = [&] {
        const Json r = ask(cmd("dump", {{"path", "Canvas/Window Msg"}, {"depth", 8}}));
        std::string all;
        // The walk calls itself for the children of an object, which a lambda can do through a
        // named std::function captured by reference. An object without children yields an empty
        // array and ends the recursion.
        std::function<void(const Json&)> walk = [&](const Json& o) {
            if (o.contains("text")) all += o["text"].value("text", "") + "|";
            for (const auto& c : o.value("children", Json::array())) walk(c);
        };
        if (r.contains("object")) walk(r["object"]);
        return all;
    };
    const std::string login = "Canvas/Tavrik Window/panel/";
    const std::string form = "Canvas/box_user_form/panel/body/obj_list/area_list_contain/";
    const std::string email = "walker@example.org";
    const std::string old_pass = "first long pass", new_pass = "second long pass";

    advance(1.5);
    tap(kScreen + "top_bar/btn_user");
    advance(0.3);
    tap(login + "buttons/btn_show_register");
    advance(0.3);
    // The header's advanced button is pressed before the address row and its location button are
    // used.
    tap("Canvas/box_user_form/panel/header/area_btn_header/btn_model_advanced");
    type(form + "item_name/inp_val", "Lan Walker");
    type(form + "item_email/inp_val", email);
    type(form + "item_address/inp_val", "36 Hang Bac, Hanoi");
    type(form + "item_password/inp_val", old_pass);
    type(form + "item_rep_password/inp_val", old_pass);
    // The address is typed first and the position fetched afterwards. The stored document is
    // expected to hold both, so the position must not replace the typed text.
    tap(form + "item_address/area_all_btn_extension/btn_location");
    // The service needs 2 s to start. After 1 s the loading window has to be there; after 1.2 s
    // more, 2.2 s in all, it has to be gone.
    advance(1);
    EXPECT_TRUE(exists("Canvas/window_loading"));  // the service is still starting
    advance(1.2);
    EXPECT_FALSE(exists("Canvas/window_loading"));
    // The address row with its button in sight.
    auto show_address = [&](double to) {
        must(cmd("scroll", {{"path", form + "item_address"}, {"to", to}}));
    };
    show_address(0.5);
    must(cmd("screenshot", {{"file", "account_form_portrait.png"}}));
    clean("Canvas/box_user_form");
    must(cmd("resize", {{"width", 1280}, {"height", 720}}));
    advance(0.5);
    // The view has another height in landscape, so another scroll position is used to bring the
    // row with its button into the picture.
    show_address(0.4);
    must(cmd("screenshot", {{"file", "account_form_landscape.png"}}));
    clean("Canvas/box_user_form");
    must(cmd("resize", {{"width", 720}, {"height", 1280}}));
    advance(0.3);
    // The form was opened in portrait, turned twice and then sent, so the typed texts have to
    // survive both turns to reach the server.
    tap(form + "panel_btn/btn_done");
    settle();
    EXPECT_NE(message().find("Account registration is successful!"), std::string::npos)
        << message();
    must(cmd("key", {{"name", "Escape"}}));
    advance(0.3);

    // Forgotten at once: the code goes to the outbox in the data folder.
    tap(login + "links/btn_show_lost_password");
    advance(0.3);
    const std::string lost = "Canvas/box_lost_password/panel/body/obj_list/area_list_contain/";
    type(lost + "item_email/inp_val", email);
    tap(lost + "panel_btn/item_done");
    settle();
    // The outbox is a file in the data folder and is read while the game is running. The settle
    // before it matters: the message is written as part of the request, so reading earlier could
    // find no code.
    const std::string code = recovery_code(data / "outbox.jsonl", email);
    // Without a code the rest cannot be tried, so the test ends here and prints the outbox.
    ASSERT_EQ(code.size(), 10u) << read_file(data / "outbox.jsonl");
    const std::string reset = "Canvas/box_recovery_code/panel/body/obj_list/area_list_contain/";
    type(reset + "item_code/inp_val", code);
    type(reset + "item_password/inp_val", new_pass);
    type(reset + "item_rep_password/inp_val", new_pass);
    tap(reset + "panel_btn/item_done");
    settle();
    EXPECT_NE(message().find("Your password has been changed"), std::string::npos) << message();
    must(cmd("key", {{"name", "Escape"}}));
    advance(0.3);

    // The old password no longer opens the account; the new one does.
    auto log_in = [&](const std::string& pass) {
        // The result is the stored settings after the attempt. A successful login is known by
        // "id_user_login" in them, so the same helper serves the refused attempt and the accepted
        // one.
        type(login + "username/field", email);
        type(login + "password/field", pass);
        tap(login + "buttons/btn_user_login");
        settle();
        return ask(cmd("prefs"))["prefs"];
    };
    // The old password is tried first, while nobody is signed in. After a successful login the id
    // would be in the settings and a refusal could not be seen this way.
    EXPECT_FALSE(log_in(old_pass).contains("id_user_login"));
    EXPECT_NE(message().find("This account information is not in the system!"), std::string::npos)
        << message();
    // The message is closed, and then the whole login window is closed and opened anew. The
    // refused attempt left its texts in the fields, and typing would add to them, so the second
    // attempt would send doubled texts.
    must(cmd("key", {{"name", "Escape"}}));
    advance(0.3);
    // A fresh login window, its fields empty.
    tap(login + "buttons/btn_close");
    advance(0.3);
    tap(kScreen + "top_bar/btn_user");
    advance(0.3);
    const Json prefs = log_in(new_pass);
    ASSERT_TRUE(prefs.contains("id_user_login")) << prefs.dump();
    const std::string id = prefs["id_user_login"].get<std::string>();
    // The game has to quit, and its process has to end, before the log is complete and the
    // database can be opened by stored_document.
    must(cmd("quit"));
    EXPECT_EQ(game.finish(), 0) << game.err();
    // Neither password nor the recovery code may appear in the log. The code counts as a secret
    // too, since it is enough to set a new password.
    for (const std::string& secret : {old_pass, new_pass, code}) {
        EXPECT_EQ(game.err().find(secret), std::string::npos) << secret;
    }

    const Json fields = stored_document(data, "user-en", id);
    // The address is a nested object, so its own fields lie under "mapValue" and there again under
    // "fields". Latitude and longitude are stored as text, which is why they are compared with
    // strings.
    const Json address = fields["address"]["mapValue"]["fields"];
    EXPECT_EQ(address["lat"]["stringValue"], "21.0285") << fields.dump();
    EXPECT_EQ(address["lon"]["stringValue"], "105.8542");
    EXPECT_EQ(address["name"]["stringValue"], "36 Hang Bac, Hanoi");
    EXPECT_EQ(fields["name"]["stringValue"], "Lan Walker");
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "account_form_portrait.png", 720, 1280);
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "account_form_landscape.png", 1280, 720);
}

}  // namespace

namespace {

// A signed-in player wins, and the ranking shows their row with that score,
// lit in the main colour; pictures of it in both orientations.
TEST_F(GameE2E, ANewHighestWinOfASignedInPlayerShowsInTheRanking) {
    fs::create_directories(SLOT_SHOTS_DIR);
    // The seed decides how many spins pass before the first win. Another seed may be used as long
    // as a win comes within the 40 spins allowed below.
    Running_slot game(work / "r", game_args("21"));
    ASSERT_TRUE(game.started());
    Slot_driver d(game);
    const std::string password = "ranked and proud 7";

    d.advance(1.5);
    // Signing in comes before the first spin, since the ranking is expected to show the win under
    // the player's name.
    const Json signed_in = d.register_and_log_in("Rank Climber", "climber@example.org", password);
    ASSERT_TRUE(signed_in.contains("id_user_login")) << signed_in.dump();

    // Spin until the highest win grows; each new one is reported.
    int highest = 0;
    // The loop stops with the first win, because a record of 0 means that there was none so far.
    // The settle after each spin lets a report to the server finish before the next one begins.
    for (int spin = 0; spin < 40 && highest == 0; ++spin) {
        d.tap(kScreen + "spin_row/btn_spin");
        d.advance(12);
        d.settle();
        // The entry may be missing until there is a record; the default 0 then keeps the loop
        // going.
        highest = d.ask(cmd("prefs"))["prefs"].value("scores_highest_wins_val", 0);
    }
    ASSERT_GT(highest, 0) << "no win in 40 spins";
    d.advance(0.5);
    d.settle();

    // The window needs two rounds: the first settle waits for the requests that opening starts,
    // the advance lets the game run on for some frames, and the second settle waits for what those
    // frames have requested.
    d.tap(kScreen + "small_buttons/btn_rank");
    d.settle();
    d.advance(0.3);
    d.settle();
    const std::string rows = "Canvas/box_top_player/panel/body/obj_list/area_list_contain";
    const Json list = d.ask(cmd("dump", {{"path", rows}, {"depth", 2}}));
    ASSERT_TRUE(list.value("ok", false)) << list.dump();
    // The main colour (214, 51, 132) lightened by 100.
    const Json lit = Json::array({1.0, 0.592, 0.91, 1.0});
    int mine = 0, lit_rows = 0, count = 0;
    // Rows are identified by the names of their parts and not by position, since the place of the
    // player in the ranking depends on the score.
    for (const Json& row : list["object"]["children"]) {
        ++count;
        std::string name, score;
        for (const Json& part : row["children"]) {
            if (part["name"] == "txt_user_name") name = part["text"]["text"];
            if (part["name"] == "txt_user_scores") score = part["text"]["text"];
        }
        // The expected colour adds 100 to each channel of (214, 51, 132), with 255 as the limit:
        // 314 becomes 255 and thus 1.0, 151 / 255 is 0.592 and 232 / 255 is 0.91. The dump gives
        // three decimals, so the comparison can be exact.
        const bool is_lit = row["image"]["color"] == lit;
        lit_rows += is_lit ? 1 : 0;
        if (name == "Rank Climber") {
            ++mine;
            EXPECT_EQ(score, std::to_string(highest));
            EXPECT_TRUE(is_lit) << row["image"].dump();
        }
    }
    // One row for the player and one lit row, which the loop has shown to be the same: a second
    // entry for the same player or a highlight on a stranger's row would fail here.
    EXPECT_EQ(mine, 1);
    EXPECT_EQ(lit_rows, 1);
    EXPECT_GT(count, 1) << "the demo players are there too";
    expect_picture(d.shot("rank_portrait.png"), 720, 1280);
    d.clean();
    d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
    d.advance(0.5);
    // The own row is the last: scrolled into view.
    EXPECT_TRUE(d.ask(cmd("scroll", {{"path", rows}, {"to", 0}})).value("ok", false));
    d.advance(0.2);
    expect_picture(d.shot("rank_landscape.png"), 1280, 720);
    d.clean();
    EXPECT_TRUE(d.ask(cmd("quit")).value("ok", false));
    EXPECT_EQ(game.finish(), 0) << game.err();
}

// The language chooser from the settings box, with the device's language on
// top: the choice relabels the open settings box and the game screen at
// once, the next messages come in it, the login window switches on its own
// button, and the language stays over a restart.
TEST_F(GameE2E, ChoosingALanguageRelabelsTheScreenAndTheOpenWindowAndStays) {
    // The platform names the device's language from the locale.
    const char* before = std::getenv("LC_ALL");
    // The text is copied at once, because the pointer from getenv may no longer be valid after the
    // setenv that follows.
    const std::string kept = before ? before : "";
    // The variable is set before a game is started, since a child process takes over the
    // environment as it is at its start.
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    // The destructor restores the variable on every way out of the test, an early return by a
    // fatal check included. The flag keeps "was not set" apart from "was set to an empty text", as
    // the copied value is the same for both.
    struct Restore {
        bool had;
        std::string value;
        ~Restore() {
            if (had) {
                setenv("LC_ALL", value.c_str(), 1);
            } else {
                unsetenv("LC_ALL");
            }
        }
    } restore{before != nullptr, kept};
    fs::create_directories(SLOT_SHOTS_DIR);
    const std::string settings = "Canvas/Box Setting/panel/";
    const std::string rows = settings + "body/obj_list/area_list_contain/";
    const std::string chooser = "Canvas/Box Lang/panel/";
    const std::string lang_list = chooser + "body/obj_list/area_list_contain";
    const std::string langs = lang_list + "/";
    const std::string login = "Canvas/Tavrik Window/panel/";

    // One run of the game with the given steps. A fatal check inside the steps returns from the
    // steps alone, so the game is still told to quit and its exit code is checked.
    auto play = [&](const char* name,
                    const std::function<void(const std::function<Json(const Json&)>&)>& steps) {
        Running_slot game(work / name, game_args());
        ASSERT_TRUE(game.started());
        auto ask = [&](const Json& c) {
            Json r = game.ask(c);
            EXPECT_TRUE(r.is_object()) << c.dump() << game.err();
            return r.is_object() ? r : Json::object();
        };
        steps(ask);
        EXPECT_TRUE(ask(cmd("quit")).value("ok", false));
        EXPECT_EQ(game.finish(), 0) << game.err();
    };
    auto advance = [](double s) { return cmd("advance", {{"seconds", s}, {"step", 1.0 / 60}}); };
    auto tap = [](const std::string& path) { return cmd("tap", {{"path", path}}); };
    const Json settle = cmd("settle", {{"timeout", 20}});
    auto text = [](const std::function<Json(const Json&)>& ask, const std::string& path) {
        return text_of(ask(dump(path)));
    };
    auto clean = [](const std::function<Json(const Json&)>& ask, const std::string& root) {
        const Json r = ask(cmd("layout_check", {{"path", root}}));
        EXPECT_EQ(r["problems"], 0) << root << " " << r.dump(2);
    };

    play("first", [&](const std::function<Json(const Json&)>& ask) {
        ask(advance(1.5));
        // The device is set to French, yet the first start is in English: the language of the
        // device is offered first in the list and is not applied by itself.
        EXPECT_EQ(text(ask, kScreen + "stats/panel_amount/caption"), "COINS");
        ask(tap(kScreen + "top_bar/btn_setting"));
        ask(advance(0.3));
        EXPECT_EQ(text(ask, settings + "header/txt_title"), "Setting");
        EXPECT_EQ(text(ask, rows + "lang/txt_tip"), "en");
        EXPECT_TRUE(ask(tap(rows + "lang")).value("ok", false));
        // The first settle waits for the list of languages and the second for the flags, which are
        // requested once the rows exist.
        ask(settle);
        ask(advance(0.3));
        ask(settle);  // the flags
        Json list = ask(cmd("dump", {{"path", lang_list}, {"depth", 4}}));
        ASSERT_TRUE(list.contains("object")) << list.dump();
        std::vector<std::string> ids;
        for (const auto& r : list["object"]["children"]) ids.push_back(r["name"]);
        // The device's language stands first and is not repeated further down; the others follow
        // in alphabetical order of their codes. Without the move "fr" would be fourth.
        EXPECT_EQ(ids, (std::vector<std::string>{"fr", "de", "en", "es", "vi"})) << list.dump();
        const std::string top = list["object"]["children"][0].dump();
        EXPECT_NE(top.find("icon_tavrik_location"), std::string::npos) << top;
        EXPECT_NE(top.find("\"interactable\":false"), std::string::npos) << top;
        // English, the current one, is lit.
        EXPECT_NE(list["object"]["children"][2]["image"]["color"], Json({1.0, 1.0, 1.0, 0.16}));
        // The unlit colour is compared exactly on another row, which shows that the check on the
        // English row tells a lit row from an ordinary one.
        EXPECT_EQ(list["object"]["children"][4]["image"]["color"], Json({1.0, 1.0, 1.0, 0.16}));
        // Each language by its own name.
        EXPECT_EQ(text(ask, langs + "vi/txt_name"), "Tiếng Việt");
        EXPECT_EQ(ask(dump(langs + "vi/img_icon"))["object"]["image"]["sprite"], "texture");
        ask(cmd("screenshot", {{"file", "language_chooser_portrait.png"}}));
        clean(ask, "Canvas");
        ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
        ask(advance(0.3));
        ask(cmd("screenshot", {{"file", "language_chooser_landscape.png"}}));
        clean(ask, "Canvas");
        ask(cmd("resize", {{"width", 720}, {"height", 1280}}));
        ask(advance(0.3));

        EXPECT_TRUE(ask(tap(langs + "vi")).value("ok", false));
        ask(settle);
        ask(advance(0.3));
        // A choice closes the chooser, while the settings box beneath stays open. The checks that
        // follow depend on that, since they read the labels of the box without opening it again.
        EXPECT_FALSE(ask(dump("Canvas/Box Lang")).value("ok", false));  // closed
        // The settings box, still open, in Vietnamese.
        EXPECT_EQ(text(ask, settings + "header/txt_title"), "Cài đặt");
        EXPECT_EQ(text(ask, rows + "sound/txt_name"), "Âm thanh");
        EXPECT_EQ(text(ask, rows + "setting_shop/txt_name"), "Cửa hàng");
        EXPECT_EQ(text(ask, rows + "lang/txt_tip"), "vi");
        EXPECT_EQ(text(ask, rows + "lang/txt_name"), "Đổi ngôn ngữ ứng dụng");
        ask(cmd("screenshot", {{"file", "settings_vietnamese.png"}}));
        clean(ask, "Canvas");
        ask(cmd("key", {{"name", "Escape"}}));
        ask(advance(0.3));

        // The game screen's labels, and the next messages.
        EXPECT_EQ(text(ask, kScreen + "stats/panel_amount/caption"), "XU");
        EXPECT_EQ(text(ask, kScreen + "steppers/bet_stepper/caption"), "CƯỢC");
        EXPECT_EQ(text(ask, kScreen + "spin_row/btn_spin/label"), "QUAY");
        EXPECT_EQ(text(ask, kScreen + "small_buttons/btn_show_reward_rules/label"), "Luật chơi");
        ask(tap(kScreen + "spin_row/btn_spin"));
        // The tip is read right after the tap, without advancing the game, because the result
        // replaces it later. The advance of 12 s after it brings the title of the result.
        EXPECT_EQ(text(ask, kTip), "Chúc bạn may mắn!");
        ask(advance(12));
        EXPECT_EQ(text(ask, kTitle), "Kết quả");
        Json prefs = ask(cmd("prefs"));
        // Two things are stored: the code of the language and its texts under their own keys. The
        // second run relies on the texts, as it shows French from its start.
        EXPECT_EQ(prefs["prefs"]["lang"], "vi") << prefs.dump();
        EXPECT_EQ(prefs["prefs"]["setting"], "Cài đặt");

        // The login window's own button: this run's pack of vi shows its
        // badge, and French relabels the window in place.
        ask(tap(kScreen + "top_bar/btn_user"));
        ask(advance(0.3));
        EXPECT_EQ(text(ask, login + "header/title"), "Đăng nhập");
        EXPECT_TRUE(ask(tap(login + "header/btn_show_list_lang")).value("ok", false));
        ask(advance(0.3));
        EXPECT_NE(ask(cmd("dump", {{"path", langs + "vi"}, {"depth", 4}}))
                      .dump()
                      .find("icon_tavrik_database"),
                  std::string::npos);
        ask(tap(langs + "fr"));
        ask(settle);
        ask(advance(0.3));
        // The window was not opened again, so its title, a button and a caption must have been
        // changed in place. After the window is closed, the game screen is expected to be French
        // too.
        EXPECT_EQ(text(ask, login + "header/title"), "Connexion");
        EXPECT_EQ(text(ask, login + "buttons/btn_show_register/label"), "Inscription");
        EXPECT_EQ(text(ask, login + "username/caption"), "E-mail");
        ask(cmd("screenshot", {{"file", "login_french.png"}}));
        clean(ask, "Canvas");
        ask(cmd("key", {{"name", "Escape"}}));
        ask(advance(0.3));
        EXPECT_EQ(text(ask, kScreen + "stats/panel_amount/caption"), "PIÈCES");
    });

    // The next start is French from the first frame, from the stored texts.
    play("second", [&](const std::function<Json(const Json&)>& ask) {
        // This run continues on the same data folder and chooses nothing, so its French labels
        // have to come from what the first run stored last.
        ask(advance(1.5));
        EXPECT_EQ(text(ask, kScreen + "stats/panel_amount/caption"), "PIÈCES");
        EXPECT_EQ(text(ask, kScreen + "spin_row/btn_spin/label"), "JOUER");
        EXPECT_EQ(text(ask, kTitle), "En attente du tirage");
        ask(cmd("screenshot", {{"file", "game_french_portrait.png"}}));
        clean(ask, "Canvas/game_screen");
        ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
        ask(advance(0.3));
        ask(cmd("screenshot", {{"file", "game_french_landscape.png"}}));
        clean(ask, "Canvas/game_screen");
        ask(tap(kScreen + "top_bar/btn_setting"));
        ask(advance(0.3));
        EXPECT_EQ(text(ask, settings + "header/txt_title"), "Paramètres");
        EXPECT_EQ(text(ask, rows + "lang/txt_tip"), "fr");
    });
    // The pictures are examined after both runs, when the game has long finished writing them.
    for (const char* f : {"language_chooser_portrait.png", "settings_vietnamese.png",
                          "login_french.png", "game_french_portrait.png"}) {
        expect_picture(fs::path(SLOT_SHOTS_DIR) / f, 720, 1280);
    }
    for (const char* f : {"language_chooser_landscape.png", "game_french_landscape.png"}) {
        expect_picture(fs::path(SLOT_SHOTS_DIR) / f, 1280, 720);
    }
}

}  // namespace

namespace {

// A signed-in player opens the rating window from the game screen, gives
// four stars and a comment; the app's record keeps them, and the store
// button asks the device to open the app's page in the maker's web store.
TEST_F(GameE2E, RateFromTheGameScreenWithFourStarsAndAComment) {
    fs::create_directories(SLOT_SHOTS_DIR);
    Running_slot game(work / "r", game_args("5"));
    ASSERT_TRUE(game.started());
    Slot_driver d(game);
    const std::string rate = "Canvas/Window Rate/panel/";
    const std::string password = "stars for everyone 4";

    d.advance(1.5);
    const Json prefs = d.register_and_log_in("Star Giver", "stars@example.org", password);
    ASSERT_TRUE(prefs.contains("id_user_login")) << prefs.dump();
    // The player's id is kept to find the own rating later among those of other users.
    const std::string me = prefs["id_user_login"];

    d.tap(kScreen + "small_buttons/btn_rate");
    d.advance(0.3);
    EXPECT_EQ(d.ask(cmd("links"))["links"], Json::array()) << "nothing opens by itself";
    expect_picture(d.shot("rate_portrait.png"), 720, 1280);
    d.clean();
    d.tap(rate + "panel_rate_rating/buttons/btn_rate");
    // The automation mode collects the addresses and does not open them, so the list can be
    // compared. It was empty before the tap; one entry now means that one press asks for one page.
    EXPECT_EQ(d.ask(cmd("links"))["links"],
              Json::array({"https://store.tavrik.example/?p=app&id=slot_tavrik"}));

    d.tap(rate + "panel_rate_rating/buttons/btn_rate_feedback");
    d.settle();
    d.advance(0.3);
    // The stars are counted from 0, so index 3 is the fourth star. Choosing it has to light the
    // three before it as well.
    d.tap(rate + "panel_rate_feedback/stars/btn_star[3]");
    d.type(rate + "panel_rate_feedback/comment/inp_review_feedback", "Lovely reels");
    d.advance(0.2);
    const Json stars =
        d.ask(cmd("dump", {{"path", rate + "panel_rate_feedback/stars"}, {"depth", 2}}));
    // A lit star is known by the main colour in the scale from 0 to 1, rounded to three decimals:
    // 214 / 255 is 0.839, 51 / 255 is 0.2 and 132 / 255 is 0.518.
    int lit = 0;
    for (const Json& star : stars["object"]["children"]) {
        for (const Json& part : star["children"]) {
            // The main colour (214, 51, 132).
            if (part["image"]["color"] == Json::array({0.839, 0.2, 0.518, 1.0})) ++lit;
        }
    }
    EXPECT_EQ(lit, 4) << stars.dump();
    expect_picture(d.shot("rate_feedback_portrait.png"), 720, 1280);
    d.clean();
    d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
    d.advance(0.5);
    expect_picture(d.shot("rate_feedback_landscape.png"), 1280, 720);
    d.clean();
    d.tap(rate + "panel_rate_feedback/buttons/btn_send");
    d.settle();
    d.advance(0.3);
    EXPECT_EQ(text_of(d.ask(dump("Canvas/Window Msg/panel/header/title"))), "Send Feedback");
    EXPECT_TRUE(d.ask(cmd("quit")).value("ok", false));
    EXPECT_EQ(game.finish(), 0) << game.err();

    // The record as the embedded server kept it in the data folder.
    docstore::Options opts;
    // The game has ended by now, so the database file is complete and the service can be opened on
    // it inside the test.
    opts.data_file = (data / "docstore.sqlite").string();
    std::string error;
    auto store = docstore::Service::open(opts, error);
    ASSERT_TRUE(store) << error;
    docstore::Request rq;
    rq.method = "GET";
    rq.path = "/v1/projects/oylyscvghio/databases/(default)/documents/app/slot_tavrik";
    const docstore::Response got = store->handle(rq);
    ASSERT_EQ(got.status, 200) << got.text();
    // The ratings are an array in one field of the app's document. The server's form wraps arrays
    // as well, so the entries lie under "arrayValue" and "values".
    const Json rates = engine::parse_json(got.text())["fields"]["rates"]["arrayValue"]["values"];
    ASSERT_TRUE(rates.is_array()) << got.text();
    int mine = 0;
    for (const Json& v : rates) {
        const Json& f = v["mapValue"]["fields"];
        // The record may hold ratings of other users, so entries are selected by the user's id.
        // Exactly one has to remain: none would mean a lost rating, two a doubled one.
        if (f["user"]["mapValue"]["fields"]["id"]["stringValue"] != me) continue;
        ++mine;
        // The number of stars is stored as text, hence the comparison with "4" under
        // "stringValue".
        EXPECT_EQ(f["star"]["stringValue"], "4");
        EXPECT_EQ(f["comment"]["stringValue"], "Lovely reels");
        EXPECT_EQ(f["user"]["mapValue"]["fields"]["name"]["stringValue"], "Star Giver");
    }
    EXPECT_EQ(mine, 1) << got.text();
}

}  // namespace

namespace {

// The share button opens the share window with the app's own link and the
// seed's platforms; a platform's press hands the device its address with the
// link inside (the automation mode lists the addresses instead of opening).
TEST_F(GameE2E, ShareFromTheGameScreenOpensThePlatformWithTheAppsLink) {
    fs::create_directories(SLOT_SHOTS_DIR);
    Running_slot game(work / "s", game_args());
    ASSERT_TRUE(game.started());
    Slot_driver d(game);
    const std::string win = "Canvas/Window Share/panel/";
    const std::string grid = win + "platforms/list_share/content";

    d.advance(1.5);
    EXPECT_TRUE(
        d.ask(cmd("tap", {{"path", kScreen + "small_buttons/btn_share"}})).value("ok", false));
    // Opening the window starts a request for the platforms, so it is waited for before the list
    // is read.
    d.ask(cmd("settle", {{"timeout", 20}}));
    d.advance(0.3);
    EXPECT_EQ(text_of(d.ask(dump(win + "link/inp_link_share/text"))),
              "https://store.tavrik.example/?p=app&id=slot_tavrik");
    const Json list = d.ask(cmd("dump", {{"path", grid}, {"depth", 1}}));
    ASSERT_TRUE(list.value("ok", false)) << list.dump();
    std::vector<std::string> ids;
    for (const Json& b : list["object"]["children"]) ids.push_back(b["name"]);
    // The names and their order are compared in one go; a missing, additional or moved platform
    // fails the test.
    EXPECT_EQ(ids, (std::vector<std::string>{"email", "facebook", "linkedin", "reddit", "telegram",
                                             "whatsapp", "x"}));
    expect_picture(d.shot("share_portrait.png"), 720, 1280);
    d.clean();
    d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
    d.advance(0.5);
    expect_picture(d.shot("share_landscape.png"), 1280, 720);
    d.clean();

    // The press is made in landscape, after the turn, so it also shows that the buttons can still
    // be reached there.
    EXPECT_TRUE(d.ask(cmd("tap", {{"path", grid + "/facebook"}})).value("ok", false));
    d.advance(0.2);
    // The shared link has to arrive percent-encoded, with %3A for the colon, %2F for the slash,
    // %3F, %3D and %26 for "?", "=" and "&". With a bare "&" the part after it would be read as a
    // parameter of the platform's own address, and the link would be cut short.
    EXPECT_EQ(d.ask(cmd("links"))["links"],
              Json::array({"https://www.facebook.com/sharer/sharer.php?u="
                           "https%3A%2F%2Fstore.tavrik.example%2F%3Fp%3Dapp%26id%3Dslot_tavrik"}));
    EXPECT_TRUE(d.ask(cmd("quit")).value("ok", false));
    EXPECT_EQ(game.finish(), 0) << game.err();
}

// The music row of the settings opens the catalogue of the embedded server;
// a track is previewed, then chosen, and the next start plays it from the
// data folder without the network. What plays is the real mixer's answer.
TEST_F(GameE2E, AChosenTrackFromTheMusicBoxPlaysAtTheNextStartOffline) {
    // The demo tracks lie in a folder beside the executable. The file is needed twice: to decide
    // whether the test can run at all, and as the original for the comparison with the stored
    // copy.
    const fs::path track = fs::path(SLOT_EXE).parent_path() / "music" / "lucky_waltz.mp3";
    if (!fs::exists(track)) GTEST_SKIP() << "the demo tracks were not made (no lame)";
    const std::string rows = "Canvas/Box Setting/panel/body/obj_list/area_list_contain/";
    const std::string music = "Canvas/Box Music";
    const std::string first = music + "/panel/body/obj_list/area_list_contain/item_bk_music_0";
    auto advance = [](double s) { return cmd("advance", {{"seconds", s}, {"step", 1.0 / 60}}); };
    auto check = [](const char* root) { return cmd("layout_check", {{"path", root}}); };
    auto shot = [](const char* f) { return cmd("screenshot", {{"file", f}}); };
    // The list is built anew for each run, with the default network flag taken out and the given
    // one appended, so that two contrary flags never meet in one command line.
    auto args = [&](const char* network) {
        std::vector<std::string> a = game_args();
        std::erase(a, "--mute");  // the dummy audio driver plays for real
        std::erase(a, "--online");
        a.push_back(network);
        return a;
    };
    const std::vector<Json> commands = {
        advance(1.5),                                                             // 0
        cmd("tap", {{"path", kScreen + "top_bar/btn_setting"}}),                  // 1
        advance(0.3),                                                             // 2
        cmd("tap", {{"path", rows + "list_bk_music"}}),                           // 3
        cmd("settle", {{"timeout", 10}}),                                         // 4
        advance(0.3),                                                             // 5
        cmd("dump", {{"path", music + "/panel/body/obj_list/area_list_contain"},  // 6
                     {"depth", 2}}),
        shot("music_portrait.png"),                                          // 7
        check("Canvas"),                                                     // 8
        cmd("resize", {{"width", 1280}, {"height", 720}}),                   // 9
        advance(0.3),                                                        // 10
        shot("music_landscape.png"),                                         // 11
        check("Canvas"),                                                     // 12
        cmd("resize", {{"width", 720}, {"height", 1280}}),                   // 13
        advance(0.3),                                                        // 14
        cmd("tap", {{"path", first + "/area_all_btn_extension/btn_play"}}),  // 15
        cmd("settle", {{"timeout", 10}}),                                    // 16
        advance(0.3),                                                        // 17
        dump("Tavrik"),                                                      // 18
        dump("Game"),                                                        // 19
        cmd("tap", {{"path", first}}),                                       // 20
        advance(0.3),                                                        // 21
        dump("Game"),                                                        // 22
        dump("Tavrik"),                                                      // 23
        dump(music),                                                         // 24
        cmd("quit")};
    fs::create_directories(SLOT_SHOTS_DIR);
    const Slot_run r = run_slot(work / "r", args("--online"), commands);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.replies.size(), commands.size()) << r.out << r.err;
    for (int i : {1, 3, 15, 20}) EXPECT_EQ(r.replies[i]["ok"], true) << i << r.replies[i].dump();
    // The demo catalogue, in document order.
    const Json& list = r.replies[6]["object"]["children"];
    // The number of rows is a fatal check, as the names below would say little about a catalogue
    // that was not loaded.
    ASSERT_EQ(list.size(), 3u) << r.replies[6].dump();
    std::vector<std::string> names;
    for (const Json& row : list) {
        for (const Json& part : row.value("children", Json::array())) {
            if (part.value("name", "") == "txt_name") names.push_back(part["text"]["text"]);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Lucky Waltz", "Night Drive", "Sunny Reels"}));
    for (int i : {8, 12}) EXPECT_EQ(r.replies[i]["problems"], 0) << r.replies[i].dump(2);
    // The players of an object in component order, each {"clip", "playing"}.
    auto player = [](const Json& reply, std::size_t i) {
        // A reply without an object or without players gives an empty array, and a position past
        // its end gives an empty object. Its "clip" and "playing" then compare as different, so
        // the test fails instead of crashing.
        const Json a = reply.value("object", Json::object()).value("audio", Json::array());
        return i < a.size() ? a[i] : Json::object();
    };
    // The preview plays alone: on "Tavrik" the preview player comes before the click's.
    EXPECT_EQ(player(r.replies[18], 0)["clip"], "music_preview_lucky_waltz");
    EXPECT_EQ(player(r.replies[18], 0)["playing"], true) << r.replies[18].dump();
    // Player 5 of "Game" is the background music, as the checks after the choice show. It has to
    // be silent while the preview plays.
    EXPECT_EQ(player(r.replies[19], 5)["playing"], false) << r.replies[19].dump();
    // Chosen: kept as the file, playing as the background music, the box closed.
    EXPECT_EQ(player(r.replies[22], 5)["clip"], "music_bk");
    EXPECT_EQ(player(r.replies[22], 5)["playing"], true) << r.replies[22].dump();
    // With the choice the roles change: the preview stops and the background music plays.
    EXPECT_EQ(player(r.replies[23], 0)["playing"], false);
    EXPECT_EQ(r.replies[24]["ok"], false);
    // The stored file is compared byte for byte with the demo track, so a partial download would
    // be noticed.
    EXPECT_EQ(read_file(data / "music_bk"), read_file(track));
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "music_portrait.png", 720, 1280);
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "music_landscape.png", 1280, 720);

    // The second run chooses nothing and has no network, but the same data folder. Music that
    // plays now can come from the stored file alone.
    const std::vector<Json> again = {advance(1.5), dump("Game"), cmd("quit")};
    const Slot_run s = run_slot(work / "s", args("--offline"), again);
    ASSERT_EQ(s.exit_code, 0) << s.err;
    ASSERT_EQ(s.replies.size(), again.size()) << s.out << s.err;
    EXPECT_EQ(player(s.replies[1], 5)["clip"], "music_bk");
    EXPECT_EQ(player(s.replies[1], 5)["playing"], true) << s.replies[1].dump();
}

}  // namespace

// The maker's apps from the game screen on a fresh start with the demo
// catalogue: the list, a filter, and the exit prompt's strip of icons after
// the back key with no window open; both in both orientations, with a clean
// layout check.
TEST_F(GameE2E, TheAppListFiltersAndTheExitPromptShowsAStripOfApps) {
    fs::create_directories(SLOT_SHOTS_DIR);
    Running_slot game(work / "apps", game_args("5"));
    ASSERT_TRUE(game.started());
    Slot_driver d(game);
    // Lists and icons arrive in two stages, so the helper waits, lets the game run for 0.3 s and
    // waits again for requests made in that time.
    auto settle = [&] {
        d.ask(cmd("settle", {{"timeout", 20}}));
        d.advance(0.3);
        d.ask(cmd("settle", {{"timeout", 20}}));
    };
    // Names of the children of `path`.
    auto children = [&](const std::string& path) {
        std::vector<std::string> names;
        const Json r = d.ask(cmd("dump", {{"path", path}, {"depth", 1}}));
        EXPECT_TRUE(r.value("ok", false)) << path << " " << r.dump();
        if (r.contains("object") && r["object"].contains("children")) {
            for (const Json& c : r["object"]["children"]) names.push_back(c["name"]);
        }
        return names;
    };
    const std::string box = "Canvas/box_list_app/panel/";
    const std::string rows = box + "body/obj_list/area_list_contain";

    d.advance(1.5);
    d.tap(kScreen + "small_buttons/btn_tavrik_app");
    settle();
    const std::vector<std::string> all = children(rows);
    EXPECT_GT(all.size(), 10u) << "the demo catalogue lists its apps";
    // count gives the number of exact matches: 0 proves that the draft is left out, and 1 proves
    // that a listed app appears once and is not repeated.
    EXPECT_EQ(std::count(all.begin(), all.end(), "draft_app"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "calm_notes"), 1);
    expect_picture(d.shot("app_list_portrait.png"), 720, 1280);
    d.clean();

    d.tap(box + "header/area_btn_header/btn_header_app");
    settle();
    const std::vector<std::string> only_apps = children(rows);
    EXPECT_FALSE(only_apps.empty());
    // The filtered list has to be shorter than the full one but not empty, and an app known to be
    // of the other kind must be gone. The test so does without the exact size of the catalogue.
    EXPECT_LT(only_apps.size(), all.size());
    EXPECT_EQ(std::count(only_apps.begin(), only_apps.end(), "space_runner"), 0);
    d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
    d.advance(0.5);
    expect_picture(d.shot("app_list_landscape.png"), 1280, 720);
    d.clean();

    // Back to all apps, then the back key closes the list and, with no
    // window left, asks whether to leave, showing other apps.
    d.tap(box + "header/area_btn_header/btn_header_all");
    settle();
    // The first Escape closes the list. The second one below finds no window open and brings up
    // the exit prompt, so the order of the two is what is tested.
    d.ask(cmd("key", {{"name", "Escape"}}));
    d.advance(0.3);
    // The default is true here, so a reply that lacks "ok" fails the check; with false it would
    // pass for a closed window.
    EXPECT_FALSE(d.ask(dump("Canvas/box_list_app")).value("ok", true)) << "the list is closed";
    d.ask(cmd("key", {{"name", "Escape"}}));
    settle();
    const std::string strip = "Canvas/window_exit/panel/panel_list_app_other/area_list_app";
    const std::vector<std::string> icons = children(strip);
    // The strip shows a selection, so a range from 7 to 10 is accepted and not an exact number.
    EXPECT_GE(icons.size(), 7u);
    EXPECT_LE(icons.size(), 10u);
    // These apps have no icon in the catalogue, and the strip consists of icons, so they must not
    // be chosen for it.
    for (const char* without_icon : {"daily_steps", "quiz_time", "recipe_box"}) {
        EXPECT_EQ(std::count(icons.begin(), icons.end(), without_icon), 0) << without_icon;
    }
    expect_picture(d.shot("exit_apps_landscape.png"), 1280, 720);
    d.clean();
    d.ask(cmd("resize", {{"width", 720}, {"height", 1280}}));
    d.advance(0.5);
    expect_picture(d.shot("exit_apps_portrait.png"), 720, 1280);
    d.clean();
    EXPECT_TRUE(d.ask(cmd("quit")).value("ok", false));
    EXPECT_EQ(game.finish(), 0) << game.err();
}

namespace {

// --control gamepad: keys alone play a spin (start), walk the screen's
// buttons to the settings (up wraps from the first to the last), press it
// (a) and walk the box to its close button.
TEST_F(GameE2E, WithAGamepadKeysAlonePlayAndOpenAndCloseTheSettings) {
    auto advance = [](double s) { return cmd("advance", {{"seconds", s}, {"step", 1.0 / 60}}); };
    auto key = [](const char* name) { return cmd("key", {{"name", name}}); };
    const std::string spins = kScreen + "stats/panel_spins/txt_count_spin";
    // The counter of spins is read three times, at replies 1, 4 and 17. It tells a press of start
    // that spins from one that acts inside a window.
    const std::vector<Json> commands = {
        advance(1.5),                // 0
        dump(spins),                 // 1
        key("Return"),               // 2: start spins
        advance(12),                 // 3
        dump(spins),                 // 4
        key("UpArrow"),              // 5: from the spin button to the last, the settings
        advance(0.1),                // 6
        key("S"),                    // 7: a presses it
        advance(0.5),                // 8
        dump("Canvas/Box Setting"),  // 9
        key("Return"),               // 10: in a window start presses, it never spins
        advance(0.1),                // 11
        key("UpArrow"),              // 12: the box's last control, its close button
        advance(0.1),                // 13
        key("S"),                    // 14
        advance(0.5),                // 15
        dump("Canvas/Box Setting"),  // 16
        dump(spins),                 // 17
        cmd("quit")};
    std::vector<std::string> args = game_args();
    args.insert(args.end(), {"--control", "gamepad"});
    const Slot_run r = run_slot(work / "pad", args, commands);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.replies.size(), commands.size()) << r.out << r.err;
    // The last reply, to quit, is left out of the loop, and so is number 16: it is the dump of the
    // settings box after it was closed, which has to fail and is checked by itself below.
    for (std::size_t i = 0; i < r.replies.size() - 1; ++i) {
        if (i == 16) continue;
        EXPECT_EQ(r.replies[i]["ok"], true) << i << r.replies[i].dump();
    }
    EXPECT_EQ(text_of(r.replies[1]), "0");
    EXPECT_EQ(text_of(r.replies[4]), "1");
    EXPECT_TRUE(active_of(r.replies[9]));
    EXPECT_EQ(r.replies[16]["ok"], false) << r.replies[16].dump();  // closed
    // The count is still 1 although start was pressed again at step 10. With the settings box open
    // that press must not start a spin behind it.
    EXPECT_EQ(text_of(r.replies[17]), "1");
}

// The gamepad window, opened from its settings row, in both orientations.
TEST_F(GameE2E, GamepadWindowFitsBothOrientations) {
    auto advance = [](double s) { return cmd("advance", {{"seconds", s}, {"step", 1.0 / 60}}); };
    auto check = [] { return cmd("layout_check", {{"path", "Canvas"}}); };
    const std::string row =
        "Canvas/Box Setting/panel/body/obj_list/area_list_contain/gamepad_control";
    // The row is scrolled into view before it is tapped, as it may lie outside the visible part of
    // the list. The numbers give the positions of the replies.
    const std::vector<Json> commands = {
        advance(1.5),                                             // 0
        cmd("tap", {{"path", kScreen + "top_bar/btn_setting"}}),  // 1
        advance(0.3),                                             // 2
        cmd("scroll", {{"path", row}, {"to", 0.5}}),              // 3
        cmd("tap", {{"path", row}}),                              // 4
        advance(0.3),                                             // 5
        dump("Canvas/Window_Gamepad/panel_gamepad"),              // 6
        cmd("screenshot", {{"file", "gamepad_portrait.png"}}),    // 7
        check(),                                                  // 8
        cmd("resize", {{"width", 1280}, {"height", 720}}),        // 9
        advance(0.3),                                             // 10
        cmd("screenshot", {{"file", "gamepad_landscape.png"}}),   // 11
        check(),                                                  // 12
        cmd("tap", {{"path", "Canvas/Window_Gamepad/panel_gamepad/panel/buttons/btn_close"}}),
        advance(0.3),                                 // 14
        dump("Canvas/Window_Gamepad/panel_gamepad"),  // 15
        cmd("quit")};
    fs::create_directories(SLOT_SHOTS_DIR);
    std::vector<std::string> args = game_args();
    // The window belongs to the gamepad control, so the game is started with it, as in the test
    // before.
    args.insert(args.end(), {"--control", "gamepad"});
    const Slot_run r = run_slot(work / "padwin", args, commands);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.replies.size(), commands.size()) << r.out << r.err;
    for (int i : {3, 4, 6, 13}) EXPECT_EQ(r.replies[i]["ok"], true) << i << r.replies[i].dump();
    EXPECT_TRUE(active_of(r.replies[6]));
    // Closing is judged by the active state and not by "ok": the check passes whether the panel is
    // hidden or removed.
    EXPECT_FALSE(active_of(r.replies[15]));
    for (int i : {8, 12}) EXPECT_EQ(r.replies[i]["problems"], 0) << r.replies[i].dump(2);
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "gamepad_portrait.png", 720, 1280);
    expect_picture(fs::path(SLOT_SHOTS_DIR) / "gamepad_landscape.png", 1280, 720);
}

}  // namespace

namespace {

// The stored photo of a slot, decoded; an empty image when there is none.
engine::ImageRGBA stored_photo(const Json& prefs, int slot) {
    const std::string key = "tavrik_img_photo_" + std::to_string(slot);
    // A slot without a photo, or with something other than text in it, gives an image without
    // pixels. The size checks of the caller then fail, and no exception hides the reason.
    if (!prefs.contains(key) || !prefs[key].is_string()) return {};
    // The photo is stored as base64 text, so it is decoded twice: first to the bytes of the image
    // file, then to pixels. A failure of either step gives the same empty image.
    const auto bytes = engine::base64_decode(prefs[key].get<std::string>());
    if (!bytes) return {};
    return engine::decode_image(*bytes).value_or(engine::ImageRGBA{});
}

bool date_time_text(const std::string& s) {
    // "MM/dd/yyyy HH:mm:ss"
    if (s.size() != 19) return false;
    // Each position has its expected character: "/" at 2 and 5, a space at 10, ":" at 13 and 16.
    // The "0" stands for any digit at the other places. Just the form is tested, so "99/99/9999
    // 99:99:99" passes.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char want = i == 2 || i == 5 ? '/' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (want == '0' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != want)
            return false;
    }
    return true;
}

// Developer mode switched on by three presses on the settings icon, then the
// camera from the programming tools row: two photos (the second from the
// front camera, flipped), the library grid, one photo deleted. The cameras
// come from --camera-settings; the photos are read back from the stored
// settings.
TEST_F(GameE2E, TheCameraFromTheProgrammingToolsTakesPhotosForTheLibrary) {
    const fs::path cameras = work / "cameras.json";
    fs::create_directories(work);
    // The two cameras differ in shape, 320 x 240 against 240 x 320, so the size of a stored photo
    // tells which one took it.
    std::ofstream(cameras) << R"({"cameras": [
        {"name": "Rear", "width": 320, "height": 240},
        {"name": "Selfie", "front_facing": true, "width": 240, "height": 320}]})";
    std::vector<std::string> args = game_args();
    args.insert(args.end(), {"--camera-settings", cameras.string()});
    fs::create_directories(SLOT_SHOTS_DIR);
    Running_slot game(work / "c", args);
    ASSERT_TRUE(game.started());
    Slot_driver d(game);
    const std::string settings = "Canvas/Box Setting/panel/";
    const std::string rows = settings + "body/obj_list/area_list_contain/";
    // The same path names different rows: before developer mode the second box of the list is
    // "Clear all application data", afterwards it is "Programming tools". The test checks the
    // label both times before it relies on the path.
    const std::string tools = rows + "Item_Box[1]";
    const std::string cam = "Canvas/Window Camera/panel/";
    const std::string grid = "Canvas/Box Photo/panel/body/obj_grid/area_grid_contain";
    auto exists = [&](const std::string& path) { return d.ask(dump(path)).value("ok", false); };
    auto shown = [&](const std::string& path) { return active_of(d.ask(dump(path))); };
    // The helper starts from the open settings box, which is still there each time the camera
    // window has closed. It scrolls first, so that the row's button can be pressed.
    auto open_camera = [&] {
        d.ask(cmd("scroll", {{"path", tools}, {"to", 0}}));
        d.tap(tools + "/area_all_btn_extension/btn_extension");
        d.advance(0.3);
        EXPECT_TRUE(exists("Canvas/Window Camera"));
    };

    d.advance(1.5);
    d.tap(kScreen + "top_bar/btn_setting");
    d.advance(0.3);
    EXPECT_EQ(text_of(d.ask(dump(rows + "Item_Box[1]/txt_name"))), "Clear all application data");
    // Three presses switch the mode, with 0.1 s between them so that the game handles each as a
    // press of its own.
    for (int i = 0; i < 3; ++i) {
        d.tap(settings + "header/img_icon");
        d.advance(0.1);
    }
    EXPECT_EQ(text_of(d.ask(dump("Canvas/Window Msg/panel/header/title"))),
              "Change Model App Success!!!");
    d.ask(cmd("key", {{"name", "Escape"}}));  // the message
    d.advance(0.2);
    // The box is closed and opened again because the new row is looked for in a freshly built
    // list.
    d.tap(settings + "header/btn_close");
    d.advance(0.2);
    EXPECT_FALSE(exists("Canvas/Box Setting"));
    d.tap(kScreen + "top_bar/btn_setting");
    d.advance(0.3);
    EXPECT_EQ(text_of(d.ask(dump(tools + "/txt_name"))), "Programming tools");

    open_camera();
    // Without a photo the button to the library is hidden; after the first photo the same check
    // expects it to be shown.
    EXPECT_FALSE(shown(cam + "actions/btn_photo_libary"));  // no photo yet
    expect_picture(d.shot("camera_portrait.png"), 720, 1280);
    d.clean();
    d.tap(cam + "actions/btn_take_photo");
    d.advance(0.3);
    // Taking a photo closes the camera window, which is why it is opened anew for the second photo
    // and for the library.
    EXPECT_FALSE(exists("Canvas/Window Camera"));

    open_camera();
    EXPECT_TRUE(shown(cam + "actions/btn_photo_libary"));
    // The camera is switched and the picture flipped before the photo is taken. Both are checked
    // later on the stored photo, the first by its size, the second by the place of its mark.
    d.tap(cam + "tools/btn_switch");
    d.tap(cam + "tools/btn_flip");
    d.advance(0.3);
    d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
    d.advance(0.5);
    expect_picture(d.shot("camera_landscape.png"), 1280, 720);
    d.clean();
    d.tap(cam + "actions/btn_take_photo");
    d.advance(0.3);
    d.ask(cmd("resize", {{"width", 720}, {"height", 1280}}));
    d.advance(0.3);

    open_camera();
    d.tap(cam + "actions/btn_photo_libary");
    d.advance(0.3);
    auto cells = [&] {
        std::vector<std::string> names;
        const Json g = d.ask(cmd("dump", {{"path", grid}, {"depth", 1}}));
        for (const Json& c : g["object"].value("children", Json::array()))
            names.push_back(c["name"]);
        return names;
    };
    EXPECT_EQ(cells(), (std::vector<std::string>{"photo_0", "photo_1"}));
    expect_picture(d.shot("photos_portrait.png"), 720, 1280);
    d.clean();
    // The third button of the row deletes the photo. The remaining one keeps its name photo_1:
    // slots are not renumbered.
    d.tap(grid + "/photo_0/area_all_btn_extension/btn_extension[2]");
    d.advance(0.3);
    EXPECT_EQ(cells(), (std::vector<std::string>{"photo_1"}));
    d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
    d.advance(0.5);
    expect_picture(d.shot("photos_landscape.png"), 1280, 720);
    d.clean();

    const Json prefs = d.ask(cmd("prefs"))["prefs"];
    // The counter stays at 2 after the deletion, while the entries of slot 0 are gone. It is the
    // end of the slots in use and not the number of photos, so a reader has to expect gaps.
    EXPECT_EQ(prefs["leng_img_photo"], 2);
    EXPECT_FALSE(prefs.contains("tavrik_img_photo_0"));
    EXPECT_FALSE(prefs.contains("tavrik_name_photo_0"));
    // The front camera's picture, taken flipped.
    const engine::ImageRGBA second = stored_photo(prefs, 1);
    // A size of 240 x 320 is that of the second camera, so the switch took effect. The landscape
    // screen at the time of the photo did not change its shape.
    EXPECT_EQ(second.width, 240);
    EXPECT_EQ(second.height, 320);
    ASSERT_TRUE(prefs.contains("tavrik_name_photo_1"));
    EXPECT_TRUE(date_time_text(prefs["tavrik_name_photo_1"].get<std::string>()))
        << prefs["tavrik_name_photo_1"];
    // The feed's white mark sits in the top-left corner; flipped, at the bottom left.
    const auto white = [](engine::Color32 c) { return c.r == 255 && c.g == 255 && c.b == 255; };
    // Rows of an image count upwards from the bottom, so y = 30 lies near the lower edge and 319 -
    // 30 = 289 near the upper one. White at the first place and not at the second shows the flip.
    EXPECT_TRUE(white(second.get(30, 30)));
    EXPECT_FALSE(white(second.get(30, 319 - 30)));

    // A photo of the grid opens in the photo adjust window: brightness set to
    // its lowest by a press at the slider's left end, then saved as a PNG
    // file in the data folder.
    d.tap(grid + "/photo_1");
    d.advance(0.3);
    const std::string ps = "Canvas/Window Photoshop/panel/body/controls/";
    ASSERT_TRUE(exists("Canvas/Window Photoshop"));
    // The first tool is chosen, and its slider takes the place of the menu, so the menu has to
    // disappear.
    d.tap(ps + "panel_edit_photo_tool_menu/btn_tool_photo[0]");
    d.advance(0.2);
    EXPECT_FALSE(shown(ps + "panel_edit_photo_tool_menu"));
    const std::string slider = ps + "panel_edit_photo_tool_val/value/slider_edit_photo";
    const Json track = d.ask(dump(slider))["object"];
    const Json rect = track["rect"];
    // The value before the press is checked as well, so that the 30 read afterwards is known to
    // come from the press.
    EXPECT_EQ(track["slider"]["value"], 43);
    // The point lies one unit inside the left edge, so that it still hits the slider, and halfway
    // up its height. The rect is read from the game and not written down, so the test does not
    // depend on the layout.
    d.ask(cmd("click", {{"x", rect[0].get<double>() + 1},
                        {"y", rect[1].get<double>() + rect[3].get<double>() / 2}}));
    d.advance(0.2);
    EXPECT_EQ(d.ask(dump(slider))["object"]["slider"]["value"], 30);
    expect_picture(d.shot("photo_adjust_landscape.png"), 1280, 720);
    EXPECT_EQ(d.ask(cmd("layout_check"))["problems"], 0);
    d.tap(ps + "panel_edit_photo_tool_val/buttons/btn_save");
    d.advance(0.2);
    // The menu is back after saving, and the window stays open with the photo in it.
    EXPECT_TRUE(shown(ps + "panel_edit_photo_tool_menu"));
    std::ifstream saved(data / "img_photo_0", std::ios::binary);
    ASSERT_TRUE(saved.good()) << "no saved photo in the data folder";
    // The whole file is read through stream iterators. The parentheses around the first one keep
    // the line from being taken for the declaration of a function.
    const std::string png((std::istreambuf_iterator<char>(saved)), {});
    const engine::ImageRGBA edited = engine::decode_image(png).value_or(engine::ImageRGBA{});
    // The sizes are compared with fatal checks before a pixel is read, since a picture that failed
    // to decode has no pixel at the place used below.
    ASSERT_EQ(edited.width, second.width);
    ASSERT_EQ(edited.height, second.height);
    // 102/255 darker on every opaque channel, never below 0.
    const engine::Color32 before = second.get(120, 100), after = edited.get(120, 100);
    // With 102 taken off and 0 as the limit, a channel of 200 becomes 98 and one of 60 becomes 0.
    // Without the limit the expected value would be negative for dark channels.
    EXPECT_EQ(after.r, std::max(0, before.r - 102));
    EXPECT_EQ(after.g, std::max(0, before.g - 102));
    EXPECT_EQ(after.b, std::max(0, before.b - 102));
    // Transparency is not part of the brightness, so alpha has to stay as it was.
    EXPECT_EQ(after.a, before.a);
    d.tap("Canvas/Window Photoshop/panel/header/btn_close");
    d.advance(0.2);
    EXPECT_FALSE(exists("Canvas/Window Photoshop"));
    EXPECT_TRUE(d.ask(cmd("quit")).value("ok", false));
    EXPECT_EQ(game.finish(), 0) << game.err();
}

}  // namespace
