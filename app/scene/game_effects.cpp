// What moves on the game screen as a whole: the intro, the idle glow, the
// pulse of a shown line, the prize that floats up from a win, and the
// desktop keys.
#include <cmath>

#include "Effect_prize.hpp"
#include "scene/game_celebration.hpp"
#include "scene/game_screen_parts.hpp"
#include "scene/kit/builders.hpp"
#include "scene/kit/clips.hpp"

namespace app {

using engine::Object;
using engine::Ref;
using engine::Scene;
using namespace kit;

engine::Template effect_prize_template() {
    return [](Scene& s) {
        auto root = s.make_object("effect_prize");
        root->rect.place({0.5f, 0.5f}, {320, 208});
        auto& effect = root->add_component<Effect_prize>();
        auto& anim = root->add_component<engine::Animator>();
        Object& body = add_child(s, *root, "body");
        body.rect.stretch();
        Object& icon = add_child(s, body, "img_icon");
        icon.rect.place({0.5f, 1}, {112, 112}, {0, 0}, {0.5f, 1});
        auto& icon_img = add_image(icon, Color::white());
        icon_img.preserve_aspect = true;
        effect.img_icon = &icon_img;
        Object& pill = add_child(s, body, "pill");
        pill.rect.place({0.5f, 0}, {224, 80}, {0, 8}, {0.5f, 0});
        auto& pill_img = add_image(pill, {0.06f, 0.04f, 0.16f, 0.8f}, 40);
        pill_img.shadow = true;
        Object& msg = add_child(s, pill, "txt_msg");
        msg.rect.stretch(12, 4, 12, 4);
        auto& txt = add_number_label(msg, "", {48, true, TextAlign::MiddleCenter, kGold});
        effect.txt_msg = &txt;

        // It rises a little over the cells it celebrates, and stays on the board.
        constexpr float kLength = 1.5f, kRise = 64;
        Ref<Object> body_ref(&body);
        Ref<engine::Image> icon_ref(&icon_img), pill_ref(&pill_img);
        Ref<engine::Text> txt_ref(&txt);
        anim.add_clip(make_clip(
            "effect_prize_float", kLength, false,
            [=](Object&, float t) {
                const float p = clamp01(t / kLength);
                const float pop = p < 0.15f ? 0.6f + 0.5f * ease_out_back(p / 0.15f) : 1.1f;
                const float scale = p < 0.15f ? pop : 1.0f + 0.1f * clamp01(1 - (p - 0.15f) / 0.1f);
                const float a = p < 0.7f ? 1.0f : 1.0f - (p - 0.7f) / 0.3f;
                if (auto* b = body_ref.get()) {
                    b->rect.anchored_position = {0, kRise * ease_out_cubic(p)};
                    b->rect.local_scale = {scale, scale, 1};
                }
                set_alpha(icon_ref, a);
                set_alpha(pill_ref, 0.8f * a);
                if (auto* tx = txt_ref.get()) tx->color.a = a;
            },
            [e = Ref<Effect_prize>(&effect)] {
                if (e) e->stop_ani();
            }));
        // Bought coins granted behind an advertisement show once it closes.
        auto& wait = root->add_component<Play_When_Uncovered>();
        wait.anim = &anim;
        wait.body = &body;
        wait.clip = "effect_prize_float";
        return root;
    };
}

void add_screen_clips(engine::Animator& anim, Ref<Object> motion, Ref<engine::Image> glow,
                      Ref<engine::Image> fade, Game_Ani* game_ani, Color main) {
    const float base_glow = 0.2f;
    auto rest = [=] {
        if (auto* m = motion.get()) {
            m->rect.anchored_position = {0, 0};
            m->rect.local_scale = {1, 1, 1};
        }
        if (auto* f = fade.get()) f->object().set_active(false);
    };
    constexpr float kIntro = 0.9f;
    anim.add_clip(make_clip(
        "game_ain_load", kIntro, false,
        [=](Object&, float t) {
            const float p = clamp01(t / kIntro);
            if (auto* m = motion.get()) {
                m->rect.anchored_position = {0, 120 * (1 - ease_out_back(p))};
            }
            if (auto* f = fade.get()) {
                const float a = 1 - clamp01(t / 0.55f);
                f->color.a = a;
                f->object().set_active(a > 0);
            }
            set_alpha(glow, base_glow * p);
        },
        [a = Ref<Game_Ani>(game_ani)] {
            if (a) a->stop_anim();
        }));
    // The idle glow breathes slowly: 20 steps a second look as smooth as 60
    // and leave two frames in three with nothing to draw.
    constexpr float kIdleSteps = 20;
    anim.add_clip(make_clip("game_ain", 2.4f, true, [=](Object&, float t) {
        rest();
        const float stepped = std::floor(t * kIdleSteps) / kIdleSteps;
        set_alpha(glow, base_glow + 0.1f * std::sin(2 * kPi * stepped / 2.4f));
    }));
    // The pulse of a shown line goes back to rest without touching the lines,
    // which stay lit until the next spin.
    constexpr float kPulse = 0.5f;
    Ref<engine::Animator> self(&anim);
    anim.add_clip(make_clip(
        "game_ain_check_line", kPulse, false,
        [=](Object&, float t) {
            rest();
            const float w = std::sin(kPi * clamp01(t / kPulse));
            if (auto* g = glow.get()) {
                g->color = with_alpha(mix(main, Color::white(), 0.3f * w), base_glow + 0.7f * w);
                g->object().rect.local_scale = {1 + 0.025f * w, 1 + 0.025f * w, 1};
            }
        },
        [self] {
            if (self) self->play("game_ain");
        }));
}

void Game_Keys::update(float) {
    const engine::Input* input = platform().input;
    Games* g = games.get();
    if (!input || !g || g->is_screen_covered()) return;
    // A gamepad's mapping owns the keys ("A" is its b key by default).
    if (g->tavrik && g->tavrik->type_control != TypeControl::None) return;
    if (input->get_key_down("Space")) g->btn_spin();
    if (input->get_key_down("A")) g->btn_spin_auto();
}

}  // namespace app
