#pragma once
// Game services on the hub's object: leaderboard, background music and
// console navigation. Start-up and the calls the windows make exist; the
// services themselves come later.
#include <vector>

#include "Tavrik.hpp"

class Tavrik_Gamepad;

class Tavrik_game : public engine::Component {
  public:
    // The background-music player, handed over by load_bk_music.
    engine::Ref<engine::AudioSource> sound_bk_game;
    engine::SpritePtr icon_top_player;
    // Connected gamepads, in creation order.
    std::vector<engine::Ref<Tavrik_Gamepad>> list_gamepad;

    void Load_tavrik_game();
    // Reward handler of the background music.
    void OnRewardedSuccess();
    // Makes `audio_bk_music` the background player and plays its own track
    // while sound is on; downloaded tracks come with the music catalogue.
    void load_bk_music(engine::AudioSource& audio_bk_music);
    // Leaderboard stand-ins until the ranking is online: both only log.
    void update_scores_player(int scores, int type);
    void Show_List_Top_player();
    // Music catalogue stand-ins until the catalogue is online.
    void show_list_music_game(Tavrik_Box_Item& item_setting) { (void)item_setting; }
    void delete_bk_music() {}
    // The top window's buttons for gamepad navigation; selection colour from
    // the hub's get_color_highlight_blur(fade_color_sel).
    void set_list_button_gamepad_console(const std::vector<engine::Ref<engine::Object>>& objs,
                                         int fade_color_sel);
    void set_scrollRect_gamepad_consoles(engine::ScrollRect* sr);
};
