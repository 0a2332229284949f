#include "Tavrik_lang.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_lang_show.hpp"
#include "Tavrik_tool.hpp"

namespace {

std::string text_field(const engine::Json& d, const char* key) {
    auto it = d.find(key);
    return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A language's texts are a few hundred short keys; a pack beyond these is a mistake or an
// attack, and is not stored at all.
constexpr std::size_t kMaxPackKeys = 2048;
constexpr std::size_t kMaxPackKeyBytes = 64;
constexpr std::size_t kMaxPackBytes = std::size_t{512} << 10;
// The document as the service sends it: the store's own limit for a document.
constexpr std::size_t kMaxPackAnswerBytes = std::size_t{1} << 20;
// Larger documents are read on the platform's worker.
constexpr std::size_t kReadOnWorkerBytes = std::size_t{64} << 10;
// A longer text of a pack is left out.
constexpr std::size_t kMaxPackTextBytes = 4096;

// What a cached picture's stored text begins with: Base64 of the PNG or JPEG signature.
bool is_stored_picture(std::string_view text) {
    return text.starts_with("iVBORw0KGgo") || text.starts_with("/9j/");
}

// Whether a pack may write `key` over what is stored there now: where nothing is, or a
// text that is not a cached picture.
bool may_overwrite(const engine::Prefs& prefs, const std::string& key) {
    static constexpr std::string_view kNone = "\x01";
    const std::string now = prefs.get_string(key, kNone);
    if (now == kNone) return !prefs.has_key(key);  // absent, or a number
    return !is_stored_picture(now);
}

// A badge at the row's end: the button shows in its normal colours but
// takes no press.
void add_badge(Tavrik_Box_Item& item, engine::SpritePtr sp, engine::Color32 color) {
    Tavrik_Box_Btn_Item* badge = item.create_item();
    if (!badge) return;
    badge->set_icon(std::move(sp));
    badge->set_color(color);
    if (auto* b = badge->get_component<engine::Button>()) {
        b->interactable = false;
        b->colors.disabled = b->colors.normal;
    }
}

}  // namespace

bool Tavrik_lang::is_pack_text_key(std::string_view key) {
    if (key.empty()) return false;
    static constexpr std::string_view kOwned[] = {"lang",
                                                  "amount",
                                                  "scores_highest_wins_val",
                                                  "s_sel_name_theme",
                                                  "is_sound",
                                                  "is_vibrate",
                                                  "data_user_login",
                                                  "id_user_login",
                                                  "login_username_mail",
                                                  "login_username_phone",
                                                  "leng_img_photo",
                                                  Tavrik::key_color_highlight};
    static constexpr std::string_view kOwnedPrefix[] = {"s_data_",      "icon_", "tavrik_",
                                                        "avatar_user_", "avt_",  "lang_data_"};
    if (key.size() > kMaxPackKeyBytes) return false;
    for (const char c : key) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!word) return false;
    }
    if (std::find(std::begin(kOwned), std::end(kOwned), key) != std::end(kOwned)) return false;
    for (std::string_view p : kOwnedPrefix) {
        if (key.starts_with(p)) return false;
    }
    // The gamepads' key mappings: id + "_gamepad_" + index.
    return key.find("_gamepad_") == std::string_view::npos;
}

// ---- Start-up ----

void Tavrik_lang::On_load(Tavrik& hub) {
    tavrik = &hub;
    data_lang_offline.clear();
    const engine::Prefs* prefs = platform().prefs;
    // Online, the first opening of the chooser asks the server.
    s_data_json_list_lang_offline.clear();
    if (hub.is_offline() && prefs) {
        s_data_json_list_lang_offline = prefs->get_string(key_list_offline, "");
    }
    s_lang_key = prefs ? prefs->get_string(key_lang, "en") : std::string("en");
    Load_icon_lang();
    Load_lang_emp();
}

engine::SpritePtr Tavrik_lang::get_sp_lang_cur() const {
    const std::string key = "icon_" + s_lang_key;
    engine::SpritePtr sp;
    if (tavrik && tavrik->get_tool()) {
        sp = tavrik->get_tool()->get_picture_to_settings(key);
    } else if (object().scene()) {
        sp = Tavrik_tool({}, &platform()).get_picture_to_settings(key);
    }
    return sp ? sp : sp_lang_default_en;
}

void Tavrik_lang::Load_icon_lang() {
    if (!tavrik || !tavrik->emp_show_lang) return;
    const engine::SpritePtr sp = get_sp_lang_cur();
    for (auto& img : tavrik->emp_show_lang->List_img_change_icon_lang) {
        if (img) img->sprite = sp;
    }
}

void Tavrik_lang::Load_lang_emp() {
    if (tavrik && tavrik->emp_show_lang) tavrik->emp_show_lang->load_lang_emp();
}

// ---- The chooser ----

void Tavrik_lang::show_list_lang() {
    if (!tavrik) return;
    Tavrik& hub = *tavrik;
    open_own_loading(hub, loading_lang_);
    hub.play_sound_click();
    act_after_selecting_lang = nullptr;
    if (!s_data_json_list_lang_offline.empty()) {
        build_chooser(s_data_json_list_lang_offline);
        return;
    }
    if (!hub.server) {
        hub.show_msg("No document service");
        return;
    }
    const engine::Ref<Tavrik_lang> self(this);
    hub.server->Get_doc(
        StructuredQuery("lang").ToJson(),
        [self](const std::string& s_data) {
            if (!self) return;
            // An answer without a language keeps the copy of an earlier
            // good one, and the next opening asks again.
            if (!Fire_Collection(s_data).fire_document.empty()) {
                self->s_data_json_list_lang_offline = s_data;
                if (engine::Prefs* prefs = self->platform().prefs)
                    prefs->set_string(key_list_offline, s_data);
            }
            self->build_chooser(s_data);
        },
        [self](const std::string& error) {
            if (self && self->tavrik) self->tavrik->show_msg(error);
        });
}

void Tavrik_lang::show_list_lang(Act_text fnc_after_sel_lang) {
    show_list_lang();
    act_after_selecting_lang = std::move(fnc_after_sel_lang);
}

void Tavrik_lang::build_chooser(const std::string& s_data) {
    if (!tavrik) return;
    close_own_loading(loading_lang_);
    Tavrik& hub = *tavrik;
    const Fire_Collection answer(s_data);
    if (answer.fire_document.empty()) return;
    // One chooser at a time.
    if (box_lang) box_lang->close();
    Tavrik_Box* box =
        hub.Create_Box(hub.get_lang_text("sel_lang_app", "Choose your language and country"), icon);
    box_lang = box;
    if (!box) return;
    box->object().name = "Box Lang";
    tr_item_lang_systemLanguage = {};
    for (const Fire_Document& doc : answer.fire_document) add_row(*box, doc.Get_IDictionary());
    if (tr_item_lang_systemLanguage) tr_item_lang_systemLanguage->object().set_as_first_sibling();
    if (hub.type_control != TypeControl::None && hub.game && box->UI) {
        hub.game->set_list_button_gamepad_console(box->UI->get_list_btn(), 100);
    }
}

void Tavrik_lang::add_row(Tavrik_Box& box, const engine::Json& d) {
    Tavrik& hub = *tavrik;
    Tavrik_Box_Item* item = box.create_item(text_field(d, "id"));
    if (!item) return;
    const std::string key = text_field(d, "key");
    item->set_icon(icon);
    const bool has_name = d.contains("name");
    const std::string name = text_field(d, "name");
    // A language reads best in its own words; the English name is what the
    // device's language is matched against.
    const std::string own_name = text_field(d, "name_native");
    if (!own_name.empty()) {
        item->set_title(own_name);
    } else if (has_name) {
        item->set_title(name);
    }
    item->set_tip(key);

    const std::string flag_key = "icon_" + key;
    if (engine::SpritePtr flag =
            hub.get_tool() ? hub.get_tool()->get_picture_to_settings(flag_key) : nullptr) {
        item->set_icon_white(std::move(flag));
    } else if (d.contains("icon")) {
        hub.get_img_and_save_settings(picture_url(text_field(d, "icon")), item->img_icon.get(),
                                      flag_key, nullptr, nullptr);
    }

    if (key == s_lang_key) {
        if (auto* face = item->get_component<engine::Image>())
            face->color = engine::to_color(hub.get_color_highlight_blur(50));
        // The tip in the main colour would vanish on it.
        if (item->txt_tip) item->txt_tip->color = engine::Color::white();
    }
    const engine::Device* device = platform().device;
    if (has_name && device && device->system_language() == name) {
        add_badge(*item, hub.icon_tavrik_location, hub.color_highlight);
        tr_item_lang_systemLanguage = item;
    }
    const engine::Ref<Tavrik_lang> self(this);
    if (data_lang_offline.contains("lang_data_" + key)) {
        add_badge(*item, hub.icon_tavrik_database, hub.color_highlight);
        item->set_act([self, key] {
            if (self) self->Select_lang_offline(key);
        });
    } else {
        item->set_act([self, key] {
            if (self) self->Select_lang(key);
        });
    }
}

std::string Tavrik_lang::picture_url(const std::string& url) const {
    return tavrik && tavrik->server ? tavrik->server->full_url(url) : url;
}

// ---- Selecting ----

namespace {

// A pack read and picked, touching no stored setting, so that it can be done off the frame:
// its JSON text for data_lang_offline and the texts it may write. The reason when refused.
struct Read_pack {
    std::string s_pack;
    std::vector<std::pair<std::string, std::string>> texts;
    std::string refused;
};

Read_pack pick_texts(const engine::Json& pack) {
    Read_pack out;
    if (!pack.is_object()) return out;
    if (pack.size() > kMaxPackKeys) {
        out.refused = "too many keys";
        return out;
    }
    out.s_pack = engine::dump_json(pack);
    if (out.s_pack.size() > kMaxPackBytes) {
        out.s_pack.clear();
        out.refused = "too large";
        return out;
    }
    out.texts.reserve(pack.size());
    for (const auto& [key, value] : pack.items()) {
        // Maps and lists are no texts.
        if (!value.is_string() || !Tavrik_lang::is_pack_text_key(key)) continue;
        const std::string& text = value.get_ref<const std::string&>();
        if (text.size() <= kMaxPackTextBytes) out.texts.emplace_back(key, text);
    }
    return out;
}

Read_pack read_pack_document(const std::string& s_doc) {
    if (s_doc.size() > kMaxPackAnswerBytes) return {{}, {}, "its answer is too large"};
    const Fire_Document doc(s_doc);
    if (!doc.doc.is_object()) return {};
    return pick_texts(doc.Get_IDictionary());
}

}  // namespace

engine::Task Tavrik_lang::store_pack(std::string s_doc, Act_text then) {
    // A document of up to 1 MiB takes longer to read than a frame lasts: on the worker. A
    // small one is read at once, without waiting a frame for it.
    auto read = std::make_shared<Read_pack>();
    engine::Worker* worker = platform().worker;
    if (worker && s_doc.size() > kReadOnWorkerBytes) {
        engine::WorkPtr work =
            worker->run([read, doc = std::move(s_doc)] { *read = read_pack_document(doc); });
        co_await engine::wait_work(std::move(work));
    } else {
        *read = read_pack_document(s_doc);
    }
    if (!read->refused.empty() && tavrik) tavrik->log("Language pack refused: " + read->refused);
    write_texts(std::move(read->texts));
    if (then) then(read->s_pack);
}

void Tavrik_lang::store_pack_json(const std::string& s_pack) {
    write_texts(pick_texts(engine::parse_json(s_pack)).texts);
}

void Tavrik_lang::write_texts(std::vector<std::pair<std::string, std::string>> texts) {
    engine::Prefs* prefs = platform().prefs;
    if (!prefs) return;
    std::erase_if(texts, [prefs](const auto& t) { return !may_overwrite(*prefs, t.first); });
    // One transaction: one sync of the disk for the whole pack, and never half of it.
    try {
        prefs->set_strings(texts);
    } catch (const std::exception& e) {
        if (tavrik) tavrik->log(std::string("Language pack not stored: ") + e.what());
    }
}

void Tavrik_lang::Select_lang(std::string s_key) {
    if (!tavrik) return;
    Tavrik& hub = *tavrik;
    open_own_loading(hub, loading_lang_);
    s_key_lang_temp = s_key;
    const engine::Ref<Tavrik_lang> self(this);
    if (!hub.server) {
        Change_lang(s_key);
        return;
    }
    // Each answer switches to the key it was asked for: a late answer of an
    // earlier choice never leaves one language's texts under another's key.
    hub.server->Get_doc_by_path(
        "lang_app", s_key,
        [self, s_key](const std::string& s_data) {
            if (!self || !self->tavrik) return;
            self->start_task(self->store_pack(s_data, [self, s_key](const std::string& pack) {
                if (!self || !self->tavrik) return;
                Tavrik_lang& me = *self;
                const std::string customer = me.tavrik->collection_document_lang;
                if (customer.empty() || !me.tavrik->server) {
                    me.Change_lang(s_key);
                    if (!pack.empty()) me.data_lang_offline["lang_data_" + s_key] = pack;
                    return;
                }
                if (!pack.empty()) me.data_lang_offline["lang_data_" + s_key] = pack;
                me.tavrik->server->Get_doc_by_path(
                    customer, s_key,
                    [self, s_key](const std::string& s_customer) {
                        if (!self) return;
                        self->start_task(
                            self->store_pack(s_customer, [self, s_key](const std::string& own) {
                                if (!self) return;
                                self->Change_lang(s_key);
                                if (!own.empty()) {
                                    self->data_lang_offline["lang_data_customer_" + s_key] = own;
                                }
                            }));
                    },
                    [self, s_key](const std::string&) {
                        if (self) self->Change_lang(s_key);
                    });
            }));
        },
        [self, s_key](const std::string&) {
            if (self) self->Change_lang(s_key);
        });
}

void Tavrik_lang::Select_lang_offline(std::string s_key) {
    if (auto it = data_lang_offline.find("lang_data_" + s_key); it != data_lang_offline.end()) {
        store_pack_json(it->second);
    }
    if (tavrik && !tavrik->collection_document_lang.empty()) {
        auto it = data_lang_offline.find("lang_data_customer_" + s_key);
        if (it != data_lang_offline.end()) store_pack_json(it->second);
    }
    // Without the app's own pack of this run (none was found then) the
    // switch still happens, as it did online.
    Change_lang(std::move(s_key));
}

void Tavrik_lang::Change_lang(std::string s_key_new) {
    if (!tavrik) return;
    close_own_loading(loading_lang_);
    s_lang_key = s_key_new;
    Load_icon_lang();
    Load_lang_emp();
    relabel_open_windows();
    if (Act_text act = act_after_selecting_lang) act(s_key_new);
    if (box_lang) box_lang->close();
    if (engine::Prefs* prefs = platform().prefs) prefs->set_string(key_lang, s_key_new);
}

void Tavrik_lang::relabel_open_windows() {
    const engine::SpritePtr flag = get_sp_lang_cur();
    const auto windows = tavrik->list_Window;
    for (const auto& w : windows) {
        if (!w) continue;
        for (auto* show : w->get_components_in_children<Tavrik_lang_show>())
            show->load_lang_emp(flag);
        for (auto* item : w->get_components_in_children<Tavrik_Box_Item>()) item->load_lang_data();
    }
}
