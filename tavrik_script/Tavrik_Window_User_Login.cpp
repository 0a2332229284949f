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

void Tavrik_Window_User_Login::btn_user_login() {
    if (!tavrik || !tavrik->server || !tavrik->user) return;
    Tavrik& hub = *tavrik;
    const std::string username = inp_login_username ? inp_login_username->text() : std::string();
    const std::string password = inp_login_password ? inp_login_password->text() : std::string();
    open_own_loading(hub, loading_login_);
    // The server checks the password against the hash it keeps, in the
    // collection of whichever language the account was saved in.
    engine::Json body = engine::Json::object();
    body[is_model_login_email ? "email" : "phoneNumber"] = username;
    body["password"] = password;
    body["collection"] = hub.user->collection_cur();
    const engine::Ref<Tavrik_Window_User_Login> self(this);
    hub.server->Call_accounts(
        "signInWithPassword", engine::dump_json(body),
        [self, username](const std::string& s_answer) {
            if (self) self->act_login_answer(s_answer, username);
        },
        [self](const std::string& s_error) {
            if (!self || !self->tavrik) return;
            Tavrik& h = *self->tavrik;
            close_own_loading(self->loading_login_);
            // A wrong name or password and an unknown account read the same.
            if (s_error.starts_with(engine::http_status_error_text(400))) {
                h.show_msg(
                    h.get_lang_text("login", "Login"),
                    h.get_lang_text("acc_no", "This account information is not in the system!"));
            } else if (s_error.starts_with(engine::http_status_error_text(429))) {
                h.show_msg(h.get_lang_text("login", "Login"),
                           h.get_lang_text("login_limit",
                                           "Too many sign-in attempts. Please wait a while and "
                                           "try again."));
            } else {
                h.show_msg(h.get_lang_text("login", "Login"),
                           h.get_lang_text("login_fail", "Login failed, please try again!"));
            }
        });
}

void Tavrik_Window_User_Login::act_login_answer(const std::string& s_answer,
                                                const std::string& username) {
    if (!tavrik) return;
    Tavrik& hub = *tavrik;
    close_own_loading(loading_login_);
    const engine::Json answer = engine::parse_json(s_answer);
    const std::string id = answer.is_object() ? answer.value("localId", std::string()) : "";
    const std::string collection =
        answer.is_object() ? answer.value("collection", std::string()) : "";
    if (id.empty() || !collection.starts_with("user-") || !answer.contains("document")) {
        hub.show_msg(hub.get_lang_text("login", "Login"),
                     hub.get_lang_text("login_fail", "Login failed, please try again!"));
        return;
    }
    engine::Json record = Fire_Document(answer["document"]).Get_IDictionary();
    if (engine::Prefs* prefs = platform().prefs) {
        prefs->set_string(is_model_login_email ? key_username_mail : key_username_phone, username);
    }
    record.erase("password");
    record["id"] = id;
    record["user_id"] = id;
    // The session's language names the account's collection, wherever the
    // account was found.
    record["lang"] = collection.substr(std::string_view("user-").size());
    On_event_change after = act_after_login_success;
    engine::Ref<Tavrik_User> user = hub.user;
    if (user) {
        user->set_session(answer.value("idToken", std::string()),
                          answer.value("refreshToken", std::string()));
        user->set_data_user_login(record);
    }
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
