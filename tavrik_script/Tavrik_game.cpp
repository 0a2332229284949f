#include "Tavrik_game.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

#include "Tavrik_Box.hpp"
#include "Tavrik_Item_top_player.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_tool.hpp"
#include "engine/platform.hpp"

namespace {

constexpr const char* kCollectionApp = "app";
constexpr const char* kFieldRank = "rank";

const std::string& text_in(const engine::Json& obj, const char* key) {
    static const std::string none;
    if (!obj.is_object()) return none;
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get_ref<const std::string&>() : none;
}

const engine::Json& map_in(const engine::Json& obj, const char* key) {
    static const engine::Json none = engine::Json::object();
    if (!obj.is_object()) return none;
    const auto it = obj.find(key);
    return it != obj.end() && it->is_object() ? *it : none;
}

}  // namespace

engine::Json Tavrik_rank_data::to_IDictionary() const {
    engine::Json entry = engine::Json::object();
    entry["user"] = user.to_IDictionary();
    entry["type"] = type;
    entry["scores"] = scores;
    entry["date"] = date;
    return entry;
}

namespace {

std::optional<std::int32_t> score_of_text(const std::string& s) {
    if (s.empty()) return std::nullopt;
    std::int32_t value = 0;
    const char* end = s.data() + s.size();
    const auto [at, ec] = std::from_chars(s.data(), end, value);
    if (ec != std::errc() || at != end) return std::nullopt;
    return value;
}

struct Score_key {
    std::int32_t score;
    bool numeric;
    std::size_t index;
};

// Best first; equal scores keep their order, entries without a numeric score follow.
std::vector<std::size_t> order_keys(std::vector<Score_key> keys) {
    std::stable_sort(keys.begin(), keys.end(), [](const Score_key& a, const Score_key& b) {
        if (a.numeric != b.numeric) return a.numeric;
        return a.numeric && a.score > b.score;
    });
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (const Score_key& k : keys) order.push_back(k.index);
    return order;
}

std::vector<std::size_t> order_by_score(const std::vector<std::optional<std::int32_t>>& scores) {
    std::vector<Score_key> keys;
    keys.reserve(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i) {
        keys.push_back({scores[i].value_or(0), scores[i].has_value(), i});
    }
    return order_keys(std::move(keys));
}

}  // namespace

std::optional<std::int32_t> rank_score_of(const engine::Json& entry) {
    return score_of_text(text_in(entry, "scores"));
}

std::vector<std::size_t> rank_order(const engine::Json& rank) {
    std::vector<Score_key> keys;
    if (!rank.is_array()) return {};
    keys.reserve(rank.size());
    for (std::size_t i = 0; i < rank.size(); ++i) {
        if (!rank[i].is_object()) continue;
        const auto score = rank_score_of(rank[i]);
        keys.push_back({score.value_or(0), score.has_value(), i});
    }
    return order_keys(std::move(keys));
}

namespace {

// What the ranking's answer holds, read event by event: the path from the answer's root to
// the value at hand, and the players of the first document's "rank".
class Top_player_reader {
  public:
    using string_t = engine::Json::string_t;
    std::vector<Tavrik_top_player> players;
    bool has_rank = false;

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(std::int64_t) { return value(); }
    bool number_unsigned(std::uint64_t) { return value(); }
    bool number_float(double, const string_t&) { return value(); }
    bool binary(engine::Json::binary_t&) { return value(); }
    bool string(string_t& s) {
        value();
        if (!in_entry_) return true;
        if (path_.size() == kScores.size() && at(kScores)) {
            entry_.scores = std::move(s);
        } else if (path_.size() == kUserField.size() + 1 && at_user_field()) {
            const std::string& field = path_[kUserField.size() - 1].key;
            if (field == "id") entry_.id = std::move(s);
            if (field == "name") entry_.name = std::move(s);
            if (field == "avatar") entry_.avatar = std::move(s);
            if (field == "lang") entry_.lang = std::move(s);
        }
        return true;
    }
    bool start_object(std::size_t) {
        value();
        if (path_.size() >= static_cast<std::size_t>(engine::kJsonMaxDepth)) return false;
        if (document_ < 0 && path_.size() == 2 && path_[0].array && !path_[1].array &&
            path_[1].key == "document") {
            document_ = path_[0].index;
        } else if (at(kArray) && path_.size() == kArray.size()) {
            has_rank = true;
        } else if (at(kEntries) && path_.size() == kEntries.size()) {
            in_entry_ = true;
            is_map_ = false;
            entry_ = {};
        } else if (in_entry_ && path_.size() == kEntries.size() + 1 &&
                   path_.back().key == "mapValue") {
            is_map_ = true;
        }
        path_.push_back({false, {}, -1});
        return true;
    }
    bool key(string_t& k) {
        path_.back().key = std::move(k);
        return true;
    }
    bool end_object() {
        path_.pop_back();
        if (in_entry_ && path_.size() == kEntries.size()) {
            // An entry that is no map is no player, as the dictionary would have it.
            if (is_map_) players.push_back(std::move(entry_));
            in_entry_ = false;
        }
        return true;
    }
    bool start_array(std::size_t) {
        value();
        if (path_.size() >= static_cast<std::size_t>(engine::kJsonMaxDepth)) return false;
        path_.push_back({true, {}, -1});
        return true;
    }
    bool end_array() {
        path_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    struct Level {
        bool array;
        std::string key;  // of an object: the member at hand
        long index;       // of an array: the element at hand
    };
    static constexpr std::array<const char*, 7> kEntries = {
        "[]", "document", "fields", "rank", "arrayValue", "values", "[]"};
    static constexpr std::array<const char*, 5> kArray = {"[]", "document", "fields", "rank",
                                                          "arrayValue"};
    static constexpr std::array<const char*, 11> kScores = {
        "[]", "document", "fields", "rank",   "arrayValue", "values",
        "[]", "mapValue", "fields", "scores", "stringValue"};
    // Then the field's name and "stringValue".
    static constexpr std::array<const char*, 13> kUserField = {
        "[]",       "document", "fields", "rank",     "arrayValue", "values", "[]",
        "mapValue", "fields",   "user",   "mapValue", "fields",     ""};

    // An element begins in the array at hand.
    bool value() {
        if (!path_.empty() && path_.back().array) ++path_.back().index;
        return true;
    }
    // Whether the path begins with `pattern` ("" matches any member), inside the first
    // document.
    template <std::size_t N>
    bool at(const std::array<const char*, N>& pattern) const {
        if (path_.size() < N || document_ < 0 || path_[0].index != document_) return false;
        for (std::size_t i = 0; i < N; ++i) {
            const std::string_view want = pattern[i];
            if (want == "[]") {
                if (!path_[i].array) return false;
            } else if (path_[i].array || (!want.empty() && path_[i].key != want)) {
                return false;
            }
        }
        return true;
    }
    bool at_user_field() const { return at(kUserField) && path_.back().key == "stringValue"; }

    std::vector<Level> path_;
    long document_ = -1;
    bool in_entry_ = false;
    bool is_map_ = false;
    Tavrik_top_player entry_;
};

}  // namespace

std::optional<std::vector<Tavrik_top_player>> read_top_players(std::string_view s_data) {
    Top_player_reader reader;
    bool ok = false;
    try {
        ok = engine::Json::sax_parse(s_data, &reader);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok || !reader.has_rank) return std::nullopt;
    std::vector<std::optional<std::int32_t>> scores;
    scores.reserve(reader.players.size());
    for (const Tavrik_top_player& p : reader.players) scores.push_back(score_of_text(p.scores));
    std::vector<Tavrik_top_player> sorted;
    sorted.reserve(reader.players.size());
    for (const std::size_t i : order_by_score(scores))
        sorted.push_back(std::move(reader.players[i]));
    return sorted;
}

std::string rank_query(std::string_view app_id) {
    StructuredQuery q(kCollectionApp);
    q.Add_where("name_en", Query_OP::EQUAL, app_id);
    q.Add_select(kFieldRank);
    q.limit = 1;
    return q.ToJson();
}

void Tavrik_game::Load_tavrik_game() {
    if (Tavrik* h = hub()) color_sel_item_btn_gamepad = h->get_color_highlight_blur(100);
    color_nomal_item_btn_gamepad = {255, 255, 255, 255};
    index_edit_rank = -1;
    is_rank_report_running_ = false;
    is_rank_report_again_ = false;
    // Online, the copy stays empty until this run's first answer. The hub
    // checks the connection after its services start, so here its last
    // answer counts (asking the device again would run ahead of the
    // connection watch); a read that fails while the hub knows it is offline
    // looks for the copy again.
    s_data_offline_rank_player.clear();
    is_rank_read_done_ = false;
    load_offline_copy();
    load_gamepads();
}

void Tavrik_game::load_offline_copy() {
    Tavrik* h = hub();
    const engine::Prefs* prefs = platform().prefs;
    if (h && prefs && !h->is_online() && !is_rank_read_done_) {
        s_data_offline_rank_player = prefs->get_string(key_offline_rank, "");
    }
}

// ---- Reading the ranking ----

void Tavrik_game::Show_List_Top_player() {
    Tavrik* h = hub();
    if (!h) return;
    open_own_loading(*h, loading_rank_);
    Tavrik_Server* server = h->server.get();
    if (!server) {
        Act_get_top_player_fail("No document service");
        return;
    }
    const engine::Ref<Tavrik_game> self(this);
    server->Get_doc(
        rank_query(h->Dezezozaviv_AppId),
        [self](const std::string& s_data) {
            if (self) self->Act_get_top_player_done(s_data);
        },
        [self](const std::string& s_error) {
            if (self) self->Act_get_top_player_fail(s_error);
        });
}

void Tavrik_game::Act_get_top_player_done(const std::string& s_data) {
    is_rank_read_done_ = true;
    s_data_offline_rank_player = s_data;
    // The app's record is one document of at most 1 MiB, some 3 MB as the service writes it:
    // a larger answer is shown but not kept, as writing it would hold the frame.
    engine::Prefs* prefs = platform().prefs;
    if (prefs && s_data.size() <= kMaxOfflineRankBytes) prefs->set_string(key_offline_rank, s_data);
    start_task(read_and_show_top_players(s_data));
}

engine::Task Tavrik_game::read_and_show_top_players(std::string s_data) {
    // Thousands of players take longer to read than a frame lasts: on the worker. A small
    // answer is read at once, without waiting a frame for it.
    auto players = std::make_shared<std::optional<std::vector<Tavrik_top_player>>>();
    engine::Worker* worker = platform().worker;
    if (worker && s_data.size() > kReadOnWorkerBytes) {
        engine::WorkPtr work =
            worker->run([players, text = std::move(s_data)] { *players = read_top_players(text); });
        co_await engine::wait_work(std::move(work));
    } else {
        *players = read_top_players(s_data);
    }
    show_top_players(std::move(*players));
}

void Tavrik_game::Act_get_top_player_fail(const std::string& s_error) {
    Tavrik* h = hub();
    if (!h) return;
    close_own_loading(loading_rank_);
    h->log("Player rankings: " + s_error);
    if (s_data_offline_rank_player.empty()) load_offline_copy();
    if (!s_data_offline_rank_player.empty()) {
        start_task(read_and_show_top_players(s_data_offline_rank_player));
    }
}

Tavrik_Box* Tavrik_game::show_list_top_player(const std::string& s_data) {
    return show_top_players(read_top_players(s_data));
}

Tavrik_Box* Tavrik_game::show_top_players(std::optional<std::vector<Tavrik_top_player>> players) {
    Tavrik* h = hub();
    if (!h) return nullptr;
    close_own_loading(loading_rank_);
    const std::string title = h->get_lang_text("top_player", "Player rankings");
    if (!players) {
        h->show_msg(title, h->get_lang_text("no_top_player", "There are no ranks in the list"));
        return nullptr;
    }

    if (box_top_player) box_top_player->close();
    Tavrik_Box* box = h->Create_Box();
    if (!box) return nullptr;
    box->object().name = "box_top_player";
    box_top_player = box;
    box->set_icon(icon_top_player);
    box->set_title(title);

    auto& rows = box->object().add_component<Tavrik_top_player_rows>();
    rows.game = this;
    rows.box = box;
    rows.row_prefab = item_top_player_prefab;
    rows.badges = icon_rank_player;
    rows.me = h->user ? h->user->s_id_user_login : std::string();
    rows.highlight = engine::to_color(h->get_color_highlight_blur(100));
    const Tavrik_User* users = h->user.get();
    for (Tavrik_top_player& p : *players) {
        if (users) p.avatar = users->full_url(p.avatar);
    }
    rows.players = std::move(*players);
    rows.show_rows();
    if (h->type_app == TypeApp::Game) box->update_gamepad_cosonle_control();
    return box;
}

// ---- The ranking's rows ----

void Tavrik_top_player_rows::update(float) {
    show_rows();
}

void Tavrik_top_player_rows::show_rows() {
    Tavrik_Box* b = box.get();
    engine::Object* content = b ? b->area_all_item.get() : nullptr;
    if (!content || !row_prefab) return;
    auto* layout = content->get_component<engine::LayoutGroup>();
    if (!layout) return;
    if (!is_measured_) {
        base_padding_ = layout->padding;
        is_measured_ = true;
    }
    const int n = static_cast<int>(players.size());
    // Rows are as tall as their template; the first one made tells.
    if (row_height_ <= 0 && !shown_.empty() && shown_.front().obj) {
        row_height_ = shown_.front().obj->rect.size_delta.y;
    }
    int first = 0, last = std::min(n, kFirstRows) - 1;
    const engine::ScrollRect* scroll = b->UI ? b->UI->scrollRect.get() : nullptr;
    if (row_height_ > 0 && scroll) {
        const float pitch = row_height_ + layout->spacing;
        const float view = scroll->object().world_rect().h;
        const float total = base_padding_.top + base_padding_.bottom + n * pitch - layout->spacing;
        const float top =
            (1.0f - scroll->vertical_normalized_position()) * std::max(0.0f, total - view) -
            base_padding_.top;
        first = std::clamp(static_cast<int>(std::floor(top / pitch)) - kSpareRows, 0,
                           std::max(0, n - 1));
        last = std::clamp(static_cast<int>(std::ceil((top + view) / pitch)) + kSpareRows, first,
                          n - 1);
    }
    if (n == 0) last = -1;
    if (first == first_ && last == last_) return;
    // Rows that left the view go; those that came into it are made, in order.
    while (!shown_.empty() && (shown_.front().index < first || shown_.front().index > last)) {
        if (shown_.front().obj) shown_.front().obj->destroy();
        shown_.pop_front();
    }
    while (!shown_.empty() && (shown_.back().index > last || shown_.back().index < first)) {
        if (shown_.back().obj) shown_.back().obj->destroy();
        shown_.pop_back();
    }
    if (shown_.empty()) {
        for (int k = first; k <= last; ++k) shown_.push_back({k, make_row(k, false)});
    } else {
        for (int k = shown_.front().index - 1; k >= first; --k) {
            shown_.push_front({k, make_row(k, true)});
        }
        for (int k = shown_.back().index + 1; k <= last; ++k)
            shown_.push_back({k, make_row(k, false)});
    }
    first_ = first;
    last_ = last;
    // The rows not made hold their place, so the list scrolls as if they were there.
    if (row_height_ <= 0 && !shown_.empty() && shown_.front().obj) {
        row_height_ = shown_.front().obj->rect.size_delta.y;
    }
    const float pitch = row_height_ + layout->spacing;
    layout->padding.top = base_padding_.top + static_cast<float>(std::max(0, first)) * pitch;
    layout->padding.bottom =
        base_padding_.bottom + static_cast<float>(std::max(0, n - 1 - last)) * pitch;
}

engine::Ref<engine::Object> Tavrik_top_player_rows::make_row(int k, bool on_top) {
    engine::Object* row = box->add_item(row_prefab);
    if (!row) return {};
    if (on_top) row->set_as_first_sibling();
    auto* item = row->get_component<Tavrik_Item_top_player>();
    if (!item) return row;
    const Player& p = players[static_cast<std::size_t>(k)];
    if (item->txt_user_name) item->txt_user_name->text = p.name;
    if (item->txt_user_scores) item->txt_user_scores->text = p.scores;
    if (item->img_rank) {
        const bool badge = static_cast<std::size_t>(k) < badges.size();
        if (badge) item->img_rank->sprite = badges[static_cast<std::size_t>(k)];
        item->img_rank->object().set_active(badge);
    }
    // Signed out, the own id is empty, and so may be a damaged entry's.
    if (!me.empty() && p.id == me) {
        if (auto* background = row->get_component<engine::Image>()) background->color = highlight;
    }
    if (item->img_user && !p.id.empty()) show_avatar(*item->img_user, p);
    const engine::Ref<Tavrik_game> g = game;
    const std::string id = p.id, lang = p.lang;
    item->set_act_click([g, id, lang] {
        Tavrik* h = g ? g->get_component<Tavrik>() : nullptr;
        if (h && h->user) h->user->show_user_by_id(id, lang);
    });
    return row;
}

void Tavrik_top_player_rows::show_avatar(engine::Image& img, const Player& p) {
    Tavrik* h = game ? game->get_component<Tavrik>() : nullptr;
    const Tavrik_tool* tool = h ? h->get_tool() : nullptr;
    if (!tool) return;
    const std::string key = "avatar_user_" + p.id;
    if (engine::SpritePtr sp = tool->get_picture_to_settings(key)) {
        img.sprite = std::move(sp);
        img.color = engine::Color::white();
        return;
    }
    // An empty address would start nothing and never call back.
    if (p.avatar.empty()) return;
    // One download an address, however many rows show it.
    auto [it, added] = avatars_.try_emplace(p.avatar);
    Avatar& a = it->second;
    if (a.picture) {
        img.sprite = a.picture;
        img.color = engine::Color::white();
        return;
    }
    if (a.failed) return;
    a.waiting.push_back({&img, key});
    if (!added) return;
    const engine::Rect drawn = img.object().world_rect();
    const std::string url = p.avatar;
    const engine::Ref<Tavrik_top_player_rows> self(this);
    auto done = [self, url](std::shared_ptr<const engine::ImageRGBA> image) {
        if (self) self->avatar_arrived(url, std::move(image));
    };
    auto fail = [self, url](const std::string&) {
        if (self) self->avatar_arrived(url, nullptr);
    };
    start_task(tool->download_img_fitted(url, static_cast<int>(std::ceil(drawn.w)),
                                         static_cast<int>(std::ceil(drawn.h)), std::move(done),
                                         std::move(fail)));
}

void Tavrik_top_player_rows::avatar_arrived(const std::string& url,
                                            std::shared_ptr<const engine::ImageRGBA> image) {
    Avatar& a = avatars_[url];
    std::vector<Avatar_wait> waiting = std::move(a.waiting);
    a.waiting.clear();
    // A failed address is not asked again while this ranking is open.
    if (!image) {
        a.failed = true;
        return;
    }
    a.picture = Tavrik_tool::TextureToPicture(image);
    Tavrik* h = game ? game->get_component<Tavrik>() : nullptr;
    const Tavrik_tool* tool = h ? h->get_tool() : nullptr;
    bool stored = false;
    for (const Avatar_wait& w : waiting) {
        // A row scrolled away since is gone, and so is its element.
        if (!w.img) continue;
        w.img->sprite = a.picture;
        w.img->color = engine::Color::white();
        // The next opening shows it from stored settings; one copy is enough for rows that
        // share the address (thousands of players may have the same picture).
        if (tool && !stored) {
            tool->Settings_Save_texture(w.key, *image);
            stored = true;
        }
    }
}

// ---- Reporting a score ----

void Tavrik_game::update_scores_player(std::int32_t scores, std::int32_t type) {
    rank_scores_temp = scores;
    rank_type_temp = type;
    Tavrik* h = hub();
    if (!h || !h->user || h->user->s_id_user_login.empty()) return;
    if (is_rank_report_running_) {
        is_rank_report_again_ = true;
        return;
    }
    send_rank_report();
}

void Tavrik_game::Test_update_scores_player() {
    engine::Device* device = platform().device;
    update_scores_player(device ? device->random_range(0, 20) : 0, 0);
}

void Tavrik_game::send_rank_report() {
    Tavrik* h = hub();
    Tavrik_Server* server = h ? h->server.get() : nullptr;
    is_rank_report_running_ = true;
    if (!server) {
        Act_update_scores_fail("No document service");
        return;
    }
    const engine::Ref<Tavrik_game> self(this);
    Field_Update job;
    job.query = rank_query(h->Dezezozaviv_AppId);
    job.collectionId = kCollectionApp;
    job.fallback_id = h->Dezezozaviv_AppId;
    job.fieldID = kFieldRank;
    job.retries = kRankWriteRetries;
    job.change = [self](const Fire_Document&, engine::Json& record) {
        return self && self->put_rank_entry(record);
    };
    job.act_end = [self](Field_Update_Result result, const std::string& s_error) {
        if (!self) return;
        if (result == Field_Update_Result::Read_Failed) {
            self->Act_update_scores_fail(s_error);
        } else if (result == Field_Update_Result::Write_Failed) {
            self->Act_update_scores_write_fail(s_error);
        } else {
            self->end_rank_report();
        }
    };
    server->Update_Field_Latest(std::move(job));
}

bool Tavrik_game::put_rank_entry(engine::Json& record) {
    // The entry is built from the values of the latest call, so a score
    // reported before this answer needs no round of its own.
    is_rank_report_again_ = false;
    Tavrik* h = hub();
    Tavrik_User* user = h ? h->user.get() : nullptr;
    if (!user || user->s_id_user_login.empty()) return false;
    engine::Json list = engine::Json::array();
    const std::string& me = user->s_id_user_login;
    index_edit_rank = -1;
    if (auto rank = record.find(kFieldRank); rank != record.end()) {
        // Written back, anything but a list of maps would be lost.
        const bool maps_only =
            rank->is_array() && std::all_of(rank->begin(), rank->end(),
                                            [](const engine::Json& e) { return e.is_object(); });
        if (!maps_only) {
            h->log("Player rankings: the stored ranking is damaged and stays as it is");
            return false;
        }
        list = std::move(*rank);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const engine::Json& entry_user = map_in(list[i], "user");
            if (text_in(entry_user, "id") == me) {
                index_edit_rank = static_cast<std::int32_t>(i);
                break;
            }
        }
    }
    engine::Device* device = platform().device;
    const Tavrik_rank_data data{
        {me, user->get_data_user_login("name"), user->get_data_user_login("avatar"),
         user->get_lang_user_login()},
        std::to_string(rank_type_temp),
        std::to_string(rank_scores_temp),
        user_date_text(device ? device->local_time() : engine::LocalTime{})};
    if (index_edit_rank == -1) {
        list.push_back(data.to_IDictionary());
    } else {
        list[static_cast<std::size_t>(index_edit_rank)] = data.to_IDictionary();
    }
    record[kFieldRank] = std::move(list);
    return true;
}

void Tavrik_game::Act_update_scores_fail(const std::string& s_error) {
    if (Tavrik* h = hub()) {
        h->show_msg(h->get_lang_text("top_player", "Player rankings"), s_error, Msg_Icon::Error);
    }
    end_rank_report();
}

void Tavrik_game::Act_update_scores_write_fail(const std::string& s_error) {
    if (Tavrik* h = hub()) h->log("Player rankings: the score was not stored: " + s_error);
    end_rank_report();
}

void Tavrik_game::end_rank_report() {
    is_rank_report_running_ = false;
    if (is_rank_report_again_) {
        is_rank_report_again_ = false;
        update_scores_player(rank_scores_temp, rank_type_temp);
    }
}

// ---- Console navigation ----

namespace {

// The image that shows a control's state: its button's or input field's
// target, else the image on the control itself.
engine::Image* background_of(engine::Object& obj) {
    if (auto* btn = obj.get_component<engine::Button>(); btn && btn->target_image) {
        return btn->target_image.get();
    }
    if (auto* in = obj.get_component<engine::InputField>(); in && in->target_image) {
        return in->target_image.get();
    }
    return obj.get_component<engine::Image>();
}

// A control the walk may stop on: shown, and for a button or an input
// field also enabled and interactable. A selection on anything else shows
// the player nothing, or a control that does nothing.
bool is_walkable(const engine::Object& obj) {
    if (!obj.active_in_hierarchy()) return false;
    if (auto* b = obj.get_component<engine::Button>()) return b->enabled && b->interactable;
    if (auto* in = obj.get_component<engine::InputField>()) return in->enabled && in->interactable;
    return true;
}

}  // namespace

void Tavrik_game::set_list_button_gamepad_console(
    const std::vector<engine::Ref<engine::Object>>& objs) {
    list_obj_handed_gamepad_console_.clear();
    std::erase_if(face_color_gamepad_console_, [](const auto& f) { return !f.first; });
    for (const auto& obj : objs) {
        if (!obj) continue;
        list_obj_handed_gamepad_console_.push_back(obj);
        engine::Image* img = background_of(*obj);
        const bool known =
            std::any_of(face_color_gamepad_console_.begin(), face_color_gamepad_console_.end(),
                        [&](const auto& f) { return f.first.get() == obj.get(); });
        if (img && !known) face_color_gamepad_console_.emplace_back(obj, img->color);
    }
    refresh_gamepad_console();
    is_user_gampad_for_console = true;
    scrollRect_gamepad_console.reset();
    obj_selected_gamepad_console_.reset();
    set_index_button_gamepad_console(0);
    is_walked_gamepad_console_ = false;
}

void Tavrik_game::set_list_button_gamepad_console(
    const std::vector<engine::Ref<engine::Object>>& objs, std::int32_t fade_color_sel) {
    if (Tavrik* h = hub()) color_sel_item_btn_gamepad = h->get_color_highlight_blur(fade_color_sel);
    set_list_button_gamepad_console(objs);
}

void Tavrik_game::set_list_button_gamepad_console(
    const std::vector<engine::Ref<engine::Object>>& objs, engine::ScrollRect* sr) {
    set_list_button_gamepad_console(objs, 100);
    set_scrollRect_gamepad_consoles(sr);
}

void Tavrik_game::refresh_list_button_gamepad_console(
    const std::vector<engine::Ref<engine::Object>>& objs, engine::ScrollRect* sr) {
    // Where the player has not walked yet, the first control again: the
    // window may have had only its close button when it was first handed.
    const engine::Ref<engine::Object> keep =
        is_walked_gamepad_console_ ? obj_selected_gamepad_console_ : engine::Ref<engine::Object>();
    set_list_button_gamepad_console(objs, 100);
    if (sr) set_scrollRect_gamepad_consoles(sr);
    for (std::size_t i = 0; keep && i < list_obj_gamapad_console.size(); ++i) {
        if (list_obj_gamapad_console[i] == keep) {
            set_index_button_gamepad_console(static_cast<std::int32_t>(i));
            break;
        }
    }
}

void Tavrik_game::set_scrollRect_gamepad_consoles(engine::ScrollRect* sr) {
    scrollRect_gamepad_console = engine::Ref<engine::ScrollRect>(sr);
}

void Tavrik_game::clear_button_gamepad_console() {
    list_obj_gamapad_console.clear();
    list_obj_handed_gamepad_console_.clear();
    obj_selected_gamepad_console_.reset();
    scrollRect_gamepad_console.reset();
}

void Tavrik_game::set_enable_gamepad_console(bool is_user_console) {
    is_user_gampad_for_console = is_user_console;
}

void Tavrik_game::set_color_emp_gamepad_nomal(engine::Color32 color_set) {
    color_nomal_item_btn_gamepad = color_set;
}

void Tavrik_game::set_color_emp_gamepad_select(engine::Color32 color_set) {
    color_sel_item_btn_gamepad = color_set;
}

void Tavrik_game::refresh_gamepad_console() {
    // A window destroyed under the navigation takes its controls with it.
    std::erase_if(list_obj_handed_gamepad_console_, [](const auto& obj) { return !obj; });
    list_obj_gamapad_console.clear();
    for (const auto& obj : list_obj_handed_gamepad_console_) {
        if (is_walkable(*obj)) list_obj_gamapad_console.push_back(obj);
    }
    const engine::Object* sel = obj_selected_gamepad_console_.get();
    for (std::size_t i = 0; sel && i < list_obj_gamapad_console.size(); ++i) {
        if (list_obj_gamapad_console[i].get() == sel)
            index_gampad_item = static_cast<std::int32_t>(i);
    }
}

bool Tavrik_game::is_console_ready() {
    refresh_gamepad_console();
    return is_user_gampad_for_console && !list_obj_gamapad_console.empty();
}

void Tavrik_game::rest_color_gamepad_console() {
    if (!is_user_gampad_for_console) return;
    // Every handed control, shown or not: one that was hidden while
    // selected shows its own face when it comes back.
    for (const auto& ref : list_obj_handed_gamepad_console_) {
        if (!ref) continue;
        engine::Image* img = background_of(*ref);
        if (!img) continue;
        const bool has_states =
            ref->get_component<engine::Button>() || ref->get_component<engine::InputField>();
        const auto face =
            std::find_if(face_color_gamepad_console_.begin(), face_color_gamepad_console_.end(),
                         [&](const auto& f) { return f.first.get() == ref.get(); });
        if (has_states && face != face_color_gamepad_console_.end()) {
            img->color = face->second;
        } else {
            img->color = engine::to_color(color_nomal_item_btn_gamepad);
        }
    }
}

void Tavrik_game::mark_selected_gamepad_console() {
    const auto n = static_cast<std::int32_t>(list_obj_gamapad_console.size());
    if (index_gampad_item < 0 || index_gampad_item >= n) return;
    engine::Object& obj = *list_obj_gamapad_console[static_cast<std::size_t>(index_gampad_item)];
    if (engine::Image* img = background_of(obj)) {
        img->color = engine::to_color(color_sel_item_btn_gamepad);
    }
    obj_selected_gamepad_console_ = engine::Ref<engine::Object>(&obj);
    scene().set_selected(&obj);
}

void Tavrik_game::set_index_button_gamepad_console(std::int32_t index_sel) {
    rest_color_gamepad_console();
    refresh_gamepad_console();
    if (list_obj_gamapad_console.empty()) {
        // Nothing to press here (a loading window): nothing shows as selected.
        obj_selected_gamepad_console_.reset();
        scene().set_selected(nullptr);
        return;
    }
    index_gampad_item = index_sel;
    obj_selected_gamepad_console_.reset();
    mark_selected_gamepad_console();
    is_walked_gamepad_console_ = true;
}

void Tavrik_game::move_gamepad_console(std::int32_t step) {
    // Where the selection stands among the handed controls, looked up
    // before the list is read again: it may have just been hidden.
    const engine::Object* sel = obj_selected_gamepad_console_.get();
    const auto& handed = list_obj_handed_gamepad_console_;
    const auto at = std::find_if(handed.begin(), handed.end(),
                                 [&](const auto& o) { return sel && o.get() == sel; });
    if (!is_console_ready()) return;
    rest_color_gamepad_console();
    const auto n = static_cast<std::int32_t>(list_obj_gamapad_console.size());
    if (at != handed.end()) {
        // The next walkable one from there, as the list holds them in order.
        const auto h = static_cast<std::int32_t>(handed.size());
        std::int32_t k = static_cast<std::int32_t>(at - handed.begin());
        for (std::int32_t tries = 0; tries < h; ++tries) {
            k = ((k + step) % h + h) % h;
            const engine::Object* next = handed[static_cast<std::size_t>(k)].get();
            const auto pos =
                std::find_if(list_obj_gamapad_console.begin(), list_obj_gamapad_console.end(),
                             [&](const auto& o) { return o.get() == next; });
            if (pos != list_obj_gamapad_console.end()) {
                index_gampad_item =
                    static_cast<std::int32_t>(pos - list_obj_gamapad_console.begin());
                break;
            }
        }
    } else {
        index_gampad_item += step;
        if (index_gampad_item < 0) index_gampad_item = n - 1;
        if (index_gampad_item >= n) index_gampad_item = 0;
    }
    mark_selected_gamepad_console();
    is_walked_gamepad_console_ = true;
    if (scrollRect_gamepad_console) scroll_to_selected_gamepad_console();
}

void Tavrik_game::update(float) {
    // The selected control went away (hidden, disabled or destroyed): the
    // selection moves on to the next one that can be pressed, or to none.
    engine::Ref<engine::Object>& sel = obj_selected_gamepad_console_;
    if (!is_user_gampad_for_console || !(sel || sel.expired())) return;
    if (sel && is_walkable(*sel)) return;
    if (sel) {
        move_gamepad_console(+1);
    } else if (is_console_ready()) {
        index_gampad_item = std::clamp(
            index_gampad_item, 0, static_cast<std::int32_t>(list_obj_gamapad_console.size()) - 1);
        mark_selected_gamepad_console();
    }
    if (!sel || !is_walkable(*sel)) {
        rest_color_gamepad_console();
        if (!sel || scene().selected() == sel.get()) scene().set_selected(nullptr);
        sel.reset();
    }
}

void Tavrik_game::scroll_to_selected_gamepad_console() {
    engine::ScrollRect* sr = scrollRect_gamepad_console.get();
    engine::Object& view = sr->object();
    engine::Object* content = sr->content.get();
    engine::Object& sel = *list_obj_gamapad_console[static_cast<std::size_t>(index_gampad_item)];
    // A control outside the list (a window's close button) leaves it where it is.
    bool in_list = false;
    for (const engine::Object* o = sel.parent(); o && content && !in_list; o = o->parent()) {
        in_list = o == content;
    }
    if (!in_list) return;
    // Positions as the layout places them at this moment, not as of the last frame.
    engine::write_layout(view);
    engine::Object* fitted = nullptr;
    for (const auto& child : view.children()) {
        for (auto* lg : child->get_components_in_children<engine::LayoutGroup>()) {
            if (lg->fit_content) {
                fitted = &lg->object();
                break;
            }
        }
        if (fitted) break;
    }
    const float a = view.rect.anchor_min.y;
    const float y = sel.rect.anchored_position.y;
    const float i = static_cast<float>(std::max(0, sel.sibling_index()));
    const float n = content ? static_cast<float>(content->child_count()) : 0.0f;
    const float big_h = fitted ? fitted->world_rect().h : 0.0f;
    const float h = sel.world_rect().h;
    // A content no taller than the control has nothing to scroll.
    if (n <= 0 || big_h - h <= 0) {
        sr->set_vertical_normalized_position(1);
        return;
    }
    const float v = 1.0f - ((a - y) + i / n) / (big_h - h);
    sr->set_vertical_normalized_position(std::clamp(v, 0.0f, 1.0f));
}

void Tavrik_game::gamepad_keydown_up_console() {
    move_gamepad_console(-1);
}

void Tavrik_game::gamepad_keydown_down_console() {
    move_gamepad_console(+1);
}

void Tavrik_game::gamepad_keydown_enter_console() {
    if (!is_console_ready()) return;
    // Only the control the player sees selected: one hidden a moment ago
    // is not pressed, nor whatever took its place in the list.
    engine::Object* sel = obj_selected_gamepad_console_.get();
    if (!sel || !is_walkable(*sel)) return;
    start_task(accept_gamepad_console(engine::Ref<engine::Object>(sel)));
}

engine::Task Tavrik_game::accept_gamepad_console(engine::Ref<engine::Object> obj) {
    co_await engine::wait_seconds(0.3f);
    if (!obj) co_return;
    if (auto* btn = obj->get_component<engine::Button>()) {
        btn->press();
    } else if (auto* in = obj->get_component<engine::InputField>()) {
        in->refresh();
    }
}
