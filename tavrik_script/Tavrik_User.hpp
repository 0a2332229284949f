#pragma once
// The signed-in user: the session kept in stored settings, the login button's
// picture, the settings box's login row, the profile box, the account form
// with registration and update, and the avatar grid.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrik.hpp"

class Tavrik_Box;
class Tavrik_Box_Item;
class Tavrik_Box_Btn_Item;
class Tavrik_Window_User_Login;
class StructuredQuery;

struct user_tavrik_address {
    std::string lon;
    std::string lat;
    std::string name;
};

struct user_tavrik_data {
    std::string name;
    std::string email;
    std::string phone;
    std::string sex;
    std::string password;
    std::string status_share;
    user_tavrik_address address;
    std::string lang;
    std::string avatar;
    std::string date_create;
};

// Names a user inside other documents (ratings, ranking entries).
struct Tavrik_Rate_user_data {
    std::string id;  // the user's document id
    std::string name;
    std::string avatar;  // address of the avatar picture
    std::string lang;    // the language key of the user's collection

    // The "user" map of a ranking or rating entry.
    engine::Json to_IDictionary() const {
        engine::Json u = engine::Json::object();
        u["id"] = id;
        u["name"] = name;
        u["avatar"] = avatar;
        u["lang"] = lang;
        return u;
    }
};

enum class Type_List_Avatar : std::int32_t { all = 0, boy = 1, girl = 2 };

// The user record (a plain dictionary) of `data`: "address" a nested
// dictionary, empty members as null.
engine::Json user_record(const user_tavrik_data& data);
// "yyyy-MM-ddTHH:mm:ssZ" of the local time, as written, not converted.
std::string user_date_text(const engine::LocalTime& t);

class Tavrik_User : public engine::Component {
  public:
    engine::Ref<Tavrik> tavrik;
    engine::Ref<Tavrik_Box> box_list;
    engine::Ref<Tavrik_Box> box_list_avatar;
    std::vector<On_event_change> event_after_login_user;
    Type_List_Avatar type_list_avatar = Type_List_Avatar::all;
    engine::SpritePtr icon_user_login_true;
    engine::SpritePtr icon_user_login_false;
    engine::Template window_user_login_prefab;
    std::function<void(const engine::Json&)> act_after_show_view_by_id;
    engine::SpritePtr icon_user_name;
    engine::SpritePtr icon_user_status;
    engine::SpritePtr icon_user_register;
    engine::SpritePtr icon_user_info;
    engine::SpritePtr icon_user_logout;
    engine::SpritePtr icon_user_done;
    engine::SpritePtr icon_user_change_password;
    std::string s_data_user_login;
    std::string s_id_user_login;
    bool is_model_nomal = true;
    engine::Ref<Tavrik_Box_Item> item_name, item_phone, item_email, item_sex, item_password,
        item_rep_password, item_address, item_status_share, item_avatar;
    engine::Ref<Tavrik_Box_Btn_Item> btn_model_nomal, btn_model_advanced;
    user_tavrik_address user_address;
    std::string s_data_json_avatar_offline;
    engine::Ref<Tavrik_Window_User_Login> cur_window_user_login;
    // The settings box's login row, handed over when the box is built.
    engine::Ref<Tavrik_Box_Item> user_login_item_setting;
    engine::Json data_user_temp;
    // The maker's account-recovery endpoint (a form post); empty offers no
    // recovery beyond finding the account.
    std::string url_recovery;
    engine::Ref<Tavrik_Box_Item> item_recovery_code;

    // ---- Session ----
    void On_load(Tavrik& hub);
    void set_data_user_login(engine::Json data_user);
    // The session tokens the server's sign-in gave, kept with the session
    // record and handed to the server client; empty ones forget them.
    void set_session(std::string token, std::string refresh);
    void delete_data_user_login();
    void Act_logout();
    std::string get_id_user_login() const { return s_id_user_login; }
    // Only while signed in; "" for a key the record lacks.
    std::string get_data_user_login(std::string_view key_data) const;
    std::string get_lang_user_login() const { return get_data_user_login("lang"); }
    void check_btn_login();
    void load_avatar_user_login(engine::Image* img_emp_user);
    void check_and_show_item_login_setting();
    void show_user_by_id(std::string s_id_user, std::string s_lang_user);
    void show_user_by_id(std::string s_id_user, std::string s_lang_user,
                         std::function<void(const engine::Json&)> act_after);
    Tavrik_Window_User_Login* get_cur_window_user_login() const;

    // ---- Login and registration ----
    void show_login();
    void show_login(On_event_change act_afte_login);
    void Show_user_cur_info();
    void show_window_login(On_event_change act_login_success);
    void show_user_register();
    void Act_model_nomal_register();
    void act_model_advanced_register();
    void Act_done_register();
    void Act_close_box();
    void show_window_lost_password();
    void Act_done_lost_password();
    // The box for the code that recovery delivered and the new password.
    void show_window_recovery_code(std::string email, std::string phone);
    void Act_done_recovery_code(const std::string& email, const std::string& phone);

    // ---- Profile and avatars ----
    Tavrik_Box* Show_info_user_by_data(const engine::Json& data_user);
    void Edit_or_add_by_data(const std::optional<engine::Json>& data);
    void Act_show_edit_user(const engine::Json& data_user) { Edit_or_add_by_data(data_user); }
    void act_get_location_done(const engine::LocationInfo& loc);
    void Act_show_list_avatar();
    void Act_load_list_avatar(const std::string& s_data);
    void Add_item_avatar_to_list_box(const engine::Json& avatar_data);
    void Act_set_type_show_list_avatar(Type_List_Avatar type_list);
    void Select_avatar(const std::string& url_icon, engine::SpritePtr sp_icon);

    // The user collection of the app's current language.
    std::string collection_cur() const;
    // The collection of the signed-in account: that of its language, which
    // may differ from the app's since the account was saved.
    std::string collection_user_login() const;
    // A picture address on the document server itself ("/pictures/...") made whole.
    std::string full_url(const std::string& url) const;

  private:
    engine::SpritePtr picture_in_settings(std::string_view key) const;
    void show_rows_of_mode();
    // Sends `data_user_temp` and `password` to the server's sign-up (the
    // account `id` of `collection`) or update of the own account.
    void save_account(bool registering, std::string title, std::string collection, std::string id,
                      std::string password);
    // Keeps the server client's session after it renewed or lost it.
    void act_session_change();
    void tint_mode_buttons();
    bool is_avatar_query_running_ = false;
    // The loading window of this part's current wait (a profile, the
    // account's saving, a recovery query, the avatars).
    engine::Ref<Tavrik_Window_Loading> loading_user_;
};
