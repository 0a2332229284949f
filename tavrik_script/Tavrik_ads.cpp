#include "Tavrik_ads.hpp"

#include <utility>

#include "Tavrik_Server.hpp"
#include "Tavrik_Window_Ads.hpp"
#include "Tavrik_Window_Loading.hpp"

namespace {

// "{0} {1}" with the two values in place.
std::string paid_line(const char* what, const engine::AdValue& v) {
    return std::string(what) + " paid " + std::to_string(v.micros) + " " + v.currency_code + ".";
}

std::string amount_text(double amount) {
    std::string s = float_text(static_cast<float>(amount));
    return s.empty() ? "0" : s;
}

}  // namespace

engine::AdNetwork* Tavrik_ads::network() const {
    return object().scene() ? platform().ads : nullptr;
}

void Tavrik_ads::log(std::string line) const {
    if (tavrik) {
        tavrik->log(std::move(line));
    } else if (object().scene()) {
        scene().log(std::move(line));
    }
}

void Tavrik_ads::error_log(const std::string& line) const {
    if (object().scene()) scene().log("error: " + line);
}

void Tavrik_ads::on_destroy() {
    // Callbacks of the network hold only references that check this
    // component, so nothing reaches it once it is gone.
    if (_bannerView) _bannerView->destroy();
    _bannerView.reset();
    if (interstitialAd) interstitialAd->destroy();
    interstitialAd.reset();
    if (rewardedAd) rewardedAd->destroy();
    rewardedAd.reset();
}

// ---- Start-up ----

void Tavrik_ads::load(Tavrik& hub) {
    tavrik = &hub;
    if (hub.type_ads == TypeAds::Admob_Ads) setup_ads_Admob();
    // Asked of the device itself: the hub's own online flag belongs to the
    // connection watch, which may be off.
    const engine::Device* device = platform().device;
    const engine::Reachability reach =
        device ? device->reachability() : engine::Reachability::NotReachable;
    if (reach == engine::Reachability::NotReachable) {
        const engine::Prefs* prefs = platform().prefs;
        s_data_tavrikapp_all_ads = prefs ? prefs->get_string(key_data_ads, "") : std::string();
    }
}

void Tavrik_ads::setup_ads_Admob() {
    Tavrik* hub = tavrik.get();
    if (!hub) return;
    id_ads_Interstitial_admob = hub->id_ads_Interstitial_android;
    id_ads_Banner_admob = hub->id_ads_Banner_android;
    id_ads_Rewarded_admob = hub->id_ads_Rewarded_android;
    engine::AdNetwork* net = network();
    if (!net) return;
    net->set_request_configuration({.same_app_key_enabled = true});
    engine::Ref<Tavrik_ads> self(this);
    net->initialize([self] {
        if (self) self->HandleInitCompleteAction_admob();
    });
    engine::ConsentRequestParameters params;
    params.tag_for_under_age_of_consent = false;
    params.debug_geography = engine::DebugGeography::EEA;
    net->request_consent_info_update(params, [self](const engine::AdError& error) {
        if (self) self->OnConsentInfoUpdated(error);
    });
}

// ---- Consent ----

void Tavrik_ads::OnConsentInfoUpdated(const engine::AdError& error) {
    if (error) {
        error_log(*error);
        return;
    }
    engine::AdNetwork* net = network();
    if (net && net->is_consent_form_available()) LoadConsentForm();
}

void Tavrik_ads::LoadConsentForm() {
    engine::AdNetwork* net = network();
    if (!net) return;
    engine::Ref<Tavrik_ads> self(this);
    net->load_consent_form(
        [self](std::shared_ptr<engine::ConsentForm> form, const engine::AdError& error) {
            if (self) self->OnLoadConsentForm(std::move(form), error);
        });
}

void Tavrik_ads::OnLoadConsentForm(std::shared_ptr<engine::ConsentForm> consentForm,
                                   const engine::AdError& error) {
    if (error || !consentForm) {
        error_log(error ? *error : std::string("no consent form"));
        return;
    }
    _consentForm = std::move(consentForm);
    engine::AdNetwork* net = network();
    if (net && net->consent_status() == engine::ConsentStatus::Required) {
        engine::Ref<Tavrik_ads> self(this);
        _consentForm->show([self](const engine::AdError& e) {
            if (self) self->OnShowForm(e);
        });
    }
}

void Tavrik_ads::OnShowForm(const engine::AdError& error) {
    if (error) {
        error_log(*error);
        return;
    }
    LoadConsentForm();
}

// ---- Initialisation ----

void Tavrik_ads::HandleInitCompleteAction_admob() {
    is_ads_admob = true;
    log("HandleInitCompleteAction admob !");
    if (!id_ads_Interstitial_admob.empty()) Admob_LoadInterstitialAd();
    if (!id_ads_Rewarded_admob.empty()) Admob_LoadRewardedAd();
    if (tavrik && tavrik->show_banner_ads_start) create_banner_ads();
}

engine::AdRequest Tavrik_ads::get_AdRequest_Admob() {
    engine::AdRequest r;
    r.keywords = {"game", "life", "love", "fun", "video"};
    r.extras = {{"rdp", "1"}};
    return r;
}

// ---- Interstitial ----

void Tavrik_ads::show_ads_Interstitial() {
    ++count_show_ads;
    if (tavrik && count_show_ads < tavrik->click_show_ads) return;
    count_show_ads = 0;
    if (is_ads_admob) {
        Admob_Show_InterstitialAd();
    } else {
        show_tavrik_ads();
    }
}

void Tavrik_ads::Admob_Show_InterstitialAd() {
    if (interstitialAd && interstitialAd->can_show()) {
        interstitialAd->show();
        log("Showing interstitial Admob Ad! (id:" + id_ads_Interstitial_admob + ")");
        return;
    }
    show_tavrik_ads();
    log("Interstitial ad is not ready yet! (id:" + id_ads_Interstitial_admob + ")");
    Admob_LoadInterstitialAd();
}

void Tavrik_ads::Admob_LoadInterstitialAd() {
    Destroy_Interstitial_Ad();
    log("Loading the interstitial ad. (" + id_ads_Interstitial_admob + ")");
    engine::AdNetwork* net = network();
    if (!net) return;
    engine::Ref<Tavrik_ads> self(this);
    net->load_interstitial(
        id_ads_Interstitial_admob, get_AdRequest_Admob(),
        [self](std::shared_ptr<engine::InterstitialAd> ad, const engine::AdError& error) {
            if (!self) return;
            if (!ad || error) {
                self->log("interstitial ad failed to load an ad with error : " +
                          (error ? *error : std::string("no ad")));
                return;
            }
            self->log("Interstitial ad loaded with response : " + ad->response_info());
            self->interstitialAd = ad;
            self->Admob_interstitialAd_RegisterEventHandlers(*ad);
        });
}

void Tavrik_ads::Admob_interstitialAd_RegisterEventHandlers(engine::InterstitialAd& ad) {
    engine::Ref<Tavrik_ads> self(this);
    ad.on_paid = [self](const engine::AdValue& v) {
        if (self) self->log(paid_line("Interstitial ad", v));
    };
    ad.on_impression = [self] {
        if (self) self->log("Interstitial ad recorded an impression.");
    };
    ad.on_clicked = [self] {
        if (self) self->log("Interstitial ad was clicked.");
    };
    ad.on_opened = [self] {
        if (self) self->log("Interstitial ad full screen content opened.");
    };
    ad.on_closed = [self] {
        if (!self) return;
        self->log("Interstitial ad full screen content closed.");
        self->Admob_LoadInterstitialAd();
    };
    ad.on_failed_to_show = [self](const std::string& e) {
        if (!self) return;
        self->log("Interstitial ad failed to open full screen content with error : " + e);
        self->Admob_LoadInterstitialAd();
    };
}

void Tavrik_ads::Destroy_Interstitial_Ad() {
    if (!interstitialAd) return;
    log("Destroying interstitialAd Admob ad.");
    interstitialAd->destroy();
    interstitialAd.reset();
}

// ---- Rewarded ----

void Tavrik_ads::Admob_LoadRewardedAd() {
    if (rewardedAd) {
        rewardedAd->destroy();
        rewardedAd.reset();
    }
    log("Loading the rewarded ad. (" + id_ads_Rewarded_admob + ")");
    engine::AdNetwork* net = network();
    if (!net) return;
    engine::Ref<Tavrik_ads> self(this);
    net->load_rewarded(
        id_ads_Rewarded_admob, engine::AdRequest{},
        [self](std::shared_ptr<engine::RewardedAd> ad, const engine::AdError& error) {
            if (!self) return;
            if (!ad || error) {
                self->log("Rewarded ad failed to load an ad with error : " +
                          (error ? *error : std::string("no ad")));
                return;
            }
            self->log("Rewarded ad loaded with response : " + ad->response_info());
            self->rewardedAd = ad;
            // A shown advertisement is spent: the next offer needs a new one.
            ad->on_closed = [self] {
                if (!self) return;
                self->log("Rewarded ad full screen content closed.");
                self->end_rewarded_request();
                self->Admob_LoadRewardedAd();
            };
            ad->on_failed_to_show = [self](const std::string& e) {
                if (!self) return;
                self->log("Rewarded ad failed to open full screen content with error : " + e);
                self->end_rewarded_request();
                self->Admob_LoadRewardedAd();
            };
        });
}

void Tavrik_ads::show_ads_Rewarded() {
    show_ads_Rewarded({}, nullptr);
}

void Tavrik_ads::show_ads_Rewarded(std::string requester, On_event_change on_no_reward) {
    // A request still open (its advertisement never reported back) is over.
    end_rewarded_request();
    requester_ = std::move(requester);
    on_no_reward_ = std::move(on_no_reward);
    request_open_ = true;
    granted_ = false;
    if (!is_ads_admob) {
        end_rewarded_request();
        return;
    }
    Admob_ShowRewardedAd();
}

void Tavrik_ads::Admob_ShowRewardedAd() {
    if (!rewardedAd || !rewardedAd->can_show()) {
        log("Rewarded ad is not ready yet! (id:" + id_ads_Rewarded_admob + ")");
        end_rewarded_request();
        // One that failed to load is asked for again, so a later offer can work.
        if (!rewardedAd && is_ads_admob && !id_ads_Rewarded_admob.empty()) Admob_LoadRewardedAd();
        return;
    }
    engine::Ref<Tavrik_ads> self(this);
    rewardedAd->show([self](const engine::Reward& r) {
        if (self) self->on_rewarded(r);
    });
}

void Tavrik_ads::on_rewarded(const engine::Reward& reward) {
    granted_ = true;
    // A subscriber may change the list (a second start-up): walk a copy.
    const std::vector<On_event_change> subscribers = onRewardedSuccess;
    for (const auto& fn : subscribers) {
        if (fn) fn();
    }
    log("Rewarded ad rewarded the user. Type: " + reward.type +
        ", amount: " + amount_text(reward.amount) + ".");
}

void Tavrik_ads::end_rewarded_request() {
    if (!request_open_) return;
    request_open_ = false;
    requester_.clear();
    On_event_change fn = std::exchange(on_no_reward_, nullptr);
    if (!granted_ && fn) fn();
    granted_ = false;
}

bool Tavrik_ads::is_reward_for(std::string_view requester) const {
    return request_open_ && (requester_.empty() || requester_ == requester);
}

void Tavrik_ads::set_act_Rewarded_Success(On_event_change act) {
    onRewardedSuccess.clear();
    onRewardedSuccess.push_back(std::move(act));
}

// ---- Banner ----

void Tavrik_ads::create_banner_ads() {
    if (is_ads_admob && !id_ads_Banner_admob.empty()) Admob_CreateBannerView();
}

void Tavrik_ads::Admob_CreateBannerView() {
    log("Creating banner view (" + id_ads_Banner_admob + ")");
    if (_bannerView) Destroy_Banner_Ad();
    engine::AdNetwork* net = network();
    if (!net) return;
    _bannerView =
        net->create_banner(id_ads_Banner_admob, engine::AdSize{}, engine::AdPosition::Top);
    if (!_bannerView) return;
    log("Loading banner ad.  (" + id_ads_Banner_admob + ")");
    engine::Ref<Tavrik_ads> self(this);
    std::weak_ptr<engine::BannerView> weak = _bannerView;
    _bannerView->on_loaded = [self, weak] {
        auto b = weak.lock();
        if (self && b) self->log("Banner view loaded an ad with response : " + b->response_info());
    };
    _bannerView->on_load_failed = [self](const std::string& e) {
        if (self) self->log("Banner view failed to load an ad with error : " + e);
    };
    _bannerView->on_paid = [self](const engine::AdValue& v) {
        if (self) self->log(paid_line("Banner view", v));
    };
    _bannerView->on_impression = [self] {
        if (self) self->log("Banner view recorded an impression.");
    };
    _bannerView->on_clicked = [self] {
        if (self) self->log("Banner view was clicked.");
    };
    _bannerView->on_opened = [self] {
        if (self) self->log("Banner view full screen content opened.");
    };
    _bannerView->on_closed = [self] {
        if (self) self->log("Banner view full screen content closed.");
    };
    _bannerView->load(get_AdRequest_Admob());
}

void Tavrik_ads::Destroy_Banner_Ad() {
    if (!_bannerView) return;
    log("Destroying banner ad.");
    _bannerView->destroy();
    _bannerView.reset();
}

// ---- House advertisements ----

void Tavrik_ads::show_tavrik_ads() {
    if (!s_data_tavrikapp_all_ads.empty()) {
        Act_load_ads_data(s_data_tavrikapp_all_ads);
        return;
    }
    Tavrik* hub = tavrik.get();
    if (!hub) return;
    Tavrik_Server* server = hub->server.get();
    if (!server) return;
    open_own_loading(*hub, loading_ads_);
    StructuredQuery q("app");
    q.Add_where("status", Query_OP::EQUAL, "publish");
    engine::Ref<Tavrik_ads> self(this);
    server->Get_doc(
        q.ToJson(),
        [self](const std::string& s) {
            if (self) self->Act_show_tavrik_ads_done(s);
        },
        [self](const std::string& e) {
            if (self) self->Act_show_tavrik_ads_fail(e);
        });
}

void Tavrik_ads::Act_show_tavrik_ads_done(const std::string& s_data) {
    close_own_loading(loading_ads_);
    s_data_tavrikapp_all_ads = s_data;
    if (engine::Prefs* prefs = platform().prefs) prefs->set_string(key_data_ads, s_data);
    Act_load_ads_data(s_data);
}

void Tavrik_ads::Act_show_tavrik_ads_fail(const std::string& s_error) {
    (void)s_error;
    close_own_loading(loading_ads_);
    if (!s_data_tavrikapp_all_ads.empty()) Act_load_ads_data(s_data_tavrikapp_all_ads);
}

void Tavrik_ads::Act_load_ads_data(const std::string& s_data) {
    Fire_Collection collection(s_data);
    if (collection.is_null || collection.fire_document.empty()) return;
    engine::Device* device = platform().device;
    Fire_Document doc = device ? collection.Get_doc_random(*device)
                               : collection.Get_doc_random(std::function<int(int, int)>());
    Act_show_ads(doc.Get_IDictionary());
}

void Tavrik_ads::Act_show_ads(const engine::Json& data_ads) {
    Tavrik* hub = tavrik.get();
    if (!hub || !window_ads_prefab) return;
    engine::Object* win = hub->create_window(window_ads_prefab);
    if (!win) return;
    win->name = "window_ads";
    win->set_active(true);
    if (auto* w = win->get_component<Tavrik_Window_Ads>()) {
        w->On_load(*hub);
        w->Load_data_ads(data_ads);
    }
}
