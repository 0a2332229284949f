#pragma once
// The login window: a user name (e-mail address or phone number) and a
// password, checked against the account's stored hash.
#include <string>
#include <vector>

#include "Tavrik.hpp"
#include "Tavrik_User.hpp"

class Tavrik_UI;
class Tavrik_lang_show;

class Tavrik_Window_User_Login : public engine::Component {
  public:
    engine::Ref<Tavrik_UI> UI;
    engine::Ref<Tavrik> tavrik;
    engine::Ref<engine::Text> login_username_title;
    engine::Ref<engine::InputField> inp_login_username;
    engine::Ref<engine::InputField> inp_login_password;
    engine::Ref<engine::Image> img_icon_mode_login;
    On_event_change act_after_login_success;
    bool is_model_login_email = true;
    engine::Ref<Tavrik_lang_show> lang_show;

    static constexpr const char* key_username_mail = "login_username_mail";
    static constexpr const char* key_username_phone = "login_username_phone";

    void On_load(Tavrik& hub);
    void Check_mode_login();
    void btn_change_mode_login();
    void btn_user_login();
    void btn_show_register();
    void btn_show_lost_password();
    void btn_show_list_lang();
    void close();
    void set_enable_gamepad_console(bool is_user_console);

  private:
    // The user name's caption in the current language.
    void show_mode_caption();
    // The server's answer to a sign-in with `username`.
    void act_login_answer(const std::string& s_answer, const std::string& username);

    // The loading window of the sign-in's query.
    engine::Ref<Tavrik_Window_Loading> loading_login_;
};
