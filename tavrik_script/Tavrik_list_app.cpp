#include "Tavrik_list_app.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Button_Item.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_Window_Exit.hpp"
#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Rate.hpp"
#include "Tavrik_lang.hpp"
#include "Tavrik_tool.hpp"
#include "engine/platform.hpp"

namespace {

constexpr const char* kCollectionApp = "app";

// A text field of a record; "" when absent or not a text.
std::string text_in(const engine::Json& record, const std::string& key) {
    if (!record.is_object()) return {};
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has(const engine::Json& record, const std::string& key) {
    return record.is_object() && record.contains(key);
}

// Shows an icon once its download has filled it: icons stay hidden until
// they have a picture.
Act_image show_when_loaded(engine::Image* img) {
    return [ref = engine::Ref<engine::Image>(img)](std::shared_ptr<const engine::ImageRGBA> tex) {
        if (ref && tex) ref->object().set_active(true);
    };
}

}  // namespace

Tavrik_list_app::Tavrik_list_app(Tavrik& hub) : tavrik(&hub) {
    // The hub's last answer counts: the language start-up has just asked the
    // device, and asking again would run ahead of the connection watch.
    for (Tavrik_app_type t : {Tavrik_app_type::all, Tavrik_app_type::app, Tavrik_app_type::game}) {
        load_stored_copy(t);
    }
}

std::string Tavrik_list_app::title_of(const engine::Json& record, const std::string& s_lang) {
    std::string title = text_in(record, "display_name");
    if (title.empty()) title = text_in(record, "name_" + s_lang);
    if (title.empty()) title = text_in(record, "name_en");
    return title;
}

void Tavrik_list_app::load_stored_copy(Tavrik_app_type t) {
    const engine::Prefs* prefs = tavrik->platform().prefs;
    if (prefs && !tavrik->is_online()) {
        cache_of(t) = prefs->get_string(key_of(t), "");
        cache_lang_of(t).clear();
    }
}

std::string& Tavrik_list_app::cache_of(Tavrik_app_type t) {
    switch (t) {
        case Tavrik_app_type::app:
            return s_data_tavrikapp_app;
        case Tavrik_app_type::game:
            return s_data_tavrikapp_game;
        case Tavrik_app_type::all:
            break;
    }
    return s_data_tavrikapp_all;
}

std::string& Tavrik_list_app::cache_lang_of(Tavrik_app_type t) {
    const auto i = static_cast<std::size_t>(t);
    return cache_lang_[i < 3 ? i : 0];
}

std::string Tavrik_list_app::current_lang() const {
    return tavrik->lang ? tavrik->lang->s_lang_key : std::string("en");
}

bool Tavrik_list_app::cache_fits(Tavrik_app_type t) {
    if (cache_of(t).empty()) return false;
    const std::string& lang = cache_lang_of(t);
    return lang.empty() || lang == current_lang();
}

void Tavrik_list_app::keep_answer(Tavrik_app_type t, const std::string& lang,
                                  const std::string& s_data) {
    cache_of(t) = s_data;
    cache_lang_of(t) = lang;
    if (engine::Prefs* prefs = tavrik->platform().prefs) prefs->set_string(key_of(t), s_data);
}

const char* Tavrik_list_app::key_of(Tavrik_app_type t) {
    switch (t) {
        case Tavrik_app_type::app:
            return key_data_app;
        case Tavrik_app_type::game:
            return key_data_game;
        case Tavrik_app_type::all:
            break;
    }
    return key_data_all;
}

std::string Tavrik_list_app::Get_Query() const {
    const std::string s_lang = current_lang();
    StructuredQuery q(kCollectionApp);
    q.Add_select("name_" + s_lang);
    for (const char* field :
         {"name_en", "uptodown", "icon", "type", "amazon_app_store", "google_play", "huawei_store",
          "itch", "microsoft_store", "uptodown"}) {
        q.Add_select(field);
    }
    q.Set_limit(20);
    q.Add_where("status", Query_OP::EQUAL, "publish");
    if (type == Tavrik_app_type::app) q.Add_where("type", Query_OP::EQUAL, "app");
    if (type == Tavrik_app_type::game) q.Add_where("type", Query_OP::EQUAL, "game");
    return q.ToJson();
}

void Tavrik_list_app::request(void (Tavrik_list_app::*done)(Tavrik_app_type, const std::string&),
                              void (Tavrik_list_app::*fail)(Tavrik_app_type, const std::string&)) {
    const Tavrik_app_type t = type;
    Tavrik_Server* server = tavrik->server.get();
    if (!server) {
        (this->*fail)(t, "No document service");
        return;
    }
    const std::weak_ptr<Tavrik_list_app*> self = self_;
    server->Get_doc(
        Get_Query(),
        [self, t, done, lang = current_lang()](const std::string& s_data) {
            if (auto me = self.lock()) {
                (*me)->answer_lang_ = lang;
                ((*me)->*done)(t, s_data);
            }
        },
        [self, t, fail](const std::string& s_error) {
            if (auto me = self.lock()) ((*me)->*fail)(t, s_error);
        });
}

// ---- The list box ----

void Tavrik_list_app::show_list_tavrik_app() {
    tavrik->play_sound_click();
    open_own_loading(*tavrik, loading_list_);
    const std::string& cache = cache_of(type);
    if (!cache_fits(type)) {
        request(&Tavrik_list_app::get_data_app_done, &Tavrik_list_app::get_data_app_fail);
    } else {
        load_list_by_data(std::string(cache));
    }
}

void Tavrik_list_app::get_data_app_done(Tavrik_app_type t, const std::string& s_data) {
    keep_answer(t, answer_lang_, s_data);
    load_list_by_data(s_data);
}

void Tavrik_list_app::get_data_app_fail(Tavrik_app_type t, const std::string& s_error) {
    tavrik->log("Apps of the developer: " + s_error);
    // Offline found out after start-up: the copy of an earlier run.
    if (cache_of(t).empty()) load_stored_copy(t);
    const std::string& cache = cache_of(t);
    if (!cache.empty()) load_list_by_data(std::string(cache));
}

std::vector<engine::Json> Tavrik_list_app::shuffled_records(const std::string& s_data) const {
    const Fire_Collection answer(s_data);
    std::vector<engine::Json> records;
    if (answer.is_null) return records;
    records.reserve(answer.fire_document.size());
    for (const Fire_Document& doc : answer.fire_document) {
        engine::Json record = doc.Get_IDictionary();
        // The app does not offer itself.
        if (!is_own_app(record)) records.push_back(std::move(record));
    }
    return Tavrik_tool::Shuffle_Ilist(records);
}

bool Tavrik_list_app::is_own_app(const engine::Json& record) const {
    const std::string id = text_in(record, "id");
    if (!id.empty() && id == tavrik->Dezezozaviv_AppId) return true;
    return !tavrik->s_package_id.empty() &&
           text_in(record, "google_play") == "market://details?id=" + tavrik->s_package_id;
}

void Tavrik_list_app::load_list_by_data(const std::string& s_data) {
    std::vector<engine::Json> records = shuffled_records(s_data);
    if (records.empty()) return;
    create_list_box_app();
    if (!box_list_app) return;
    for (const engine::Json& record : records) add_item_to_list_box(record);
    if (tavrik->type_control != TypeControl::None) {
        box_list_app->update_gamepad_cosonle_control();
        box_list_app->update_color_table_row();
    }
}

void Tavrik_list_app::create_list_box_app() {
    close_own_loading(loading_list_);
    if (box_list_app) box_list_app->close();
    Tavrik_Box* box = tavrik->Create_Box();
    box_list_app = box;
    if (!box) return;
    box->object().name = "box_list_app";
    box->set_icon(tavrik->icon_tavrik);
    box->set_title(tavrik->get_lang_text("list_app_tavrik", "Applications from the developer"));
    const std::weak_ptr<Tavrik_list_app*> self = self_;
    auto header = [&](engine::SpritePtr icon, Tavrik_app_type t, const char* name) {
        Tavrik_Box_Btn_Item* btn = box->create_btn_menu_header(std::move(icon));
        if (!btn) return btn;
        btn->object().name = name;
        btn->set_act([self, t] {
            if (auto me = self.lock()) (*me)->act_btn_header_box(t);
        });
        if (t == type) {
            btn->set_icon_color(tavrik->color_highlight);
            // A light tile, so that the tinted icon stands out on the header.
            btn->set_color({255, 255, 255, 255});
        }
        return btn;
    };
    btn_header_all =
        header(tavrik->icon_tavrik_all_category, Tavrik_app_type::all, "btn_header_all");
    btn_header_app = header(tavrik->icon_tavrik_app, Tavrik_app_type::app, "btn_header_app");
    btn_header_game = header(tavrik->icon_tavrik_game, Tavrik_app_type::game, "btn_header_game");
}

void Tavrik_list_app::add_item_to_list_box(const engine::Json& data_item) {
    const std::string key = text_in(data_item, "id");
    Tavrik_Box_Item* item = box_list_app ? box_list_app->create_item(key) : nullptr;
    if (!item) return;
    const std::string s_lang = tavrik->lang ? tavrik->lang->s_lang_key : std::string("en");
    item->set_title(title_of(data_item, s_lang));
    if (has(data_item, "type")) item->set_tip(text_in(data_item, "type"));
    // Until its own picture comes, or without one, a row shows what it is.
    item->set_icon(text_in(data_item, "type") == "app" ? tavrik->icon_tavrik_app
                                                       : tavrik->icon_tavrik_game);

    std::string link = store_link(data_item);
    if (link.empty()) link = text_in(data_item, "google_play");
    link = openable_link(data_item, std::move(link));

    const std::weak_ptr<Tavrik_list_app*> self = self_;
    if (Tavrik_Box_Btn_Item* download = item->create_item()) {
        download->set_icon(tavrik->icon_tavrik_download);
        download->set_label(tavrik->get_lang_text("app_get", "Get"));
        download->set_color(tavrik->color_highlight);
        download->set_act([self, link] {
            if (auto me = self.lock()) (*me)->open_link(link);
        });
    }
    // Without a share window the button would open nothing.
    Tavrik_Box_Btn_Item* share = tavrik->window_share_prefab ? item->create_item() : nullptr;
    if (share) {
        share->set_icon(tavrik->sp_icon_share);
        share->set_label(tavrik->get_lang_text("share", "Share"));
        share->set_color(tavrik->color_highlight);
        share->set_act([self, link] {
            if (auto me = self.lock()) (*me)->open_link_share(link);
        });
    }

    if (has(data_item, "icon")) {
        const Tavrik_tool* tool = tavrik->get_tool();
        if (engine::SpritePtr sp = tool ? tool->get_picture_to_settings(key) : nullptr) {
            item->set_icon_white(std::move(sp));
        } else if (const std::string url = text_in(data_item, "icon"); !url.empty()) {
            engine::Image* img = item->img_icon.get();
            tavrik->get_img_and_save_settings(full_url(url), img, key, show_when_loaded(img),
                                              nullptr);
        }
    }
    item->set_act([self, link] {
        if (auto me = self.lock()) (*me)->open_link(link);
    });
}

void Tavrik_list_app::act_btn_header_box(Tavrik_app_type type_show) {
    type = type_show;
    show_list_tavrik_app();
}

// ---- The exit prompt ----

void Tavrik_list_app::show_list_app_where_exit() {
    tavrik->play_sound_click();
    list_btn_gamepad.clear();
    engine::Object* win = tavrik->create_window(tavrik->window_exit_prefab);
    if (!win) return;
    win->name = "window_exit";
    window_exit = win->get_component<Tavrik_Window_Exit>();
    if (!window_exit) return;
    if (window_exit->txt_exit_msg) {
        window_exit->txt_exit_msg->text =
            tavrik->get_lang_text("exit_msg",
                                  "Are you sure you want to exit the application?\n"
                                  "Please press the back button one more time to exit");
    }
    if (window_exit->txt_title_app_other) {
        window_exit->txt_title_app_other->text = tavrik->get_lang_text(
            "exit_app_other", "Perhaps you will enjoy our other applications");
    }
    if (window_exit->panel_list_app_other) window_exit->panel_list_app_other->set_active(false);
    const std::string& cache = cache_of(type);
    if (!cache_fits(type)) {
        request(&Tavrik_list_app::get_data_app_exit_done, &Tavrik_list_app::get_data_app_exit_fail);
    } else {
        Act_load_app_where_exit_by_data(std::string(cache));
    }
    if (window_exit && window_exit->UI) window_exit->UI->set_theme(tavrik->color_highlight);
}

void Tavrik_list_app::get_data_app_exit_done(Tavrik_app_type t, const std::string& s_data) {
    keep_answer(t, answer_lang_, s_data);
    Act_load_app_where_exit_by_data(s_data);
}

void Tavrik_list_app::get_data_app_exit_fail(Tavrik_app_type t, const std::string& s_error) {
    tavrik->log("Apps of the developer: " + s_error);
    // Offline found out after start-up: the copy of an earlier run.
    if (cache_of(t).empty()) load_stored_copy(t);
    const std::string& cache = cache_of(t);
    if (!cache.empty()) Act_load_app_where_exit_by_data(std::string(cache));
}

void Tavrik_list_app::Act_load_app_where_exit_by_data(const std::string& s_data) {
    // The prompt may have been closed while the answer was on its way.
    if (!window_exit) return;
    std::vector<engine::Json> records = shuffled_records(s_data);
    if (records.empty()) return;
    if (window_exit->panel_list_app_other) window_exit->panel_list_app_other->set_active(true);
    const std::size_t count = std::min(records.size(), kMaxAppsExit);
    for (std::size_t i = 0; i < count; ++i) add_item_app_exit(records[i]);
    if (window_exit->UI) {
        const auto& pad = window_exit->UI->obj_gamepad;
        for (std::size_t i = 0; i < 2 && i < pad.size(); ++i) list_btn_gamepad.push_back(pad[i]);
    }
}

void Tavrik_list_app::add_item_app_exit(const engine::Json& data_app_exit) {
    if (!has(data_app_exit, "icon")) return;
    const std::string key = text_in(data_app_exit, "id");
    const std::string link = openable_link(data_app_exit, store_link(data_app_exit));
    Tavrik_Button_Item* btn = window_exit->create_item();
    if (!btn) return;
    btn->object().name = key;
    const Tavrik_tool* tool = tavrik->get_tool();
    if (engine::SpritePtr sp = tool ? tool->get_picture_to_settings(key) : nullptr) {
        btn->set_icon(std::move(sp));
    } else if (const std::string url = text_in(data_app_exit, "icon"); !url.empty()) {
        engine::Image* img = btn->img_icon.get();
        tavrik->get_img_and_save_settings(full_url(url), img, key, show_when_loaded(img), nullptr);
    }
    const std::weak_ptr<Tavrik_list_app*> self = self_;
    btn->set_act_click([self, link] {
        if (auto me = self.lock()) (*me)->open_link(link);
    });
}

// ---- Links ----

std::string Tavrik_list_app::store_link(const engine::Json& record) const {
    std::string field(store_name(tavrik->store_public));
    std::transform(field.begin(), field.end(), field.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text_in(record, field);
}

std::string Tavrik_list_app::openable_link(const engine::Json& record, std::string link) const {
    // The app markets' own schemes open only on a phone with the market.
    if (tavrik->os_app == OS::Android) return link;
    if (!link.empty() && !link.starts_with("market:") && !link.starts_with("amzn:")) return link;
    std::string page = web_store_link(*tavrik, text_in(record, "id"));
    return page.empty() ? link : page;
}

std::string Tavrik_list_app::full_url(const std::string& url) const {
    return tavrik->server ? tavrik->server->full_url(url) : url;
}

void Tavrik_list_app::open_link(const std::string& s_link) {
    // A store this app has no page in.
    if (s_link.empty()) return;
    if (engine::Device* device = tavrik->platform().device) device->open_url(s_link);
}

void Tavrik_list_app::open_link_share(const std::string& s_link) {
    tavrik->show_share(s_link, tavrik->get_lang_text("share_tip",
                                                     "Choose the platform below to share this "
                                                     "great app with your friends or others"));
}
