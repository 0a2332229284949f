#include "Tavrik_Window_Share.hpp"

#include <utility>

#include "Tavrik_Button_Item.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_tool.hpp"

namespace {

std::string text_field(const engine::Json& d, const char* key) {
    auto it = d.find(key);
    return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void Tavrik_Window_Share::load(Tavrik& hub) {
    tavrik = &hub;
    if (hub.is_offline()) {
        if (const engine::Prefs* prefs = platform().prefs)
            s_data_json_share_offline = prefs->get_string(key_share_offline, "");
    }
    if (txt_share_tip) {
        txt_share_tip->text = hub.get_lang_text(
            "share_tip",
            "Choose the platform below to share this great app with your friends or others");
    }
    if (UI) UI->set_theme(hub.color_highlight);
    if (hub.type_control != TypeControl::None && hub.game && UI) {
        hub.game->set_list_button_gamepad_console(UI->get_list_btn(), 100);
    }
    get_and_load_list_share();
}

void Tavrik_Window_Share::show_list_app_share(std::string link_customer, std::string s_share_tip) {
    if (txt_share_tip && !s_share_tip.empty()) txt_share_tip->text = std::move(s_share_tip);
    if (inp_link_share) inp_link_share->set_text(std::move(link_customer));
    get_and_load_list_share();
}

void Tavrik_Window_Share::get_and_load_list_share() {
    if (!s_data_json_share_offline.empty()) {
        load_list_share(s_data_json_share_offline);
        return;
    }
    if (!tavrik || !tavrik->server) return;
    const engine::Ref<Tavrik_Window_Share> self(this);
    tavrik->server->Get_doc(StructuredQuery("share").ToJson(), [self](const std::string& s_data) {
        if (!self) return;
        if (engine::Prefs* prefs = self->platform().prefs)
            prefs->set_string(key_share_offline, s_data);
        self->s_data_json_share_offline = s_data;
        self->load_list_share(s_data);
    });
}

void Tavrik_Window_Share::load_list_share(const std::string& s_data) {
    if (!tavrik || !area_all_item_share) return;
    Tavrik& hub = *tavrik;
    const Fire_Collection answer(s_data);
    if (answer.fire_document.empty()) return;
    // A second filling (the link set again) replaces the buttons of the first.
    hub.clear_contain(area_all_item_share.get());
    std::string s_os(os_name(hub.os_app));
    for (char& c : s_os) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);

    for (const Fire_Document& doc : answer.fire_document) {
        const engine::Json d = doc.Get_IDictionary();
        engine::Object* obj = scene().instantiate(item_share_prefab, area_all_item_share.get());
        if (!obj) continue;
        obj->name = doc.Get_id();
        obj->set_as_last_sibling();
        obj->rect.anchored_position = {0, 0};
        obj->rect.local_z = 0;
        obj->rect.local_scale = {1, 1, 1};
        obj->rect.rotation = 0;
        auto* item = obj->get_component<Tavrik_Button_Item>();
        if (!item) continue;
        item->set_icon(hub.sp_icon_share);
        if (item->img_icon) item->img_icon->color = {0, 0, 0, 1};

        std::string url = text_field(d, s_os.c_str());
        if (url.empty()) url = text_field(d, "window");

        const std::string key = "share_" + doc.Get_id();
        engine::SpritePtr sp =
            hub.get_tool() ? hub.get_tool()->get_picture_to_settings(key) : nullptr;
        if (sp) {
            item->set_icon_white(std::move(sp));
        } else {
            hub.get_img_and_save_settings(picture_url(text_field(d, "icon")), item->img_icon.get(),
                                          key, nullptr, nullptr);
        }

        if (!url.empty()) {
            const engine::Ref<Tavrik_Window_Share> self(this);
            item->set_act_click([self, url] {
                if (self) self->act_click_btn_share(url);
            });
        } else if (auto* button = obj->get_component<engine::Button>()) {
            // Nothing to open on this system: shown, but plainly not pressable.
            button->interactable = false;
        }
    }
    // The buttons arrive after the window was handed to the navigation.
    if (hub.type_control != TypeControl::None && hub.game && UI) {
        hub.game->set_list_button_gamepad_console(UI->get_list_btn(), 100);
    }
}

std::string Tavrik_Window_Share::fill_template(std::string_view url, std::string_view link) {
    static constexpr std::string_view kMark = "{url}";
    const std::string encoded = engine::url_encode(link);
    std::string out;
    out.reserve(url.size() + encoded.size());
    std::size_t from = 0;
    for (std::size_t at = url.find(kMark); at != std::string_view::npos;
         at = url.find(kMark, from)) {
        out.append(url.substr(from, at - from));
        out += encoded;
        from = at + kMark.size();
    }
    out.append(url.substr(from));
    return out;
}

void Tavrik_Window_Share::act_click_btn_share(const std::string& url) {
    const std::string link = inp_link_share ? inp_link_share->text() : std::string();
    const std::string address = fill_template(url, link);
    if (tavrik && tavrik->model_app == ModelApp::Develope)
        scene().log("Share open link:" + address);
    if (engine::Device* device = platform().device) device->open_url(address);
}

void Tavrik_Window_Share::close() {
    if (UI) {
        UI->close();
    } else {
        object().destroy();
    }
}

std::string Tavrik_Window_Share::picture_url(const std::string& url) const {
    return tavrik && tavrik->server ? tavrik->server->full_url(url) : url;
}
