/*
 * Carries a spin from the stake to the last coin counted up on the label. spin() takes and stores
 * the bet and starts the reels; each reel reports back through check_reward(), and the last one to
 * stop has all lines in play evaluated and the whole win stored at once. From there update() paces
 * a display that reveals one winning line at a time, and act_on_sprin() ends the round and may
 * schedule the next one. The stored balance runs ahead of the label meanwhile, and
 * amount_not_shown_ holds the difference. on_load() has to run first, since it restores the
 * balance and sets the line count.
 */
#include "Slot_Manager.hpp"

#include <algorithm>
#include <limits>

namespace {

// Stored values are found again by these names, so changing one makes existing players start over
// from the default.
constexpr const char* kKeyAmount = "amount";
constexpr const char* kKeyHighest = "scores_highest_wins_val";

std::int32_t saturate32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Every caller adds a 32-bit amount, so the 64-bit sum itself never overflows.
std::int32_t add_saturated(std::int32_t a, std::int64_t b) {
    return saturate32(static_cast<std::int64_t>(a) + b);
}

// Clamps to the 64-bit range instead of wrapping. Zero cannot overflow, so the signs of the
// factors alone tell which end was passed.
std::int64_t mul_saturated(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (!__builtin_mul_overflow(a, b, &out)) return out;
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                              : std::numeric_limits<std::int64_t>::max();
}

// Labels and objects wired by the scene are optional: an empty reference is skipped, here and in
// show().
void set_text(const engine::Ref<engine::Text>& label, std::string value) {
    if (auto* t = label.get()) t->text = std::move(value);
}

void show(const engine::Ref<engine::Object>& obj, bool on) {
    if (auto* o = obj.get()) o->set_active(on);
}

}  // namespace

// Divides last, so the fraction is lost only once: base 30 at bet 10 is 300, a jackpot makes it
// 1500, and over 4 lines it pays 375. Base 7 without a jackpot gives 70 / 4 = 17.
std::int32_t Slot_Manager::compute_payout(std::int64_t base, bool jackpot, std::int32_t bet,
                                          std::int32_t lines) {
    std::int64_t value = mul_saturated(base, bet);
    if (jackpot) value = mul_saturated(value, jackpot_factor);
    // No line is in play without a line count; never divide by zero.
    if (lines < 1) lines = 1;
    return saturate32(value / lines);
}

Slot_Services* Slot_Manager::services() const {
    return object().get_component<Slot_Services>();
}

engine::Prefs* Slot_Manager::prefs() const {
    return platform().prefs;
}

// Without stored preferences the English text stands in, so the board is never left without words.
std::string Slot_Manager::lang_text(std::string_view key, std::string_view en) const {
    const engine::Prefs* p = prefs();
    return p ? p->get_string(key, en) : std::string(en);
}

namespace {

// `text` with its field `name` ("{n}") replaced by `value`; a language
// whose text leaves the field out shows none.
std::string with_field(std::string text, std::string_view name, const std::string& value) {
    // Replaces the first occurrence only; a field repeated in a translation keeps its later copies
    // as they are.
    if (auto at = text.find(name); at != std::string::npos) text.replace(at, name.size(), value);
    return text;
}

}  // namespace

// Works on a temporary, so calls can be chained straight onto board_lang_text(). The value is only
// recorded here and put into the text by resolve().
Slot_Manager::Board_Text Slot_Manager::Board_Text::with(std::string name, std::string value) && {
    fields.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

Slot_Manager::Board_Text Slot_Manager::board_lang_text(std::string_view key, std::string_view en) {
    return {std::string(key), std::string(en), {}};
}

// Looks the text up anew on each call, which is what lets relabel_message() switch the language of
// a message already showing. "+{sum} ({lines} Line)" with 120 and 2 becomes "+120 (2 Line)".
std::string Slot_Manager::resolve(const Board_Text& t) const {
    std::string text = t.key.empty() ? t.en : lang_text(t.key, t.en);
    for (const auto& [name, value] : t.fields) text = with_field(std::move(text), name, value);
    return text;
}

// The empty keys mark both texts as fixed: resolve() returns them unchanged whatever the language.
void Slot_Manager::set_message(const std::string& title, const std::string& tip) {
    set_message(Board_Text{{}, title, {}}, Board_Text{{}, tip, {}});
}

void Slot_Manager::set_message(Board_Text title, Board_Text tip) {
    board_title_ = std::move(title);
    board_tip_ = std::move(tip);
    relabel_message();
}

void Slot_Manager::relabel_message() {
    set_text(txt_msg_title, resolve(board_title_));
    set_text(txt_msg_tip, resolve(board_tip_));
}

void Slot_Manager::sound(int index) {
    if (auto* s = services()) s->play_sound(index);
}

void Slot_Manager::vibrate() {
    if (auto* s = services()) s->play_vibrate();
}

// Stores before refreshing the label, and leaves amount_not_shown_ alone; a caller that wants part
// of the change held back sets that itself and refreshes again.
void Slot_Manager::set_amount(std::int32_t value) {
    amount = value;
    if (auto* p = prefs()) p->set_int(kKeyAmount, amount);
    update_amount_ui();
}

// A balance of 1110 with 120 still to be counted up reads 990.
std::int32_t Slot_Manager::get_amount_shown() const {
    return add_saturated(amount, -static_cast<std::int64_t>(amount_not_shown_));
}

bool Slot_Manager::screen_covered() const {
    auto* s = services();
    return s && s->is_screen_covered();
}

// Starts with every wired line in play and the bet at its lowest. The line count is set before
// onload_all_line(), which compares against it.
void Slot_Manager::on_load() {
    num_line = static_cast<std::int32_t>(slot_line.size());
    engine::Prefs* p = prefs();
    amount = p ? p->get_int(kKeyAmount, amount_default) : amount_default;
    // A stored balance of zero or less is replaced by the default, so a new session can always
    // spin. The replacement is written only by the next set_amount().
    if (amount <= 0) amount = amount_default;
    amount_best = bet_start;
    count_spin = 0;
    scores_highest_wins_val = p ? p->get_int(kKeyHighest, 0) : 0;
    onload_all_line();
    update_amount_ui();
    update_spin_auto_ui();
    set_message(board_lang_text("msg_wait", "Waiting for the prize draw"),
                board_lang_text("msg_welcome", "Welcome"));
}

// Refuses while a round is under way, which includes the win display, because is_spin drops only
// in act_on_sprin(). An empty balance is refused too, and opens the shop after a pause.
void Slot_Manager::spin() {
    if (is_spin) {
        sound(slot_sound::refusal);
        vibrate();
        return;
    }
    if (amount < 1) {
        set_message(
            board_lang_text("msg_no_coins", "Running out of coins"),
            board_lang_text("msg_no_coins_tip",
                            "You don't have enough coins to spin, please add coins at the shop"));
        sound(slot_sound::refusal);
        vibrate();
        if (auto* s = services()) {
            // The callback runs later, when this component may be gone, so it holds a reference
            // and tests it instead of capturing a bare pointer.
            engine::Ref<Slot_Manager> self(this);
            s->delay_function(shop_delay, [self] {
                if (!self) return;
                if (auto* svc = self->services()) svc->btn_shop();
            });
        }
        return;
    }
    engine::Device* device = platform().device;
    const int pick = device ? device->random_range(0, 3) : 0;
    // The upper bound is exclusive, so pick is 0, 1 or 2 and about one spin in three announces its
    // number. The count is raised further down, hence the + 1, done in 64 bits because the counter
    // may already stand at its maximum.
    if (pick == 2) {
        set_message(board_lang_text("msg_draw_nth", "{n}th prize draw...")
                        .with("{n}", std::to_string(static_cast<std::int64_t>(count_spin) + 1)),
                    board_lang_text("msg_good_luck", "Good luck to you!"));
    } else {
        set_message(board_lang_text("msg_draw", "Spinning prize..."),
                    board_lang_text("msg_good_luck", "Good luck to you!"));
    }
    sound(slot_sound::spin);
    clear_effects();
    // Fixes the bet for this round: the bet buttons stay usable while the reels turn, and the
    // payout must use what was staked.
    spin_bet_ = amount_best;
    count_spin = add_saturated(count_spin, 1);
    // The stake is stored before the reels turn: quitting now cannot refund it.
    set_amount(add_saturated(amount, -static_cast<std::int64_t>(amount_best)));
    is_spin = true;
    if (auto* img = img_btn_spin.get()) img->sprite = sp_spin_off;
    // Raised before the first reel starts, because check_reward() ignores any stop that arrives
    // while it is down.
    awaiting_stops_ = true;
    bool any_spinning = false;
    for (auto& ref : slots) {
        if (auto* reel = ref.get()) {
            reel->act_spin();
            any_spinning = any_spinning || reel->get_status_spin();
        }
    }
    for (auto& ref : slot_line) {
        if (auto* line = ref.get()) line->sprin();
    }
    // A board without reels has nothing to wait for.
    if (!any_spinning) {
        awaiting_stops_ = false;
        check_reward_all_line();
    }
}

// Only flips the mode. Turning it on starts no spin by itself; the flag is read when a round ends.
void Slot_Manager::spin_auto() {
    if (is_spin_auto) {
        set_message(board_lang_text("msg_auto", "Change the prize draw mode"),
                    board_lang_text("msg_auto_off", "Turn off auto mode!"));
        is_spin_auto = false;
    } else {
        set_message(board_lang_text("msg_auto", "Change the prize draw mode"),
                    board_lang_text("msg_auto_on", "Turn on auto mode!"));
        is_spin_auto = true;
    }
    update_spin_auto_ui();
}

// No limit is tested here: update_amount_ui() hides the button once the bet reaches bet_top. At
// 2000 it still shows, and one more press gives 2001 and hides it.
void Slot_Manager::btn_add_best() {
    amount_best = add_saturated(amount_best, 1);
    update_amount_ui();
}

void Slot_Manager::btn_remove_best() {
    amount_best = add_saturated(amount_best, -1);
    update_amount_ui();
}

// onload_all_line() comes before check_line(), so that the lines drawn are those of the new count.
void Slot_Manager::btn_add_line() {
    num_line = add_saturated(num_line, 1);
    update_amount_ui();
    onload_all_line();
    check_line();
}

void Slot_Manager::btn_remove_line() {
    num_line = add_saturated(num_line, -1);
    update_amount_ui();
    onload_all_line();
    check_line();
}

// Lines are put in play from the front of the list: a count of 5 takes indexes 0 to 4. The rest
// are loaded as well, but marked out of play.
void Slot_Manager::onload_all_line() {
    for (std::size_t i = 0; i < slot_line.size(); ++i) {
        if (auto* line = slot_line[i].get()) {
            line->load();
            line->set_in_play(static_cast<std::int64_t>(i) < num_line);
        }
    }
}

void Slot_Manager::hide_all_line_check() {
    for (auto& ref : slot_line) {
        if (auto* line = ref.get()) line->visible(false);
    }
}

// Draws the lines whose object is active, the same test check_reward_all_line() uses to decide
// which lines can pay.
void Slot_Manager::check_line() {
    for (auto& ref : slot_line) {
        auto* line = ref.get();
        if (!line || !line->object().active_self()) continue;
        line->load();
        line->visible(true);
    }
}

engine::Object* Slot_Manager::create_effect_prize(engine::SpritePtr icon, std::string s_msg) {
    return make_effect(area_body_all_effect.get(), std::move(icon), std::move(s_msg));
}

// Returns nullptr when there is no template, no area or no new object, so callers must test the
// result before placing it. An effect without a Slot_Prize_Effect is still returned, just without
// picture and text.
engine::Object* Slot_Manager::make_effect(engine::Object* area, engine::SpritePtr icon,
                                          std::string s_msg) {
    if (!effect_prize_prefab || !area) return nullptr;
    engine::Object* effect = scene().instantiate(effect_prize_prefab, area);
    if (!effect) return nullptr;
    // In the middle of the effects' area, which covers the board: the
    // screen's centre lies beside the board in landscape.
    effect->rect.anchored_position = {0, 0};
    effect->rect.local_scale = {1, 1, 1};
    if (auto* prize = effect->get_component_in_children<Slot_Prize_Effect>()) {
        prize->set_icon(std::move(icon));
        prize->set_msg(std::move(s_msg));
    }
    return effect;
}

// Centres the effect on the average middle of the line's winning cells. With no cell left to
// measure, it stays in the middle of the area.
void Slot_Manager::place_effect_over(engine::Object& effect, const SLot_Line& line) const {
    const engine::Object* area = area_body_all_effect.get();
    if (!area || line.list_slot_item_win.empty()) return;
    float x = 0, y = 0;
    int n = 0;
    for (const auto& ref : line.list_slot_item_win) {
        if (const auto* cell = ref.get()) {
            const engine::Rect r = cell->object().world_rect();
            x += r.x + r.w * 0.5f;
            y += r.y + r.h * 0.5f;
            ++n;
        }
    }
    if (n == 0) return;
    // Positions are offsets from the area's centre. In an area 400 wide starting at 0, an effect
    // 100 wide has 150 of room each way, so cells averaging x = 390 ask for 190 and get 150. An
    // effect larger than the area has no room and stays centred.
    const engine::Rect a = area->world_rect();
    const engine::Vec2 size = effect.rect.size_delta;
    // The whole effect stays inside the area.
    const float room_x = std::max(0.0f, (a.w - size.x) * 0.5f);
    const float room_y = std::max(0.0f, (a.h - size.y) * 0.5f);
    effect.rect.anchored_position = {std::clamp(x / n - (a.x + a.w * 0.5f), -room_x, room_x),
                                     std::clamp(y / n - (a.y + a.h * 0.5f), -room_y, room_y)};
}

void Slot_Manager::clear_effects() {
    engine::Object* area = area_body_all_effect.get();
    if (!area) return;
    // A copy: destroying takes each effect out of the area's list.
    const std::vector<std::shared_ptr<engine::Object>> effects = area->children();
    for (const auto& effect : effects) scene().destroy(effect.get());
}

// These coins appear on the label at once, even during a win display, since amount_not_shown_
// covers only the win.
void Slot_Manager::add_amount(std::int32_t num_amount, engine::SpritePtr coin_sp) {
    set_amount(add_saturated(amount, num_amount));
    sound(slot_sound::coins);
    std::string gain = "+";
    gain += std::to_string(num_amount);
    // Over the balance the coins go to, when the scene has a place there.
    if (engine::Object* over_balance = area_amount_effect.get()) {
        make_effect(over_balance, std::move(coin_sp), std::move(gain));
    } else {
        create_effect_prize(std::move(coin_sp), std::move(gain));
    }
}

// The reels load the new pictures with the unchanged score table, so a picture's position in the
// list decides what it scores. Loading also draws new symbols for every cell.
void Slot_Manager::change_theme(Slot_Sprite_List list_sp_new,
                                std::vector<std::string> list_name_theme) {
    list_sp_item_slot = std::move(list_sp_new);
    list_name_item_slot = std::move(list_name_theme);
    for (auto& ref : slots) {
        if (auto* reel = ref.get()) reel->on_load(list_sp_item_slot, list_score_item_slot);
    }
}

// Called by each reel after it has cleared its own spinning flag, so the last reel to stop finds
// none turning and triggers the evaluation. Earlier stops only make their sound.
void Slot_Manager::check_reward() {
    sound(slot_sound::reel_stop);
    if (!awaiting_stops_) return;
    for (auto& ref : slots) {
        if (auto* reel = ref.get(); reel && reel->get_status_spin()) return;
    }
    // Lowered before the evaluation, so a further report cannot pay the same board twice.
    awaiting_stops_ = false;
    check_reward_all_line();
}

// Settles the round in one go: collects the winning lines, stores the total, updates the record
// and message, then hands over to the display.
void Slot_Manager::check_reward_all_line() {
    line_slot_win.clear();
    line_payouts_.clear();
    std::int64_t sum = 0;
    for (auto& ref : slot_line) {
        auto* line = ref.get();
        if (!line || !line->object().active_self()) continue;
        line->check_reward();
        if (!line->get_status_win()) continue;
        const std::int32_t pay =
            compute_payout(line->get_score(), line->get_status_win_jackpot(), spin_bet_, num_line);
        // The two lists are filled together and share their indexes; show_next_line_rewards()
        // relies on that to find each line's coins.
        line_slot_win.push_back(ref);
        line_payouts_.push_back(pay);
        sum += pay;  // at most some 2^31 lines of 2^31 coins: no overflow
    }
    scores_recent_wins_val = saturate32(sum);
    // The whole win is stored now; the display only counts the label up to it.
    const std::int32_t before = amount;
    set_amount(add_saturated(amount, scores_recent_wins_val));
    // Taken from the balance itself rather than from the win, because saturation may have added
    // less. From 990 a win of 120 stores 1110 and holds back 120, so the refresh below still shows
    // 990.
    amount_not_shown_ = static_cast<std::int64_t>(amount) - before;
    if (scores_recent_wins_val > scores_highest_wins_val) {
        scores_highest_wins_val = scores_recent_wins_val;
        if (auto* p = prefs()) p->set_int(kKeyHighest, scores_highest_wins_val);
        if (auto* s = services()) s->update_scores_player(scores_highest_wins_val, 0);
    }
    // The message follows the total, while the display follows the list of lines: a line can win
    // and still pay 0 after the division.
    if (scores_recent_wins_val != 0) {
        set_message(board_lang_text("msg_win", "Get Rewards"),
                    board_lang_text("msg_win_lines", "+{sum} ({lines} Line)")
                        .with("{sum}", std::to_string(scores_recent_wins_val))
                        .with("{lines}", std::to_string(line_slot_win.size())));
    } else {
        set_message(board_lang_text("msg_win", "Get Rewards"),
                    board_lang_text("msg_no_win", "Very sorry this bonus round you do not score!"));
        sound(slot_sound::refusal);
    }
    update_amount_ui();
    // Calls a copy, so a handler that replaces act_win_evaluated does not destroy the function it
    // is running in.
    if (auto act = act_win_evaluated) act(scores_recent_wins_val, spin_bet_);
    show_line_slot_rewards();
}

// Without a winning line the round ends here; otherwise update() takes over and ends it after the
// last line.
void Slot_Manager::show_line_slot_rewards() {
    if (line_slot_win.empty()) {
        act_on_sprin();
        return;
    }
    index_line_show_rewards = 0;
    timer_line_show_rewards = 0;
    is_show_line_slot_rewards = true;
}

void Slot_Manager::update(float dt) {
    // An auto spin that fell due behind a window starts once the screen shows.
    if (auto_spin_waiting_ && !is_spin && !screen_covered()) {
        // Cleared before the call, so one overdue auto spin starts one round.
        auto_spin_waiting_ = false;
        spin();
    }
    if (!is_show_line_slot_rewards) return;
    // At a rate of 1.2 the timer passes 1 after about 0.83 seconds, which is also the wait before
    // the first line. It restarts from zero without carrying over the excess, so a long frame
    // still reveals a single line.
    timer_line_show_rewards += dt * show_rate;
    if (timer_line_show_rewards > 1.0f) {
        timer_line_show_rewards = 0;
        show_next_line_rewards();
    }
}

// Reveals one line and moves its coins onto the label: with lines paying 100 and 20 on a shown
// balance of 990, it reads 1090, then 1110.
void Slot_Manager::show_next_line_rewards() {
    const std::size_t index = static_cast<std::size_t>(index_line_show_rewards);
    if (index < line_slot_win.size()) {
        sound(slot_sound::line_win);
        if (auto* s = services()) s->play_check_line();
        SLot_Line* line = line_slot_win[index].get();
        if (line) line->show_slot_item_win();
        const std::int64_t pay = index < line_payouts_.size() ? line_payouts_[index] : 0;
        // Stops at zero because the lines' payouts can add up to more than a saturated balance
        // took in.
        amount_not_shown_ = std::max<std::int64_t>(0, amount_not_shown_ - pay);
        if (line && line->get_status_win_jackpot()) vibrate();
        if (line) {
            std::string times = "x";
            times += std::to_string(line->get_num_win_slot_item());
            engine::Object* effect = create_effect_prize(line->get_sprite_win_slot_item(), times);
            if (effect) place_effect_over(*effect, *line);
        }
        update_amount_ui();
    }
    ++index_line_show_rewards;
    if (static_cast<std::size_t>(index_line_show_rewards) >= line_slot_win.size()) {
        // Whatever is still held back is released with the last line, so the label always ends on
        // the stored balance.
        amount_not_shown_ = 0;
        update_amount_ui();
        is_show_line_slot_rewards = false;
        timer_line_show_rewards = 0;
        act_on_sprin();
    }
}

// Ends the round and frees the spin button. In auto mode the next spin is delayed, and the screen
// is checked when it falls due, not when it is scheduled; if covered, update() starts it later.
void Slot_Manager::act_on_sprin() {
    if (auto* img = img_btn_spin.get()) img->sprite = sp_spin_on;
    is_spin = false;
    if (!is_spin_auto) return;
    if (auto* s = services()) {
        engine::Ref<Slot_Manager> self(this);
        s->delay_function(auto_spin_delay, [self] {
            if (!self) return;
            // No coins are spent behind a window the player is reading.
            if (self->screen_covered()) {
                self->auto_spin_waiting_ = true;
            } else {
                self->spin();
            }
        });
    }
}

void Slot_Manager::update_spin_auto_ui() {
    if (auto* img = img_btn_spin_auto.get()) {
        // The picture shows what a press will do, so auto mode on displays the "off" one.
        img->sprite = is_spin_auto ? sp_spin_auto_off : sp_spin_auto_on;
    }
}

// Besides the labels, this keeps the bet and line count in range by hiding the button that would
// leave it. With 9 lines wired, "add" disappears at 9 and "remove" at 4, so each change to either
// value must end up here.
void Slot_Manager::update_amount_ui() {
    set_text(txt_amount, std::to_string(get_amount_shown()));
    set_text(txt_amount_best, std::to_string(amount_best));
    set_text(txt_count_spin, std::to_string(count_spin));
    set_text(txt_number_line, std::to_string(num_line));
    set_text(txt_recent_wins_val, std::to_string(scores_recent_wins_val));
    set_text(txt_highest_reward_val, std::to_string(scores_highest_wins_val));
    show(obj_btn_add_best, amount_best < bet_top);
    show(obj_btn_remove_best, amount_best > bet_start);
    show(obj_btn_add_line, num_line < static_cast<std::int64_t>(slot_line.size()));
    show(obj_btn_remove_line, num_line > lines_least);
}
