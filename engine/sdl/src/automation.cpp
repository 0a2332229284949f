/*
 * Plays a scene from text commands: each non-blank input line is read as one JSON object,
 * dispatched on its "cmd" string, and answered by one line of JSON. A handler first checks its
 * arguments and returns an error reply at the first bad one, and only then acts on the shared
 * scene or frontend. Game time moves only in the commands that tick the scene or run the frame
 * loop, so a caller must ask for time to pass before it can see delayed effects. Handlers that
 * change the scene or the UI call invalidate on the UI input, so later pointer work does not rest
 * on an old state.
 */
#include "engine_sdl/automation.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <istream>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "engine/data_folder.hpp"
#include "engine/testing.hpp"
#include "engine_sdl/app.hpp"
#include "engine_sdl/contrast_check.hpp"
#include "engine_sdl/frame.hpp"

namespace engine_sdl {

using engine::Json;
using engine::Object;

namespace {

// All refusals have this shape, so a caller can test "ok" alone and read "error" for the reason.
Json fail(std::string why) {
    return Json{{"ok", false}, {"error", std::move(why)}};
}
Json ok() {
    return Json{{"ok", true}};
}

// Halves go away from zero, so 0.125 becomes 0.13.
double round2(double v) {
    return std::round(v * 100) / 100;
}
// One tick of 1/60 second is reported as 0.017.
double round3(double v) {
    return std::round(v * 1000) / 1000;
}

// A missing key and a value of another type both give nullopt. Where a key is optional, the caller
// must test contains first, or a mistyped value would pass for an absent one.
std::optional<std::string> string_field(const Json& c, const char* key) {
    auto it = c.find(key);
    if (it == c.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Whole numbers are accepted too and widened to double; range checks are left to the caller.
std::optional<double> number_field(const Json& c, const char* key) {
    auto it = c.find(key);
    if (it == c.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// The object at the command's "path", or why there is none.
Object* object_at(const engine::Scene& scene, const Json& c, Json& error) {
    // error is written only when the result is null, so callers return it exactly in that case.
    auto path = string_field(c, "path");
    if (!path || path->empty()) {
        error = fail("\"path\" must be an object path such as \"Canvas/panel/button\"");
        return nullptr;
    }
    Object* o = object_at_path(scene, *path);
    if (!o) error = fail("no object at " + *path);
    return o;
}

// What a check looks at: the command's "path", else the whole Canvas; it
// must be shown.
Object* checked_root(const engine::Scene& scene, const Json& c, Json& error) {
    Object* root = nullptr;
    // Tests for the key, not for a usable string, so a "path" of the wrong type is an error and
    // does not silently widen the check to the whole Canvas.
    if (c.contains("path")) {
        root = object_at(scene, c, error);
        if (!root) return nullptr;
    } else {
        root = scene.find_path("Canvas");
        if (!root) {
            error = fail("no object at Canvas; give a \"path\"");
            return nullptr;
        }
    }
    if (!root->active_in_hierarchy()) {
        error = fail(root->path() + " is not active");
        return nullptr;
    }
    return root;
}

}  // namespace

// An empty screenshot_dir is allowed; the screenshot command then refuses, and the others work as
// usual.
Automation::Automation(engine::Scene& scene, Frontend& frontend,
                       std::filesystem::path screenshot_dir)
    : scene_(scene), frontend_(frontend), shots_(std::move(screenshot_dir)) {}

// A null parse result stands for unreadable input, so a line holding just the literal null gets
// the same "bad JSON" reply.
std::string Automation::handle(std::string_view line) {
    Json c = engine::parse_json(line);
    Json reply;
    if (c.is_null()) {
        reply = fail("bad JSON: each line must be one command object");
    } else {
        reply = execute(c);
        // The id may be any JSON value and comes back unchanged, on error replies too, so a caller
        // can match replies to commands. A line that could not be parsed has none to return.
        if (c.is_object() && c.contains("id")) reply["id"] = c["id"];
    }
    return engine::dump_json(reply);
}

Json Automation::execute(const Json& c) {
    if (!c.is_object()) return fail("a command must be a JSON object");
    auto cmd = string_field(c, "cmd");
    if (!cmd) return fail("\"cmd\" must name a command");
    // What a player would have done counts as input, as the window's own events do.
    if (*cmd == "tap" || *cmd == "click" || *cmd == "type" || *cmd == "key" || *cmd == "scroll") {
        // Noted before the arguments are looked at, so a tap on a path that does not exist counts
        // as input as well.
        scene_.note_input();
    }
    // Turns a standard exception into an error reply, which keeps the rule of one reply per
    // command. Whatever the handler changed before the throw stays changed.
    try {
        if (*cmd == "tap") return tap(c);
        if (*cmd == "click") return click(c);
        if (*cmd == "type") return type(c);
        if (*cmd == "key") return key(c);
        if (*cmd == "advance") return advance(c);
        if (*cmd == "settle") return settle(c);
        if (*cmd == "run") return run_frames(c);
        if (*cmd == "dump") return dump(c);
        if (*cmd == "prefs") return prefs(c);
        if (*cmd == "screenshot") return screenshot(c);
        if (*cmd == "resize") return resize(c);
        if (*cmd == "layout_check") return layout_check(c);
        if (*cmd == "contrast_check") return contrast_check(c);
        if (*cmd == "links") {
            // The list is copied and not cleared here, so asking twice does not lose entries.
            Json r = ok();
            r["links"] = links_;
            return r;
        }
        if (*cmd == "scroll") return scroll(c);
        if (*cmd == "quit") {
            // Only sets a flag: this command's reply is still written, and the loops in run,
            // settle, advance and run_frames test for quitting before their next turn.
            quit_ = true;
            return ok();
        }
    } catch (const std::exception& e) {
        return fail("\"" + *cmd + "\" failed: " + e.what());
    }
    return fail("unknown command \"" + *cmd + "\"");
}

void Automation::run(std::istream& in, std::ostream& out) {
    std::string line;
    // The quit test comes first, so after a quit the loop ends without waiting in getline for
    // another line.
    while (!quit_requested() && std::getline(in, line)) {
        // getline strips only the newline; input with CRLF endings would keep the carriage return.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines get no reply at all, so a caller that counts replies must not count them.
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        // Flushed per reply, because a caller on a pipe may wait for this answer before it sends
        // the next command.
        out << handle(line) << '\n' << std::flush;
    }
}

// Presses the Button component directly, with no position and no hit test, so something lying over
// the button does not stop it. Use click to learn what a pointer would reach.
Json Automation::tap(const Json& c) {
    Json err;
    Object* o = object_at(scene_, c, err);
    if (!o) return err;
    if (!o->active_in_hierarchy()) return fail(o->path() + " is not active");
    auto* b = o->get_component<engine::Button>();
    if (!b) return fail(o->path() + " has no Button");
    if (!b->enabled) return fail("the Button of " + o->path() + " is disabled");
    if (!b->interactable) return fail(o->path() + " is not interactable");
    frontend_.ui().invalidate();
    b->press();
    return ok();
}

Json Automation::click(const Json& c) {
    auto x = number_field(c, "x"), y = number_field(c, "y");
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) {
        return fail("\"x\" and \"y\" must be numbers (logical units, y up)");
    }
    engine::Vec2 p{static_cast<float>(*x), static_cast<float>(*y)};
    UiInput& ui = frontend_.ui();
    ui.invalidate();
    Object* hit = ui.object_at(p);
    Json reply = ok();
    // The path is taken before the pointer events, so the reply names what lay under the point
    // before the click changed anything; null means nothing was hit.
    reply["hit"] = hit ? Json(hit->path()) : Json(nullptr);
    ui.pointer_down(p, true);
    ui.pointer_up(p, true);
    // Invalidated a second time because the click's own handlers may have changed the scene since
    // the first.
    ui.invalidate();
    return reply;
}

Json Automation::type(const Json& c) {
    Json err;
    Object* o = object_at(scene_, c, err);
    if (!o) return err;
    auto text = string_field(c, "text");
    if (!text) return fail("\"text\" must be a string");
    auto* field = o->get_component<engine::InputField>();
    if (!field) return fail(o->path() + " has no InputField");
    if (!field->is_active_and_enabled()) return fail(o->path() + " is not active");
    if (!field->interactable) return fail(o->path() + " is not interactable");
    UiInput& ui = frontend_.ui();
    ui.invalidate();
    // Focus must come before the text, since the text call names no field.
    ui.focus(field);
    ui.text(*text);
    // Only a boolean true sends Return; a "submit" of another type is ignored without an error.
    if (auto it = c.find("submit"); it != c.end() && it->is_boolean() && it->get<bool>())
        ui.key("Return");
    Json reply = ok();
    // Read after the optional Return, so it shows the field as the whole command left it.
    reply["text"] = field->display_text();
    return reply;
}

Json Automation::key(const Json& c) {
    auto name = string_field(c, "name");
    if (!name || !SdlInput::known_name(*name)) {
        return fail(
            "\"name\" must be a key name such as \"Escape\", \"Return\", \"A\", \"Alpha1\" or "
            "\"Joystick1Button0\"");
    }
    engine::Input* in = scene_.platform().input;
    // The two input kinds take a key through different calls. A null input fails both casts and
    // ends in the error below.
    if (auto* s = dynamic_cast<SdlInput*>(in)) {
        s->inject_tap(*name);
    } else if (auto* i = dynamic_cast<engine::InjectedInput*>(in)) {
        i->tap(*name);
    } else {
        return fail("this scene's input takes no keys from here");
    }
    return ok();
}

// Network answers come in real time while game time stands still between
// commands: ticks go on, with a short real pause each, until nothing is in
// flight (twice in a row, so an answer's follow-up request counts too).
Json Automation::settle(const Json& c) {
    double timeout = 5;
    // The timeout is real seconds, not game time. With 0 the loop runs one tick, counts one quiet
    // turn, finds the deadline passed and reports "settled" false.
    if (c.contains("timeout")) {
        auto t = number_field(c, "timeout");
        if (!t || !std::isfinite(*t) || *t < 0 || *t > 120)
            return fail("\"timeout\" must be a number from 0 to 120");
        timeout = *t;
    }
    const engine::Http* http = scene_.platform().http;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeout));
    int quiet = 0, ran = 0;
    bool settled = false;
    while (!quit_requested()) {
        // Each turn moves game time by 1/60 second but may sleep only about a millisecond, so game
        // time can run ahead of the clock here.
        scene_.tick(1.0f / 60);
        frontend_.ui().invalidate();
        ++ran;
        // A tick with a request in flight resets the count: busy, quiet, quiet gives 0, 1, 2 and
        // settles. Without an Http object each tick is quiet, so two ticks are enough.
        quiet = http && http->in_flight() > 0 ? 0 : quiet + 1;
        if (quiet >= 2) {
            settled = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    frontend_.present();
    Json reply = ok();
    reply["ticks"] = ran;
    reply["time"] = round3(scene_.time());
    // Running out of time is still an "ok" reply; the caller must read "settled" to tell the two
    // apart.
    reply["settled"] = settled;
    if (quit_requested()) reply["quit"] = true;
    return reply;
}

Json Automation::advance(const Json& c) {
    auto seconds = number_field(c, "seconds");
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds > kMaxSeconds) {
        return fail("\"seconds\" must be a number from 0 to " +
                    std::to_string(static_cast<int>(kMaxSeconds)));
    }
    double step = 0.05;
    if (c.contains("step")) {
        auto s = number_field(c, "step");
        if (!s || !std::isfinite(*s) || *s < 0.001 || *s > 1)
            return fail("\"step\" must be a number from 0.001 to 1");
        step = *s;
    }
    // The small subtraction keeps a quotient such as 3.0000000000000004 from adding a fourth,
    // almost empty step. For 0.12 seconds at step 0.05 the quotient 2.4 gives 3 ticks; 0 seconds
    // gives none, but the frame is still presented.
    double n = std::ceil(*seconds / step - 1e-9);
    // Compared as a double, before the cast, so a large count cannot overflow the int.
    if (n > kMaxTicks)
        return fail("too many steps: at most " + std::to_string(kMaxTicks) + " per advance");
    int ticks = static_cast<int>(n);
    double done = 0;
    int ran = 0;
    for (int i = 0; i < ticks && !quit_requested(); ++i) {
        // The last tick takes what is left, so the steps add up to the seconds asked for: 0.05,
        // 0.05, then 0.02 in the case above.
        double dt = i + 1 == ticks ? *seconds - done : step;
        scene_.tick(static_cast<float>(dt));
        frontend_.ui().invalidate();
        done += dt;
        ++ran;
    }
    frontend_.present();
    Json reply = ok();
    // Can be less than planned when a tick leads to a quit.
    reply["ticks"] = ran;
    reply["time"] = round3(scene_.time());
    if (quit_requested()) reply["quit"] = true;
    return reply;
}

Json Automation::run_frames(const Json& c) {
    auto seconds = number_field(c, "seconds");
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds > 60) {
        return fail("\"seconds\" must be a number from 0 to 60");
    }
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(*seconds));
    // Kept so the reply can give the difference, since the frontend's counter runs on across
    // commands.
    const std::uint64_t presents = frontend_.presents();
    // Unlike advance, this uses the real frame loop against the steady clock, so the number of
    // frames depends on the machine.
    const int frames = frame_loop(
        frontend_, scene_,
        [&] { return !quit_requested() && std::chrono::steady_clock::now() < until; }, {});
    Json reply = ok();
    reply["frames"] = frames;
    reply["presents"] = frontend_.presents() - presents;
    reply["time"] = round3(scene_.time());
    return reply;
}

Json Automation::dump(const Json& c) {
    Json err;
    Object* o = object_at(scene_, c, err);
    if (!o) return err;
    int depth = -1;
    if (c.contains("depth")) {
        auto it = c.find("depth");
        // A fractional form such as 2.0 is refused, and the range is tested in 64 bits before the
        // narrowing cast.
        if (!it->is_number_integer() || it->get<std::int64_t>() < -1 ||
            it->get<std::int64_t>() > 1000) {
            return fail("\"depth\" must be a whole number from -1 (all) to 1000");
        }
        depth = static_cast<int>(it->get<std::int64_t>());
    }
    Json reply = ok();
    reply["object"] = dump_object(*o, depth);
    // The selection is that of the whole scene and may lie outside the dumped object.
    const Object* sel = scene_.selected();
    reply["selected"] = sel ? Json(sel->path()) : Json(nullptr);
    return reply;
}

Json Automation::prefs(const Json&) {
    engine::Prefs* p = scene_.platform().prefs;
    if (!p) return fail("this scene has no stored settings");
    // Made an object at once, so a store without entries gives {} and not null.
    Json all = Json::object();
    for (auto& e : p->entries()) {
        switch (e.kind) {
            case engine::Prefs::Entry::Kind::Int:
                all[e.key] = e.i;
                break;
            case engine::Prefs::Entry::Kind::Float:
                all[e.key] = e.f;
                break;
            case engine::Prefs::Entry::Kind::String:
                all[e.key] = e.s;
                break;
        }
    }
    Json reply = ok();
    reply["prefs"] = std::move(all);
    return reply;
}

Json Automation::screenshot(const Json& c) {
    auto file = string_field(c, "file");
    if (!file || file->empty()) return fail("\"file\" must name a PNG file");
    if (shots_.empty()) return fail("no folder for screenshots was given");
    // The comparison is case-sensitive: "a.PNG" is refused.
    if (std::filesystem::path(*file).extension() != ".png")
        return fail("\"file\" must end in .png");
    // Tested before the capture, so a name that leads out of the folder fails without drawing a
    // frame.
    auto inside = engine::path_inside(shots_, *file);
    if (!inside) return fail("\"file\" must be a relative name inside " + shots_.string());
    std::string why;
    const std::string png = frontend_.screenshot_png(&why);
    // An empty string is the failure signal; the reason is then in why.
    if (png.empty()) return fail(why);
    if (!engine::write_file_inside(shots_, *file, png, &why)) return fail(why);
    Json reply = ok();
    reply["file"] = inside->string();
    return reply;
}

Json Automation::resize(const Json& c) {
    // The lambda tests for a missing key before it reads the value, so the casts below run only on
    // whole numbers in range.
    auto w = c.find("width"), h = c.find("height");
    auto good = [&](Json::const_iterator it) {
        return it != c.end() && it->is_number_integer() && it->get<std::int64_t>() >= 1 &&
               it->get<std::int64_t>() <= 16384;
    };
    if (!good(w) || !good(h))
        return fail("\"width\" and \"height\" must be whole numbers from 1 to 16384");
    frontend_.resize(static_cast<int>(w->get<std::int64_t>()),
                     static_cast<int>(h->get<std::int64_t>()));
    // This is the logical size, which can differ from the width and height just asked for.
    engine::Vec2 s = frontend_.logical_size();
    Json reply = ok();
    reply["screen"] = Json::array({s.x, s.y});
    return reply;
}

Json Automation::layout_check(const Json& c) {
    Json err;
    Object* root = checked_root(scene_, c, err);
    if (!root) return err;
    Json found = layout_problems(scene_, frontend_.fonts(), *root);
    Json reply = ok();
    std::size_t problems = 0;
    for (auto& [kind, list] : found.items()) {
        // Counted before the move empties the list. Lists of 3 and 1 entries give 4 problems, with
        // each list under its own kind in the reply.
        problems += list.size();
        reply[kind] = std::move(list);
    }
    reply["problems"] = problems;
    return reply;
}

Json Automation::contrast_check(const Json& c) {
    Json err;
    Object* root = checked_root(scene_, c, err);
    if (!root) return err;
    Json found = contrast_problems(frontend_, *root);
    Json reply = ok();
    // Both sizes must be read before the arrays are moved out below.
    reply["problems"] = found["texts"].size() + found["icons"].size();
    reply["measured"] = found["measured"];
    reply["texts"] = std::move(found["texts"]);
    reply["icons"] = std::move(found["icons"]);
    return reply;
}

Json Automation::scroll(const Json& c) {
    Json err;
    Object* o = object_at(scene_, c, err);
    if (!o) return err;
    auto to = number_field(c, "to");
    if (!to || !std::isfinite(*to) || *to < 0 || *to > 1)
        return fail("\"to\" must be a number from 0 (bottom) to 1 (top)");
    auto* sr = o->get_component_in_parent<engine::ScrollRect>();
    if (!sr) return fail(o->path() + " is in no scroll view");
    if (!sr->object().active_in_hierarchy()) return fail(sr->object().path() + " is not active");
    // Position 1 is the top and 0 the bottom; the reply reads the value back, so it shows where
    // the view really ended up.
    sr->set_vertical_normalized_position(static_cast<float>(*to));
    frontend_.ui().invalidate();
    Json reply = ok();
    // Names the scroll view's own object, which may not be the one the command gave.
    reply["path"] = sr->object().path();
    reply["position"] = round3(sr->vertical_normalized_position());
    reply["overflow"] = round2(sr->overflow());
    return reply;
}

}  // namespace engine_sdl
