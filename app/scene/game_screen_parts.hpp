#pragma once
// The pieces the game screen is assembled from (inside app/scene only).
#include <functional>
#include <vector>

#include "Game_Ani.hpp"
#include "Games.hpp"
#include "Shop_Manager.hpp"
#include "Slot_Item.hpp"
#include "Slot_Manager.hpp"
#include "Slot_Table.hpp"
#include "Tavrik_DeviceOrientationChange.hpp"
#include "Tavrik_lang_show.hpp"
#include "Tavrik_lost_internet.hpp"
#include "engine/engine.hpp"
#include "scene/kit/palette.hpp"

namespace app {

// The components the screen's buttons and labels are wired to.
struct Game_Screen_Wiring {
    engine::Scene* scene;
    kit::Palette palette;
    Games* games;
    Slot_Manager* machine;
    Shop_Manager* shop;
    Game_Ani* ani;
};

// A press handler that calls `f` on the game controller while it exists.
template <class F>
std::function<void()> on_games(Games* g, F f) {
    return [r = engine::Ref<Games>(g), f] {
        if (r) f(*r);
    };
}
template <class F>
std::function<void()> on_machine(Slot_Manager* m, F f) {
    return [r = engine::Ref<Slot_Manager>(m), f] {
        if (r) f(*r);
    };
}

// Panels and controls (game_panels.cpp).
void build_top_bar(Game_Screen_Wiring& w, engine::Object& screen);
void build_stats(Game_Screen_Wiring& w, engine::Object& screen);
void build_msg_board(Game_Screen_Wiring& w, engine::Object& screen);
void build_steppers(Game_Screen_Wiring& w, engine::Object& screen);
void build_spin_row(Game_Screen_Wiring& w, engine::Object& screen);
void build_small_buttons(Game_Screen_Wiring& w, engine::Object& screen);

// Repaints what the game screen shows in the main colour `from` in `to`.
void recolour_game_screen(engine::Scene& scene, kit::Color from, kit::Color to);

// The board of reels with its pay lines and markers (game_board.cpp).
struct Board_Cells {
    std::vector<std::vector<Slot_Item*>> cells;  // [reel][row]
};
Board_Cells build_board(Game_Screen_Wiring& w, engine::Object& screen, const Slot_Table& table);
// Size of the symbol pictures drawn into the cells, in units.
inline constexpr float kSymbolSize = 80;

// The lost-connection chip with its online and offline looks
// (game_lost_internet.cpp).
Tavrik_lost_internet& build_lost_internet(Game_Screen_Wiring& w, engine::Object& screen);

// The screen's fixed labels with their text keys, on the screen; the hub
// keeps it as its language display (game_texts.cpp).
Tavrik_lang_show& wire_screen_texts(engine::Object& screen);
// Names the symbols and the shop's items in the current language and shows
// the message board again whenever the language changes (game_texts.cpp).
void wire_game_relabel(engine::Object& game, Tavrik& hub, Slot_Manager& machine,
                       Shop_Manager& shop);

// The portrait and landscape groups and the watch that switches them and
// lays the screen out again when its size changes (game_orientation.cpp).
Tavrik_DeviceOrientationChange& build_orientation_watch(Game_Screen_Wiring& w,
                                                        engine::Object& screen);

// Clips of the whole screen and the prize effect (game_effects.cpp).
void add_screen_clips(engine::Animator& anim, engine::Ref<engine::Object> motion,
                      engine::Ref<engine::Image> glow, engine::Ref<engine::Image> fade,
                      Game_Ani* game_ani, kit::Color main);
engine::Template effect_prize_template();

// Desktop keys of the game screen: Space spins, A switches auto mode, while
// no window lies over the screen and no gamepad control is chosen.
class Game_Keys : public engine::Component {
  public:
    engine::Ref<Games> games;
    void update(float) override;
};

}  // namespace app
