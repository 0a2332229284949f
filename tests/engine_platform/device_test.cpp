/*
 * Exercises the desktop device and the test doubles that replace platform services: paths, ids,
 * language, reachability, opening addresses, screenshots, random numbers, audio and console.
 * Devices are usually built through options(), pointed at a temporary folder or at a path that is
 * never created. Inputs taken from the system are controlled by setting environment variables, by
 * a fake opener placed on PATH, or by a forked child in its own network namespace that reports
 * through its exit code. Hooks on the device stand in for the front-end, and local counters or
 * lists record what reached them.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "engine/testing.hpp"
#include "test_util.hpp"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// With no seed the device's random numbers differ from run to run. An empty data_dir makes the
// device work out its folder from the app name and the environment.
DesktopDeviceOptions options(fs::path data_dir, std::optional<std::uint64_t> seed = {},
                             std::string app = "slot") {
    DesktopDeviceOptions o;
    o.app_name = std::move(app);
    o.data_dir = std::move(data_dir);
    o.seed = seed;
    return o;
}

TEST(PathInside, StaysInsideTheFolderOrRefuses) {
    const fs::path folder = "/data/app";
    struct Case {
        const char* name;
        const char* expect;  // nullptr: refused
    };
    // What counts is where a name ends up, not whether it contains dots. "a/../../x" climbs above
    // the folder, while "a/.." and "." end at the folder itself, which is no name inside it.
    // "..hidden" is an ordinary name that merely starts with two dots, so it is accepted.
    const Case cases[] = {
        {"prefs.db", "/data/app/prefs.db"},
        {"shots/2026/a.png", "/data/app/shots/2026/a.png"},
        {"./a/./b", "/data/app/a/b"},
        {"a//b", "/data/app/a/b"},
        {"..hidden", "/data/app/..hidden"},
        {"", nullptr},
        {".", nullptr},
        {"./", nullptr},
        {"..", nullptr},
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"a/..", nullptr},
        {"/etc/passwd", nullptr},
        {"//etc/passwd", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = path_inside(folder, c.name);
        if (c.expect) {
            ASSERT_TRUE(p.has_value());
            EXPECT_EQ(*p, fs::path(c.expect));
        } else {
            EXPECT_FALSE(p.has_value()) << *p;
        }
    }
    // The system would stop reading at the NUL and open "a" instead.
    EXPECT_FALSE(path_inside(folder, std::string_view("a\0/../../x", 10)));
}

TEST(XdgDataDir, FollowsXdgDataHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expect;
    };
    const Case cases[] = {
        {"/xdg/data", "/home/p", "/xdg/data/slot"},
        {nullptr, "/home/p", "/home/p/.local/share/slot"},
        {"", "/home/p", "/home/p/.local/share/slot"},
        {"relative/dir", "/home/p", "/home/p/.local/share/slot"},  // ignored, as XDG says
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        // Both variables are set for each row so that the environment of the test run cannot
        // decide the result. A null pointer means unset, which is a different case from set but
        // empty, although both fall back to HOME.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(xdg_data_dir("slot"), fs::path(c.expect));
    }
}

TEST(DesktopDevice, DataPathIsCreatedWhenAskedFor) {
    TempDir dir;
    DesktopDevice dev(options(dir / "a" / "b"));
    // Building a device leaves the disk alone. The call to data_path() below creates the folder
    // together with its missing parent.
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(dev.data_path(), dir / "a" / "b");
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));

    ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg").c_str());
    // No folder is given here, so the path comes from XDG_DATA_HOME and the app name.
    DesktopDevice by_app(options({}, {}, "slotgame"));
    EXPECT_EQ(by_app.data_path(), dir / "xdg" / "slotgame");
    EXPECT_TRUE(fs::is_directory(dir / "xdg" / "slotgame"));
}

// The length has to be checked as well, because an empty string also contains no character outside
// the set. Upper-case digits are rejected.
bool is_hex32(const std::string& s) {
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(DesktopDevice, DeviceIdIsStableAndNeverTheRawMachineId) {
    TempDir dir;
    std::string id = DesktopDevice(options(dir.path())).device_id();
    EXPECT_TRUE(is_hex32(id)) << id;
    // A second, separate device has to arrive at the same id, so the id cannot be a random value
    // held only in memory.
    EXPECT_EQ(DesktopDevice(options(dir.path())).device_id(), id);

    std::ifstream in("/etc/machine-id");
    std::string machine;
    // The file may be missing or hold something else, for example in a container. The read then
    // fails or the length differs, and the checks that depend on a machine id are passed over.
    if (in >> machine && machine.size() == 32) {
        EXPECT_EQ(id.find(machine), std::string::npos);
        // Derived from the machine: another data folder gives the same id, another app not.
        TempDir other;
        EXPECT_EQ(DesktopDevice(options(other.path())).device_id(), id);
        // The app name goes into the id, so two apps on one machine cannot recognise each other's
        // users by it.
        EXPECT_NE(DesktopDevice(options(dir.path(), {}, "other")).device_id(), id);
    }
}

TEST(DesktopDevice, SystemLanguageFromTheLocale) {
    struct Case {
        const char* lc_all;
        const char* lang;
        const char* expect;
    };
    // The part before the underscore picks the language, and an encoding or an "@" suffix is
    // ignored. The region matters only for Chinese, where CN and TW give different answers and a
    // bare "zh" gives a third. "C", "POSIX" and no locale at all mean English, while a code that
    // is not known gives "Unknown".
    const Case cases[] = {
        {nullptr, "en_US.UTF-8", "English"},
        {nullptr, "vi_VN.UTF-8", "Vietnamese"},
        {nullptr, "fr_CA", "French"},
        {nullptr, "de_DE@euro", "German"},
        {nullptr, "pt_BR.UTF-8", "Portuguese"},
        {nullptr, "nb_NO.UTF-8", "Norwegian"},
        {nullptr, "sr_RS@latin", "SerboCroatian"},
        {nullptr, "zh_CN.UTF-8", "ChineseSimplified"},
        {nullptr, "zh_TW.UTF-8", "ChineseTraditional"},
        {nullptr, "zh", "Chinese"},
        {nullptr, "ja", "Japanese"},
        {nullptr, "C", "English"},
        {nullptr, "C.UTF-8", "English"},
        {nullptr, "POSIX", "English"},
        {nullptr, nullptr, "English"},
        {nullptr, "xx_YY", "Unknown"},
        {"ko_KR.UTF-8", "en_US.UTF-8", "Korean"},  // LC_ALL wins
        {"", "es_ES.UTF-8", "Spanish"},            // an empty LC_ALL does not count
    };
    // LC_MESSAGES ranks between LC_ALL and LANG, so a value left over from the caller's
    // environment would hide the LANG of the rows.
    ScopedEnv messages("LC_MESSAGES", nullptr);
    // One device serves all rows, which works because the locale is read at each call and not when
    // the device is built.
    DesktopDevice dev;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " / " + (c.lang ? c.lang : "-"));
        ScopedEnv all("LC_ALL", c.lc_all);
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(dev.system_language(), c.expect);
    }
}

TEST(DesktopDevice, NotReachableWithOnlyLoopback) {
    // A fresh network namespace has nothing but a loopback interface.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // Only the child moves to the new namespace, so the test process keeps its network. The child
    // leaves through _exit, which skips exit handlers and buffered output inherited from the
    // parent and keeps it from running on into the other tests.
    if (pid == 0) {
        // 100 reports that the namespace was refused. It must stay different from every
        // Reachability value, since those share the same exit code.
        if (unshare(CLONE_NEWNET) != 0) _exit(100);
        DesktopDevice dev;
        _exit(static_cast<int>(dev.reachability()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this has to hold before WEXITSTATUS means
    // anything.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no permission for a network namespace";
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(Reachability::NotReachable));
}

// --offline and --online of the game: the forced answer wins over the system's, also
// where only loopback exists.
TEST(DesktopDevice, ForcedReachabilityWinsOverTheSystem) {
    DesktopDevice dev;
    dev.forced_reachability = Reachability::NotReachable;
    EXPECT_EQ(dev.reachability(), Reachability::NotReachable);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (unshare(CLONE_NEWNET) != 0) _exit(100);
        DesktopDevice only_loopback;
        // The opposite direction: with only loopback the system's answer would be NotReachable, so
        // the value expected below can come only from the forced setting.
        only_loopback.forced_reachability = Reachability::ReachableViaLocalAreaNetwork;
        _exit(static_cast<int>(only_loopback.reachability()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no permission for a network namespace";
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(Reachability::ReachableViaLocalAreaNetwork));
}

// A stand-in for xdg-open, first on PATH, that writes each argument on its own line.
class OpenUrl : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path log = dir / "opened.log";
    // Held by pointer because the new PATH is put together in SetUp() and has to stay in force
    // until the test ends.
    std::unique_ptr<ScopedEnv> path;

    void SetUp() override {
        fs::path script = dir / "xdg-open";
        // Each run appends its arguments and then a line END, which lets a reader tell a finished
        // run from one still writing. The temporary stream closes at the end of the statement, so
        // the script is complete on disk before anything starts it.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                              << log.string() << "'; done\nprintf 'END\\n' >> '" << log.string()
                              << "'\n";
        // A newly written file is not executable, and a search along PATH would not run it.
        fs::permissions(script, fs::perms::owner_all);
        // The folder goes in front so that the fake is found before a real xdg-open, and the old
        // PATH stays behind it for other programs.
        std::string p = dir.path().string() + ":" + (getenv("PATH") ? getenv("PATH") : "");
        path = std::make_unique<ScopedEnv>("PATH", p.c_str());
    }

    // Waits for the stand-in to finish `launches` runs and returns what it was given.
    std::vector<std::string> wait_for(int launches) {
        std::vector<std::string> lines;
        // The opener runs as a separate process, so its log is polled: up to 1000 tries 10 ms
        // apart, about ten seconds. Each try reads the log from the start, which is why the lines
        // are cleared first. A log that does not exist yet simply yields no END.
        for (int i = 0; i < 1000; ++i) {
            lines.clear();
            std::ifstream in(log);
            int ends = 0;
            for (std::string l; std::getline(in, l);) {
                if (l == "END") {
                    ++ends;
                } else {
                    lines.push_back(l);
                }
            }
            if (ends >= launches) return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // On a timeout the lines read so far are still returned, so the caller's comparison shows
        // what did arrive.
        ADD_FAILURE() << "xdg-open did not run";
        return lines;
    }
};

TEST_F(OpenUrl, PassesTheAddressAsOneArgumentWithoutAShell) {
    DesktopDevice dev(options(dir / "data"));
    // If a shell saw this text, $(touch ...) would create the file "pwned", whose absence is
    // checked at the end. If the text were split at its space, the log would hold two lines in
    // place of one.
    const std::string tricky =
        "https://example.com/a b?q=$(touch " + (dir / "pwned").string() + ");x=`id`&y='\"|;";
    // The first two rows differ in the case of their scheme, so schemes are matched without regard
    // to case.
    const std::vector<std::string> allowed = {
        tricky,
        "HTTP://example.com/",
        "mailto:support@example.com?subject=Hi",
        "market://details?id=com.example.slot",
        "ms-windows-store://pdp/?productid=9N",
        "amzn://apps/android?p=com.example.slot",
    };
    for (const auto& url : allowed) EXPECT_TRUE(dev.open_url(url)) << url;
    auto got = wait_for(static_cast<int>(allowed.size()));
    // Every address starts its own process and these may finish in any order, so the order is left
    // out of the comparison. A multiset still notices an address that was opened twice.
    std::multiset<std::string> want(allowed.begin(), allowed.end());
    EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()), want);
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST_F(OpenUrl, RefusesOtherSchemes) {
    DesktopDevice dev(options(dir / "data"));
    TestDevice test_dev;
    // An address without a scheme is refused too, and so is "-h", which the opener would take for
    // an option. The last one has an allowed scheme but contains a line break.
    const char* refused[] = {"file:///etc/passwd",
                             "javascript:alert(1)",
                             "ftp://example.com/",
                             "example.com",
                             "",
                             "-h",
                             "https://example.com/\nsecond-line"};
    for (const char* url : refused) {
        EXPECT_FALSE(dev.open_url(url)) << url;
        // The test device has to apply the same rule as the real one, otherwise a test could pass
        // with an address that the desktop refuses.
        EXPECT_FALSE(test_dev.open_url(url)) << url;
    }
    EXPECT_TRUE(test_dev.opened_urls.empty());
    // A last allowed one proves the refused ones never reached the opener.
    ASSERT_TRUE(dev.open_url("https://example.com/"));
    EXPECT_EQ(wait_for(1), std::vector<std::string>{"https://example.com/"});
}

// With the hook set (automation), allowed addresses go to it and nothing
// is started; refused ones reach neither.
TEST_F(OpenUrl, TheHookTakesAllowedAddressesInsteadOfTheSystemOpener) {
    DesktopDevice dev(options(dir / "data"));
    std::vector<std::string> hooked;
    dev.on_open_url = [&](const std::string& url) { hooked.push_back(url); };
    EXPECT_TRUE(dev.open_url("market://details?id=com.tavrik.slot"));
    EXPECT_FALSE(dev.open_url("file:///etc/passwd"));
    EXPECT_EQ(hooked, std::vector<std::string>{"market://details?id=com.tavrik.slot"});
    // Without the hook the system opener is used again. The log then holds just the address opened
    // below, which shows that the hooked one never started a process.
    dev.on_open_url = nullptr;
    ASSERT_TRUE(dev.open_url("https://example.com/"));
    EXPECT_EQ(wait_for(1), std::vector<std::string>{"https://example.com/"});
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// proves that the file exists.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DesktopDevice, ScreenshotsAreWrittenFromTheHooksPicture) {
    TempDir dir, other;
    DesktopDevice dev(options(dir / "data"));
    EXPECT_FALSE(dev.capture_screenshot("shot.png"));  // no front-end, no screen

    int captures = 0;
    // The hook returns the encoded picture as bytes and the device writes them unchanged, so any
    // text will do here. The counter shows how often a picture was asked for.
    dev.on_capture_png = [&] {
        ++captures;
        return std::string("PNG bytes");
    };
    EXPECT_TRUE(dev.capture_screenshot("shot.png"));
    EXPECT_TRUE(dev.capture_screenshot("shots/2026/a.png"));
    EXPECT_TRUE(dev.capture_screenshot(dir / "data" / "absolute.png"));
    EXPECT_TRUE(dev.capture_screenshot(other / "elsewhere.png"));  // a place the app chose
    EXPECT_FALSE(dev.capture_screenshot("../outside.png"));
    for (const fs::path& p : {dir / "data" / "shot.png", dir / "data" / "shots/2026/a.png",
                              dir / "data" / "absolute.png", other / "elsewhere.png"}) {
        EXPECT_EQ(read_all(p), "PNG bytes") << p;
    }
    EXPECT_FALSE(fs::exists(dir / "outside.png"));
    EXPECT_EQ(captures, 4);  // refused names take no picture

    // A link planted at the name, or at a folder on the way, leads nowhere outside.
    std::ofstream(other / "precious.txt") << "keep";
    fs::create_symlink(other / "precious.txt", dir / "data" / "planted.png");
    fs::create_symlink(other.path(), dir / "data" / "planted_folder");
    EXPECT_FALSE(dev.capture_screenshot("planted.png"));
    EXPECT_FALSE(dev.capture_screenshot("planted_folder/precious.txt"));
    // An absolute path that lies in the data folder is checked for links like a relative name.
    // Being absolute does not give it the freedom of the path in the other folder above.
    EXPECT_FALSE(dev.capture_screenshot(dir / "data" / "planted_folder" / "new.png"));
    EXPECT_EQ(read_all(other / "precious.txt"), "keep");
    EXPECT_FALSE(fs::exists(other / "new.png"));

    int quits = 0;
    dev.on_quit = [&] { ++quits; };
    // quit() sets a flag and calls the hook once. It returns to its caller, so ending the program
    // is left to whoever looks at the flag or the hook.
    dev.quit();
    EXPECT_TRUE(dev.quit_requested);
    EXPECT_EQ(quits, 1);
}

TEST(Random, SeededGeneratorsRepeatTheirSequence) {
    DesktopDevice a(options("/nonexistent", 99));
    DesktopDevice b(options("/nonexistent", 99));
    TestDevice t1(99), t2(99);
    // Every draw moves a generator forward, so both devices of a pair must get the same calls in
    // the same order to stay in step. Integers, floats and ids are mixed on purpose to cover that.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(a.random_range(0, 1000000), b.random_range(0, 1000000));
        EXPECT_EQ(a.random_value(-1, 1), b.random_value(-1, 1));
        EXPECT_EQ(a.new_guid(), b.new_guid());
        EXPECT_EQ(t1.random_range(0, 1000000), t2.random_range(0, 1000000));
        EXPECT_EQ(t1.new_guid(), t2.new_guid());
    }
    a.seed_random(5);
    b.seed_random(5);
    // With about a billion possible values, two unrelated sequences would hardly agree here by
    // chance.
    EXPECT_EQ(a.random_range(0, 1 << 30), b.random_range(0, 1 << 30));
}

TEST(Random, RangesExcludeTheUpperBoundOfIntegers) {
    DesktopDevice dev(options("/nonexistent", 7));
    std::set<int> seen;
    // With four possible values, 4000 draws make it practically certain that each turns up, so the
    // exact set can be compared below.
    for (int i = 0; i < 4000; ++i) {
        int v = dev.random_range(1, 5);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 4);
        seen.insert(v);
    }
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4}));
    // An empty or reversed range is no error: the first argument comes back, 3 for (3, 3) and 5
    // for (5, 1).
    EXPECT_EQ(dev.random_range(3, 3), 3);
    EXPECT_EQ(dev.random_range(5, 1), 5);
    // The width of this range, 2^32 - 1, does not fit in an int, so the range has to be computed
    // in a wider or unsigned type.
    int extreme = dev.random_range(INT_MIN, INT_MAX);
    EXPECT_LT(extreme, INT_MAX);

    for (int i = 0; i < 4000; ++i) {
        float f = dev.random_value(0.25f, 0.5f);
        ASSERT_GE(f, 0.25f);
        // The upper bound of a float range may be returned, unlike that of an integer range.
        ASSERT_LE(f, 0.5f);
    }
    EXPECT_EQ(dev.random_value(2, 2), 2);
}

TEST(Random, TestDeviceOverrideAnswersInsteadOfTheGenerator) {
    TestDevice dev;
    // The override receives both bounds and its answer is returned as it is: 5 - 1 = 4, whatever
    // the seed.
    dev.random_override = [](int, int max) { return max - 1; };
    EXPECT_EQ(dev.random_range(1, 5), 4);
}

TEST(Guid, VersionFourUniqueAndSeededOnlyWhenAsked) {
    DesktopDevice dev(options("/nonexistent"));
    std::set<std::string> seen;
    for (int i = 0; i < 5000; ++i) {
        std::string h = guid_hex(dev.new_guid());
        // This comes before the indexing below, because an assertion that fails leaves the test
        // and a shorter string would be read past its end. Two digits make a byte, so digit 12
        // opens byte 6 and digit 16 opens byte 8.
        ASSERT_TRUE(is_hex32(h)) << h;
        ASSERT_EQ(h[12], '4') << h;                                          // version 4
        ASSERT_NE(std::string("89ab").find(h[16]), std::string::npos) << h;  // variant 10xx
        seen.insert(h);
    }
    // The set drops duplicates, so a full count means that no two ids were equal.
    EXPECT_EQ(seen.size(), 5000u);
    // Without a seed two devices share nothing.
    EXPECT_NE(DesktopDevice(options("/nonexistent")).new_guid(),
              DesktopDevice(options("/nonexistent")).new_guid());
    // Bytes are written in the order given, two digits each with the leading zero kept: 0x01
    // becomes "01".
    EXPECT_EQ(
        guid_hex({0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0, 0, 0, 0, 0, 0, 0xfe, 0xff}),
        "0123456789abcdef000000000000feff");
}

TEST(TestDevice, OwnsAFreshTemporaryFolder) {
    // Declared outside the block so that the path can still be checked after its device is gone.
    fs::path made;
    {
        TestDevice a, b;
        made = a.data_path();
        EXPECT_TRUE(fs::is_directory(made));
        EXPECT_EQ(made.parent_path(), fs::path("/tmp"));
        EXPECT_NE(a.data_path(), b.data_path());
        // A file is left in the folder, so cleaning up has to remove the contents too and not just
        // an empty folder.
        std::ofstream(made / "file") << "x";
    }
    EXPECT_FALSE(fs::exists(made));

    // A folder handed in by the test is the test's own.
    TempDir mine;
    {
        TestDevice dev;
        // The device's own folder is noted before data_dir is pointed elsewhere. When the device
        // goes, it must not delete the folder it was handed, which is checked after the block.
        fs::path own = dev.data_dir;
        dev.data_dir = mine.path();
        EXPECT_TRUE(fs::exists(own));
    }
    EXPECT_TRUE(fs::is_directory(mine.path()));
}

TEST(RecordingAudio, RemembersWhatPlaysAndLoopsUntilStopped) {
    RecordingAudio audio;
    // Each call makes a new clip object, so count() below has to match clips by name and not by
    // pointer.
    auto clip = [](std::string name) {
        auto c = std::make_shared<AudioClip>();
        c->name = std::move(name);
        return AudioClipPtr(c);
    };
    int music = audio.play(clip("music"), true, 0.5f);
    int click = audio.play(clip("click"), false, 1);
    audio.play(clip("click"), false, 1);
    // A null clip gives the handle 0, which no real playback uses, and leaves no record: three
    // entries remain after four calls.
    EXPECT_EQ(audio.play(nullptr, false, 1), 0);
    EXPECT_GT(music, 0);
    EXPECT_NE(music, click);
    EXPECT_TRUE(audio.is_playing(music));
    // A sound that does not loop counts as finished at once, as nothing here plays in real time.
    EXPECT_FALSE(audio.is_playing(click));
    EXPECT_EQ(audio.count("click"), 2u);
    EXPECT_EQ(audio.count("music"), 1u);
    ASSERT_EQ(audio.played.size(), 3u);
    EXPECT_TRUE(audio.played[0].loop);
    audio.stop(music);
    EXPECT_FALSE(audio.is_playing(music));
}

TEST(Console, KeepsLinesAndEchoesOnlyWhenAsked) {
    Console console;
    // The capture starts before the first line is logged, so an unwanted echo of the quiet line
    // would be caught as well.
    testing::internal::CaptureStderr();
    console.log("quiet line");
    console.echo = true;
    console.log("loud line");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "loud line\n");
    EXPECT_TRUE(console.contains("quiet"));
    EXPECT_TRUE(console.contains("loud line"));
    EXPECT_FALSE(console.contains("absent"));
    // Both lines are kept, since echo only decides about stderr and not about what is stored.
    EXPECT_EQ(console.lines.size(), 2u);
}

TEST(TestPlatform, WiresEveryServiceItOwns) {
    TestPlatform tp(42);
    Platform& p = tp.platform();
    // Addresses are compared, not contents: what a test changes through tp must be the very object
    // that code using the platform sees.
    EXPECT_EQ(p.prefs, &tp.prefs());
    EXPECT_EQ(p.input, &tp.input());
    EXPECT_EQ(p.device, &tp.device());
    EXPECT_EQ(p.http, &tp.http());
    EXPECT_EQ(p.audio, &tp.audio());
    EXPECT_EQ(p.console, &tp.console());
    // Two devices with the same seed give the same first id. This holds only while nothing has
    // drawn from tp's device before.
    TestDevice same(42);
    EXPECT_EQ(tp.device().new_guid(), same.new_guid());  // the seed reaches the device
}

}  // namespace
