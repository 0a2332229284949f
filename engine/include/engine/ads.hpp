#pragma once
// The mobile advertising network and its consent package: initialisation,
// request configuration, consent information and form, interstitial,
// rewarded and banner advertisements with their events. Every callback runs
// inside poll(), which the scene calls once per frame on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

enum class ConsentStatus { Unknown = 0, NotRequired = 1, Required = 2, Obtained = 3 };
enum class DebugGeography { Disabled = 0, EEA = 1, NotEEA = 2 };

struct RequestConfiguration {
    bool same_app_key_enabled = false;
};

struct AdRequest {
    std::vector<std::string> keywords;
    std::vector<std::pair<std::string, std::string>> extras;
};

struct ConsentRequestParameters {
    bool tag_for_under_age_of_consent = false;
    DebugGeography debug_geography = DebugGeography::Disabled;
    std::vector<std::string> test_device_ids;
};

struct AdValue {
    std::int64_t micros = 0;
    std::string currency_code;
};

struct Reward {
    std::string type;
    double amount = 0;
};

// Units of the logical screen.
struct AdSize {
    float width = 640, height = 96;
};
enum class AdPosition { Top = 0, Bottom = 1 };

// An error text, or none.
using AdError = std::optional<std::string>;

// What an interstitial and a rewarded advertisement tell about themselves.
class FullScreenAd {
  public:
    virtual ~FullScreenAd() = default;
    std::function<void(const AdValue&)> on_paid;
    std::function<void()> on_impression;
    std::function<void()> on_clicked;
    std::function<void()> on_opened;
    std::function<void()> on_closed;
    std::function<void(const std::string&)> on_failed_to_show;

    virtual std::string unit_id() const = 0;
    virtual std::string response_info() const = 0;
    virtual bool can_show() const = 0;
    virtual void destroy() = 0;
};

class InterstitialAd : public FullScreenAd {
  public:
    virtual void show() = 0;
};

class RewardedAd : public FullScreenAd {
  public:
    // `on_reward` runs only when the advertisement was watched to its end.
    virtual void show(std::function<void(const Reward&)> on_reward) = 0;
};

class BannerView {
  public:
    virtual ~BannerView() = default;
    std::function<void()> on_loaded;
    std::function<void(const std::string&)> on_load_failed;
    std::function<void(const AdValue&)> on_paid;
    std::function<void()> on_impression;
    std::function<void()> on_clicked;
    std::function<void()> on_opened;
    std::function<void()> on_closed;

    virtual void load(const AdRequest& request) = 0;
    virtual void destroy() = 0;
    virtual std::string response_info() const = 0;
};

class ConsentForm {
  public:
    virtual ~ConsentForm() = default;
    virtual void show(std::function<void(const AdError&)> on_dismissed) = 0;
};

class AdNetwork {
  public:
    virtual ~AdNetwork() = default;
    virtual void set_request_configuration(const RequestConfiguration& config) = 0;
    virtual void initialize(std::function<void()> on_complete) = 0;
    virtual void request_consent_info_update(const ConsentRequestParameters& params,
                                             std::function<void(const AdError&)> done) = 0;
    virtual bool is_consent_form_available() const = 0;
    virtual void load_consent_form(
        std::function<void(std::shared_ptr<ConsentForm>, const AdError&)> done) = 0;
    virtual ConsentStatus consent_status() const = 0;
    virtual void load_interstitial(
        const std::string& unit_id, const AdRequest& request,
        std::function<void(std::shared_ptr<InterstitialAd>, const AdError&)> done) = 0;
    virtual void load_rewarded(
        const std::string& unit_id, const AdRequest& request,
        std::function<void(std::shared_ptr<RewardedAd>, const AdError&)> done) = 0;
    virtual std::shared_ptr<BannerView> create_banner(const std::string& unit_id, AdSize size,
                                                      AdPosition position) = 0;
    // Advances the network's clock by `dt` seconds and delivers what is due.
    virtual void poll(double dt) = 0;
    // True while a full-screen advertisement or the consent form covers the
    // app: the back key is theirs then, as on a phone.
    virtual bool covers_screen() const { return false; }
};

// One of the network's own advertisements.
struct HouseCreative {
    std::string title;
    std::string text;
    std::string emoji;
    std::string link;  // where a press on it leads: the advertised app's page
};

// Everything about the house network that a test wants to decide.
struct HouseAdSettings {
    bool initializes = true;  // false: initialisation never completes
    double init_delay = 0.3;  // seconds until initialisation completes
    double load_delay = 0.5;  // seconds until a load or consent request answers
    bool fill_interstitial = true;
    bool fill_rewarded = true;
    bool fill_banner = true;
    std::string no_fill_error = "No fill.";
    std::string show_error;  // set: every full-screen show fails with it
    ConsentStatus consent = ConsentStatus::NotRequired;
    bool consent_form_available = false;
    std::string consent_info_error;
    std::string consent_form_error;
    double countdown = 5;  // seconds a full-screen advertisement runs before it may close
    Reward reward{"coins", 1};
    AdValue paid{1500, "USD"};
    std::vector<HouseCreative> creatives = {
        {"Lucky Slots Deluxe", "Five reels, nine lines and a jackpot that keeps growing.", "🎰",
         "https://store.tavrik.example/?p=app&id=lucky_slots_deluxe"},
        {"Tavrik Puzzle", "Slide, match and relax: three hundred calm levels.", "🧩",
         "https://store.tavrik.example/?p=app&id=tavrik_puzzle"},
        {"Space Runner", "Dodge meteors and race to the edge of the galaxy.", "🚀",
         "https://store.tavrik.example/?p=app&id=space_runner"},
    };
};

// The house network: fills requests with its own creatives after the delays
// of its settings. What it shows is told through showing(), banners() and
// consent_form_showing(); the app draws them and reports the player's
// presses back.
class HouseAdNetwork : public AdNetwork {
  public:
    explicit HouseAdNetwork(HouseAdSettings settings = {});
    ~HouseAdNetwork() override;
    HouseAdNetwork(const HouseAdNetwork&) = delete;
    HouseAdNetwork& operator=(const HouseAdNetwork&) = delete;

    HouseAdSettings settings;

    // Runs the moment a full-screen advertisement or the consent form comes
    // on, so that what draws it covers the app before anything else is pressed.
    std::function<void()> on_cover;

    // The full-screen advertisement on the screen.
    struct Showing {
        bool rewarded = false;
        HouseCreative creative;
        double elapsed = 0;
        double countdown = 0;
        bool finished() const { return elapsed >= countdown; }
    };
    const Showing* showing() const;
    // The player closes it: a rewarded one closed before its end grants nothing.
    void close_showing();
    void click_showing();

    struct Banner_State {
        std::string unit_id;
        AdSize size;
        AdPosition position = AdPosition::Top;
        HouseCreative creative;
    };
    // Loaded banners that have not been destroyed, oldest first.
    std::vector<Banner_State> banners() const;
    void click_banner();

    bool consent_form_showing() const;
    // The player answers the form; the status becomes Obtained either way.
    void answer_consent_form();

    // What was asked of it, for tests.
    RequestConfiguration request_configuration;
    ConsentRequestParameters consent_parameters;
    std::vector<AdRequest> requests;  // every load's request, in order

    void set_request_configuration(const RequestConfiguration& config) override;
    void initialize(std::function<void()> on_complete) override;
    void request_consent_info_update(const ConsentRequestParameters& params,
                                     std::function<void(const AdError&)> done) override;
    bool is_consent_form_available() const override;
    void load_consent_form(
        std::function<void(std::shared_ptr<ConsentForm>, const AdError&)> done) override;
    ConsentStatus consent_status() const override;
    void load_interstitial(
        const std::string& unit_id, const AdRequest& request,
        std::function<void(std::shared_ptr<InterstitialAd>, const AdError&)> done) override;
    void load_rewarded(
        const std::string& unit_id, const AdRequest& request,
        std::function<void(std::shared_ptr<RewardedAd>, const AdError&)> done) override;
    std::shared_ptr<BannerView> create_banner(const std::string& unit_id, AdSize size,
                                              AdPosition position) override;
    void poll(double dt) override;
    bool covers_screen() const override;
    double clock() const { return clock_; }

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
    double clock_ = 0;
};

// "fill_rewarded=0,countdown=2,consent=required": settings changed by a list
// of name=value pairs. Empty when every pair was understood, else what is wrong.
std::string parse_house_ad_settings(const std::string& text, HouseAdSettings& out);

}  // namespace engine
