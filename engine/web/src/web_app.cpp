/*
 * Runs a scene inside a web page. run() ties front-end, scene and device together and leaves
 * frame() to the browser's loop; each frame takes in input, fits to the page, ticks the scene,
 * draws and saves. The slot_web_ functions at the end are the page's way in, for input, automation
 * and tests. C callbacks carry no context, so they all share the one Page object, which run()
 * fills. Texts returned to the page point into strings kept there and hold until a later answer
 * replaces them.
 */
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "../../sdl/src/mixer_module.hpp"
#include "../../src/net_module.hpp"
#include "engine/module.hpp"
#include "engine_sdl/automation.hpp"
#include "engine_web/web.hpp"

extern "C" {
// library.js
void slot_js_blit(const void* pixels, int w, int h);
void slot_js_window(int* size);
int slot_js_fit_changed();
void slot_js_layout(int logical_w, int logical_h, int* pixels);
void slot_js_text_entry(int on, float x, float y, float w, float h);
void slot_js_open_url(const char* url);
int slot_js_online();
void slot_js_save_data();
void slot_js_ready();
// The answer is freed by the caller with std::free, and null is taken as no answer.
char* slot_js_page(const char* what);
// fetch_client.cpp
engine::net::Client* slot_web_new_client();
bool slot_web_redirect_allowed(const char* from, std::size_t from_size, const char* to,
                               std::size_t to_size);
// The mixer module's entry point, linked in.
engine_sdl::mixer::Mixer* slot_mixer_open();
}

namespace engine_web {

// Gives the engine the addresses under the names it would look up in a loaded module, as the void
// pointers such a lookup yields.
void add_modules() {
    engine::add_static_module(
        engine::net::kModuleFile,
        {{engine::net::kNewClient, reinterpret_cast<void*>(&slot_web_new_client)},
         {engine::net::kRedirectAllowed, reinterpret_cast<void*>(&slot_web_redirect_allowed)}});
    engine::add_static_module(
        engine_sdl::mixer::kModuleFile,
        {{engine_sdl::mixer::kOpen, reinterpret_cast<void*>(&slot_mixer_open)}});
}

std::filesystem::path data_folder() {
    char* dir = slot_js_page("data");
    // The path copies the text, so the buffer can be freed right after; freeing null does nothing.
    std::filesystem::path p = dir ? dir : "/data/slot";
    std::free(dir);
    return p;
}

void save_data_folder() {
    slot_js_save_data();
}

std::string page_origin() {
    char* o = slot_js_page("origin");
    std::string s = o ? o : "";
    std::free(o);
    return s;
}

// The page is asked for "param:seed" when the name is "seed". A parameter that is absent and one
// that is empty both give an empty string.
std::string page_parameter(std::string_view name) {
    const std::string what = "param:" + std::string(name);
    char* v = slot_js_page(what.c_str());
    std::string s = v ? v : "";
    std::free(v);
    return s;
}

// The order matters: resize() comes first because the logical size read after it is what the page
// lays its canvas out by, and the layout's answer gives the pixel size.
void fit_page(engine_sdl::Frontend& fe) {
    int size[2] = {0, 0};
    slot_js_window(size);
    // A window without an area leaves the logical size as it was.
    if (size[0] > 0 && size[1] > 0) fe.resize(size[0], size[1]);
    const engine::Vec2 logical = fe.logical_size();
    // `size` is reused: it held the window's size and now receives the canvas's pixels.
    slot_js_layout(static_cast<int>(logical.x), static_cast<int>(logical.y), size);
    fe.set_pixel_size(size[0], size[1]);
}

namespace {

// The state shared by the frame loop and the page's calls. Front-end, scene and device are
// borrowed from the caller of run() and must outlive the loop.
struct Page {
    engine_sdl::Frontend* fe = nullptr;
    engine::Scene* scene = nullptr;
    engine::DesktopDevice* device = nullptr;
    RunOptions options;
    std::unique_ptr<engine_sdl::Automation> automation;
    // Zero means that no frame has run yet.
    double last = 0;
    double last_save = 0;
    bool shown = false;
    std::string reply;  // the last answer handed to the page
    std::string png;
    std::shared_ptr<engine::CameraFeed> probe_feed;         // slot_web_services' camera
    std::map<int, engine::HttpExchangePtr> probe_requests;  // slot_web_http's
    int probe_next = 1;
    // settle, run by the page between the browser's turns
    int settle_quiet = 0;
};

// Made on first use, so a call from the page that comes before run() finds an object with null
// pointers.
Page& page() {
    static Page p;
    return p;
}

// Needs the front-end to be set. Null when the renderer draws on some other kind of canvas, and
// then blit() does nothing.
engine_sdl::SoftCanvas* canvas() {
    return dynamic_cast<engine_sdl::SoftCanvas*>(&page().fe->renderer().canvas());
}

void blit() {
    if (engine_sdl::SoftCanvas* c = canvas()) slot_js_blit(c->pixels(), c->width(), c->height());
}

void present() {
    Page& p = page();
    // The first frame is shown whatever: the page's loading screen goes.
    if (p.fe->present() || !p.shown) {
        blit();
        // The flag makes sure that the page is told once, with the first picture already on it.
        if (!p.shown) {
            p.shown = true;
            slot_js_ready();
        }
    }
}

void follow_page() {
    Page& p = page();
    // The browser tells just online or offline, so online is reported as a local network and not
    // as a mobile one.
    if (p.options.follow_connectivity) {
        p.device->forced_reachability = slot_js_online()
                                            ? engine::Reachability::ReachableViaLocalAreaNetwork
                                            : engine::Reachability::NotReachable;
    }
    // Copied on each call, so that a turned or resized window reaches the device together with the
    // front-end.
    p.device->width = p.fe->window_width();
    p.device->height = p.fe->window_height();
}

void save_if_changed(double now) {
    Page& p = page();
    // Settings at once; the rest of the data folder (pictures, downloads) now and then.
    const bool prefs = p.options.prefs && p.options.prefs->take_changed();
    // take_changed() has cleared its flag, so one change causes one save. A save for the settings
    // also restarts the five seconds: after one at 12 s, the next without a change comes after 17
    // s.
    if (prefs || now - p.last_save > 5.0) {
        p.last_save = now;
        slot_js_save_data();
    }
}

void frame() {
    Page& p = page();
    const double now = emscripten_get_now() / 1000.0;
    // The first frame has no predecessor and takes no time.
    const double dt = p.last > 0 ? now - p.last : 0;
    p.last = now;
    p.fe->pump();
    // Done before follow_page(), which copies the window size that fitting may change.
    if (slot_js_fit_changed()) fit_page(*p.fe);
    follow_page();
    if (!p.options.automation) {
        // Browsers pause the frames of a hidden tab. The limit lets a return after 30 s move the
        // scene by 0.1 s instead of one huge step.
        p.scene->tick(static_cast<float>(std::clamp(dt, 0.0, 0.1)));
        // Marks the picture as stale, so that present() draws the scene as the tick left it. Under
        // automation the commands do the ticking and this is skipped.
        p.fe->ui().invalidate();
    }
    present();
    save_if_changed(now);
}

// Turns the page's pointer into the SDL mouse events the front-end already reads from its queue,
// always as the left button.
void push_mouse(Uint32 type, float x, float y, bool touch) {
    SDL_Event e{};
    e.type = type;
    // SDL's own mark for mouse events that stem from a touch, by which the reader can tell the two
    // apart.
    const Uint32 which = touch ? SDL_TOUCH_MOUSEID : 0;
    // Rounded down, not toward zero: -0.5 becomes -1 and stays outside the canvas, where a plain
    // cast would move it to 0, inside.
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    if (type == SDL_MOUSEMOTION) {
        e.motion.which = which;
        e.motion.x = ix;
        e.motion.y = iy;
    } else {
        // The event is a union, so the button fields are filled for presses and releases and the
        // motion fields for moves, not both.
        e.button.which = which;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = ix;
        e.button.y = iy;
    }
    SDL_PushEvent(&e);
}

}  // namespace

// Sets up everything the callbacks rely on before it starts the loop: first the shared Page, then
// the platform's missing parts, the scene, and the hooks that lead back to the page.
void run(engine_sdl::Frontend& fe, engine::Scene& scene, engine::DesktopDevice& device,
         const RunOptions& options) {
    Page& p = page();
    p.fe = &fe;
    p.scene = &scene;
    p.device = &device;
    p.options = options;
    engine::Platform& plat = scene.platform();
    // Input and audio that the program chose itself are kept; the front-end's fill the gaps,
    // before the scene is attached.
    if (!plat.input) plat.input = &fe.input();
    if (!plat.audio) plat.audio = &fe.audio();
    // Wraps the program's own handler, moved into the lambda, so that the device knows the new
    // size by the time that handler runs.
    fe.on_screen_size = [then = std::move(fe.on_screen_size)](engine::Vec2 s) {
        follow_page();
        if (then) then(s);
    };
    fe.attach(scene);
    // The page's text field follows the focused one, so a phone shows its keyboard.
    // In the canvas's own pixels.
    fe.ui().on_text_entry = [](bool on, const engine::Rect& where) {
        const engine_sdl::Frontend& fe = *page().fe;
        const engine::Vec2 size = fe.logical_size();
        const SDL_Rect vp = fe.viewport();
        // Canvas pixels for one logical unit.
        const float s = size.x > 0 ? vp.w / size.x : 1;
        // Logical y counts from the bottom and the page's from the top. With a height of 800, a
        // field at y 700 that is 40 high and a scale of 2, its top lies (800 - 700 - 40) * 2 = 120
        // pixels below the viewport's.
        slot_js_text_entry(on ? 1 : 0, vp.x + where.x * s, vp.y + (size.y - where.y - where.h) * s,
                           where.w * s, where.h * s);
    };
    // If SDL has no controller support here, the page runs on without gamepads.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) fe.input().open_controllers();
    device.on_capture_png = [] { return page().fe->screenshot_png(); };
    device.on_quit = [] { page().fe->request_quit(); };
    // Made without the automation option too, as the link handler below and the page's command
    // call both use it.
    p.automation =
        std::make_unique<engine_sdl::Automation>(scene, fe, data_folder() / "screenshots");
    device.on_open_url = [](const std::string& url) {
        Page& p = page();
        p.automation->link_opened(url);
        // Under automation the link is recorded but not opened, so a test does not leave its page.
        if (!p.options.automation) slot_js_open_url(url.c_str());
    };
    follow_page();
    // A first frame is drawn here, ahead of the loop.
    present();
    // Not by unwinding main's stack, which would run its destructors.
    emscripten_set_main_loop(frame, 0, false);
}

}  // namespace engine_web

// What the page calls.
extern "C" {

// Kind 0 is a press, 1 a move and any other value a release. Calls before run() are ignored.
EMSCRIPTEN_KEEPALIVE void slot_web_pointer(int kind, float x, float y, int touch) {
    using engine_web::page;
    if (!page().fe) return;
    const Uint32 type = kind == 0   ? SDL_MOUSEBUTTONDOWN
                        : kind == 1 ? SDL_MOUSEMOTION
                                    : SDL_MOUSEBUTTONUP;
    engine_web::push_mouse(type, x, y, touch != 0);
    // At once, not at the next frame: a field focused by this press may
    // raise the phone's keyboard only within the press's own event.
    if (type != SDL_MOUSEMOTION) page().fe->pump();
}

// Goes straight to the interface instead of through SDL's queue. Where to_logical() gives no
// point, the turn of the wheel is dropped.
EMSCRIPTEN_KEEPALIVE void slot_web_wheel(float x, float y, float clicks) {
    using engine_web::page;
    if (!page().fe) return;
    if (auto p = page().fe->to_logical(x, y)) page().fe->ui().wheel(*p, clicks);
}

// `sym` is passed on as the SDL key code without translation, so the page has to send SDL's
// numbers. The scan code stays zero.
EMSCRIPTEN_KEEPALIVE void slot_web_key(int down, int sym, int repeat) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = static_cast<Uint8>(repeat ? 1 : 0);
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
    // Read at once, as presses are: a command that follows sees the key.
    if (engine_web::page().fe) engine_web::page().fe->pump();
}

EMSCRIPTEN_KEEPALIVE void slot_web_text(const char* utf8) {
    // SDL carries at most 31 bytes an event; cut between characters.
    std::string_view text = utf8 ? utf8 : "";
    while (!text.empty()) {
        // One byte of the event's buffer is set aside for the terminating zero.
        std::size_t n = std::min<std::size_t>(text.size(), SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
        // Steps back while the first byte left out is a UTF-8 continuation byte, that is, while
        // the cut would fall inside a character. With 30 ASCII letters and a three-byte character,
        // n goes from 31 to 30, and the character opens the next event.
        while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
        // Zero is reached only when the text is not valid UTF-8. Cutting at the limit then keeps
        // the loop moving, which would otherwise not end.
        if (n == 0) n = std::min<std::size_t>(text.size(), SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::memcpy(e.text.text, text.data(), n);
        e.text.text[n] = '\0';
        SDL_PushEvent(&e);
        text.remove_prefix(n);
    }
    if (engine_web::page().fe) engine_web::page().fe->pump();
}

// The window's size or its pixel ratio changed.
EMSCRIPTEN_KEEPALIVE void slot_web_fit() {
    using engine_web::page;
    if (!page().fe) return;
    // Fitting comes first, as follow_page() copies the sizes it sets.
    engine_web::fit_page(*page().fe);
    engine_web::follow_page();
}

// Zero tells the page that run() has not been called yet.
EMSCRIPTEN_KEEPALIVE int slot_web_logical_width() {
    using engine_web::page;
    return page().fe ? static_cast<int>(page().fe->logical_size().x) : 0;
}

EMSCRIPTEN_KEEPALIVE int slot_web_logical_height() {
    using engine_web::page;
    return page().fe ? static_cast<int>(page().fe->logical_size().y) : 0;
}

// One automation command line; the reply lives until the next call.
EMSCRIPTEN_KEEPALIVE const char* slot_web_automation(const char* line) {
    using engine_web::page;
    engine_web::Page& p = page();
    if (!p.automation) return "{\"ok\":false,\"error\":\"not started\"}";
    p.reply = p.automation->handle(line ? line : "");
    // A command may have changed the picture, so the canvas is copied to the page without waiting
    // for a frame.
    engine_web::blit();
    return p.reply.c_str();
}

// "settle" in the page's own turns, so that its fetches can end between them:
// one tick, and whether the network went quiet (two ticks without requests).
EMSCRIPTEN_KEEPALIVE int slot_web_settle_step(int first) {
    using engine_web::page;
    engine_web::Page& p = page();
    // The page passes a nonzero `first` to begin a new count.
    if (first) p.settle_quiet = 0;
    // A fixed step of a sixtieth of a second, independent of the clock, makes runs repeatable.
    p.scene->tick(1.0f / 60);
    p.fe->ui().invalidate();
    const engine::Http* http = p.scene->platform().http;
    // A request in flight sets the count back to 0. Two quiet ticks in a row count 1, then 2, and
    // the second one answers 1. Without a network client each tick is quiet.
    p.settle_quiet = http && http->in_flight() > 0 ? 0 : p.settle_quiet + 1;
    return p.settle_quiet >= 2 ? 1 : 0;
}

// Closes a settle the page has stepped through: draws the final state, then answers in JSON with
// the numbers the page counted itself.
EMSCRIPTEN_KEEPALIVE const char* slot_web_settle_reply(int ticks, int settled,
                                                       const char* id_json) {
    using engine_web::page;
    engine_web::Page& p = page();
    p.fe->present();
    engine_web::blit();
    engine::Json reply = {{"ok", true}};
    reply["ticks"] = ticks;
    // Rounded to thousandths: 1.23456 becomes 1.235.
    reply["time"] = std::round(p.scene->time() * 1000) / 1000;
    reply["settled"] = settled != 0;
    if (p.fe->quit_requested()) reply["quit"] = true;
    // The id arrives as JSON text and is parsed, so a number comes back as a number and a string
    // as a string. Null or empty leaves it out.
    if (id_json && *id_json) reply["id"] = engine::parse_json(id_json);
    p.reply = engine::dump_json(reply);
    return p.reply.c_str();
}

// The frame as the desktop's screenshot has it (PNG, logical size).
EMSCRIPTEN_KEEPALIVE const char* slot_web_screenshot(int* size) {
    using engine_web::page;
    engine_web::Page& p = page();
    // Kept in Page because the returned pointer leads into it; it holds until the next screenshot.
    // Before run() the picture is empty and the size 0. The size is needed since PNG data contains
    // zero bytes.
    p.png = p.fe ? p.fe->screenshot_png() : std::string();
    *size = static_cast<int>(p.png.size());
    return p.png.data();
}

// The device's services as the program sees them through the engine's
// interfaces, for tests: "location" asks for the permission or starts the
// service, as the game does, and tells its state,
// "camera" opens and plays the default camera and tells what its feed shows,
// "camera-stop" stops it, "vibrate" and "keep-awake"/"sleep" ask the device.
EMSCRIPTEN_KEEPALIVE const char* slot_web_services(const char* what_c) {
    using engine_web::page;
    engine_web::Page& p = page();
    const std::string what = what_c ? what_c : "";
    engine::Json reply = {{"ok", true}};
    if (!p.scene) {
        reply = {{"ok", false}, {"error", "not started"}};
    } else if (engine::Platform& plat = p.scene->platform(); what == "location") {
        engine::Location* l = plat.location;
        if (!l) {
            reply = {{"ok", false}, {"error", "no location service"}};
        } else {
            // As the game asks: the permission first, then a position.
            if (!l->is_enabled_by_user()) {
                // One step for each call: the first asks, a later one with the permission granted
                // starts the service, and the ones after that see its state. The page therefore
                // calls repeatedly until it has a position.
                l->request_permission(engine::kFineLocationPermission);
            } else if (l->status() == engine::LocationStatus::Stopped) {
                l->start(1, 1);
            }
            reply["status"] = static_cast<int>(l->status());
            reply["permission"] = l->has_permission(engine::kFineLocationPermission);
            const engine::LocationInfo d = l->last_data();
            reply["latitude"] = d.latitude;
            reply["longitude"] = d.longitude;
            reply["accuracy"] = d.horizontal_accuracy;
        }
    } else if (what == "camera") {
        engine::Camera* c = plat.camera;
        if (!c) {
            reply = {{"ok", false}, {"error", "no camera service"}};
        } else {
            // Held in Page between calls. Web_Camera keeps its feeds weakly, so a local pointer
            // would close the stream on return.
            if (!p.probe_feed) p.probe_feed = c->open("");
            p.probe_feed->play();
            engine::Json names = engine::Json::array();
            for (const engine::CameraDevice& d : c->devices()) names.push_back(d.name);
            reply["devices"] = names;
            reply["denied"] = c->permission() == engine::CameraPermission::Denied;
            reply["version"] = p.probe_feed->version();
            reply["width"] = p.probe_feed->width();
            reply["height"] = p.probe_feed->height();
            // Distinct colours seen over the picture: a picture, not a blank.
            const auto image = p.probe_feed->texture();
            std::vector<std::uint32_t> seen;
            // Samples a grid of 32 by 32 points, with i % 32 as the column and i / 32 as the row.
            // In a picture 640 wide, column 5 reads x = 5 * 640 / 32 = 100. Without a picture the
            // loop does not run and the count is 0.
            for (int i = 0; image && i < 32 * 32; ++i) {
                const engine::Color32 px =
                    image->get(i % 32 * image->width / 32, i / 32 * image->height / 32);
                seen.push_back(static_cast<std::uint32_t>(px.r << 16 | px.g << 8 | px.b));
            }
            // Sorted first, because unique() only drops equal neighbours. A picture of a single
            // colour gives 1.
            std::sort(seen.begin(), seen.end());
            reply["colours"] = std::unique(seen.begin(), seen.end()) - seen.begin();
        }
    } else if (what == "camera-stop") {
        if (p.probe_feed) p.probe_feed->stop();
        // Lets go of the feed, so the next "camera" opens a new one.
        p.probe_feed.reset();
    } else if (what == "vibrate" && plat.device) {
        plat.device->vibrate();
    } else if ((what == "keep-awake" || what == "sleep") && plat.device) {
        // One branch serves both words, and only "keep-awake" gives true. Without a device these
        // commands end in the "unknown" answer below.
        plat.device->set_keep_awake(what == "keep-awake");
    } else {
        reply = {{"ok", false}, {"error", "unknown: " + what}};
    }
    p.reply = engine::dump_json(reply);
    return p.reply.c_str();
}

// One exchange through the program's own network client, for tests:
// {"url": ..., "max_bytes": N, "stall_s": N, "total_ms": N} starts one and
// answers its "id"; {"id": N} answers whether it is "done" and how it ended.
EMSCRIPTEN_KEEPALIVE const char* slot_web_http(const char* json) {
    using engine_web::page;
    engine_web::Page& p = page();
    const engine::Json c = engine::parse_json(json ? json : "");
    engine::Json reply = {{"ok", true}};
    engine::Http* http = p.scene ? p.scene->platform().http : nullptr;
    if (!http || !c.is_object()) {
        reply = {{"ok", false}, {"error", http ? "not a JSON object" : "no network client"}};
    } else if (c.contains("url") && c["url"].is_string()) {
        engine::HttpRequest rq;
        rq.url = c["url"].get<std::string>();
        auto number = [&](const char* name, long long def) {
            // A limit that is missing or not an integer keeps the request's own default.
            return c.contains(name) && c[name].is_number_integer() ? c[name].get<long long>() : def;
        };
        // A negative limit becomes 0 before the cast, which would otherwise turn it into a huge
        // unsigned number.
        rq.max_answer_bytes = static_cast<std::size_t>(std::max<long long>(
            0, number("max_bytes", static_cast<long long>(rq.max_answer_bytes))));
        rq.stall_timeout = std::chrono::seconds(number("stall_s", rq.stall_timeout.count()));
        rq.total_timeout = std::chrono::milliseconds(number("total_ms", rq.total_timeout.count()));
        const int id = p.probe_next++;
        // Kept under an id, so that a later call can ask how it ended; the answer cannot come
        // within this one.
        p.probe_requests[id] = http->send(std::move(rq));
        reply["id"] = id;
    } else if (c.contains("id") && c["id"].is_number_integer()) {
        auto it = p.probe_requests.find(c["id"].get<int>());
        if (it == p.probe_requests.end()) {
            reply = {{"ok", false}, {"error", "no such exchange"}};
        } else {
            const engine::HttpExchange& r = *it->second;
            reply["done"] = r.done();
            if (r.done()) {
                reply["succeeded"] = r.succeeded();
                reply["status"] = r.status();
                reply["error"] = r.error();
                reply["size"] = r.bytes().size();
                // The size is told in full, but the text only up to 256 bytes, which keeps the
                // reply small for large downloads.
                reply["text"] = r.bytes().size() <= 256 ? r.text() : std::string();
                // Comes last, because `r` refers to the exchange this entry holds. An ended
                // exchange is told once; asking again gives "no such exchange".
                p.probe_requests.erase(it);
            }
        }
    } else {
        reply = {{"ok", false}, {"error", "neither \"url\" nor \"id\""}};
    }
    p.reply = engine::dump_json(reply);
    return p.reply.c_str();
}
}
