#include "Tavrik_game.hpp"

void Tavrik_game::Load_tavrik_game() {}

void Tavrik_game::OnRewardedSuccess() {}

void Tavrik_game::set_list_button_gamepad_console(
    const std::vector<engine::Ref<engine::Object>>& objs, int fade_color_sel) {
    (void)objs;
    (void)fade_color_sel;
}

void Tavrik_game::set_scrollRect_gamepad_consoles(engine::ScrollRect* sr) {
    (void)sr;
}
