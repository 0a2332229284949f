#include "scene/camera_window.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_Window_Camera.hpp"
#include "Tavrik_lang_show.hpp"
#include "scene/kit/builders.hpp"
#include "scene/kit/placements.hpp"
#include "scene/sounds.hpp"

namespace app {
namespace {

using engine::Object;
using engine::Ref;
using engine::Scene;
using kit::Placement;
using namespace kit;

constexpr float kShutter = 128;
constexpr float kPhotoButton = 52;

// Portrait, a panel of 624 x 936: the preview over the tools, the shutter
// between close and the library.
constexpr engine::Vec2 kPortraitPanel{624, 936};
constexpr Placement kPortrait[] = {
    {"header", 8, 8, 608, 96},
    {"preview", 24, 120, 576, 544},
    {"tools", 24, 680, 576, 72},
    {"tools/btn_switch", 0, 0, 184, 72},
    {"tools/btn_turn", 196, 0, 184, 72},
    {"tools/btn_flip", 392, 0, 184, 72},
    {"actions", 24, 768, 576, 152},
    {"actions/btn_close", 0, 40, 184, 72},
    {"actions/btn_take_photo", 224, 12, kShutter, kShutter},
    {"actions/btn_photo_libary", 392, 40, 184, 72},
};

// Landscape, a panel of 1008 x 592 that keeps below the banner: the preview
// on the left, the tools and the shutter in a column on the right.
constexpr engine::Vec2 kLandscapePanel{1008, 592};
constexpr Placement kLandscape[] = {
    {"header", 8, 8, 992, 96},
    {"preview", 24, 120, 560, 448},
    {"tools", 608, 120, 376, 232},
    {"tools/btn_switch", 0, 0, 376, 64},
    {"tools/btn_turn", 0, 84, 376, 64},
    {"tools/btn_flip", 0, 168, 376, 64},
    {"actions", 608, 368, 376, 200},
    {"actions/btn_take_photo", 124, 0, kShutter, kShutter},
    {"actions/btn_close", 0, 136, 184, 64},
    {"actions/btn_photo_libary", 192, 136, 184, 64},
};

// Lays the panel out for the orientation of the screen it is on, and
// shrinks it where even that does not fit (a small window).
class Camera_Layout : public engine::Component {
  public:
    Ref<Object> panel;

    void update(float) override {
        const Object* screen_obj = object().parent();
        Object* p = panel.get();
        if (!screen_obj || !p) return;
        const engine::Rect screen = screen_obj->world_rect();
        if (screen.w == screen_w_ && screen.h == screen_h_) return;
        screen_w_ = screen.w;
        screen_h_ = screen.h;
        const bool landscape = screen.w > screen.h;
        const engine::Vec2 size = landscape ? kLandscapePanel : kPortraitPanel;
        p->rect.size_delta = size;
        apply_placements(*p, landscape ? std::span<const Placement>(kLandscape)
                                       : std::span<const Placement>(kPortrait));
        constexpr float margin = 16;
        const float fit =
            std::min({1.0f, (screen.w - 2 * margin) / size.x, (screen.h - 2 * margin) / size.y});
        p->rect.local_scale = {std::max(fit, 0.1f), std::max(fit, 0.1f), 1};
    }

  private:
    float screen_w_ = -1, screen_h_ = -1;
};

// Scales the feed's picture (its own size in pixels, turned or not) to fill
// this object's rectangle, keeping its shape.
class Fit_Preview : public engine::Component {
  public:
    Ref<Object> picture;

    void update(float) override {
        const Object* pic = picture.get();
        if (!pic) return;
        const engine::Rect area = object().world_rect();
        float w = pic->rect.size_delta.x, h = pic->rect.size_delta.y;
        if (w <= 0 || h <= 0 || area.w <= 0 || area.h <= 0) return;
        if (std::fmod(std::fabs(pic->rect.rotation), 180.0f) == 90.0f) std::swap(w, h);
        const float s = std::min(area.w / w, area.h / h);
        if (object().rect.local_scale.x != s) object().rect.local_scale = {s, s, 1};
    }
};

// A labelled button with a pictograph at its left.
Text_Button tool_button(Scene& s, Object& parent, const std::string& name, const char* emoji,
                        const char* label) {
    Text_Button b = add_text_button(s, parent, name, label, kSecondaryButton, 184);
    Object& icon = add_child(s, *b.obj, "icon");
    icon.rect.place({0, 0.5f}, {40, 40}, {16, 0}, {0, 0.5f});
    auto& img = add_image(icon, Color::white());
    img.sprite = engine::make_emoji_sprite(name + "_icon", emoji);
    img.preserve_aspect = true;
    img.raycast_target = false;
    b.text->object().rect.stretch(68, 0, 12, 0);
    b.text->align = TextAlign::MiddleLeft;
    return b;
}

engine::Template photo_button_template() {
    return [](Scene& s) {
        auto root = s.make_object("btn_extension");
        Icon_Button b = make_icon_button(s, *root, kPhotoButton, kSecondaryButton);
        auto& item = root->add_component<Tavrik_Box_Btn_Item>();
        item.icon = b.icon;
        b.icon->object().set_active(false);  // shown once it has a picture
        b.button->add_listener([it = Ref<Tavrik_Box_Btn_Item>(&item)] {
            if (it) it->click();
        });
        return root;
    };
}

}  // namespace

engine::Template item_list_img_template() {
    return [](Scene& s) {
        auto root = s.make_object("item_list_img");
        root->rect.size_delta = kPhotoCell;
        auto& item = root->add_component<Tavrik_Box_Item>();
        auto& face = add_image(*root, with_alpha(Color::white(), 0.16f), 16, true);
        add_button(*root, &face, [it = Ref<Tavrik_Box_Item>(&item)] {
            if (it) it->click();
        });
        Object& icon = add_child(s, *root, "img_icon");
        place_from_top_left(icon, 8, 8, kPhotoCell.x - 16, 152);
        auto& img = add_image(icon, Color::white());
        img.preserve_aspect = true;
        img.raycast_target = false;
        icon.set_active(false);  // shown once it has a picture
        item.img_icon = &img;

        Object& ext = add_child(s, *root, "area_all_btn_extension");
        place_from_top_left(ext, 6, 168, kPhotoCell.x - 12, kPhotoButton);
        auto& lg = ext.add_component<engine::LayoutGroup>();
        lg.kind = engine::LayoutGroup::Kind::Horizontal;
        lg.spacing = 8;
        lg.align = engine::LayoutGroup::Align::Center;
        lg.control_cross_size = false;
        item.area_all_btn_extension = &ext;
        item.btn_extension_prefab = photo_button_template();
        return root;
    };
}

// What a shot leaves on the screen after the camera window closes: a short
// white flash over everything, then a note that the photo was saved, which
// fades after a moment; both take no touches and go by themselves.
class Shot_Notice : public engine::Component {
  public:
    Ref<engine::Image> flash;
    Ref<engine::Image> note;
    Ref<engine::Text> label;

    void update(float dt) override {
        t_ += dt;
        if (engine::Image* f = flash.get()) f->color.a = 0.85f * std::max(0.0f, 1 - t_ / kFlash);
        // In quickly, held, then out.
        const float shown = std::clamp(std::min(t_ / 0.15f, (kGone - t_) / 0.4f), 0.0f, 1.0f);
        if (engine::Image* n = note.get()) n->color.a = 0.94f * shown;
        if (engine::Text* l = label.get()) l->color.a = shown;
        if (t_ >= kGone) object().destroy();
    }

    static constexpr float kFlash = 0.35f;
    static constexpr float kGone = 2.4f;

  private:
    float t_ = 0;
};

void show_shot_notice(Scene& s, std::string text) {
    Object* root = s.find_path("Notices");
    if (!root) {
        root = &s.create("Notices");
        root->rect.stretch();
    }
    for (const auto& old : root->children()) old->destroy();  // one at a time
    Object& o = add_child(s, *root, "shot_notice");
    o.rect.stretch();
    auto& notice = o.add_component<Shot_Notice>();
    Object& flash = add_child(s, o, "flash");
    flash.rect.stretch();
    auto& flash_img = add_image(flash, Color::white());
    flash_img.raycast_target = false;
    notice.flash = &flash_img;

    std::size_t chars = 0;
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80 ? 1 : 0;
    const float w =
        std::clamp(std::ceil((0.62f * kDialogFont * chars + 112) / 8) * 8, 240.0f, 640.0f);
    Object& note = add_child(s, o, "note");
    note.rect.place({0.5f, 0}, {w, 88}, {0, 176}, {0.5f, 0});
    auto& note_img = add_image(note, kWindowPanel, 44);
    note_img.shadow = true;
    note_img.raycast_target = false;
    notice.note = &note_img;
    Object& mark = add_child(s, note, "icon");
    mark.rect.place({0, 0.5f}, {48, 48}, {24, 0}, {0, 0.5f});
    auto& mark_img = add_image(mark, Color::white());
    mark_img.sprite = engine::make_emoji_sprite("icon_photo_saved", "✅");
    mark_img.preserve_aspect = true;
    mark_img.raycast_target = false;
    Object& words = add_child(s, note, "txt_saved");
    words.rect.stretch(84, 0, 24, 0);
    auto& label = add_label(words, std::move(text), {kDialogFont, true, TextAlign::MiddleLeft});
    label.wrap = false;
    label.min_font_size = kBodyFont;
    notice.label = &label;
}

engine::Template window_camera_template() {
    return [](Scene& s) {
        auto root = s.make_object("Tavrik Window");
        auto& ui = root->add_component<Tavrik_UI>();
        auto& win = root->add_component<Tavrik_Window_Camera>();
        win.UI = &ui;
        win.isFrontFacing = false;  // the back camera first, as a phone's camera app
        const Ref<Tavrik_Window_Camera> w(&win);
        auto& shutter = root->add_component<engine::AudioSource>();
        shutter.clip = synth_shutter();
        win.sound_camera = &shutter;
        win.act_photo_saved = [w] {
            Tavrik* hub = w ? w->tavrik.get() : nullptr;
            if (!hub) return;
            show_shot_notice(w->scene(), hub->get_lang_text("camera_saved", "Photo saved"));
        };

        add_backdrop(s, *root);
        Object& p = add_child(s, *root, "panel");
        p.rect.place({0.5f, 0.5f}, kPortraitPanel);
        auto& panel_img = add_image(p, kWindowPanel, 24, true);
        panel_img.shadow = true;
        root->add_component<Camera_Layout>().panel = &p;

        Window_Header h = add_window_header(s, p, "Camera");
        ui.emp_theme.emplace_back(h.background);
        h.icon->sprite = engine::make_emoji_sprite("icon_camera_window", "📷");
        h.icon->object().set_active(true);

        // ---- The preview in its frame ----
        Object& preview = add_child(s, p, "preview");
        add_image(preview, kBackground, 16);
        Object& fitter = add_child(s, preview, "area_photo");
        fitter.rect.stretch(12, 12, 12, 12);
        Object& pic = add_child(s, fitter, "img_photo");
        pic.rect.place({0.5f, 0.5f}, {640, 480});
        auto& raw = pic.add_component<engine::RawImage>();
        win._rawImage_photo = &raw;
        fitter.add_component<Fit_Preview>().picture = &pic;
        Object& rim = add_child(s, preview, "rim");
        rim.rect.stretch();
        auto& rim_img = add_image(rim, Color::white(), 16);
        rim_img.outline = 6;
        ui.emp_theme.emplace_back(&rim_img);

        // ---- Turn, flip and the other camera ----
        Object& tools = add_child(s, p, "tools");
        Text_Button sw = tool_button(s, tools, "btn_switch", "🔄", "Switch");
        sw.button->add_listener([w] {
            if (w) w->btn_rotate_camera_photo();
        });
        Text_Button turn = tool_button(s, tools, "btn_turn", "↪️", "Turn");
        turn.button->add_listener([w] {
            if (w) w->btn_rotation_camera_photo();
        });
        Text_Button flip = tool_button(s, tools, "btn_flip", "↕️", "Flip");
        flip.button->add_listener([w] {
            if (w) w->btn_mirror_camera_photo();
        });

        // ---- Close, the shutter and the library ----
        Object& actions = add_child(s, p, "actions");
        Text_Button close =
            add_text_button(s, actions, "btn_close", "Close", kSecondaryButton, 184);
        close.button->add_listener([w] {
            if (w) w->close();
        });
        Object& shot = add_child(s, actions, "btn_take_photo");
        auto& ring = add_image(shot, Color::white(), kShutter / 2, true);
        add_button(shot, &ring, [w] {
            if (w) w->btn_take_photo_camera();
        });
        Object& disc = add_child(s, shot, "disc");
        disc.rect.stretch(12, 12, 12, 12);
        auto& disc_img = add_image(disc, Color::white(), (kShutter - 24) / 2);
        ui.emp_theme.emplace_back(&disc_img);
        Object& lens = add_child(s, disc, "icon");
        lens.rect.stretch(24, 24, 24, 24);
        auto& lens_img = add_image(lens, Color::white());
        lens_img.sprite = engine::make_emoji_sprite("icon_take_photo", "📸");
        lens_img.preserve_aspect = true;
        lens_img.raycast_target = false;
        Text_Button library = tool_button(s, actions, "btn_photo_libary", "🖼️", "Photos");
        library.button->add_listener([w] {
            if (w) w->btn_show_list_photo();
        });
        win.btn_photo_libary = library.obj;
        library.obj->set_active(false);  // shown once there is a photo

        apply_placements(p, kPortrait);
        ui.area_btns = {Ref<Object>(&tools), Ref<Object>(&actions)};

        auto& texts = root->add_component<Tavrik_lang_show>();
        texts.key = {"camera",      "camera_switch", "camera_turn",
                     "camera_flip", "close",         "camera_photos"};
        texts.emp = {
            engine::Ref<engine::Text>(h.title),    engine::Ref<engine::Text>(sw.text),
            engine::Ref<engine::Text>(turn.text),  engine::Ref<engine::Text>(flip.text),
            engine::Ref<engine::Text>(close.text), engine::Ref<engine::Text>(library.text)};
        return root;
    };
}

}  // namespace app
