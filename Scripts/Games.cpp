#include "Games.hpp"

#include "Shop_Manager.hpp"
#include "Tavrik_ads.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_list_app.hpp"

void Games::start() {
    if (engine::Device* device = platform().device) device->set_keep_awake(true);
    Tavrik* hub = tavrik.get();
    if (hub) hub->Load_Tavrik();
    Shop_Manager* shop = get_component<Shop_Manager>();
    if (hub && hub->ads && shop) {
        hub->ads->onRewardedSuccess.push_back([s = engine::Ref<Shop_Manager>(shop)] {
            if (s) s->on_reward_success();
        });
    }
    if (auto* ani = game_ani.get()) ani->play_load();
    if (hub && hub->is_sound) load_bk_music();
    if (shop) shop->load_asset_theme();
    if (auto* m = slot_manager.get()) m->on_load();
}

void Games::load_bk_music() {
    Tavrik* hub = tavrik.get();
    engine::AudioSource* music = sound[sound_music].get();
    if (!hub || !music) return;
    if (hub->game) hub->game->load_bk_music(*music);
}

void Games::play_sound(int index) {
    Tavrik* hub = tavrik.get();
    if (!hub || !hub->is_sound) return;
    if (index < 0 || static_cast<std::size_t>(index) >= sound.size()) return;
    if (auto* s = sound[static_cast<std::size_t>(index)].get()) s->play();
}

void Games::play_vibrate() {
    if (auto* hub = tavrik.get()) hub->play_vibrate();
}

void Games::delay_function(float timer, std::function<void()> act) {
    if (auto* hub = tavrik.get()) hub->delay_function(timer, std::move(act));
}

bool Games::is_screen_covered() const {
    const Tavrik* hub = tavrik.get();
    if (!hub) return false;
    for (const auto& w : hub->list_Window) {
        if (w) return true;
    }
    return false;
}

void Games::play_check_line() {
    if (auto* ani = game_ani.get()) ani->play_check_line();
}

void Games::update_scores_player(int scores, int type) {
    Tavrik* hub = tavrik.get();
    if (hub && hub->game) hub->game->update_scores_player(scores, type);
}

void Games::ad_turn() {
    Tavrik* hub = tavrik.get();
    if (hub && hub->ads) hub->ads->show_ads_Interstitial();
}

void Games::hide_lines() {
    if (auto* m = slot_manager.get()) m->hide_all_line_check();
}

void Games::click() {
    if (auto* hub = tavrik.get()) hub->play_sound_click();
}

void Games::log(std::string line) {
    if (auto* hub = tavrik.get()) {
        hub->log(std::move(line));
    } else {
        scene().log(std::move(line));
    }
}

void Games::btn_spin() {
    if (auto* m = slot_manager.get()) m->spin();
}

void Games::btn_spin_auto() {
    ad_turn();
    click();
    if (auto* m = slot_manager.get()) m->spin_auto();
}

void Games::btn_setting() {
    ad_turn();
    hide_lines();
    // The settings box is built on the framework's list box, not there yet.
    log("Games: settings box asked for; not available yet");
}

void Games::act_close_setting(const std::vector<std::string>& list_change) {
    for (const auto& name : list_change) {
        if (name == "list_bk_music") load_bk_music();
    }
    Tavrik* hub = tavrik.get();
    engine::AudioSource* music = sound[sound_music].get();
    if (!hub || !music) return;
    if (hub->is_sound) {
        music->play();
    } else {
        music->stop();
    }
}

void Games::btn_user() {
    hide_lines();
    if (auto* hub = tavrik.get()) hub->show_login();
}

void Games::btn_show_reward_rules() {
    show_reward_rules_by_type(-1);
}

void Games::show_reward_rules_by_type(int type) {
    ad_turn();
    click();
    hide_lines();
    // The rules are a list box, which the framework does not offer yet.
    log("Games: reward rules asked for (symbol " + std::to_string(type) + "); not available yet");
}

void Games::btn_rate() {
    ad_turn();
    hide_lines();
    log("Games: rating window asked for; not available yet");
}

void Games::btn_share() {
    ad_turn();
    hide_lines();
    log("Games: share window asked for; not available yet");
}

void Games::btn_tavrik_app() {
    ad_turn();
    hide_lines();
    Tavrik* hub = tavrik.get();
    if (hub && hub->tavrik_list_app) hub->tavrik_list_app->show_list_tavrik_app();
}

void Games::btn_rank() {
    ad_turn();
    hide_lines();
    Tavrik* hub = tavrik.get();
    if (hub && hub->game) hub->game->Show_List_Top_player();
}

void Games::btn_shop() {
    ad_turn();
    hide_lines();
    click();
    if (auto* shop = get_component<Shop_Manager>()) {
        shop->show_shop_by_category(Item_Shop_Category::all);
    }
}

void Games::btn_shop_coin() {
    ad_turn();
    hide_lines();
    click();
    if (auto* shop = get_component<Shop_Manager>()) {
        shop->show_shop_by_category(Item_Shop_Category::coin);
    }
}
