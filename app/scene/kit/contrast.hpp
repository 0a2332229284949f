#pragma once
// Ink and faces that keep text readable whatever the main colour: WCAG's
// 4.5:1 between a text and what is drawn behind it.
#include <vector>

#include "engine/contrast.hpp"
#include "engine/engine.hpp"
#include "scene/kit/palette.hpp"

namespace app::kit {

// A little above the floor, so rounding to 8 bits never drops below it.
inline constexpr float kInkRatio = engine::kReadableRatio + 0.1f;

// The house's near-white text or its dark ink on `face`, whichever reads;
// pure white or black where neither reaches the floor (mid-tones).
Color readable_ink(Color face, float needed = kInkRatio);

// `base` moved towards black, or where that cannot reach the floor towards
// white, until `ink` reads on it; as `base * tint` is what is drawn (a
// button's tint multiplies its face), the floor holds for the drawn colour.
Color backing_for(Color ink, Color base, Color tint = Color::white(), float needed = kInkRatio);

// Keeps texts readable on a face: each keeps its own colour while that
// reads on the face as drawn (its colour, times its button's tint, over what
// lies under it when it lets some through), else takes readable_ink.
class Readable_Ink : public engine::Component {
  public:
    engine::Ref<engine::Image> face;
    // Without a face (a face drawn into its picture): the colours drawn
    // behind the texts, from its lightest to its darkest; the ink reads on
    // all of them.
    std::vector<Color> fills{kWindowPanel};
    // Under a see-through face: its colour, or this image's when set.
    Color under = kWindowPanel;
    engine::Ref<engine::Image> under_image;
    std::vector<engine::Ref<engine::Text>> texts;
    // Also every text on a child of this object (a row's labels, those
    // added later included), but `except`.
    engine::Ref<engine::Object> texts_of;
    engine::Ref<engine::Text> except;
    // Large text reads at 3:1.
    float needed = kInkRatio;

    void add(engine::Text& t);
    void update(float) override { apply(); }
    void apply();
    // The face's colour as it is drawn.
    Color drawn_face() const;

  private:
    std::vector<Color> own_;
};

// A row whose `tinted` text wears the main colour (the framework tints a
// row's tip): the face behind it (drawn as it is, no button tints it) moves
// towards black, or white, until that text reads, and the row's other texts
// take their ink from the new face.
class Readable_Backing : public engine::Component {
  public:
    engine::Ref<engine::Image> face;
    engine::Ref<engine::Text> tinted;
    // Or a picture the main colour tints (a white one, so the tint is its ink).
    engine::Ref<engine::Image> tinted_picture;
    Color base = kWindowPanel;
    Readable_Ink* ink = nullptr;
    // A button whose normal colour, where it differs from `plain`, marks
    // the row (every second row's tint): the face leans a little towards it.
    engine::Ref<engine::Button> tint_from;
    Color plain{0.55f, 0.55f, 0.6f, 1};

    void update(float) override { apply(); }
    void apply();
};

// A pictograph in its own colours (times its tint) on a face that may wear
// the main colour: where it does not stand out from the face as drawn, a
// plate of the house's near-white or dark ink, whichever stands out more from
// the pictograph, lies between the two, a little larger than the pictograph.
// A pictograph given only by its emoji is seen through the scene's
// Picture_Cache::emoji; without that it gets no plate.
class Pictograph_Plate : public engine::Component {
  public:
    engine::Ref<engine::Image> icon, face, plate;
    float margin = 4;

    void update(float) override;
    // Whether the plate shows, and in which colour.
    bool shown() const { return shown_; }

  private:
    const engine::Sprite* sprite_ = nullptr;
    Color glyph_ = Color::white();
    bool known_ = false;       // the pictograph's colours
    Readable_Ink face_probe_;  // only for the face's colour as drawn
    bool shown_ = false;
};

// Puts a plate (hidden until it is needed) behind `icon`, which lies on `face`.
Pictograph_Plate& add_pictograph_plate(engine::Scene& s, engine::Image& icon, engine::Image& face,
                                       float margin = 4);

}  // namespace app::kit
