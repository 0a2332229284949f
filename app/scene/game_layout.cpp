// Where the game screen's parts sit, in portrait and in landscape.
#include "scene/ad_views.hpp"
#include "scene/game_scene.hpp"
#include "scene/kit/builders.hpp"
#include "scene/kit/placements.hpp"

namespace app {
namespace {

using kit::Placement;

// Portrait, 720 x 1280: top to bottom.
constexpr Placement kPortrait[] = {
    {"top_bar", 0, 16, 720, 80},
    {"top_bar/btn_user", 24, 0, 80, 80},
    {"top_bar/title", 120, 0, 256, 80},
    {"top_bar/btn_shop", 520, 0, 80, 80},
    {"top_bar/btn_setting", 616, 0, 80, 80},
    {"stats", 24, 112, 672, 88},
    {"stats/panel_amount", 0, 0, 288, 88},
    {"stats/panel_highest", 304, 0, 176, 88},
    {"stats/panel_spins", 496, 0, 176, 88},
    {"msg_board", 24, 216, 672, 128},
    {"board_area", 0, 360, 720, 400},
    {"steppers", 24, 776, 672, 104},
    {"steppers/bet_stepper", 0, 0, 328, 104},
    {"steppers/line_stepper", 344, 0, 328, 104},
    {"spin_row", 24, 896, 672, 192},
    {"spin_row/panel_win", 8, 40, 192, 112},
    {"spin_row/btn_spin", 240, 0, 192, 192},
    {"spin_row/btn_spin_auto", 504, 32, 128, 128},
    {"small_buttons", 48, 1112, 624, 120},
    // In the status bar, between the title and the shop.
    {"lost_internet", 384, 16, 120, 80},
    {"lost_internet/online/icon", 40, 4, 40, 40},
    {"lost_internet/online/label", 4, 44, 112, 32},
    {"lost_internet/offline/icon", 40, 4, 40, 40},
    {"lost_internet/offline/label", 4, 44, 112, 32},
    // Behind the steppers and the spin row.
    {"portrait_group/console", 8, 768, 704, 328},
};

// Landscape, 1280 x 720: the board on the left, the controls on the right.
constexpr Placement kLandscape[] = {
    {"top_bar", 0, 16, 1280, 80},
    {"top_bar/btn_user", 24, 0, 80, 80},
    {"top_bar/title", 120, 0, 256, 80},
    {"top_bar/btn_shop", 1080, 0, 80, 80},
    {"top_bar/btn_setting", 1176, 0, 80, 80},
    {"stats", 392, 12, 672, 88},
    {"stats/panel_amount", 0, 0, 288, 88},
    {"stats/panel_highest", 304, 0, 176, 88},
    {"stats/panel_spins", 496, 0, 176, 88},
    {"msg_board", 24, 120, 672, 128},
    {"board_area", 0, 264, 720, 400},
    {"steppers", 728, 176, 528, 104},
    {"steppers/bet_stepper", 0, 0, 256, 104},
    {"steppers/line_stepper", 272, 0, 256, 104},
    {"spin_row", 728, 304, 528, 192},
    {"spin_row/panel_win", 0, 40, 152, 112},
    {"spin_row/btn_spin", 168, 0, 192, 192},
    {"spin_row/btn_spin_auto", 392, 32, 128, 128},
    {"small_buttons", 736, 528, 512, 120},
    // Above the controls, at the right edge.
    {"lost_internet", 1080, 112, 176, 48},
    {"lost_internet/online/icon", 12, 4, 40, 40},
    {"lost_internet/online/label", 56, 8, 112, 32},
    {"lost_internet/offline/icon", 12, 4, 40, 40},
    {"lost_internet/offline/label", 56, 8, 112, 32},
    // Behind the controls on the right.
    {"landscape_group/console", 720, 168, 552, 496},
};

// With the banner strip over the top of the screen, "Canvas" (and every
// window in it) lies below it: the same parts closer together in what is left.
constexpr Placement kPortraitBanner[] = {
    {"top_bar", 0, 8, 720, 80},
    {"top_bar/btn_user", 24, 0, 80, 80},
    {"top_bar/title", 120, 0, 256, 80},
    {"top_bar/btn_shop", 520, 0, 80, 80},
    {"top_bar/btn_setting", 616, 0, 80, 80},
    {"stats", 24, 96, 672, 88},
    {"stats/panel_amount", 0, 0, 288, 88},
    {"stats/panel_highest", 304, 0, 176, 88},
    {"stats/panel_spins", 496, 0, 176, 88},
    {"msg_board", 24, 192, 672, 128},
    {"board_area", 0, 328, 720, 400},
    {"steppers", 24, 736, 672, 104},
    {"steppers/bet_stepper", 0, 0, 328, 104},
    {"steppers/line_stepper", 344, 0, 328, 104},
    {"spin_row", 24, 848, 672, 192},
    {"spin_row/panel_win", 8, 40, 192, 112},
    {"spin_row/btn_spin", 240, 0, 192, 192},
    {"spin_row/btn_spin_auto", 504, 32, 128, 128},
    {"small_buttons", 48, 1048, 624, 120},
    {"lost_internet", 384, 8, 120, 80},
    {"lost_internet/online/icon", 40, 4, 40, 40},
    {"lost_internet/online/label", 4, 44, 112, 32},
    {"lost_internet/offline/icon", 40, 4, 40, 40},
    {"lost_internet/offline/label", 4, 44, 112, 32},
    {"portrait_group/console", 8, 736, 704, 312},
};

// Landscape below the banner: the message board moves to the right column
// so the board keeps its full size on the left.
constexpr Placement kLandscapeBanner[] = {
    {"top_bar", 0, 8, 1280, 80},
    {"top_bar/btn_user", 24, 0, 80, 80},
    {"top_bar/title", 120, 0, 256, 80},
    {"top_bar/btn_shop", 1080, 0, 80, 80},
    {"top_bar/btn_setting", 1176, 0, 80, 80},
    {"stats", 392, 4, 672, 88},
    {"stats/panel_amount", 0, 0, 288, 88},
    {"stats/panel_highest", 304, 0, 176, 88},
    {"stats/panel_spins", 496, 0, 176, 88},
    {"msg_board", 728, 96, 528, 128},
    {"board_area", 0, 96, 720, 400},
    {"steppers", 728, 232, 528, 104},
    {"steppers/bet_stepper", 0, 0, 256, 104},
    {"steppers/line_stepper", 272, 0, 256, 104},
    {"spin_row", 728, 344, 528, 192},
    {"spin_row/panel_win", 0, 40, 152, 112},
    {"spin_row/btn_spin", 168, 0, 192, 192},
    {"spin_row/btn_spin_auto", 392, 32, 128, 128},
    {"small_buttons", 44, 504, 632, 112},
    // Below the controls, at the right edge.
    {"lost_internet", 1080, 552, 176, 48},
    {"lost_internet/online/icon", 12, 4, 40, 40},
    {"lost_internet/online/label", 56, 8, 112, 32},
    {"lost_internet/offline/icon", 12, 4, 40, 40},
    {"lost_internet/offline/label", 56, 8, 112, 32},
    {"landscape_group/console", 720, 88, 552, 456},
};

// The small buttons side by side: width and gap of each.
struct Button_Row {
    float width, gap, height;
};
constexpr Button_Row kPortraitRow{112, 16, 120}, kLandscapeRow{96, 8, 120},
    kLandscapeBannerRow{120, 8, 112};

constexpr float kGlowHeight = 560;

}  // namespace

void layout_game_screen(engine::Scene& scene) {
    engine::Object* screen = scene.find_path("Canvas/game_screen");
    if (!screen) return;
    const engine::Vec2 size = scene.screen_size();
    const bool landscape = size.x > size.y;
    const bool banner = banner_showing(scene);
    if (engine::Object* canvas = scene.find("Canvas")) {
        canvas->rect.stretch(0, 0, 0, banner ? kBannerHeight : 0);
    }
    if (landscape) {
        kit::apply_placements(*screen, banner ? std::span<const Placement>(kLandscapeBanner)
                                              : std::span<const Placement>(kLandscape));
    } else {
        kit::apply_placements(*screen, banner ? std::span<const Placement>(kPortraitBanner)
                                              : std::span<const Placement>(kPortrait));
    }
    if (engine::Object* row = screen->find_child("small_buttons")) {
        const Button_Row& r =
            landscape ? (banner ? kLandscapeBannerRow : kLandscapeRow) : kPortraitRow;
        for (std::size_t k = 0; k < row->child_count(); ++k) {
            kit::place_from_top_left(*row->child(k), k * (r.width + r.gap), 0, r.width, r.height);
        }
    }
    // The glow changes down the screen only: one column, which the
    // front-end draws across the screen's width a row at a time.
    if (engine::Object* glow = screen->find_child("background/background_glow")) {
        glow->get_component<engine::Image>()->sprite =
            kit::picture_cache(scene).get("background_glow", [] {
                return kit::vertical_gradient(1, static_cast<int>(kGlowHeight),
                                              kit::kBackgroundGlow,
                                              kit::with_alpha(kit::kBackground, 0));
            });
        glow->rect.size_delta = {0, kGlowHeight};
    }
    kit::bake_panels(*screen);
    if (auto* m = find_on_game_object<Slot_Manager>(scene)) m->onload_all_line();
}

}  // namespace app
