// The framework's house-advertisement window: one of the maker's apps.
#include <cmath>

#include "Tavrik_UI.hpp"
#include "Tavrik_Window_Ads.hpp"
#include "Tavrik_lang_show.hpp"
#include "scene/ad_views.hpp"
#include "scene/kit/builders.hpp"
#include "scene/kit/clips.hpp"
#include "scene/kit/placements.hpp"

namespace app {

using engine::Object;
using engine::Scene;
using namespace kit;

namespace {

// The window's sizes per orientation: in landscape a wider panel with a
// smaller picture and a shorter description keeps it between the banner and
// the bottom of the screen.
struct Ads_Look {
    float panel_width, pic_area, pic, tip;
};
constexpr Ads_Look kAdsPortrait{kWindowWidth, 176, 160, 152};
constexpr Ads_Look kAdsLandscape{880, 112, 96, 96};

}  // namespace

engine::Template window_ads_template() {
    return [](Scene& s) {
        auto root = s.make_object("window_ads");
        auto& ui = root->add_component<Tavrik_UI>();
        auto& win = root->add_component<Tavrik_Window_Ads>();
        win.UI = &ui;

        add_backdrop(s, *root);
        Object& p = add_window_panel(s, *root, kWindowWidth,
                                     {kWindowPad, kWindowPad, kWindowPad, kWindowPad}, 8);
        Window_Header h = add_window_header(s, p, "Our other apps");
        ui.emp_theme.emplace_back(h.background);
        h.icon->sprite = engine::make_emoji_sprite("icon_house_ads", "📣");
        h.icon->object().set_active(true);

        Object& pic_area = add_child(s, p, "pic_area");
        pic_area.rect.size_delta = {0, 176};
        Object& pic = add_child(s, pic_area, "pic_img_ads");
        pic.rect.place({0.5f, 0.5f}, {160, 160});
        auto& img = add_image(pic, {1, 1, 1, 0.08f}, 32);
        img.preserve_aspect = true;
        win.pic_img_ads = &img;
        auto& anim = pic.add_component<engine::Animator>();
        anim.add_clip(make_clip("pulse", 1.2f, true, [](Object& o, float t) {
            const float k = 1.0f + 0.05f * std::sin(2 * kPi * t);
            o.rect.local_scale = {k, k, 1};
        }));
        anim.default_clip = "pulse";

        Object& title = add_child(s, p, "txt_ads_product_title");
        title.rect.size_delta = {0, 56};
        auto& t = add_label(title, "", {kTitleFont, true, TextAlign::MiddleCenter, kText});
        win.txt_ads_product_title = &t;
        win.txt_ads_product_tip = &add_text_block(s, p, "txt_ads_product_tip", 152, "", kTextDim);

        Object& timer = add_child(s, p, "timer_area");
        timer.rect.size_delta = {0, 40};
        Object& bar = add_child(s, timer, "slider_timer_ads");
        bar.rect.stretch(48, 12, 48, 12);
        auto& slider = bar.add_component<engine::Slider>();
        slider.interactable = false;
        slider.fill_color = kGold;
        slider.handle_color = {0, 0, 0, 0};
        win.slider_timer_ads = &slider;

        Object& row = add_button_row(s, p);
        Text_Button close = add_text_button(s, row, "btn_close", "Close", kSecondaryButton);
        close.button->add_listener([w = engine::Ref<Tavrik_Window_Ads>(&win)] {
            if (w) w->close();
        });
        win.button_close_ads = close.obj;
        Text_Button get = add_text_button(s, row, "btn_download", "Download", Color::white());
        ui.emp_theme.emplace_back(get.background);
        get.button->add_listener([w = engine::Ref<Tavrik_Window_Ads>(&win)] {
            if (w) w->btn_ads_download_app();
        });
        ui.area_btns.emplace_back(&row);
        auto& texts = root->add_component<Tavrik_lang_show>();
        texts.key = {"ad_house_title", "close", "ad_download"};
        texts.emp = {engine::Ref<engine::Text>(h.title), engine::Ref<engine::Text>(close.text),
                     engine::Ref<engine::Text>(get.text)};

        root->add_component<kit::Orientation_Look>().apply =
            [panel = engine::Ref<Object>(&p), pic_area = engine::Ref<Object>(&pic_area),
             pic = engine::Ref<Object>(&pic),
             tip_area =
                 engine::Ref<Object>(p.find_child("txt_ads_product_tip_area"))](bool landscape) {
                const Ads_Look& look = landscape ? kAdsLandscape : kAdsPortrait;
                if (panel) panel->rect.size_delta.x = look.panel_width;
                if (pic_area) pic_area->rect.size_delta.y = look.pic_area;
                if (pic) pic->rect.size_delta = {look.pic, look.pic};
                if (tip_area) tip_area->rect.size_delta.y = look.tip;
            };
        return root;
    };
}

}  // namespace app
