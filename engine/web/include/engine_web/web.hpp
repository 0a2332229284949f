#pragma once
// The web front-end: a scene on a page. The engine's software canvas draws
// each frame into the page's <canvas>; pointer, touch, keyboard and gamepad
// input come from the page; the network is fetch, stored settings and the
// data folder live in the browser's storage, sound is Web Audio. A page has
// no threads and no dynamic loader.
//
//   engine_web::add_modules();
//   engine_sdl::Frontend fe(options);           // headless: our own pixels
//   ... Platform, Scene, assembly, as on the desktop ...
//   engine_web::run(fe, scene, device, {.automation = ...});  // returns; all of it stays
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "engine_sdl/frontend.hpp"

namespace engine_web {

// The modules a desktop program loads from files, linked in: the network
// client on fetch and the sound mixer. Before anything sends or plays.
void add_modules();

// Where the page keeps its data folder: read back from the browser's
// storage before the program started, written back after changes.
std::filesystem::path data_folder();
// Writes what changed in the data folder to the browser's storage now.
void save_data_folder();

// Stored settings that reach the browser's storage soon after each change.
class Saving_prefs final : public engine::Prefs {
  public:
    explicit Saving_prefs(engine::Prefs& inner) : inner_(inner) {}
    int get_int(std::string_view key, int def) const override { return inner_.get_int(key, def); }
    float get_float(std::string_view key, float def) const override {
        return inner_.get_float(key, def);
    }
    std::string get_string(std::string_view key, std::string_view def) const override {
        return inner_.get_string(key, def);
    }
    void set_int(std::string_view key, int value) override {
        inner_.set_int(key, value);
        changed_ = true;
    }
    void set_float(std::string_view key, float value) override {
        inner_.set_float(key, value);
        changed_ = true;
    }
    void set_string(std::string_view key, std::string_view value) override {
        inner_.set_string(key, value);
        changed_ = true;
    }
    bool has_key(std::string_view key) const override { return inner_.has_key(key); }
    void delete_key(std::string_view key) override {
        inner_.delete_key(key);
        changed_ = true;
    }
    void delete_all() override {
        inner_.delete_all();
        changed_ = true;
    }
    std::vector<Entry> entries() const override { return inner_.entries(); }
    // Whether anything changed since the last call.
    bool take_changed() { return std::exchange(changed_, false); }

  private:
    engine::Prefs& inner_;
    bool changed_ = false;
};

// The page's address: its origin ("http://127.0.0.1:8080"), and the value
// of a name in its query ("?seed=5") or fragment ("#token=..."); empty when
// absent.
std::string page_origin();
std::string page_parameter(std::string_view name);

// Fits the front-end to the page: its logical screen turned as the window
// is, its pixels those of the canvas on this screen (CSS size times the
// device pixel ratio), so that text is sharp on phones. run() keeps it so.
void fit_page(engine_sdl::Frontend& frontend);

struct RunOptions {
    // The scene moves only with automation commands (window.slotAutomation),
    // as the desktop's --automation does; otherwise in real time.
    bool automation = false;
    // Written back to the browser's storage after each change.
    Saving_prefs* prefs = nullptr;
    // The device's reachability follows the browser's (navigator.onLine);
    // false keeps what the device was told.
    bool follow_connectivity = true;
};

// Shows the scene on the page and starts the browser's frame loop, which
// runs it from then on; returns at once, and all it is given must live for
// the rest of the page (not on the stack of main, which is left). `device`
// gets the page's screen size, links, quit and connectivity.
void run(engine_sdl::Frontend& frontend, engine::Scene& scene, engine::DesktopDevice& device,
         const RunOptions& options);

}  // namespace engine_web
