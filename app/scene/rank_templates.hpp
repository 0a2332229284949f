#pragma once
// The player ranking's pictures and row template.
#include <vector>

#include "Tavrik_game.hpp"
#include "engine/engine.hpp"

namespace app {

inline constexpr float kRankRowHeight = 96;

// Badge, round avatar, name on the left and score on the right; the row's
// background image is on its root, under the press.
engine::Template top_player_row_template();
// Gold, silver and bronze medals for the three best rows.
std::vector<engine::SpritePtr> rank_badges(engine::Scene& scene);
// The ranking's icon and row template on the game services; its badges
// follow in the second frame.
void wire_top_player(Tavrik_game& game);

}  // namespace app
