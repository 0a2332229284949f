// The big-win celebration, the coins that fly to the balance, the look of
// an empty balance and the wait of a bought prize behind an advertisement.
#include "scene/game_celebration.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "Tavrik.hpp"
#include "scene/kit/builders.hpp"
#include "scene/kit/clips.hpp"
#include "scene/kit/contrast.hpp"
#include "scene/sounds.hpp"

namespace app {

using engine::Object;
using engine::Ref;
using engine::Scene;
using engine::Vec2;
using namespace kit;

namespace {

Vec2 centre_of(const Object& o) {
    const engine::Rect r = o.world_rect();
    return {r.x + r.w * 0.5f, r.y + r.h * 0.5f};
}

// `o`, anchored at its parent's bottom-left, with its centre at world point `p`.
void centre_at(Object& o, Vec2 p) {
    const Object* parent = o.parent();
    const engine::Rect pr = parent ? parent->world_rect() : engine::Rect{};
    o.rect.anchor_min = o.rect.anchor_max = {0, 0};
    o.rect.pivot = {0.5f, 0.5f};
    o.rect.anchored_position = {p.x - pr.x, p.y - pr.y};
}

// A fixed scatter in [-1, 1] for coin `k`: no draws from the game's random
// numbers, which decide the spins.
float scatter(int k, int salt) {
    const unsigned h = static_cast<unsigned>(k * 2654435761u + salt * 40503u);
    return static_cast<float>((h >> 8) % 2001) / 1000.0f - 1.0f;
}

// Soft beams of light from the middle, `beams` of them, white to be tinted.
engine::ImageRGBA sun_rays(int size, int beams) {
    engine::ImageRGBA img(size, size);
    const float c = size * 0.5f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = x + 0.5f - c, dy = y + 0.5f - c;
            const float r = std::sqrt(dx * dx + dy * dy) / c;
            const float angle = std::atan2(dy, dx);
            const float beam = 0.5f + 0.5f * std::cos(angle * beams);
            const float falloff = clamp01(1 - r) * clamp01(r * 3);
            // Narrow beams with soft edges over a faint glow.
            const float a = (clamp01((beam - 0.6f) * 4) * 0.8f + 0.15f) * falloff;
            img.set(x, y, {255, 255, 255, static_cast<std::uint8_t>(std::lround(a * 255))});
        }
    }
    return img;
}

// The banner's title is large text: 3:1 on the main colour is enough.
Color title_ink(Color main) {
    return readable_ink(main, 3.1f);
}

constexpr int kCoinPool = 32;
constexpr float kCoinSize = 48;

}  // namespace

// ---- Coins in the air ----

void Coin_Flight::launch(Vec2 from, Vec2 to, int count, float spread, float flight) {
    object().set_active(true);
    const float now = t_;
    // Coins of an earlier launch still in the air keep their place in the pool.
    std::erase_if(flights_, [&](const Flight& f) { return f.start + f.length < now; });
    const int free_slots = static_cast<int>(coins.size()) - static_cast<int>(flights_.size());
    count = std::clamp(count, 0, std::max(0, free_slots));
    for (int k = 0; k < count; ++k) {
        const float at = count > 1 ? spread * k / (count - 1) : 0;
        const Vec2 start{from.x + 90 * scatter(k, 1), from.y + 40 * scatter(k, 2)};
        flights_.push_back({start, to, now + at, flight * (0.85f + 0.15f * scatter(k, 3)),
                            160 + 80 * scatter(k, 4)});
    }
}

void Coin_Flight::stop() {
    flights_.clear();
    for (auto& c : coins) {
        if (c) c->set_active(false);
    }
    object().set_active(false);
}

bool Coin_Flight::is_flying() const {
    for (const Flight& f : flights_) {
        if (t_ < f.start + f.length) return true;
    }
    return false;
}

void Coin_Flight::update(float dt) {
    t_ += dt;
    std::size_t used = 0;
    for (const Flight& f : flights_) {
        if (used >= coins.size()) break;
        Object* coin = coins[used].get();
        if (!coin) continue;
        const float p = (t_ - f.start) / f.length;
        const bool in_air = p >= 0 && p < 1;
        coin->set_active(in_air);
        ++used;
        if (!in_air) continue;
        // Out fast, then a curve down into the balance.
        const float e = ease_out_cubic(p);
        const Vec2 mid{(f.from.x + f.to.x) * 0.5f, std::max(f.from.y, f.to.y) + f.bend};
        const float a = 1 - e;
        const Vec2 at{a * a * f.from.x + 2 * a * e * mid.x + e * e * f.to.x,
                      a * a * f.from.y + 2 * a * e * mid.y + e * e * f.to.y};
        centre_at(*coin, at);
        const float scale = 1.1f - 0.4f * e;
        coin->rect.local_scale = {scale, scale, 1};
    }
    for (std::size_t k = used; k < coins.size(); ++k) {
        if (coins[k]) coins[k]->set_active(false);
    }
    if (!is_flying()) stop();
}

Coin_Flight& build_coin_flight(Scene& s, Object& screen) {
    Object& layer = add_child(s, screen, "coin_flight");
    layer.rect.stretch();
    auto& flight = layer.add_component<Coin_Flight>();
    const engine::SpritePtr coin = engine::make_emoji_sprite("flying_coin", "🪙");
    for (int k = 0; k < kCoinPool; ++k) {
        Object& c = add_child(s, layer, "coin");
        c.rect.size_delta = {kCoinSize, kCoinSize};
        auto& img = add_image(c, Color::white());
        img.sprite = coin;
        img.preserve_aspect = true;
        img.raycast_target = false;
        c.set_active(false);
        flight.coins.emplace_back(&c);
    }
    layer.set_active(false);
    return flight;
}

void Coins_Arrive::arrive() {
    Coin_Flight* f = flight.get();
    const Object* to = balance.get();
    const Object* screen = f ? f->object().parent() : nullptr;
    if (!f || !to || !screen) return;
    f->launch(centre_of(*screen), centre_of(*to), 12, 0.5f);
}

void Coins_Arrive::update(float) {
    const Object* p = panel.get();
    if (!p) return;
    const engine::Rect r = p->world_rect();
    Object& me = object();
    me.rect.size_delta = {r.w, r.h};
    // The prize, a little smaller than a line's, rises from below towards
    // the balance and leaves its number in sight.
    me.rect.local_scale = {0.75f, 0.75f, 1};
    centre_at(me, {r.x + r.w * 0.5f, r.y - 104});
}

Object& build_amount_effect_area(Scene& s, Object& screen, Coin_Flight& flight) {
    Object& area = add_child(s, screen, "amount_effect_area");
    auto& arrive = area.add_component<Coins_Arrive>();
    arrive.flight = &flight;
    arrive.panel = screen.find_child("stats/panel_amount");
    arrive.balance = screen.find_child("stats/panel_amount/icon_coin");
    arrive.update(0);
    return area;
}

void Play_When_Uncovered::update(float) {
    if (played_) return;
    const engine::AdNetwork* ads = platform().ads;
    if (ads && ads->covers_screen()) {
        if (Object* b = body.get(); b && b->active_self()) b->set_active(false);
        return;
    }
    played_ = true;
    if (Object* b = body.get()) b->set_active(true);
    if (auto* a = anim.get()) a->play(clip);
    if (Object* parent = object().parent()) {
        if (auto* arrive = parent->get_component<Coins_Arrive>()) arrive->arrive();
    }
}

// ---- The celebration ----

Win_Tier win_tier(std::int64_t win, std::int64_t bet) {
    if (bet < 1 || win < 10 * bet) return Win_Tier::none;
    if (win >= 50 * bet) return Win_Tier::mega;
    if (win >= 25 * bet) return Win_Tier::huge;
    return Win_Tier::big;
}

float celebration_length(Win_Tier tier) {
    switch (tier) {
        case Win_Tier::big:
            return 2.8f;
        case Win_Tier::huge:
            return 3.6f;
        case Win_Tier::mega:
            return 4.4f;
        case Win_Tier::none:
            break;
    }
    return 0;
}

namespace {

constexpr float kPopIn = 0.35f;
constexpr float kFadeOut = 0.3f;
// The meter reaches the win this long before the celebration ends.
constexpr float kHold = 0.9f;

}  // namespace

std::int64_t Win_Celebration::meter_at(std::int64_t win, float t, float length) {
    const float run = std::max(0.1f, length - kHold - kPopIn);
    const float p = clamp01((t - kPopIn * 0.5f) / run);
    if (p >= 1) return win;
    return static_cast<std::int64_t>(std::floor(static_cast<double>(win) * ease_out_cubic(p)));
}

void Win_Celebration::celebrate(std::int32_t win, std::int32_t bet) {
    const Win_Tier tier = win_tier(win, bet);
    if (tier == Win_Tier::none) return;
    tier_ = tier;
    win_ = win;
    t_ = 0;
    skip_at_ = -1;
    length_ = celebration_length(tier);
    playing_ = true;
    object().set_active(true);
    Games* g = games.get();
    Tavrik* hub = g ? g->tavrik.get() : nullptr;
    if (auto* title = txt_title.get()) {
        switch (tier) {
            case Win_Tier::big:
                title->text = hub ? hub->get_lang_text("win_big", "BIG WIN") : "BIG WIN";
                break;
            case Win_Tier::huge:
                title->text = hub ? hub->get_lang_text("win_huge", "HUGE WIN") : "HUGE WIN";
                break;
            default:
                title->text = hub ? hub->get_lang_text("win_mega", "MEGA WIN") : "MEGA WIN";
                break;
        }
    }
    if (auto* skip_text = txt_skip.get())
        skip_text->text = hub ? hub->get_lang_text("win_skip", "Tap to continue")
                              : std::string("Tap to continue");
    if (hub) paint(engine::to_color(hub->color_highlight));
    place_over_board();
    make_rays();
    if (auto* src = sound.get(); src && hub && hub->is_sound) src->play();
    if (Coin_Flight* f = flight.get(); f && banner && balance) {
        const int count = tier == Win_Tier::mega ? 30 : (tier == Win_Tier::huge ? 22 : 14);
        f->launch(centre_of(*banner), centre_of(*balance), count, length_ - kHold - kPopIn, 0.8f);
    }
    show_frame();
}

void Win_Celebration::make_rays() {
    if (auto* r = rays.get(); r && !r->sprite)
        r->sprite = picture_cache(scene()).get("win_rays", [] { return sun_rays(520, 16); });
}

void Win_Celebration::paint(Color main) {
    if (auto* r = ribbon.get()) r->color = main;
    if (auto* p = plate.get()) p->color = mix(kWindowPanel, main, 0.25f);
    if (auto* t = txt_title.get()) t->color = title_ink(main);
}

void Win_Celebration::place_over_board() {
    Object* b = banner.get();
    const Object* over = board.get();
    if (!b || !over) return;
    centre_at(*b, centre_of(*over));
}

void Win_Celebration::skip() {
    if (!playing_ || skip_at_ >= 0) return;
    // The meter shows the whole win at once, then the banner goes.
    skip_at_ = t_;
    if (Coin_Flight* f = flight.get()) f->stop();
    if (auto* src = sound.get()) src->stop();
}

void Win_Celebration::end() {
    playing_ = false;
    tier_ = Win_Tier::none;
    object().set_active(false);
}

void Win_Celebration::update(float dt) {
    if (!playing_) return;
    t_ += dt;
    if (const engine::Input* in = platform().input) {
        if (in->get_key_down("Space") || in->get_key_down("Return")) skip();
    }
    const float end_at = skip_at_ >= 0 ? skip_at_ + kFadeOut : length_;
    if (t_ >= end_at) {
        end();
        return;
    }
    show_frame();
}

void Win_Celebration::show_frame() {
    const float end_at = skip_at_ >= 0 ? skip_at_ + kFadeOut : length_;
    const float fade = clamp01((end_at - t_) / kFadeOut);
    const float in = clamp01(t_ / kPopIn);
    const float a = std::min(in, fade);
    if (auto* d = dim.get()) d->color.a = 0.7f * a;
    if (auto* r = rays.get()) {
        r->color.a = 0.45f * a;
        r->object().rect.rotation = -12.0f * t_;
    }
    // Bigger tiers stand taller.
    const float size = tier_ == Win_Tier::mega ? 1.1f : (tier_ == Win_Tier::huge ? 1.0f : 0.88f);
    const float pop = t_ < kPopIn ? 0.4f + 0.6f * ease_out_back(in) : 1.0f;
    const float beat = 1.0f + 0.03f * std::sin(2 * kPi * t_ * 1.5f);
    if (Object* b = banner.get()) {
        const float sc = size * pop * (skip_at_ >= 0 ? 1.0f : beat);
        b->rect.local_scale = {sc, sc, 1};
        for (auto* img : b->get_components_in_children<engine::Image>()) {
            if (img != rays.get()) img->color.a = a;
        }
    }
    if (auto* m = txt_meter.get()) {
        const std::int64_t shown = skip_at_ >= 0 ? win_ : meter_at(win_, t_, length_);
        m->text = std::to_string(shown);
        m->color.a = a;
    }
    if (auto* tt = txt_title.get()) tt->color.a = a;
    if (auto* sk = txt_skip.get()) sk->color.a = a * 0.9f;
}

Win_Celebration& build_win_celebration(Scene& s, Object& screen, Games& games,
                                       Slot_Manager& machine, Color main) {
    Object& layer = add_child(s, screen, "win_celebration");
    layer.rect.stretch();
    auto& show = layer.add_component<Win_Celebration>();
    show.games = &games;
    show.board = screen.find_child("board_area");
    show.balance = screen.find_child("stats/panel_amount/icon_coin");

    // The dim keeps presses from the screen below; over it, a tap anywhere
    // skips the celebration.
    Object& dim = add_child(s, layer, "dim");
    dim.rect.stretch();
    auto& dim_img = add_image(dim, {0.02f, 0.01f, 0.08f, 0}, 0, true);
    show.dim = &dim_img;
    Object& skip = add_child(s, layer, "btn_skip");
    skip.rect.stretch();
    add_image(skip, Color::clear(), 0, true);
    add_button(skip, nullptr, [c = Ref<Win_Celebration>(&show)] {
        if (c) c->skip();
    });

    Object& banner = add_child(s, layer, "banner");
    banner.rect.size_delta = {560, 300};
    show.banner = &banner;
    Object& rays = add_child(s, banner, "rays");
    rays.rect.place({0.5f, 0.5f}, {520, 520});
    auto& rays_img = add_image(rays, with_alpha(kGold, 0));
    rays_img.raycast_target = false;
    show.rays = &rays_img;
    // Seen only after a win: the rays are drawn after the first frame.
    in_second_frame(picture_cache(s), [c = Ref<Win_Celebration>(&show)] {
        if (c) c->make_rays();
    });

    Object& plate = add_child(s, banner, "plate");
    plate.rect.stretch();
    auto& plate_img = add_image(plate, mix(kWindowPanel, main, 0.25f), 36, false);
    plate_img.shadow = true;
    show.plate = &plate_img;
    Object& rim = add_child(s, plate, "rim");
    rim.rect.stretch(4, 4, 4, 4);
    auto& rim_img = add_image(rim, kGold, 32, false);
    rim_img.outline = 6;

    Object& ribbon = add_child(s, banner, "ribbon");
    place_full_width_band(ribbon, -32, -32, 28, 104);
    auto& ribbon_img = add_image(ribbon, main, 20, false);
    ribbon_img.shadow = true;
    show.ribbon = &ribbon_img;
    Object& title = add_child(s, ribbon, "txt_title");
    title.rect.stretch(24, 4, 24, 4);
    auto& title_text =
        add_label(title, "BIG WIN", {64, true, TextAlign::MiddleCenter, title_ink(main)});
    title_text.wrap = false;
    title_text.min_font_size = 32;
    show.txt_title = &title_text;

    Object& meter = add_child(s, banner, "txt_meter");
    place_full_width_band(meter, 40, 40, 140, 96);
    auto& meter_text = add_number_label(meter, "0", {80, true, TextAlign::MiddleCenter, kGold});
    show.txt_meter = &meter_text;

    Object& hint = add_child(s, banner, "txt_skip");
    place_full_width_band(hint, 32, 32, 240, 40);
    auto& hint_text = add_label(hint, "", {kBodyFont, false, TextAlign::MiddleCenter, kTextDim});
    hint_text.wrap = false;
    hint_text.min_font_size = 18;
    show.txt_skip = &hint_text;

    auto& src = layer.add_component<engine::AudioSource>();
    src.clip = synth_big_win();
    show.sound = &src;
    layer.set_active(false);

    machine.act_win_evaluated = [c = Ref<Win_Celebration>(&show)](std::int32_t win,
                                                                  std::int32_t bet) {
        if (c) c->celebrate(win, bet);
    };
    games.act_check_covered = [c = Ref<Win_Celebration>(&show)] { return c && c->is_playing(); };
    return show;
}

// ---- Out of coins ----

void Out_Of_Coins_Look::update(float dt) {
    const Slot_Manager* m = machine.get();
    if (!m) return;
    const bool broke = m->get_amount_shown() < 1;
    if (broke != warning_) {
        warning_ = broke;
        t_ = 0;
        if (auto* a = amount.get()) a->color = broke ? kWarning : normal;
        if (auto* g = plus_glow.get()) g->object().set_active(broke);
        if (Object* p = plus.get(); p && !broke) p->rect.local_scale = {1, 1, 1};
    }
    if (!broke) return;
    // 20 steps a second, like the board's idle glow.
    t_ += dt;
    const float stepped = std::floor(t_ * 20) / 20;
    const float w = 0.5f + 0.5f * std::sin(2 * kPi * stepped / 1.1f);
    if (Object* p = plus.get()) {
        const float sc = 1.0f + 0.16f * w;
        p->rect.local_scale = {sc, sc, 1};
    }
    if (auto* g = plus_glow.get()) {
        g->color.a = 0.35f + 0.5f * w;
        const float sc = 1.0f + 0.35f * w;
        g->object().rect.local_scale = {sc, sc, 1};
    }
}

void build_out_of_coins_look(Scene& s, Object& screen, Slot_Manager& machine) {
    Object* panel = screen.find_child("stats/panel_amount");
    Object* plus = panel ? panel->find_child("btn_shop_coin") : nullptr;
    if (!panel || !plus) return;
    // A gold halo behind the "+", drawn before it.
    Object& glow = add_child(s, *panel, "plus_glow");
    glow.rect = plus->rect;
    glow.rect.size_delta = {72, 72};
    auto& glow_img = add_image(glow, with_alpha(kGold, 0.6f), 36, false);
    glow.set_sibling_index(plus->sibling_index());
    glow.set_active(false);
    auto& look = panel->add_component<Out_Of_Coins_Look>();
    look.machine = &machine;
    look.amount = machine.txt_amount;
    look.normal = machine.txt_amount ? machine.txt_amount->color : kGold;
    look.plus = plus;
    look.plus_glow = &glow_img;
}

}  // namespace app
