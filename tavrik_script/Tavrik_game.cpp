#include "Tavrik_game.hpp"

#include <string>

void Tavrik_game::Load_tavrik_game() {}

void Tavrik_game::OnRewardedSuccess() {}

void Tavrik_game::load_bk_music(engine::AudioSource& audio_bk_music) {
    sound_bk_game = &audio_bk_music;
    if (!audio_bk_music.clip) return;
    Tavrik* hub = get_component<Tavrik>();
    if (hub && hub->is_sound) {
        audio_bk_music.play();
    } else {
        audio_bk_music.stop();
    }
}

void Tavrik_game::update_scores_player(int scores, int type) {
    if (Tavrik* hub = get_component<Tavrik>()) {
        hub->log("Leaderboard: score " + std::to_string(scores) + " (type " + std::to_string(type) +
                 ") not sent, the ranking is offline");
    }
}

void Tavrik_game::Show_List_Top_player() {
    if (Tavrik* hub = get_component<Tavrik>()) hub->log("Leaderboard: not available yet");
}

void Tavrik_game::set_list_button_gamepad_console(
    const std::vector<engine::Ref<engine::Object>>& objs, int fade_color_sel) {
    (void)objs;
    (void)fade_color_sel;
}

void Tavrik_game::set_scrollRect_gamepad_consoles(engine::ScrollRect* sr) {
    (void)sr;
}
