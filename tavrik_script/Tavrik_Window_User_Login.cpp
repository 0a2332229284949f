#include "Tavrik_Window_User_Login.hpp"

#include "Tavrik_Server.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_User.hpp"
#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_lang.hpp"
#include "Tavrik_lang_show.hpp"

void Tavrik_Window_User_Login::On_load(Tavrik& hub) {
    tavrik = &hub;
    if (UI) UI->set_theme(hub.color_highlight);
    Check_mode_login();
}

void Tavrik_Window_User_Login::Check_mode_login() {
    const engine::Prefs* prefs = platform().prefs;
    const char* key = is_model_login_email ? key_username_mail : key_username_phone;
    if (inp_login_username) {
        inp_login_username->set_text(prefs ? prefs->get_string(key, "") : std::string());
        inp_login_username->content_type = is_model_login_email
                                               ? engine::InputField::ContentType::EmailAddress
                                               : engine::InputField::ContentType::IntegerNumber;
    }
    if (tavrik && img_icon_mode_login) {
        img_icon_mode_login->sprite =
            is_model_login_email ? tavrik->icon_tavrik_mail : tavrik->icon_tavrik_phone;
    }
    show_mode_caption();
}

void Tavrik_Window_User_Login::show_mode_caption() {
    if (!login_username_title) return;
    login_username_title->text =
        tavrik ? (is_model_login_email ? tavrik->get_lang_text("user_email", "Email")
                                       : tavrik->get_lang_text("user_phone", "Phone"))
               : std::string(is_model_login_email ? "Email" : "Phone");
}

void Tavrik_Window_User_Login::btn_change_mode_login() {
    is_model_login_email = !is_model_login_email;
    Check_mode_login();
}

namespace {

// Accounts of one name whose passwords are tried at one login: registration
// refuses a name that is taken, but a store may hold a few from before.
constexpr int kMaxLoginMatches = 10;

}  // namespace

void Tavrik_Window_User_Login::btn_user_login() {
    if (!tavrik || !tavrik->server || !tavrik->user) return;
    Tavrik& hub = *tavrik;
    const std::string username = inp_login_username ? inp_login_username->text() : std::string();
    const std::string password = inp_login_password ? inp_login_password->text() : std::string();
    open_own_loading(hub, loading_login_);
    // By the account's name alone, in the collections of every language (the
    // account keeps the one it was saved in): the password is checked here
    // against the stored hash, never sent in a query.
    const std::string field = is_model_login_email ? "email" : "phone";
    const engine::Ref<Tavrik_Window_User_Login> self(this);
    hub.user->find_accounts(
        [field, username](StructuredQuery& q) {
            q.Set_limit(kMaxLoginMatches);
            q.Add_where(field, Query_OP::EQUAL, username);
        },
        [self, username, password](std::vector<Found_account> found) {
            if (self) self->act_login_answer(found, username, password);
        },
        [self](const std::string&) {
            if (!self || !self->tavrik) return;
            Tavrik& h = *self->tavrik;
            close_own_loading(self->loading_login_);
            h.show_msg(h.get_lang_text("login", "Login"),
                       h.get_lang_text("login_fail", "Login failed, please try again!"));
        });
}

void Tavrik_Window_User_Login::act_login_answer(const std::vector<Found_account>& found,
                                                const std::string& username,
                                                const std::string& password) {
    if (!tavrik) return;
    Tavrik& hub = *tavrik;
    close_own_loading(loading_login_);
    // The first account of this name whose password matches.
    const Found_account* account = nullptr;
    std::string stored;
    int tried = 0;
    for (const Found_account& f : found) {
        if (tried == kMaxLoginMatches) break;
        auto it = f.record.find("password");
        if (it == f.record.end() || !it->is_string() || it->get<std::string>().empty()) continue;
        ++tried;
        if (check_password(it->get<std::string>(), password)) {
            account = &f;
            stored = it->get<std::string>();
            break;
        }
    }
    // An unknown account and a wrong password read the same.
    if (!account) {
        hub.show_msg(hub.get_lang_text("login", "Login"),
                     hub.get_lang_text("acc_no", "This account information is not in the system!"));
        return;
    }
    engine::Json record = account->record;
    const std::string id = record.value("id", std::string());
    if (!is_password_hash(stored) && hub.server) {
        // A password from an older version becomes a hash at once.
        const std::string hash = hash_password(password);
        if (!hash.empty()) {
            engine::Json fields = engine::Json::object();
            fields["password"] = hash;
            hub.server->Update_Field_Document(account->collection, id, "password",
                                              Tavrik_Server::Convert_IDictionary_to_json(fields));
        }
    }
    if (engine::Prefs* prefs = platform().prefs) {
        prefs->set_string(is_model_login_email ? key_username_mail : key_username_phone, username);
    }
    record.erase("password");
    record["user_id"] = id;
    // The session's language names the account's collection, wherever the
    // account was found.
    record["lang"] = account->collection.substr(std::string_view("user-").size());
    On_event_change after = act_after_login_success;
    engine::Ref<Tavrik_User> user = hub.user;
    if (user) user->set_data_user_login(record);
    if (UI) UI->close();
    if (user) user->Show_info_user_by_data(record);
    if (after) after();
}

void Tavrik_Window_User_Login::btn_show_register() {
    if (tavrik && tavrik->user) tavrik->user->show_user_register();
}

void Tavrik_Window_User_Login::btn_show_lost_password() {
    if (tavrik && tavrik->user) tavrik->user->show_window_lost_password();
}

void Tavrik_Window_User_Login::btn_show_list_lang() {
    if (!tavrik) return;
    tavrik->show_list_lang(
        [self = engine::Ref<Tavrik_Window_User_Login>(this)](const std::string&) {
            if (self && self->lang_show && self->tavrik && self->tavrik->lang) {
                self->lang_show->load_lang_emp(self->tavrik->lang->get_sp_lang_cur());
            }
            // The caption follows the login mode, so no fixed key holds it;
            // what the player typed stays.
            if (self) self->show_mode_caption();
        });
}

void Tavrik_Window_User_Login::close() {
    if (tavrik) tavrik->play_sound_click();
    if (UI) UI->close();
}

void Tavrik_Window_User_Login::set_enable_gamepad_console(bool is_user_console) {
    // The console navigation keeps no switch of its own yet.
    (void)is_user_console;
}
