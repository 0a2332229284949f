// The game screen's fixed labels and their text keys: the hub's language
// display, re-read at start-up and after every switch of language.
#include <algorithm>

#include "Tavrik.hpp"
#include "Tavrik_lang_show.hpp"
#include "scene/game_screen_parts.hpp"

namespace app {
namespace {

// The labels are sized for their English words at the body size; what
// another language needs beyond that comes off the font, down to this.
constexpr int kSmallestScreenText = 18;

struct Screen_Text {
    const char* path;  // below the game screen
    const char* key;
};

constexpr Screen_Text kScreenTexts[] = {
    {"stats/panel_amount/caption", lang_key("game_coins")},
    {"stats/panel_highest/caption", lang_key("game_best_win")},
    {"stats/panel_spins/caption", lang_key("game_spins")},
    {"steppers/bet_stepper/caption", lang_key("game_bet")},
    {"steppers/line_stepper/caption", lang_key("game_lines")},
    {"spin_row/panel_win/caption", lang_key("game_last_win")},
    {"spin_row/btn_spin/label", lang_key("game_spin")},
    {"spin_row/btn_spin_auto/label", lang_key("game_auto")},
    {"small_buttons/btn_show_reward_rules/label", lang_key("game_rules")},
    {"small_buttons/btn_rank/label", lang_key("game_rank")},
    {"small_buttons/btn_rate/label", lang_key("game_rate")},
    {"small_buttons/btn_share/label", lang_key("game_share")},
    {"small_buttons/btn_tavrik_app/label", lang_key("game_apps")},
    {"lost_internet/online/label", lang_key("online")},
    {"lost_internet/offline/label", lang_key("offline")},
};

}  // namespace

Tavrik_lang_show& wire_screen_texts(engine::Object& screen) {
    auto& texts = screen.add_component<Tavrik_lang_show>();
    for (const Screen_Text& t : kScreenTexts) {
        engine::Object* o = screen.find_child(t.path);
        engine::Text* label = o ? o->get_component<engine::Text>() : nullptr;
        if (!label) continue;
        // A longer word of another language shrinks on its one line.
        label->wrap = false;
        label->min_font_size = std::min(label->min_font_size, kSmallestScreenText);
        texts.key.emplace_back(t.key);
        texts.emp.emplace_back(label);
    }
    return texts;
}

}  // namespace app
