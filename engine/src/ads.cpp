#include "engine/ads.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace engine {

namespace {

constexpr double kLongestDelay = 3600;

}  // namespace

struct HouseAdNetwork::Impl {
    HouseAdNetwork* owner = nullptr;
    struct Event {
        double due;
        std::uint64_t seq;
        std::function<void()> fn;
    };
    std::vector<Event> events;
    std::uint64_t next_seq = 0;
    std::uint64_t next_response = 1;
    std::size_t next_creative = 0;
    ConsentStatus status = ConsentStatus::Unknown;
    bool info_updated = false;

    std::optional<Showing> showing;
    std::weak_ptr<FullScreenAd> showing_ad;
    std::function<void(const Reward&)> on_reward;
    bool reward_given = false;

    bool form_showing = false;
    std::function<void(const AdError&)> on_dismissed;

    struct Banner_Entry;
    std::vector<std::weak_ptr<Banner_Entry>> banners;

    void at(double delay, std::function<void()> fn) {
        events.push_back({owner->clock() + std::max(0.0, delay), next_seq++, std::move(fn)});
    }
    HouseCreative creative() {
        const auto& list = owner->settings.creatives;
        if (list.empty()) return {"House advertisement", "", "📣", ""};
        return list[next_creative++ % list.size()];
    }
    std::string response_text(const std::string& unit, const HouseCreative& c) {
        return "{ResponseId: house-" + std::to_string(next_response++) +
               ", Adapter: house, Unit: " + unit + ", Creative: " + c.title + "}";
    }
    // The advertisement that is shown, or an error text.
    AdError begin_show(const std::shared_ptr<FullScreenAd>& ad, bool rewarded,
                       const HouseCreative& c) {
        if (!owner->settings.show_error.empty()) return owner->settings.show_error;
        if (showing) return std::string("Another advertisement is showing.");
        showing = Showing{rewarded, c, 0, std::max(0.0, owner->settings.countdown)};
        showing_ad = ad;
        reward_given = false;
        std::weak_ptr<FullScreenAd> w = ad;
        const AdValue paid = owner->settings.paid;
        at(0, [w] {
            if (auto a = w.lock(); a && a->on_opened) a->on_opened();
        });
        at(0, [w] {
            if (auto a = w.lock(); a && a->on_impression) a->on_impression();
        });
        at(0, [w, paid] {
            if (auto a = w.lock(); a && a->on_paid) a->on_paid(paid);
        });
        return std::nullopt;
    }
};

namespace {

using Impl = HouseAdNetwork::Impl;

template <class Base>
class House_Full_Screen : public Base,
                          public std::enable_shared_from_this<House_Full_Screen<Base>> {
  public:
    House_Full_Screen(std::weak_ptr<Impl> net, std::string unit, std::string info,
                      HouseCreative creative)
        : net_(std::move(net)),
          unit_(std::move(unit)),
          info_(std::move(info)),
          creative_(std::move(creative)) {}

    std::string unit_id() const override { return unit_; }
    std::string response_info() const override { return info_; }
    bool can_show() const override {
        auto n = net_.lock();
        return n && !used_ && !destroyed_ && !n->showing;
    }
    void destroy() override {
        destroyed_ = true;
        if (auto n = net_.lock(); n && n->showing_ad.lock().get() == this) {
            n->showing.reset();
            n->on_reward = nullptr;
        }
    }

  protected:
    void start(bool rewarded, std::function<void(const Reward&)> on_reward) {
        auto n = net_.lock();
        if (!n || !n->owner) return;
        std::shared_ptr<FullScreenAd> self = this->shared_from_this();
        AdError error;
        if (destroyed_) {
            error = "The advertisement was destroyed.";
        } else if (used_) {
            error = "The advertisement has already been shown.";
        } else {
            error = n->begin_show(self, rewarded, creative_);
        }
        if (error) {
            std::weak_ptr<FullScreenAd> w = self;
            n->at(0, [w, e = *error] {
                if (auto a = w.lock(); a && a->on_failed_to_show) a->on_failed_to_show(e);
            });
            return;
        }
        used_ = true;
        n->on_reward = std::move(on_reward);
        if (n->owner->on_cover) n->owner->on_cover();
    }

  private:
    std::weak_ptr<Impl> net_;
    std::string unit_, info_;
    HouseCreative creative_;
    bool used_ = false;
    bool destroyed_ = false;
};

class House_Interstitial : public House_Full_Screen<InterstitialAd> {
  public:
    using House_Full_Screen::House_Full_Screen;
    void show() override { start(false, nullptr); }
};

class House_Rewarded : public House_Full_Screen<RewardedAd> {
  public:
    using House_Full_Screen::House_Full_Screen;
    void show(std::function<void(const Reward&)> on_reward) override {
        start(true, std::move(on_reward));
    }
};

class House_Consent_Form : public ConsentForm {
  public:
    explicit House_Consent_Form(std::weak_ptr<Impl> net) : net_(std::move(net)) {}
    void show(std::function<void(const AdError&)> on_dismissed) override {
        auto n = net_.lock();
        if (!n || !n->owner) return;
        if (n->status != ConsentStatus::Required || n->form_showing) {
            // Nothing to ask: the form closes at once, as the real one does.
            n->at(0, [d = std::move(on_dismissed)] {
                if (d) d(std::nullopt);
            });
            return;
        }
        n->form_showing = true;
        n->on_dismissed = std::move(on_dismissed);
        if (n->owner->on_cover) n->owner->on_cover();
    }

  private:
    std::weak_ptr<Impl> net_;
};

}  // namespace

struct HouseAdNetwork::Impl::Banner_Entry : BannerView, std::enable_shared_from_this<Banner_Entry> {
    std::weak_ptr<Impl> net;
    Banner_State state;
    bool loaded = false;
    bool destroyed = false;
    std::string info;

    void load(const AdRequest& request) override {
        auto n = net.lock();
        if (!n || !n->owner || destroyed) return;
        n->owner->requests.push_back(request);
        std::weak_ptr<Banner_Entry> w = shared_from_this();
        n->at(n->owner->settings.load_delay, [w, net = net] {
            auto b = w.lock();
            auto n = net.lock();
            if (!b || !n || !n->owner || b->destroyed) return;
            if (!n->owner->settings.fill_banner) {
                if (b->on_load_failed) b->on_load_failed(n->owner->settings.no_fill_error);
                return;
            }
            b->loaded = true;
            b->state.creative = n->creative();
            b->info = n->response_text(b->state.unit_id, b->state.creative);
            if (b->on_loaded) b->on_loaded();
            if (b->on_impression) b->on_impression();
            if (b->on_paid) b->on_paid(n->owner->settings.paid);
        });
    }
    void destroy() override { destroyed = true; }
    std::string response_info() const override { return info; }
};

HouseAdNetwork::HouseAdNetwork(HouseAdSettings s)
    : settings(std::move(s)), impl_(std::make_shared<Impl>()) {
    impl_->owner = this;
}

HouseAdNetwork::~HouseAdNetwork() {
    // Advertisements that outlive the network find it gone.
    impl_->owner = nullptr;
}

const HouseAdNetwork::Showing* HouseAdNetwork::showing() const {
    return impl_->showing ? &*impl_->showing : nullptr;
}

void HouseAdNetwork::close_showing() {
    Impl& n = *impl_;
    if (!n.showing) return;
    // An interstitial offers its close button only once the countdown is over.
    if (!n.showing->rewarded && !n.showing->finished()) return;
    n.showing.reset();
    n.on_reward = nullptr;
    std::weak_ptr<FullScreenAd> w = n.showing_ad;
    n.at(0, [w] {
        if (auto a = w.lock(); a && a->on_closed) a->on_closed();
    });
}

void HouseAdNetwork::click_showing() {
    Impl& n = *impl_;
    if (!n.showing) return;
    std::weak_ptr<FullScreenAd> w = n.showing_ad;
    n.at(0, [w] {
        if (auto a = w.lock(); a && a->on_clicked) a->on_clicked();
    });
}

std::vector<HouseAdNetwork::Banner_State> HouseAdNetwork::banners() const {
    std::vector<Banner_State> out;
    for (const auto& w : impl_->banners) {
        if (auto b = w.lock(); b && b->loaded && !b->destroyed) out.push_back(b->state);
    }
    return out;
}

void HouseAdNetwork::click_banner() {
    for (auto it = impl_->banners.rbegin(); it != impl_->banners.rend(); ++it) {
        if (auto b = it->lock(); b && b->loaded && !b->destroyed) {
            std::weak_ptr<Impl::Banner_Entry> w = b;
            impl_->at(0, [w] {
                if (auto x = w.lock(); x && x->on_clicked) x->on_clicked();
            });
            return;
        }
    }
}

bool HouseAdNetwork::covers_screen() const {
    return impl_->showing.has_value() || impl_->form_showing;
}

bool HouseAdNetwork::consent_form_showing() const {
    return impl_->form_showing;
}

void HouseAdNetwork::answer_consent_form() {
    Impl& n = *impl_;
    if (!n.form_showing) return;
    n.form_showing = false;
    n.status = ConsentStatus::Obtained;
    n.at(0, [d = std::exchange(n.on_dismissed, nullptr)] {
        if (d) d(std::nullopt);
    });
}

void HouseAdNetwork::set_request_configuration(const RequestConfiguration& config) {
    request_configuration = config;
}

void HouseAdNetwork::initialize(std::function<void()> on_complete) {
    if (!settings.initializes) return;
    impl_->at(settings.init_delay, [done = std::move(on_complete)] {
        if (done) done();
    });
}

void HouseAdNetwork::request_consent_info_update(const ConsentRequestParameters& params,
                                                 std::function<void(const AdError&)> done) {
    consent_parameters = params;
    std::weak_ptr<Impl> w = impl_;
    impl_->at(settings.load_delay, [w, done = std::move(done)] {
        auto n = w.lock();
        if (!n || !n->owner) return;
        const HouseAdSettings& s = n->owner->settings;
        if (!s.consent_info_error.empty()) {
            if (done) done(s.consent_info_error);
            return;
        }
        n->info_updated = true;
        if (n->status != ConsentStatus::Obtained) n->status = s.consent;
        if (done) done(std::nullopt);
    });
}

bool HouseAdNetwork::is_consent_form_available() const {
    return impl_->info_updated && settings.consent_form_available;
}

void HouseAdNetwork::load_consent_form(
    std::function<void(std::shared_ptr<ConsentForm>, const AdError&)> done) {
    std::weak_ptr<Impl> w = impl_;
    impl_->at(settings.load_delay, [w, done = std::move(done)] {
        auto n = w.lock();
        if (!n || !n->owner || !done) return;
        const HouseAdSettings& s = n->owner->settings;
        if (!s.consent_form_error.empty()) {
            done(nullptr, s.consent_form_error);
        } else {
            done(std::make_shared<House_Consent_Form>(w), std::nullopt);
        }
    });
}

ConsentStatus HouseAdNetwork::consent_status() const {
    return impl_->status;
}

namespace {

template <class Ad, class Made, class Done>
void load_full_screen(HouseAdNetwork& net, const std::shared_ptr<Impl>& impl, bool fill,
                      const std::string& unit_id, Done done) {
    std::weak_ptr<Impl> w = impl;
    impl->at(net.settings.load_delay, [w, fill, unit_id, done = std::move(done)] {
        auto n = w.lock();
        if (!n || !n->owner || !done) return;
        if (!fill) {
            done(nullptr, n->owner->settings.no_fill_error);
            return;
        }
        HouseCreative c = n->creative();
        std::string info = n->response_text(unit_id, c);
        done(std::make_shared<Made>(w, unit_id, std::move(info), std::move(c)), std::nullopt);
    });
}

}  // namespace

void HouseAdNetwork::load_interstitial(
    const std::string& unit_id, const AdRequest& request,
    std::function<void(std::shared_ptr<InterstitialAd>, const AdError&)> done) {
    requests.push_back(request);
    load_full_screen<InterstitialAd, House_Interstitial>(*this, impl_, settings.fill_interstitial,
                                                         unit_id, std::move(done));
}

void HouseAdNetwork::load_rewarded(
    const std::string& unit_id, const AdRequest& request,
    std::function<void(std::shared_ptr<RewardedAd>, const AdError&)> done) {
    requests.push_back(request);
    load_full_screen<RewardedAd, House_Rewarded>(*this, impl_, settings.fill_rewarded, unit_id,
                                                 std::move(done));
}

std::shared_ptr<BannerView> HouseAdNetwork::create_banner(const std::string& unit_id, AdSize size,
                                                          AdPosition position) {
    auto b = std::make_shared<Impl::Banner_Entry>();
    b->net = impl_;
    b->state.unit_id = unit_id;
    b->state.size = size;
    b->state.position = position;
    std::erase_if(impl_->banners, [](const auto& w) { return w.expired(); });
    impl_->banners.push_back(b);
    return b;
}

void HouseAdNetwork::poll(double dt) {
    if (!(dt > 0) || !std::isfinite(dt)) dt = 0;
    clock_ += dt;
    Impl& n = *impl_;
    if (n.showing) {
        n.showing->elapsed += dt;
        if (n.showing->rewarded && !n.reward_given && n.showing->finished()) {
            n.reward_given = true;
            n.at(0, [r = settings.reward, fn = n.on_reward] {
                if (fn) fn(r);
            });
        }
    }
    // Only what is due now: what these callbacks schedule waits for the next frame.
    std::vector<Impl::Event> due;
    auto split = std::stable_partition(n.events.begin(), n.events.end(),
                                       [this](const Impl::Event& e) { return e.due > clock_; });
    due.assign(std::make_move_iterator(split), std::make_move_iterator(n.events.end()));
    n.events.erase(split, n.events.end());
    std::sort(due.begin(), due.end(), [](const Impl::Event& a, const Impl::Event& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    for (auto& e : due) {
        if (e.fn) e.fn();
    }
}

std::string parse_house_ad_settings(const std::string& text, HouseAdSettings& out) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view pair = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos)
            return "expected name=value, got \"" + std::string(pair) + "\"";
        const std::string name(pair.substr(0, eq));
        const std::string value(pair.substr(eq + 1));
        auto number = [&](double& field) -> std::string {
            double v = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(v) ||
                v < 0 || v > kLongestDelay)
                return name + " takes seconds from 0 to 3600, not \"" + value + "\"";
            field = v;
            return {};
        };
        auto flag = [&](bool& field) -> std::string {
            if (value == "1" || value == "true") {
                field = true;
            } else if (value == "0" || value == "false") {
                field = false;
            } else {
                return name + " takes 0 or 1, not \"" + value + "\"";
            }
            return {};
        };
        std::string error;
        if (name == "initializes") {
            error = flag(out.initializes);
        } else if (name == "init_delay") {
            error = number(out.init_delay);
        } else if (name == "load_delay") {
            error = number(out.load_delay);
        } else if (name == "countdown") {
            error = number(out.countdown);
        } else if (name == "fill") {
            error = flag(out.fill_interstitial);
            out.fill_rewarded = out.fill_banner = out.fill_interstitial;
        } else if (name == "fill_interstitial") {
            error = flag(out.fill_interstitial);
        } else if (name == "fill_rewarded") {
            error = flag(out.fill_rewarded);
        } else if (name == "fill_banner") {
            error = flag(out.fill_banner);
        } else if (name == "show_error") {
            out.show_error = value;
        } else if (name == "consent_form") {
            error = flag(out.consent_form_available);
        } else if (name == "consent_info_error") {
            out.consent_info_error = value;
        } else if (name == "consent_form_error") {
            out.consent_form_error = value;
        } else if (name == "consent") {
            if (value == "unknown") {
                out.consent = ConsentStatus::Unknown;
            } else if (value == "not_required") {
                out.consent = ConsentStatus::NotRequired;
            } else if (value == "required") {
                out.consent = ConsentStatus::Required;
            } else if (value == "obtained") {
                out.consent = ConsentStatus::Obtained;
            } else {
                error = "consent takes unknown, not_required, required or obtained";
            }
        } else {
            error = "unknown advertising setting \"" + name + "\"";
        }
        if (!error.empty()) return error;
    }
    return {};
}

}  // namespace engine
