// The house network's full-screen advertisement: a countdown, the creative,
// and a close button that an interstitial offers only once the countdown
// has run out (a rewarded one lets the player skip, without the reward).
#include "scene/ad_views.hpp"
#include "scene/kit/builders.hpp"

namespace app {

using engine::Object;
using engine::Scene;
using namespace kit;

engine::Template ad_fullscreen_template() {
    return [](Scene& s) {
        auto root = s.make_object("ad_fullscreen");
        root->rect.stretch();
        add_image(*root, kBackground, 0, true);
        Object& glow = add_child(s, *root, "glow");
        glow.rect.stretch();
        add_image(glow, Color::white()).sprite = picture_cache(s).get("ad_glow", [] {
            return vertical_gradient(8, 256, kBackgroundGlow, with_alpha(kBackground, 0));
        });

        Object& badge = add_child(s, *root, "txt_badge");
        place_from_top_left(badge, 24, 24, 240, 48);
        add_label(badge, "Advertisement", {kBodyFont, true, TextAlign::MiddleLeft, kTextDim});

        Object& count = add_child(s, *root, "txt_countdown");
        count.rect.place({1, 1}, {240, 48}, {-112, -24}, {1, 1});
        add_label(count, "", {kBodyFont, true, TextAlign::MiddleRight, kGold});

        Object& close =
            add_round_button(s, *root, "btn_close_ad", kSecondaryButton, 72, "✕", false, {});
        close.rect.place({1, 1}, {72, 72}, {-24, -12}, {1, 1});

        Object& bar = add_child(s, *root, "progress");
        bar.rect.anchor_min = {0, 1};
        bar.rect.anchor_max = {1, 1};
        bar.rect.pivot = {0.5f, 1};
        bar.rect.size_delta = {-48, 12};
        bar.rect.anchored_position = {0, -104};
        auto& slider = bar.add_component<engine::Slider>();
        slider.interactable = false;
        slider.fill_color = kGold;
        slider.handle_color = {0, 0, 0, 0};

        // Below the countdown bar in landscape too.
        Object& card = add_child(s, *root, "card");
        card.rect.place({0.5f, 0.5f}, {560, 536}, {0, -40});
        add_panel_background(card, {32, kWindowPanel, true});
        Object& icon = add_child(s, card, "icon");
        place_from_top_left(icon, 192, 24, 176, 176);
        auto& icon_img = add_image(icon, Color::white());
        icon_img.preserve_aspect = true;
        Object& title = add_child(s, card, "txt_title");
        place_full_width_band(title, 32, 32, 208, 56);
        add_label(title, "", {40, true, TextAlign::MiddleCenter, kText}).min_font_size = kTitleFont;
        Object& text = add_child(s, card, "txt_text");
        place_full_width_band(text, 40, 40, 268, 104);
        add_label(text, "", {kDialogFont, false, TextAlign::UpperCenter, kTextDim});
        Object& note = add_child(s, card, "txt_reward_note");
        place_full_width_band(note, 24, 24, 376, 40);
        add_label(note, "", {kBodyFont, true, TextAlign::MiddleCenter, kGold});
        Text_Button more = add_text_button(s, card, "btn_learn_more", "Learn more", kGold, 320);
        more.text->color = kInk;
        more.obj->rect.place({0.5f, 0}, {320, 80}, {0, 24}, {0.5f, 0});
        return root;
    };
}

}  // namespace app
