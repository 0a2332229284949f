#pragma once
// Advertising: interstitial, rewarded and banner advertisements of the
// platform's ad network with its consent flow, and the maker's own house
// advertisements in a window of their own.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrik.hpp"

class Tavrik_ads : public engine::Component {
  public:
    engine::Template window_ads_prefab;
    engine::Ref<Tavrik> tavrik;
    std::string s_data_tavrikapp_all_ads;
    // Interstitial turns since the last advertisement.
    std::int32_t count_show_ads = 0;
    std::shared_ptr<engine::InterstitialAd> interstitialAd;
    std::shared_ptr<engine::BannerView> _bannerView;
    std::shared_ptr<engine::RewardedAd> rewardedAd;
    bool is_ads_admob = false;
    std::string id_ads_Interstitial_admob;
    std::string id_ads_Banner_admob;
    std::string id_ads_Rewarded_admob;
    // Told of each granted reward, in the order they were added.
    std::vector<On_event_change> onRewardedSuccess;
    std::shared_ptr<engine::ConsentForm> _consentForm;

    static constexpr const char* key_data_ads = "s_data_tavrikapp_all_ads";

    void load(Tavrik& hub);
    void show_ads_Interstitial();
    void show_ads_Rewarded();
    // The same on behalf of `requester`: the reward of this request is for it
    // alone (is_reward_for), and `on_no_reward` runs once when the request
    // ends without one: nothing to show, a failed show, or closed early.
    void show_ads_Rewarded(std::string requester, On_event_change on_no_reward);
    // True while the rewarded advertisement that is granting was asked for
    // by `requester`; a plain show_ads_Rewarded() is for every subscriber.
    bool is_reward_for(std::string_view requester) const;
    void set_act_Rewarded_Success(On_event_change act);
    void create_banner_ads();
    void Destroy_Banner_Ad();
    void Destroy_Interstitial_Ad();
    void show_tavrik_ads();

    void on_destroy() override;

  private:
    void setup_ads_Admob();
    void OnConsentInfoUpdated(const engine::AdError& error);
    void LoadConsentForm();
    void OnLoadConsentForm(std::shared_ptr<engine::ConsentForm> consentForm,
                           const engine::AdError& error);
    void OnShowForm(const engine::AdError& error);
    void HandleInitCompleteAction_admob();
    static engine::AdRequest get_AdRequest_Admob();
    void Admob_LoadInterstitialAd();
    void Admob_interstitialAd_RegisterEventHandlers(engine::InterstitialAd& ad);
    void Admob_Show_InterstitialAd();
    void Admob_CreateBannerView();
    void Admob_LoadRewardedAd();
    void Admob_ShowRewardedAd();
    void Act_show_tavrik_ads_done(const std::string& s_data);
    void Act_show_tavrik_ads_fail(const std::string& s_error);
    void Act_load_ads_data(const std::string& s_data);
    void Act_show_ads(const engine::Json& data_ads);

    void on_rewarded(const engine::Reward& reward);
    void end_rewarded_request();
    void log(std::string line) const;
    void error_log(const std::string& line) const;
    engine::AdNetwork* network() const;

    std::string requester_;
    On_event_change on_no_reward_;
    bool request_open_ = false;
    bool granted_ = false;
    // The loading window of the house advertisements' query.
    engine::Ref<Tavrik_Window_Loading> loading_ads_;
};
