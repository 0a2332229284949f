#pragma once
// Where things sit on a screen, written as data: one table for portrait
// (720 x 1280) and one for landscape (1280 x 720).
#include <functional>
#include <span>

#include "engine/engine.hpp"

namespace app::kit {

struct Placement {
    const char* path;  // below the table's root
    float x, y, w, h;  // top-left corner below the parent's top-left, size
};

// Places every object of the table that exists below `root`.
void apply_placements(engine::Object& root, std::span<const Placement> table);

// Calls `apply` with whether the screen is wider than high, at its first
// frame and again whenever that changes.
class Orientation_Look : public engine::Component {
  public:
    std::function<void(bool landscape)> apply;
    void update(float) override;

  private:
    bool applied_ = false;
    bool landscape_ = false;
};

}  // namespace app::kit
