#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SLot_Line.hpp"
#include "Slot.hpp"
#include "Slot_Services.hpp"
#include "engine/engine.hpp"

// The slot machine: balance, bet, lines in play, spins, the line-by-line win
// display, auto mode and the highest win. Lives on the "Game" object next to
// the game's Slot_Services.
class Slot_Manager : public engine::Component {
  public:
    // Wired by the scene.
    std::vector<engine::Ref<Slot>> slots;
    std::vector<engine::Ref<SLot_Line>> slot_line;
    Slot_Sprite_List list_sp_item_slot;
    Slot_Score_List list_score_item_slot;
    std::vector<std::string> list_name_item_slot;
    engine::Ref<engine::Image> img_btn_spin;
    engine::Ref<engine::Image> img_btn_spin_auto;
    engine::Ref<engine::Text> txt_amount;
    engine::Ref<engine::Text> txt_amount_best;
    engine::Ref<engine::Text> txt_count_spin;
    engine::Ref<engine::Text> txt_number_line;
    engine::Ref<engine::Text> txt_recent_wins_val;
    engine::Ref<engine::Text> txt_highest_reward_val;
    engine::Ref<engine::Text> txt_msg_title;
    engine::Ref<engine::Text> txt_msg_tip;
    engine::SpritePtr sp_spin_on;
    engine::SpritePtr sp_spin_off;
    engine::SpritePtr sp_spin_auto_on;
    engine::SpritePtr sp_spin_auto_off;
    engine::Ref<engine::Object> obj_btn_add_best;
    engine::Ref<engine::Object> obj_btn_remove_best;
    engine::Ref<engine::Object> obj_btn_add_line;
    engine::Ref<engine::Object> obj_btn_remove_line;
    engine::Ref<engine::Object> area_body_all_effect;
    engine::Template effect_prize_prefab;
    // Where the "+" effect of coins added from outside (the shop) shows, over
    // the balance; unset, it shows on the board like a line's prize.
    engine::Ref<engine::Object> area_amount_effect;
    // Told of every evaluated spin's total win and the bet it was paid at,
    // before its display starts; the scene celebrates big ones.
    std::function<void(std::int32_t win, std::int32_t bet)> act_win_evaluated;
    // State.
    bool is_spin = false;
    bool is_spin_auto = false;
    std::int32_t amount = 0;
    std::int32_t amount_best = 10;
    std::int32_t num_line = 0;
    std::int32_t count_spin = 0;
    std::int32_t scores_recent_wins_val = 0;
    std::int32_t scores_highest_wins_val = 0;
    std::vector<engine::Ref<SLot_Line>> line_slot_win;
    bool is_show_line_slot_rewards = false;
    int index_line_show_rewards = 0;
    float timer_line_show_rewards = 0;

    static constexpr std::int32_t amount_default = 1000;
    static constexpr std::int32_t bet_start = 10;
    static constexpr std::int32_t bet_top = 2001;  // raise-bet shows below this
    static constexpr std::int32_t lines_least = 4;
    static constexpr float show_rate = 1.2f;  // winning lines shown per second
    static constexpr float auto_spin_delay = 1.0f;
    static constexpr float shop_delay = 2.0f;

    void on_load();
    void spin();
    void spin_auto();
    void btn_add_best();
    void btn_remove_best();
    void btn_add_line();
    void btn_remove_line();
    void onload_all_line();
    void hide_all_line_check();
    // The effect it made (it removes itself when its clip ends), or nullptr.
    engine::Object* create_effect_prize(engine::SpritePtr icon, std::string s_msg);
    void add_amount(std::int32_t num_amount, engine::SpritePtr coin_sp);
    void change_theme(Slot_Sprite_List list_sp_new, std::vector<std::string> list_name_theme);
    std::int32_t get_amount_best() const { return amount_best; }
    // The one door to the balance: the field, the stored "amount" and the
    // label change together.
    void set_amount(std::int32_t value);
    // What the label shows: the balance less the part of the last win that
    // the line-by-line display has not counted up yet.
    std::int32_t get_amount_shown() const;
    std::int32_t get_num_line() const { return num_line; }
    // A reel reports that it stopped.
    void check_reward();

    void update(float dt) override;

    // One winning line's coins: bet × base (× 5 for a jackpot) ÷ lines in
    // play, truncated toward zero. Computed in 64 bits and saturated at the
    // 32-bit range, so a huge win never wraps into debt.
    static std::int32_t compute_payout(std::int64_t base, bool jackpot, std::int32_t bet,
                                       std::int32_t lines);
    static constexpr std::int32_t jackpot_factor = 5;

    void update_amount_ui();
    void update_spin_auto_ui();
    void check_reward_all_line();
    void show_line_slot_rewards();
    void show_next_line_rewards();
    void act_on_sprin();
    void check_line();
    // Shows the message board's texts again in the language now stored.
    void relabel_message();

  private:
    // A text of the message board by its key, its English text and the
    // fields the game fills in, so that it can be shown again in another
    // language.
    struct Board_Text {
        std::string key, en;
        std::vector<std::pair<std::string, std::string>> fields;
        Board_Text with(std::string name, std::string value) &&;
    };
    static Board_Text board_lang_text(std::string_view key, std::string_view en);
    std::string resolve(const Board_Text& t) const;
    void set_message(Board_Text title, Board_Text tip);
    Slot_Services* services() const;
    engine::Prefs* prefs() const;
    void set_message(const std::string& title, const std::string& tip);
    // A text of the message board in the player's language: the stored text
    // under `key`, else the English one.
    std::string lang_text(std::string_view key, std::string_view en) const;
    void sound(int index);
    void vibrate();
    bool screen_covered() const;
    void place_effect_over(engine::Object& effect, const SLot_Line& line) const;
    engine::Object* make_effect(engine::Object* area, engine::SpritePtr icon, std::string s_msg);
    void clear_effects();

    // The bet paid for the spin under way, and each winning line's coins as
    // announced at evaluation: what the display credits, whatever the bet and
    // line buttons do meanwhile.
    std::int32_t spin_bet_ = bet_start;
    std::vector<std::int32_t> line_payouts_;
    // Reels of the current spin still to report; the board is evaluated once.
    bool awaiting_stops_ = false;
    // Coins already stored but not yet counted up on the label.
    std::int64_t amount_not_shown_ = 0;
    // An auto spin fell due while a window covered the screen.
    bool auto_spin_waiting_ = false;
    // What the message board shows; a text set as is has no key.
    Board_Text board_title_, board_tip_;
};
