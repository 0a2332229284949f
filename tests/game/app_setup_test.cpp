// The desktop app's start-up pieces: its flags and its stored settings file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scene/app_setup.hpp"
#include "scene/game_scene.hpp"
#include "small_disk.hpp"

namespace {

namespace fs = std::filesystem;

struct Flags_case {
    std::vector<std::string> args;
    const char* error_part;  // nullptr: accepted
    app::Game_Flags expected;
};

TEST(GameFlags, AcceptedAndRefused) {
    const Flags_case cases[] = {
        {{}, nullptr, {}},
        {{"--docstore-url", "https://firestore.googleapis.com/", "--project-id", "p-1", "--api-key",
          "k"},
         nullptr,
         {"https://firestore.googleapis.com", "p-1", "k", "", "", {}, "", "", "", "", "", "", ""}},
        {{"--docstore-url=http://127.0.0.1:8080"},
         nullptr,
         {"http://127.0.0.1:8080", "", "", "", "", {}, "", "", "", "", "", "", ""}},
        {{"--docstore-url", "http://10.0.0.2:8080", "--docstore-token-file", "/run/t"},
         nullptr,
         {"http://10.0.0.2:8080", "", "", "", "/run/t", {}, "", "", "", "", "", "", ""}},
        {{"--docstore-token-file", "/run/t"}, "--docstore-token-file is the token of the", {}},
        {{"--api-key-file", "/run/key"},
         nullptr,
         {"", "", "", "/run/key", "", {}, "", "", "", "", "", "", ""}},
        {{"--offline"},
         nullptr,
         {"", "", "", "", "", engine::Reachability::NotReachable, "", "", "", "", "", "", ""}},
        {{"--online", "--project-id", "p"},
         nullptr,
         {"", "p", "", "", "", engine::Reachability::ReachableViaLocalAreaNetwork, "", "", "", "",
          "", "", ""}},
        {{"--offline", "--offline"},
         nullptr,
         {"", "", "", "", "", engine::Reachability::NotReachable, "", "", "", "", "", "", ""}},
        {{"--offline", "--online"}, "contradict", {}},
        {{"--online=yes"}, "takes no value", {}},
        {{"--ad-settings", "fill_rewarded=0,countdown=2"},
         nullptr,
         {"", "", "", "", "", {}, "fill_rewarded=0,countdown=2", "", "", "", "", "", ""}},
        {{"--ad-settings", "countdown=-1"}, "--ad-settings: countdown", {}},
        {{"--ad-settings", "colour=red"}, "unknown advertising setting", {}},
        {{"--location-settings", "/etc/slot/where.json", "--maps-key-file=/run/maps"},
         nullptr,
         {"", "", "", "", "", {}, "", "/etc/slot/where.json", "/run/maps", "", "", "", ""}},
        {{"--maps-key", "k"}, "unknown option \"--maps-key\"", {}},
        {{"--location-settings"}, "needs a value", {}},
        {{"--camera-settings=/etc/slot/cameras.json"},
         nullptr,
         {"", "", "", "", "", {}, "", "", "", "", "", "", "/etc/slot/cameras.json"}},
        {{"--camera-settings", ""}, "needs a non-empty value", {}},
        {{"--docstore-url", "file:///etc"}, "--docstore-url", {}},
        {{"--project-id", "../x"}, "--project-id", {}},
        {{"--project-id", ""}, "non-empty", {}},
        {{"--api-key"}, "needs a value", {}},
        {{"--volume", "3"}, "unknown option \"--volume\"", {}},
        {{"--api-key-file"}, "needs a value", {}},
        {{"--api-key", "k", "--api-key-file", "f"}, "give one of them", {}},
        {{"--package-id", "com.example.slot_2"},
         nullptr,
         {"", "", "", "", "", {}, "", "", "", "", "com.example.slot_2", "", ""}},
        {{"--package-id", "com.x&id=y"}, "--package-id", {}},
        {{"--control", "gamepad"},
         nullptr,
         {"", "", "", "", "", {}, "", "", "", "", "", "gamepad", ""}},
        {{"--control=dpad"}, nullptr, {"", "", "", "", "", {}, "", "", "", "", "", "dpad", ""}},
        {{"--control", "mouse"}, "--control takes none, gamepad or dpad", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        app::Game_Flags got;
        const std::string error = app::parse_game_flags(c.args, got);
        if (c.error_part) {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(got.docstore_url, c.expected.docstore_url);
            EXPECT_EQ(got.project_id, c.expected.project_id);
            EXPECT_EQ(got.api_key, c.expected.api_key);
            EXPECT_EQ(got.api_key_file, c.expected.api_key_file);
            EXPECT_EQ(got.token_file, c.expected.token_file);
            EXPECT_EQ(got.reachability, c.expected.reachability);
            EXPECT_EQ(got.ad_settings, c.expected.ad_settings);
            EXPECT_EQ(got.location_settings, c.expected.location_settings);
            EXPECT_EQ(got.maps_key_file, c.expected.maps_key_file);
            EXPECT_EQ(got.package_id, c.expected.package_id);
            EXPECT_EQ(got.control, c.expected.control);
            EXPECT_EQ(got.camera_settings, c.expected.camera_settings);
        }
    }
}

// Each flag's lines of the help text, by the flag's name.
std::map<std::string, std::string> usage_by_flag(const std::string& usage) {
    std::map<std::string, std::string> out;
    std::istringstream lines(usage);
    std::string flag;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) == 0) {
            flag = line.substr(2, line.find_first_of(" ,", 2) - 2);
            out[flag] = line;
        } else if (!flag.empty()) {
            out[flag] += "\n" + line;
        }
    }
    return out;
}

TEST(GameFlags, HelpTellsEachDefaultUnderItsOwnFlag) {
    const auto flags = usage_by_flag(app::game_flags_usage());
    const std::string package_default = "(default " + app::GameConfig{}.package_id + ")";
    const struct {
        const char* flag;
        std::string has;
        std::string has_not;
    } cases[] = {
        {"--package-id", package_default, "none (default)"},
        {"--control", "none (default)", package_default},
        {"--docstore-url", "(default: the embedded one)", package_default},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        ASSERT_TRUE(flags.contains(c.flag));
        EXPECT_NE(flags.at(c.flag).find(c.has), std::string::npos) << flags.at(c.flag);
        EXPECT_EQ(flags.at(c.flag).find(c.has_not), std::string::npos) << flags.at(c.flag);
    }
}

TEST(DocstoreToken, EachRunGetsItsOwnRandomToken) {
    const std::string a = app::random_token(), b = app::random_token();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
}

TEST(DocstoreToken, ComesFromTheTokenFileElseTheEnvironment) {
    const fs::path file = fs::temp_directory_path() / ("slot_token_" + std::to_string(::getpid()));
    std::ofstream(file) << "  remote-token-1 \r\n";
    ::setenv(app::kDocstoreTokenVariable, "from-env", 1);
    app::Game_Flags flags;
    std::string error;
    EXPECT_EQ(app::docstore_token(flags, error), "from-env");
    flags.token_file = file.string();
    EXPECT_EQ(app::docstore_token(flags, error), "remote-token-1");
    EXPECT_EQ(error, "");
    std::ofstream(file) << "\n \n";
    EXPECT_EQ(app::docstore_token(flags, error), "");
    EXPECT_NE(error.find("holds no token"), std::string::npos);
    std::ofstream(file) << "one\ntwo\n";
    EXPECT_EQ(app::docstore_token(flags, error), "");
    EXPECT_NE(error.find("more than one line"), std::string::npos);
    fs::remove(file);
    error.clear();
    app::docstore_token(flags, error);
    EXPECT_NE(error.find("cannot read"), std::string::npos);
    ::unsetenv(app::kDocstoreTokenVariable);
    flags.token_file.clear();
    EXPECT_EQ(app::docstore_token(flags, error), "");
}

// A fresh folder of small files, removed afterwards.
class Temp_files {
  public:
    explicit Temp_files(const std::string& stem)
        : dir(fs::temp_directory_path() / (stem + std::to_string(getpid()))) {
        fs::create_directories(dir);
    }
    ~Temp_files() { fs::remove_all(dir); }
    std::string operator()(const std::string& name, const std::string& content) const {
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    }
    const fs::path dir;
};

// Where the key comes from: the command line, a file, or the environment, in that order.
TEST(GameFlags, TheApiKeyFromAFileOrTheEnvironment) {
    const Temp_files file("slot_api_key_");
    const fs::path& dir = file.dir;
    struct Case {
        const char* what;
        std::string api_key, api_key_file;
        const char* env;
        const char* key;         // nullptr: refused
        const char* error_part;  // for a refusal
    };
    const Case cases[] = {
        {"nothing", "", "", nullptr, "", nullptr},
        {"a file", "", file("key", "from-file\n"), nullptr, "from-file", nullptr},
        {"a file from an editor", "", file("crlf", "k-1\r\n"), nullptr, "k-1", nullptr},
        {"the environment", "", "", "from-env", "from-env", nullptr},
        {"an empty variable", "", "", "", "", nullptr},
        {"the file before the environment", "", file("key2", "file-wins"), "from-env", "file-wins",
         nullptr},
        {"the command line before both", "flag-wins", "", "from-env", "flag-wins", nullptr},
        {"a missing file", "", (dir / "missing").string(), "from-env", nullptr,
         "cannot read --api-key-file"},
        {"an empty file", "", file("empty", "\n"), nullptr, nullptr, "no key"},
        {"two lines", "", file("two", "a\nb\n"), nullptr, nullptr, "one line"},
        {"a huge file", "", file("huge", std::string(10000, 'k')), nullptr, nullptr, "too long"},
        {"a folder", "", dir.string(), nullptr, nullptr, "cannot read --api-key-file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app::Game_Flags flags;
        flags.api_key = c.api_key;
        flags.api_key_file = c.api_key_file;
        const std::string error = app::resolve_api_key(flags, c.env);
        if (c.key) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(flags.api_key, c.key);
        } else {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
        }
    }
}

// The geocoding key: a file first, else the environment, else none at all.
TEST(GameFlags, TheMapsKeyFromAFileOrTheEnvironment) {
    const fs::path file = fs::temp_directory_path() / ("slot_maps_key_" + std::to_string(getpid()));
    std::ofstream(file) << " maps-from-file \n";
    struct Case {
        const char* what;
        std::string key_file;
        const char* env;
        const char* key;  // nullptr: refused
    };
    const Case cases[] = {
        {"nothing", "", nullptr, ""},
        {"the environment", "", "maps-from-env", "maps-from-env"},
        {"the file before the environment", file.string(), "maps-from-env", "maps-from-file"},
        {"a missing file", file.string() + ".missing", "maps-from-env", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app::Game_Flags flags;
        flags.maps_key_file = c.key_file;
        const std::string error = app::resolve_maps_key(flags, c.env);
        if (c.key) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(flags.maps_key, c.key);
        } else {
            EXPECT_NE(error.find("cannot read --maps-key-file"), std::string::npos) << error;
            EXPECT_EQ(flags.maps_key, "");
        }
    }
    fs::remove(file);
}

TEST(GameFlags, LocationSettingsFile) {
    const Temp_files file("slot_location_");
    const fs::path& dir = file.dir;
    struct Case {
        const char* what;
        std::string path;
        const char* error_part;  // nullptr: accepted
    };
    const Case cases[] = {
        {"no flag", "", nullptr},
        {"a good file",
         file("good.json",
              R"({"permission": "denied", "start_delay": 3, "latitude": 21.0285,
                  "longitude": 105.8542, "fails": true})"),
         nullptr},
        {"a missing file", (dir / "missing.json").string(), "cannot read --location-settings"},
        {"a folder", dir.string(), "cannot read --location-settings"},
        {"not JSON", file("bad.json", "permission=denied"), "expected a JSON object"},
        {"a wrong value", file("wrong.json", R"({"latitude": 91})"), "\"latitude\""},
        {"a huge file", file("huge.json", "{" + std::string(100000, ' ') + "}"), "too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app::Game_Flags flags;
        flags.location_settings = c.path;
        engine::SyntheticLocationSettings s;
        const std::string error = app::load_location_settings(flags, s);
        if (c.error_part) {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
            EXPECT_EQ(s.permission, engine::LocationPermission::Granted_on_request);
        } else {
            EXPECT_EQ(error, "");
        }
    }
    app::Game_Flags flags;
    flags.location_settings = (dir / "good.json").string();
    engine::SyntheticLocationSettings s;
    ASSERT_EQ(app::load_location_settings(flags, s), "");
    EXPECT_EQ(s.permission, engine::LocationPermission::Denied);
    EXPECT_EQ(s.start_delay, 3);
    EXPECT_TRUE(s.fails);
    EXPECT_DOUBLE_EQ(s.position.latitude, 21.0285);
    EXPECT_DOUBLE_EQ(s.position.longitude, 105.8542);
    EXPECT_TRUE(s.service_enabled);  // left out: kept
}

TEST(GameFlags, CameraSettingsFile) {
    const Temp_files file("slot_camera_");
    const fs::path& dir = file.dir;
    struct Case {
        const char* what;
        std::string path;
        std::string error_part;  // empty: accepted
        std::size_t cameras;
    };
    const Case cases[] = {
        {"no flag", "", "", 2},
        {"one camera",
         file("one.json", R"({"cameras": [{"name": "Rear", "width": 320, "height": 200}],
                              "fps": 15})"),
         "", 1},
        {"none at all", file("none.json", R"({"cameras": []})"), "", 0},
        {"a missing file", (dir / "missing.json").string(), "cannot read --camera-settings", 2},
        {"not JSON", file("bad.json", "cameras=none"), "expected a JSON object", 2},
        {"an unknown member", file("unknown.json", R"({"flash": true})"),
         "--camera-settings " + (dir / "unknown.json").string() + ": unknown setting \"flash\"", 2},
        {"a size out of range",
         file("wide.json", R"({"cameras": [{"name": "Rear", "width": 99999}]})"), "\"width\"", 2},
        {"a huge file", file("huge.json", "{" + std::string(100000, ' ') + "}"), "too long", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app::Game_Flags flags;
        flags.camera_settings = c.path;
        engine::SyntheticCameraSettings s;
        const std::string error = app::load_camera_settings(flags, s);
        if (!c.error_part.empty()) {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
        }
        EXPECT_EQ(s.cameras.size(), c.cameras);
    }
}

class StoredSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("slot_settings_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::unique_ptr<engine::Prefs> open() {
        return app::open_stored_settings(
            dir, [this](const std::string& l) { log.push_back(l); }, "20260101-120000");
    }
    std::unique_ptr<engine::Prefs> open_in(const fs::path& at, bool* saved) {
        return app::open_stored_settings(
            at, [this](const std::string& l) { log.push_back(l); }, "20260101-120000", saved);
    }
    static std::string read_all(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    fs::path dir;
    std::vector<std::string> log;
};

TEST_F(StoredSettingsTest, ASoundFileKeepsItsValues) {
    open()->set_int("amount", 4321);
    auto prefs = open();
    EXPECT_EQ(prefs->get_int("amount", 1000), 4321);
    EXPECT_TRUE(log.empty());
}

TEST_F(StoredSettingsTest, AnUnreadableStoreIsMovedAsideAndReplaced) {
    // Damaged bytes, and a folder where the file should be.
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder);
        fs::remove_all(dir);
        fs::create_directories(dir);
        log.clear();
        if (folder) {
            fs::create_directories(dir / "prefs.sqlite" / "inside");
        } else {
            std::ofstream(dir / "prefs.sqlite", std::ios::binary) << "not a database at all";
        }
        auto prefs = open();
        prefs->set_int("amount", 7);
        EXPECT_EQ(open()->get_int("amount", 0), 7);  // the fresh store persists

        const fs::path kept = dir / "prefs.sqlite.corrupt-20260101-120000";
        ASSERT_TRUE(fs::exists(kept));
        if (folder) {
            EXPECT_TRUE(fs::exists(kept / "inside"));
        } else {
            std::ifstream f(kept, std::ios::binary);
            std::stringstream s;
            s << f.rdbuf();
            EXPECT_EQ(s.str(), "not a database at all");
        }
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.back().find("fresh settings"), std::string::npos) << log.back();
    }
}

// Another program's database is kept aside exactly as it was, not converted to our format.
TEST_F(StoredSettingsTest, AnotherProgramsDatabaseIsMovedAsideUntouched) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "prefs.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (text); INSERT INTO notes VALUES ('theirs')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto read = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    const std::string before = read(dir / "prefs.sqlite");

    open()->set_int("amount", 7);
    EXPECT_EQ(open()->get_int("amount", 0), 7);
    EXPECT_EQ(read(dir / "prefs.sqlite.corrupt-20260101-120000"), before);
    EXPECT_FALSE(fs::exists(dir / "prefs.sqlite.corrupt-20260101-120000-wal"));
}

TEST_F(StoredSettingsTest, ASecondDamageOnTheSameSecondGetsItsOwnName) {
    for (int i = 0; i < 2; ++i) {
        std::ofstream(dir / "prefs.sqlite", std::ios::binary) << "damaged " << i;
        open();
    }
    EXPECT_TRUE(fs::exists(dir / "prefs.sqlite.corrupt-20260101-120000"));
    EXPECT_TRUE(fs::exists(dir / "prefs.sqlite.corrupt-20260101-120000-2"));
}

// A sound store on a disk that cannot take a write now is read and kept, never
// moved aside for a fresh one: the balance is there again once the disk has room.
TEST_F(StoredSettingsTest, AFullOrReadOnlyDiskKeepsTheStoreAndItsValues) {
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "read-only");
        Small_disk disk(dir / (full ? "full" : "read-only"), 1 << 20);
        if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
        bool saved = false;
        open_in(disk.path(), &saved)->set_int("amount", 990);
        EXPECT_TRUE(saved);
        const std::string before = read_all(disk.path() / "prefs.sqlite");
        if (full) {
            disk.fill();
        } else {
            ASSERT_TRUE(disk.set_read_only(true));
        }
        log.clear();
        {
            auto prefs = open_in(disk.path(), &saved);
            EXPECT_FALSE(saved);
            EXPECT_EQ(prefs->get_int("amount", 1000), 990);
            prefs->set_int("amount", 980);  // this run plays on
            EXPECT_EQ(prefs->get_int("amount", 1000), 980);
        }
        EXPECT_EQ(read_all(disk.path() / "prefs.sqlite"), before);
        for (const auto& e : fs::directory_iterator(disk.path())) {
            EXPECT_EQ(e.path().filename().string().find("corrupt"), std::string::npos) << e.path();
        }
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.back().find("cannot be written now"), std::string::npos) << log.back();

        if (full) {
            disk.make_room();
        } else {
            ASSERT_TRUE(disk.set_read_only(false));
        }
        EXPECT_EQ(open_in(disk.path(), &saved)->get_int("amount", 1000), 990);
        EXPECT_TRUE(saved);
    }
}

// A disk that takes no more bytes, where no file system can be mounted: the
// default SQLite VFS, every write, growth and shared-memory page refused.
class Full_disk_vfs {
  public:
    Full_disk_vfs() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "slot_full_disk";
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~Full_disk_vfs() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }

  private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
    };
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
        auto* self = static_cast<Full_disk_vfs*>(vfs->pAppData);
        auto* file = reinterpret_cast<File*>(f);
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        const int rc = self->real_->xOpen(self->real_, name, file->real, flags, out);
        file->base.pMethods = nullptr;
        if (rc != SQLITE_OK) return rc;
        self->methods_ = *file->real->pMethods;
        self->methods_.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
        self->methods_.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 at) {
            return real(f)->pMethods->xRead(real(f), b, n, at);
        };
        self->methods_.xWrite = [](sqlite3_file*, const void*, int, sqlite3_int64) {
            return SQLITE_FULL;
        };
        self->methods_.xTruncate = [](sqlite3_file*, sqlite3_int64) { return SQLITE_FULL; };
        self->methods_.xSync = [](sqlite3_file* f, int fl) {
            return real(f)->pMethods->xSync(real(f), fl);
        };
        self->methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) {
            return real(f)->pMethods->xFileSize(real(f), n);
        };
        self->methods_.xLock = [](sqlite3_file* f, int l) {
            return real(f)->pMethods->xLock(real(f), l);
        };
        self->methods_.xUnlock = [](sqlite3_file* f, int l) {
            return real(f)->pMethods->xUnlock(real(f), l);
        };
        self->methods_.xCheckReservedLock = [](sqlite3_file* f, int* r) {
            return real(f)->pMethods->xCheckReservedLock(real(f), r);
        };
        self->methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            return real(f)->pMethods->xFileControl(real(f), op, arg);
        };
        self->methods_.xSectorSize = [](sqlite3_file* f) {
            return real(f)->pMethods->xSectorSize(real(f));
        };
        self->methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
            return real(f)->pMethods->xDeviceCharacteristics(real(f));
        };
        self->methods_.xShmMap = [](sqlite3_file*, int, int, int, void volatile**) {
            return SQLITE_IOERR_SHMSIZE;
        };
        self->methods_.xShmLock = [](sqlite3_file* f, int at, int n, int fl) {
            return real(f)->pMethods->xShmLock(real(f), at, n, fl);
        };
        self->methods_.xShmBarrier = [](sqlite3_file* f) {
            real(f)->pMethods->xShmBarrier(real(f));
        };
        self->methods_.xShmUnmap = [](sqlite3_file* f, int d) {
            return real(f)->pMethods->xShmUnmap(real(f), d);
        };
        self->methods_.iVersion = 2;  // no memory-mapped pages, which would skip xWrite
        file->base.pMethods = &self->methods_;
        return SQLITE_OK;
    }

    sqlite3_vfs* real_;
    sqlite3_vfs vfs_;
    sqlite3_io_methods methods_{};
};

// Without mounting anything: the same full disk, as SQLite meets it.
TEST_F(StoredSettingsTest, AStoreThatCannotBeWrittenIsKeptAndRead) {
    open()->set_int("amount", 990);
    const std::string before = read_all(dir / "prefs.sqlite");
    bool saved = true;
    {
        Full_disk_vfs full;
        auto prefs = open_in(dir, &saved);
        EXPECT_FALSE(saved);
        EXPECT_EQ(prefs->get_int("amount", 1000), 990);
    }
    EXPECT_EQ(read_all(dir / "prefs.sqlite"), before);
    EXPECT_FALSE(fs::exists(dir / "prefs.sqlite.corrupt-20260101-120000"));
    EXPECT_EQ(open_in(dir, &saved)->get_int("amount", 1000), 990);
    EXPECT_TRUE(saved);
}

TEST_F(StoredSettingsTest, WithoutAWritableFolderSettingsLiveInMemory) {
    const fs::path missing = dir / "no" / "such" / "folder";
    auto prefs =
        app::open_stored_settings(missing, [this](const std::string& l) { log.push_back(l); });
    prefs->set_int("amount", 5);
    EXPECT_EQ(prefs->get_int("amount", 0), 5);
    EXPECT_FALSE(fs::exists(missing));
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("memory"), std::string::npos);
}

}  // namespace
