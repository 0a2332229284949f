#pragma once
// What the house advertising network puts on the screen: its full-screen
// advertisement, its banner strip at the top and its consent form, all on
// the top-level object "Ads" above every window; and the framework's own
// house-advertisement window.
#include <functional>

#include "engine/engine.hpp"

namespace app {

// Height of the banner strip; the game screen makes room for it.
inline constexpr float kBannerHeight = 96;

// Countdown, progress bar, the creative, "Learn more" and the close button.
engine::Template ad_fullscreen_template();
// A strip as wide as the screen with the creative in its middle.
engine::Template ad_banner_template();
// Header, the question and two answers.
engine::Template ad_consent_form_template();
// Tavrik_Window_Ads: the app's icon, name and description, the countdown
// slider, download and close buttons.
engine::Template window_ads_template();

// Draws what `network` shows and reports the player's presses to it.
// `on_banner_change` runs when the banner comes or goes.
class Ad_Overlay : public engine::Component {
  public:
    engine::HouseAdNetwork* network = nullptr;
    std::function<void()> on_banner_change;
    void update(float dt) override;
    // Puts the full-screen advertisement and the consent form on the screen
    // (or takes them off) as the network shows them now.
    void sync_full_screen();
    void sync_consent();

  private:
    void sync_banner();
    // The player's text under `key`, else the English one.
    std::string ad_lang_text(std::string_view key, std::string_view en) const;
    engine::Ref<engine::Object> full_screen_, banner_, consent_;
    // The banner's line under its title, in the language it was read in.
    std::string banner_tip_, banner_tip_lang_ = "-";
    // The full-screen countdown's words, "{n}" standing for the seconds left.
    std::string countdown_text_ = "Ad · {n}";
};

// "Ads" with its overlay, when the scene's ad network is the house network.
Ad_Overlay* create_ad_overlay(engine::Scene& scene, std::function<void()> on_banner_change);

// True while the banner strip is on the screen.
bool banner_showing(const engine::Scene& scene);

}  // namespace app
