/*
 * Builds the framework's message, loading, input and exit windows and a few button items as
 * templates, and gives them with the icons to the hub in wire_tavrik_windows. A template is a
 * function that builds a fresh object tree in the scene it is given and stores the parts in the
 * window's component, which fills and switches them later. Parts that wait for data start
 * inactive. Buttons reach that component through a Ref that is tested first, so a press after its
 * end does nothing. What the theme colours goes into emp_theme, and what is translated goes into
 * Tavrik_lang_show.
 */
#include "scene/window_templates.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "Tavrik_Button_Item.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_Window_Exit.hpp"
#include "Tavrik_Window_Input.hpp"
#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_lang_show.hpp"
#include "scene/box_templates.hpp"
#include "scene/kit/builders.hpp"
#include "scene/kit/clips.hpp"
#include "scene/kit/contrast.hpp"
#include "scene/kit/placements.hpp"
#include "scene/photoshop_window.hpp"
#include "scene/rate_window.hpp"
#include "scene/share_window.hpp"

namespace app {
namespace {

using engine::Object;
using engine::Scene;
using namespace kit;

// A Tavrik_Button_Item on `root`: rounded background, pressed states, press
// forwarded to the item.
Tavrik_Button_Item& button_item(Object& root, Color color) {
    // Only the background is bound here. The calling template has to set img_icon and, if the item
    // has a caption, txt_val.
    auto& item = root.add_component<Tavrik_Button_Item>();
    auto& bg = add_image(root, color, 16, true);
    add_button(root, &bg, [it = engine::Ref<Tavrik_Button_Item>(&item)] {
        if (it) it->on_click();
    });
    item.img_bk = &bg;
    return item;
}

// A window's header, its background themed by the window.
Window_Header themed_header(Scene& s, Object& panel, Tavrik_UI& ui, std::string title) {
    Window_Header h = add_window_header(s, panel, std::move(title));
    ui.emp_theme.emplace_back(h.background);
    return h;
}

// Dialog buttons share the row at 272 units each; a button alone in its row
// takes more, so a long label ("Try checking again!") keeps its type size.
class Msg_Button_Row : public engine::Component {
  public:
    void update(float) override {
        std::size_t shown = 0;
        // Counts the children that are switched on, then sets the width of all of them, hidden
        // ones too. One shown button gets 368; when a second appears, the next update brings both
        // back to 272. Running on each update means that whoever adds or hides a button need not
        // tell the row.
        for (const auto& child : object().children()) shown += child->active_self() ? 1 : 0;
        const float width = shown == 1 ? 368.0f : 272.0f;
        for (const auto& child : object().children()) {
            if (child->rect.size_delta.x != width) child->rect.size_delta.x = width;
        }
    }
};

// The exit window's sizes per orientation. In landscape the strip of apps
// is one row of ten on a wider panel, so that the window keeps within the
// screen's height.
struct Exit_Look {
    // cell and spacing are for the icon grid, whose gap between rows stays 8 in both looks.
    // area_height has to hold all rows of it.
    float panel_width, msg_height, cell, spacing, area_height;
    int columns;
};
// Two rows of 96 with a gap of 8 fill the 200 of area_height, and five columns take 5 * 96 + 4 *
// 16 = 544.
constexpr Exit_Look kExitPortrait{kWindowWidth, 176, 96, 16, 200, 5};
// One row of 80 needs no gap, and ten columns take 10 * 80 + 9 * 12 = 908 of the panel's 976.
constexpr Exit_Look kExitLandscape{976, 112, 80, 12, 80, 10};
// Room of the strip's panel around its icons: the heading, gaps, padding.
constexpr float kExitStripChrome = 64;

// The close control of a dialog without buttons.
constexpr float kCloseWidth = 368;
constexpr float kCloseHeight = 88;

// WCAG's relative luminance of a colour's red, green and blue.
float luminance(Color c) {
    // Undoes the sRGB curve, straight near black and a power above it, because light adds up only
    // in linear values. Black gives 0 and white 1; alpha is ignored.
    auto lin = [](float v) {
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * lin(c.r) + 0.7152f * lin(c.g) + 0.0722f * lin(c.b);
}

float contrast(Color a, Color b) {
    const float la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// Keeps a label readable on a face that the theme paints in the main colour,
// whatever that colour is: white or black, whichever stands out more; one of
// them always keeps 4.5:1 (the house's near-white and ink fall short on
// mid-tones).
class Readable_On_Face : public engine::Component {
  public:
    engine::Ref<engine::Image> face;
    engine::Ref<engine::Text> label;

    void update(float) override {
        if (!face || !label) return;
        const Color white = Color::white(), black{0, 0, 0, 1};
        // Black wins once the face's luminance passes about 0.18. A grey of 0.5 has 0.21, so black
        // gets about 5.3 and white 4.0; on a tie white is kept.
        const Color want =
            contrast(black, face->color) > contrast(white, face->color) ? black : white;
        if (!(label->color == want)) label->color = want;
    }
};

}  // namespace

// The sprites are matched to Msg_icons by position, so their order counts.
Msg_icons make_msg_icons() {
    return {engine::make_emoji_sprite("icon_msg_alert", "⚠️"),
            engine::make_emoji_sprite("icon_msg_error", "⛔"),
            engine::make_emoji_sprite("icon_msg_success", "✅"),
            engine::make_emoji_sprite("icon_msg_question", "❓")};
}

// Starts with an empty caption and an empty listener, both to be filled in once the button exists.
// The label is stretched over the root and not sized, so it follows when Msg_Button_Row widens the
// button.
engine::Template item_btn_msg_template() {
    return [](Scene& s) {
        auto root = s.make_object("item_btn_msg");
        root->rect.size_delta = {272, 72};
        auto& bg = add_image(*root, Color::white(), 16, true);
        add_button(*root, &bg, {});
        Object& l = add_child(s, *root, "label");
        l.rect.stretch(8, 0, 8, 0);
        // One line, shrunk to fit: a two-line label crowds the button.
        add_label(l, "", {kDialogFont, true}).wrap = false;
        return root;
    };
}

engine::Template window_msg_template(Msg_icons icons) {
    // The icons live in the template itself and are copied out on each run, so one template can
    // build any number of dialogs.
    return [icons = std::move(icons)](Scene& s) {
        auto root = s.make_object("Tavrik Window");
        auto& ui = root->add_component<Tavrik_UI>();
        auto& msg = root->add_component<Tavrik_Window_Msg>();
        msg.UI = &ui;
        msg.icon_msg_alert = icons.alert;
        msg.icon_msg_error = icons.error;
        msg.icon_msg_success = icons.success;
        msg.icon_msg_question = icons.question;
        msg.item_btn_msg_prefab = item_btn_msg_template();

        add_backdrop(s, *root);
        // A tap beside the panel closes a dialog without buttons.
        root->find_child("backdrop")
            ->add_component<engine::Button>()
            .add_listener([m = engine::Ref<Tavrik_Window_Msg>(&msg)] {
                // The same call as the Close button below makes; this listener itself does not
                // check whether the dialog has buttons.
                if (m) m->btn_close();
            });
        Object& p = add_window_panel(s, *root, kWindowWidth,
                                     {kWindowPad, kWindowPad, kWindowPad, kWindowPad});
        Window_Header h = themed_header(s, p, ui, "");
        h.title->object().set_active(false);  // shown once a title is set
        msg.icon_msg_img = h.icon;
        msg.msg_title = h.title;
        msg.msg_txt = &add_text_block(s, p, "msg_txt", 240, "");

        Object& row = add_button_row(s, p, "panel_msg_btn");
        row.add_component<Msg_Button_Row>();
        row.set_active(false);  // shown once a button is added
        msg.panel_msg_btn = &row;
        ui.area_btns.emplace_back(&row);

        // Large enough for a thumb, in the main colour like the dialog's own buttons.
        Object& close_row = add_button_row(s, p, "panel_close");
        // The row is 128 high for a button of 88, so 40 units stay free above and below it
        // together.
        close_row.rect.size_delta.y = kCloseHeight + 40;
        Text_Button close =
            add_text_button(s, close_row, "btn_close", "Close", Color::white(), kCloseWidth);
        close.obj->rect.size_delta.y = kCloseHeight;
        close.button->add_listener([m = engine::Ref<Tavrik_Window_Msg>(&msg)] {
            if (m) m->btn_close();
        });
        ui.emp_theme.emplace_back(close.background);
        // White is only the starting colour of this face; the theme repaints it through emp_theme.
        // The caption cannot have a fixed colour then, so Readable_On_Face picks it from whatever
        // the face shows.
        auto& readable = close.obj->add_component<Readable_On_Face>();
        readable.face = close.background;
        readable.label = close.text;
        msg.obj_btn_close = &close_row;
        ui.obj_gamepad.emplace_back(close.obj);
        auto& texts = root->add_component<Tavrik_lang_show>();
        // key and emp run in parallel: the text at an index shows the phrase of the key at the
        // same index. Add to both or to neither.
        texts.key = {"close"};
        texts.emp = {engine::Ref<engine::Text>(close.text)};
        return root;
    };
}

engine::Template window_loading_template() {
    return [](Scene& s) {
        auto root = s.make_object("Tavrik Window");
        auto& ui = root->add_component<Tavrik_UI>();
        auto& win = root->add_component<Tavrik_Window_Loading>();
        win.UI = &ui;

        add_backdrop(s, *root);
        Object& p = add_window_panel(s, *root, 320, {32, 32, 32, 32}, 24, false);

        Object& spin = add_child(s, p, "spinner");
        spin.rect.size_delta = {96, 96};
        auto& img = add_image(spin, Color::white());
        img.sprite = picture_cache(s).get("spinner", [] { return spinner_ring(96); });
        ui.emp_theme.emplace_back(&img);
        // The ring wears the main colour: the panel behind it gives way.
        auto& backing = p.add_component<Readable_Backing>();
        backing.face = p.get_component<engine::Image>();
        backing.tinted_picture = &img;
        auto& anim = spin.add_component<engine::Animator>();
        // One full turn per round. At t = 0.25 the ring stands at -90 degrees, and -360 at the end
        // looks the same as 0 at the start, so the repeat does not show.
        anim.add_clip(
            make_clip("spin", 1, true, [](Object& o, float t) { o.rect.rotation = -360.0f * t; }));
        anim.default_clip = "spin";

        Object& bar = add_child(s, p, "slider_loading");
        // 256 is what the 320 wide panel leaves inside its padding of 32 on both sides.
        bar.rect.size_delta = {256, 24};
        auto& slider = bar.add_component<engine::Slider>();
        // Here the slider only displays progress: the player cannot drag it, and the handle's
        // alpha of 0 hides the knob.
        slider.interactable = false;
        slider.fill_color = {1, 1, 1, 1};
        slider.handle_color = {0, 0, 0, 0};
        win.slider_loading = &slider;

        Text_Button cancel = add_text_button(s, p, "btn_close_session", "Cancel", kSecondaryButton);
        cancel.button->add_listener([w = engine::Ref<Tavrik_Window_Loading>(&win)] {
            if (w) w->close();
        });
        cancel.obj->set_active(false);  // shown once a task is attached
        win.obj_btn_close_session = cancel.obj;
        ui.obj_gamepad.emplace_back(cancel.obj);
        auto& texts = root->add_component<Tavrik_lang_show>();
        texts.key = {"cancel"};
        texts.emp = {engine::Ref<engine::Text>(cancel.text)};
        return root;
    };
}

engine::Template window_input_template() {
    return [](Scene& s) {
        auto root = s.make_object("Tavrik Window");
        auto& ui = root->add_component<Tavrik_UI>();
        auto& win = root->add_component<Tavrik_Window_Input>();
        win.UI = &ui;

        add_backdrop(s, *root);
        Object& p = add_window_panel(s, *root, kWindowWidth,
                                     {kWindowPad, kWindowPad, kWindowPad, kWindowPad});
        Window_Header h = themed_header(s, p, ui, "");
        win.img_icon = h.icon;
        win.title = h.title;
        win.tip = &add_text_block(s, p, "tip", 112, "", kTextDim);

        // One box of fixed height holds both editors on top of each other. The text field starts
        // visible and the slider hidden; whoever shows one has to hide the other, or they overlap.
        Object& value = add_child(s, p, "value");
        value.rect.size_delta = {0, 96};

        Object& field = add_child(s, value, "inp_text");
        field.rect.stretch(24, 16, 24, 16);
        win.inp_text = &add_text_field(s, field, "Enter your data here ...");

        Object& slide = add_child(s, value, "inp_slider");
        slide.rect.stretch(32, 32, 32, 32);
        auto& slider = slide.add_component<engine::Slider>();
        win.inp_slider = &slider;
        slide.set_active(false);

        Object& row = add_button_row(s, p);
        Text_Button close = add_text_button(s, row, "btn_close", "Close", kSecondaryButton);
        close.button->add_listener([w = engine::Ref<Tavrik_Window_Input>(&win)] {
            if (w) w->close();
        });
        Text_Button done = add_text_button(s, row, "btn_done", "Done", Color::white());
        ui.emp_theme.emplace_back(done.background);
        done.button->add_listener([w = engine::Ref<Tavrik_Window_Input>(&win)] {
            if (w) w->inp_done_act();
        });
        ui.area_btns.emplace_back(&row);
        ui.obj_gamepad = {engine::Ref<Object>(&field), engine::Ref<Object>(&slide)};

        auto& texts = root->add_component<Tavrik_lang_show>();
        // inp_tip is the field's placeholder, not the tip text above it. The placeholder is
        // reached through win.inp_text, so these lines have to stay below the call of
        // add_text_field.
        texts.key = {"close", "done", "inp_tip"};
        texts.emp = {engine::Ref<engine::Text>(close.text), engine::Ref<engine::Text>(done.text),
                     win.inp_text->placeholder};
        return root;
    };
}

engine::Template item_app_other_exit_template() {
    return [](Scene& s) {
        auto root = s.make_object("item_app_other_exit");
        root->rect.size_delta = {96, 96};
        auto& item = button_item(*root, kField);
        engine::Image& bg = *item.img_bk;
        Object& icon = add_child(s, *root, "icon");
        // Pinned 8 inside the edges instead of given a size, so the picture follows the grid's
        // cell: 80 across in a cell of 96, 64 in the landscape cell of 80.
        icon.rect.stretch(8, 8, 8, 8);
        auto& img = add_image(icon, Color::white());
        img.preserve_aspect = true;
        icon.set_active(false);  // shown once it has a picture
        item.img_bk = &bg;
        item.img_icon = &img;
        return root;
    };
}

engine::Template window_exit_template() {
    return [](Scene& s) {
        auto root = s.make_object("Tavrik Window");
        auto& ui = root->add_component<Tavrik_UI>();
        auto& win = root->add_component<Tavrik_Window_Exit>();
        win.UI = &ui;
        win.item_app_other_exit_prefab = item_app_other_exit_template();

        add_backdrop(s, *root);
        Object& p = add_window_panel(s, *root, kWindowWidth,
                                     {kWindowPad, kWindowPad, kWindowPad, kWindowPad});
        Window_Header h = themed_header(s, p, ui, "Exit");
        h.icon->sprite = engine::make_emoji_sprite("icon_exit", "🚪");
        h.icon->object().set_active(true);
        win.txt_exit_msg = &add_text_block(s, p, "txt_exit_msg", 176, "");

        Object& others = add_child(s, p, "panel_list_app_other");
        // kExitStripChrome's 64 is the heading's 40, the gap of 8 and the bottom padding of 16 set
        // below. The strip is therefore 264 high in portrait and 144 in landscape.
        others.rect.size_delta = {0, kExitPortrait.area_height + kExitStripChrome};
        auto& others_lg = others.add_component<engine::LayoutGroup>();
        others_lg.kind = engine::LayoutGroup::Kind::Vertical;
        others_lg.padding = {24, 24, 0, 16};
        others_lg.spacing = 8;
        Object& heading = add_child(s, others, "txt_title_app_other");
        heading.rect.size_delta = {0, 40};
        auto& heading_text = add_label(heading, "", {kBodyFont});
        heading_text.color = kTextDim;
        // One line over the icons, a little smaller where a language runs long.
        heading_text.wrap = false;
        heading_text.min_font_size = 18;
        win.txt_title_app_other = &heading_text;
        Object& area = add_child(s, others, "area_list_app");
        // From here to the column count the portrait numbers of kExitPortrait are written out
        // again. They hold until Orientation_Look first calls apply, so change them in both
        // places.
        area.rect.size_delta = {0, 200};
        auto& grid = area.add_component<engine::LayoutGroup>();
        grid.kind = engine::LayoutGroup::Kind::Grid;
        grid.cell_size = {96, 96};
        grid.grid_spacing = {16, 8};
        grid.constraint_count = 5;
        grid.align = engine::LayoutGroup::Align::Center;
        win.area_list_app = &area;
        win.panel_list_app_other = &others;
        // Starts hidden, so without apps to list there is no empty strip.
        others.set_active(false);
        // apply only changes sizes of objects that already exist, so the window can be turned
        // while it is open. The message's height belongs to the block around the text, hence the
        // parent; txt_exit_msg must be set before this line.
        root->add_component<kit::Orientation_Look>().apply =
            [panel = engine::Ref<Object>(&p),
             msg_area = engine::Ref<Object>(win.txt_exit_msg->object().parent()),
             others = engine::Ref<Object>(&others),
             area = engine::Ref<Object>(&area)](bool landscape) {
                const Exit_Look& look = landscape ? kExitLandscape : kExitPortrait;
                if (panel) panel->rect.size_delta.x = look.panel_width;
                if (msg_area) msg_area->rect.size_delta.y = look.msg_height;
                if (others) others->rect.size_delta.y = look.area_height + kExitStripChrome;
                if (area) {
                    area->rect.size_delta.y = look.area_height;
                    if (auto* grid = area->get_component<engine::LayoutGroup>()) {
                        grid->cell_size = {look.cell, look.cell};
                        grid->grid_spacing = {look.spacing, 8};
                        grid->constraint_count = look.columns;
                    }
                }
            };

        Object& row = add_button_row(s, p);
        Text_Button close = add_text_button(s, row, "btn_close", "Close", kSecondaryButton);
        close.button->add_listener([w = engine::Ref<Tavrik_Window_Exit>(&win)] {
            if (w) w->btn_close();
        });
        Text_Button exit = add_text_button(s, row, "btn_exit", "Exit", Color::white());
        ui.emp_theme.emplace_back(exit.background);
        exit.button->add_listener([w = engine::Ref<Tavrik_Window_Exit>(&win)] {
            if (w) w->btn_exit_app();
        });
        // Exit comes first here although Close is first in the row.
        ui.obj_gamepad = {engine::Ref<Object>(exit.obj), engine::Ref<Object>(close.obj)};
        ui.area_btns.emplace_back(&area);

        auto& texts = root->add_component<Tavrik_lang_show>();
        // exit appears twice because the header and the button share the phrase; the order is
        // header, Close, Exit, as in emp below.
        texts.key = {"exit", "close", "exit"};
        texts.emp = {engine::Ref<engine::Text>(h.title), engine::Ref<engine::Text>(close.text),
                     engine::Ref<engine::Text>(exit.text)};
        return root;
    };
}

engine::Template tavrik_btn_template(float width) {
    return [width](Scene& s) {
        auto root = s.make_object("tavrik_btn");
        root->rect.size_delta = {width, 72};
        auto& item = button_item(*root, kSecondaryButton);
        engine::Image& bg = *item.img_bk;
        auto& lg = root->add_component<engine::LayoutGroup>();
        lg.kind = engine::LayoutGroup::Kind::Horizontal;
        // Padding 32, gap 8 and icon 40 make the 80 that is taken off the label's width below;
        // change them together. A button of 240 leaves 160 for the label, and width has to stay
        // above 80.
        lg.padding = {16, 16, 8, 8};
        lg.spacing = 8;
        lg.align = engine::LayoutGroup::Align::Center;
        // Keeps the icon at its 40 by 40; stretched across the row it would become 56 high, the 72
        // of the button less 8 of padding twice.
        lg.control_cross_size = false;
        Object& icon = add_child(s, *root, "icon");
        icon.rect.size_delta = {40, 40};
        auto& img = add_image(icon, Color::white());
        img.preserve_aspect = true;
        icon.set_active(false);  // shown once it has a picture
        Object& l = add_child(s, *root, "txt_val");
        // What the padding and the icon leave.
        l.rect.size_delta = {width - 80, 56};
        auto& t = add_label(l, "", {kDialogFont, true});
        // One line that shrinks down to 16 for a long caption, and no further.
        t.wrap = false;
        t.min_font_size = 16;  // "Abbrechen" beside its icon
        item.img_bk = &bg;
        item.img_icon = &img;
        item.txt_val = &t;
        return root;
    };
}

// Builds no window yet: the templates are only stored, to be run when a window is needed. The
// icons are made at once, and the switch pictures come from the cache of the hub's scene, so the
// hub must already belong to a scene.
void wire_tavrik_windows(Tavrik& hub) {
    using engine::make_emoji_sprite;
    hub.window_msg_prefab = window_msg_template(make_msg_icons());
    hub.window_loading_prefab = window_loading_template();
    hub.window_input_prefab = window_input_template();
    hub.window_exit_prefab = window_exit_template();
    hub.tavrik_btn_prefab = tavrik_btn_template();
    hub.window_box_prefab = box_window_template();
    hub.window_share_prefab = window_share_template();
    hub.window_rate_prefab = window_rate_template();
    hub.window_photoshop_prefab = window_photoshop_template();

    // Each sprite carries the name of the field it goes into. Two fields may show the same emoji,
    // as icon_tavrik_gamepad and icon_tavrik_gamepad_on do, but they keep separate names.
    hub.icon_tavrik = make_emoji_sprite("icon_tavrik", "🎰");
    hub.icon_tavrik_all_category = make_emoji_sprite("icon_tavrik_all_category", "🗂️");
    hub.icon_tavrik_app = make_emoji_sprite("icon_tavrik_app", "📱");
    hub.icon_tavrik_game = make_emoji_sprite("icon_tavrik_game", "🎲");
    hub.icon_tavrik_search = make_emoji_sprite("icon_tavrik_search", "🔍");
    hub.icon_tavrik_write = make_emoji_sprite("icon_tavrik_write", "✏️");
    hub.icon_tavrik_gamepad = make_emoji_sprite("icon_tavrik_gamepad", "🎮");
    hub.icon_tavrik_bug = make_emoji_sprite("icon_tavrik_bug", "🐞");
    hub.icon_tavrik_d_pad = make_emoji_sprite("icon_tavrik_d_pad", "🕹️");
    hub.icon_tavrik_ads = make_emoji_sprite("icon_tavrik_ads", "📺");
    hub.icon_tavrik_link = make_emoji_sprite("icon_tavrik_link", "🔗");
    hub.icon_tavrik_download = make_emoji_sprite("icon_tavrik_download", "📥");
    hub.sp_icon_setting = make_emoji_sprite("sp_icon_setting", "⚙️");
    hub.sp_icon_dev = make_emoji_sprite("sp_icon_dev", "🛠️");
    hub.icon_tavrik_gamepad_off = make_emoji_sprite("icon_tavrik_gamepad_off", "🚫");
    hub.icon_tavrik_gamepad_on = make_emoji_sprite("icon_tavrik_gamepad_on", "🎮");
    hub.icon_tavrik_done = make_emoji_sprite("icon_tavrik_done", "✔️");
    hub.icon_tavrik_cancel = make_emoji_sprite("icon_tavrik_cancel", "✖️");
    hub.icon_tavrik_visible_off = make_emoji_sprite("icon_tavrik_visible_off", "🙈");
    hub.icon_tavrik_visible_on = make_emoji_sprite("icon_tavrik_visible_on", "👁️");
    hub.icon_tavrik_nomal = make_emoji_sprite("icon_tavrik_nomal", "📄");
    hub.icon_tavrik_advanced = make_emoji_sprite("icon_tavrik_advanced", "🧩");
    hub.icon_tavrik_add = make_emoji_sprite("icon_tavrik_add", "➕");
    hub.icon_tavrik_mail = make_emoji_sprite("icon_tavrik_mail", "📧");
    hub.icon_tavrik_phone = make_emoji_sprite("icon_tavrik_phone", "📞");
    hub.icon_tavrik_address = make_emoji_sprite("icon_tavrik_address", "🏠");
    hub.icon_tavrik_avatar = make_emoji_sprite("icon_tavrik_avatar", "👤");
    hub.icon_tavrik_sex = make_emoji_sprite("icon_tavrik_sex", "⚧️");
    hub.icon_tavrik_sex_boy = make_emoji_sprite("icon_tavrik_sex_boy", "👦");
    hub.icon_tavrik_sex_girl = make_emoji_sprite("icon_tavrik_sex_girl", "👧");
    hub.icon_tavrik_location = make_emoji_sprite("icon_tavrik_location", "📍");
    hub.icon_tavrik_database = make_emoji_sprite("icon_tavrik_database", "🗄️");
    hub.icon_lost_internet = make_emoji_sprite("icon_lost_internet", "📡");

    hub.sp_icon_sound_on = make_emoji_sprite("sp_icon_sound_on", "🔊");
    hub.sp_icon_sound_off = make_emoji_sprite("sp_icon_sound_off", "🔇");
    hub.sp_icon_rate = make_emoji_sprite("sp_icon_rate", "⭐");
    hub.sp_icon_share = make_emoji_sprite("sp_icon_share", "📤");
    hub.sp_icon_more_app = make_emoji_sprite("sp_icon_more_app", "🛍️");
    hub.sp_icon_del_data = make_emoji_sprite("sp_icon_del_data", "🗑️");
    hub.sp_icon_bk_music = make_emoji_sprite("sp_icon_bk_music", "🎵");
    hub.sp_icon_vibrate_on = make_emoji_sprite("sp_icon_vibrate_on", "📳");
    hub.sp_icon_vibrate_off = make_emoji_sprite("sp_icon_vibrate_off", "📴");
    hub.sp_icon_theme_color = make_emoji_sprite("sp_icon_theme_color", "🎨");
    hub.sp_icon_picker_color = make_emoji_sprite("sp_icon_picker_color", "🖌️");
    // The switch is drawn, not taken from an emoji. One function draws both states, 88 by 44, and
    // its last argument picks on or off; the two states need keys of their own in the cache.
    hub.sp_icon_switch_on = picture_cache(hub.scene()).get("switch_on", [] {
        return switch_knob_picture(88, 44, true);
    });
    hub.sp_icon_switch_off = picture_cache(hub.scene()).get("switch_off", [] {
        return switch_knob_picture(88, 44, false);
    });
}

}  // namespace app
