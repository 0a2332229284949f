#include "scene/box_templates.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Btn_Panel.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Box_Item_group.hpp"
#include "Tavrik_UI.hpp"
#include "scene/kit/builders.hpp"
#include "scene/kit/contrast.hpp"
#include "scene/kit/garland.hpp"
#include "scene/kit/marks.hpp"
#include "scene/kit/placements.hpp"
#include "scene/window_templates.hpp"

namespace app {
namespace {

using engine::Object;
using engine::Ref;
using engine::Scene;
using namespace kit;

constexpr float kRowPad = 16;
constexpr float kRowIcon = 64;
constexpr float kTextLeft = kRowPad * 2 + kRowIcon;  // after the icon
constexpr float kExtensionRoom = 88;                 // one extension button
constexpr float kIconButton = 64;
constexpr float kCompactHeader = 72;  // a window's header in landscape
constexpr Color kRowFace = {1, 1, 1, 0.16f};
// A row's opaque face before the main colour moves it: the panel's purple a
// little lighter.
constexpr Color kRowBase = {0.19f, 0.18f, 0.29f, 1};
constexpr float kRowRim = 3;

// A row's button tints the row itself (pressed, selected, and the light
// main-colour tint of every second row from update_color_table_row); it
// shows as the rim around the face. The tip wears the main colour (the box
// tints it): the face behind it moves towards black or white until the tip
// reads, a little lighter on tinted rows, and the title and value take
// their ink from the face.
void keep_row_readable(Scene& s, Object& root, engine::Text& tip,
                       std::initializer_list<engine::Text*> texts) {
    Object& face_obj = add_child(s, root, "face");
    face_obj.set_sibling_index(0);
    face_obj.rect.stretch(kRowRim, kRowRim, kRowRim, kRowRim);
    auto& face = add_image(face_obj, kRowBase, 16 - kRowRim);
    auto& ink = root.add_component<Readable_Ink>();
    ink.face = &face;
    for (engine::Text* t : texts) ink.add(*t);
    ink.texts_of = &root;
    ink.except = &tip;
    auto& backing = root.add_component<Readable_Backing>();
    backing.face = &face;
    backing.tinted = &tip;
    backing.base = kRowBase;
    backing.ink = &ink;
    backing.tint_from = root.get_component<engine::Button>();
}
constexpr float kSwitchWidth = 96;
constexpr float kSwitchHeight = 52;

engine::ColorBlock row_colors() {
    engine::ColorBlock c = press_colors();
    c.normal = {0.55f, 0.55f, 0.6f, 1};
    c.highlighted = {0.85f, 0.85f, 0.9f, 1};
    c.selected = {0.85f, 0.85f, 0.9f, 1};
    c.pressed = {0.35f, 0.35f, 0.4f, 1};
    c.disabled = {0.3f, 0.3f, 0.34f, 0.6f};
    return c;
}

// A Tavrik_Box_Btn_Item on an icon button; its press goes to the item.
Tavrik_Box_Btn_Item& box_btn_item(Object& root, const Icon_Button& b) {
    auto& item = root.add_component<Tavrik_Box_Btn_Item>();
    item.icon = b.icon;
    b.icon->object().set_active(false);  // shown once it has a picture
    b.button->add_listener([it = Ref<Tavrik_Box_Btn_Item>(&item)] {
        if (it) it->click();
    });
    return item;
}

// Keeps text bands clear of the icon buttons at their right: the buttons'
// area and the bands follow the number of buttons shown (a header with three
// filters, a row with download and share).
class Fit_Beside_Buttons : public engine::Component {
  public:
    struct Band {
        Ref<Object> obj;
        float left, top, h;
    };
    Ref<Object> buttons;
    Ref<Object> side;  // a row's side text, or none
    std::vector<Band> bands;
    float right = 0;     // room right of the buttons
    float min_room = 0;  // what the bands leave at least

    // Places the bands again at the next frame (after they moved).
    void refit() { shown_ = -1; }

    void update(float) override {
        if (!buttons) return;
        int n = 0;
        float width = 0;
        for (const auto& child : buttons->children()) {
            if (!child->active_self()) continue;
            if (child->name == "switch") shape_switch(*child);
            width += (n > 0 ? 8.0f : 0.0f) + child->rect.size_delta.x;
            ++n;
        }
        // A side text sits left of the buttons and takes its room from the bands.
        bool has_side = false;
        if (Object* o = side.get(); o && o->active_self()) {
            fit_side_text(*o);
            o->rect.anchored_position.x = -(right + width + (width > 0 ? 8 : 0));
            width += (width > 0 ? 8 : 0) + o->rect.size_delta.x;
            has_side = true;
        }
        if (width == shown_) return;
        shown_ = width;
        buttons->rect.size_delta.x = buttons_width(width);
        const float room = std::max(min_room, n > 0 || has_side ? right + width + 8 : 0);
        for (const Band& b : bands) {
            if (b.obj) place_full_width_band(*b.obj, b.left, room, b.top, b.obj->rect.size_delta.y);
        }
    }

  private:
    float shown_ = -1;

    // The buttons' own width out of a width that may hold the side text.
    float buttons_width(float width) const {
        const Object* o = side.get();
        if (!o || !o->active_self()) return width;
        const float own = width - o->rect.size_delta.x;
        return own > 8 ? own - 8 : 0;
    }

    // The side text as wide as its words (estimated), within reason.
    static void fit_side_text(Object& o) {
        const auto* t = o.get_component<engine::Text>();
        if (!t) return;
        std::size_t chars = 0;
        for (unsigned char c : t->text) chars += (c & 0xC0) != 0x80 ? 1 : 0;
        const float w =
            std::clamp(0.62f * t->font_size * static_cast<float>(chars) + 8, 48.0f, 240.0f);
        o.rect.size_delta = {std::ceil(w), kIconButton};
    }

    // A settings switch: a pill whose track is the button's face and whose
    // knob is its picture.
    static void shape_switch(Object& sw) {
        if (sw.rect.size_delta.x == kSwitchWidth) return;
        sw.rect.size_delta = {kSwitchWidth, kSwitchHeight};
        if (auto* face = sw.get_component<engine::Image>()) face->corner_radius = kSwitchHeight / 2;
        if (Object* icon = sw.find_child("icon")) icon->rect.stretch(4, 4, 4, 4);
        // Its track shows its state in the main colour: no plate over it.
        if (auto* plate = sw.get_component<Pictograph_Plate>()) plate->enabled = false;
        if (Object* plate = sw.find_child("plate")) plate->set_active(false);
    }
};

// A plain row is as tall as its tip needs: one line of tip leaves no empty
// band under it. Lines are estimated from the tip's length, at the wide
// side of DejaVu Sans; a tip longer than three lines shrinks its font. On a
// landscape screen, which is short, the icon and the texts sit closer.
class Fit_Row_To_Tip : public engine::Component {
  public:
    Ref<Tavrik_Box_Item> item;
    Ref<engine::Text> tip;
    Ref<Object> icon, name, buttons, side;
    Ref<Fit_Beside_Buttons> beside;

    void update(float) override {
        Tavrik_Box_Item* it = item.get();
        engine::Text* t = tip.get();
        if (!it || !t) return;
        Object& row = object();
        // Rows with a value below their texts keep their height.
        if (row.rect.size_delta.y != it->height_nomal) return;
        const float w = row.world_rect().w + t->object().rect.size_delta.x;
        if (w < 100) return;  // not laid out yet
        const engine::Vec2 screen = scene().screen_size();
        const bool compact = screen.x > screen.y;
        if (t->text == text_ && w == width_ && compact == compact_) return;
        if (compact != compact_ || width_ == 0) place(compact);
        text_ = t->text;
        width_ = w;
        compact_ = compact;
        std::size_t chars = 0;
        for (unsigned char c : text_) chars += (c & 0xC0) != 0x80 ? 1 : 0;
        const float line = 0.56f * static_cast<float>(t->font_size) * static_cast<float>(chars);
        const int lines = chars == 0 ? 0 : std::clamp(static_cast<int>(std::ceil(line / w)), 1, 3);
        const Look& l = compact ? kCompact : kTall;
        const float h = std::max(l.min, std::ceil((l.tip_top + lines * 31.0f + l.under) / 8) * 8);
        it->height_nomal = h;
        row.rect.size_delta.y = h;
        t->object().rect.size_delta.y = h - l.tip_top - 8;
    }

  private:
    struct Look {
        float min;  // the icon with its margins
        float icon_top, icon;
        float name_top, name_h, tip_top;
        float under;      // below the tip's last line
        float buttons_y;  // the buttons' bottom above the row's
    };
    static constexpr Look kTall{104, 20, 64, 12, 40, 52, 14, 20};
    static constexpr Look kCompact{80, 12, 56, 6, 36, 42, 6, 8};

    void place(bool compact) {
        const Look& l = compact ? kCompact : kTall;
        if (Object* o = icon.get()) place_from_top_left(*o, kRowPad, l.icon_top, l.icon, l.icon);
        for (Object* o : {buttons.get(), side.get()})
            if (o) o->rect.anchored_position.y = -l.buttons_y;
        if (Object* o = name.get()) o->rect.size_delta.y = l.name_h;
        if (Fit_Beside_Buttons* b = beside.get(); b && b->bands.size() == 2) {
            b->bands[0].top = l.name_top;
            b->bands[1].top = l.tip_top;
            b->refit();
        }
    }

    std::string text_;
    float width_ = 0;
    bool compact_ = false;
};

// A text field: its face, the shown text and the placeholder.
engine::InputField& add_field(Scene& s, Object& o, Ref<engine::Text>& placeholder_out) {
    engine::InputField& input = add_text_field(s, o, "", kBodyFont);
    placeholder_out = input.placeholder;
    return input;
}

}  // namespace

// An extension button given a word shows it under a smaller icon, like a
// tab bar, and grows a little to hold it; the row's title keeps its room.
class Fit_Label_Button : public engine::Component {
  public:
    Ref<Object> icon;
    Ref<engine::Text> label;

    void update(float) override {
        engine::Text* t = label.get();
        if (!t || !icon) return;
        const bool on = t->object().active_self() && !t->text.empty();
        if (on == shown_ && t->text == text_) return;
        shown_ = on;
        text_ = t->text;
        // Over a word the plate keeps close to the small icon, clear of the word.
        if (auto* plate = object().get_component<Pictograph_Plate>()) plate->margin = on ? 2 : 4;
        if (!on) {
            const float inset = kIconButton * 0.18f;
            object().rect.size_delta.x = kIconButton;
            icon->rect.stretch(inset, inset, inset, inset);
            return;
        }
        std::size_t chars = 0;
        for (unsigned char c : text_) chars += (c & 0xC0) != 0x80 ? 1 : 0;
        // A long word shrinks inside the widest button rather than crowd the title.
        const float word = 0.62f * kLabelFont * static_cast<float>(chars) + 12;
        object().rect.size_delta.x = std::clamp(std::ceil(word / 8) * 8, kIconButton, 104.0f);
        icon->rect.place({0.5f, 1}, {30, 30}, {0, -6}, {0.5f, 1});
    }

    static constexpr int kLabelFont = 18;

  private:
    bool shown_ = false;
    std::string text_;
};

engine::Template box_extension_button_template() {
    return [](Scene& s) {
        auto root = s.make_object("btn_extension");
        const Icon_Button b = make_icon_button(s, *root, kIconButton, kSecondaryButton);
        Tavrik_Box_Btn_Item& item = box_btn_item(*root, b);
        add_pictograph_plate(s, *b.icon, *b.background);
        Object& word = add_child(s, *root, "txt_label");
        word.rect.stretch(4, 4, 4, 38);
        auto& text = add_label(word, "", {Fit_Label_Button::kLabelFont, true});
        text.wrap = false;
        text.min_font_size = 12;
        word.set_active(false);
        item.txt_label = &text;
        auto& ink = root->add_component<Readable_Ink>();
        ink.face = b.background;
        ink.add(text);
        auto& fit = root->add_component<Fit_Label_Button>();
        fit.icon = &b.icon->object();
        fit.label = &text;
        return root;
    };
}

engine::Template box_header_button_template() {
    return [](Scene& s) {
        auto root = s.make_object("btn_header");
        const Icon_Button b = make_icon_button(s, *root, kIconButton, kSecondaryButton);
        box_btn_item(*root, b);
        // The chosen category or filter of every box shows as a tile.
        auto& tile = root->add_component<Chosen_Tile>();
        tile.face = b.background;
        tile.icon = b.icon;
        tile.normal_face = kSecondaryButton;
        return root;
    };
}

engine::Template box_row_template() {
    return [](Scene& s) {
        auto root = s.make_object("item_box");
        root->rect.size_delta = {0, kBoxRowHeight};
        auto& item = root->add_component<Tavrik_Box_Item>();
        item.height_nomal = kBoxRowHeight;
        item.height_value = kBoxValueRowHeight;
        auto& face = add_image(*root, kRowFace, 16, true);
        add_button(*root, &face, [it = Ref<Tavrik_Box_Item>(&item)] {
            if (it) it->click();
        }).colors = row_colors();

        Object& bar = add_child(s, *root, "img_fill_bar");
        bar.rect.anchor_min = {0, 0};
        bar.rect.anchor_max = {0, 1};
        bar.rect.pivot = {0, 0.5f};
        bar.rect.size_delta = {6, -24};
        bar.rect.anchored_position = {4, 0};
        item.img_fill_bar = &add_image(bar, Color::clear(), 3);

        Object& icon = add_child(s, *root, "img_icon");
        place_from_top_left(icon, kRowPad, 20, kRowIcon, kRowIcon);
        auto& icon_img = add_image(icon, Color::white());
        icon_img.preserve_aspect = true;
        icon.set_active(false);  // shown once it has a picture
        item.img_icon = &icon_img;

        Object& name = add_child(s, *root, "txt_name");
        place_full_width_band(name, kTextLeft, kExtensionRoom, 12, 40);
        auto& name_text = add_label(name, "", {kBodyFont, true, TextAlign::MiddleLeft});
        // One line beside the buttons and the side text: a long title shrinks.
        name_text.wrap = false;
        name_text.min_font_size = 18;
        item.txt_name = &name_text;

        Object& tip = add_child(s, *root, "txt_tip");
        place_full_width_band(tip, kTextLeft, kExtensionRoom, 52, kBoxRowHeight - 52 - 8);
        auto& tip_text = add_label(tip, "", {kBodyFont, false, TextAlign::UpperLeft, kTextDim});
        tip_text.min_font_size = 18;
        item.txt_tip = &tip_text;

        Object& ext = add_child(s, *root, "area_all_btn_extension");
        ext.rect.place({1, 1}, {kIconButton * 2 + 8, kIconButton}, {-kRowPad, -20}, {1, 1});
        auto& ext_lg = ext.add_component<engine::LayoutGroup>();
        ext_lg.kind = engine::LayoutGroup::Kind::Horizontal;
        ext_lg.spacing = 8;
        ext_lg.align = engine::LayoutGroup::Align::End;
        ext_lg.control_cross_size = false;
        item.area_all_btn_extension = &ext;
        Object& side = add_child(s, *root, "txt_side");
        side.rect.place({1, 1}, {48, kIconButton}, {-kRowPad, -20}, {1, 1});
        auto& side_text = add_label(side, "", {kBodyFont, true, TextAlign::MiddleRight});
        side_text.wrap = false;
        side_text.min_font_size = 18;
        item.txt_side = &side_text;
        side.set_active(false);
        item.btn_extension_prefab = box_extension_button_template();
        auto& fit = root->add_component<Fit_Beside_Buttons>();
        fit.buttons = &ext;
        fit.right = kRowPad;
        fit.min_room = kExtensionRoom;
        fit.side = &side;
        fit.bands = {{&name, kTextLeft, 12, 40}, {&tip, kTextLeft, 52, kBoxRowHeight - 52 - 8}};
        auto& fit_height = root->add_component<Fit_Row_To_Tip>();
        fit_height.item = &item;
        fit_height.tip = &tip_text;
        fit_height.icon = &icon;
        fit_height.name = &name;
        fit_height.buttons = &ext;
        fit_height.side = &side;
        fit_height.beside = &fit;

        // The value band under the texts: one of these shows per kind.
        const float band_top = kBoxRowHeight;
        const float band_h = kBoxValueRowHeight - kBoxRowHeight - 16;
        Object& val = add_child(s, *root, "txt_val");
        place_full_width_band(val, kTextLeft, kRowPad, band_top, band_h);
        item.txt_val = &add_label(val, "", {kBodyFont, true, TextAlign::MiddleLeft, kGold});
        val.set_active(false);

        Object& field = add_child(s, *root, "inp_val");
        place_full_width_band(field, kTextLeft, kRowPad, band_top, band_h);
        item.inp_val = &add_field(s, field, item.txt_placeholder_tip);
        field.set_active(false);

        Object& drop = add_child(s, *root, "dropdown_val");
        place_full_width_band(drop, kTextLeft, kRowPad, band_top, band_h);
        add_image(drop, kField, 12, true);
        auto& dd = drop.add_component<engine::Dropdown>();
        Object& caption = add_child(s, drop, "caption");
        caption.rect.stretch(16, 0, 56, 0);
        auto& caption_text = add_label(caption, "", {kBodyFont, false, TextAlign::MiddleLeft});
        caption_text.wrap = false;
        dd.caption_text = &caption_text;
        item.dropdown_val = &dd;
        drop.set_active(false);

        Object& slide = add_child(s, *root, "slider_val");
        place_full_width_band(slide, kTextLeft, kRowPad + 8, band_top + 8, band_h - 16);
        auto& slider = slide.add_component<engine::Slider>();
        slider.min_value = 0;
        slider.max_value = 100;
        slider.whole_numbers = true;
        item.slider_val = &slider;
        slide.set_active(false);
        keep_row_readable(s, *root, tip_text, {item.txt_name.get(), item.txt_val.get()});
        return root;
    };
}

engine::Template box_cell_template() {
    return [](Scene& s) {
        auto root = s.make_object("item_grid");
        auto& item = root->add_component<Tavrik_Box_Item>();
        auto& face = add_image(*root, kRowFace, 16, true);
        add_button(*root, &face, [it = Ref<Tavrik_Box_Item>(&item)] {
            if (it) it->click();
        }).colors = row_colors();
        Object& icon = add_child(s, *root, "img_icon");
        icon.rect.place({0.5f, 1}, {88, 88}, {0, -12}, {0.5f, 1});
        auto& icon_img = add_image(icon, Color::white());
        icon_img.preserve_aspect = true;
        icon.set_active(false);
        item.img_icon = &icon_img;
        Object& name = add_child(s, *root, "txt_name");
        place_full_width_band(name, 8, 8, 104, 36);
        item.txt_name = &add_label(name, "", {kBodyFont, true});
        Object& tip = add_child(s, *root, "txt_tip");
        place_full_width_band(tip, 8, 8, 140, 32);
        auto& tip_text = add_label(tip, "", {kBodyFont, false, TextAlign::MiddleCenter, kTextDim});
        tip_text.min_font_size = 16;
        item.txt_tip = &tip_text;
        keep_row_readable(s, *root, tip_text, {item.txt_name.get()});
        Object& ext = add_child(s, *root, "area_all_btn_extension");
        ext.rect.place({1, 1}, {kIconButton, kIconButton}, {-4, -4}, {1, 1});
        auto& ext_lg = ext.add_component<engine::LayoutGroup>();
        ext_lg.kind = engine::LayoutGroup::Kind::Horizontal;
        ext_lg.align = engine::LayoutGroup::Align::End;
        ext_lg.control_cross_size = false;
        item.area_all_btn_extension = &ext;
        item.btn_extension_prefab = box_extension_button_template();
        return root;
    };
}

engine::Template box_group_template() {
    return [](Scene& s) {
        auto root = s.make_object("item_group");
        root->rect.size_delta = {0, 80};
        auto& group = root->add_component<Tavrik_Box_Item_group>();
        auto& face = add_image(*root, with_alpha(Color::white(), 0.16f), 16, true);
        add_button(*root, &face, [g = Ref<Tavrik_Box_Item_group>(&group)] {
            if (g) g->btn_collect();
        });
        Object& icon = add_child(s, *root, "img_icon");
        place_from_top_left(icon, kRowPad, 12, 56, 56);
        auto& icon_img = add_image(icon, Color::white());
        icon_img.preserve_aspect = true;
        icon.set_active(false);
        group.img_icon = &icon_img;
        Object& name = add_child(s, *root, "txt_name");
        place_full_width_band(name, kTextLeft, kExtensionRoom, 8, 64);
        group.txt_name = &add_label(name, "", {kDialogFont, true, TextAlign::MiddleLeft});
        Object& fold = add_child(s, *root, "img_icon_collect");
        fold.rect.place({1, 0.5f}, {48, 48}, {-kRowPad, 0}, {1, 0.5f});
        group.sp_icon_collect_true = engine::make_emoji_sprite("sp_icon_collect_true", "▶️");
        group.sp_icon_collect_false = engine::make_emoji_sprite("sp_icon_collect_false", "🔽");
        auto& fold_img = add_image(fold, Color::white());
        fold_img.preserve_aspect = true;
        fold_img.sprite = group.sp_icon_collect_false;
        group.img_icon_collect = &fold_img;
        return root;
    };
}

engine::Template box_button_panel_template() {
    return [](Scene& s) {
        auto root = s.make_object("panel_btn");
        root->rect.size_delta = {0, kButtonRowHeight - 16};
        auto& lg = root->add_component<engine::LayoutGroup>();
        lg.kind = engine::LayoutGroup::Kind::Horizontal;
        lg.padding = {8, 8, 12, 12};
        lg.spacing = 16;
        lg.align = engine::LayoutGroup::Align::Center;
        lg.control_cross_size = false;
        // Three buttons side by side fit a box's width.
        root->add_component<Tavrik_Box_Btn_Panel>().btn_prefab = tavrik_btn_template(184);
        return root;
    };
}

// A garland strip drawn again whenever its width changes (a turn of the
// device, a wider window).
class Garland_Strip : public engine::Component {
  public:
    Garland kind = Garland::noel;
    Ref<engine::Image> image;

    void update(float) override {
        engine::Image* img = image.get();
        if (!img) return;
        const int w = static_cast<int>(std::lround(object().world_rect().w));
        if (w < 64 || w == width_) return;
        width_ = w;
        img->sprite = engine::make_sprite("garland", draw_garland(kind, w, 2));
    }

  private:
    int width_ = 0;
};

engine::Template box_window_template() {
    return [](Scene& s) {
        auto root = s.make_object("Tavrik Window");
        auto& ui = root->add_component<Tavrik_UI>();
        auto& box = root->add_component<Tavrik_Box>();
        box.UI = &ui;
        box.item_box_prefab = box_row_template();
        box.item_grid_prefab = box_cell_template();
        box.item_group_prefab = box_group_template();
        box.panel_btn_prefab = box_button_panel_template();
        box.btn_header_prefab = box_header_button_template();

        add_backdrop(s, *root);
        Object& p = add_child(s, *root, "panel");
        p.rect.place({0.5f, 0.5f}, {kWindowWidth, 400});
        auto& panel_img = add_image(p, kWindowPanel, 24, true);
        panel_img.shadow = true;

        Object& header = add_child(s, p, "header");
        place_full_width_band(header, kWindowPad, kWindowPad, kWindowPad, kHeaderHeight);
        auto& header_bg = add_image(header, Color::white(), 16, true);
        ui.emp_theme.emplace_back(&header_bg);

        Object& icon = add_child(s, header, "img_icon");
        place_from_top_left(icon, 16, 16, 64, 64);
        auto& icon_img = add_image(icon, Color::white());
        icon_img.preserve_aspect = true;
        icon.set_active(false);  // shown once it has a picture
        box.img_icon = &icon_img;

        // The season's decoration hangs along the header's top edge, drawn
        // into the header's own colour, clear of the icon and the title.
        auto hat = [&](const char* name, Garland kind) {
            Object& h = add_child(s, header, name);
            place_full_width_band(h, 0, 0, 0, kGarlandHeight);
            auto& img = add_image(h, Color::white());
            img.raycast_target = false;
            auto& strip = h.add_component<Garland_Strip>();
            strip.kind = kind;
            strip.image = &img;
            h.set_active(false);
            return Ref<Object>(&h);
        };
        box.obj_hat_noel = hat("obj_hat_noel", Garland::noel);
        box.obj_hat_halloween = hat("obj_hat_halloween", Garland::halloween);
        box.obj_hat_new_year = hat("obj_hat_new_year", Garland::new_year);
        box.obj_hat_valentine = hat("obj_hat_valentine", Garland::valentine);

        Object& title = add_child(s, header, "txt_title");
        place_full_width_band(title, 96, 16 + kIconButton + 8 + 2 * kIconButton + 8, 8, 80);
        auto& title_text = add_label(title, "", {kTitleFont, true, TextAlign::MiddleLeft});
        title_text.min_font_size = kBodyFont;
        box.txt_title = &title_text;
        // The header wears the main colour: the title's ink follows it.
        auto& header_ink = header.add_component<Readable_Ink>();
        header_ink.face = &header_bg;
        header_ink.add(title_text);

        Object& buttons = add_child(s, header, "area_btn_header");
        buttons.rect.place({1, 0.5f}, {2 * kIconButton + 8, kIconButton},
                           {-(16 + kIconButton + 8), 0}, {1, 0.5f});
        auto& buttons_lg = buttons.add_component<engine::LayoutGroup>();
        buttons_lg.kind = engine::LayoutGroup::Kind::Horizontal;
        buttons_lg.spacing = 8;
        buttons_lg.align = engine::LayoutGroup::Align::End;
        buttons_lg.control_cross_size = false;
        box.area_btn_header = &buttons;
        auto& title_fit = header.add_component<Fit_Beside_Buttons>();
        title_fit.buttons = &buttons;
        title_fit.right = 16 + kIconButton + 8;
        title_fit.min_room = 16 + kIconButton + 8 + 2 * kIconButton + 8;
        title_fit.bands = {{&title, 96, 8, 80}};

        Icon_Button close = add_icon_button(s, header, "btn_close", kIconButton, kSecondaryButton);
        close.obj->rect.place({1, 0.5f}, {kIconButton, kIconButton}, {-16, 0}, {1, 0.5f});
        // A mark in ink that reads on the header, whatever its colour.
        close.icon->object().set_active(false);
        Object& mark = add_child(s, *close.obj, "mark");
        mark.rect.stretch();
        auto& mark_text = add_label(mark, "✕", {kTitleFont, true});
        auto& close_ink = close.obj->add_component<Readable_Ink>();
        close_ink.face = close.background;
        close_ink.under_image = &header_bg;
        close_ink.add(mark_text);
        close.button->add_listener([b = Ref<Tavrik_Box>(&box)] {
            if (b) b->close();
        });
        box.btn_close = close.button;

        constexpr float body_top = kWindowPad + kHeaderHeight + 8;
        Object& body = add_child(s, p, "body");
        body.rect.stretch(kWindowPad, kWindowPad + 8, kWindowPad, body_top);

        Scroll_List list =
            add_scroll_list(s, body, "obj_list", engine::LayoutGroup::Kind::Vertical);
        list.layout->spacing = 8;
        list.layout->padding = {0, 14, 0, 0};  // the handle's lane
        list.content->name = "area_list_contain";
        box.obj_list = list.view;
        box.area_list_contain = list.content;
        box.img_scroll_handl = list.handle;

        Scroll_List grid = add_scroll_list(s, body, "obj_grid", engine::LayoutGroup::Kind::Grid);
        grid.layout->cell_size = {152, 184};
        grid.layout->grid_spacing = {8, 8};
        grid.layout->padding = {0, 14, 0, 0};
        grid.layout->align = engine::LayoutGroup::Align::Center;
        grid.content->name = "area_grid_contain";
        grid.view->set_active(false);
        box.obj_grid = grid.view;
        box.area_grid_contain = grid.content;
        box.area_all_item = list.content;

        auto& fit = p.add_component<Fit_Panel>();
        fit.contents = {Ref<Object>(list.content), Ref<Object>(grid.content)};
        fit.chrome = body_top + kWindowPad + 8;
        fit.side_pad = 2 * kWindowPad + 14;
        fit.max_width = 880;

        // A landscape screen is short: a slimmer header and margin leave the
        // list room for five one-line rows.
        auto& look = root->add_component<Orientation_Look>();
        look.apply = [header = Ref<Object>(&header), icon = Ref<Object>(&icon),
                      title = Ref<engine::Text>(&title_text), close = Ref<Object>(close.obj),
                      body = Ref<Object>(&body), title_fit = Ref<Fit_Beside_Buttons>(&title_fit),
                      fit = Ref<Fit_Panel>(&fit)](bool landscape) {
            if (!header || !icon || !title || !close || !body || !title_fit || !fit) return;
            const float h = landscape ? kCompactHeader : kHeaderHeight;
            const float icon_size = landscape ? 48 : 64;
            const float close_size = landscape ? 56 : kIconButton;
            place_full_width_band(*header, kWindowPad, kWindowPad, kWindowPad, h);
            // Under the season's decoration along the top edge.
            place_from_top_left(*icon, 16, std::max(kGarlandHeight, (h - icon_size) / 2), icon_size,
                                icon_size);
            const float title_left = 16 + icon_size + 16;
            title->object().rect.size_delta.y = h - 8;
            title_fit->bands = {{&title->object(), title_left, 4, h - 8}};
            title_fit->refit();
            title->font_size = landscape ? 28 : kTitleFont;
            close->rect.size_delta = {close_size, close_size};
            const float top = kWindowPad + h + 8;
            body->rect.stretch(kWindowPad, kWindowPad + 8, kWindowPad, top);
            fit->chrome = top + kWindowPad + 8;
            fit->margin = landscape ? 16 : 24;
        };

        ui.scrollRect = list.scroll;
        ui.area_btns = {Ref<Object>(&buttons), Ref<Object>(list.content),
                        Ref<Object>(grid.content)};
        ui.obj_gamepad = {Ref<Object>(close.obj)};
        return root;
    };
}

}  // namespace app
