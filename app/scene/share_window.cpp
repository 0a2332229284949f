/*
 * Builds the share window and the button for one platform. The window template leaves the grid of
 * platforms empty: it gives the window component the button template and the grid's content
 * object, and the buttons are to be made from the one and put into the other. The tip and the link
 * field are likewise created without text and handed over to be filled. A look on the root trades
 * width for height when the screen turns to landscape.
 */
#include "scene/share_window.hpp"

#include "Tavrik_Button_Item.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_Window_Share.hpp"
#include "Tavrik_lang_show.hpp"
#include "scene/kit/builders.hpp"
#include "scene/kit/placements.hpp"

namespace app {

using engine::Object;
using engine::Scene;
using namespace kit;

namespace {

// A cell is as large as the button made by item_share_template, which uses the same constant.
constexpr float kCell = 96;
constexpr float kCellGap = 16;
// Two rows of platforms show at once, more scroll: the panel stays below
// the banner in landscape too.
constexpr float kGridHeight = 2 * kCell + kCellGap + 8;
constexpr float kLandscapeWidth = 880;

}  // namespace

engine::Template item_share_template() {
    return [](Scene& s) {
        auto root = s.make_object("item_share");
        // Light, so the share sign (tinted black) and the platforms' own
        // pictures both read on it.
        Icon_Button b = make_icon_button(s, *root, kCell, with_alpha(Color::white(), 0.92f));
        auto& item = root->add_component<Tavrik_Button_Item>();
        // The component gets the face and the icon, so whoever fills the item can set the
        // platform's picture; the icon's object must then be switched on as well.
        item.img_bk = b.background;
        item.img_icon = b.icon;
        b.icon->object().set_active(false);  // shown once it has a picture
        b.button->add_listener([it = engine::Ref<Tavrik_Button_Item>(&item)] {
            if (it) it->on_click();
        });
        return root;
    };
}

engine::Template window_share_template() {
    return [](Scene& s) {
        auto root = s.make_object("Tavrik Window");
        auto& ui = root->add_component<Tavrik_UI>();
        auto& win = root->add_component<Tavrik_Window_Share>();
        win.UI = &ui;
        // Set while the window is built, so it is there before the first platform button is
        // needed.
        win.item_share_prefab = item_share_template();

        add_backdrop(s, *root);
        Object& p = add_window_panel(s, *root, kWindowWidth,
                                     {kWindowPad, kWindowPad, kWindowPad, kWindowPad});
        Window_Header h = add_window_header(s, p, "Share");
        ui.emp_theme.emplace_back(h.background);
        h.icon->sprite = engine::make_emoji_sprite("icon_share_window", "📤");
        h.icon->object().set_active(true);
        // Starts empty and is not among the language keys below, so its text has to be set from
        // outside this template.
        win.txt_share_tip = &add_text_block(s, p, "txt_share_tip", 128, "", kTextDim);
        // The tip runs long in some languages: three lines in portrait; a
        // wider window in landscape, where the height is short.
        root->add_component<kit::Orientation_Look>().apply =
            [panel = engine::Ref<Object>(&p),
             tip = engine::Ref<Object>(win.txt_share_tip->object().parent())](bool landscape) {
                // Width and tip height change together: 880 wide with a tip of 96 in landscape,
                // kWindowWidth with 128 in portrait. Each part is tested on its own, as either can
                // be set without the other.
                if (panel) panel->rect.size_delta.x = landscape ? kLandscapeWidth : kWindowWidth;
                // The height goes on the parent of the text object, not on the text itself.
                if (tip) tip->rect.size_delta.y = landscape ? 96 : 128;
            };

        Object& link = add_child(s, p, "link");
        link.rect.size_delta = {0, 80};
        Object& field = add_child(s, link, "inp_link_share");
        // Insets of 8 above and below leave the field 64 of the row's 80.
        field.rect.stretch(24, 8, 24, 8);
        add_image(field, kField, 12, true);
        auto& input = field.add_component<engine::InputField>();
        Object& shown = add_child(s, field, "text");
        shown.rect.stretch(16, 0, 16, 0);
        auto& shown_text = add_label(shown, "", {kBodyFont, false, engine::TextAlign::MiddleLeft});
        // Without wrapping, a long link shrinks, down to size 16, instead of breaking into a
        // second line.
        shown_text.wrap = false;
        shown_text.min_font_size = 16;  // the app's own link on one line
        input.text_component = &shown_text;
        win.inp_link_share = &input;

        Object& area = add_child(s, p, "platforms");
        area.rect.size_delta = {0, kGridHeight};
        Scroll_List list = add_scroll_list(s, area, "list_share", engine::LayoutGroup::Kind::Grid);
        list.layout->cell_size = {kCell, kCell};
        list.layout->grid_spacing = {kCellGap, kCellGap};
        // The 4 above and 4 below are the 8 in kGridHeight: 2 * 96 + 16 + 8 = 216 shows two full
        // rows. Change them together, or the second row is cut.
        list.layout->padding = {24, 24, 4, 4};
        list.layout->align = engine::LayoutGroup::Align::Center;
        // The scrolled content, not the fixed area around it: buttons added to the area itself
        // would not be laid out by the grid or scroll.
        win.area_all_item_share = list.content;
        ui.scrollRect = list.scroll;

        Object& row = add_button_row(s, p);
        Text_Button close = add_text_button(s, row, "btn_close", "Close", kSecondaryButton);
        close.button->add_listener([w = engine::Ref<Tavrik_Window_Share>(&win)] {
            if (w) w->close();
        });
        ui.area_btns.emplace_back(list.content);
        ui.obj_gamepad = {engine::Ref<Object>(&field), engine::Ref<Object>(close.obj)};

        auto& texts = root->add_component<Tavrik_lang_show>();
        // In the same order as the texts below: "share" is for the title and "close" for the
        // button.
        texts.key = {"share", "close"};
        texts.emp = {engine::Ref<engine::Text>(h.title), engine::Ref<engine::Text>(close.text)};
        return root;
    };
}

}  // namespace app
