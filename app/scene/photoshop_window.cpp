#include "scene/photoshop_window.hpp"

#include <string>
#include <utility>
#include <vector>

#include "Tavrik_UI.hpp"
#include "Tavrik_Window_Photoshop.hpp"
#include "Tavrik_lang_show.hpp"
#include "scene/kit/builders.hpp"

namespace app {
namespace {

using engine::Object;
using engine::Scene;
using namespace kit;

// Sizes per orientation. In portrait the controls sit below a square
// preview; in landscape beside it, so the window keeps within 720 units.
struct Photoshop_Look {
    float panel_width;
    engine::LayoutGroup::Kind body_kind;
    engine::Padding body_pad;
    float body_spacing;
    float body_height;
    float preview;  // the square the photo is fitted into
};
constexpr float kControlsWidth = 560;
constexpr float kControlsHeight = 280;
constexpr Photoshop_Look kPortrait{
    kWindowWidth, engine::LayoutGroup::Kind::Vertical, {24, 24, 16, 0},
    16,           16 + 560 + 16 + kControlsHeight,     560};
constexpr Photoshop_Look kLandscape{24 + 480 + 24 + kControlsWidth + 24 + 2 * kWindowPad,
                                    engine::LayoutGroup::Kind::Horizontal,
                                    {24, 24, 16, 16},
                                    24,
                                    16 + 480 + 16,
                                    480};

constexpr float kToolWidth = 272;
constexpr float kToolHeight = 72;
constexpr float kToolIcon = 48;
constexpr float kValueIcon = 96;

constexpr const char* kToolNames[Tavrik_Window_Photoshop::kTools] = {"Brightness", "Saturation",
                                                                     "Red", "Green", "Blue"};
constexpr const char* kToolKeys[Tavrik_Window_Photoshop::kTools] = {
    "photo_brightness", "photo_saturation", "photo_red", "photo_green", "photo_blue"};
constexpr const char* kToolGlyphs[Tavrik_Window_Photoshop::kTools] = {"🔆", "🌈", "🔴", "🟢", "🔵"};

// Lays the window out for the screen's orientation, and fits the photo
// into the preview's new square when the screen turns.
class Photoshop_Layout : public engine::Component {
  public:
    engine::Ref<Object> panel, title, body, preview;
    engine::Ref<engine::RawImage> photo;

    void apply(bool landscape) {
        applied_ = true;
        landscape_ = landscape;
        const Photoshop_Look& look = landscape ? kLandscape : kPortrait;
        if (panel) panel->rect.size_delta.x = look.panel_width;
        // The close button at the header's end: the title takes what the
        // header's padding, the icon and the button leave.
        if (title)
            title->rect.size_delta.x = look.panel_width - 2 * kWindowPad - 48 - 64 - 16 - 16 - 64;
        if (body) {
            body->rect.size_delta.y = look.body_height;
            if (auto* lg = body->get_component<engine::LayoutGroup>()) {
                lg->kind = look.body_kind;
                lg->padding = look.body_pad;
                lg->spacing = look.body_spacing;
            }
        }
        if (preview) preview->rect.size_delta = {look.preview, look.preview};
        if (photo) {
            const engine::Vec2 square{look.preview, look.preview};
            const auto& tex = photo->texture;
            photo->object().rect.size_delta =
                tex ? Tavrik_Window_Photoshop::fit_size(square, tex->width, tex->height) : square;
        }
    }
    void update(float) override {
        const engine::Vec2 screen = scene().screen_size();
        const bool landscape = screen.x > screen.y;
        if (!applied_ || landscape != landscape_) apply(landscape);
    }

  private:
    bool applied_ = false;
    bool landscape_ = false;
};

// A tool button: its icon and its name on a light face.
Text_Button add_tool_button(Scene& s, Object& parent, int index, engine::SpritePtr icon) {
    Object& o = add_child(s, parent, "btn_tool_photo[" + std::to_string(index) + "]");
    o.rect.size_delta = {kToolWidth, kToolHeight};
    auto& bg = add_image(o, kSecondaryButton, 16, true);
    auto& btn = add_button(o, &bg, {});
    auto& lg = o.add_component<engine::LayoutGroup>();
    lg.kind = engine::LayoutGroup::Kind::Horizontal;
    lg.padding = {20, 16, 12, 12};
    lg.spacing = 16;
    lg.control_cross_size = false;
    Object& ic = add_child(s, o, "icon");
    ic.rect.size_delta = {kToolIcon, kToolIcon};
    auto& img = add_image(ic, Color::white());
    img.sprite = std::move(icon);
    img.preserve_aspect = true;
    Object& l = add_child(s, o, "label");
    l.rect.size_delta = {kToolWidth - 20 - kToolIcon - 16 - 16, kToolHeight - 16};
    auto& t = add_label(l, kToolNames[index], {kDialogFont, true, engine::TextAlign::MiddleLeft});
    t.wrap = false;
    return {&o, &btn, &bg, &t};
}

}  // namespace

engine::Template window_photoshop_template() {
    return [](Scene& s) {
        auto root = s.make_object("Window Photoshop");
        auto& ui = root->add_component<Tavrik_UI>();
        auto& win = root->add_component<Tavrik_Window_Photoshop>();
        win.UI = &ui;
        const engine::Ref<Tavrik_Window_Photoshop> w(&win);
        for (int i = 0; i < Tavrik_Window_Photoshop::kTools; ++i) {
            win.icon_func_photo_tool[static_cast<std::size_t>(i)] =
                engine::make_emoji_sprite(std::string("icon_") + kToolKeys[i], kToolGlyphs[i]);
        }

        add_backdrop(s, *root);
        Object& p = add_window_panel(s, *root, kWindowWidth,
                                     {kWindowPad, kWindowPad, kWindowPad, kWindowPad});
        Window_Header h = add_window_header(s, p, "Edit Photo");
        ui.emp_theme.emplace_back(h.background);
        h.icon->sprite = engine::make_emoji_sprite("icon_photoshop", "🖼️");
        h.icon->object().set_active(true);
        Object& header = h.background->object();
        Icon_Button close = add_icon_button(s, header, "btn_close", 64, kSecondaryButton);
        close.icon->sprite = engine::make_emoji_sprite("icon_photoshop_close", "✖️");
        close.button->add_listener([w] {
            if (w) w->close();
        });

        Object& body = add_child(s, p, "body");
        auto& body_lg = body.add_component<engine::LayoutGroup>();
        body_lg.kind = kPortrait.body_kind;
        // The preview and the controls keep their sizes, centred across.
        body_lg.control_cross_size = false;

        // ---- The preview ----
        Object& preview = add_child(s, body, "preview");
        add_image(preview, Color{0, 0, 0, 0.35f}, 16);
        Object& shown = add_child(s, preview, "rawImage_Photo");
        shown.rect.place({0.5f, 0.5f}, {kPortrait.preview, kPortrait.preview});
        auto& raw = shown.add_component<engine::RawImage>();
        raw.color = Color::clear();  // nothing shown until a photo arrives
        win.rawImage_Photo = &raw;

        Object& controls = add_child(s, body, "controls");
        controls.rect.size_delta = {kControlsWidth, kControlsHeight};

        // ---- The tool menu ----
        Object& menu = add_child(s, controls, "panel_edit_photo_tool_menu");
        menu.rect.stretch();
        auto& grid = menu.add_component<engine::LayoutGroup>();
        grid.kind = engine::LayoutGroup::Kind::Grid;
        grid.cell_size = {kToolWidth, kToolHeight};
        grid.grid_spacing = {16, 16};
        grid.constraint_count = 2;
        grid.padding = {0, 0, 24, 0};
        grid.align = engine::LayoutGroup::Align::Center;
        std::vector<engine::Ref<engine::Text>> tool_labels;
        for (int i = 0; i < Tavrik_Window_Photoshop::kTools; ++i) {
            Text_Button b =
                add_tool_button(s, menu, i, win.icon_func_photo_tool[static_cast<std::size_t>(i)]);
            b.button->add_listener([w, i] {
                if (w) w->btn_sel_tool_photo(i);
            });
            tool_labels.emplace_back(b.text);
        }
        win.panel_edit_photo_tool_menu = &menu;

        // ---- The chosen tool's value ----
        Object& val = add_child(s, controls, "panel_edit_photo_tool_val");
        val.rect.stretch();
        auto& val_lg = val.add_component<engine::LayoutGroup>();
        val_lg.kind = engine::LayoutGroup::Kind::Vertical;
        Object& row = add_child(s, val, "value");
        row.rect.size_delta = {0, kControlsHeight - kButtonRowHeight};
        auto& row_lg = row.add_component<engine::LayoutGroup>();
        row_lg.kind = engine::LayoutGroup::Kind::Horizontal;
        row_lg.padding = {24, 24, 0, 0};
        row_lg.spacing = 24;
        row_lg.control_cross_size = false;
        row_lg.align = engine::LayoutGroup::Align::Center;
        Object& icon_face = add_child(s, row, "icon_tool");
        icon_face.rect.size_delta = {kValueIcon, kValueIcon};
        add_image(icon_face, kField, 16);
        Object& icon = add_child(s, icon_face, "img_icon_tool_photo");
        icon.rect.stretch(16, 16, 16, 16);
        auto& icon_img = add_image(icon, Color::white());
        icon_img.preserve_aspect = true;
        win.img_icon_tool_photo = &icon_img;
        Object& slide = add_child(s, row, "slider_edit_photo");
        slide.rect.size_delta = {kControlsWidth - 2 * 24 - kValueIcon - 24, 48};
        auto& slider = slide.add_component<engine::Slider>();
        slider.track_color = kField;
        slider.add_listener([w](float) {
            if (w) w->change_val_tool_edit();
        });
        win.slider_edit_photo = &slider;

        Object& buttons = add_button_row(s, val);
        Text_Button cancel =
            add_text_button(s, buttons, "btn_cancel", "Cancel", kSecondaryButton, 240);
        cancel.button->add_listener([w] {
            if (w) w->btn_cancel_tool_photo();
        });
        Text_Button save = add_text_button(s, buttons, "btn_save", "Save", Color::white(), 240);
        ui.emp_theme.emplace_back(save.background);
        save.button->add_listener([w] {
            if (w) w->btn_save_tool_photo();
        });
        win.panel_edit_photo_tool_val = &val;
        val.set_active(false);

        auto& layout = root->add_component<Photoshop_Layout>();
        layout.panel = &p;
        layout.title = &h.title->object();
        layout.body = &body;
        layout.preview = &preview;
        layout.photo = &raw;
        const engine::Vec2 screen = s.screen_size();
        // Laid out already for show(), which fits the photo into the preview.
        layout.apply(screen.x > screen.y);

        ui.area_btns = {engine::Ref<Object>(&menu), engine::Ref<Object>(&buttons)};
        ui.obj_gamepad = {engine::Ref<Object>(&slide), engine::Ref<Object>(close.obj)};

        auto& texts = root->add_component<Tavrik_lang_show>();
        texts.key = {"photo_edit",  "photo_brightness", "photo_saturation", "photo_red",
                     "photo_green", "photo_blue",       "cancel",           "save"};
        texts.emp = {engine::Ref<engine::Text>(h.title)};
        for (const auto& l : tool_labels) texts.emp.push_back(l);
        texts.emp.emplace_back(cancel.text);
        texts.emp.emplace_back(save.text);
        return root;
    };
}

}  // namespace app
