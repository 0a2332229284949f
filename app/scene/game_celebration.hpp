#pragma once
// The celebration of a big win over the board, and what draws the eye to the
// shop when the coins run out.
#include <cstdint>
#include <string>
#include <vector>

#include "Games.hpp"
#include "Slot_Manager.hpp"
#include "engine/engine.hpp"
#include "scene/kit/palette.hpp"

namespace app {

// Coins that fly along an arc from one place of the screen to another, a
// few at a time; active only while some are in the air.
class Coin_Flight : public engine::Component {
  public:
    std::vector<engine::Ref<engine::Object>> coins;
    // `count` coins from `from` to `to` (world points), starting over `spread`
    // seconds, each `flight` seconds in the air.
    void launch(engine::Vec2 from, engine::Vec2 to, int count, float spread, float flight = 0.7f);
    void stop();
    bool is_flying() const;
    void update(float dt) override;

  private:
    struct Flight {
        engine::Vec2 from, to;
        float start, length;
        float bend;
    };
    std::vector<Flight> flights_;
    float t_ = 0;
};
Coin_Flight& build_coin_flight(engine::Scene& s, engine::Object& screen);

// How big a spin's win is against its bet: big from 10 times, huge from 25,
// mega from 50.
enum class Win_Tier { none, big, huge, mega };
Win_Tier win_tier(std::int64_t win, std::int64_t bet);
// Seconds the celebration of a tier lasts unless it is skipped.
float celebration_length(Win_Tier tier);

// A banner over the board with the tier's name and a meter that counts up
// to the win, coins flying to the balance and a fanfare; a tap (or Space,
// Return) skips to its end. It lives on its own overlay, active only while it
// plays. The coins are in the books already: it only shows them.
class Win_Celebration : public engine::Component {
  public:
    engine::Ref<Games> games;
    engine::Ref<engine::Object> board;    // what the banner lies over
    engine::Ref<engine::Object> balance;  // where the coins fly
    engine::Ref<engine::Object> banner;
    engine::Ref<engine::Text> txt_title;
    engine::Ref<engine::Text> txt_meter;
    engine::Ref<engine::Text> txt_skip;
    engine::Ref<engine::Image> dim;
    engine::Ref<engine::Image> rays;
    engine::Ref<engine::Image> ribbon;  // in the main colour of the moment
    engine::Ref<engine::Image> plate;
    engine::Ref<engine::AudioSource> sound;
    engine::Ref<Coin_Flight> flight;

    void celebrate(std::int32_t win, std::int32_t bet);
    // The rays' picture, once: drawn when first needed, or when the first
    // frames are out.
    void make_rays();
    void skip();
    bool is_playing() const { return playing_; }
    Win_Tier tier() const { return tier_; }
    // What the meter shows at `t` seconds of a celebration of `length`.
    static std::int64_t meter_at(std::int64_t win, float t, float length);

    void update(float dt) override;

  private:
    void paint(kit::Color main);
    void place_over_board();
    void show_frame();
    void end();
    bool playing_ = false;
    Win_Tier tier_ = Win_Tier::none;
    std::int64_t win_ = 0;
    float t_ = 0, length_ = 0;
    float skip_at_ = -1;  // when a skip was asked for, or -1
};

// The celebration's overlay over the whole game screen, wired to the
// machine's evaluation and to the game's cover check.
Win_Celebration& build_win_celebration(engine::Scene& s, engine::Object& screen, Games& games,
                                       Slot_Manager& machine, kit::Color main);

// While the balance is below one coin: the balance in a warning colour and
// the shop's "+" beside it pulsing.
class Out_Of_Coins_Look : public engine::Component {
  public:
    engine::Ref<Slot_Manager> machine;
    engine::Ref<engine::Text> amount;
    engine::Ref<engine::Object> plus;
    engine::Ref<engine::Image> plus_glow;
    kit::Color normal;

    static constexpr kit::Color kWarning{1.0f, 0.42f, 0.36f, 1};
    bool is_warning() const { return warning_; }
    void update(float dt) override;

  private:
    bool warning_ = false;
    float t_ = 0;
};
void build_out_of_coins_look(engine::Scene& s, engine::Object& screen, Slot_Manager& machine);

// On the place where bought coins show: when their "+" effect plays, coins
// fly from the middle of the screen into the balance.
// It follows the balance panel, below it, wherever the layout puts it.
class Coins_Arrive : public engine::Component {
  public:
    engine::Ref<Coin_Flight> flight;
    engine::Ref<engine::Object> balance;  // the coin of the balance
    engine::Ref<engine::Object> panel;    // the balance's panel
    void arrive();
    void update(float dt) override;
};
engine::Object& build_amount_effect_area(engine::Scene& s, engine::Object& screen,
                                         Coin_Flight& flight);

// The "+" effect of bought coins waits while a full-screen advertisement
// covers the screen, then plays: the player sees the coins arrive.
class Play_When_Uncovered : public engine::Component {
  public:
    engine::Ref<engine::Animator> anim;
    engine::Ref<engine::Object> body;
    std::string clip;
    void update(float dt) override;

  private:
    bool played_ = false;
};

}  // namespace app
