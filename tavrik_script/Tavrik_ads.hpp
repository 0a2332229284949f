#pragma once
// Advertising. Start-up keeps the hub and the reward subscribers exist; the
// advertisements come later.
#include <cstdint>
#include <vector>

#include "Tavrik.hpp"

class Tavrik_ads : public engine::Component {
  public:
    engine::Template window_ads_prefab;
    engine::Ref<Tavrik> tavrik;
    // Told of each granted reward, in the order they were added.
    std::vector<On_event_change> onRewardedSuccess;
    // Interstitial turns since the last advertisement.
    std::int32_t count_show_ads = 0;

    void load(Tavrik& hub) { tavrik = &hub; }
    // One interstitial turn: every click_show_ads-th turn would show an
    // advertisement; none is shown until the advertisements exist.
    void show_ads_Interstitial() {
        ++count_show_ads;
        if (tavrik && count_show_ads < tavrik->click_show_ads) return;
        count_show_ads = 0;
    }
};
