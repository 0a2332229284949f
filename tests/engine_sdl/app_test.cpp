// The runner's flags and its frame loop with a desktop device.
#include <unistd.h>

#include "sdl_fixture.hpp"

using namespace engine;
using namespace engine_sdl;

namespace {

// Puts a program name in front, so the flags start at index 1 as they do in main. The vector is
// taken by value, so the insertion doesn't change the caller's list.
ParsedArgs parse(std::vector<const char*> args) {
    args.insert(args.begin(), "slot");
    return parse_args(static_cast<int>(args.size()), args.data());
}

TEST(ParseArgs, ReadsTheCommonFlagsAndLeavesTheRest) {
    // Width uses the "--name=value" form and height the "--name value" form, so both ways of
    // giving a value are covered.
    ParsedArgs p = parse({"--headless", "--automation", "--seed", "42", "--data-dir", "/tmp/d",
                          "--width=1600", "--height", "900", "--software", "--base-url", "http://x",
                          "--frames", "3", "--screenshot-dir", "shots", "--mute"});
    ASSERT_EQ(p.error, "");
    const AppOptions& o = p.options;
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.automation);
    EXPECT_TRUE(o.software);
    EXPECT_TRUE(o.mute);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.data_dir, "/tmp/d");
    EXPECT_EQ(o.screenshot_dir, "shots");
    EXPECT_EQ(o.width, 1600);
    EXPECT_EQ(o.height, 900);
    EXPECT_EQ(o.frames, 3);
    // An unknown flag is not an error. It and its value are passed on in their original order for
    // the game to read.
    EXPECT_EQ(o.extra, (std::vector<std::string>{"--base-url", "http://x"}));
    FrontendOptions f = frontend_options(o);
    EXPECT_TRUE(f.headless);
    EXPECT_FALSE(f.audio);
    EXPECT_EQ(f.width, 1600);

    ParsedArgs none = parse({});
    EXPECT_EQ(none.error, "");
    EXPECT_FALSE(none.options.headless);
    EXPECT_FALSE(none.options.seed);
}

// A bad value is reported through the error string, which names the flag. "-1" after --seed counts
// as its value and is then refused, and "12abc" shows that leading digits are not enough.
TEST(ParseArgs, BadValuesAreNamed) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--seed"}, "--seed needs a value"},
        {{"--seed", "-1"}, "--seed must be a whole number"},
        {{"--seed", "12abc"}, "--seed must be a whole number"},
        {{"--width", "0"}, "--width must be a whole number from 1"},
        {{"--height", "tall"}, "--height must be a whole number"},
        {{"--frames", "-2"}, "--frames must be a whole number"},
        {{"--data-dir="}, "--data-dir needs a non-empty value"},
        {{"--screenshot"}, "--screenshot needs a value"},
    };
    for (const Case& c : cases) {
        ParsedArgs p = parse(c.args);
        // Looks for the text anywhere in the message, so the wording may go on after the part
        // listed here.
        EXPECT_NE(p.error.find(c.error), std::string::npos) << c.args[0] << ": " << p.error;
    }
}

// Takes a screenshot through the device on its second frame and quits on its third.
struct Quitter : Component {
    int frames = 0;
    void update(float) override {
        // Counts before the checks, so the first update is frame 1.
        ++frames;
        // Only a bare file name is given. The test later finds the picture in the device's data
        // folder.
        if (frames == 2) platform().device->capture_screenshot("frame.png");
        if (frames == 3) platform().device->quit();
    }
};

TEST(Run, WiresTheDesktopDeviceAndStopsWhenTheGameQuits) {
    // The process id keeps runs at the same time apart, and the removal below clears what an
    // earlier run with the same id may have left.
    auto dir = std::filesystem::temp_directory_path() / ("sdl_run_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    DesktopDevice device({"slot-test", dir, 7});
    auto prefs = make_memory_prefs();
    Console console;
    Frontend fe(sdl_test::headless_options());
    // Input and audio are not supplied here. The run is expected to fill them in from the
    // frontend, which is checked after it.
    Platform plat{prefs.get(), nullptr, &device, nullptr, nullptr, &console};
    Scene scene(plat);
    auto& canvas = scene.create("Canvas");
    canvas.rect.stretch();
    canvas.add_component<Image>().color = {0, 0.5f, 0, 1};
    auto& q = canvas.add_component<Quitter>();

    AppOptions o;
    o.headless = true;
    // Only an upper limit. The quit on the third frame must end the run long before it, so a quit
    // that was ignored would show as 100 updates.
    o.frames = 100;
    o.screenshot = dir / "last.png";
    std::vector<Vec2> sizes;
    int starts = 0;
    AppCallbacks cb;
    cb.on_screen_size = [&](Vec2 s) { sizes.push_back(s); };
    cb.on_start = [&](Frontend&) { ++starts; };
    EXPECT_EQ(run(fe, scene, o, cb), 0);
    EXPECT_EQ(q.frames, 3);
    EXPECT_EQ(starts, 1);
    // Compares the whole list, so a size reported twice fails as well as a wrong one.
    EXPECT_EQ(sizes, std::vector<Vec2>{kPortrait});
    EXPECT_EQ(plat.input, &fe.input());
    EXPECT_EQ(plat.audio, &fe.audio());
    EXPECT_TRUE(std::filesystem::exists(dir / "frame.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "last.png"));
    EXPECT_FALSE(device.on_quit);  // the hooks do not outlive the run
    // With the run over there is nothing left to capture from, so the request must answer false.
    EXPECT_FALSE(device.capture_screenshot("late.png"));
    std::filesystem::remove_all(dir);
}

}  // namespace
