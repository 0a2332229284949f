/*
 * Runs the game screen by passing button presses, pad keys and the machine's requests on to the
 * hub, the slot machine, the shop and the screen's animation. start() brings these up in order,
 * and afterwards control arrives through the button handlers, the pad callbacks or the
 * Slot_Services calls. Each reference is tested before use, so a missing one drops its own step
 * and leaves the rest working. Handlers that open a window hide the win lines first, and
 * is_screen_covered() keeps the pad from spinning behind such a window.
 */
#include "Games.hpp"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "Shop_Manager.hpp"
#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Gamepad.hpp"
#include "Tavrik_User.hpp"
#include "Tavrik_ads.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_list_app.hpp"

namespace {

// A number as the platform's general format writes it: whole numbers as
// plain integers, others with up to 15 significant digits.
std::string general_number(double v) {
    // Below 1e15 a whole double prints exactly, so 1600 gives "1600" and 2.5 takes the other
    // branch and gives "2.5". Infinity and NaN fail isfinite() and also go to the other branch.
    char buf[64];
    if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
    } else {
        // From 1e15 on, this format switches to an exponent: 1e15 itself becomes "1E+15".
        std::snprintf(buf, sizeof buf, "%.15G", v);
    }
    return buf;
}

}  // namespace

// The hub loads before anything else because the pad, the reward subscription and the music all
// read its members. Each later step copes with a missing hub or shop on its own.
void Games::start() {
    if (engine::Device* device = platform().device) device->set_keep_awake(true);
    Tavrik* hub = tavrik.get();
    if (hub) hub->Load_Tavrik();
    load_gamepad();
    Shop_Manager* shop = get_component<Shop_Manager>();
    if (hub && hub->ads && shop) {
        // The hub's ads object keeps this callback, so it holds a reference that is tested on each
        // call instead of a bare pointer to the shop.
        hub->ads->onRewardedSuccess.push_back([s = engine::Ref<Shop_Manager>(shop)] {
            if (s) s->on_reward_success();
        });
    }
    if (auto* ani = game_ani.get()) ani->play_load();
    if (hub && hub->is_sound) load_bk_music();
    // The saved theme goes to the machine before on_load() runs, so the machine loads with the
    // chosen pictures already handed over.
    if (shop) shop->load_asset_theme();
    if (auto* m = slot_manager.get()) m->on_load();
}

// Hands the music source to the hub's game object, which receives it by reference. Used at start
// and again when the settings report a changed track.
void Games::load_bk_music() {
    Tavrik* hub = tavrik.get();
    engine::AudioSource* music = sound[sound_music].get();
    if (!hub || !music) return;
    if (hub->game) hub->game->load_bk_music(*music);
}

// Silent when sound is off, when the index lies outside the sound array or when that slot is
// unwired, so callers need no checks of their own.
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

// Does nothing when the hub's control type is None. The callbacks stay with the pad, so they
// capture references and test them on each key press.
void Games::load_gamepad() {
    Tavrik* hub = tavrik.get();
    if (!hub || hub->type_control == TypeControl::None || !hub->game) return;
    Tavrik_Gamepad* pad = hub->game->create_gamepad(id_first_gamepad);
    if (!pad) return;
    const engine::Ref<Games> self(this);
    const engine::Ref<Tavrik_game> nav(hub->game.get());
    auto up = [nav] {
        if (nav) nav->gamepad_keydown_up_console();
    };
    auto down = [nav] {
        if (nav) nav->gamepad_keydown_down_console();
    };
    auto accept = [nav] {
        if (nav) nav->gamepad_keydown_enter_console();
    };
    pad->set_gamepad_keydown_up(up);
    pad->set_gamepad_Joystick_up(up);
    pad->set_gamepad_keydown_down(down);
    pad->set_gamepad_Joystick_down(down);
    pad->set_gamepad_keydown_a(accept);
    // Start has two roles: under a window it acts like the a key and presses the selected button,
    // otherwise it spins. The cover test must stay here, since btn_spin() makes none.
    pad->set_gamepad_keydown_start([self, accept] {
        if (!self) return;
        if (self->is_screen_covered()) {
            accept();
        } else {
            self->btn_spin();
        }
    });
    pad->set_gamepad_keydown_select([self] {
        if (self && !self->is_screen_covered()) self->btn_spin_auto();
    });
    // Closes the entry at the end of list_Window, index 2 when there are three. On an uncovered
    // screen the key does nothing.
    pad->set_gamepad_keydown_b([self] {
        Tavrik* h = self ? self->tavrik.get() : nullptr;
        if (!h || !self->is_screen_covered()) return;
        h->close_window(static_cast<int>(h->list_Window.size()) - 1);
    });
}

// Tests the advertisement first, then the scene's own cover, then the hub's windows. The first two
// count even without a hub.
bool Games::is_screen_covered() const {
    // A full-screen advertisement or the consent form covers every window too.
    const engine::AdNetwork* ads = object().scene() ? platform().ads : nullptr;
    if (ads && ads->covers_screen()) return true;
    if (act_check_covered && act_check_covered()) return true;
    const Tavrik* hub = tavrik.get();
    if (!hub) return false;
    // The list can hold empty references, so its size alone does not tell whether a window is
    // open; one live entry is enough.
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

// Falls back to the scene's log when no hub is wired, so the line is not lost.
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

// Builds the hub's settings box and adds a shop row at its top. Tapping that row goes through
// btn_shop(), the same path as the shop button.
void Games::btn_setting() {
    ad_turn();
    hide_lines();
    Tavrik* hub = tavrik.get();
    if (!hub) return;
    Tavrik_Box* box = hub->Create_Setting();
    box_setting = box;
    if (!box) return;
    if (Tavrik_Box_Item* item = box->create_item_of_top("setting_shop")) {
        Shop_Manager* shop = get_component<Shop_Manager>();
        item->set_icon(shop ? shop->sp_icon_shop : nullptr);
        item->set_title(hub->get_lang_text("shop", "Shop"));
        item->set_tip(hub->get_lang_text("shop_tip", "You can buy game support items"));
        item->set_lang_data("shop", "shop_tip");
        item->set_act([g = engine::Ref<Games>(this)] {
            if (g) g->btn_shop();
        });
        item->set_available(Shop_Manager::shop_box_ready);
    }
    // Runs after the shop row is in, so that the row colours take it into account.
    box->update_color_table_row();
    box->set_act_before_closing([g = engine::Ref<Games>(this)](const std::vector<std::string>& c) {
        if (g) g->act_close_setting(c);
    });
}

// The track is reloaded before playback is decided, so play() starts the new one. Playing or
// stopping follows the sound setting on every close, even when the list of changes is empty.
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

// No row has index -1, so the rules open without a highlighted symbol.
void Games::btn_show_reward_rules() {
    show_reward_rules_by_type(-1);
}

// For score 2, bet 10 and 5 lines, {x3} becomes 2^3 * 10 = 80, {x4} 2^4 * 10 = 160, {jackpot} 2^5
// * 5 * 10 = 1600 and {lines} 5. The arithmetic is in doubles, so large scores do not wrap as
// integers would.
std::string Games::reward_rule_tip(double score, double bet, int lines, std::string text) {
    const double x3 = score * score * score * bet;
    const double x4 = score * score * score * score * bet;
    const double jackpot = score * score * score * score * score * 5 * bet;
    const std::pair<std::string_view, std::string> fields[] = {
        {"{x3}", general_number(x3)},
        {"{x4}", general_number(x4)},
        {"{jackpot}", general_number(jackpot)},
        {"{lines}", std::to_string(lines)}};
    // Replaces the first occurrence of each placeholder. A translation may reorder them or leave
    // some out, because an absent one is skipped.
    for (const auto& [name, value] : fields) {
        if (auto at = text.find(name); at != std::string::npos)
            text.replace(at, name.size(), value);
    }
    return text;
}

// Lists one row per entry of the machine's score list, with the tip worked out from the current
// bet and line count. The row whose index equals type gets an extra highlighted mark.
void Games::show_reward_rules_by_type(int type) {
    ad_turn();
    click();
    hide_lines();
    Tavrik* hub = tavrik.get();
    Slot_Manager* m = slot_manager.get();
    if (!hub || !m) return;
    Tavrik_Box* box = hub->Create_Box(hub->get_lang_text("reward_rules", "Reward Rules"));
    if (!box) return;
    box->set_icon(sp_reward_rules);
    // The score list sets the number of rows, and without it the box stays empty. Pictures and
    // names are bounds-checked separately, so a shorter list only leaves those rows without a
    // picture or title.
    const auto& scores = m->list_score_item_slot;
    const std::size_t n = scores ? scores->size() : 0;
    for (std::size_t i = 0; i < n; ++i) {
        Tavrik_Box_Item* item = box->create_item("rule_" + std::to_string(i));
        if (!item) continue;
        if (m->list_sp_item_slot && i < m->list_sp_item_slot->size())
            item->set_icon_white((*m->list_sp_item_slot)[i]);
        if (i < m->list_name_item_slot.size()) item->set_title(m->list_name_item_slot[i]);
        item->set_tip(reward_rule_tip((*scores)[i], m->get_amount_best(), m->get_num_line(),
                                      hub->get_lang_text("reward_rule_tip", kRewardRuleTip)));
        if (static_cast<int>(i) == type) {
            if (Tavrik_Box_Btn_Item* mark = item->create_item()) {
                mark->set_color(hub->color_highlight);
                mark->set_icon(hub->user ? hub->user->icon_user_info : nullptr);
            }
        }
    }
    box->update_color_table_row();
}

void Games::btn_rate() {
    ad_turn();
    hide_lines();
    if (Tavrik* hub = tavrik.get()) hub->show_rate();
}

void Games::btn_share() {
    ad_turn();
    hide_lines();
    if (Tavrik* hub = tavrik.get()) hub->show_share();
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
