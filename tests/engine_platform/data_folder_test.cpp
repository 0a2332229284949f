// Files in the data folder when the folder holds symbolic links someone else planted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include "engine/data_folder.hpp"
#include "test_util.hpp"

using namespace engine;
namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A data folder beside an outside folder holding a file that must never change.
class DataFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(data);
        fs::create_directories(outside);
        std::ofstream(outside / "precious.txt") << "keep";
        fs::create_directories(data / "real");
        // Links out: to a file, to a folder, dangling (to a name that does not exist yet),
        // and in a loop. And one that stays inside.
        fs::create_symlink(outside / "precious.txt", data / "to_file");
        fs::create_symlink(outside, data / "to_folder");
        fs::create_symlink(outside / "made_by_us", data / "dangling");
        fs::create_symlink(data / "loop_b", data / "loop_a");
        fs::create_symlink(data / "loop_a", data / "loop_b");
        fs::create_symlink("real", data / "inside");
    }
    // Nothing outside changed: the file as it was, and nothing new beside it.
    void expect_outside_untouched() {
        EXPECT_EQ(read_all(outside / "precious.txt"), "keep");
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(outside)) ++entries;
        EXPECT_EQ(entries, 1u);
    }
    TempDir root;
    fs::path data = root / "data", outside = root / "outside";
};

TEST_F(DataFolderTest, PathInsideRefusesNamesThatLinkOut) {
    struct Case {
        const char* name;
        bool inside;
    };
    const Case cases[] = {
        {"plain.png", true},
        {"new/folder/x.png", true},
        {"real/x.png", true},
        {"inside/x.png", true},
        {"to_file", false},
        {"to_folder/x.png", false},
        {"to_folder/new/x.png", false},
        {"dangling", false},
        {"dangling/x.png", false},
        {"loop_a", false},
        {"real/../to_file", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_inside(data, c.name).has_value(), c.inside) << c.name;
    }
    // The folder itself may be a link: only what is below it is checked.
    fs::create_symlink(data, root / "data_link");
    EXPECT_EQ(path_inside(root / "data_link", "real/x.png"), root / "data_link" / "real/x.png");
    EXPECT_FALSE(path_inside(root / "data_link", "to_folder/x.png"));
}

TEST_F(DataFolderTest, AWriteThroughALinkNeverLandsOutside) {
    struct Case {
        const char* name;
        bool written;  // inside the folder, the link replaced or never reached
    };
    const Case cases[] = {
        {"to_file", true},  // the link itself is replaced by the file
        {"dangling", true},
        {"to_folder/x.png", false},
        {"to_folder/new/x.png", false},
        {"dangling/x.png", false},
        {"loop_a/x.png", false},
        {"inside/x.png", true},  // a link that stays inside is fine
        {"new/folder/x.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(write_file_inside(data, c.name, "new bytes", &error), c.written) << error;
        if (c.written) {
            EXPECT_EQ(read_all(data / c.name), "new bytes");
        } else {
            EXPECT_NE(error.find(c.name), std::string::npos) << error;
        }
    }
    EXPECT_FALSE(fs::is_symlink(data / "to_file"));
    EXPECT_EQ(read_all(data / "real" / "x.png"), "new bytes");
    expect_outside_untouched();
    // No temporary file is left behind, written or not.
    for (const auto& e : fs::recursive_directory_iterator(data)) {
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
}

TEST_F(DataFolderTest, OpenInsideNeverFollowsTheLastPartOrALinkOut) {
    std::ofstream(data / "real" / "settings") << "ours";
    struct Case {
        const char* name;
        int flags;
        int error;  // 0: opens
    };
    const Case cases[] = {
        {"real/settings", O_RDONLY, 0},
        {"inside/settings", O_RDONLY, 0},
        {"to_file", O_RDONLY, ELOOP},
        {"to_file", O_WRONLY | O_TRUNC, ELOOP},
        {"dangling", O_WRONLY | O_CREAT, ELOOP},
        {"to_folder/precious.txt", O_RDONLY, EXDEV},
        {"to_folder/new/file", O_WRONLY | O_CREAT, EXDEV},
        {"../outside/precious.txt", O_RDONLY, EINVAL},
        {"/etc/passwd", O_RDONLY, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        const int fd = open_inside(data, c.name, c.flags);
        if (c.error == 0) {
            EXPECT_GE(fd, 0) << std::strerror(errno);
            EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
        }
        if (fd >= 0) close(fd);
    }
    EXPECT_EQ(read_file_inside(data, "inside/settings"), "ours");
    EXPECT_EQ(read_file_inside(data, "real/settings", 2), "ou");
    EXPECT_FALSE(read_file_inside(data, "to_file"));
    expect_outside_untouched();
}

TEST_F(DataFolderTest, FoldersAreMadeInsideOnly) {
    std::ofstream(data / "a_file") << "x";
    struct Case {
        const char* name;
        bool made;
    };
    // Made through a link that stays inside; never through one that leads out, never
    // in place of a link (even to a folder) or a file.
    const Case cases[] = {
        {"photos", true},     {"photos", true},          {"music/rock/old", true},
        {"inside/sub", true}, {"to_folder/sub", false},  {"to_folder", false},
        {"dangling", false},  {"dangling/sub", false},   {"loop_a/sub", false},
        {"a_file", false},    {"../outside/sub", false}, {"/tmp/abs", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(make_folder_inside(data, c.name, &error), c.made) << error;
        if (c.made) {
            EXPECT_TRUE(fs::is_directory(data / c.name));
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    EXPECT_TRUE(fs::is_directory(data / "real" / "sub"));
    EXPECT_FALSE(fs::exists(outside / "made_by_us"));
    expect_outside_untouched();
}

TEST(DataFolderLock, OneHolderAtATimeAcrossProcesses) {
    TempDir dir;
    {
        DataFolderLock first(dir.path());
        ASSERT_TRUE(first.locked()) << first.error();
        DataFolderLock second(dir.path());  // another open of the file: refused as well
        EXPECT_FALSE(second.locked());
        EXPECT_TRUE(second.held_elsewhere());

        // Another process, started while the first lock is held.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            DataFolderLock child(dir.path());
            _exit(!child.locked() && child.held_elsewhere() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(read_all(dir / "instance.lock"), std::to_string(getpid()) + "\n");
    }
    // A longer note from an earlier holder is replaced, not left trailing.
    std::ofstream(dir / "instance.lock") << "123456789012345678\n";
    DataFolderLock again(dir.path());  // released with its holder
    EXPECT_TRUE(again.locked()) << again.error();
    EXPECT_EQ(read_all(dir / "instance.lock"), std::to_string(getpid()) + "\n");

    // A folder where nothing can be made gives a reason, not a claim that it is held.
    DataFolderLock missing(dir / "no" / "such");
    EXPECT_FALSE(missing.locked());
    EXPECT_FALSE(missing.held_elsewhere());
    EXPECT_FALSE(missing.error().empty());
}

// Whatever else sits at the lock's name, the lock is refused with a reason,
// and nothing is written through it.
TEST(DataFolderLock, RefusesANameThatIsNotAPlainFileOfItsOwn) {
    TempDir dir;
    const fs::path outside = dir / "outside.txt";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        const char* reason_part;
    };
    const Case cases[] = {
        {"a link to a file", [&](const fs::path& at) { fs::create_symlink(outside, at); },
         "symbolic link"},
        {"a dangling link", [&](const fs::path& at) { fs::create_symlink(dir / "nothing", at); },
         "symbolic link"},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, ""},
        {"a hard link to a file outside",
         [&](const fs::path& at) { fs::create_hard_link(outside, at); }, "hard link"},
        {"a pipe", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
         "not a plain file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / "data";
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(outside) << "someone else's words\n";
        c.plant(folder / "instance.lock");
        DataFolderLock lock(folder);
        EXPECT_FALSE(lock.locked());
        EXPECT_FALSE(lock.held_elsewhere());
        EXPECT_NE(lock.error().find(c.reason_part), std::string::npos) << lock.error();
        EXPECT_EQ(read_all(outside), "someone else's words\n");
        EXPECT_FALSE(fs::exists(dir / "nothing"));
    }
}

}  // namespace
