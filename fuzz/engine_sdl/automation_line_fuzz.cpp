// Lines of the automation channel against a small headless scene (a button, a label, a
// password field): every line gets one reply, a JSON object with "ok", and nothing crashes.
// Each line of the input is one command.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "engine_sdl/engine_sdl.hpp"

namespace {

namespace fs = std::filesystem;
using engine::Json;

struct World {
    engine::TestPlatform tp;
    engine::Scene scene{tp.platform()};
    engine_sdl::Frontend fe{[] {
        engine_sdl::FrontendOptions o;
        o.headless = true;
        o.audio = false;
        o.width = 360;
        o.height = 640;
        return o;
    }()};
    fs::path shots = tp.device().data_path();

    World() {
        fe.attach(scene);
        auto& canvas = scene.create("Canvas");
        canvas.rect.stretch();
        auto place = [&](const char* name, engine::Rect r) -> engine::Object& {
            auto& o = scene.create(name, &canvas);
            o.rect.place({0, 0}, {r.w, r.h}, {r.x, r.y}, {0, 0});
            return o;
        };
        auto& spin = place("btn_spin", {260, 100, 200, 100});
        auto& img = spin.add_component<engine::Image>();
        auto& b = spin.add_component<engine::Button>();
        b.target_image = &img;
        auto& label = place("label", {0, 1100, 720, 100}).add_component<engine::Text>();
        label.text = "Welcome";
        b.add_listener([&label] { label.text += "!"; });
        auto& field = place("field", {100, 700, 520, 80});
        field.add_component<engine::Image>();
        field.add_component<engine::InputField>().content_type =
            engine::InputField::ContentType::Password;
    }
};

// Commands whose legitimate range is too slow or too big to repeat thousands of times a
// second: long advances, huge windows, and screenshots (a second of PNG encoding each under
// the sanitizers; their names are checked by the url_path target).
bool too_costly(std::string_view line) {
    const Json c = engine::parse_json(line);
    if (!c.is_object()) return false;
    if (auto cmd = c.find("cmd"); cmd != c.end() && *cmd == "screenshot") return true;
    auto number = [&](const char* key) {
        auto it = c.find(key);
        return it != c.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    return number("seconds") > 2 || number("width") > 1024 || number("height") > 1024;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<World> world;
    static int runs = 0;
    // A fresh scene now and then, so what the lines change stays bounded.
    if (!world || ++runs % 5000 == 0) {
        world.reset();
        world = std::make_unique<World>();
    }
    engine_sdl::Automation driver(world->scene, world->fe, world->shots);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int lines = 0; !rest.empty() && lines < 64; ++lines) {
        const auto nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (too_costly(line)) continue;
        const Json reply = engine::parse_json(driver.handle(line));
        if (!reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean()) {
            std::abort();
        }
    }
    return 0;
}
