#pragma once
// The framework's hub: configuration, shared services, the window stack and
// the generic dialogs. One component on the scene object named "Tavrik".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.hpp"

enum class ModelApp : std::int32_t { Publish = 0, Develope = 1 };
enum class OS : std::int32_t { Android = 0, Window = 1, Ios = 2, Web = 3 };
enum class Store : std::int32_t {
    Google_Play = 0,
    Samsung_Galaxy_Store = 1,
    Microsoft_Store = 2,
    Amazon_app_store = 3,
    Tavrik_store = 4,
    Huawei_store = 5,
    Itch = 6,
    Uptodown = 7
};
enum class TypeApp : std::int32_t { App = 0, Game = 1 };
enum class Setting_Option : std::int32_t { Show = 0, Hide = 1 };
enum class TypeRate : std::int32_t {
    Market_Android = 0,
    Ms_Windows_Store = 1,
    Amazon_app_store = 2,
    Link_Share_TavrikApp = 3
};
enum class TypeAds : std::int32_t { Admob_Ads = 0, Tavrik_Ads = 1 };
enum class TypeControl : std::int32_t { None = 0, GamePad = 1, D_pad = 2 };

// The value names as written in code ("Android", "Google_Play"); "" for a value out of range.
std::string_view os_name(OS os);
std::string_view store_name(Store store);

using On_event_change = std::function<void()>;
using Act_text = std::function<void(const std::string&)>;
using Act_request = std::function<void(const engine::HttpExchangePtr&)>;
// Takes a downloaded image; none when the download failed.
using Act_image = std::function<void(std::shared_ptr<const engine::ImageRGBA>)>;

// A text key where no lookup spells it (tables of rows, label lists),
// marked so that the check of the language packs finds it in the source.
constexpr const char* lang_key(const char* key) {
    return key;
}

// The engine's default text of a float: the shortest form that reads back the
// same value ("2", "0.5", "1e-05").
std::string float_text(float value);

// A web form: fields posted in the order they were added.
class Web_Form {
  public:
    void add_field(std::string name, std::string value) {
        fields_.emplace_back(std::move(name), std::move(value));
    }
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
    // Value of the first field of that name, or "".
    std::string get(std::string_view name) const;

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

enum class Msg_Icon : std::int32_t;
enum class Window_Input_value_Type : std::int32_t;

class Tavrik_list_app;
class Tavrik_tool;
class Tavrik_Window_Msg;
class Tavrik_Window_Loading;
class Tavrik_Window_Input;
class Tavrik_Button_Item;
class Tavrik_lang_show;
class Tavrik_lang;
class Tavrik_User;
class Tavrik_ads;
class Tavrik_game;
class Tavrik_camera;
class Tavrik_location;
class Tavrik_Theme;
class Tavrik_Server;
class Tavrik_lost_internet;
class Tavrik_Box;
class Tavrik_Box_Item;

class Tavrik : public engine::Component {
  public:
    Tavrik();
    ~Tavrik() override;

    // ---- Configuration ----
    std::string mainhost;
    std::string key_api_rest_firestore;
    ModelApp model_app = ModelApp::Publish;
    OS os_app = OS::Android;
    Store store_public = Store::Google_Play;
    TypeApp type_app = TypeApp::Game;
    TypeRate type_rate = TypeRate::Market_Android;
    TypeAds type_ads = TypeAds::Admob_Ads;
    TypeControl type_control = TypeControl::None;
    std::string s_os;
    std::string s_store;
    std::string collection_document_lang;
    std::string WindowUWP_ProductId;
    std::string Dezezozaviv_AppId;
    // The app's package identifier in the app markets (rating links).
    std::string s_package_id;
    engine::Color32 color_highlight{214, 51, 132, 255};
    bool check_lost_internet = false;
    bool auto_open_rate_store = true;
    bool is_next_check_exit = true;
    bool is_sound = true;
    bool is_vibrate = true;

    // ---- Components and state ----
    std::unique_ptr<Tavrik_list_app> tavrik_list_app;
    std::unique_ptr<Tavrik_tool> tool;
    // Open windows, oldest first; an entry whose window is gone counts as empty.
    std::vector<engine::Ref<engine::Object>> list_Window;
    engine::Ref<Tavrik_Window_Msg> msg_lost_interne;
    engine::Ref<Tavrik_Window_Msg> msg_delete_all_data;
    engine::Ref<Tavrik_Window_Loading> loading;
    std::vector<std::string> list_log;
    std::int32_t count_change_model_app = 0;
    engine::Ref<engine::Image> img_btn_login;
    engine::Ref<Tavrik_lang_show> emp_show_lang;
    Setting_Option setting_lang = Setting_Option::Hide;
    Setting_Option setting_login = Setting_Option::Hide;
    Setting_Option setting_rank = Setting_Option::Hide;
    Setting_Option setting_vibrate = Setting_Option::Hide;
    Setting_Option setting_soundtrack = Setting_Option::Hide;
    Setting_Option setting_theme = Setting_Option::Hide;
    std::int32_t click_show_ads = 5;
    bool show_banner_ads_start = true;
    std::string id_ads_Interstitial_android;
    std::string id_ads_Banner_android;
    std::string id_ads_Rewarded_android;
    std::string id_ads_Interstitial_ios = "unused";
    std::string id_ads_Banner_ios = "unused";
    std::string id_ads_Rewarded_ios = "unused";
    engine::Ref<Tavrik_lang> lang;
    engine::Ref<Tavrik_User> user;
    engine::Ref<Tavrik_ads> ads;
    engine::Ref<Tavrik_game> game;
    engine::Ref<Tavrik_camera> camera_pro;
    engine::Ref<Tavrik_location> location;
    engine::Ref<Tavrik_Theme> theme;
    engine::Ref<Tavrik_Server> server;

    // Window templates.
    engine::Template window_msg_prefab;
    engine::Template window_loading_prefab;
    engine::Template window_exit_prefab;
    engine::Template window_share_prefab;
    engine::Template window_rate_prefab;
    engine::Template window_box_prefab;
    engine::Template window_input_prefab;
    engine::Template window_photoshop_prefab;
    engine::Template tavrik_btn_prefab;

    // Shared icons.
    engine::SpritePtr icon_tavrik;
    engine::SpritePtr icon_tavrik_all_category;
    engine::SpritePtr icon_tavrik_app;
    engine::SpritePtr icon_tavrik_game;
    engine::SpritePtr icon_tavrik_search;
    engine::SpritePtr icon_tavrik_write;
    engine::SpritePtr icon_tavrik_gamepad;
    engine::SpritePtr icon_tavrik_bug;
    engine::SpritePtr icon_tavrik_d_pad;
    engine::SpritePtr icon_tavrik_ads;
    engine::SpritePtr icon_tavrik_link;
    engine::SpritePtr icon_tavrik_download;
    engine::SpritePtr sp_icon_setting;
    engine::SpritePtr sp_icon_dev;
    engine::SpritePtr icon_tavrik_gamepad_off;
    engine::SpritePtr icon_tavrik_gamepad_on;
    engine::SpritePtr icon_tavrik_done;
    engine::SpritePtr icon_tavrik_cancel;
    engine::SpritePtr icon_tavrik_visible_off;
    engine::SpritePtr icon_tavrik_visible_on;
    engine::SpritePtr icon_tavrik_nomal;
    engine::SpritePtr icon_tavrik_advanced;
    engine::SpritePtr icon_tavrik_add;
    engine::SpritePtr icon_tavrik_mail;
    engine::SpritePtr icon_tavrik_phone;
    engine::SpritePtr icon_tavrik_address;
    engine::SpritePtr icon_tavrik_avatar;
    engine::SpritePtr icon_tavrik_sex;
    engine::SpritePtr icon_tavrik_sex_boy;
    engine::SpritePtr icon_tavrik_sex_girl;
    engine::SpritePtr icon_tavrik_location;
    engine::SpritePtr icon_tavrik_database;

    // Connection watch.
    engine::Ref<Tavrik_lost_internet> tavrik_lost_internet;
    bool is_online_internet = true;
    engine::SpritePtr icon_lost_internet;

    // Settings icons.
    engine::SpritePtr sp_icon_sound_on;
    engine::SpritePtr sp_icon_sound_off;
    engine::SpritePtr sp_icon_rate;
    engine::SpritePtr sp_icon_share;
    engine::SpritePtr sp_icon_more_app;
    engine::SpritePtr sp_icon_del_data;
    engine::SpritePtr sp_icon_bk_music;
    engine::SpritePtr sp_icon_vibrate_on;
    engine::SpritePtr sp_icon_vibrate_off;
    engine::SpritePtr sp_icon_theme_color;
    engine::SpritePtr sp_icon_picker_color;
    // The knob of a settings switch, at its on and at its off end; the
    // switch's track shows the main colour when on, color_switch_off when off.
    engine::SpritePtr sp_icon_switch_on;
    engine::SpritePtr sp_icon_switch_off;
    engine::Color32 color_switch_off{86, 80, 112, 255};
    // An action that cannot be undone (erasing all data), and the answer of
    // a question that leaves things as they are.
    engine::Color32 color_danger{211, 47, 47, 255};
    engine::Color32 color_neutral{74, 69, 102, 255};

    engine::Ref<engine::AudioSource> sound_click;
    engine::Ref<Tavrik_Box> box_setting;
    engine::Ref<Tavrik_Box_Item> item_setting_lang;
    On_event_change act_check_exit_app;
    On_event_change act_after_close_all_box;
    // The screen's own buttons, in navigation order: walked by the console
    // navigation while no window is open.
    std::vector<engine::Ref<engine::Object>> list_btn_screen_console;
    On_event_change act_after_delete_all_data;
    bool is_ready = false;

    // ---- Start-up ----
    void Load_Tavrik();
    void Load_Tavrik(On_event_change act_check_exit_app);

    // ---- Shared services ----
    void play_sound_click();
    void play_vibrate();
    void change_sound_click(engine::AudioClipPtr Clip_Click);
    bool get_status_sound() const { return is_sound; }
    bool get_status_vibrate() const { return is_vibrate; }
    void log(std::string s_log);
    // The task's id, for a caller that may call the delayed call off.
    engine::TaskId delay_function(float timer, On_event_change act_func);
    Web_Form frm_act(std::string func);
    // Posts `frm` to `url` behind a loading window, which it returns (none
    // without a loading template; the post still runs).
    Tavrik_Window_Loading* send(std::string url, Web_Form frm, Act_text done_func,
                                Act_text fail_func);
    void send_hide(std::string url, Web_Form frm, Act_text done_func, Act_text error_func);
    // Downloads an audio file behind a loading window with a progress bar;
    // `act_success` gets the finished request (its bytes are the file).
    Tavrik_Window_Loading* get_mp3(std::string url, Act_request act_success, Act_text act_fail);
    // Image downloads run as tasks of the hub. The first three do nothing for
    // an empty address; the last two start their request anyway.
    void get_img(std::string url, engine::Image* img);
    void get_img(std::string url, Act_image act_done, Act_text act_fail);
    void get_img_and_save_settings(std::string url, engine::Image* img, std::string s_key,
                                   Act_image act_done, Act_text act_fail);
    void get_img_and_save_file(std::string url, engine::Image* img, std::string path_save);
    void get_img(std::string url, Act_image act_download_img);
    std::string generateID();
    void CaptureScreenshot();
    Tavrik_Button_Item* create_button(std::string s_text);
    Tavrik_Button_Item* create_button(std::string s_text, engine::Object* tr_father);
    void clear_contain(engine::Object* area_body);
    Tavrik_tool* get_tool() const { return tool.get(); }
    void set_color(engine::Color32 color_change) { color_highlight = color_change; }
    // The user's choice of main colour: kept under key_color_highlight, the
    // open windows repainted, and `act_change_color` told (the scene's own
    // parts in the main colour).
    void change_main_color(engine::Color32 color_change);
    static constexpr const char* key_color_highlight = "s_color_highlight";
    std::function<void(engine::Color32)> act_change_color;
    engine::Color32 get_color_highlight_blur(std::int32_t fade) const;
    void stop_all_act();
    // A language text: the stored text under `s_key`, else the English default.
    std::string get_lang_text(std::string_view s_key, std::string_view s_default) const;

    // The activity log in a list box.
    Tavrik_Box* show_log();

    // Hands `url` to the device, which opens only web, mail and store
    // addresses and never through a shell; a refused one is logged.
    bool open_link(const std::string& url);

    // ---- Forwards ----
    void show_rate();
    void show_share();
    void show_share(std::string link_customer, std::string s_share_tip);
    void show_login();
    void show_user_register();
    void show_list_tavrik_app();
    void show_list_lang();
    void show_list_lang(Act_text call_func);

    // ---- Window stack ----
    engine::Object* create_window(const engine::Template& obj_prefab);
    void add_window(engine::Object* obj_window);
    bool close_window(int index_close);
    void remove_window(int index_window) { (void)close_window(index_window); }
    void close_all_window();
    void close();
    void act_Escape();
    void set_no_check_exit_app() { is_next_check_exit = false; }
    void app_exit();
    // Position of `obj_window` on the stack, or -1.
    int index_of_window(const engine::Object* obj_window) const;

    // ---- Message dialogs ----
    Tavrik_Window_Msg* create_msg();
    Tavrik_Window_Msg* show_msg(std::string s_msg);
    Tavrik_Window_Msg* show_msg(std::string s_title, std::string s_msg);
    Tavrik_Window_Msg* show_msg(std::string s_title, std::string s_msg, Msg_Icon icon);
    Tavrik_Window_Msg* show_msg(std::string s_title, std::string s_msg, On_event_change act_msg_yes,
                                On_event_change act_msg_no);

    // ---- Loading windows ----
    Tavrik_Window_Loading* show_loading();
    Tavrik_Window_Loading* show_loading(engine::Task session);
    Tavrik_Window_Loading* show_loading_with_process_bar(engine::Task session);
    Tavrik_Window_Loading* get_loading_cur() const { return loading.get(); }
    void hide_loading();

    // ---- Input windows ----
    Tavrik_Window_Input* show_input(std::string s_title, std::string s_tip, std::string s_txt,
                                    Window_Input_value_Type type_val);
    Tavrik_Window_Input* show_search(Act_text act_done_search, std::string s_search_tip);

    // ---- List boxes ----
    // Each opens a window from `window_box_prefab`; none without one.
    Tavrik_Box* Create_Box();
    Tavrik_Box* Create_Box(std::string s_title);
    Tavrik_Box* Create_Box(std::string s_title, engine::SpritePtr icon);
    Tavrik_Box* show_grid();
    Tavrik_Box* show_grid(engine::SpritePtr icon);

    // ---- Settings box ----
    // The caller's item templates come first, then the framework's entries.
    Tavrik_Box* Create_Setting(const std::vector<engine::Template>& array_item_customer = {});
    void reload_setting();
    void Change_status_sound(Tavrik_Box_Item* item_status_sound);
    void change_status_vibrate(Tavrik_Box_Item* item_status_vibrate);
    void change_lang_in_setting(const std::string& s_data);
    void delete_all_data();
    void act_delete_all_data_yes();
    void act_delete_all_data_no();
    void restart_app();
    void act_check_change_model_app();
    void act_change_model_app();

    // ---- Connection watch ----
    bool is_offline();
    bool is_online() const { return is_online_internet; }
    void set_status_online(bool is_online) { is_online_internet = is_online; }
    void check_connect_internet();
    void act_try_connect_internet();
    engine::Task act_try_connect(float timer, On_event_change act_func);

    void update(float dt) override;

  private:
    bool developer() const { return model_app == ModelApp::Develope; }
    // The toolbox, or one made now when start-up has not run yet.
    Tavrik_tool current_tool() const;
    void console(std::string line) const;
    void hand_buttons_to_console(engine::Object* window);
    void hand_screen_buttons_to_console();
    void open_share_window(std::string link, std::string s_share_tip);
    engine::Task post_task(std::string url, Web_Form frm, engine::Ref<Tavrik_Window_Loading> win,
                           Act_text done_func, Act_text fail_func, bool hidden);
    engine::Task mp3_task(std::string url, engine::Ref<Tavrik_Window_Loading> win,
                          Act_request act_success, Act_text act_fail);
};

// The hub of the scene: the component on the object named "Tavrik", or none.
Tavrik* find_tavrik(const engine::Scene& scene);
