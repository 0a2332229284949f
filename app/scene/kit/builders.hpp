#pragma once
// The building blocks of every window and of the game screen. Placement
// helpers take units of the logical screen with y measured down from the
// parent's top, as designers read a mock-up.
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "scene/kit/palette.hpp"
#include "scene/kit/pictures.hpp"

namespace app::kit {

using engine::Object;
using engine::Scene;
using engine::TextAlign;

Object& add_child(Scene& s, Object& parent, std::string name);

// Runs `work` in the scene's second frame, on `owner`'s object (gone with
// it): for what the first frame never shows.
void in_second_frame(engine::Component& owner, std::function<void()> work);

// Top-left corner at (`x`, `y`) below the parent's top-left, `w` x `h`. The
// pivot stays in the middle, so scale pulses grow from the centre and pay
// lines run through the centres of cells and markers.
void place_from_top_left(Object& o, float x, float y, float w, float h);
// The parent's full width less `left` and `right`, `h` high, `top` below
// the parent's top.
void place_full_width_band(Object& o, float left, float right, float top, float h);

engine::Image& add_image(Object& o, Color color, float corner_radius = 0,
                         bool raycast_target = false);

struct Text_Style {
    int size = kBodyFont;
    bool bold = false;
    TextAlign align = TextAlign::MiddleCenter;
    Color color = kText;
};
engine::Text& add_label(Object& o, std::string text, const Text_Style& style);
// A number on one line that shrinks to fit its box, however many digits.
engine::Text& add_number_label(Object& o, std::string text, const Text_Style& style);

// Pressed, highlighted and disabled states as tints of the target image.
engine::ColorBlock press_colors();
engine::Button& add_button(Object& o, engine::Image* target, std::function<void()> on_press);

// ---- Panels baked into pictures ----

// A rounded panel (and its soft shadow) whose picture follows the size of
// the object that owns it; bake_panels makes the pictures.
class Baked_Panel : public engine::Component {
  public:
    Panel_Look look;
    int baked_w = 0, baked_h = 0;
};
// The first child of `o`: its rounded background, with a soft shadow.
Baked_Panel& add_panel_background(Object& o, const Panel_Look& look = {});
// Gives every baked panel below `root` the picture of its current size.
void bake_panels(Object& root);

// A round button in `face` with a pictograph (emoji) or a sign on it.
Object& add_round_button(Scene& s, Object& parent, std::string name, Color face, float size,
                         const std::string& glyph, bool glyph_is_emoji,
                         std::function<void()> on_press);
// The face of a round picture button, whose pictures carry their shadow.
engine::Image& add_round_face(Scene& s, Object& button_obj);

// ---- Windows ----

// Sizes of the framework's windows, on the grid of 8.
inline constexpr float kWindowWidth = 624;  // 48 units of margin on a portrait screen
inline constexpr float kWindowPad = 8;      // the header sits inside the panel as a band
inline constexpr float kHeaderHeight = 96;
inline constexpr float kButtonRowHeight = 112;

// Full-screen dim layer; as a raycast target it takes the taps meant for
// whatever lies below.
void add_backdrop(Scene& s, Object& root);
// Centred panel whose height follows its rows.
Object& add_window_panel(Scene& s, Object& root, float width, engine::Padding pad,
                         float spacing = 0, bool full_width_rows = true);

struct Window_Header {
    engine::Image* background = nullptr;
    engine::Image* icon = nullptr;
    engine::Text* title = nullptr;
};
// A band in the main colour (tinted by the window's theme) with an icon,
// hidden until it has a picture, and a title.
Window_Header add_window_header(Scene& s, Object& panel, std::string title);

// A block of text with side margins, `height` high.
engine::Text& add_text_block(Scene& s, Object& panel, std::string name, float height,
                             std::string text, Color color = kText);

struct Text_Button {
    Object* obj = nullptr;
    engine::Button* button = nullptr;
    engine::Image* background = nullptr;
    engine::Text* text = nullptr;
};
// A rounded button with a centred one-line label.
Text_Button add_text_button(Scene& s, Object& parent, std::string name, std::string text,
                            Color background, float width = 256);
// A rounded text field on `o`: its face, the typed text and the dimmed
// placeholder, both one line in `font_size`.
engine::InputField& add_text_field(Scene& s, Object& o, std::string placeholder,
                                   int font_size = kDialogFont);
// A horizontal row of buttons, centred.
Object& add_button_row(Scene& s, Object& parent, std::string name = "buttons");

// A square button with a picture on it, hidden until the picture is set.
struct Icon_Button {
    Object* obj = nullptr;
    engine::Button* button = nullptr;
    engine::Image* background = nullptr;
    engine::Image* icon = nullptr;
};
Icon_Button add_icon_button(Scene& s, Object& parent, std::string name, float size,
                            Color background);
// The same on `o` itself (a template's root).
Icon_Button make_icon_button(Scene& s, Object& o, float size, Color background);

// ---- Scrolling lists ----

// A scroll view filling `parent` and its content: a vertical list or a
// grid whose height follows its children, with a thin handle at the right
// edge that shows how far the list reaches.
struct Scroll_List {
    Object* view = nullptr;
    Object* content = nullptr;
    engine::ScrollRect* scroll = nullptr;
    engine::LayoutGroup* layout = nullptr;
    engine::Image* handle = nullptr;
};
Scroll_List add_scroll_list(Scene& s, Object& parent, std::string name,
                            engine::LayoutGroup::Kind kind);

// Sizes and moves a scroll list's handle; hidden while everything fits.
class Scroll_Handle : public engine::Component {
  public:
    engine::Ref<engine::ScrollRect> scroll;
    void update(float) override;
};

// Keeps a window panel as tall as its chrome plus the first active of its
// scrolling contents need, and as wide as `max_width`; both at most the
// screen less `margin` on each side, so a long list scrolls instead of
// leaving the screen.
class Fit_Panel : public engine::Component {
  public:
    std::vector<engine::Ref<Object>> contents;
    float chrome = 0;    // height around the content: header, gaps, padding
    float side_pad = 0;  // width around the content
    float max_width = 880;
    float margin = 24;
    void start() override { fit(); }
    void update(float) override { fit(); }
    void fit();
};

}  // namespace app::kit
