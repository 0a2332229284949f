// The image toolbox: downloads from a real server on loopback shown and
// cached, stored-settings pictures, files in the data folder, resampling
// with exact pixels, and the hub's forwards with their empty-address rules.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <set>
#include <thread>

#include "Tavrik_tool.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

namespace fs = std::filesystem;
using engine::Color32;
using engine::ImageRGBA;
using Image_ptr = std::shared_ptr<const ImageRGBA>;

// Every pixel different, alpha included, so a flipped row or a swapped
// channel shows.
ImageRGBA pattern(int w, int h) {
    ImageRGBA img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red is x, green is y, blue is (7x + 3y) mod 256 and alpha is 255 less (x + y) mod
            // 128, so alpha stays within 128 to 255. Pixel (5, 3) becomes 5, 3, 44, 247. Red and
            // green wrap past 255, so pixels are sure to differ only while both sides are at most
            // 256.
            img.set(x, y,
                    {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                     static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF),
                     static_cast<std::uint8_t>(255 - ((x + y) & 0x7F))});
        }
    }
    return img;
}

// Sizes are compared first, since a 6 x 4 and a 4 x 6 image hold the same number of pixels. A
// failed ASSERT returns from this helper but not from the test that called it. EXPECT_TRUE on the
// whole buffer keeps a mismatch from printing every pixel.
void expect_same_pixels(const ImageRGBA& got, const ImageRGBA& want) {
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    EXPECT_TRUE(got.pixels == want.pixels);
}

// Runs a small HTTP server on a thread of its own, while the test's thread moves the hub forward
// with tick(). Every route adds one to requests, so a test can tell a real download from a picture
// that came from settings or a file.
class ImageCacheTest : public LoadedHubTest {
  protected:
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Atomic because the handlers add to it on the server's threads while the test reads it on its
    // own.
    std::atomic<int> requests{0};
    // Wider than high, so a swapped width and height or a missing crop changes the result.
    const ImageRGBA picture = pattern(6, 4);

    void SetUp() override {
        LoadedHubTest::SetUp();
        server.set_tcp_nodelay(true);
        // One request for each connection, so no server thread sits waiting on an idle connection
        // that was kept alive.
        server.set_keep_alive_max_count(1);
        // Encoded once and captured by value in the handlers: this local is gone when SetUp
        // returns, but the handlers run later.
        const std::string png = engine::encode_png(picture);
        server.Get("/pic.png", [this, png](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content(png, "image/png");
        });
        server.Get("/missing.png", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            // The error answer has a body too, so a body alone must not count as a successful
            // download.
            res.status = 404;
            res.set_content("no such picture", "text/plain");
        });
        server.Get("/text.png", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            // The declared type says PNG and the status is a success; the content alone shows that
            // this is no picture.
            res.set_content("<html>this is no picture</html>", "image/png");
        });
        // A PNG cut off in the middle of its data.
        server.Get("/cut.png", [this, png](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content(png.substr(0, png.size() / 2), "image/png");
        });
        // Binding comes before the thread starts, so the port is known here and url() can be used
        // once SetUp ends. The system picks a free port, and a failed bind gives a value that is
        // not positive.
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        // listen_after_bind() blocks until the server is stopped, so it needs its own thread.
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits for the other thread to reach its listening loop, with up to 10000 sleeps of 1 ms,
        // so roughly ten seconds at the least before giving up.
        for (int i = 0; i < 10000 && !server.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(server.is_running());
    }
    void TearDown() override {
        // The stop must come before the join, as the thread returns only when listening ends. If
        // SetUp failed before the thread was started, it is not joinable and the join is skipped.
        server.stop();
        if (thread.joinable()) thread.join();
    }
    std::string url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Ticks before each check, so the condition is tested after at least one tick. The short sleep
    // gives the server's threads time to answer. After 20 seconds it returns false, which turns a
    // hang into a failed assertion.
    bool tick_until(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Waits until the hub has no running task at all, whether its tasks succeeded or failed, so
    // callbacks and saves can be checked straight after it.
    bool downloads_done() {
        return tick_until([&] { return hub.running_tasks() == 0; });
    }
    // Makes a named child of the canvas with an Image that has no sprite yet. The scene owns the
    // object, so the reference is good until that object is destroyed.
    engine::Image& new_image(const char* name) {
        engine::Object& o = scene.create(name, &canvas);
        auto& img = o.add_component<engine::Image>();
        img.color = {0.2f, 0.3f, 0.4f, 0.5f};  // the tint a shown picture replaces
        return img;
    }
    const Tavrik_tool& tool() const { return *hub.get_tool(); }
};

TEST_F(ImageCacheTest, DownloadIsShownInTheElementAndHandedToTheCallback) {
    engine::Image& img = new_image("avatar");
    std::vector<Image_ptr> done;
    std::vector<std::string> fail;
    // The same address is asked for twice, once to fill an element and once for callbacks, to
    // compare both forms.
    hub.get_img(url("/pic.png"), &img);
    hub.get_img(
        url("/pic.png"), [&](Image_ptr i) { done.push_back(i); },
        [&](const std::string& e) { fail.push_back(e); });
    // Both tasks count as running right after the calls, before any tick.
    EXPECT_EQ(hub.running_tasks(), 2u);
    ASSERT_TRUE(downloads_done());

    ASSERT_TRUE(img.sprite && img.sprite->image);
    expect_same_pixels(*img.sprite->image, picture);
    // new_image() gave it a half transparent tint, so white proves that showing the picture reset
    // the colour.
    EXPECT_EQ(img.color, engine::Color::white());
    ASSERT_EQ(done.size(), 1u);
    ASSERT_TRUE(done[0]);
    expect_same_pixels(*done[0], picture);
    EXPECT_TRUE(fail.empty());
    // Two requests for one address: plain downloads are neither shared nor remembered.
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(tp.http().in_flight(), 0u);
}

// The callers' pattern: the first showing downloads and stores, the next
// comes from stored settings without a request.
TEST_F(ImageCacheTest, DownloadSavedInSettingsShowsNextTimeWithoutARequest) {
    const std::string key = "app_icon_42";
    // Checks the starting point, so that the later hit under this key must come from this
    // download.
    EXPECT_EQ(tool().get_picture_to_settings(key), nullptr);
    engine::Image& img = new_image("icon");
    int done = 0;
    // A call with a picture adds 1 and a call without one adds 100, so a total of exactly 1 means
    // one call that had a picture. The error callback may be null.
    hub.get_img_and_save_settings(
        url("/pic.png"), &img, key, [&](Image_ptr i) { done += i ? 1 : 100; }, nullptr);
    ASSERT_TRUE(downloads_done());
    EXPECT_EQ(done, 1);
    ASSERT_TRUE(img.sprite);
    expect_same_pixels(*img.sprite->image, picture);

    // Base64 of a PNG, decoding to the same pixels.
    const std::string stored = tp.prefs().get_string(key, "");
    const auto bytes = engine::base64_decode(stored);
    ASSERT_TRUE(bytes);
    // These eight bytes are the PNG signature; they show that the stored bytes are an encoded file
    // and not raw pixels.
    EXPECT_EQ(bytes->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const engine::SpritePtr again = tool().get_picture_to_settings(key);
    ASSERT_TRUE(again && again->image);
    expect_same_pixels(*again->image, picture);
    const Image_ptr tex = tool().get_texture_to_settings(key);
    ASSERT_TRUE(tex);
    expect_same_pixels(*tex, picture);
    // Still the one request of the download: the sprite and the texture above both came from
    // stored settings.
    EXPECT_EQ(requests, 1);
}

TEST_F(ImageCacheTest, DownloadSavedAsAFileIsShownAndReadsBack) {
    engine::Image& img = new_image("photo");
    // The test does not create the photos folder itself, so saving has to cope with a name that
    // has a folder in it.
    hub.get_img_and_save_file(url("/pic.png"), &img, "photos/p1.png");
    ASSERT_TRUE(downloads_done());
    ASSERT_TRUE(img.sprite);
    expect_same_pixels(*img.sprite->image, picture);
    EXPECT_TRUE(tool().check_file_exist("photos/p1.png"));
    // Read and decoded without the tool, so a mistake shared by its saving and its loading could
    // not hide.
    const auto file = engine::read_file_inside(tp.device().data_path(), "photos/p1.png");
    ASSERT_TRUE(file);
    const auto decoded = engine::decode_image(*file);
    ASSERT_TRUE(decoded);
    expect_same_pixels(*decoded, picture);

    // The three forms of load_file_img follow: one returns a sprite, one fills an element, and one
    // fills an element with a square crop.
    const engine::SpritePtr sp = tool().load_file_img("photos/p1.png");
    ASSERT_TRUE(sp);
    expect_same_pixels(*sp->image, picture);
    engine::Image& shown = new_image("shown");
    tool().load_file_img("photos/p1.png", &shown);
    ASSERT_TRUE(shown.sprite);
    expect_same_pixels(*shown.sprite->image, picture);
    EXPECT_EQ(shown.color, engine::Color::white());
    // Cropped to a square: the middle 4 x 4 of the 6 x 4 picture.
    engine::Image& square = new_image("square");
    // The height is already 4, so nothing is scaled and (6 - 4) / 2 = 1 column goes from each
    // side. That is why the expected pixel at x comes from x + 1.
    tool().load_file_img("photos/p1.png", &square, 4);
    ASSERT_TRUE(square.sprite);
    ImageRGBA middle(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) middle.set(x, y, picture.get(x + 1, y));
    }
    expect_same_pixels(*square.sprite->image, middle);
}

TEST_F(ImageCacheTest, FailedDownloadsReportTheirErrorAndShowNothing) {
    // Nothing is expected to listen on this port, so the connection itself fails and there is no
    // HTTP status to report.
    const std::string refused = "http://127.0.0.1:1/pic.png";
    // Four ways to fail: an error status, a body that is no picture, a picture cut short, and no
    // connection.
    for (const std::string& target :
         {url("/missing.png"), url("/text.png"), url("/cut.png"), refused}) {
        SCOPED_TRACE(target);
        // The log is emptied for each address, because the line count below is for one address
        // alone.
        tp.console().lines.clear();
        engine::Image& img = new_image("img");
        std::vector<std::string> fail;
        int done = 0;
        int after = 0;
        // Starts as a real image, so finding null afterwards proves that the callback was handed
        // null.
        Image_ptr after_image = std::make_shared<const ImageRGBA>(1, 1);
        // Three tasks are started for each address: one saves to settings, one only downloads and
        // one saves to a file.
        hub.get_img_and_save_settings(
            target, &img, "k_fail", [&](Image_ptr) { ++done; },
            [&](const std::string& e) { fail.push_back(e); });
        hub.get_img(target, [&](Image_ptr i) {
            ++after;
            after_image = i;
        });
        hub.get_img_and_save_file(target, &img, "failed.png");
        ASSERT_TRUE(downloads_done());
        EXPECT_EQ(done, 0);
        // Fatal when it fails, because the next check reads fail[0].
        ASSERT_EQ(fail.size(), 1u);
        EXPECT_FALSE(fail[0].empty());
        // Even a failed download still calls back, with no image.
        EXPECT_EQ(after, 1);
        EXPECT_EQ(after_image, nullptr);
        EXPECT_EQ(img.sprite, nullptr);
        // Nothing may be stored on failure, or the next showing would find a broken picture under
        // this key.
        EXPECT_FALSE(tp.prefs().has_key("k_fail"));
        EXPECT_FALSE(tool().check_file_exist("failed.png"));
        EXPECT_EQ(tp.console().lines.size(), 3u);  // each task logs its error
        // The callback and the log carry the same error text.
        EXPECT_TRUE(tp.console().contains(fail[0]));
    }
}

TEST_F(ImageCacheTest, EmptyAddressStartsNoRequestExceptWhereItStartsAnyway) {
    engine::Image& img = new_image("img");
    int calls = 0;
    // Three forms are tried with an empty address. Both callbacks raise the same counter, so a
    // call of either kind would show.
    hub.get_img("", &img);
    hub.get_img(
        "", [&](Image_ptr) { ++calls; }, [&](const std::string&) { ++calls; });
    hub.get_img_and_save_settings(
        "", &img, "k", [&](Image_ptr) { ++calls; }, [&](const std::string&) { ++calls; });
    EXPECT_EQ(hub.running_tasks(), 0u);
    EXPECT_EQ(tp.http().in_flight(), 0u);
    // A few extra ticks would let a delayed callback arrive before the counter is checked.
    tick(3);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(img.sprite, nullptr);

    // These two start anyway; their request fails and the download-only
    // form still calls back.
    Image_ptr got = std::make_shared<const ImageRGBA>(1, 1);
    hub.get_img_and_save_file("", &img, "empty.png");
    hub.get_img("", [&](Image_ptr i) {
        ++calls;
        got = i;
    });
    EXPECT_EQ(hub.running_tasks(), 2u);
    ASSERT_TRUE(downloads_done());
    // The counter was still 0 after the first three calls, so this one call belongs to the
    // download-only form.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, nullptr);
    EXPECT_FALSE(tool().check_file_exist("empty.png"));
    // The server saw nothing, so the two tasks failed without reaching it.
    EXPECT_EQ(requests, 0);
}

TEST_F(ImageCacheTest, ElementDestroyedDuringTheDownloadIsSkipped) {
    engine::Image& img = new_image("gone");
    // Refers to the object itself, so the test can destroy it once the downloads have started.
    engine::Ref<engine::Object> obj(&img.object());
    int done = 0;
    hub.get_img_and_save_settings(
        url("/pic.png"), &img, "k_gone", [&](Image_ptr i) { done += i ? 1 : 100; }, nullptr);
    hub.get_img_and_save_file(url("/pic.png"), &img, "gone.png");
    // Destroyed before the first tick after the start, so the element is already gone when the
    // tasks get to show their picture.
    obj->destroy();
    ASSERT_TRUE(downloads_done());
    // Losing the element does not cancel the rest: the callback still gets its picture, and the
    // settings and the file are still written.
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(tool().get_picture_to_settings("k_gone"));
    EXPECT_TRUE(tool().check_file_exist("gone.png"));
}

TEST_F(ImageCacheTest, StoppedDownloadsDropTheirRequestAndCallNothing) {
    int calls = 0;
    hub.get_img(
        url("/pic.png"), [&](Image_ptr) { ++calls; }, [&](const std::string&) { ++calls; });
    hub.get_img(url("/pic.png"), [&](Image_ptr) { ++calls; });
    // Requests are on their way as soon as get_img returns, before any tick, so there is something
    // to drop here.
    EXPECT_EQ(tp.http().in_flight(), 2u);
    hub.stop_all_act();
    EXPECT_EQ(tp.http().in_flight(), 0u);
    // At least 100 ms of ticks, enough for an answer from loopback to come in and wrongly reach a
    // callback. The server's own counter is not checked, since it may have answered before the
    // stop.
    for (int i = 0; i < 50; ++i) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(calls, 0);
}

// A callback that throws ends its task; the request is released all the same.
TEST_F(ImageCacheTest, ThrowingCallbackStillReleasesTheRequest) {
    // The exception is thrown from inside the hub's task, and the wait below ends only if that
    // task is counted as finished.
    hub.get_img(url("/pic.png"), [](Image_ptr) { throw std::runtime_error("caller broke"); });
    ASSERT_TRUE(downloads_done());
    EXPECT_EQ(tp.http().in_flight(), 0u);
    EXPECT_TRUE(tp.console().contains("caller broke"));
}

// ---- Stored settings ----

TEST_F(ImageCacheTest, StoredTextThatIsNoPictureReadsAsNone) {
    const std::string png = engine::encode_png(picture);
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // none: the key is absent
        // data: the text decodes as Base64 to something that is not empty. picture: those bytes
        // also decode as an image. A picture without data cannot occur.
        bool data, picture;
    };
    // The cases go from no value to a full picture. In bad_padding, QUJD is already a whole group
    // of four characters, so the extra = makes the length 5, which is not valid Base64. An empty
    // text counts as no data and not as zero bytes.
    const Case cases[] = {
        {"absent", std::nullopt, false, false},
        {"empty", std::string(), false, false},
        {"not_base64", std::string("@@not base64!!"), false, false},
        {"bad_padding", std::string("QUJD="), false, false},
        {"base64_of_text", engine::base64_encode("plain words, no image"), true, false},
        {"base64_of_half_a_png", engine::base64_encode(png.substr(0, png.size() / 2)), true, false},
        {"base64_of_a_png", engine::base64_encode(png), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before stored, so each case starts from an absent key and one
        // without a value really tests absence.
        tp.prefs().delete_key("k");
        if (c.stored) tp.prefs().set_string("k", *c.stored);
        EXPECT_EQ(tool().get_data_to_settings("k").has_value(), c.data);
        EXPECT_EQ(tool().get_texture_to_settings("k") != nullptr, c.picture);
        const engine::SpritePtr sp = tool().get_picture_to_settings("k");
        EXPECT_EQ(sp != nullptr, c.picture);
        if (sp) expect_same_pixels(*sp->image, picture);
    }
    // A key of another kind reads as absent.
    tp.prefs().set_int("k_int", 7);
    EXPECT_EQ(tool().get_picture_to_settings("k_int"), nullptr);
}

TEST_F(ImageCacheTest, SavedTexturesAndBytesReadBackExactly) {
    const ImageRGBA big = pattern(37, 21);
    tool().Settings_Save_texture("tex", big);
    const Image_ptr tex = tool().get_texture_to_settings("tex");
    ASSERT_TRUE(tex);
    expect_same_pixels(*tex, big);

    std::string bytes;
    // 37 is odd, so i * 37 mod 256 runs through all 256 byte values before it repeats; i = 7 gives
    // 259, which is 3. Zero bytes and bytes above 127 are therefore covered.
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 37));
    tool().Settings_Save_by_data("raw", bytes);
    EXPECT_EQ(tp.prefs().get_string("raw", ""), engine::base64_encode(bytes));
    EXPECT_EQ(tool().get_data_to_settings("raw"), bytes);
    // An image that cannot be encoded keeps what was stored.
    tool().Settings_Save_texture("tex", ImageRGBA());
    EXPECT_TRUE(tool().get_texture_to_settings("tex"));
}

// ---- Files ----

TEST_F(ImageCacheTest, FilesStayInsideTheDataFolder) {
    const fs::path data = tp.device().data_path();
    // The process id in the name keeps test runs at the same time apart, and leftovers of an
    // earlier run are removed first.
    const fs::path outside =
        fs::path(::testing::TempDir()) / ("tool_outside_" + std::to_string(::getpid()));
    fs::remove_all(outside);
    fs::create_directories(outside);
    std::ofstream(outside / "victim.png") << "keep me";
    // A path through this link looks as if it were inside the data folder but leads out of it,
    // which a check of the text alone would miss.
    fs::create_directory_symlink(outside, data / "link_out");

    EXPECT_TRUE(tool().save_file("a.bin", "one"));
    EXPECT_TRUE(tool().save_file("a.bin", "two"));  // replaced
    EXPECT_EQ(engine::read_file_inside(data, "a.bin"), "two");
    EXPECT_TRUE(tool().create_folder("music/rock"));
    EXPECT_TRUE(tool().create_folder("music/rock"));  // already there
    EXPECT_TRUE(fs::is_directory(data / "music/rock"));
    EXPECT_TRUE(tool().save_file("music/rock/song.mp3", "la"));
    EXPECT_TRUE(tool().check_file_exist("music/rock/song.mp3"));
    EXPECT_FALSE(tool().check_file_exist("music/rock"));  // a folder is no file
    tool().delete_file("music/rock/song.mp3");
    EXPECT_FALSE(tool().check_file_exist("music/rock/song.mp3"));
    tool().delete_file("never_there.png");  // nothing happens

    // A climb upwards, an absolute path, an existing and a new file behind the link, an empty name
    // and the data folder itself: saving, finding, deleting and loading must refuse each.
    for (const std::string name :
         {"../escape.png", "/tmp/abs.png", "link_out/victim.png", "link_out/new.png", "", "."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(tool().save_file(name, "x"));
        EXPECT_FALSE(tool().check_file_exist(name));
        // Returns nothing to check; the victim file read at the end shows whether a delete went
        // through the link.
        tool().delete_file(name);
        EXPECT_EQ(tool().load_file_img(name), nullptr);
    }
    // Creating a folder follows the same rule as files, both through the link and by climbing.
    EXPECT_FALSE(tool().create_folder("link_out/sub"));
    EXPECT_FALSE(tool().create_folder("../up"));
    EXPECT_FALSE(fs::exists(outside / "sub"));
    EXPECT_FALSE(fs::exists(outside / "new.png"));
    std::ifstream victim(outside / "victim.png");
    std::string kept;
    std::getline(victim, kept);
    EXPECT_EQ(kept, "keep me");
    fs::remove_all(outside);
}

TEST_F(ImageCacheTest, FilesThatAreNoPictureShowNothing) {
    // The name ends in .png, so only the content can tell that this is no picture.
    tool().save_file("notes.png", "not a picture at all");
    engine::Image& img = new_image("img");
    tool().load_file_img("notes.png", &img);
    tool().load_file_img("notes.png", &img, 32);
    tool().load_file_img("missing.png", &img);
    EXPECT_EQ(img.sprite, nullptr);
    EXPECT_EQ(tool().load_file_img("notes.png"), nullptr);
    EXPECT_EQ(tool().load_file_img("missing.png"), nullptr);
    // A picture cropped to an impossible size shows nothing either.
    tool().save_file("ok.png", engine::encode_png(picture));
    // The file is a good picture this time, so the size alone is the reason to show nothing.
    tool().load_file_img("ok.png", &img, 0);
    tool().load_file_img("ok.png", &img, -5);
    EXPECT_EQ(img.sprite, nullptr);
}

// ---- Resampling and lists ----

struct Crop_case {
    const char* name;
    int sw, sh;
    int x_offset, y_offset;  // where target (0, 0) samples; each step is 2 source pixels
};

class ResampleCrop : public ::testing::TestWithParam<Crop_case> {};

TEST_P(ResampleCrop, HalvesTheSourceAndKeepsTheMiddleSquare) {
    // The shorter side shrinks from 100 to 50, hence the step of 2, and the longer side loses its
    // excess equally at both ends. For the 200 x 100 source that is (200 - 100) / 2 = 50 columns,
    // so target (10, 5) reads source (70, 10).
    const Crop_case& c = GetParam();
    const ImageRGBA src = pattern(c.sw, c.sh);
    const ImageRGBA out = Tavrik_tool::ResampleAndCrop(src, 50, 50);
    ASSERT_EQ(out.width, 50);
    ASSERT_EQ(out.height, 50);
    // Whole-number sample points give the source pixels themselves.
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 50; ++x) {
            // ASSERT stops at the first wrong pixel instead of reporting up to 2500 of them.
            ASSERT_EQ(out.get(x, y), src.get(c.x_offset + 2 * x, c.y_offset + 2 * y))
                << x << "," << y;
        }
    }
}

// The last argument puts the case name into the test name, so names must keep to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, ResampleCrop,
                         ::testing::Values(Crop_case{"wide_200x100", 200, 100, 50, 0},
                                           Crop_case{"tall_100x200", 100, 200, 0, 50},
                                           Crop_case{"square_100x100", 100, 100, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResampleAndCrop, BlendsBetweenPixelsAndClampsAtTheLastColumnAndRow) {
    // 2 x 2 to 4 x 4: samples at 0, 0.5, 1 and 1.5, the last clamped to 1.
    ImageRGBA src(2, 2);
    // Each channel has its own corner values, so a channel mixed up in blending gives a wrong
    // number.
    src.set(0, 0, {0, 0, 0, 0});
    src.set(1, 0, {254, 100, 10, 255});
    src.set(0, 1, {0, 200, 20, 255});
    src.set(1, 1, {254, 60, 30, 0});
    // The middle blends all four corners: red 508 / 4 = 127, green 360 / 4 = 90, blue 60 / 4 = 15
    // and alpha 510 / 4 = 127.5. Halves are expected to round up, hence 128.
    const ImageRGBA out = Tavrik_tool::ResampleAndCrop(src, 4, 4);
    ASSERT_EQ(out.width, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Worked out by hand from the bilinear rule.
            const int sx = x >= 2 ? 1 : 0, sy = y >= 2 ? 1 : 0;
            // Targets 0, 2 and 3 land on source pixels: 0 on 0, 2 on 1, and 3 on 1.5, which is
            // clamped to 1. Column and row 1 fall half way between pixels and are checked by value
            // below.
            if (x != 1 && y != 1) {
                EXPECT_EQ(out.get(x, y), src.get(sx, sy)) << x << "," << y;
            }
        }
    }
    // Half way along the bottom row: (0 + 254) / 2, (0 + 100) / 2, ...
    EXPECT_EQ(out.get(1, 0), (Color32{127, 50, 5, 128}));
    // Half way up the left column.
    EXPECT_EQ(out.get(0, 1), (Color32{0, 100, 10, 128}));
    // The middle of all four.
    EXPECT_EQ(out.get(1, 1), (Color32{127, 90, 15, 128}));
    // Clamped column: half way up the right column.
    EXPECT_EQ(out.get(3, 1), (Color32{254, 80, 20, 128}));
}

TEST(ResampleAndCrop, ImpossibleSizesGiveAnEmptyImage) {
    const ImageRGBA src = pattern(8, 8);
    EXPECT_TRUE(Tavrik_tool::ResampleAndCrop(ImageRGBA(), 10, 10).empty());
    EXPECT_TRUE(Tavrik_tool::ResampleAndCrop(src, 0, 10).empty());
    EXPECT_TRUE(Tavrik_tool::ResampleAndCrop(src, 10, -1).empty());
    // Ten thousand million pixels do not fit a 32-bit count, so the size has to be refused before
    // any memory is taken for it.
    EXPECT_TRUE(Tavrik_tool::ResampleAndCrop(src, 100000, 100000).empty());
    // One pixel in or out works.
    EXPECT_EQ(Tavrik_tool::ResampleAndCrop(src, 1, 1).get(0, 0), src.get(0, 0));
    // With a single source pixel there is no neighbour to blend with, so each sample must be
    // clamped to it.
    const ImageRGBA dot = Tavrik_tool::ResampleAndCrop(pattern(1, 1), 3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dot.get(x, y), pattern(1, 1).get(0, 0));
    }
}

TEST(ShuffleIlist, ShufflesInPlaceKeepingEveryElement) {
    std::vector<int> none;
    // The addresses are compared to show that the caller's own list comes back, not a copy; an
    // empty list and a list of one must pass through too.
    EXPECT_EQ(&Tavrik_tool::Shuffle_Ilist(none), &none);
    EXPECT_TRUE(none.empty());
    std::vector<std::string> one{"only"};
    EXPECT_EQ(&Tavrik_tool::Shuffle_Ilist(one), &one);
    EXPECT_EQ(one, std::vector<std::string>{"only"});

    // Collects which element ends up first. With a fair shuffle, a given element of five misses
    // the front 300 times with a chance of 0.8 to the power 300, about 1 in 10 to the 29, so this
    // does not fail by luck.
    std::set<int> first_seen;
    for (int round = 0; round < 300; ++round) {
        std::vector<int> list(5);
        std::iota(list.begin(), list.end(), 0);
        std::vector<int>& same = Tavrik_tool::Shuffle_Ilist(list);
        EXPECT_EQ(&same, &list);
        // Sorted in a copy, because the shuffled order is still needed for list[0] below.
        std::vector<int> sorted = list;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4}));
        first_seen.insert(list[0]);
    }
    // Every element reaches the front: the last swap partner is not fixed.
    EXPECT_EQ(first_seen.size(), 5u);
}

}  // namespace
}  // namespace tavrik_test
