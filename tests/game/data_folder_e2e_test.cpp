// The data folder's edges, met by the real `slot` executable: whatever sits
// at the lock's name, the game does not play without the lock; on a full or
// read-only disk it plays on with the stored balance, says that progress
// cannot be saved, and the store is whole when the disk takes writes again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e_fixture.hpp"
#include "small_disk.hpp"

namespace {

class DataFolderE2E : public GameE2E {};

const std::string kNotice = "Canvas/Window Msg/panel/";

TEST_F(DataFolderE2E, NoPlayWithoutTheLockAndTheReasonIsSaid) {
    const fs::path outside = work / "outside.txt";
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::vector<std::string> extra;
        int exit_code;
        const char* said;
    };
    const Case cases[] = {
        {"a link at the lock",
         [&] { fs::create_symlink(outside, data / "instance.lock"); },
         {},
         1,
         "symbolic link"},
        {"a folder at the lock",
         [&] { fs::create_directory(data / "instance.lock"); },
         {},
         1,
         "cannot lock the data folder"},
        {"a hard link at the lock",
         [&] { fs::create_hard_link(outside, data / "instance.lock"); },
         {},
         1,
         "hard link"},
        {"a folder where nothing can be made",
         [] {},
         {"--data-dir", "/proc/1"},
         1,
         "cannot lock the data folder"},
        {"a token for no named server",
         [] {},
         {"--docstore-token-file", "/etc/hostname"},
         2,
         "--docstore-url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        fs::create_directories(data);
        std::ofstream(outside) << "someone else's words\n";
        c.plant();
        std::vector<std::string> args = game_args();
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Slot_run run = run_slot(work / "run", args, {cmd("advance", {{"seconds", 1}})});
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_TRUE(run.replies.empty()) << "it played";
        EXPECT_FALSE(fs::exists(data / "prefs.sqlite"));
        EXPECT_EQ(read_file(outside), "someone else's words\n");
    }
}

TEST_F(DataFolderE2E, AFullOrReadOnlyDiskPlaysOnWithTheStoredBalanceAndSaysSo) {
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "read-only");
        Small_disk disk(work / (full ? "full" : "read-only"), 16 << 20);
        if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
        data = disk.path();

        Slot_run first = run_slot(work / "first", game_args(), spin_commands());
        ASSERT_EQ(first.exit_code, 0) << first.err;
        ASSERT_EQ(text_of(first.replies.at(5)), "990");

        if (full) {
            disk.fill();
        } else {
            ASSERT_TRUE(disk.set_read_only(true));
        }
        const Slot_run stuck = run_slot(
            work / "stuck", game_args(),
            {cmd("advance", {{"seconds", 1.5}, {"step", 1.0 / 60}}), dump(kNotice + "header/title"),
             dump(kNotice + "msg_txt_area/msg_txt"), dump(kAmount),
             cmd("tap", {{"path", kNotice + "panel_close/btn_close"}}),
             cmd("advance", {{"seconds", 1}, {"step", 1.0 / 60}}), dump("Canvas/Window Msg"),
             cmd("tap", {{"path", kScreen + "spin_row/btn_spin"}}),
             cmd("advance", {{"seconds", 12}, {"step", 1.0 / 60}}), dump(kAmount)});
        ASSERT_EQ(stuck.exit_code, 0) << stuck.err;
        ASSERT_EQ(stuck.replies.size(), 10u) << stuck.out;
        EXPECT_EQ(text_of(stuck.replies[1]), "Progress not saved");
        EXPECT_NE(text_of(stuck.replies[2]).find("cannot be saved"), std::string::npos);
        EXPECT_EQ(text_of(stuck.replies[3]), "990");  // not a fresh 1000
        EXPECT_FALSE(stuck.replies[6].value("ok", true)) << "the notice stayed";
        EXPECT_NE(text_of(stuck.replies[9]), "990");  // the spin played
        for (const auto& e : fs::directory_iterator(data)) {
            EXPECT_EQ(e.path().filename().string().find("corrupt"), std::string::npos) << e.path();
        }

        if (full) {
            disk.make_room();
        } else {
            ASSERT_TRUE(disk.set_read_only(false));
        }
        const Slot_run again = run_slot(work / "again", game_args(),
                                        {cmd("advance", {{"seconds", 1.5}, {"step", 1.0 / 60}}),
                                         dump(kAmount), dump("Canvas/Window Msg")});
        ASSERT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(text_of(again.replies.at(1)), "990");
        EXPECT_FALSE(again.replies.at(2).value("ok", true)) << "told again with room to save";
    }
}

}  // namespace
