// Puts what the house advertising network shows on the screen and tells it
// what the player pressed.
#include <cmath>
#include <string>

#include "Tavrik.hpp"
#include "Tavrik_lang.hpp"
#include "scene/ad_views.hpp"
#include "scene/kit/builders.hpp"

namespace app {

using engine::Object;

namespace {

void set_text(Object& root, std::string_view path, std::string text) {
    Object* o = root.find_child(path);
    engine::Text* t = o ? o->get_component<engine::Text>() : nullptr;
    if (t && t->text != text) t->text = std::move(text);
}

void set_picture(Object& root, std::string_view path, const engine::SpritePtr& sp) {
    Object* o = root.find_child(path);
    if (auto* img = o ? o->get_component<engine::Image>() : nullptr) img->sprite = sp;
}

// Presses of `path` below `root` call `fn` on the overlay while it exists.
template <class F>
void on_press(Object& root, std::string_view path, Ad_Overlay* overlay, F fn) {
    Object* o = root.find_child(path);
    auto* b = o ? o->get_component<engine::Button>() : nullptr;
    if (!b) return;
    b->add_listener([r = engine::Ref<Ad_Overlay>(overlay), fn] {
        if (r) fn(*r);
    });
}

engine::Color main_colour(const engine::Scene& scene) {
    const Tavrik* hub = find_tavrik(scene);
    return engine::to_color(hub ? hub->color_highlight : engine::Color32{214, 51, 132, 255});
}

// The advertised app's page, opened as the app opens every link.
void open_creative(engine::Scene& scene, const std::string& link) {
    if (link.empty()) return;
    if (Tavrik* hub = find_tavrik(scene)) {
        hub->open_link(link);
    } else if (engine::Device* device = scene.platform().device) {
        device->open_url(link);
    }
}

}  // namespace

void Ad_Overlay::update(float) {
    if (!network) return;
    const engine::Input* input = platform().input;
    if (network->showing() && input && input->back_key_down()) network->close_showing();
    sync_consent();
    sync_full_screen();
    sync_banner();
}

void Ad_Overlay::sync_full_screen() {
    const engine::HouseAdNetwork::Showing* showing = network->showing();
    if (!showing) {
        if (full_screen_) full_screen_->destroy();
        full_screen_.reset();
        return;
    }
    if (!full_screen_) {
        Object* o = scene().instantiate(ad_fullscreen_template(), &object());
        if (!o) return;
        full_screen_ = o;
        set_text(*o, "card/txt_title", showing->creative.title);
        set_text(*o, "card/txt_text", showing->creative.text);
        set_text(*o, "txt_badge", ad_lang_text("ad_label", "Advertisement"));
        set_text(*o, "card/btn_learn_more/label", ad_lang_text("ad_learn_more", "Learn more"));
        countdown_text_ = ad_lang_text("ad_countdown", "Ad · {n}");
        set_picture(*o, "card/icon",
                    engine::make_emoji_sprite("ad_creative_" + showing->creative.title,
                                              showing->creative.emoji));
        if (Object* more = o->find_child("card/btn_learn_more")) {
            if (auto* img = more->get_component<engine::Image>()) img->color = main_colour(scene());
            if (Object* l = more->find_child("label"))
                l->get_component<engine::Text>()->color = kit::kText;
        }
        on_press(*o, "btn_close_ad", this, [](Ad_Overlay& a) { a.network->close_showing(); });
        on_press(*o, "card/btn_learn_more", this, [](Ad_Overlay& a) {
            if (const auto* now = a.network->showing())
                open_creative(a.scene(), now->creative.link);
            a.network->click_showing();
        });
    }
    Object& o = *full_screen_;
    kit::bake_panels(o);
    const double left = std::max(0.0, showing->countdown - showing->elapsed);
    const bool done = showing->finished();
    std::string count = countdown_text_;
    if (const std::size_t at = count.find("{n}"); at != std::string::npos)
        count.replace(at, 3, std::to_string(static_cast<int>(std::ceil(left))));
    set_text(o, "txt_countdown", done ? std::string() : std::move(count));
    if (Object* bar = o.find_child("progress")) {
        const float t = showing->countdown > 0
                            ? static_cast<float>(showing->elapsed / showing->countdown)
                            : 1.0f;
        bar->get_component<engine::Slider>()->set_value_without_notify(std::min(1.0f, t));
    }
    // An interstitial can be closed once its countdown is over; a rewarded
    // one at any time, granting only at its end.
    if (Object* close = o.find_child("btn_close_ad")) {
        const bool offer = showing->rewarded || done;
        if (close->active_self() != offer) close->set_active(offer);
        // The countdown keeps to the right margin, beside the close button
        // when that shows.
        if (Object* count = o.find_child("txt_countdown")) {
            const float x = offer ? -112.0f : -24.0f;
            if (count->rect.anchored_position.x != x) count->rect.anchored_position.x = x;
        }
    }
    set_text(o, "card/txt_reward_note",
             !showing->rewarded ? std::string()
             : done ? ad_lang_text("ad_reward_granted", "Reward granted: close to collect it")
                    : ad_lang_text("ad_reward_watch", "Watch to the end to get your reward"));
}

std::string Ad_Overlay::ad_lang_text(std::string_view key, std::string_view en) const {
    const Tavrik* hub = find_tavrik(scene());
    return hub ? hub->get_lang_text(key, en) : std::string(en);
}

void Ad_Overlay::sync_banner() {
    const auto banners = network->banners();
    if (banners.empty()) {
        if (banner_) {
            banner_->destroy();
            banner_.reset();
            if (on_banner_change) on_banner_change();
        }
        return;
    }
    const auto& b = banners.back();
    if (!banner_) {
        Object* o = scene().instantiate(ad_banner_template(), &object());
        if (!o) return;
        banner_ = o;
        if (auto* btn = o->get_component<engine::Button>()) {
            btn->add_listener([r = engine::Ref<Ad_Overlay>(this)] {
                if (!r) return;
                const auto shown = r->network->banners();
                if (!shown.empty()) open_creative(r->scene(), shown.back().creative.link);
                r->network->click_banner();
            });
        }
        if (on_banner_change) on_banner_change();
    }
    Object& o = *banner_;
    set_text(o, "card/txt_title", b.creative.title);
    const Tavrik* hub = find_tavrik(scene());
    const std::string lang = hub && hub->lang ? hub->lang->s_lang_key : std::string();
    if (lang != banner_tip_lang_) {
        banner_tip_lang_ = lang;
        banner_tip_ = ad_lang_text("ad_banner_tip", "Free to play · tap to find out more");
    }
    set_text(o, "card/txt_text", banner_tip_);
    Object* icon = o.find_child("card/icon");
    auto* img = icon ? icon->get_component<engine::Image>() : nullptr;
    if (img && (!img->sprite || img->sprite->emoji != b.creative.emoji))
        img->sprite = engine::make_emoji_sprite("banner_" + b.creative.title, b.creative.emoji);
}

void Ad_Overlay::sync_consent() {
    if (!network->consent_form_showing()) {
        if (consent_) consent_->destroy();
        consent_.reset();
        return;
    }
    if (consent_) return;
    Object* o = scene().instantiate(ad_consent_form_template(), &object());
    if (!o) return;
    consent_ = o;
    set_text(*o, "panel/header/title", ad_lang_text("ad_consent_title", "Your privacy"));
    set_text(*o, "panel/txt_consent_area/txt_consent",
             ad_lang_text("ad_consent_text",
                          "This app and its advertising partners would like to use data from "
                          "your device to show you advertisements that suit you. You can change "
                          "your choice at any time."));
    set_text(*o, "panel/buttons/btn_refuse/label", ad_lang_text("ad_consent_no", "Do not consent"));
    set_text(*o, "panel/buttons/btn_consent/label", ad_lang_text("ad_consent_yes", "Consent"));
    if (Object* h = o->find_child("panel/header"))
        h->get_component<engine::Image>()->color = main_colour(scene());
    auto answer = [](Ad_Overlay& a) { a.network->answer_consent_form(); };
    on_press(*o, "panel/buttons/btn_consent", this, answer);
    on_press(*o, "panel/buttons/btn_refuse", this, answer);
}

Ad_Overlay* create_ad_overlay(engine::Scene& scene, std::function<void()> on_banner_change) {
    auto* house = dynamic_cast<engine::HouseAdNetwork*>(scene.platform().ads);
    if (!house) return nullptr;
    Object& root = scene.create("Ads");
    root.rect.stretch();
    auto& overlay = root.add_component<Ad_Overlay>();
    overlay.network = house;
    overlay.on_banner_change = std::move(on_banner_change);
    // Drawn at once: a press later in the same frame must reach the
    // advertisement, never the game under it.
    house->on_cover = [r = engine::Ref<Ad_Overlay>(&overlay)] {
        if (!r || !r->is_active_and_enabled()) return;
        r->sync_consent();
        r->sync_full_screen();
    };
    return &overlay;
}

bool banner_showing(const engine::Scene& scene) {
    const Object* b = scene.find_path("Ads/banner_ads");
    return b && b->active_in_hierarchy();
}

}  // namespace app
