#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>

#include "engine/prefs.hpp"
#include "test_util.hpp"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Reads in binary so the bytes can be compared exactly. A file that can't be opened gives an empty
// string, not an error.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates first, so the file ends up holding exactly these bytes even when the old content was
// longer.
void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One implementation under test. The name becomes part of the test name, where gtest takes only
// letters, digits and underscores. The folder is offered to each opener, though the memory store
// ignores it.
struct Store {
    const char* name;
    std::function<std::unique_ptr<Prefs>(const fs::path& dir)> open;
};

// Both stores keep the same contract; the SQLite one must also keep it across reopening.
class PrefsContract : public ::testing::TestWithParam<Store> {
  protected:
    // Must stay above prefs: members are built in this order and destroyed in reverse, so the
    // folder exists before the store opens and the store is gone before the folder is removed.
    TempDir dir;
    std::unique_ptr<Prefs> prefs = GetParam().open(dir.path());
};

// Reads each key through all three getters. A key answers with its value only through the getter
// of its own kind, and the other two must fall back to the caller's default.
TEST_P(PrefsContract, EachKeyAnswersOnlyForItsOwnKind) {
    prefs->set_int("i", 42);
    prefs->set_float("f", 1.5f);
    prefs->set_string("s", "h\xc3\xa9");

    struct Read {
        const char* key;
        int as_int;
        float as_float;
        std::string as_string;
    };
    // Defaults are -7, -0.25 and "def", so any value that is not the stored one shows.
    const Read reads[] = {
        {"i", 42, -0.25f, "def"},
        {"f", -7, 1.5f, "def"},
        {"s", -7, -0.25f, "h\xc3\xa9"},
        {"missing", -7, -0.25f, "def"},
    };
    for (const auto& r : reads) {
        // Adds the key to any failure message, since all rows share the same three checks.
        SCOPED_TRACE(r.key);
        EXPECT_EQ(prefs->get_int(r.key, -7), r.as_int);
        EXPECT_EQ(prefs->get_float(r.key, -0.25f), r.as_float);
        EXPECT_EQ(prefs->get_string(r.key, "def"), r.as_string);
    }
}

// A key has one kind at a time. Changing the kind replaces the entry, so the old getter goes back
// to its default.
TEST_P(PrefsContract, WritingAnotherKindReplacesTheOldValue) {
    prefs->set_int("k", 1);
    prefs->set_string("k", "one");
    EXPECT_EQ(prefs->get_int("k", -1), -1);
    EXPECT_EQ(prefs->get_string("k"), "one");
    prefs->set_float("k", 2.5f);
    EXPECT_EQ(prefs->get_string("k", "gone"), "gone");
    EXPECT_EQ(prefs->get_float("k"), 2.5f);
    // Three writes under one key must leave one entry. A store that kept a slot for each kind
    // would show three here.
    ASSERT_EQ(prefs->entries().size(), 1u);
    EXPECT_EQ(prefs->entries()[0].kind, Prefs::Entry::Kind::Float);
}

TEST_P(PrefsContract, KeepsValuesAtTheEdgesExactly) {
    // The length is given because the text holds a NUL that would otherwise end it: 3 + 1 + 7 + 2
    // + 5 + 4 = 22 bytes. The bytes ff and fe are never valid UTF-8, so this also shows that
    // strings are kept as plain bytes.
    const std::string binary("nul\0inside \xff\xfe and \xf0\x9f\x8e\xb0", 22);
    // One mebibyte, to show that long values are not cut.
    const std::string big(1 << 20, 'x');
    prefs->set_int("min", INT_MIN);
    prefs->set_int("max", INT_MAX);
    prefs->set_float("fmax", std::numeric_limits<float>::max());
    prefs->set_float("denorm", std::numeric_limits<float>::denorm_min());
    prefs->set_float("inf", -std::numeric_limits<float>::infinity());
    prefs->set_float("negzero", -0.0f);
    prefs->set_float("nan", std::numeric_limits<float>::quiet_NaN());
    prefs->set_string("binary", binary);
    prefs->set_string("big", big);
    prefs->set_string("empty", "");
    prefs->set_string("", "empty key");
    // Without the explicit 3 the view would stop at the NUL and become the key "a", which the next
    // line writes. The two must stay separate keys.
    prefs->set_string(std::string_view("a\0b", 3), "key with nul");
    prefs->set_string("a", "prefix key");

    EXPECT_EQ(prefs->get_int("min"), INT_MIN);
    EXPECT_EQ(prefs->get_int("max"), INT_MAX);
    EXPECT_EQ(prefs->get_float("fmax"), std::numeric_limits<float>::max());
    EXPECT_EQ(prefs->get_float("denorm"), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(prefs->get_float("inf"), -std::numeric_limits<float>::infinity());
    // Negative zero compares equal to zero, so only the sign bit tells whether it survived. The
    // default of 1 is positive, so a missing key fails too.
    EXPECT_TRUE(std::signbit(prefs->get_float("negzero", 1)));
    // NaN is not equal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(prefs->get_float("nan")));
    EXPECT_EQ(prefs->get_string("binary"), binary);
    EXPECT_EQ(prefs->get_string("big"), big);
    // An empty string is a stored value. The key must exist, and the default "def" must not take
    // its place.
    EXPECT_TRUE(prefs->has_key("empty"));
    EXPECT_EQ(prefs->get_string("empty", "def"), "");
    EXPECT_EQ(prefs->get_string(""), "empty key");
    EXPECT_EQ(prefs->get_string(std::string_view("a\0b", 3)), "key with nul");
    EXPECT_EQ(prefs->get_string("a"), "prefix key");
}

TEST_P(PrefsContract, HasDeleteAndDeleteAll) {
    EXPECT_FALSE(prefs->has_key("a"));
    prefs->set_int("a", 0);  // zero is a value, not absence
    prefs->set_string("b", "x");
    EXPECT_TRUE(prefs->has_key("a"));

    prefs->delete_key("a");
    // Deleting a key that was never set must do nothing. An exception here would fail the test.
    prefs->delete_key("never-set");
    EXPECT_FALSE(prefs->has_key("a"));
    // The default of 9 differs from the stored 0, so a value left behind after the delete would
    // show.
    EXPECT_EQ(prefs->get_int("a", 9), 9);
    EXPECT_TRUE(prefs->has_key("b"));

    prefs->delete_all();
    EXPECT_FALSE(prefs->has_key("b"));
    EXPECT_TRUE(prefs->entries().empty());
    prefs->set_int("after", 1);  // still usable
    EXPECT_EQ(prefs->get_int("after"), 1);
}

TEST_P(PrefsContract, EntriesAreSortedByKeyBytes) {
    using K = Prefs::Entry::Kind;
    // The first byte is 0xc3, or 195, above every ASCII letter. A comparison using signed chars
    // would see it as negative and put this key first.
    prefs->set_string("\xc3\xa9t\xc3\xa9", "summer");  // UTF-8 sorts after ASCII
    prefs->set_int("b", 2);
    prefs->set_float("aa", 0.5f);
    prefs->set_int("a", 1);
    prefs->set_string("B", "upper");

    auto e = prefs->entries();
    // Stops the test on a wrong count, because the indexes below would otherwise run past the end.
    ASSERT_EQ(e.size(), 5u);
    // Byte order puts "B" (66) before "a" (97), and "a" before "aa" because a prefix sorts first.
    // The keys were written in another order, so insertion order would fail.
    const char* order[] = {"B", "a", "aa", "b", "\xc3\xa9t\xc3\xa9"};
    for (std::size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].key, order[i]) << i;
    EXPECT_EQ(e[0].kind, K::String);
    EXPECT_EQ(e[0].s, "upper");
    EXPECT_EQ(e[1].kind, K::Int);
    EXPECT_EQ(e[1].i, 1);
    EXPECT_EQ(e[2].kind, K::Float);
    EXPECT_EQ(e[2].f, 0.5);
}

// Runs every contract test once for each store. The last lambda replaces gtest's numbered suffix
// with the store's name, so a failure says which implementation broke.
INSTANTIATE_TEST_SUITE_P(
    Stores, PrefsContract,
    ::testing::Values(Store{"memory", [](const fs::path&) { return make_memory_prefs(); }},
                      Store{"sqlite",
                            [](const fs::path& d) { return make_sqlite_prefs(d / "prefs.db"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SqlitePrefs, EverythingSurvivesReopening) {
    TempDir dir;
    const fs::path file = dir / "prefs.db";
    {
        // The inner scope closes this store before the file is opened again, so the values checked
        // below can't come from this object's memory.
        auto p = make_sqlite_prefs(file);
        p->set_int("coins", 1500);
        p->set_float("volume", 0.75f);
        p->set_string("name", "Ng\xc6\xb0\xe1\xbb\x9di ch\xc6\xa1i");
        p->set_int("deleted", 3);
        p->delete_key("deleted");
        p->set_int("coins", 1600);  // the latest write wins
    }
    auto p = make_sqlite_prefs(file);
    EXPECT_EQ(p->get_int("coins"), 1600);
    EXPECT_EQ(p->get_float("volume"), 0.75f);
    EXPECT_EQ(p->get_string("name"), "Ng\xc6\xb0\xe1\xbb\x9di ch\xc6\xa1i");
    EXPECT_FALSE(p->has_key("deleted"));
    // Coins, volume and name. Writing coins twice must not add a row, and the deleted key must not
    // come back.
    EXPECT_EQ(p->entries().size(), 3u);

    p->delete_all();
    // Closes the store first, so the next line tests that the deletion reached the file.
    p.reset();
    EXPECT_TRUE(make_sqlite_prefs(file)->entries().empty());
}

// Returns the first column of the first row as text, through a read-only connection of its own, so
// it sees only what the store has committed. A failed open, bad SQL, no row and a NULL value all
// give an empty string.
std::string query_text(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            // A NULL column gives a null pointer, which must not reach the string. The text
            // belongs to the statement, so it is copied before the statement is finalized.
            if (const unsigned char* t = sqlite3_column_text(st, 0))
                out = reinterpret_cast<const char*>(t);
        }
        sqlite3_finalize(st);
    }
    // SQLite may hand out a handle even when opening fails, so the close stands outside the check.
    sqlite3_close(db);
    return out;
}

// A new store is made whole at once: in WAL mode with its table, as another
// reader sees it straight away, and it keeps what is written next.
TEST(SqlitePrefs, ANewStoreIsMadeWholeInWalMode) {
    TempDir dir;
    const fs::path file = dir / "new.db";
    auto p = make_sqlite_prefs(file);
    EXPECT_EQ(query_text(file, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_text(file, "SELECT name FROM sqlite_master WHERE type = 'table'"), "prefs");
    // A rollback journal left beside the file would mean that creating the store had not finished
    // cleanly.
    EXPECT_FALSE(fs::exists(dir / "new.db-journal"));
    p->set_int("coins", 1000);
    // The store is still open here, so another connection finding the value shows that set_int had
    // committed by the time it returned. SQLite turns the stored integer into text for this read.
    EXPECT_EQ(query_text(file, "SELECT value FROM prefs WHERE key = 'coins'"), "1000");
    p.reset();
    EXPECT_EQ(make_sqlite_prefs(file)->get_int("coins"), 1000);
}

// Runs one or more statements, split by semicolons, on a connection of its own that is closed
// again at the end. It returns void because a failed ASSERT leaves the function with a plain
// return, which ends only this helper and not the calling test.
void run_sql(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // SQLite allocates the message, so SQLite must free it. Null, the case when all went well, is
    // accepted.
    sqlite3_free(err);
    sqlite3_close(db);
}

TEST(SqlitePrefs, RefusesFilesItCannotUseAndLeavesThemAlone) {
    TempDir dir;
    // A real settings store whose header is then damaged.
    const fs::path damaged = dir / "damaged.db";
    make_sqlite_prefs(damaged)->set_string("keep", "me");
    std::string bytes = read_file(damaged);
    ASSERT_GE(bytes.size(), 100u);
    bytes.replace(0, 16, "garbage garbage!");
    write_file(damaged, bytes);

    // A sound header and tree whose rows break the table's own rules: a NULL kind, slipped
    // in while the schema said otherwise.
    const fs::path broken = dir / "broken.db";
    make_sqlite_prefs(broken)->set_int("coins", 5);
    const std::string ours =
        "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) "
        "WITHOUT ROWID";
    run_sql(broken,
            "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = 'CREATE TABLE prefs (key "
            "TEXT PRIMARY KEY NOT NULL, kind INTEGER, value) WITHOUT ROWID' WHERE name = "
            "'prefs'");
    run_sql(broken, ("INSERT INTO prefs VALUES ('bad', NULL, 1); PRAGMA writable_schema=ON; "
                     "UPDATE sqlite_master SET sql = '" +
                     ours + "' WHERE name = 'prefs'")
                        .c_str());

    const fs::path garbage = dir / "garbage.db";
    write_file(garbage, std::string(4096, '\x5a') + "not a database at all");
    fs::create_directory(dir / "folder.db");
    // A link to a sound store elsewhere, and a sound store whose log is a link elsewhere:
    // neither is written through.
    const fs::path elsewhere = dir / "elsewhere.db";
    make_sqlite_prefs(elsewhere)->set_string("theirs", "yes");
    fs::create_symlink(elsewhere, dir / "link.db");
    const fs::path with_linked_log = dir / "log_linked.db";
    make_sqlite_prefs(with_linked_log)->set_int("coins", 5);
    write_file(dir / "log.txt", "a file of someone else's");
    fs::create_symlink(dir / "log.txt", dir / "log_linked.db-wal");

    // Damaged: what is at the name is no sound store, and may be moved aside. The others
    // may hold a sound store that only cannot be used now, and must be kept.
    struct Case {
        const char* what;
        fs::path file;
        bool damaged;
    };
    const Case cases[] = {
        {"damaged header", damaged, true},
        {"not a database", garbage, true},
        {"a folder", dir / "folder.db", true},
        {"missing folder", dir / "no" / "such" / "prefs.db", false},
        {"a symbolic link", dir / "link.db", true},
        {"its log a symbolic link", with_linked_log, false},
        {"rows against the table's rules", broken, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string before = fs::is_regular_file(c.file) ? read_file(c.file) : "";
        try {
            make_sqlite_prefs(c.file);
            ADD_FAILURE() << "opened";
        } catch (const PrefsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.file.string()), std::string::npos) << e.what();
            EXPECT_EQ(e.damaged(), c.damaged) << e.what();
        }
        if (!before.empty()) {
            EXPECT_EQ(read_file(c.file), before);
        }
    }
    EXPECT_FALSE(fs::exists(dir / "no"));
    // What the kept one holds is still read, through no link.
    EXPECT_EQ(read_sqlite_prefs(with_linked_log)->get_int("coins", 0), 5);
    EXPECT_EQ(read_file(dir / "log.txt"), "a file of someone else's");
}

// Another program's database is refused as it is: not converted to WAL, no log beside it,
// its rows untouched, so the caller can move it aside whole.
TEST(SqlitePrefs, RefusesAnotherProgramsDatabaseWithoutTouchingIt) {
    struct Case {
        const char* what;
        const char* sql;
    };
    const Case cases[] = {
        {"a table named prefs with other columns",
         "CREATE TABLE prefs (x); INSERT INTO prefs VALUES ('theirs')"},
        {"only other tables",
         "CREATE TABLE scores (name, points); INSERT INTO scores VALUES "
         "('theirs', 10)"},
        {"our table beside others",
         "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) "
         "WITHOUT ROWID; CREATE TABLE scores (name); INSERT INTO scores VALUES ('theirs')"},
        {"our table with an index of theirs",
         "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) "
         "WITHOUT ROWID; CREATE INDEX theirs ON prefs (value)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path file = dir / "other.db";
        run_sql(file, c.sql);
        const std::string before = read_file(file);
        ASSERT_GE(before.size(), 100u);
        ASSERT_EQ(before[18], 1);  // rollback journal, not WAL

        try {
            make_sqlite_prefs(file);
            ADD_FAILURE() << "opened";
        } catch (const PrefsError& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("another program"), std::string::npos) << e.what();
            EXPECT_TRUE(e.damaged());
        }
        EXPECT_EQ(read_file(file), before);
        EXPECT_FALSE(fs::exists(dir / "other.db-wal"));
        EXPECT_FALSE(fs::exists(dir / "other.db-shm"));
    }
}

// Written by another tool (or by hand): the nearest 32-bit value, never a wrapped one.
TEST(SqlitePrefs, IntegersOutsideThe32BitRangeReadAsTheNearestOne) {
    TempDir dir;
    const fs::path file = dir / "prefs.db";
    make_sqlite_prefs(file)->set_int("made", 1);  // our schema
    // All rows have kind 0, the one get_int reads. Cutting these values to 32 bits would give
    // plausible wrong numbers: 2147483648 would become INT_MIN, 99999999999 would become
    // 1215752191, and the 64-bit maximum would become -1.
    run_sql(file,
            "INSERT INTO prefs VALUES ('huge', 0, 99999999999), ('tiny', 0, -99999999999), "
            "('just over', 0, 2147483648), ('just under', 0, -2147483649), "
            "('max', 0, 2147483647), ('min', 0, -2147483648), ('int64 max', 0, "
            "9223372036854775807)");
    auto prefs = make_sqlite_prefs(file);
    struct Case {
        const char* key;
        int expected;
    };
    const Case cases[] = {
        {"huge", INT_MAX}, {"tiny", INT_MIN}, {"just over", INT_MAX}, {"just under", INT_MIN},
        {"max", INT_MAX},  {"min", INT_MIN},  {"int64 max", INT_MAX},
    };
    // The default of 0 is not expected for any key, so a row that was not found fails too.
    for (const auto& c : cases) EXPECT_EQ(prefs->get_int(c.key, 0), c.expected) << c.key;
    // The dump shows what is stored.
    for (const auto& e : prefs->entries()) {
        // entries() carries the full 64-bit value, so the limit applies when get_int reads and the
        // stored row is not changed.
        if (e.key == "huge") {
            EXPECT_EQ(e.i, 99999999999);
        }
    }
}

// Reads one whole int from the pipe, going on after short reads. Returns false at the end of the
// pipe or on an error, and then leaves out as it was, so the caller keeps its last good value.
bool read_int(int fd, int& out) {
    char buf[sizeof(int)];
    std::size_t got = 0;
    while (got < sizeof buf) {
        ssize_t n = read(fd, buf + got, sizeof buf - got);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    std::memcpy(&out, buf, sizeof out);
    return true;
}

// The child writes 1, 2, 3, ... and reports each value after set_int returned, and only then
// starts the next write. When the kill lands, the last reported value L was durable, and write
// L + 1 may or may not have committed; L + 2 cannot have started. So the store holds L or L + 1.
TEST(SqlitePrefs, KillNineDuringWritesKeepsTheLastCompletedWrite) {
    TempDir dir;
    const fs::path file = dir / "prefs.db";
    // The number of reports to wait for before the kill. All rounds use the same file, so the
    // second and third also open a store that an earlier kill left behind, and each child counts
    // from 1 again.
    for (int threshold : {50, 137, 260}) {
        SCOPED_TRACE(threshold);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child must never return into gtest, or two processes would run the remaining tests.
        // It leaves only by _exit or by the kill, and _exit also skips the parent's exit handlers
        // and buffered output.
        if (pid == 0) {
            close(fds[0]);
            try {
                // Opened after the fork, because a SQLite connection must not be carried into a
                // child process.
                auto prefs = make_sqlite_prefs(file);
                for (int i = 1;; ++i) {
                    prefs->set_int("counter", i);
                    prefs->set_string("history", "write " + std::to_string(i));
                    // Sent only after both writes have returned, so a reported number is a promise
                    // that both are stored. The exit codes 2 and 3 tell a broken pipe from a store
                    // that threw.
                    if (write(fds[1], &i, sizeof i) != sizeof i) _exit(2);
                }
            } catch (...) {
                _exit(3);
            }
        }
        // The parent must drop its copy of the write end. Otherwise the pipe would never reach its
        // end after the child dies, and the draining loop below would wait forever.
        close(fds[1]);

        int last = 0, v = 0;
        while (last < threshold && read_int(fds[0], v)) last = v;
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        while (read_int(fds[0], v)) last = v;  // reports already in the pipe
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Killing a child that has already exited but was not yet waited for still succeeds, so
        // only the wait status shows that the kill is what ended it.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "child ended on its own with status " << status;
        ASSERT_GE(last, threshold);

        auto prefs = make_sqlite_prefs(file);
        // The default of -1 can't match, since last is at least 50 here.
        int stored = prefs->get_int("counter", -1);
        // With a last report of 50 the child may have been anywhere in round 51, so 50 and 51 are
        // both right. A 49 would be a lost write.
        EXPECT_TRUE(stored == last || stored == last + 1)
            << "stored " << stored << ", last " << last;
        // history is written after counter, each in its own transaction: after reporting L
        // both say L, and the next round can only have moved counter, or both.
        std::string history = prefs->get_string("history");
        // If counter still says 50, round 51 had not committed its first write, so history can't
        // have moved either. If counter says 51, history may say 50 or 51.
        if (stored == last) {
            EXPECT_EQ(history, "write " + std::to_string(last));
        } else {
            EXPECT_TRUE(history == "write " + std::to_string(last) ||
                        history == "write " + std::to_string(last + 1))
                << history;
        }
    }
}

}  // namespace
