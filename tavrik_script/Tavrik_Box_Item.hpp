#pragma once
// One row or cell of a list box: a pressable row with icon, title and tip,
// a row that shows a value, or a row that edits one (text, whole number,
// e-mail, password, slider, dropdown), with extension buttons at its end.
#include <cstdint>
#include <string>
#include <vector>

#include "Tavrik.hpp"

class Tavrik_Box_Btn_Item;

enum class Box_Item_Type : std::int32_t {
    box_nomal = 0,
    box_value_txt = 1,
    box_value_input = 2,
    box_number_input = 3,
    box_email_input = 4,
    box_password_input = 5,
    box_value_slider = 6,
    box_value_dropdown = 7
};

class Tavrik_Box_Item : public engine::Component {
  public:
    engine::Ref<engine::Image> img_icon;
    engine::Ref<engine::Image> img_fill_bar;
    engine::Ref<engine::Text> txt_name;
    engine::Ref<engine::Text> txt_tip;
    // A short value at the row's right end, before its buttons (a setting's
    // current choice); hidden while empty.
    engine::Ref<engine::Text> txt_side;
    engine::Ref<engine::Text> txt_val;
    engine::Ref<engine::Text> txt_placeholder_tip;
    engine::Ref<engine::InputField> inp_val;
    engine::Ref<engine::Dropdown> dropdown_val;
    engine::Ref<engine::Slider> slider_val;
    engine::Ref<engine::Object> area_all_btn_extension;
    // Carries a Tavrik_Box_Btn_Item.
    engine::Template btn_extension_prefab;
    engine::Ref<Tavrik> tavrik;
    On_event_change act_click;
    std::string s_lang_title;
    std::string s_lang_tip;
    bool is_change = false;
    // A value row whose value names a picture (its web address): the row
    // shows the picture as its icon and keeps the address unseen.
    bool is_val_picture = false;
    Box_Item_Type type = Box_Item_Type::box_nomal;
    engine::Ref<Tavrik_Box_Btn_Item> btn_password_visible;
    // Row heights that check_type gives a plain row and a value row; the
    // template sets them for its own look.
    float height_nomal = 50;
    float height_value = 100;

    void on_load(Tavrik& cr) { tavrik = &cr; }
    void check_type();
    // The row's press calls it.
    void click();
    void set_title(std::string s_title);
    void set_tip(std::string s_tip);
    void set_side_text(std::string s_text);
    void set_key_lang_title(std::string s_key_lang) { s_lang_title = std::move(s_key_lang); }
    void set_key_lang_tip(std::string s_key_lang) { s_lang_tip = std::move(s_key_lang); }
    void set_lang_data(std::string s_key_title, std::string s_key_tip);
    void load_lang_data();
    void set_icon(engine::SpritePtr sp_icon);
    void set_icon_white(engine::SpritePtr sp_icon);
    void set_val_picture(bool on);
    void set_act(On_event_change act) { act_click = std::move(act); }
    const On_event_change& get_act_click() const { return act_click; }
    engine::Object* add_item_extension(const engine::Template& item_obj);
    // A new extension button; none without a template.
    Tavrik_Box_Btn_Item* create_item();
    bool get_change_status() const { return is_change; }
    void set_change_status(bool is_update) { is_change = is_update; }
    void set_type(Box_Item_Type type_set);
    // "1" input, "2" dropdown, "3" password, "4" number, "5" e-mail; other texts change nothing.
    void set_type(std::string_view s_type);
    // False (and nothing changes) when a slider or dropdown row gets a text
    // that is not a decimal integer.
    bool set_val(const std::string& s_val);
    std::string get_val() const;
    void set_fill_color(engine::Color32 color_fill);
    void on_or_off_visible_password();
    // Options labelled by the language texts under `list_val`, with
    // `list_en` as their English defaults; only on a dropdown row.
    void set_val_dropdown(const std::vector<std::string>& list_val,
                          const std::vector<std::string>& list_en, std::int32_t index_sel);
    // A row that opens nothing yet shows disabled and takes no press.
    void set_available(bool available);

  private:
    std::string lang_text(const std::string& key, const std::string& fallback) const;
};
