#pragma once
// How every window marks what is chosen.
#include "engine/engine.hpp"
#include "scene/kit/palette.hpp"

namespace app::kit {

// The one mark of a chosen header button (a box's category or filter): a
// light tile behind its icon, dark where the icon's tint is light, so the
// tinted icon stands out. A box marks its chosen button by tinting the
// button's icon (with the main colour); this reads that tint, so every box
// gets the same mark.
class Chosen_Tile : public engine::Component {
  public:
    engine::Ref<engine::Image> face;
    engine::Ref<engine::Image> icon;
    Color normal_face;

    bool is_chosen() const;
    // The tile behind an icon tinted `tint`.
    static Color tile_for(Color tint);
    void update(float dt) override;
};

}  // namespace app::kit
