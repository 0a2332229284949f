// The game on a page: the game scene on the web front-end, talking to the
// document server that served the page (one origin).
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavrik_Server.hpp"
#include "engine/engine.hpp"
#include "engine_sdl/engine_sdl.hpp"
#include "engine_web/services.hpp"
#include "engine_web/web.hpp"
#include "scene/app_setup.hpp"
#include "scene/game_scene.hpp"

namespace fs = std::filesystem;

namespace {

// The desktop's flags that a page's address may give ("?seed=5&offline"):
// those that change only how this page plays, never where it sends what
// the player types (no other document service, key or token from a link).
std::vector<std::string> page_flags() {
    std::vector<std::string> args = {"slot"};
    for (const char* name : {"seed", "control", "ad-settings"}) {
        if (std::string v = engine_web::page_parameter(name); !v.empty()) {
            args.push_back(std::string("--") + name);
            args.push_back(v);
        }
    }
    for (const char* name : {"automation", "offline", "online", "mute"}) {
        if (!engine_web::page_parameter(name).empty()) args.push_back(std::string("--") + name);
    }
    return args;
}

int window_size(const char* name, int fallback) {
    const std::string v = engine_web::page_parameter(name);
    const int n = std::atoi(v.c_str());
    return n > 0 && n <= 16384 ? n : fallback;
}

}  // namespace

// Everything the game is made of, for as long as the page is open: the
// browser runs its frames after main has returned.
struct Page_game {
    engine::Console console;
    std::unique_ptr<engine_sdl::Frontend> fe;
    std::unique_ptr<engine::Prefs> stored;
    std::unique_ptr<engine_web::Saving_prefs> prefs;
    std::unique_ptr<engine_web::WebDevice> device;
    std::unique_ptr<engine::CurlHttp> http;
    std::unique_ptr<engine::HouseAdNetwork> ads;
    std::unique_ptr<engine::Location> location;
    std::unique_ptr<engine::Camera> camera;
    engine::Platform platform;
    std::unique_ptr<engine::Scene> scene;
    app::Game_Scene built;
};

int main() {
    engine_web::add_modules();
    const std::vector<std::string> words = page_flags();
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    engine_sdl::ParsedArgs args =
        engine_sdl::parse_args(static_cast<int>(argv.size()), argv.data());
    app::Game_Flags flags;
    if (args.error.empty()) args.error = app::parse_game_flags(args.options.extra, flags);
    if (!args.error.empty()) {
        std::cerr << "slot: " << args.error << "\n";
        return 2;
    }
    auto* g = new Page_game;
    g->console.echo = true;
    auto log = [g](const std::string& line) { g->console.log("slot: " + line); };

    const fs::path data_dir = engine_web::data_folder();
    std::error_code ec;
    fs::create_directories(data_dir, ec);

    engine_sdl::FrontendOptions fo = engine_sdl::frontend_options(args.options);
    // Our own pixels, shown in the page's canvas.
    fo.headless = true;
    fo.width = window_size("width", 450);
    fo.height = window_size("height", 800);
    g->fe = std::make_unique<engine_sdl::Frontend>(fo);
    engine_sdl::Frontend& fe = *g->fe;
    engine_web::fit_page(fe);

    g->stored = app::open_stored_settings(data_dir, log);
    g->prefs = std::make_unique<engine_web::Saving_prefs>(*g->stored);
    g->device = std::make_unique<engine_web::WebDevice>(
        engine::DesktopDeviceOptions{"slot", data_dir, args.options.seed});
    g->device->forced_reachability = flags.reachability;
    g->http = engine::make_curl_http();
    g->http->hold_until_poll(2);
    engine::HouseAdSettings ad_settings;
    (void)engine::parse_house_ad_settings(flags.ad_settings, ad_settings);
    g->ads = std::make_unique<engine::HouseAdNetwork>(ad_settings);
    // The browser's own where it has them; else the desktop's stand-ins.
    g->location = engine_web::make_location();
    if (!g->location)
        g->location =
            std::make_unique<engine::SyntheticLocation>(engine::SyntheticLocationSettings{});
    g->camera = engine_web::make_camera();
    if (!g->camera)
        g->camera = std::make_unique<engine::SyntheticCamera>(engine::SyntheticCameraSettings{});
    engine::Platform& platform = g->platform;
    platform.prefs = g->prefs.get();
    platform.input = &fe.input();
    platform.device = g->device.get();
    platform.http = g->http.get();
    platform.audio = &fe.audio();
    platform.console = &g->console;
    platform.ads = g->ads.get();
    platform.location = g->location.get();
    platform.camera = g->camera.get();
    g->scene = std::make_unique<engine::Scene>(platform);
    engine::Scene& scene = *g->scene;

    // The document server is the one that served the page.
    app::GameConfig config;
    if (flags.control == "gamepad") config.type_control = TypeControl::GamePad;
    if (flags.control == "dpad") config.type_control = TypeControl::D_pad;
    config.docstore_url = engine_web::page_origin();
    // Pictures are made at each start: a page has no thread to keep them with.
    config.make_picture = [&fe](const std::string& name, const std::string& emoji, int size) {
        engine::ImageRGBA img = engine_sdl::rasterize_emoji(fe.fonts(), emoji, size);
        return img.empty() ? engine::SpritePtr{} : engine::make_sprite(name, std::move(img));
    };
    const engine::Vec2 logical = engine_sdl::logical_for(fe.window_width(), fe.window_height());
    // Never below the logical size, which screenshots are drawn at.
    config.picture_scale =
        std::max({1.0f, fe.pixel_width() / logical.x, fe.pixel_height() / logical.y});
    g->built = app::build_game_scene(scene, config);
    if (Tavrik_Server* server = g->built.hub ? g->built.hub->server.get() : nullptr) {
        // The server's token, when it asks for one, comes with the page's
        // address after "#", which is never sent to any server.
        server->access_token = engine_web::page_parameter("token");
    }
    fe.on_screen_size = [&scene](engine::Vec2) { app::screen_size_changed(scene); };
    engine_web::run(fe, scene, *g->device,
                    {.automation = args.options.automation,
                     .prefs = g->prefs.get(),
                     .follow_connectivity = !flags.reachability.has_value()});
    return 0;
}
