#include "Tavrik_Window_Ads.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "Tavrik_Server.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_lang.hpp"
#include "Tavrik_list_app.hpp"
#include "Tavrik_tool.hpp"

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A field's text; a record that lacks it (or holds another kind) shows nothing there.
std::string text_field(const engine::Json& record, const std::string& key) {
    if (!record.is_object()) return {};
    auto it = record.find(key);
    if (it == record.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
    return {};
}

}  // namespace

engine::Animator* Tavrik_Window_Ads::animation() const {
    return pic_img_ads ? pic_img_ads->object().get_component<engine::Animator>() : nullptr;
}

void Tavrik_Window_Ads::On_load(Tavrik& hub) {
    tavrik = &hub;
    if (UI) {
        UI->set_theme(hub.color_highlight);
        // The same press may open a window after it: the countdown must show.
        UI->is_keep_on_top = true;
    }
}

void Tavrik_Window_Ads::Load_data_ads(const engine::Json& data_ads) {
    const std::string id = text_field(data_ads, "id");
    if (engine::Animator* a = animation()) a->enabled = true;
    is_show_ads = true;
    if (slider_timer_ads) slider_timer_ads->set_value_without_notify(0);
    if (button_close_ads) button_close_ads->set_active(false);
    std::string lang_key = "en";
    if (tavrik && tavrik->lang) lang_key = tavrik->lang->s_lang_key;
    if (txt_ads_product_title)
        txt_ads_product_title->text = Tavrik_list_app::title_of(data_ads, lang_key);
    if (txt_ads_product_tip)
        txt_ads_product_tip->text = text_field(data_ads, "describe_" + lang_key);
    if (tavrik) url_ads_download = text_field(data_ads, lower(store_name(tavrik->store_public)));

    // The icon: the cached picture under the app's id, else a download.
    const Tavrik_tool* tool = tavrik ? tavrik->get_tool() : nullptr;
    if (!id.empty() && tool && pic_img_ads) {
        if (engine::SpritePtr sp = tool->get_picture_to_settings(id)) {
            pic_img_ads->sprite = std::move(sp);
            pic_img_ads->color = engine::Color::white();
            return;
        }
    }
    std::string icon = text_field(data_ads, "icon");
    // An address on the document server itself ("/pictures/...").
    if (icon.starts_with("/") && tavrik && tavrik->server) icon = tavrik->server->base_url + icon;
    if (!icon.empty()) start_task(download_icon(icon));
}

engine::Task Tavrik_Window_Ads::download_icon(std::string url) {
    engine::Http* http = platform().http;
    if (!http) co_return;
    engine::HttpRequest rq;
    rq.url = std::move(url);
    rq.max_answer_bytes = kMaxIconBytes;
    rq.total_timeout = std::chrono::seconds(30);
    engine::HttpExchangePtr ex = http->send(std::move(rq));
    co_await engine::wait_request(ex);
    if (!ex || !ex->succeeded() || !pic_img_ads) co_return;
    // Decoded away from the frame, at the size it is drawn.
    const engine::Rect drawn = pic_img_ads->object().world_rect();
    const int w = static_cast<int>(std::ceil(drawn.w)), h = static_cast<int>(std::ceil(drawn.h));
    std::optional<engine::ImageRGBA> img;
    if (engine::PictureDecoder* decoder = platform().picture_decoder) {
        engine::PictureJobPtr job = decoder->decode(ex->bytes(), w, h);
        ex.reset();
        co_await engine::wait_picture(job);
        img = std::move(job->image);
    } else {
        img = engine::decode_image_fitted(ex->bytes(), w, h);
    }
    if (!img || !pic_img_ads) co_return;
    pic_img_ads->sprite = engine::make_sprite("ads_icon", std::move(*img));
    pic_img_ads->color = engine::Color::white();
}

void Tavrik_Window_Ads::update(float dt) {
    keep_console_keys();
    if (!is_show_ads) return;
    engine::Slider* s = slider_timer_ads.get();
    const float now = (s ? s->value() : 0) + 0.1f * dt;
    if (s) s->set_value_without_notify(now);
    if (now < 1.0f) return;
    object().name = "window_ads_doe";
    if (engine::Animator* a = animation()) a->enabled = false;
    if (button_close_ads) button_close_ads->set_active(true);
    is_show_ads = false;
    if (tavrik && tavrik->type_control != TypeControl::None) hand_console_keys();
}

// A window opened under this one may have taken the gamepad's keys: they
// come back here, where the player is looking.
void Tavrik_Window_Ads::keep_console_keys() {
    Tavrik* hub = tavrik.get();
    if (!hub || hub->type_control == TypeControl::None || !hub->game || !UI) return;
    if (hub->list_Window.empty() || hub->list_Window.back().get() != &object()) return;
    const auto& keys = hub->game->list_obj_gamapad_console;
    const bool elsewhere = std::any_of(keys.begin(), keys.end(), [this](const auto& o) {
        if (!o) return false;
        for (const engine::Object* p = o.get(); p; p = p->parent()) {
            if (p == &object()) return false;
        }
        return true;
    });
    if (elsewhere) hand_console_keys();
}

void Tavrik_Window_Ads::hand_console_keys() {
    Tavrik* hub = tavrik.get();
    if (hub && hub->game && UI) hub->game->set_list_button_gamepad_console(UI->get_list_btn(), 100);
}

void Tavrik_Window_Ads::btn_ads_download_app() {
    if (url_ads_download.empty()) return;
    if (engine::Device* device = platform().device) device->open_url(url_ads_download);
}

void Tavrik_Window_Ads::close() {
    if (tavrik) tavrik->play_sound_click();
    if (UI) UI->close();
}
