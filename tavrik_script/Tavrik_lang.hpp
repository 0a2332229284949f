#pragma once
// Language packs and the language chooser: the current language key, the
// language list (cached for the run, and offline), packs from "lang_app" and
// the hub's collection_document_lang copied into the stored texts, and the
// switch that relabels the screen.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tavrik.hpp"

class Tavrik_Box;
class Tavrik_Box_Item;

class Tavrik_lang : public engine::Component {
  public:
    engine::SpritePtr icon;
    engine::SpritePtr sp_lang_default_en;
    engine::Ref<Tavrik> tavrik;
    std::string s_lang_key = "en";
    std::string s_key_lang_temp;
    Act_text act_after_selecting_lang;
    engine::Ref<Tavrik_Box> box_lang;
    // Packs loaded in this run as JSON text: "lang_data_" + key and
    // "lang_data_customer_" + key. Never stored.
    std::map<std::string, std::string> data_lang_offline;
    std::string s_data_json_list_lang_offline;
    engine::Ref<Tavrik_Box_Item> tr_item_lang_systemLanguage;

    static constexpr const char* key_lang = "lang";
    static constexpr const char* key_list_offline = "s_data_json_list_lang_offline";

    void On_load(Tavrik& hub);
    void show_list_lang();
    void show_list_lang(Act_text fnc_after_sel_lang);
    std::string get_key_lang() const { return s_lang_key; }
    // The stored flag "icon_" + key, else sp_lang_default_en.
    engine::SpritePtr get_sp_lang_cur() const;
    void Load_lang_emp();
    void Load_icon_lang();
    void Select_lang(std::string s_key);
    void Select_lang_offline(std::string s_key);
    void Change_lang(std::string s_key_new);

    // Whether a pack may write `key`: language texts only, never a setting
    // that another part keeps (the balance, the session, cached pictures,
    // offline copies) nor the current key, which the switch writes.
    static bool is_pack_text_key(std::string_view key);

  private:
    void build_chooser(const std::string& s_data);
    void add_row(Tavrik_Box& box, const engine::Json& d);
    // Reads the pack on the platform's worker, stores its texts, then runs `then` with the
    // pack as JSON text for data_lang_offline (empty for no pack).
    engine::Task store_pack(std::string s_doc, Act_text then);
    void store_pack_json(const std::string& s_pack);
    // The texts a pack may write, in one transaction, where no picture is stored.
    void write_texts(std::vector<std::pair<std::string, std::string>> texts);
    // Windows left open after a switch re-read their fixed labels and rows.
    void relabel_open_windows();
    std::string picture_url(const std::string& url) const;

    // The loading window of the chooser's list or of a pack's loading.
    engine::Ref<Tavrik_Window_Loading> loading_lang_;
};
