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
#include "engine_sdl/contrast_check.hpp"
#include "engine_sdl/frame.hpp"

namespace engine_sdl {

using engine::Json;
using engine::Object;

namespace {

Json fail(std::string why) {
    return Json{{"ok", false}, {"error", std::move(why)}};
}
Json ok() {
    return Json{{"ok", true}};
}

double round2(double v) {
    return std::round(v * 100) / 100;
}
double round3(double v) {
    return std::round(v * 1000) / 1000;
}

Json rect_json(const engine::Rect& r) {
    return Json::array({round2(r.x), round2(r.y), round2(r.w), round2(r.h)});
}

Json color_json(const engine::Color& c) {
    return Json::array({round3(c.r), round3(c.g), round3(c.b), round3(c.a)});
}

const char* state_name(engine::Button::State s) {
    switch (s) {
        case engine::Button::State::Normal:
            return "Normal";
        case engine::Button::State::Highlighted:
            return "Highlighted";
        case engine::Button::State::Pressed:
            return "Pressed";
        case engine::Button::State::Selected:
            return "Selected";
        case engine::Button::State::Disabled:
            return "Disabled";
    }
    return "Normal";
}

const char* content_name(engine::InputField::ContentType t) {
    switch (t) {
        case engine::InputField::ContentType::Standard:
            return "Standard";
        case engine::InputField::ContentType::IntegerNumber:
            return "IntegerNumber";
        case engine::InputField::ContentType::EmailAddress:
            return "EmailAddress";
        case engine::InputField::ContentType::Password:
            return "Password";
    }
    return "Standard";
}

Json dump_at(const Object& o, const engine::Rect& r, int depth) {
    Json j{{"name", o.name},
           {"path", o.path()},
           {"active", o.active_self()},
           {"visible", o.active_in_hierarchy()},
           {"rect", rect_json(r)}};
    // Keyboard and gamepad focus.
    if (o.scene() && o.scene()->selected() == &o) j["selected"] = true;
    for (auto& c : o.components()) {
        const engine::Component* comp = c.get();
        if (auto* t = engine::component_as<engine::Text>(comp)) {
            j["text"] = {{"text", t->text},
                         {"font_size", t->font_size},
                         {"color", color_json(t->color)},
                         {"enabled", t->enabled}};
        } else if (auto* img = engine::component_as<engine::Image>(comp)) {
            Json sprite = nullptr;
            if (img->sprite) sprite = img->sprite->name;
            j["image"] = {
                {"sprite", sprite}, {"color", color_json(img->color)}, {"enabled", img->enabled}};
            if (img->sprite && !img->sprite->emoji.empty())
                j["image"]["emoji"] = img->sprite->emoji;
        } else if (auto* raw = engine::component_as<engine::RawImage>(comp)) {
            j["raw_image"] = {{"has_texture", raw->texture != nullptr},
                              {"color", color_json(raw->color)}};
        } else if (auto* b = engine::component_as<engine::Button>(comp)) {
            j["button"] = {{"interactable", b->interactable},
                           {"enabled", b->enabled},
                           {"state", state_name(b->state)},
                           {"tint", color_json(b->current_tint())}};
        } else if (auto* in = engine::component_as<engine::InputField>(comp)) {
            j["input"] = {{"text", in->display_text()},
                          {"content", content_name(in->content_type)},
                          {"focused", in->focused},
                          {"interactable", in->interactable}};
        } else if (auto* s = engine::component_as<engine::Slider>(comp)) {
            j["slider"] = {{"value", s->value()},
                           {"min", s->min_value},
                           {"max", s->max_value},
                           {"interactable", s->interactable}};
        } else if (auto* d = engine::component_as<engine::Dropdown>(comp)) {
            Json opts = Json::array();
            for (auto& opt : d->options) opts.push_back(opt.text);
            j["dropdown"] = {{"value", d->value()},
                             {"options", opts},
                             {"expanded", d->expanded},
                             {"interactable", d->interactable}};
        } else if (auto* sr = engine::component_as<engine::ScrollRect>(comp)) {
            j["scroll"] = {{"position", round3(sr->vertical_normalized_position())}};
        } else if (auto* a = dynamic_cast<const engine::AudioSource*>(comp)) {
            // An object may carry several players: each in component order.
            if (!j.contains("audio")) j["audio"] = Json::array();
            j["audio"].push_back({{"clip", a->clip ? Json(a->clip->name) : Json(nullptr)},
                                  {"playing", a->is_playing()},
                                  {"loop", a->loop}});
        }
    }
    if (depth != 0 && o.child_count() > 0) {
        auto rects = engine::child_rects(o, r);
        Json kids = Json::array();
        for (std::size_t i = 0; i < o.child_count(); ++i) {
            kids.push_back(dump_at(*o.child(i), rects[i], depth < 0 ? -1 : depth - 1));
        }
        j["children"] = std::move(kids);
    }
    return j;
}

std::optional<std::string> string_field(const Json& c, const char* key) {
    auto it = c.find(key);
    if (it == c.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<double> number_field(const Json& c, const char* key) {
    auto it = c.find(key);
    if (it == c.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// "name[n]" as its name and n; n is -1 for a plain name.
std::pair<std::string_view, long> split_index(std::string_view part) {
    if (part.size() < 4 || part.back() != ']') return {part, -1};
    const auto open = part.rfind('[');
    if (open == std::string_view::npos || open == 0 || open + 2 > part.size() - 1)
        return {part, -1};
    long n = 0;
    for (char ch : part.substr(open + 1, part.size() - open - 2)) {
        if (ch < '0' || ch > '9' || n > 1000000) return {part, -1};
        n = n * 10 + (ch - '0');
    }
    return {part.substr(0, open), n};
}

// The children of `list` that `part` names, in the order to try them.
std::vector<Object*> matches(const std::vector<engine::ObjectPtr>& list, std::string_view part) {
    std::vector<Object*> out;
    for (auto& o : list) {
        if (!o->destroyed() && o->name == part) out.push_back(o.get());
    }
    auto [name, n] = split_index(part);
    if (n < 0) return out;
    long seen = 0;
    for (auto& o : list) {
        if (o->destroyed() || o->name != name) continue;
        if (seen++ == n) {
            out.push_back(o.get());
            break;
        }
    }
    return out;
}

Object* resolve(const std::vector<engine::ObjectPtr>& list, std::string_view path) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    for (Object* o : matches(list, part)) {
        if (slash == std::string_view::npos) return o;
        if (Object* found = resolve(o->children(), path.substr(slash + 1))) return found;
    }
    return nullptr;
}

// The object at the command's "path", or why there is none.
Object* object_at(const engine::Scene& scene, const Json& c, Json& error) {
    auto path = string_field(c, "path");
    if (!path || path->empty()) {
        error = fail("\"path\" must be an object path such as \"Canvas/panel/button\"");
        return nullptr;
    }
    Object* o = object_at_path(scene, *path);
    if (!o) error = fail("no object at " + *path);
    return o;
}

bool has_button_above(const Frame& f, int i) {
    for (; i >= 0; i = f.items[i].parent) {
        auto* b = f.items[i].object->get_component<engine::Button>();
        if (b && b->enabled) return true;
    }
    return false;
}

}  // namespace

std::optional<engine::Rect> text_ink_bounds(Fonts& fonts, const FrameItem& it,
                                            const engine::Text& t) {
    const TextLayout l = layout_text(fonts, t.text, style_of(t), {it.rect.w, it.rect.h}, 1);
    if (l.lines.empty()) return std::nullopt;
    float w = 0;
    for (const TextLine& line : l.lines) w = std::max(w, line.width);
    if (w <= 0) return std::nullopt;
    const engine::Rect& rc = it.rect;
    const float block = std::max(l.height, l.line_height);
    const int a = static_cast<int>(t.align);
    const int col = a % 3, row = a / 3;
    const float top = row == 0   ? rc.y + rc.h
                      : row == 1 ? rc.y + (rc.h + block) * 0.5f
                                 : rc.y + block;
    const float x = col == 0 ? rc.x : col == 1 ? rc.x + (rc.w - w) * 0.5f : rc.x + rc.w - w;
    auto c = screen_corners(it.xform, {x, top - block, w, block});
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (auto& p : c) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return engine::Rect{x0, y0, x1 - x0, y1 - y0};
}

Object* object_at_path(const engine::Scene& scene, std::string_view path) {
    if (path.empty()) return nullptr;
    return resolve(scene.roots(), path);
}

Json dump_object(const Object& obj, int depth) {
    return dump_at(obj, obj.world_rect(), depth);
}

namespace {

// An image that paints something: a picture, or a colour that shows.
const engine::Image* drawn_image(const Object& o) {
    auto* img = o.get_component<engine::Image>();
    if (!img || !img->enabled) return nullptr;
    return img->color.a > 0.05f ? img : nullptr;
}

// The item a text is read inside: the nearest of itself and its parents
// that is a button or paints a face; -1 for none (then the screen).
int box_of(const Frame& f, int i) {
    for (; i >= 0; i = f.items[i].parent) {
        const Object& o = *f.items[i].object;
        auto* b = o.get_component<engine::Button>();
        if ((b && b->enabled) || drawn_image(o)) return i;
    }
    return -1;
}

bool inside(const engine::Rect& r, const engine::Rect& area, float slack) {
    return r.x >= area.x - slack && r.y >= area.y - slack && r.x + r.w <= area.x + area.w + slack &&
           r.y + r.h <= area.y + area.h + slack;
}

}  // namespace

Json layout_problems(const engine::Scene& scene, Fonts& fonts, const Object& root) {
    Json texts = Json::array(), overlaps = Json::array(), offscreen = Json::array(),
         crowded = Json::array(), overflows = Json::array();
    auto result = [&] {
        return Json{{"texts", texts},
                    {"overlaps", overlaps},
                    {"offscreen", offscreen},
                    {"crowded", crowded},
                    {"overflows", overflows}};
    };
    Frame f = build_frame(scene);
    const FrameItem* top = f.find(&root);
    if (!top) return result();
    // Windows live on their top-level object (a canvas that leaves room for
    // a banner is smaller than the screen), and never beyond the screen.
    engine::Rect screen{0, 0, f.screen.x, f.screen.y};
    {
        const Object* outer = &root;
        while (outer->parent()) outer = outer->parent();
        if (const FrameItem* o = f.find(outer))
            if (auto both = intersect(screen_bounds(*o), screen)) screen = *both;
    }
    // Half a unit of rounding is not outside.
    auto outside = [&](const engine::Rect& r) { return !inside(r, screen, 0.5f); };
    int first = static_cast<int>(top - f.items.data()), last = top->end;

    struct Shown {
        int index;
        engine::Rect bounds;
    };
    std::vector<Shown> buttons, inks;
    for (int i = first; i < last; ++i) {
        const FrameItem& it = f.items[i];
        engine::Rect b = screen_bounds(it);
        std::optional<engine::Rect> seen = it.clip ? intersect(b, *it.clip) : std::optional(b);
        if (!seen) continue;  // scrolled out of view
        bool reported = false;
        auto report_outside = [&](const engine::Rect& r) {
            if (reported || !outside(r)) return;
            offscreen.push_back({{"path", it.object->path()}, {"rect", rect_json(r)}});
            reported = true;
        };
        for (auto& c : it.object->components()) {
            if (!c->enabled) continue;
            const engine::Component* comp = c.get();
            const bool control = engine::component_as<engine::Button>(comp) ||
                                 engine::component_as<engine::InputField>(comp) ||
                                 engine::component_as<engine::Slider>(comp) ||
                                 engine::component_as<engine::Dropdown>(comp);
            // A panel that takes presses is a window's face or a control's.
            auto* img = engine::component_as<engine::Image>(comp);
            const bool face = img && img->raycast_target && img->color.a > 0.05f;
            if (control || face) report_outside(*seen);
            if (auto* t = engine::component_as<engine::Text>(comp); t && !t->text.empty()) {
                TextLayout l = layout_text(fonts, t->text, style_of(*t), {it.rect.w, it.rect.h}, 1);
                if (!l.fits) {
                    texts.push_back(
                        {{"path", it.object->path()},
                         {"text", t->text},
                         {"font_size", l.size},
                         {"needed", Json::array({round2(l.width), round2(l.height)})},
                         {"rect", Json::array({round2(it.rect.w), round2(it.rect.h)})}});
                }
                auto ink = text_ink_bounds(fonts, it, *t);
                if (!ink) continue;
                std::optional<engine::Rect> shown = it.clip ? intersect(*ink, *it.clip) : ink;
                if (!shown) continue;
                report_outside(*shown);
                inks.push_back({i, *shown});
                // A label reads inside its button or its face; a unit of
                // antialiasing is not outside.
                const int box = box_of(f, i);
                if (box >= 0) {
                    const engine::Rect area = screen_bounds(f.items[box]);
                    if (!inside(*shown, area, 1)) {
                        overflows.push_back({{"path", it.object->path()},
                                             {"text", t->text},
                                             {"ink", rect_json(*shown)},
                                             {"box", f.items[box].object->path()},
                                             {"box_rect", rect_json(area)}});
                    }
                }
            } else if (engine::component_as<engine::Button>(comp)) {
                buttons.push_back({i, *seen});
            }
        }
    }
    // Covered: something above it at its centre takes presses and is no button.
    auto covered = [&](const Shown& s) {
        engine::Vec2 centre{s.bounds.x + s.bounds.w * 0.5f, s.bounds.y + s.bounds.h * 0.5f};
        for (int i = static_cast<int>(f.items.size()) - 1; i >= f.items[s.index].end; --i) {
            const FrameItem& it = f.items[i];
            if (is_raycast_target(*it.object) && item_contains(it, centre) &&
                !has_button_above(f, i)) {
                return true;
            }
        }
        return false;
    };
    for (std::size_t a = 0; a < buttons.size(); ++a) {
        for (std::size_t b = a + 1; b < buttons.size(); ++b) {
            const Shown& x = buttons[a];
            const Shown& y = buttons[b];
            if (y.index < f.items[x.index].end) continue;  // one inside the other
            auto both = intersect(x.bounds, y.bounds);
            if (!both || both->w < 1 || both->h < 1) continue;
            if (covered(x) || covered(y)) continue;
            overlaps.push_back({{"a", f.items[x.index].object->path()},
                                {"b", f.items[y.index].object->path()},
                                {"area", round2(both->w * both->h)}});
        }
    }
    // Hidden: a face drawn later lies over its middle (a dialog over the screen).
    auto hidden = [&](const Shown& s) {
        engine::Vec2 centre{s.bounds.x + s.bounds.w * 0.5f, s.bounds.y + s.bounds.h * 0.5f};
        for (int i = static_cast<int>(f.items.size()) - 1; i >= f.items[s.index].end; --i) {
            const FrameItem& it = f.items[i];
            const engine::Image* img = drawn_image(*it.object);
            if (img && img->color.a >= 0.5f && item_contains(it, centre)) return true;
        }
        return false;
    };
    // Two texts whose lines run into each other read as one; two pixels of
    // touching ascenders do not count.
    for (std::size_t a = 0; a < inks.size(); ++a) {
        for (std::size_t b = a + 1; b < inks.size(); ++b) {
            const Shown& x = inks[a];
            const Shown& y = inks[b];
            if (y.index < f.items[x.index].end) continue;
            auto both = intersect(x.bounds, y.bounds);
            if (!both || both->w < 2 || both->h < 2) continue;
            if (hidden(x) || hidden(y)) continue;
            crowded.push_back({{"a", f.items[x.index].object->path()},
                               {"b", f.items[y.index].object->path()},
                               {"area", round2(both->w * both->h)}});
        }
    }
    return result();
}

Automation::Automation(engine::Scene& scene, Frontend& frontend,
                       std::filesystem::path screenshot_dir)
    : scene_(scene), frontend_(frontend), shots_(std::move(screenshot_dir)) {}

std::string Automation::handle(std::string_view line) {
    Json c = engine::parse_json(line);
    Json reply;
    if (c.is_null()) {
        reply = fail("bad JSON: each line must be one command object");
    } else {
        reply = execute(c);
        if (c.is_object() && c.contains("id")) reply["id"] = c["id"];
    }
    return engine::dump_json(reply);
}

Json Automation::execute(const Json& c) {
    if (!c.is_object()) return fail("a command must be a JSON object");
    auto cmd = string_field(c, "cmd");
    if (!cmd) return fail("\"cmd\" must name a command");
    try {
        if (*cmd == "tap") return tap(c);
        if (*cmd == "click") return click(c);
        if (*cmd == "type") return type(c);
        if (*cmd == "key") return key(c);
        if (*cmd == "advance") return advance(c);
        if (*cmd == "settle") return settle(c);
        if (*cmd == "dump") return dump(c);
        if (*cmd == "prefs") return prefs(c);
        if (*cmd == "screenshot") return screenshot(c);
        if (*cmd == "resize") return resize(c);
        if (*cmd == "layout_check") return layout_check(c);
        if (*cmd == "contrast_check") return contrast_check(c);
        if (*cmd == "links") {
            Json r = ok();
            r["links"] = links_;
            return r;
        }
        if (*cmd == "scroll") return scroll(c);
        if (*cmd == "quit") {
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
    while (!quit_requested() && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        out << handle(line) << '\n' << std::flush;
    }
}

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
    reply["hit"] = hit ? Json(hit->path()) : Json(nullptr);
    ui.pointer_down(p, true);
    ui.pointer_up(p, true);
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
    ui.focus(field);
    ui.text(*text);
    if (auto it = c.find("submit"); it != c.end() && it->is_boolean() && it->get<bool>())
        ui.key("Return");
    Json reply = ok();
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
        scene_.tick(1.0f / 60);
        frontend_.ui().invalidate();
        ++ran;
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
    double n = std::ceil(*seconds / step - 1e-9);
    if (n > kMaxTicks)
        return fail("too many steps: at most " + std::to_string(kMaxTicks) + " per advance");
    int ticks = static_cast<int>(n);
    double done = 0;
    int ran = 0;
    for (int i = 0; i < ticks && !quit_requested(); ++i) {
        double dt = i + 1 == ticks ? *seconds - done : step;
        scene_.tick(static_cast<float>(dt));
        frontend_.ui().invalidate();
        done += dt;
        ++ran;
    }
    frontend_.present();
    Json reply = ok();
    reply["ticks"] = ran;
    reply["time"] = round3(scene_.time());
    if (quit_requested()) reply["quit"] = true;
    return reply;
}

Json Automation::dump(const Json& c) {
    Json err;
    Object* o = object_at(scene_, c, err);
    if (!o) return err;
    int depth = -1;
    if (c.contains("depth")) {
        auto it = c.find("depth");
        if (!it->is_number_integer() || it->get<std::int64_t>() < -1 ||
            it->get<std::int64_t>() > 1000) {
            return fail("\"depth\" must be a whole number from -1 (all) to 1000");
        }
        depth = static_cast<int>(it->get<std::int64_t>());
    }
    Json reply = ok();
    reply["object"] = dump_object(*o, depth);
    const Object* sel = scene_.selected();
    reply["selected"] = sel ? Json(sel->path()) : Json(nullptr);
    return reply;
}

Json Automation::prefs(const Json&) {
    engine::Prefs* p = scene_.platform().prefs;
    if (!p) return fail("this scene has no stored settings");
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
    if (std::filesystem::path(*file).extension() != ".png")
        return fail("\"file\" must end in .png");
    auto inside = engine::path_inside(shots_, *file);
    if (!inside) return fail("\"file\" must be a relative name inside " + shots_.string());
    std::string why;
    const std::string png = frontend_.screenshot_png(&why);
    if (png.empty()) return fail(why);
    if (!engine::write_file_inside(shots_, *file, png, &why)) return fail(why);
    Json reply = ok();
    reply["file"] = inside->string();
    return reply;
}

Json Automation::resize(const Json& c) {
    auto w = c.find("width"), h = c.find("height");
    auto good = [&](Json::const_iterator it) {
        return it != c.end() && it->is_number_integer() && it->get<std::int64_t>() >= 1 &&
               it->get<std::int64_t>() <= 16384;
    };
    if (!good(w) || !good(h))
        return fail("\"width\" and \"height\" must be whole numbers from 1 to 16384");
    frontend_.resize(static_cast<int>(w->get<std::int64_t>()),
                     static_cast<int>(h->get<std::int64_t>()));
    engine::Vec2 s = frontend_.logical_size();
    Json reply = ok();
    reply["screen"] = Json::array({s.x, s.y});
    return reply;
}

Json Automation::layout_check(const Json& c) {
    Object* root = nullptr;
    if (c.contains("path")) {
        Json err;
        root = object_at(scene_, c, err);
        if (!root) return err;
    } else {
        root = scene_.find_path("Canvas");
        if (!root) return fail("no object at Canvas; give a \"path\"");
    }
    if (!root->active_in_hierarchy()) return fail(root->path() + " is not active");
    Json found = layout_problems(scene_, frontend_.fonts(), *root);
    Json reply = ok();
    std::size_t problems = 0;
    for (auto& [kind, list] : found.items()) {
        problems += list.size();
        reply[kind] = std::move(list);
    }
    reply["problems"] = problems;
    return reply;
}

Json Automation::contrast_check(const Json& c) {
    Object* root = nullptr;
    if (c.contains("path")) {
        Json err;
        root = object_at(scene_, c, err);
        if (!root) return err;
    } else {
        root = scene_.find_path("Canvas");
        if (!root) return fail("no object at Canvas; give a \"path\"");
    }
    if (!root->active_in_hierarchy()) return fail(root->path() + " is not active");
    Json found = contrast_problems(frontend_, *root);
    Json reply = ok();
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
    sr->set_vertical_normalized_position(static_cast<float>(*to));
    frontend_.ui().invalidate();
    Json reply = ok();
    reply["path"] = sr->object().path();
    reply["position"] = round3(sr->vertical_normalized_position());
    reply["overflow"] = round2(sr->overflow());
    return reply;
}

}  // namespace engine_sdl
