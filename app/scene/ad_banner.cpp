// The house network's banner: a strip across the top of the screen with the
// creative in a panel of the network's banner size.
#include "scene/ad_views.hpp"
#include "scene/kit/builders.hpp"

namespace app {

using engine::Object;
using engine::Scene;
using namespace kit;

engine::Template ad_banner_template() {
    return [](Scene& s) {
        auto root = s.make_object("banner_ads");
        root->rect.anchor_min = {0, 1};
        root->rect.anchor_max = {1, 1};
        root->rect.pivot = {0.5f, 1};
        root->rect.size_delta = {0, kBannerHeight};
        add_image(*root, {0.02f, 0.03f, 0.10f, 1}, 0, true);
        add_button(*root, nullptr, {});

        Object& card = add_child(s, *root, "card");
        card.rect.place({0.5f, 0.5f}, {640, 80});
        add_image(card, kWindowPanel, 16);
        Object& icon = add_child(s, card, "icon");
        place_from_top_left(icon, 12, 8, 64, 64);
        add_image(icon, Color::white()).preserve_aspect = true;
        Object& title = add_child(s, card, "txt_title");
        place_from_top_left(title, 88, 4, 480, 36);
        auto& t = add_label(title, "", {kBodyFont, true, TextAlign::MiddleLeft, kText});
        t.wrap = false;
        Object& text = add_child(s, card, "txt_text");
        place_from_top_left(text, 88, 40, 480, 36);
        auto& d = add_label(text, "", {kBodyFont, false, TextAlign::MiddleLeft, kTextDim});
        d.wrap = false;
        Object& badge = add_child(s, card, "txt_badge");
        place_from_top_left(badge, 576, 8, 56, 32);
        add_image(badge, kGold, 8);
        Object& badge_text = add_child(s, badge, "label");
        badge_text.rect.stretch();
        add_label(badge_text, "Ad", {kBodyFont, true, TextAlign::MiddleCenter, kInk});
        return root;
    };
}

}  // namespace app
