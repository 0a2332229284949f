#pragma once
// Pictures drawn in code: gradients, round button faces, rounded panels with
// their shadows, reel shades, the spinner ring. Each is made at its size on
// the screen, so the software renderer copies it without scaling, and kept
// in the scene's picture cache.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "scene/kit/palette.hpp"

namespace app::kit {

// Room left around a round face or a panel for its soft shadow.
inline constexpr float kShadowPad = 24;

// `top` at the top row, `bottom` at the bottom one.
engine::ImageRGBA vertical_gradient(int w, int h, Color top, Color bottom);
// A round button face `size` across, lit from above, with a rim and a gloss,
// over its shadow (kShadowPad around it).
engine::ImageRGBA round_face(int size, Color body, Color rim, float rim_width);
// Dark at one edge, clear at the other: the curve of a reel.
engine::ImageRGBA reel_shade(int w, int h, bool dark_at_top);
// A rounded rectangle whose colour at (x, y) from the top left is `fill`;
// the corners are cut in the picture itself.
engine::ImageRGBA rounded_picture(int w, int h, float radius,
                                  const std::function<Color(float x, float y)>& fill);
// The same with the colours made a row at a time: `fill_row(y, colors)`
// gives the colour at each pixel centre (x + 0.5, y) of the row, for a fill
// that has runs of one colour or work to share along a row.
engine::ImageRGBA rounded_picture_rows(
    int w, int h, float radius,
    const std::function<void(float y, std::vector<Color>& colors)>& fill_row);
// A panel of `w` x `h` with rounded corners, an optional rim just inside the
// edge and an optional soft shadow below (then kShadowPad larger each side).
struct Panel_Look {
    float radius = 20;
    Color fill = kScreenPanel;
    bool shadow = true;
    Color rim{0, 0, 0, 0};
    float rim_width = 3;
};
engine::ImageRGBA panel_picture(int w, int h, const Panel_Look& look);
// A medal `size` across: a disc of `metal` with its rim and a raised star,
// hanging from a ribbon of `ribbon`.
engine::ImageRGBA medal_picture(int size, Color metal, Color ribbon);
// A white five-pointed star `size` across, one point up, to be tinted.
engine::ImageRGBA star_picture(int size);
// The outline of star_picture, `stroke` thick, over a faint fill: reads as
// an unlit star when tinted white.
engine::ImageRGBA star_outline_picture(int size, float stroke);
// The knob of a switch: a white disc with a soft shadow at the right end of
// `w` x `h` (on) or at the left end (off).
engine::ImageRGBA switch_knob_picture(int w, int h, bool on);
// A white ring with an open quarter that fades towards its tail.
engine::ImageRGBA spinner_ring(int size);
// The picture smeared along its height, as a fast-moving symbol looks:
// a box blur of `radius` rows.
engine::ImageRGBA vertical_motion_blur(const engine::ImageRGBA& img, int radius);

// The scene's pictures by what they show, made once each. Lives on the
// scene's "scene_kit" object, so a second scene (a test, a restart) gets its
// own and nothing outlives its scene.
// Gives the picture for a key: made by `make`, or kept from before.
using Picture_Source = std::function<engine::ImageRGBA(
    const std::string& key, const std::function<engine::ImageRGBA()>& make)>;

class Picture_Cache : public engine::Component {
  public:
    // Where pictures not yet in the cache come from; unset, each is made.
    Picture_Source source;
    // An emoji as the app draws it, where it can; unset, emoji are left to
    // the renderer and their colours are not known.
    std::function<engine::SpritePtr(const std::string& emoji)> emoji;

    engine::SpritePtr get(const std::string& key, const std::function<engine::ImageRGBA()>& make);
    engine::SpritePtr panel(int w, int h, const Panel_Look& look);
    std::size_t size() const { return sprites_.size(); }

  private:
    std::map<std::string, engine::SpritePtr> sprites_;
};

Picture_Cache& picture_cache(engine::Scene& scene);

}  // namespace app::kit
