#include "scene/kit/placements.hpp"

#include "scene/kit/builders.hpp"

namespace app::kit {

void apply_placements(engine::Object& root, std::span<const Placement> table) {
    for (const Placement& p : table) {
        if (engine::Object* o = root.find_child(p.path))
            place_from_top_left(*o, p.x, p.y, p.w, p.h);
    }
}

void Orientation_Look::update(float) {
    const engine::Vec2 screen = scene().screen_size();
    const bool landscape = screen.x > screen.y;
    if (applied_ && landscape == landscape_) return;
    applied_ = true;
    landscape_ = landscape;
    if (apply) apply(landscape);
}

}  // namespace app::kit
