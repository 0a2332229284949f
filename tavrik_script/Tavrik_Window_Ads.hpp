#pragma once
// The house advertisement: one of the maker's apps with its icon, name and
// description, a download button and a ten-second countdown before it can
// be closed.
#include <string>

#include "Tavrik.hpp"

class Tavrik_UI;

class Tavrik_Window_Ads : public engine::Component {
  public:
    engine::Ref<Tavrik> tavrik;
    engine::Ref<Tavrik_UI> UI;
    engine::Ref<engine::Slider> slider_timer_ads;
    engine::Ref<engine::Image> pic_img_ads;
    bool is_show_ads = false;
    engine::Ref<engine::Object> button_close_ads;
    engine::Ref<engine::Text> txt_ads_product_title;
    engine::Ref<engine::Text> txt_ads_product_tip;
    std::string url_ads_download;

    // Icons larger than this are not downloaded.
    static constexpr std::size_t kMaxIconBytes = std::size_t{2} << 20;

    void On_load(Tavrik& hub);
    void Load_data_ads(const engine::Json& data_ads);
    void btn_ads_download_app();
    void close();
    void update(float dt) override;

  private:
    engine::Animator* animation() const;
    void keep_console_keys();
    void hand_console_keys();
    engine::Task download_icon(std::string url);
};
