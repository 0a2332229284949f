#pragma once
// Game services on the hub's object: the player ranking (kept in the "rank"
// array of the app's own record), background music and console navigation.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Tavrik.hpp"
#include "Tavrik_User.hpp"

class Tavrik_Gamepad;

// One entry of the ranking in memory.
struct Tavrik_rank_data {
    Tavrik_Rate_user_data user;
    std::string type;
    std::string scores;
    std::string date;  // "yyyy-MM-ddTHH:mm:ssZ" of the local time

    // "user" {"id", "name", "avatar", "lang"}, "type", "scores", "date".
    engine::Json to_IDictionary() const;
};

// The score of a ranking entry: its "scores" text as a 32-bit decimal
// integer; none for an entry without one.
std::optional<std::int32_t> rank_score_of(const engine::Json& entry);
// Positions of the map entries of `rank`, best score first; equal scores
// keep their stored order, and entries without a numeric score follow all
// others in stored order.
std::vector<std::size_t> rank_order(const engine::Json& rank);
// The query that finds the app's record and returns only its "rank".
std::string rank_query(std::string_view app_id);

// One player of a ranking as its row shows it.
struct Tavrik_top_player {
    std::string id, lang, name, scores, avatar;
};
// The players of a ranking query answer, best first (as rank_order), read straight from its
// text without a tree of the whole answer (24,000 entries made one of some 100 MB). None
// when the answer holds no document or its first document no "rank" array.
std::optional<std::vector<Tavrik_top_player>> read_top_players(std::string_view s_data);

// The rows of an open ranking: made only for the players in view and a few around them (one
// row a player, in ranking order), the others holding their place; each avatar address is
// downloaded once however many rows show it.
class Tavrik_top_player_rows : public engine::Component {
  public:
    using Player = Tavrik_top_player;
    engine::Ref<Tavrik_game> game;
    engine::Ref<Tavrik_Box> box;
    engine::Template row_prefab;
    std::vector<engine::SpritePtr> badges;
    std::string me;
    engine::Color highlight;
    std::vector<Player> players;  // best first

    // Rows made at most before the list has been measured, and beyond the view each way.
    static constexpr int kFirstRows = 16;
    static constexpr int kSpareRows = 3;

    // Makes the rows in view, drops those out of it.
    void show_rows();
    void update(float dt) override;
    // Positions of the players whose rows exist now.
    int first_row() const { return first_; }
    int last_row() const { return last_; }

  private:
    struct Shown {
        int index;
        engine::Ref<engine::Object> obj;
    };
    struct Avatar_wait {
        engine::Ref<engine::Image> img;
        std::string key;
    };
    struct Avatar {
        engine::SpritePtr picture;
        std::vector<Avatar_wait> waiting;
        bool failed = false;
    };
    engine::Ref<engine::Object> make_row(int k, bool on_top);
    void show_avatar(engine::Image& img, const Player& p);
    void avatar_arrived(const std::string& url, std::shared_ptr<const engine::ImageRGBA> image);

    std::deque<Shown> shown_;
    std::unordered_map<std::string, Avatar> avatars_;
    engine::Padding base_padding_;
    bool is_measured_ = false;
    float row_height_ = 0;
    int first_ = -1, last_ = -2;
};

class Tavrik_game : public engine::Component {
  public:
    // ---- Background music ----
    engine::SpritePtr icon_list_music_game;
    engine::SpritePtr icon_pause_music_game;
    engine::SpritePtr icon_play_music_game;
    engine::SpritePtr icon_waiting_music_game;
    // The background-music player, handed over by load_bk_music.
    engine::Ref<engine::AudioSource> sound_bk_game;
    // The preview player of the music box.
    engine::Ref<engine::AudioSource> sound_bk_game_test;
    engine::Ref<Tavrik_Box_Item> box_setting_item_bkmusic;
    engine::Ref<Tavrik_Box> box_list_music_game;
    std::vector<std::string> list_link_music_bk;
    // The file of the last previewed track, as downloaded.
    std::shared_ptr<const std::string> data_music_temp;
    engine::Ref<Tavrik_Box_Item> item_bk_music_play;
    std::string id_select_play_bk_music;
    std::string id_buy_bk_music_temp;
    std::int32_t index_buy_music_link_temp = -1;

    // The chosen track in the data folder.
    static constexpr const char* file_bk_music = "music_bk";
    // The catalogue shows at most this many tracks.
    static constexpr int kMusicListLimit = 20;
    engine::SpritePtr icon_top_player;
    // Carries a Tavrik_Item_top_player and, on its root, the row's background image.
    engine::Template item_top_player_prefab;
    // Badges of the best rows: picture k goes on the row at position k.
    std::vector<engine::SpritePtr> icon_rank_player;
    std::string s_data_offline_rank_player;
    std::int32_t index_edit_rank = -1;
    std::int32_t rank_scores_temp = 0;
    std::int32_t rank_type_temp = 0;
    // ---- Gamepads ----
    // The gamepad window, carrying a Tavrik_Gamepad on its root.
    engine::Template obj_gamepad_prefab;
    // Gamepads in creation order; only with a control type other than None.
    std::vector<engine::Ref<Tavrik_Gamepad>> list_gamepad;
    // Told after each detection pass whether any controller is connected.
    std::function<void(bool)> act_handle_detection;
    // Seconds between two looks at the connected controllers.
    static constexpr float kDetectionPeriod = 2.5f;

    // A new gamepad window under "Canvas" with its stored mapping, panel hidden.
    Tavrik_Gamepad* create_gamepad(const std::string& s_id_gamepad);
    const std::vector<engine::Ref<Tavrik_Gamepad>>& get_list_gamepad() const {
        return list_gamepad;
    }
    void set_act_handle_detection(std::function<void(bool)> act) {
        act_handle_detection = std::move(act);
    }
    // The open ranking, closed before another one opens.
    engine::Ref<Tavrik_Box> box_top_player;

    static constexpr const char* key_offline_rank = "s_data_offline_rank_player";
    // The largest answer kept as the stored copy.
    static constexpr std::size_t kMaxOfflineRankBytes = std::size_t{4} << 20;
    // Answers larger than this are read on the platform's worker.
    static constexpr std::size_t kReadOnWorkerBytes = std::size_t{64} << 10;
    // A report that keeps losing the race against other devices reads again
    // at most this many times.
    static constexpr int kRankWriteRetries = 8;

    void Load_tavrik_game();
    // Reward handler of the background music.
    void OnRewardedSuccess();
    // Makes `audio_bk_music` the background player and starts the music while
    // sound is on: the chosen track when there is one, else its own.
    void load_bk_music(engine::AudioSource& audio_bk_music);
    void show_list_music_game(Tavrik_Box_Item& item_setting);
    // Deletes the chosen track and stops the background player, which
    // takes its own music back: the deleted track never plays again.
    void delete_bk_music();
    engine::AudioSource* get_audio_source_bk() const { return sound_bk_game.get(); }
    // The rows' buttons: preview, choose, earn with a rewarded advertisement.
    void play_item_music_background_game(Tavrik_Box_Item& item_muic_bk, std::int32_t index_links,
                                         const std::string& id_music_bk);
    void act_change_bk_music_game(const std::string& id_change_bk_music,
                                  std::int32_t index_link_bk_music);
    void act_watch_ads_to_music_bk(const std::string& id_bk_music, std::int32_t index_link);
    // The catalogue's answer shown as the music box; none when it holds no track.
    Tavrik_Box* show_list_music_from_data(const std::string& s_data);

    // ---- Ranking ----
    void Show_List_Top_player();
    void update_scores_player(std::int32_t scores, std::int32_t type);
    void Test_update_scores_player();
    // A query answer shown as the ranking box; none when it holds no ranking.
    Tavrik_Box* show_list_top_player(const std::string& s_data);
    // The players of an answer (read_top_players) shown as the ranking box.
    Tavrik_Box* show_top_players(std::optional<std::vector<Tavrik_top_player>> players);
    void Act_get_top_player_done(const std::string& s_data);
    void Act_get_top_player_fail(const std::string& s_error);

    // ---- Console navigation ----
    // Position of the selected control in the navigation list.
    std::int32_t index_gampad_item = 0;
    // The top window's controls in navigation order that can be pressed now;
    // none until one is handed over.
    std::vector<engine::Ref<engine::Object>> list_obj_gamapad_console;
    // Scrolled to keep the selection visible.
    engine::Ref<engine::ScrollRect> scrollRect_gamepad_console;
    engine::Color32 color_sel_item_btn_gamepad{255, 255, 255, 255};
    // Controls that are neither buttons nor input fields.
    engine::Color32 color_nomal_item_btn_gamepad{255, 255, 255, 255};
    bool is_user_gampad_for_console = true;

    // The active controls of `objs`, in order; navigation on, no scroll
    // list, the first one selected.
    void set_list_button_gamepad_console(const std::vector<engine::Ref<engine::Object>>& objs);
    // As above, with the selection colour from the hub's
    // get_color_highlight_blur(fade_color_sel).
    void set_list_button_gamepad_console(const std::vector<engine::Ref<engine::Object>>& objs,
                                         std::int32_t fade_color_sel);
    // As above with a fade of 100, then `sr` as the scroll list.
    void set_list_button_gamepad_console(const std::vector<engine::Ref<engine::Object>>& objs,
                                         engine::ScrollRect* sr);
    void set_scrollRect_gamepad_consoles(engine::ScrollRect* sr);
    // The same window's controls again after it changed (rows added): as a
    // hand-over, but the selection stays on its control while that can be
    // pressed, and `sr` (when given) is the scroll list.
    void refresh_list_button_gamepad_console(const std::vector<engine::Ref<engine::Object>>& objs,
                                             engine::ScrollRect* sr);
    void clear_button_gamepad_console();
    void set_enable_gamepad_console(bool is_user_console);
    bool get_status_gamepad_console() const { return is_user_gampad_for_console; }
    void set_color_emp_gamepad_nomal(engine::Color32 color_set);
    void set_color_emp_gamepad_select(engine::Color32 color_set);
    void set_index_button_gamepad_console(std::int32_t index_sel);
    void gamepad_keydown_up_console();
    void gamepad_keydown_down_console();
    void gamepad_keydown_enter_console();
    // Moves the selection off a control that was hidden or disabled.
    void update(float dt) override;

  private:
    void load_gamepads();
    engine::Task detection_gamepad();
    engine::TaskId detection_task_ = 0;

    // Every control handed over, shown or not, in navigation order; the
    // navigation list is read from it again before each step, so a control
    // shown or hidden since joins or leaves the walk.
    std::vector<engine::Ref<engine::Object>> list_obj_handed_gamepad_console_;
    // The control the selection stands on.
    engine::Ref<engine::Object> obj_selected_gamepad_console_;
    // Moved since the hand-over, by a key or by a caller.
    bool is_walked_gamepad_console_ = false;
    // The navigation list again: the handed controls that are shown,
    // enabled and interactable.
    void refresh_gamepad_console();
    // Reads the list again; true when the keys have work.
    bool is_console_ready();
    void rest_color_gamepad_console();
    void mark_selected_gamepad_console();
    // The colour each button's or input field's face had when it was handed
    // over: faces here carry their colour in the image, which the state
    // colours only tint, so that is the look the selection gives back.
    // Kept across hand-overs, so a face is learnt before it is ever selected.
    std::vector<std::pair<engine::Ref<engine::Object>, engine::Color>> face_color_gamepad_console_;
    void move_gamepad_console(std::int32_t step);
    void scroll_to_selected_gamepad_console();
    engine::Task accept_gamepad_console(engine::Ref<engine::Object> obj);
    void act_close_list_music();
    void write_bk_music(const std::string& bytes);
    void rest_music_row();
    // The track's playable clip from its file.
    static engine::AudioClipPtr music_clip(std::string name,
                                           std::shared_ptr<const std::string> bytes);
    // The chosen track as the background player holds it, and the player's
    // own music from before it, which comes back when the track is deleted.
    engine::AudioClipPtr clip_bk_music_chosen_;
    engine::AudioClipPtr clip_bk_music_own_;
    bool loop_bk_music_own_ = true;

    Tavrik* hub() const { return get_component<Tavrik>(); }
    void send_rank_report();
    // Puts the player's entry into the read record; false writes nothing.
    bool put_rank_entry(engine::Json& record);
    void Act_update_scores_fail(const std::string& s_error);
    void Act_update_scores_write_fail(const std::string& s_error);
    void end_rank_report();
    void load_offline_copy();
    // Reads the answer on the platform's worker, then shows it.
    engine::Task read_and_show_top_players(std::string s_data);

    // One report at a time: a score that arrives meanwhile is sent by
    // another round once this one ends.
    // A read of this run succeeded: the stored copy is no longer wanted.
    bool is_rank_read_done_ = false;
    bool is_rank_report_running_ = false;
    bool is_rank_report_again_ = false;
    // The loading windows of the ranking's read and of the music list's query.
    engine::Ref<Tavrik_Window_Loading> loading_rank_;
    engine::Ref<Tavrik_Window_Loading> loading_music_;
};
