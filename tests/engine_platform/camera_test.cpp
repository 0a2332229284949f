// The synthetic cameras: their list, feeds that play at their frame rate in
// game time and move, feeds that never show a frame, and the settings read
// from JSON.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/camera.hpp"

namespace {

using engine::CameraFeed;
using engine::SyntheticCamera;
using engine::SyntheticCameraSettings;

// Share of pixels of two pictures of the same size that differ.
double changed(const engine::ImageRGBA& a, const engine::ImageRGBA& b) {
    // A size mismatch counts as fully different. It also keeps the loop below, which indexes both
    // pictures by the length of the first, inside the second.
    if (a.width != b.width || a.height != b.height) return 1;
    std::size_t n = 0;
    // Four bytes make one pixel, and only the first three are compared, so a change in alpha alone
    // goes unnoticed. A channel must differ by more than 8: 100 against 108 is still the same, 100
    // against 109 is not. The break makes a pixel count once even when several channels differ.
    for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
        for (int k = 0; k < 3; ++k) {
            if (std::abs(a.pixels[i + k] - b.pixels[i + k]) > 8) {
                ++n;
                break;
            }
        }
    }
    // The result runs from 0 to 1. Both pictures need at least one pixel, since an empty one would
    // give 0.0 / 0, which is not a number.
    return static_cast<double>(n) / (a.pixels.size() / 4);
}

// An exact match including alpha, without the tolerance that changed() allows.
bool white(engine::Color32 c) {
    return c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255;
}

// The order of the list matters as well as its content, because opening a camera with an empty
// name picks the first entry.
TEST(SyntheticCamera, AFrontAndABackCameraByDefault) {
    SyntheticCamera cam;
    const auto list = cam.devices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].is_front_facing);
    EXPECT_FALSE(list[1].is_front_facing);
    EXPECT_NE(list[0].name, list[1].name);
    EXPECT_FALSE(list[0].name.empty());
}

TEST(SyntheticCamera, AFeedShowsFramesOnlyWhilePlaying) {
    SyntheticCamera cam;
    auto feed = cam.open("Back Camera");
    EXPECT_EQ(feed->device_name(), "Back Camera");
    EXPECT_FALSE(feed->is_playing());
    // Black and small until its first frame, as a phone's is.
    EXPECT_EQ(feed->width(), 16);
    EXPECT_EQ(feed->height(), 16);
    EXPECT_EQ(feed->texture()->get(3, 3), (engine::Color32{0, 0, 0, 255}));
    // A whole second passes before play(), and the version stays 0: time spent while not playing
    // produces no frame.
    cam.poll(1);
    EXPECT_EQ(feed->version(), 0u);
    feed->play();
    // This step is shorter than a frame at the default 30 a second, yet one frame appears. Without
    // a start delay the first frame is due at the first poll after play().
    cam.poll(1.0 / 60);
    EXPECT_EQ(feed->version(), 1u);
    EXPECT_EQ(feed->width(), 640);
    EXPECT_EQ(feed->height(), 480);
    const auto picture = feed->texture();
    EXPECT_EQ(picture->width, 640);
    EXPECT_EQ(picture->pixels.size(), 640u * 480 * 4);
    feed->stop();
    const std::uint64_t at_stop = feed->version();
    // The picture is copied rather than its pointer kept. If the feed drew into the same image
    // again, a kept pointer would compare the picture with itself and find no change.
    const engine::ImageRGBA last = *feed->texture();
    cam.poll(2);
    EXPECT_EQ(feed->version(), at_stop);
    EXPECT_EQ(changed(last, *feed->texture()), 0);  // the last frame stays
    // The default camera is the first of the list.
    auto first = cam.open("");
    first->play();
    cam.poll(1.0 / 60);
    // The front camera's 480 by 360 differs from the back camera's 640 by 480, so the size alone
    // tells which one was opened.
    EXPECT_EQ(first->width(), 480);
    EXPECT_EQ(first->height(), 360);
}

// Frames at the frame rate after the start-up wait, in steps of game time
// that do not add up exactly; a long step skips frames instead of catching up.
TEST(SyntheticCamera, FramesFollowTheFrameRateAndTheStartDelay) {
    struct Case {
        double fps, delay, step;
        int steps;
        std::uint64_t frames;
    };
    // Frame times are counted from the end of the wait, not from the last frame shown. In the
    // first row they are 0, 0.1, 0.2 and so on up to 1.0, which gives 11 frames at polls 1, 2, 4,
    // 6 up to 20. Counting 0.1 s from the frame at 0.05 would give only 10.
    const Case cases[] = {
        {10, 0, 0.05, 20, 11},   // the first at once, then one every second step
        {30, 0, 0.1, 10, 10},    // steps slower than frames: one a step
        {10, 0.5, 0.1, 4, 0},    // still starting
        {10, 0.5, 0.1, 5, 1},    // the first frame at 0.5 s
        {10, 0.5, 0.1, 15, 11},  // then ten a second
        {2, 0, 1.0 / 3, 9, 7},   // 3 s in thirds: at 1/3, 2/3, 1, 5/3, 2, 8/3 and 3
        {24, 0, 5, 3, 3},        // a frame a step, not a burst
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, wait " << c.delay << ", " << c.steps
                                        << " steps of " << c.step);
        SyntheticCameraSettings s;
        s.fps = c.fps;
        s.start_delay = c.delay;
        SyntheticCamera cam(s);
        auto feed = cam.open("");
        feed->play();
        for (int i = 0; i < c.steps; ++i) cam.poll(c.step);
        EXPECT_EQ(feed->version(), c.frames);
    }
}

TEST(SyntheticCamera, PicturesMoveAndDifferPerCamera) {
    SyntheticCameraSettings s;
    // Both cameras have the same size, so changed() really compares pixels instead of returning 1
    // for a size mismatch.
    s.cameras = {{"Front", true, 320, 240}, {"Back", false, 320, 240}};
    SyntheticCamera cam(s);
    auto front = cam.open("Front");
    auto back = cam.open("Back");
    front->play();
    back->play();
    cam.poll(0.1);
    const engine::ImageRGBA front_then = *front->texture(), back_then = *back->texture();
    EXPECT_GT(changed(front_then, back_then), 0.5);
    // Thirty steps make half a second of game time, in which at least a fifth of each picture has
    // to change.
    for (int i = 0; i < 30; ++i) cam.poll(1.0 / 60);
    EXPECT_GT(changed(front_then, *front->texture()), 0.2);
    EXPECT_GT(changed(back_then, *back->texture()), 0.2);
    // The white square sits in the top-left corner (rows count from the bottom).
    for (const auto& feed : {front, back}) {
        const auto& img = *feed->texture();
        // Row 239 - 30 = 209 lies 30 rows below the top edge. A picture mirrored left to right
        // would lose the white here, and one flipped upside down would show it at (30, 30), which
        // is checked below.
        EXPECT_TRUE(white(img.get(30, 239 - 30)));
        EXPECT_FALSE(white(img.get(319 - 30, 30)));
        EXPECT_FALSE(white(img.get(30, 30)));
    }
}

TEST(SyntheticCamera, NoFrameWithoutACameraOrPermission) {
    struct Case {
        const char* what;
        std::vector<SyntheticCameraSettings::Lens> cameras;
        engine::CameraPermission permission;
        const char* name;
    };
    const Case cases[] = {
        {"a name no camera has",
         {{"Back", false, 64, 64}},
         engine::CameraPermission::Granted,
         "Front"},
        {"a device without cameras", {}, engine::CameraPermission::Granted, ""},
        {"permission denied", {{"Back", false, 64, 64}}, engine::CameraPermission::Denied, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticCameraSettings s;
        s.cameras = c.cameras;
        s.permission = c.permission;
        SyntheticCamera cam(s);
        auto feed = cam.open(c.name);
        feed->play();
        // Playing only means that play() was called. A caller that waits for a picture has to look
        // at version() or the size, because in these cases none ever comes.
        EXPECT_TRUE(feed->is_playing());
        // Five seconds of game time, far beyond the first frame of a working camera with default
        // settings.
        for (int i = 0; i < 10; ++i) cam.poll(0.5);
        EXPECT_EQ(feed->version(), 0u);
        EXPECT_EQ(feed->width(), 16);
        EXPECT_EQ(feed->height(), 16);
    }
}

TEST(SyntheticCamera, SettingsFromJson) {
    SyntheticCameraSettings s;
    // The parser fills the settings passed in and returns an error text, which is empty on
    // success. The second camera leaves out "front_facing", which then reads as false, and its
    // 2048 and 16 are the two ends of the accepted size range.
    ASSERT_EQ(engine::parse_camera_settings(
                  R"({"cameras": [{"name": "Selfie", "front_facing": true, "width": 320,
                                   "height": 240},
                                  {"name": "Wide", "width": 2048, "height": 16}],
                      "fps": 12.5, "start_delay": 1.5, "permission": "denied"})",
                  s),
              "");
    ASSERT_EQ(s.cameras.size(), 2u);
    EXPECT_EQ(s.cameras[0].name, "Selfie");
    EXPECT_TRUE(s.cameras[0].front_facing);
    EXPECT_EQ(s.cameras[0].width, 320);
    EXPECT_EQ(s.cameras[0].height, 240);
    EXPECT_EQ(s.cameras[1].name, "Wide");
    EXPECT_FALSE(s.cameras[1].front_facing);
    EXPECT_EQ(s.cameras[1].width, 2048);
    EXPECT_EQ(s.cameras[1].height, 16);
    EXPECT_EQ(s.fps, 12.5);
    EXPECT_EQ(s.start_delay, 1.5);
    EXPECT_EQ(s.permission, engine::CameraPermission::Denied);
    // Members left out keep their values; a camera's own default size.
    ASSERT_EQ(engine::parse_camera_settings(R"({"cameras": [{"name": "Only"}]})", s), "");
    // A new list replaces the old one instead of adding to it, so the two earlier cameras are
    // gone. The frame rate below still comes from the first parse, as the same settings object is
    // reused.
    ASSERT_EQ(s.cameras.size(), 1u);
    EXPECT_EQ(s.cameras[0].width, 640);
    EXPECT_EQ(s.cameras[0].height, 480);
    EXPECT_EQ(s.fps, 12.5);
    // A device without cameras at all.
    ASSERT_EQ(engine::parse_camera_settings(R"({"cameras": []})", s), "");
    EXPECT_TRUE(s.cameras.empty());
    // An empty list is a valid choice and does not bring back the two default cameras.
    EXPECT_TRUE(SyntheticCamera(s).devices().empty());
}

TEST(SyntheticCamera, RefusedSettingsChangeNothing) {
    struct Bad {
        const char* text;
        const char* error_part;
    };
    // Limits are probed one step outside: 0 and 121 for the frame rate, 3601 for the delay, 15 and
    // 2049 for sizes, nine cameras for the maximum of eight. Cameras are numbered from 1 in the
    // messages.
    const Bad bad[] = {
        {"", "expected a JSON object"},
        {"[1, 2]", "expected a JSON object"},
        {R"({"colour": "red"})", "unknown setting \"colour\""},
        {R"({"fps": 0})", "\"fps\" takes a number from 1 to 120"},
        {R"({"fps": 121})", "\"fps\""},
        {R"({"fps": "30"})", "\"fps\""},
        {R"({"start_delay": -1})", "\"start_delay\" takes a number from 0"},
        {R"({"start_delay": 3601})", "\"start_delay\""},
        {R"({"permission": "maybe"})", "\"permission\" takes \"granted\" or \"denied\""},
        {R"({"permission": true})", "\"permission\""},
        {R"({"cameras": {"name": "A"}})", "\"cameras\" takes a list"},
        {R"({"cameras": [{"name": "1"}, {"name": "2"}, {"name": "3"}, {"name": "4"},
                         {"name": "5"}, {"name": "6"}, {"name": "7"}, {"name": "8"},
                         {"name": "9"}]})",
         "at most 8 cameras"},
        {R"({"cameras": ["Front"]})", "camera 1: expected a JSON object"},
        {R"({"cameras": [{"front_facing": true}]})", "camera 1: \"name\" is missing"},
        {R"({"cameras": [{"name": ""}]})", "camera 1: \"name\" takes a text of 1 to 64"},
        {R"({"cameras": [{"name": 7}]})", "camera 1: \"name\""},
        {R"({"cameras": [{"name": "A"}, {"name": "A"}]})", "camera 2: a second camera named A"},
        {R"({"cameras": [{"name": "A", "width": 15}]})",
         "camera 1: \"width\" takes a whole number from 16 to 2048"},
        {R"({"cameras": [{"name": "A", "height": 2049}]})", "camera 1: \"height\""},
        {R"({"cameras": [{"name": "A", "width": 320.5}]})", "camera 1: \"width\""},
        {R"({"cameras": [{"name": "A", "front_facing": "yes"}]})",
         "camera 1: \"front_facing\" takes true or false"},
        {R"({"cameras": [{"name": "A"}, {"name": "B", "zoom": 2}]})",
         "camera 2: unknown setting \"zoom\""},
        // A good member before a bad one changes nothing.
        {R"({"fps": 5, "cameras": [], "start_delay": "soon"})", "\"start_delay\""},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        // Each row starts from fresh defaults, and the checks below compare against exactly those.
        // In the last row the frame rate of 5 and the empty list are valid, so a parser that
        // stored members as it read them would show up here.
        SyntheticCameraSettings kept;
        const std::string error = engine::parse_camera_settings(b.text, kept);
        EXPECT_NE(error.find(b.error_part), std::string::npos) << error;
        EXPECT_EQ(kept.fps, 30);
        EXPECT_EQ(kept.start_delay, 0);
        EXPECT_EQ(kept.permission, engine::CameraPermission::Granted);
        ASSERT_EQ(kept.cameras.size(), 2u);
        EXPECT_EQ(kept.cameras[0].name, "Front Camera");
    }
}

}  // namespace
