#pragma once
// The maker's other apps, read from the store's "app" collection: a list box
// filtered to all apps, apps or games, and a strip of icons in the exit
// prompt. Each filter's last answer is kept in memory and in stored settings,
// so both also work offline.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tavrik.hpp"

class Tavrik_Window_Exit;
class Tavrik_Box_Btn_Item;

enum class Tavrik_app_type : std::int32_t { all = 0, app = 1, game = 2 };

class Tavrik_list_app {
  public:
    // Offline at construction, the caches come from stored settings.
    explicit Tavrik_list_app(Tavrik& tavrik);

    // What a player reads as an app's name: its "display_name" when the
    // record has one (the own app's "name_en" is the id its ranking and
    // rating are found by), else the name in `s_lang`, else the English one.
    static std::string title_of(const engine::Json& record, const std::string& s_lang);

    Tavrik* tavrik;
    engine::Ref<Tavrik_Box> box_list_app;
    engine::Ref<Tavrik_Box_Btn_Item> btn_header_all;
    engine::Ref<Tavrik_Box_Btn_Item> btn_header_game;
    engine::Ref<Tavrik_Box_Btn_Item> btn_header_app;
    engine::Ref<Tavrik_Window_Exit> window_exit;
    std::vector<engine::Ref<engine::Object>> list_btn_gamepad;
    Tavrik_app_type type = Tavrik_app_type::all;
    std::string s_data_tavrikapp_all;
    std::string s_data_tavrikapp_app;
    std::string s_data_tavrikapp_game;

    static constexpr const char* key_data_all = "s_data_tavrikapp_all";
    static constexpr const char* key_data_app = "s_data_tavrikapp_app";
    static constexpr const char* key_data_game = "s_data_tavrikapp_game";
    // The exit prompt shows at most this many apps.
    static constexpr std::size_t kMaxAppsExit = 10;

    void show_list_tavrik_app();
    void show_list_app_where_exit();
    void open_link_share(const std::string& s_link);
    // The query of the current filter, as sent.
    std::string Get_Query() const;

  private:
    std::string& cache_of(Tavrik_app_type t);
    // The language an answer in memory was asked in ("" for a stored copy,
    // whose language is not known); names are asked for in one language.
    std::string& cache_lang_of(Tavrik_app_type t);
    std::string current_lang() const;
    // A filter's answer to show now: filled, and asked in today's language
    // unless it is the stored copy.
    bool cache_fits(Tavrik_app_type t);
    static const char* key_of(Tavrik_app_type t);
    // Offline, a filter's cache comes from stored settings.
    void load_stored_copy(Tavrik_app_type t);
    // Sends the query of the current filter; the answer goes to that
    // filter's cache even when the filter has changed meanwhile.
    void request(void (Tavrik_list_app::*done)(Tavrik_app_type, const std::string&),
                 void (Tavrik_list_app::*fail)(Tavrik_app_type, const std::string&));
    void keep_answer(Tavrik_app_type t, const std::string& lang, const std::string& s_data);
    void get_data_app_done(Tavrik_app_type t, const std::string& s_data);
    void get_data_app_fail(Tavrik_app_type t, const std::string& s_error);
    void load_list_by_data(const std::string& s_data);
    void create_list_box_app();
    void add_item_to_list_box(const engine::Json& data_item);
    void get_data_app_exit_done(Tavrik_app_type t, const std::string& s_data);
    void get_data_app_exit_fail(Tavrik_app_type t, const std::string& s_error);
    void Act_load_app_where_exit_by_data(const std::string& s_data);
    void add_item_app_exit(const engine::Json& data_app_exit);
    void open_link(const std::string& s_link);
    void act_btn_header_box(Tavrik_app_type type_show);
    // The shuffled records of an answer; none for an answer without documents.
    std::vector<engine::Json> shuffled_records(const std::string& s_data) const;
    // The record's store link: the field of the store the app was built for.
    std::string store_link(const engine::Json& record) const;
    // `link` where the platform can open it; else (an app market's scheme,
    // or no link, off the phone) the app's page in the maker's web store.
    std::string openable_link(const engine::Json& record, std::string link) const;
    // The record of this app itself: by its id, or by its package in the market.
    bool is_own_app(const engine::Json& record) const;
    std::string full_url(const std::string& url) const;

    // Callbacks of requests and buttons check it: the hub replaces this
    // object when all data are erased.
    std::shared_ptr<Tavrik_list_app*> self_ = std::make_shared<Tavrik_list_app*>(this);
    // The loading window of the list box being opened.
    engine::Ref<Tavrik_Window_Loading> loading_list_;
    std::string cache_lang_[3];
    std::string answer_lang_;  // of the answer being kept
};
