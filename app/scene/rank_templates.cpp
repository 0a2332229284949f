#include "scene/rank_templates.hpp"

#include "Tavrik_Item_top_player.hpp"
#include "scene/kit/builders.hpp"
#include "scene/kit/placements.hpp"

namespace app {
namespace {

using engine::Object;
using engine::Ref;
using engine::Scene;
using namespace kit;

constexpr float kPad = 16;
constexpr float kBadge = 56;
constexpr float kAvatar = 72;
constexpr float kRankRowCompact = 80;  // in landscape
constexpr float kNameLeft = kPad + kBadge + kPad + kAvatar + kPad;
constexpr float kScoreWidth = 168;
constexpr float kMedalPixels = 56;

// The press tints the face; at rest half of the background's colour shows,
// so the own row's light main colour lies under white text as a glow
// rather than a bright block.
engine::ColorBlock row_colors() {
    engine::ColorBlock c = press_colors();
    c.normal = {1, 1, 1, 0.5f};
    c.highlighted = {1, 1, 1, 0.62f};
    c.selected = {1, 1, 1, 0.62f};
    c.pressed = {0.7f, 0.7f, 0.7f, 0.45f};
    return c;
}

}  // namespace

engine::Template top_player_row_template() {
    // One placeholder shared by every row until its avatar arrives.
    engine::SpritePtr placeholder = engine::make_emoji_sprite("icon_rank_avatar", "👤");
    return [placeholder](Scene& s) {
        auto root = s.make_object("item_top_player");
        root->rect.size_delta = {0, kRankRowHeight};
        auto& item = root->add_component<Tavrik_Item_top_player>();
        auto& face = add_image(*root, with_alpha(Color::white(), 0.3f), 16, true);
        add_button(*root, &face, [it = Ref<Tavrik_Item_top_player>(&item)] {
            if (it) it->click();
        }).colors = row_colors();

        Object& badge = add_child(s, *root, "img_rank");
        place_from_top_left(badge, kPad, (kRankRowHeight - kBadge) / 2, kBadge, kBadge);
        auto& badge_img = add_image(badge, Color::white());
        badge_img.preserve_aspect = true;
        badge.set_active(false);  // shown on the best rows only
        item.img_rank = &badge_img;

        Object& avatar = add_child(s, *root, "img_user");
        place_from_top_left(avatar, kPad + kBadge + kPad, (kRankRowHeight - kAvatar) / 2, kAvatar,
                            kAvatar);
        auto& avatar_img = add_image(avatar, Color::white(), kAvatar / 2);
        avatar_img.sprite = placeholder;
        avatar_img.preserve_aspect = true;
        item.img_user = &avatar_img;

        Object& name = add_child(s, *root, "txt_user_name");
        place_full_width_band(name, kNameLeft, kPad + kScoreWidth + 8, 8, kRankRowHeight - 16);
        auto& name_text = add_label(name, "", {kBodyFont, true, TextAlign::MiddleLeft});
        name_text.min_font_size = 18;
        item.txt_user_name = &name_text;

        Object& score = add_child(s, *root, "txt_user_scores");
        score.rect.place({1, 0.5f}, {kScoreWidth, 56}, {-kPad, 0}, {1, 0.5f});
        item.txt_user_scores =
            &add_number_label(score, "", {kDialogFont, true, TextAlign::MiddleRight, kGold});

        // Shorter rows on a landscape screen, which is short.
        auto& look = root->add_component<Orientation_Look>();
        look.apply = [row = Ref<Object>(root.get()), badge = Ref<Object>(&badge),
                      avatar = Ref<Object>(&avatar), round = Ref<engine::Image>(&avatar_img),
                      name = Ref<Object>(&name)](bool landscape) {
            if (!row || !badge || !avatar || !round || !name) return;
            const float h = landscape ? kRankRowCompact : kRankRowHeight;
            const float a = landscape ? 60 : kAvatar, b = landscape ? 48 : kBadge;
            row->rect.size_delta.y = h;
            place_from_top_left(*badge, kPad, (h - b) / 2, b, b);
            place_from_top_left(*avatar, kPad + kBadge + kPad, (h - a) / 2, a, a);
            round->corner_radius = a / 2;
            place_full_width_band(*name, kNameLeft, kPad + kScoreWidth + 8, 8, h - 16);
        };
        return root;
    };
}

std::vector<engine::SpritePtr> rank_badges(Scene& scene) {
    struct Metal {
        const char* name;
        Color metal, ribbon;
    };
    static constexpr Metal metals[] = {
        {"rank_badge_gold", {1.0f, 0.78f, 0.22f, 1}, {0.85f, 0.16f, 0.22f, 1}},
        {"rank_badge_silver", {0.80f, 0.83f, 0.90f, 1}, {0.18f, 0.42f, 0.86f, 1}},
        {"rank_badge_bronze", {0.80f, 0.50f, 0.26f, 1}, {0.16f, 0.62f, 0.42f, 1}},
    };
    std::vector<engine::SpritePtr> out;
    for (const Metal& m : metals) {
        out.push_back(picture_cache(scene).get(m.name, [&m] {
            return medal_picture(static_cast<int>(kMedalPixels), m.metal, m.ribbon);
        }));
    }
    return out;
}

void wire_top_player(Tavrik_game& game) {
    game.icon_top_player = engine::make_emoji_sprite("icon_top_player", "🏆");
    game.item_top_player_prefab = top_player_row_template();
    // The medals show only in the ranking, never in the first frame.
    in_second_frame(game, [g = Ref<Tavrik_game>(&game)] {
        if (g && g->icon_rank_player.empty()) g->icon_rank_player = rank_badges(g->scene());
    });
}

}  // namespace app
