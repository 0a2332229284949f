// The game screen's fixed labels and their text keys: the hub's language
// display, re-read at start-up and after every switch of language.
#include <algorithm>

#include "Tavrik.hpp"
#include "Tavrik_lang.hpp"
#include "Tavrik_lang_show.hpp"
#include "scene/game_content.hpp"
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

// Watches the current language: the names live in lists that the shop and
// the rules window read when they open, and the board keeps what it showed.
class Game_Relabel : public engine::Component {
  public:
    engine::Ref<Tavrik> hub;
    engine::Ref<Slot_Manager> machine;
    engine::Ref<Shop_Manager> shop;

    void update(float) override {
        Tavrik* t = hub.get();
        if (!t || !t->lang) return;
        if (shown_ && t->lang->s_lang_key == shown_key_) return;
        shown_ = true;
        shown_key_ = t->lang->s_lang_key;
        relabel(*t);
    }

  private:
    bool shown_ = false;
    std::string shown_key_;

    void relabel(const Tavrik& t) {
        Shop_Manager* s = shop.get();
        if (s) {
            std::size_t i = 0;
            for (const Shop_Item_Entry& it : shop_items()) {
                if (i < s->list_name_item.size())
                    s->list_name_item[i] = t.get_lang_text(it.name_key, it.name);
                if (i < s->list_tip_item.size())
                    s->list_tip_item[i] = t.get_lang_text(it.tip_key, it.tip);
                ++i;
            }
            std::vector<std::string>* lists[] = {&s->list_name_themea, &s->list_name_themeb,
                                                 &s->list_name_themec};
            for (std::size_t th = 0; th < symbol_themes().size(); ++th) {
                const Symbol_Theme& theme = symbol_themes()[th];
                std::vector<std::string>& names = *lists[th];
                for (std::size_t k = 0; k < names.size(); ++k) {
                    const std::size_t at = k % theme.names.size();
                    names[k] = t.get_lang_text(theme.keys[at], theme.names[at]);
                }
            }
        }
        Slot_Manager* m = machine.get();
        if (!m) return;
        if (s) {
            const std::string& theme = s->s_sel_name_theme;
            if (theme == "theme_b") {
                m->list_name_item_slot = s->list_name_themeb;
            } else if (theme == "theme_c") {
                m->list_name_item_slot = s->list_name_themec;
            } else if (theme == "theme_a" || theme.empty()) {
                m->list_name_item_slot = s->list_name_themea;
            }
        }
        m->relabel_message();
    }
};

}  // namespace

void wire_game_relabel(engine::Object& game, Tavrik& hub, Slot_Manager& machine,
                       Shop_Manager& shop) {
    auto& relabel = game.add_component<Game_Relabel>();
    relabel.hub = &hub;
    relabel.machine = &machine;
    relabel.shop = &shop;
}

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
