/*
 * Builds the gamepad window as a template: a function that, called with a scene, makes a complete
 * tree and returns its root. The root carries the window component and the gamepad component, and
 * the builder's main job is to hand the gamepad component the objects, texts and pictures it works
 * on. Presses go the other way, from the buttons through a checked reference into that component.
 * Under one shown panel lie the scrolling key rows with their button row, and a second panel that
 * asks for a key and starts hidden.
 */
#include "scene/gamepad_window.hpp"

#include <algorithm>
#include <array>

#include "Tavrik_Gamepad.hpp"
#include "Tavrik_UI.hpp"
#include "scene/kit/builders.hpp"

namespace app {

using engine::Object;
using engine::Ref;
using engine::Scene;
using namespace kit;

namespace {

constexpr float kRowHeight = 72;

// The face colour goes into the button's normal tint over a white image:
// the console navigation gives selected controls' images back the normal
// tint's colour, and assigning a key paints its row's image.
void face_in_tint(engine::Button& btn, engine::Image& img, Color face) {
    // Must run after add_button, whose press colours it overwrites except the disabled one. The
    // states differ in alpha: a face at 0.10 is highlighted at 0.18 and pressed at 0.26. The cap
    // at 1 means that an opaque face looks the same in these states.
    img.color = Color::white();
    btn.colors.normal = face;
    btn.colors.highlighted = with_alpha(face, std::min(1.0f, face.a + 0.08f));
    btn.colors.pressed = with_alpha(face, std::min(1.0f, face.a + 0.16f));
    btn.colors.selected = btn.colors.highlighted;
}
constexpr float kKeyWidth = 208;

// One logical key as the window shows it. The name also becomes part of the row's object name and
// of the sprite's name, so it has to be unique in the table.
struct Key_look {
    const char* name;
    const char* emoji;
    const char* game;  // what the key does on the game screen
    const char* menu;  // and in windows
};

// The position in this table is the key's index: the same number goes to setup_button_gamepad and
// selects the slots of the component's arrays, so reordering entries changes which key a row sets.
// Keep kKeys entries: a shorter table would still compile, with null names that the row loop would
// then build strings from.
const std::array<Key_look, Tavrik_Gamepad::kKeys> kKeysLook = {{
    {"Up", "⬆️", "Select the button above", "Select the control above"},
    {"Right", "➡️", "Nothing", "Nothing"},
    {"Left", "⬅️", "Nothing", "Nothing"},
    {"Down", "⬇️", "Select the button below", "Select the control below"},
    {"Select", "🔁", "Spin automatically", "Nothing"},
    {"Start", "▶️", "Spin", "Press the selected control"},
    {"Y", "🟨", "Nothing", "Nothing"},
    {"X", "🟦", "Nothing", "Nothing"},
    {"A", "🟩", "Press the selected button", "Press the selected control"},
    {"B", "🟥", "Nothing", "Close the window"},
}};

}  // namespace

engine::Template window_gamepad_template() {
    return [](Scene& s) {
        auto root = s.make_object("Tavrik Window");
        auto& ui = root->add_component<Tavrik_UI>();
        // Hidden, not destroyed, when closed: the window is the gamepad.
        ui.is_not_destroy = true;
        auto& pad = root->add_component<Tavrik_Gamepad>();
        pad.UI = &ui;
        // White, as face_in_tint leaves the row images: a row painted with it still shows the face
        // colour held in the button's tint.
        pad.color_no_set_gamepad = {255, 255, 255, 255};
        Ref<Tavrik_Gamepad> self(&pad);

        // The rows' window and the panel that asks for a key both hang under this object, so
        // switching it off hides the two together while the root and its components stay active.
        Object& shown = add_child(s, *root, "panel_gamepad");
        shown.rect.stretch();
        pad.panel_gamepad = &shown;
        add_backdrop(s, shown);
        Object& p = add_window_panel(s, shown, kWindowWidth,
                                     {kWindowPad, kWindowPad, kWindowPad, kWindowPad}, 0, true);
        Window_Header h = add_window_header(s, p, "Gamepad");
        ui.emp_theme.emplace_back(h.background);
        // add_window_header leaves the icon switched off, so it needs both a picture and
        // set_active.
        h.icon->sprite = engine::make_emoji_sprite("icon_gamepad_window", "🎮");
        h.icon->object().set_active(true);

        pad.Text_id_gamepad = &add_text_block(s, p, "Text_id_gamepad", 64, "", kTextDim);
        // Its own row, so that hiding it (no controller) closes the gap.
        Object& controller = add_child(s, p, "txt_gamepad_name");
        controller.rect.size_delta = {0, 48};
        pad.txt_gamepad_name = &add_label(
            controller, "", {kBodyFont, false, engine::TextAlign::MiddleCenter, kTextDim});

        Object& area = add_child(s, p, "keys");
        // Three rows and a part of the next show; the rest scroll. The panel
        // then stays below the banner in landscape.
        area.rect.size_delta = {0, 3.5f * (kRowHeight + 8)};
        Scroll_List list =
            add_scroll_list(s, area, "list_keys", engine::LayoutGroup::Kind::Vertical);
        list.layout->spacing = 8;
        // The wider side padding keeps the rows clear of the scroll handle, which lies 2 to 8
        // units in from the right edge.
        list.layout->padding = {24, 38, 4, 4};
        ui.scrollRect = list.scroll;
        for (int i = 0; i < Tavrik_Gamepad::kKeys; ++i) {
            const Key_look& k = kKeysLook[i];
            Object& row = add_child(s, *list.content, std::string("btn_gamepad_") + k.name);
            row.rect.size_delta = {0, kRowHeight};
            auto& bg = add_image(row, kField, 16, true);
            auto& btn = add_button(row, &bg, [self, i] {
                if (self) self->setup_button_gamepad(i);
            });
            // Replaces the image's kField and the press colours that add_button has just set, so
            // it has to come after both.
            face_in_tint(btn, bg, kSecondaryButton);
            pad.btn_gamepad[i] = &btn;

            Object& icon = add_child(s, row, "icon");
            // A margin of 8 above and below the 56 high icon makes up the row's 72.
            place_from_top_left(icon, 12, 8, 56, 56);
            auto& img = add_image(icon, Color::white());
            // The picture is kept under the key's index as well as on the row, so the component
            // can find it by key. The image in the panel that asks for a key gets no picture here.
            pad.sp_icon_func_gamepad[i] =
                engine::make_emoji_sprite(std::string("icon_gamepad_") + k.name, k.emoji);
            img.sprite = pad.sp_icon_func_gamepad[i];
            img.preserve_aspect = true;
            // Appended, not stored by index: the entries match the key indices because the loop
            // adds one image per key in table order.
            pad.img_gamepad_mapping.emplace_back(&img);

            Object& name = add_child(s, row, "txt_func");
            // The name starts 12 units after the icon, which ends at 68, and stops 224 from the
            // right edge. The key's text takes 208 there plus its inset of 12, which leaves a gap
            // of 4.
            name.rect.stretch(80, 0, kKeyWidth + 16, 0);
            add_label(name, k.name, {kDialogFont, true, engine::TextAlign::MiddleLeft}).wrap =
                false;

            Object& key = add_child(s, row, "txt_key_name");
            key.rect.place({1, 0.5f}, {kKeyWidth, kRowHeight - 16}, {-12, 0}, {1, 0.5f});
            auto& key_text =
                add_label(key, "", {kBodyFont, false, engine::TextAlign::MiddleRight, kGold});
            key_text.wrap = false;

            pad.s_tip_gamepad_func_game[i] = k.game;
            pad.s_tip_gamepad_func_menu[i] = k.menu;
        }

        Object& row = add_button_row(s, p);
        Text_Button edit =
            add_text_button(s, row, "btn_edit_all", "Edit all", kSecondaryButton, 160);
        edit.button->add_listener([self] {
            if (self) self->btn_edit_all_gamepad();
        });
        Text_Button done =
            add_text_button(s, row, "btn_edit_all_done", "Stop", kSecondaryButton, 160);
        done.button->add_listener([self] {
            if (self) self->btn_edit_all_done_gamepad();
        });
        // Edit all shows at first and Stop is hidden. The component gets both objects below, so it
        // can swap them.
        done.obj->set_active(false);
        Text_Button def =
            add_text_button(s, row, "btn_set_default", "Default", kSecondaryButton, 160);
        def.button->add_listener([self] {
            if (self) self->btn_set_default_gamepad();
        });
        Text_Button close = add_text_button(s, row, "btn_close", "Close", kSecondaryButton, 160);
        close.button->add_listener([self] {
            if (self) self->close_setting_gamepad();
        });
        // add_text_button puts the background colour on the image; this moves it into the tint, as
        // for the key rows.
        for (const Text_Button* tb : {&edit, &done, &def, &close})
            face_in_tint(*tb->button, *tb->background, kSecondaryButton);
        pad.obj_btn_edit_all = edit.obj;
        pad.obj_btn_edit_all_done = done.obj;
        pad.obj_btn_set_default = def.obj;

        auto& fit = p.add_component<Fit_Panel>();
        fit.contents = {Ref<Object>(list.content)};
        // The height around the rows. The 112 is the 64 of the id text plus the 48 of the
        // controller's name, so a change to either height has to be made here too.
        fit.chrome = kWindowPad + kHeaderHeight + 112 + kButtonRowHeight + kWindowPad + 8;
        // The panel's left and right padding, taken off before the rows are measured.
        fit.side_pad = 2 * kWindowPad;
        fit.max_width = kWindowWidth;

        // Asks for a key over the rows.
        Object& ask = add_child(s, shown, "panel_setup_button_gamepad");
        // Covers the whole window with a backdrop of its own that takes hits, so the rows beneath
        // can't be pressed while a key is awaited.
        ask.rect.stretch();
        add_backdrop(s, ask);
        Object& q = add_window_panel(s, ask, 480, {24, 24, 24, 24}, 8);
        Object& qi = add_child(s, q, "img_icon_func_gamepad");
        qi.rect.size_delta = {0, 96};
        auto& qimg = add_image(qi, Color::white());
        qimg.preserve_aspect = true;
        pad.img_icon_func_gamepad = &qimg;
        pad.txt_gamepad_name_func_game = &add_text_block(s, q, "txt_func_game", 40, "", kText);
        pad.txt_gamepad_name_func_menu = &add_text_block(s, q, "txt_func_menu", 40, "", kTextDim);
        add_text_block(s, q, "txt_press_key", 40, "Press a key", kText);
        engine::Text& key_name = add_text_block(s, q, "Text_set_gamepad_name", 56, "", kText);
        key_name.bold = true;
        key_name.font_size = kTitleFont;
        pad.Text_set_gamepad_name = &key_name;
        pad.panel_setup_button_gamepad = &ask;
        // Hidden once it is built. Its picture and texts are still empty, apart from the fixed
        // line that asks for the key.
        ask.set_active(false);

        // Here `row` is the button row; the key rows of the same name ended with the loop and are
        // reached through the list's content. The panel that asks for a key is not among these
        // areas.
        ui.area_btns = {Ref<Object>(list.content), Ref<Object>(&row)};
        return root;
    };
}

}  // namespace app
