// The `slot` executable: the game scene on the desktop front-end, with the
// embedded document server unless another service is named.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "Tavrik.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "embedded_docstore.hpp"
#include "engine/engine.hpp"
#include "engine_sdl/engine_sdl.hpp"
#include "scene/app_setup.hpp"
#include "scene/game_scene.hpp"
#include "scene/kit/stored_pictures.hpp"
#include "scene/sounds.hpp"

namespace fs = std::filesystem;

namespace {

fs::path exe_dir(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) self = fs::absolute(argv0 ? argv0 : "", ec);
    return self.parent_path();
}

// The sounds made at build time: beside the executable, or where it is installed.
fs::path find_sounds(const fs::path& exe) {
    std::vector<fs::path> candidates = {exe / "sounds", exe.parent_path() / "share/slot/sounds"};
#ifdef SLOT_INSTALL_DATADIR
    candidates.emplace_back(fs::path(SLOT_INSTALL_DATADIR) / "sounds");
#endif
    std::error_code ec;
    for (const auto& c : candidates) {
        if (fs::is_regular_file(c / "background.wav", ec)) return c;
    }
    return {};
}

// A file as it is now: a new or changed one (the emoji font that draws the
// symbols, the program that draws the kit's pictures) makes the pictures
// kept from it stale. Empty when it cannot be read.
std::string file_identity(const fs::path& file) {
    std::error_code ec;
    const fs::path path = fs::canonical(file, ec);
    if (ec) return {};
    const auto size = fs::file_size(path, ec);
    if (ec) return {};
    const auto time = fs::last_write_time(path, ec);
    if (ec) return {};
    return path.string() + ":" + std::to_string(size) + ":" +
           std::to_string(time.time_since_epoch().count());
}

// A message shown once the hub has started: its start-up clears the windows.
class Start_Notice final : public engine::Component {
  public:
    struct Text {
        std::string key, fallback;
    };
    Start_Notice(Tavrik* hub, Text title, Text message)
        : hub_(hub), title_(std::move(title)), message_(std::move(message)) {}
    void update(float) override {
        if (!hub_ || !hub_->is_ready) return;
        hub_->show_msg(hub_->get_lang_text(title_.key, title_.fallback),
                       hub_->get_lang_text(message_.key, message_.fallback), Msg_Icon::Alert);
        hub_ = nullptr;
        enabled = false;
    }

  private:
    Tavrik* hub_;
    Text title_, message_;
};

}  // namespace

int main(int argc, char** argv) {
    engine_sdl::ParsedArgs args = engine_sdl::parse_args(argc, argv);
    const char* program = argc > 0 && argv[0] ? argv[0] : "slot";
    app::Game_Flags flags;
    if (args.error.empty()) args.error = app::parse_game_flags(args.options.extra, flags);
    if (!args.error.empty()) {
        std::cerr << "slot: " << args.error << "\n"
                  << engine_sdl::usage(program) << app::game_flags_usage();
        return 2;
    }
    if (args.options.help) {
        std::cout << engine_sdl::usage(program) << app::game_flags_usage();
        return 0;
    }
    // Our own document server, unless another is named: its thread starts
    // now, for a thread takes a while to be running; it loads the server's
    // module (cpp-httplib and OpenSSL with it) and opens its database while
    // the scene is built, and the scene's first requests, in its second
    // frame, find it serving. It waits for its options, which come once the
    // front-end, the stored settings and the start's threads exist: their
    // own library loading and thread making would otherwise wait for the
    // module's (one lock).
    struct Docstore_Start {
        std::unique_ptr<app::Embedded_Docstore> server;
        std::string error;
    };
    // The promise after the future: leaving early breaks it before the
    // future waits for the thread.
    std::future<Docstore_Start> docstore_start;
    std::promise<docstore::Options> docstore_options;
    if (flags.docstore_url.empty()) {
        docstore_start =
            std::async(std::launch::async, [options = docstore_options.get_future()]() mutable {
                Docstore_Start s;
                docstore::Options opts;
                try {
                    opts = options.get();
                } catch (const std::future_error&) {
                    s.error = "the game stopped first";
                    return s;
                }
                s.server = app::load_embedded_docstore(opts, s.error);
                if (s.server && !s.server->start(s.error)) s.server.reset();
                return s;
            });
    }
    if (std::string error = app::resolve_api_key(flags, std::getenv(app::kApiKeyVariable));
        !error.empty()) {
        std::cerr << "slot: " << error << "\n";
        return 2;
    }
    if (std::string error = app::resolve_maps_key(flags, std::getenv(app::kMapsKeyVariable));
        !error.empty()) {
        std::cerr << "slot: " << error << "\n";
        return 2;
    }
    // The location service: a synthetic one, tuned by --location-settings.
    engine::SyntheticLocationSettings location_settings;
    if (std::string error = app::load_location_settings(flags, location_settings); !error.empty()) {
        std::cerr << "slot: " << error << "\n";
        return 2;
    }
    // The cameras: synthetic ones, tuned by --camera-settings.
    engine::SyntheticCameraSettings camera_settings;
    if (std::string error = app::load_camera_settings(flags, camera_settings); !error.empty()) {
        std::cerr << "slot: " << error << "\n";
        return 2;
    }

    engine::Console console;
    console.echo = true;  // stderr; automation answers on stdout
    auto log = [&console](const std::string& line) { console.log("slot: " + line); };

    fs::path data_dir =
        args.options.data_dir.empty() ? engine::xdg_data_dir("slot") : args.options.data_dir;
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec || !fs::is_directory(data_dir)) {
        std::cerr << "slot: cannot use the data folder " << data_dir << ": "
                  << (ec ? ec.message() : "not a folder") << "\n";
        return 1;
    }
    // The folder is trusted even when reached through a link, but the stores
    // in it refuse any link on their way: they are named from its real path.
    if (fs::path real = fs::canonical(data_dir, ec); !ec) data_dir = std::move(real);
    args.options.data_dir = data_dir;
    // One copy per data folder: two would overwrite each other's balance.
    engine::DataFolderLock lock(data_dir);
    if (lock.held_elsewhere()) {
        std::cerr << "slot: the game is already running with the data folder " << data_dir
                  << "; close it first, or give this copy another --data-dir\n";
        return 1;
    }
    // Without the lock a second copy could start on the same folder unseen.
    if (!lock.locked()) {
        std::cerr << "slot: cannot lock the data folder " << data_dir << " (" << lock.error()
                  << "); remove what is at that name, or give another --data-dir\n";
        return 1;
    }

    // The document service: the one named on the command line, else our own
    // on a loopback port with its database in the data folder.
    app::GameConfig config;
    if (!flags.project_id.empty()) config.project_id = flags.project_id;
    config.api_key = flags.api_key;
    config.maps_key = flags.maps_key;
    if (!flags.package_id.empty()) config.package_id = flags.package_id;
    if (flags.control == "gamepad") config.type_control = TypeControl::GamePad;
    if (flags.control == "dpad") config.type_control = TypeControl::D_pad;
    std::string access_token;
    std::optional<docstore::Options> docstore_opts;
    if (!flags.docstore_url.empty()) {
        config.docstore_url = flags.docstore_url;
        std::string error;
        access_token = app::docstore_token(flags, error);
        if (!error.empty()) {
            std::cerr << "slot: " << error << "\n";
            return 2;
        }
        // A key names the app, not the player: with it alone every account
        // is open to anyone who has the game.
        if (access_token.empty() && !config.api_key.empty()) {
            log("warning: the document service is used with an API key alone; a store that "
                "players share needs its identity service and security rules (see "
                "docstore/README.md, \"A shared server\")");
        }
    } else {
        // Only this run's client knows the token: other local processes and
        // web pages cannot use the embedded server. It is the game's client
        // token: the player's session, from the server's sign-in, writes the
        // player's own records, as on a shared server.
        access_token = app::random_token();
        docstore::Options opts;
        opts.host = "127.0.0.1";
        opts.port = 0;
        opts.client_tokens = {access_token};
        opts.data_file = (data_dir / "docstore.sqlite").string();
        // Recovery codes are "delivered" here: one JSON line a message.
        opts.outbox_file = (data_dir / "outbox.jsonl").string();
        opts.seed_file = app::find_seed_file(exe_dir(argv[0])).string();
        if (opts.seed_file.empty()) {
            log("no seed for the document server was found");
        } else {
            // The seed's pictures (the house advertisements' icons) and its
            // music tracks beside it.
            opts.pictures_dir = (fs::path(opts.seed_file).parent_path() / "pictures").string();
            opts.music_dir = (fs::path(opts.seed_file).parent_path() / "music").string();
        }
        docstore_opts = std::move(opts);
    }
    std::optional<engine_sdl::Frontend> frontend;
    try {
        frontend.emplace(engine_sdl::frontend_options(args.options));
    } catch (const std::exception& e) {
        std::cerr << "slot: " << e.what() << "\n"
                  << (args.options.headless ? "" : "slot: without a display, use --headless\n");
        return 1;
    }
    engine_sdl::Frontend& fe = *frontend;
    bool settings_saved = true;
    std::unique_ptr<engine::Prefs> prefs =
        app::open_stored_settings(data_dir, log, {}, &settings_saved);

    engine::DesktopDevice device({"slot", data_dir, args.options.seed});
    device.forced_reachability = flags.reachability;
    // The network starts with the second frame: the first shows without
    // waiting for libcurl to load.
    std::unique_ptr<engine::CurlHttp> http = engine::make_curl_http();
    http->hold_until_poll(2);
    // The advertising network: our own house network, tuned by --ad-settings.
    engine::HouseAdSettings ad_settings;
    (void)engine::parse_house_ad_settings(flags.ad_settings, ad_settings);
    engine::HouseAdNetwork ads(ad_settings);
    engine::SyntheticLocation location(location_settings);
    engine::SyntheticCamera camera(camera_settings);
    // Downloaded pictures decode on a worker of their own, and all that are kept in memory
    // share one budget.
    std::unique_ptr<engine::PictureDecoder> picture_decoder = engine::make_picture_decoder();
    engine::PictureCache picture_cache(engine::PictureCache::kDefaultBudget);
    // The front-end, the stored settings and the threads of the start are
    // made: the server's module may load.
    if (docstore_opts) docstore_options.set_value(std::move(*docstore_opts));
    // Big answers are read there.
    std::unique_ptr<engine::Worker> worker = engine::make_worker();
    engine::Platform platform;
    platform.prefs = prefs.get();
    platform.input = &fe.input();
    platform.device = &device;
    platform.http = http.get();
    platform.audio = &fe.audio();
    platform.console = &console;
    platform.ads = &ads;
    platform.location = &location;
    platform.camera = &camera;
    platform.picture_decoder = picture_decoder.get();
    platform.picture_cache = &picture_cache;
    platform.worker = worker.get();
    engine::Scene scene(platform);

    // Symbols become pictures once, so they can be tinted like any image;
    // kept in the data folder, a later start reads them instead.
    // The kit's pictures too, for this very program and font: another build
    // may draw them otherwise, and the pictures of an earlier one go.
    const std::string emoji_font = file_identity(fe.fonts().paths().emoji);
    const std::string this_program = file_identity("/proc/self/exe");
    app::kit::Stored_Pictures stored_pictures(emoji_font.empty() ? fs::path{} : data_dir,
                                              this_program + ":" + emoji_font);
    const std::string look = "kit:" + this_program + ":" + emoji_font + ":";
    config.kit_pictures = [&stored_pictures, look](const std::string& key,
                                                   const std::function<engine::ImageRGBA()>& make) {
        if (std::optional<engine::ImageRGBA> kept = stored_pictures.find(look + key)) {
            return std::move(*kept);
        }
        const auto start = std::chrono::steady_clock::now();
        engine::ImageRGBA img = make();
        const double made_us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
        // Kept only when reading it back is clearly cheaper than making it: a
        // file costs its opening and a copy of its bytes (from the page cache,
        // some 4 bytes a nanosecond); a big cheap picture is made again.
        const double read_us = 30 + static_cast<double>(img.pixels.size()) / 4000.0;
        if (made_us > 2 * read_us) stored_pictures.keep(look + key, img);
        return img;
    };
    config.make_picture = [&fe, &stored_pictures, &emoji_font](const std::string& name,
                                                               const std::string& emoji, int size) {
        const std::string key = "emoji:" + emoji_font + ":" + std::to_string(size) + ":" + emoji;
        engine::ImageRGBA img = stored_pictures.get(
            key, size, size, [&] { return engine_sdl::rasterize_emoji(fe.fonts(), emoji, size); });
        return img.empty() ? engine::SpritePtr{} : engine::make_sprite(name, std::move(img));
    };
    // Sounds are never made at start-up: read from the files made at build
    // time when they first play, and not at all without a sound device.
    if (!fe.audio().available()) {
        app::use_sounds(app::Sound_Source::None);
    } else if (fs::path sounds = find_sounds(exe_dir(argv[0])); !sounds.empty()) {
        app::use_sounds(app::Sound_Source::Files, sounds);
    } else {
        log("no sound files were found; making them now");
    }
    const engine::Vec2 logical = engine_sdl::logical_for(fe.window_width(), fe.window_height());
    config.picture_scale = std::max(fe.pixel_width() / logical.x, fe.pixel_height() / logical.y);
    app::Game_Scene built = app::build_game_scene(scene, config);
    std::unique_ptr<app::Embedded_Docstore> docstore;
    if (docstore_start.valid()) {
        Docstore_Start started = docstore_start.get();
        docstore = std::move(started.server);
        if (docstore) {
            app::use_document_service(built, docstore->base_url());
        } else {
            log("the document server did not start (" + started.error + "); playing offline");
        }
    }
    if (Tavrik_Server* server = built.hub ? built.hub->server.get() : nullptr) {
        server->access_token = access_token;
    }

    engine_sdl::AppCallbacks callbacks;
    callbacks.on_screen_size = [&scene](engine::Vec2) { app::screen_size_changed(scene); };
    // Coins won now would be gone at the next start: the player hears it first.
    if (!settings_saved && built.hub) {
        scene.create("progress_notice")
            .add_component<Start_Notice>(
                built.hub,
                Start_Notice::Text{lang_key("progress_not_saved_title"), "Progress not saved"},
                Start_Notice::Text{lang_key("progress_not_saved"),
                                   "Progress cannot be saved: this device's storage is full or "
                                   "read-only. You can play on, but what changes now lasts only "
                                   "until the game closes."});
    }
    return engine_sdl::run(fe, scene, args.options, callbacks);
}
