#include "Game_Ani.hpp"

#include "Slot_Manager.hpp"

void Game_Ani::play(const char* clip) {
    if (auto* a = ani.get()) a->play(clip);
}

void Game_Ani::play_load() {
    play("game_ain_load");
}

void Game_Ani::play_check_line() {
    play("game_ain_check_line");
}

void Game_Ani::stop_anim() {
    play("game_ain");
    if (auto* manager = find_on_game_object<Slot_Manager>(scene())) manager->onload_all_line();
}

void Game_Ani::update(float) {
    engine::Animator* a = ani.get();
    if (!a) return;
    if (scene().seconds_since_input() >= kRestAfter) {
        if (a->playing() && a->current() == "game_ain") {
            a->play("game_ain");  // its first step is the glow at rest
            a->stop();
            resting_ = true;
        }
    } else if (resting_) {
        resting_ = false;
        // Unless something else (the intro, a line's pulse) took the animator meanwhile.
        if (!a->playing()) play("game_ain");
    }
}
