// Background music of Tavrik_game: the "audio" catalogue in a music box,
// previews, choosing or earning a track, and the chosen track kept as the
// file "music_bk" in the data folder, played at every start.
#include <memory>
#include <string>
#include <utility>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_ads.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_tool.hpp"
#include "engine/platform.hpp"

namespace {

constexpr const char* kCollectionAudio = "audio";
// The reward of an advertisement asked for by the music box is for it alone.
constexpr const char* kRequester = "music";

std::string field_text(const engine::Json& obj, const char* key) {
    if (!obj.is_object()) return {};
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A track address on the document server itself ("/music/...") made whole.
std::string track_url(const Tavrik& hub, const std::string& url) {
    return hub.server ? hub.server->full_url(url) : url;
}

}  // namespace

engine::AudioClipPtr Tavrik_game::music_clip(std::string name,
                                             std::shared_ptr<const std::string> bytes) {
    auto clip = std::make_shared<engine::AudioClip>();
    clip->name = std::move(name);
    clip->encoded = std::move(bytes);
    return clip;
}

// ---- The catalogue ----

void Tavrik_game::show_list_music_game(Tavrik_Box_Item& item_setting) {
    Tavrik* h = hub();
    if (!h) return;
    open_own_loading(*h, loading_music_);
    box_setting_item_bkmusic = &item_setting;
    Tavrik_Server* server = h->server.get();
    if (!server) {
        close_own_loading(loading_music_);
        h->log("No document service");
        return;
    }
    StructuredQuery q(kCollectionAudio);
    q.limit = kMusicListLimit;
    const engine::Ref<Tavrik_game> self(this);
    server->Get_doc(
        q.ToJson(),
        [self](const std::string& s_data) {
            if (!self) return;
            close_own_loading(self->loading_music_);
            self->show_list_music_from_data(s_data);
        },
        [self](const std::string& s_error) {
            if (!self) return;
            close_own_loading(self->loading_music_);
            if (Tavrik* hh = self->hub()) hh->log(s_error);
        });
}

Tavrik_Box* Tavrik_game::show_list_music_from_data(const std::string& s_data) {
    Tavrik* h = hub();
    if (!h) return nullptr;
    const Fire_Collection tracks(s_data);
    const std::string title = h->get_lang_text("bk_music_title", "Background music games");
    if (tracks.fire_document.empty()) {
        h->show_msg(title, h->get_lang_text("bk_music_none", "There are no songs in the list"));
        return nullptr;
    }
    h->log("show_list_music_game from server..." + std::to_string(tracks.fire_document.size()));
    // Closed first: its close step plays the background music again, which
    // previews would play over.
    if (auto* open = box_list_music_game.get()) open->close();
    box_list_music_game.reset();
    if (sound_bk_game) sound_bk_game->stop();

    Tavrik_Box* box = h->Create_Box(title);
    if (!box) return nullptr;
    box->object().name = "Box Music";
    box->set_icon(icon_list_music_game);
    box_list_music_game = box;
    const engine::Ref<Tavrik_game> self(this);
    box->set_act_before_closing([self] {
        if (self) self->act_close_list_music();
    });
    list_link_music_bk.clear();
    item_bk_music_play.reset();
    id_select_play_bk_music.clear();
    id_buy_bk_music_temp.clear();
    index_buy_music_link_temp = -1;

    const bool ads_offered = h->os_app != OS::Window && (!h->id_ads_Rewarded_android.empty() ||
                                                         !h->id_ads_Rewarded_ios.empty());
    const std::string s_free = h->get_lang_text("bk_music_free", "Free");
    for (std::size_t n = 0; n < tracks.fire_document.size(); ++n) {
        const Fire_Document& doc = tracks.fire_document[n];
        const engine::Json data = doc.Get_IDictionary();
        const std::string id = doc.Get_id();
        const auto i = static_cast<std::int32_t>(n);
        Tavrik_Box_Item* item = box->create_item("item_bk_music_" + std::to_string(n));
        list_link_music_bk.push_back(field_text(data, "mp3"));
        if (!item) continue;
        item->set_icon(icon_list_music_game);
        item->set_title(field_text(data, "name"));
        const engine::Ref<Tavrik_Box_Item> row(item);
        if (Tavrik_Box_Btn_Item* play = item->create_item()) {
            play->object().name = "btn_play";
            play->set_icon(icon_play_music_game);
            play->set_color(h->color_highlight);
            play->set_act([self, row, i, id] {
                if (self && row) self->play_item_music_background_game(*row, i, id);
            });
        }
        item->set_tip(s_free);
        item->set_act([self, i, id] {
            if (self) self->act_change_bk_music_game(id, i);
        });
        if (field_text(data, "buy") != "0" && ads_offered) {
            if (Tavrik_Box_Btn_Item* ads = item->create_item()) {
                ads->object().name = "btn_ads";
                ads->set_icon(h->icon_tavrik_ads);
                ads->set_color(h->color_highlight);
                ads->set_act([self, i, id] {
                    if (self) self->act_watch_ads_to_music_bk(id, i);
                });
            }
        }
    }
    box->update_color_table_row();
    box->update_gamepad_cosonle_control();
    return box;
}

void Tavrik_game::act_close_list_music() {
    id_buy_bk_music_temp.clear();
    index_buy_music_link_temp = -1;
    if (sound_bk_game_test) sound_bk_game_test->stop();
    Tavrik* h = hub();
    if (h && h->is_sound && sound_bk_game) sound_bk_game->play();
}

// ---- Previews ----

void Tavrik_game::rest_music_row() {
    if (item_bk_music_play) item_bk_music_play->set_icon(icon_list_music_game);
}

void Tavrik_game::play_item_music_background_game(Tavrik_Box_Item& item_muic_bk,
                                                  std::int32_t index_links,
                                                  const std::string& id_music_bk) {
    Tavrik* h = hub();
    if (!h) return;
    if (!id_select_play_bk_music.empty() && id_music_bk == id_select_play_bk_music) {
        // A second press ends the preview.
        if (sound_bk_game_test) sound_bk_game_test->stop();
        item_muic_bk.set_icon(icon_list_music_game);
        id_select_play_bk_music.clear();
        return;
    }
    if (item_bk_music_play) {
        if (sound_bk_game_test) sound_bk_game_test->stop();
        rest_music_row();
    }
    if (index_links < 0 || static_cast<std::size_t>(index_links) >= list_link_music_bk.size()) {
        return;
    }
    item_bk_music_play = &item_muic_bk;
    id_select_play_bk_music = id_music_bk;
    h->log("id_select_play_bk_music:" + id_music_bk);
    item_muic_bk.set_icon(icon_waiting_music_game);
    const engine::Ref<Tavrik_game> self(this);
    const engine::Ref<Tavrik_Box_Item> row(&item_muic_bk);
    // The loading window closes before either callback runs, so its cancel
    // step also comes first when the download succeeds; a cancelled or
    // failed preview is no longer the one being previewed.
    auto at_rest = [self, row, id_music_bk] {
        if (!self) return;
        if (row) row->set_icon(self->icon_list_music_game);
        if (self->id_select_play_bk_music == id_music_bk) self->id_select_play_bk_music.clear();
    };
    Tavrik_Window_Loading* win = h->get_mp3(
        track_url(*h, list_link_music_bk[static_cast<std::size_t>(index_links)]),
        [self, row, id_music_bk](const engine::HttpExchangePtr& req) {
            if (!self || !row) return;
            self->id_select_play_bk_music = id_music_bk;
            row->set_icon(self->icon_pause_music_game);
            self->data_music_temp = std::make_shared<const std::string>(req->bytes());
            if (engine::AudioSource* test = self->sound_bk_game_test.get()) {
                test->clip = music_clip("music_preview_" + id_music_bk, self->data_music_temp);
                test->play();
            }
        },
        [at_rest](const std::string&) { at_rest(); });
    if (win) win->set_act_cancel_session(at_rest);
}

// ---- Choosing ----

void Tavrik_game::act_change_bk_music_game(const std::string& id_change_bk_music,
                                           std::int32_t index_link_bk_music) {
    Tavrik* h = hub();
    if (!h) return;
    if (!id_change_bk_music.empty() && id_change_bk_music == id_select_play_bk_music &&
        data_music_temp) {
        write_bk_music(*data_music_temp);
        return;
    }
    if (index_link_bk_music < 0 ||
        static_cast<std::size_t>(index_link_bk_music) >= list_link_music_bk.size()) {
        return;
    }
    const engine::Ref<Tavrik_game> self(this);
    h->get_mp3(
        track_url(*h, list_link_music_bk[static_cast<std::size_t>(index_link_bk_music)]),
        [self](const engine::HttpExchangePtr& req) {
            if (self) self->write_bk_music(req->bytes());
        },
        nullptr);
}

void Tavrik_game::write_bk_music(const std::string& bytes) {
    Tavrik* h = hub();
    if (!h) return;
    // An empty answer is no track: the earlier one stays.
    const Tavrik_tool* tool = h->get_tool();
    if (bytes.empty() || !tool || !tool->save_file(file_bk_music, bytes)) {
        h->log("The background music could not be kept");
        return;
    }
    if (sound_bk_game_test) sound_bk_game_test->stop();
    id_select_play_bk_music.clear();
    if (sound_bk_game) load_bk_music(*sound_bk_game);
    if (box_setting_item_bkmusic) box_setting_item_bkmusic->set_change_status(true);
    if (auto* box = box_list_music_game.get()) box->close();
    box_list_music_game.reset();
}

// ---- Earning with an advertisement ----

void Tavrik_game::act_watch_ads_to_music_bk(const std::string& id_bk_music,
                                            std::int32_t index_link) {
    // Marked before asking: a request that cannot be served ends at once
    // and must find the mark to clear it.
    id_buy_bk_music_temp = id_bk_music;
    index_buy_music_link_temp = index_link;
    Tavrik* h = hub();
    if (!h || !h->ads) {
        id_buy_bk_music_temp.clear();
        index_buy_music_link_temp = -1;
        return;
    }
    const engine::Ref<Tavrik_game> self(this);
    h->ads->show_ads_Rewarded(kRequester, [self] {
        if (!self) return;
        self->id_buy_bk_music_temp.clear();
        self->index_buy_music_link_temp = -1;
    });
}

void Tavrik_game::OnRewardedSuccess() {
    if (id_buy_bk_music_temp.empty()) return;
    Tavrik* h = hub();
    if (!h) return;
    if (h->ads && !h->ads->is_reward_for(kRequester)) return;
    const std::string id = std::exchange(id_buy_bk_music_temp, std::string());
    const std::int32_t index = std::exchange(index_buy_music_link_temp, -1);
    act_change_bk_music_game(id, index);
    h->show_msg(
        h->get_lang_text("shop", "Shop"),
        h->get_lang_text("bk_music_reward", "You have received the background music reward!"),
        Msg_Icon::Success);
}

// ---- The background player ----

void Tavrik_game::load_bk_music(engine::AudioSource& audio_bk_music) {
    sound_bk_game = &audio_bk_music;
    Tavrik* h = hub();
    const bool sound_on = h && h->is_sound;
    const Tavrik_tool* tool = h ? h->get_tool() : nullptr;
    if (tool && tool->check_file_exist(file_bk_music)) {
        // Read through the data folder, never as a "file://" address: the
        // HTTP client takes none, and the name must stay inside the folder.
        std::optional<std::string> bytes =
            tool->load_file(file_bk_music, engine::kHttpMaxDownloadBytes);
        if (bytes && !bytes->empty()) {
            if (!audio_bk_music.clip || audio_bk_music.clip != clip_bk_music_chosen_) {
                clip_bk_music_own_ = audio_bk_music.clip;
                loop_bk_music_own_ = audio_bk_music.loop;
            }
            clip_bk_music_chosen_ =
                music_clip(file_bk_music, std::make_shared<const std::string>(std::move(*bytes)));
            audio_bk_music.clip = clip_bk_music_chosen_;
            audio_bk_music.loop = true;
            // The sound switch holds for the chosen track too.
            if (sound_on) {
                audio_bk_music.play();
            } else {
                audio_bk_music.stop();
            }
        }
        return;
    }
    if (!audio_bk_music.clip) return;
    if (sound_on) {
        audio_bk_music.play();
    } else {
        audio_bk_music.stop();
    }
}

void Tavrik_game::delete_bk_music() {
    Tavrik* h = hub();
    const Tavrik_tool* tool = h ? h->get_tool() : nullptr;
    if (tool && tool->check_file_exist(file_bk_music)) tool->delete_file(file_bk_music);
    engine::AudioSource* player = sound_bk_game.get();
    if (!player) return;
    player->stop();
    // Whatever starts the player next (the settings box closing, the sound
    // switch) plays its own music, as the next start would.
    if (player->clip && player->clip == clip_bk_music_chosen_) {
        player->clip = clip_bk_music_own_;
        player->loop = loop_bk_music_own_;
    }
    clip_bk_music_chosen_.reset();
}
