// Pictures kept in the data folder between starts: read back whole, and a
// damaged or foreign file never gives a wrong picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/image.hpp"
#include "scene/kit/stored_pictures.hpp"

namespace {

namespace fs = std::filesystem;
using app::kit::Stored_Pictures;

engine::ImageRGBA picture(int w, int h, std::uint8_t shade) {
    engine::ImageRGBA img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            img.set(x, y,
                    {shade, static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y),
                     static_cast<std::uint8_t>(128 + x)});
        }
    }
    return img;
}

struct StoredPictures : ::testing::Test {
    fs::path dir = fs::temp_directory_path() /
                   ("stored_pictures_" + std::to_string(getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { fs::remove_all(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // One start: the picture for `key`, and whether it had to be made.
    engine::ImageRGBA start(const std::string& key, int w, int h, bool& made) {
        Stored_Pictures stored(dir);
        made = false;
        return stored.get(key, w, h, [&] {
            made = true;
            return picture(w, h, 40);
        });
    }
    fs::path file(const std::string& key) { return dir / Stored_Pictures::file_for(key); }
    void write(const std::string& key, const std::string& bytes) {
        fs::create_directories(file(key).parent_path());
        std::ofstream(file(key), std::ios::binary) << bytes;
    }
};

TEST_F(StoredPictures, MadeOnceThenReadBackTheSame) {
    bool made = false;
    const engine::ImageRGBA first = start("emoji:a:48:x", 48, 48, made);
    EXPECT_TRUE(made);
    EXPECT_TRUE(fs::is_regular_file(file("emoji:a:48:x")));
    const engine::ImageRGBA again = start("emoji:a:48:x", 48, 48, made);
    EXPECT_FALSE(made);
    EXPECT_EQ(again.width, 48);
    EXPECT_EQ(again.height, 48);
    EXPECT_EQ(again.pixels, first.pixels);
    // Another key (a changed font, size or theme) is made afresh.
    start("emoji:b:48:x", 48, 48, made);
    EXPECT_TRUE(made);
}

TEST_F(StoredPictures, DamagedOrForeignFilesGiveAFreshPictureAndAreReplaced) {
    const std::string key = "emoji:font:32:y";
    const engine::ImageRGBA good = picture(32, 32, 40);
    const std::string pixels(good.pixels.begin(), good.pixels.end());
    const std::string header = std::string("slot picture 2\n") + key + "\n32 32\n";
    const std::string cases[] = {
        "",
        "not a picture at all",
        pixels,                                                             // no header
        std::string("slot picture 2\n") + "emoji:other\n32 32\n" + pixels,  // another key
        header,                                                             // no pixels
        header + pixels.substr(0, pixels.size() / 2),                       // cut short
        header + pixels + "x",                                              // too long
        std::string("slot picture 2\n") + key + "\n32 31\n" + pixels,       // another size
        std::string("slot picture 1\n") + key + "\n32 32\n" + pixels,       // another version
        header + engine::encode_png(good),                                  // a PNG
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(testing::Message() << "file of " << bytes.size() << " bytes");
        write(key, bytes);
        bool made = false;
        const engine::ImageRGBA img = start(key, 32, 32, made);
        EXPECT_TRUE(made);
        EXPECT_EQ(img.width, 32);
        EXPECT_EQ(img.height, 32);
        start(key, 32, 32, made);
        EXPECT_FALSE(made) << "the damaged file was not replaced";
    }
}

// A picture whose size only its maker knows is kept at its size, and the
// size line read back is checked like everything else in the file (a well
// made file of another shape under the key is as good as any picture).
TEST_F(StoredPictures, APictureOfAnySizeComesBackAtItsSizeOrIsMadeAfresh) {
    const std::string key = "kit:program:panel:40x24";
    auto start_any = [&](bool& made) {
        Stored_Pictures stored(dir);
        made = false;
        if (std::optional<engine::ImageRGBA> kept = stored.find(key)) return std::move(*kept);
        made = true;
        engine::ImageRGBA img = picture(40, 24, 90);
        stored.keep(key, img);
        return img;
    };
    bool made = false;
    const engine::ImageRGBA first = start_any(made);
    EXPECT_TRUE(made);
    const engine::ImageRGBA again = start_any(made);
    EXPECT_FALSE(made);
    EXPECT_EQ(again.width, 40);
    EXPECT_EQ(again.height, 24);
    EXPECT_EQ(again.pixels, first.pixels);

    const std::string pixels(first.pixels.begin(), first.pixels.end());
    const std::string head = std::string("slot picture 2\n") + key + "\n";
    const std::string cases[] = {
        head + "40 24 \n" + pixels,           // not the size line it writes
        head + "-40 -24\n" + pixels,          // no picture is that
        head + "99999 1\n" + pixels,          // wider than any picture kept
        head + "40\n" + pixels,               // one side only
        head + "40 24" + pixels,              // no end to the line
        head + "4000 4000\n" + pixels,        // far more than the file holds
        head + "40 24\n" + pixels.substr(8),  // cut short
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.substr(head.size(), 12));
        write(key, bytes);
        const engine::ImageRGBA img = start_any(made);
        EXPECT_TRUE(made);
        EXPECT_EQ(img.width, 40);
        EXPECT_EQ(img.height, 24);
        EXPECT_EQ(img.pixels, first.pixels);
        start_any(made);
        EXPECT_FALSE(made) << "the damaged file was not replaced";
    }
}

TEST_F(StoredPictures, LinksAndBlockedFoldersAreNotFollowedOrFatal) {
    const std::string key = "emoji:font:16:z";
    // A link at the name, to a valid file outside: not read, and replaced
    // rather than written through.
    const fs::path outside = dir.string() + "_outside";
    fs::create_directories(file(key).parent_path());
    {
        Stored_Pictures stored(outside);
        stored.get(key, 16, 16, [] { return picture(16, 16, 200); });
    }
    fs::create_symlink(outside / Stored_Pictures::file_for(key), file(key));
    bool made = false;
    start(key, 16, 16, made);
    EXPECT_TRUE(made);
    EXPECT_FALSE(fs::is_symlink(file(key)));
    fs::remove_all(outside);

    // The folder taken by a plain file: pictures are made every time.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / Stored_Pictures::kFolder) << "x";
    for (int i = 0; i < 2; ++i) {
        const engine::ImageRGBA img = start(key, 16, 16, made);
        EXPECT_TRUE(made);
        EXPECT_EQ(img.width, 16);
    }

    // Without a data folder nothing is kept; a picture of another size than
    // asked is handed over but never stored.
    Stored_Pictures none{fs::path{}};
    EXPECT_EQ(none.get(key, 16, 16, [] { return picture(16, 16, 1); }).width, 16);
    fs::remove_all(dir);
    {
        Stored_Pictures stored(dir);
        EXPECT_EQ(stored.get(key, 16, 16, [] { return picture(8, 8, 1); }).width, 8);
    }
    EXPECT_FALSE(fs::exists(file(key)));
}

}  // namespace

TEST_F(StoredPictures, AnotherGenerationsPicturesGoWhenTheFirstOfANewOneIsKept) {
    const std::string key = "kit:panel:8x8";
    auto make = [] { return picture(8, 8, 90); };
    {
        Stored_Pictures old_build(dir, "build 1");
        old_build.get(key, 8, 8, make);
        old_build.get("emoji:f:8:y", 8, 8, make);
    }
    const fs::path old_file = dir / Stored_Pictures::file_for(key, "build 1");
    ASSERT_TRUE(fs::is_regular_file(old_file));
    // Something else in the folder is not a picture of ours: it stays.
    std::ofstream(dir / Stored_Pictures::kFolder / "notes.txt") << "x";
    {
        // Reading alone removes nothing.
        Stored_Pictures same(dir, "build 1");
        bool made = false;
        same.get(key, 8, 8, [&] {
            made = true;
            return make();
        });
        EXPECT_FALSE(made);
    }
    {
        Stored_Pictures new_build(dir, "build 2");
        bool made = false;
        new_build.get(key, 8, 8, [&] {
            made = true;
            return make();
        });
        EXPECT_TRUE(made) << "a picture of another build was read";
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / Stored_Pictures::kFolder)) {
        left.push_back(e.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    const std::string kept =
        fs::path(Stored_Pictures::file_for(key, "build 2")).filename().string();
    EXPECT_EQ(left, (std::vector<std::string>{kept, "notes.txt"}));
}
