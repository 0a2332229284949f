/*
 * Plays clips by name on the wired animator; stop_anim still runs the slot manager's
 * onload_all_line when that animator is missing.
 */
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
