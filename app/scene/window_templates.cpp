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

namespace app {
namespace {

using engine::Color;
using engine::Object;
using engine::Scene;

// Sizes sit on a grid of 8 units.
constexpr float kPanelWidth = 624;  // 48 units of margin on a portrait screen
constexpr float kPanelPad = 8;      // the header sits inside the panel as a band
constexpr float kHeaderHeight = 96;
constexpr float kButtonRow = 112;  // 72 high buttons: room for a label on two lines
constexpr int kBodyFont = 28;
constexpr int kTitleFont = 32;
constexpr int kMinFont = 24;

constexpr Color kBackdrop{0, 0, 0, 0.6f};
constexpr Color kPanel{0.12f, 0.10f, 0.23f, 1};
constexpr Color kText{0.96f, 0.95f, 0.99f, 1};
constexpr Color kTextDim{0.78f, 0.76f, 0.86f, 1};
constexpr Color kField{1, 1, 1, 0.10f};
constexpr Color kSecondary{1, 1, 1, 0.16f};

Object& add(Scene& s, Object& parent, std::string name) {
    return *parent.add_child(s.make_object(std::move(name)));
}

engine::Text& label(Object& o, std::string text, int size, engine::TextAlign align,
                    bool bold = false) {
    auto& t = o.add_component<engine::Text>();
    t.text = std::move(text);
    t.font_size = size;
    t.min_font_size = std::min(size, kMinFont);
    t.bold = bold;
    t.align = align;
    t.color = kText;
    return t;
}

// Full-screen dim layer; as a raycast target it takes the taps meant for the game below.
void backdrop(Scene& s, Object& root) {
    Object& b = add(s, root, "backdrop");
    b.rect.stretch();
    auto& img = b.add_component<engine::Image>();
    img.color = kBackdrop;
    img.raycast_target = true;
}

// Centred panel whose height follows its rows.
Object& panel(Scene& s, Object& root, float width, engine::Padding pad, float spacing = 0,
              bool full_width_rows = true) {
    Object& p = add(s, root, "panel");
    p.rect.place({0.5f, 0.5f}, {width, 0});
    auto& img = p.add_component<engine::Image>();
    img.color = kPanel;
    img.corner_radius = 24;
    img.shadow = true;
    auto& lg = p.add_component<engine::LayoutGroup>();
    lg.kind = engine::LayoutGroup::Kind::Vertical;
    lg.padding = pad;
    lg.spacing = spacing;
    lg.fit_content = true;
    lg.control_cross_size = full_width_rows;
    return p;
}

struct Header {
    engine::Image* icon = nullptr;
    engine::Text* title = nullptr;
};

// Band in the main colour with an icon (hidden until it has a picture) and a title.
Header header(Scene& s, Object& p, Tavrik_UI& ui, std::string title) {
    Object& h = add(s, p, "header");
    h.rect.size_delta = {0, kHeaderHeight};
    auto& bg = h.add_component<engine::Image>();
    bg.corner_radius = 16;
    ui.emp_theme.emplace_back(&bg);
    auto& lg = h.add_component<engine::LayoutGroup>();
    lg.kind = engine::LayoutGroup::Kind::Horizontal;
    lg.padding = {24, 24, 16, 16};
    lg.spacing = 16;
    lg.control_cross_size = false;

    Object& icon = add(s, h, "icon");
    icon.rect.size_delta = {64, 64};
    auto& img = icon.add_component<engine::Image>();
    img.preserve_aspect = true;
    img.raycast_target = false;
    icon.set_active(false);

    Object& t = add(s, h, "title");
    t.rect.size_delta = {kPanelWidth - 2 * kPanelPad - 48 - 64 - 16, 64};
    auto& txt = label(t, std::move(title), kTitleFont, engine::TextAlign::MiddleLeft, true);
    txt.min_font_size = kMinFont;
    return {&img, &txt};
}

// Block of text with side margins.
engine::Text& text_block(Scene& s, Object& p, std::string name, float height, std::string text,
                         Color color = kText) {
    Object& area = add(s, p, name + "_area");
    area.rect.size_delta = {0, height};
    Object& o = add(s, area, std::move(name));
    o.rect.stretch(24, 16, 24, 16);
    auto& t = label(o, std::move(text), kBodyFont, engine::TextAlign::MiddleCenter);
    t.color = color;
    return t;
}

engine::ColorBlock button_colors() {
    engine::ColorBlock c;
    c.normal = {1, 1, 1, 1};
    c.highlighted = {0.92f, 0.92f, 0.92f, 1};
    c.pressed = {0.72f, 0.72f, 0.72f, 1};
    c.selected = {0.92f, 0.92f, 0.92f, 1};
    c.disabled = {0.6f, 0.6f, 0.6f, 0.5f};
    c.fade_duration = 0.1f;
    return c;
}

struct Text_button {
    Object* obj = nullptr;
    engine::Button* button = nullptr;
    engine::Image* bg = nullptr;
    engine::Text* text = nullptr;
};

// Rounded button with a centred label; the row's layout gives its height.
Text_button text_button(Scene& s, Object& parent, std::string name, std::string text,
                        Color bg_color, float width = 256) {
    Object& o = add(s, parent, std::move(name));
    o.rect.size_delta = {width, 72};
    auto& bg = o.add_component<engine::Image>();
    bg.color = bg_color;
    bg.corner_radius = 16;
    auto& btn = o.add_component<engine::Button>();
    btn.colors = button_colors();
    btn.target_image = &bg;
    Object& l = add(s, o, "label");
    l.rect.stretch(8, 0, 8, 0);
    auto& t = label(l, std::move(text), kBodyFont, engine::TextAlign::MiddleCenter, true);
    return {&o, &btn, &bg, &t};
}

Object& button_row(Scene& s, Object& p, std::string name = "buttons") {
    Object& row = add(s, p, std::move(name));
    row.rect.size_delta = {0, kButtonRow};
    auto& lg = row.add_component<engine::LayoutGroup>();
    lg.kind = engine::LayoutGroup::Kind::Horizontal;
    lg.padding = {24, 24, 16, 24};
    lg.spacing = 16;
    lg.align = engine::LayoutGroup::Align::Center;
    return row;
}

engine::ImageRGBA ring_image(int size) {
    engine::ImageRGBA img(size, size);
    const float c = (size - 1) * 0.5f;
    const float outer = size * 0.46f, inner = size * 0.34f;
    constexpr float kPi = 3.14159265f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = x - c, dy = y - c;
            const float d = std::sqrt(dx * dx + dy * dy);
            // One pixel of soft edge on both rims.
            const float edge = std::clamp(std::min(outer - d, d - inner) + 0.5f, 0.0f, 1.0f);
            // The arc fades towards its tail and leaves a quarter open.
            float a = std::atan2(dy, dx) / (2 * kPi);
            if (a < 0) a += 1;
            const float tail = a < 0.25f ? 0.0f : (a - 0.25f) / 0.75f;
            const float alpha = edge * tail;
            if (alpha <= 0) continue;
            img.set(x, y, {255, 255, 255, static_cast<std::uint8_t>(std::lround(alpha * 255))});
        }
    }
    return img;
}

// A Tavrik_Button_Item on `root`: rounded background, pressed states, press
// forwarded to the item.
Tavrik_Button_Item& button_item(Object& root, engine::Color color) {
    auto& item = root.add_component<Tavrik_Button_Item>();
    auto& bg = root.add_component<engine::Image>();
    bg.color = color;
    bg.corner_radius = 16;
    auto& btn = root.add_component<engine::Button>();
    btn.colors = button_colors();
    btn.target_image = &bg;
    btn.add_listener([it = engine::Ref<Tavrik_Button_Item>(&item)] {
        if (it) it->on_click();
    });
    item.img_bk = &bg;
    return item;
}

}  // namespace

engine::SpritePtr spinner_sprite() {
    static const engine::SpritePtr sprite = engine::make_sprite("spinner", ring_image(96));
    return sprite;
}

Msg_icons make_msg_icons() {
    return {engine::make_emoji_sprite("icon_msg_alert", "⚠️"),
            engine::make_emoji_sprite("icon_msg_error", "⛔"),
            engine::make_emoji_sprite("icon_msg_success", "✅"),
            engine::make_emoji_sprite("icon_msg_question", "❓")};
}

engine::Template item_btn_msg_template() {
    return [](Scene& s) {
        auto root = s.make_object("item_btn_msg");
        root->rect.size_delta = {272, 72};
        auto& bg = root->add_component<engine::Image>();
        bg.corner_radius = 16;
        auto& btn = root->add_component<engine::Button>();
        btn.colors = button_colors();
        btn.target_image = &bg;
        Object& l = add(s, *root, "label");
        l.rect.stretch(8, 0, 8, 0);
        // One line, shrunk to fit: a two-line label crowds the button.
        label(l, "", kBodyFont, engine::TextAlign::MiddleCenter, true).wrap = false;
        return root;
    };
}

engine::Template window_msg_template(Msg_icons icons) {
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

        backdrop(s, *root);
        Object& p = panel(s, *root, kPanelWidth, {kPanelPad, kPanelPad, kPanelPad, kPanelPad});
        Header h = header(s, p, ui, "");
        h.title->object().set_active(false);  // shown once a title is set
        msg.icon_msg_img = h.icon;
        msg.msg_title = h.title;
        msg.msg_txt = &text_block(s, p, "msg_txt", 240, "");

        Object& row = button_row(s, p, "panel_msg_btn");
        row.set_active(false);  // shown once a button is added
        msg.panel_msg_btn = &row;
        ui.area_btns.emplace_back(&row);
        return root;
    };
}

engine::Template window_loading_template() {
    return [](Scene& s) {
        auto root = s.make_object("Tavrik Window");
        auto& ui = root->add_component<Tavrik_UI>();
        auto& win = root->add_component<Tavrik_Window_Loading>();
        win.UI = &ui;

        backdrop(s, *root);
        Object& p = panel(s, *root, 320, {32, 32, 32, 32}, 24, false);

        Object& spin = add(s, p, "spinner");
        spin.rect.size_delta = {96, 96};
        auto& img = spin.add_component<engine::Image>();
        img.sprite = spinner_sprite();
        img.raycast_target = false;
        ui.emp_theme.emplace_back(&img);
        auto& anim = spin.add_component<engine::Animator>();
        engine::AnimationClip clip;
        clip.name = "spin";
        clip.length = 1;
        clip.loop = true;
        clip.sample = [](Object& o, float t) { o.rect.rotation = -360.0f * t; };
        anim.add_clip(std::move(clip));
        anim.default_clip = "spin";

        Object& bar = add(s, p, "slider_loading");
        bar.rect.size_delta = {256, 24};
        auto& slider = bar.add_component<engine::Slider>();
        slider.interactable = false;
        slider.fill_color = {1, 1, 1, 1};
        slider.handle_color = {0, 0, 0, 0};
        win.slider_loading = &slider;

        Text_button cancel = text_button(s, p, "btn_close_session", "Cancel", kSecondary);
        cancel.button->add_listener([w = engine::Ref<Tavrik_Window_Loading>(&win)] {
            if (w) w->close();
        });
        cancel.obj->set_active(false);  // shown once a task is attached
        win.obj_btn_close_session = cancel.obj;
        ui.obj_gamepad.emplace_back(cancel.obj);
        return root;
    };
}

engine::Template window_input_template() {
    return [](Scene& s) {
        auto root = s.make_object("Tavrik Window");
        auto& ui = root->add_component<Tavrik_UI>();
        auto& win = root->add_component<Tavrik_Window_Input>();
        win.UI = &ui;

        backdrop(s, *root);
        Object& p = panel(s, *root, kPanelWidth, {kPanelPad, kPanelPad, kPanelPad, kPanelPad});
        Header h = header(s, p, ui, "");
        win.img_icon = h.icon;
        win.title = h.title;
        win.tip = &text_block(s, p, "tip", 112, "", kTextDim);

        Object& value = add(s, p, "value");
        value.rect.size_delta = {0, 96};

        Object& field = add(s, value, "inp_text");
        field.rect.stretch(24, 16, 24, 16);
        auto& field_bg = field.add_component<engine::Image>();
        field_bg.color = kField;
        field_bg.corner_radius = 12;
        auto& input = field.add_component<engine::InputField>();
        Object& shown = add(s, field, "text");
        shown.rect.stretch(16, 0, 16, 0);
        auto& shown_text = label(shown, "", kBodyFont, engine::TextAlign::MiddleLeft);
        shown_text.wrap = false;
        Object& hint = add(s, field, "placeholder");
        hint.rect.stretch(16, 0, 16, 0);
        auto& hint_text =
            label(hint, "Enter your data here ...", kBodyFont, engine::TextAlign::MiddleLeft);
        hint_text.color = {kTextDim.r, kTextDim.g, kTextDim.b, 0.7f};
        hint_text.wrap = false;
        input.text_component = &shown_text;
        input.placeholder = &hint_text;
        win.inp_text = &input;

        Object& slide = add(s, value, "inp_slider");
        slide.rect.stretch(32, 32, 32, 32);
        auto& slider = slide.add_component<engine::Slider>();
        win.inp_slider = &slider;
        slide.set_active(false);

        Object& row = button_row(s, p);
        Text_button close = text_button(s, row, "btn_close", "Close", kSecondary);
        close.button->add_listener([w = engine::Ref<Tavrik_Window_Input>(&win)] {
            if (w) w->close();
        });
        Text_button done = text_button(s, row, "btn_done", "Done", Color::white());
        ui.emp_theme.emplace_back(done.bg);
        done.button->add_listener([w = engine::Ref<Tavrik_Window_Input>(&win)] {
            if (w) w->inp_done_act();
        });
        ui.area_btns.emplace_back(&row);
        ui.obj_gamepad = {engine::Ref<Object>(&field), engine::Ref<Object>(&slide)};

        auto& texts = root->add_component<Tavrik_lang_show>();
        texts.key = {"close", "done", "inp_tip"};
        texts.emp = {engine::Ref<engine::Text>(close.text), engine::Ref<engine::Text>(done.text),
                     engine::Ref<engine::Text>(&hint_text)};
        return root;
    };
}

engine::Template item_app_other_exit_template() {
    return [](Scene& s) {
        auto root = s.make_object("item_app_other_exit");
        root->rect.size_delta = {96, 96};
        auto& item = button_item(*root, kField);
        engine::Image& bg = *item.img_bk;
        Object& icon = add(s, *root, "icon");
        icon.rect.stretch(8, 8, 8, 8);
        auto& img = icon.add_component<engine::Image>();
        img.preserve_aspect = true;
        img.raycast_target = false;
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

        backdrop(s, *root);
        Object& p = panel(s, *root, kPanelWidth, {kPanelPad, kPanelPad, kPanelPad, kPanelPad});
        Header h = header(s, p, ui, "Exit");
        h.icon->sprite = engine::make_emoji_sprite("icon_exit", "🚪");
        h.icon->object().set_active(true);
        win.txt_exit_msg = &text_block(s, p, "txt_exit_msg", 176, "");

        Object& others = add(s, p, "panel_list_app_other");
        others.rect.size_delta = {0, 264};
        auto& others_lg = others.add_component<engine::LayoutGroup>();
        others_lg.kind = engine::LayoutGroup::Kind::Vertical;
        others_lg.padding = {24, 24, 0, 16};
        others_lg.spacing = 8;
        Object& heading = add(s, others, "txt_title_app_other");
        heading.rect.size_delta = {0, 40};
        auto& heading_text = label(heading, "", kMinFont, engine::TextAlign::MiddleCenter);
        heading_text.color = kTextDim;
        win.txt_title_app_other = &heading_text;
        Object& area = add(s, others, "area_list_app");
        area.rect.size_delta = {0, 200};
        auto& grid = area.add_component<engine::LayoutGroup>();
        grid.kind = engine::LayoutGroup::Kind::Grid;
        grid.cell_size = {96, 96};
        grid.grid_spacing = {16, 8};
        grid.constraint_count = 5;
        grid.align = engine::LayoutGroup::Align::Center;
        win.area_list_app = &area;
        win.panel_list_app_other = &others;
        others.set_active(false);

        Object& row = button_row(s, p);
        Text_button close = text_button(s, row, "btn_close", "Close", kSecondary);
        close.button->add_listener([w = engine::Ref<Tavrik_Window_Exit>(&win)] {
            if (w) w->btn_close();
        });
        Text_button exit = text_button(s, row, "btn_exit", "Exit", Color::white());
        ui.emp_theme.emplace_back(exit.bg);
        exit.button->add_listener([w = engine::Ref<Tavrik_Window_Exit>(&win)] {
            if (w) w->btn_exit_app();
        });
        ui.obj_gamepad = {engine::Ref<Object>(exit.obj), engine::Ref<Object>(close.obj)};
        ui.area_btns.emplace_back(&area);

        auto& texts = root->add_component<Tavrik_lang_show>();
        texts.key = {"exit", "close", "exit"};
        texts.emp = {engine::Ref<engine::Text>(h.title), engine::Ref<engine::Text>(close.text),
                     engine::Ref<engine::Text>(exit.text)};
        return root;
    };
}

engine::Template tavrik_btn_template() {
    return [](Scene& s) {
        auto root = s.make_object("tavrik_btn");
        root->rect.size_delta = {256, 72};
        auto& item = button_item(*root, kSecondary);
        engine::Image& bg = *item.img_bk;
        auto& lg = root->add_component<engine::LayoutGroup>();
        lg.kind = engine::LayoutGroup::Kind::Horizontal;
        lg.padding = {16, 16, 8, 8};
        lg.spacing = 8;
        lg.align = engine::LayoutGroup::Align::Center;
        lg.control_cross_size = false;
        Object& icon = add(s, *root, "icon");
        icon.rect.size_delta = {40, 40};
        auto& img = icon.add_component<engine::Image>();
        img.preserve_aspect = true;
        img.raycast_target = false;
        icon.set_active(false);  // shown once it has a picture
        Object& l = add(s, *root, "txt_val");
        l.rect.size_delta = {176, 56};
        auto& t = label(l, "", kBodyFont, engine::TextAlign::MiddleCenter, true);
        item.img_bk = &bg;
        item.img_icon = &img;
        item.txt_val = &t;
        return root;
    };
}

void wire_tavrik_windows(Tavrik& hub) {
    using engine::make_emoji_sprite;
    hub.window_msg_prefab = window_msg_template(make_msg_icons());
    hub.window_loading_prefab = window_loading_template();
    hub.window_input_prefab = window_input_template();
    hub.window_exit_prefab = window_exit_template();
    hub.tavrik_btn_prefab = tavrik_btn_template();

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
}

}  // namespace app
