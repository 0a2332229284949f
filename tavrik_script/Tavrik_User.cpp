#include "Tavrik_User.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Btn_Panel.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Button_Item.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_Window_User_Login.hpp"
#include "Tavrik_lang.hpp"
#include "Tavrik_tool.hpp"

namespace {

constexpr const char* kKeyData = "data_user_login";
constexpr const char* kKeyId = "id_user_login";
constexpr const char* kKeyAvatar = "tavrik_user_avatar";
constexpr const char* kKeyAvatarList = "s_data_json_avatar_offline";
// The server's session for the signed-in player (never the password).
constexpr const char* kKeySession = "session_user_login";
constexpr const char* kKeyRefresh = "refresh_user_login";

// Reads a field as text whatever its JSON type. A string comes back without quotes, a number such
// as 42 as "42", and a missing key, a null or a record that is not an object as an empty text, so
// callers test only for empty.
std::string text_of(const engine::Json& record, std::string_view key) {
    if (!record.is_object()) return {};
    auto it = record.find(std::string(key));
    if (it == record.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return engine::dump_json(*it);
}

}  // namespace

engine::SpritePtr Tavrik_User::picture_in_settings(std::string_view key) const {
    if (tavrik && tavrik->get_tool()) return tavrik->get_tool()->get_picture_to_settings(key);
    // Without a hub tool a temporary one is built on the device's data path, so a saved picture
    // can be looked up before On_load has set the hub.
    const engine::Device* device = platform().device;
    return Tavrik_tool(device ? device->data_path() : std::filesystem::path(), &platform())
        .get_picture_to_settings(key);
}

engine::Json user_record(const user_tavrik_data& data) {
    // Empty fields are written as null, not left out, so a record has the same keys for each user.
    // text_of turns the null back into an empty text. The address stays an object even when its
    // three fields are null.
    auto text = [](const std::string& s) { return s.empty() ? engine::Json() : engine::Json(s); };
    engine::Json address = engine::Json::object();
    address["lon"] = text(data.address.lon);
    address["lat"] = text(data.address.lat);
    address["name"] = text(data.address.name);
    engine::Json r = engine::Json::object();
    r["name"] = text(data.name);
    r["email"] = text(data.email);
    r["phone"] = text(data.phone);
    r["sex"] = text(data.sex);
    r["password"] = text(data.password);
    r["status_share"] = text(data.status_share);
    r["address"] = std::move(address);
    r["lang"] = text(data.lang);
    r["avatar"] = text(data.avatar);
    r["date_create"] = text(data.date_create);
    return r;
}

std::string user_date_text(const engine::LocalTime& t) {
    char buf[40];
    // Padding with zeros turns month 3 into "03", so texts with four-digit years sort in time
    // order when compared as strings.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

// ---- Session ----

void Tavrik_User::On_load(Tavrik& hub) {
    tavrik = &hub;
    engine::Prefs* prefs = platform().prefs;
    // The hub's last answer: asking the device again here would run ahead of
    // the connection watch.
    const bool offline = !hub.is_online();
    if (prefs && offline) {
        s_data_json_avatar_offline = prefs->get_string(kKeyAvatarList, "");
    }
    s_data_user_login = prefs ? prefs->get_string(kKeyData, "") : std::string();
    s_id_user_login = prefs ? prefs->get_string(kKeyId, "") : std::string();
    const std::string session = prefs ? prefs->get_string(kKeySession, "") : std::string();
    if (!s_id_user_login.empty() && session.empty()) {
        // Signed in by an earlier version, which checked the password on the
        // device: the player signs in once more, through the server.
        delete_data_user_login();
    }
    if (Tavrik_Server* server = hub.server.get()) {
        const bool signed_in = !s_id_user_login.empty();
        server->session_token = signed_in ? session : std::string();
        server->refresh_token =
            signed_in && prefs ? prefs->get_string(kKeyRefresh, "") : std::string();
        server->act_session_change = [self = engine::Ref<Tavrik_User>(this)] {
            if (self) self->act_session_change();
        };
    }
    check_btn_login();
    user_address = {};
}

void Tavrik_User::set_data_user_login(engine::Json data_user) {
    // Anything but an object leaves the present session untouched.
    if (!data_user.is_object()) return;
    // Removed before the record is turned into text, so the password reaches neither
    // s_data_user_login nor the preferences.
    data_user.erase("password");
    s_data_user_login = engine::dump_json(data_user);
    // A record without "user_id" gives an empty id, and the rest of the class then treats the user
    // as signed out.
    s_id_user_login = text_of(data_user, "user_id");
    if (engine::Prefs* prefs = platform().prefs) {
        prefs->set_string(kKeyData, s_data_user_login);
        prefs->set_string(kKeyId, s_id_user_login);
    }
    // The signed-in picture at once; the avatar replaces it when it arrives.
    check_btn_login();
    const std::string avatar = text_of(data_user, "avatar");
    if (tavrik && tavrik->img_btn_login && !avatar.empty()) {
        tavrik->get_img_and_save_settings(full_url(avatar), tavrik->img_btn_login.get(), kKeyAvatar,
                                          nullptr, nullptr);
    }
    // Listeners run last, when the fields and preferences already describe the new user, so they
    // can call get_data_user_login. They do not wait for the avatar.
    for (const auto& act : event_after_login_user) {
        if (act) act();
    }
}

void Tavrik_User::set_session(std::string token, std::string refresh) {
    if (engine::Prefs* prefs = platform().prefs) {
        if (token.empty()) {
            prefs->delete_key(kKeySession);
            prefs->delete_key(kKeyRefresh);
        } else {
            prefs->set_string(kKeySession, token);
            prefs->set_string(kKeyRefresh, refresh);
        }
    }
    if (Tavrik_Server* server = tavrik ? tavrik->server.get() : nullptr) {
        server->session_token = std::move(token);
        server->refresh_token = std::move(refresh);
    }
}

void Tavrik_User::act_session_change() {
    Tavrik_Server* server = tavrik ? tavrik->server.get() : nullptr;
    if (!server) return;
    if (server->session_token.empty()) {
        // The server ended the session: signed out here too.
        if (!s_id_user_login.empty()) {
            delete_data_user_login();
            check_and_show_item_login_setting();
        }
        return;
    }
    set_session(server->session_token, server->refresh_token);
}

void Tavrik_User::delete_data_user_login() {
    // Forgotten here and ended on the server, so a copied token is of no use;
    // offline, or refused, the player is signed out here all the same.
    if (Tavrik_Server* server = tavrik ? tavrik->server.get() : nullptr) {
        if (!server->session_token.empty()) {
            server->Sign_out(server->session_token, server->refresh_token);
        }
    }
    s_data_user_login.clear();
    s_id_user_login.clear();
    if (engine::Prefs* prefs = platform().prefs) {
        prefs->delete_key(kKeyData);
        prefs->delete_key(kKeyId);
        prefs->delete_key(kKeyAvatar);
    }
    set_session({}, {});
    check_btn_login();
}

// The session is cleared first, because the settings item is rebuilt from s_id_user_login and
// would otherwise still offer the account information.
void Tavrik_User::Act_logout() {
    delete_data_user_login();
    check_and_show_item_login_setting();
    Act_close_box();
}

std::string Tavrik_User::get_data_user_login(std::string_view key_data) const {
    // Tested before parsing, so a record left without an id is not read.
    if (s_id_user_login.empty()) return {};
    return text_of(engine::parse_json(s_data_user_login), key_data);
}

void Tavrik_User::check_btn_login() {
    if (tavrik && tavrik->img_btn_login) load_avatar_user_login(tavrik->img_btn_login.get());
}

void Tavrik_User::load_avatar_user_login(engine::Image* img_emp_user) {
    if (!img_emp_user) return;
    if (!s_id_user_login.empty()) {
        // Three cases: a saved avatar, the signed-in icon when none is saved, and the signed-out
        // icon. White leaves the avatar in its own colours and the early return keeps it so, while
        // the two icons are tinted with the highlight colour at the end.
        if (engine::SpritePtr sp = picture_in_settings(kKeyAvatar)) {
            img_emp_user->sprite = std::move(sp);
            img_emp_user->color = engine::Color::white();
            return;
        }
        img_emp_user->sprite = icon_user_login_true;
    } else {
        img_emp_user->sprite = icon_user_login_false;
    }
    if (tavrik) img_emp_user->color = engine::to_color(tavrik->color_highlight);
}

void Tavrik_User::check_and_show_item_login_setting() {
    Tavrik_Box_Item* item = user_login_item_setting.get();
    if (!item || !tavrik) return;
    Tavrik& hub = *tavrik;
    if (item->area_all_btn_extension) hub.clear_contain(item->area_all_btn_extension.get());
    if (s_id_user_login.empty()) {
        item->set_title(hub.get_lang_text("login", "Login"));
        item->set_tip(hub.get_lang_text(
            "login_tip",
            "Sign in to your tavrik account to manage data, and use many other services"));
        item->set_lang_data("login", "login_tip");
        const engine::Ref<Tavrik_User> self(this);
        if (Tavrik_Box_Btn_Item* b = item->create_item()) {
            b->object().name = "btn_register";
            b->set_icon(icon_user_register);
            b->set_color(hub.color_highlight);
            b->set_act([self] {
                if (self) self->show_user_register();
            });
        }
        if (Tavrik_Box_Btn_Item* b = item->create_item()) {
            b->object().name = "btn_lost_password";
            b->set_icon(icon_user_change_password);
            b->set_color(hub.color_highlight);
            b->set_act([self] {
                if (self) self->show_window_lost_password();
            });
        }
    } else {
        item->set_title(hub.get_lang_text("acc_info", "Account Information"));
        item->set_tip(
            hub.get_lang_text("acc_edit_tip", "Click this button to update account information"));
        item->set_lang_data("acc_info", "acc_edit_tip");
    }
    item->set_act([self = engine::Ref<Tavrik_User>(this), h = engine::Ref<Tavrik>(&hub)] {
        if (self)
            self->show_login([h] {
                if (h) h->reload_setting();
            });
    });
    load_avatar_user_login(item->img_icon.get());
    // The row was made without a picture, which leaves its icon hidden.
    if (item->img_icon) item->img_icon->object().set_active(item->img_icon->sprite != nullptr);
}

void Tavrik_User::show_user_by_id(std::string s_id_user, std::string s_lang_user) {
    if (!tavrik) return;
    tavrik->play_sound_click();
    open_own_loading(*tavrik, loading_user_);
    Tavrik_Server* server = tavrik->server.get();
    const engine::Ref<Tavrik_User> self(this);
    auto fail = [self](const std::string&) {
        if (!self || !self->tavrik) return;
        Tavrik& hub = *self->tavrik;
        close_own_loading(self->loading_user_);
        hub.show_msg(hub.get_lang_text("acc_info", "Account Information"),
                     "The operation failed, please try again next time!", Msg_Icon::Error);
    };
    if (!server) {
        fail("");
        return;
    }
    server->Get_doc_by_path(
        "user-" + s_lang_user, s_id_user,
        [self, fail](const std::string& s_data) {
            if (!self || !self->tavrik) return;
            const Fire_Document doc(s_data);
            engine::Json record = doc.Get_IDictionary();
            // An answer without a document (an error body) shows no profile.
            if (doc.Get_id().empty()) {
                fail("");
                return;
            }
            close_own_loading(self->loading_user_);
            self->Show_info_user_by_data(record);
        },
        fail);
}

void Tavrik_User::show_user_by_id(std::string s_id_user, std::string s_lang_user,
                                  std::function<void(const engine::Json&)> act_after) {
    // Stored before the request starts, so it is in place however soon the answer comes.
    act_after_show_view_by_id = std::move(act_after);
    show_user_by_id(std::move(s_id_user), std::move(s_lang_user));
}

Tavrik_Window_User_Login* Tavrik_User::get_cur_window_user_login() const {
    return cur_window_user_login.get();
}

std::string Tavrik_User::collection_cur() const {
    // Falls back to English when no language component is there, giving "user-en". show_user_by_id
    // builds its collection name in the same "user-" form.
    const std::string key = tavrik && tavrik->lang ? tavrik->lang->s_lang_key : std::string("en");
    return "user-" + key;
}

std::string Tavrik_User::collection_user_login() const {
    const std::string key = get_lang_user_login();
    return key.empty() ? collection_cur() : "user-" + key;
}

std::string Tavrik_User::full_url(const std::string& url) const {
    // Without a server the address is returned unchanged.
    return tavrik && tavrik->server ? tavrik->server->full_url(url) : url;
}
