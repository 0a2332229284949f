#pragma once
// Colour themes: a list of 25 random colours, every second one for a
// rewarded advertisement, and a mixer with red, green and blue sliders.
// Both hand the chosen colour to the caller's callback.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Tavrik.hpp"

class Tavrik_Box;
class Tavrik_Box_Item;

using Act_color = std::function<void(engine::Color32)>;

// "#" followed by RGB, RGBA, RRGGBB or RRGGBBAA hexadecimal digits; none for anything else.
std::optional<engine::Color32> parse_html_color(std::string_view s_color);
// Eight upper-case hexadecimal digits RRGGBBAA.
std::string color_hex(engine::Color32 c);

class Tavrik_Theme : public engine::Component {
  public:
    engine::Ref<Tavrik> tavrik;
    engine::Ref<Tavrik_Box> box_list;
    engine::Color32 color_ads_rewarded{255, 255, 255, 255};
    Act_color act_box_list_color_done;
    bool is_ads_rewarded = false;
    engine::Ref<Tavrik_Box_Item> item_color_preview;
    engine::Ref<Tavrik_Box_Item> item_color_r;
    engine::Ref<Tavrik_Box_Item> item_color_g;
    engine::Ref<Tavrik_Box_Item> item_color_b;
    engine::Color32 color_mix{255, 255, 255, 255};
    // The list's header button that draws new colours (scene-supplied).
    engine::SpritePtr sp_icon_restore;

    // Names the theme's rewarded requests to the advertising component.
    static constexpr const char* kRequester = "theme";

    void on_load(Tavrik& cr) { tavrik = &cr; }
    // The settings box's "theme" entry: the colour list, with the mixer in
    // its header; the colour chosen becomes the app's main colour.
    void show_list_theme();
    Tavrik_Box* show_list_color(Act_color act_done);
    void act_select_color_item(engine::Color32 color_new);
    void act_watch_ads_get_color(engine::Color32 color_new);
    void show_mix_color(engine::Color32 color_show, Act_color act_done);
    engine::Color32 get_color_by_string(std::string_view s_color) const;
    void onRewardedSuccess();

  private:
    void change_val_color_mix(float f_data);
    void act_done_color_mix();
    void act_close_box();
    Tavrik_Box* open_box(engine::SpritePtr icon);
};
