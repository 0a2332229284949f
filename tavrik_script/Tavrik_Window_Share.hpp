#pragma once
// The share window: the link to share and one button per platform of the
// "share" collection, each opening the platform's address with the link.
#include <string>
#include <string_view>

#include "Tavrik.hpp"
#include "Tavrik_UI.hpp"

class Tavrik_Window_Share : public engine::Component {
  public:
    engine::Ref<Tavrik_UI> UI;
    engine::Ref<Tavrik> tavrik;
    engine::Ref<engine::Text> txt_share_tip;
    engine::Ref<engine::InputField> inp_link_share;
    engine::Ref<engine::Object> area_all_item_share;
    engine::Template item_share_prefab;
    std::string s_data_json_share_offline;

    static constexpr const char* key_share_offline = "s_data_json_share_offline";

    void load(Tavrik& hub);
    void show_list_app_share(std::string link_customer, std::string s_share_tip);
    void get_and_load_list_share();
    void load_list_share(const std::string& s_data);
    void act_click_btn_share(const std::string& url);
    void close();

    // `url` with every "{url}" replaced by `link`, percent-encoded so that
    // its own "&", "?" and "#" stay inside the one parameter.
    static std::string fill_template(std::string_view url, std::string_view link);

  private:
    std::string picture_url(const std::string& url) const;
};
