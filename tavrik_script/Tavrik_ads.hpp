#pragma once
// Advertising. Start-up keeps the hub and the reward subscribers exist; the
// advertisements come later.
#include <vector>

#include "Tavrik.hpp"

class Tavrik_ads : public engine::Component {
  public:
    engine::Template window_ads_prefab;
    engine::Ref<Tavrik> tavrik;
    // Told of each granted reward, in the order they were added.
    std::vector<On_event_change> onRewardedSuccess;

    void load(Tavrik& hub) { tavrik = &hub; }
};
