// Background music against the real document server on loopback: the
// catalogue box, previews, choosing or earning a track, the chosen track at
// the next start without the network, and deleting it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_ads.hpp"
#include "Tavrik_game.hpp"
#include "docstore/server.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

constexpr const char* kToken = "music-test-token";
// More than the 20 rows the catalogue shows, so its limit is visible. The last track, t24, lies
// beyond that limit and serves as the download that fails.
constexpr int kTracks = 25;

std::string track_id(int i) {
    // Padding to two digits makes text order equal number order, t02 before t10, which holds up to
    // 99.
    return (i < 10 ? "t0" : "t") + std::to_string(i);
}
// Every track's file differs, so a wrong one shows.
std::string track_bytes(int i) {
    // Track 4 is ID3-track-4 followed by 204 times the letter e, so both content and length tell
    // tracks apart. The letter stays within a to z for i up to 25.
    return "ID3-track-" + std::to_string(i) + std::string(200 + i, static_cast<char>('a' + i));
}

// Tracks t00..t24; every odd one can be earned with an advertisement.
std::string catalogue_seed() {
    // Builds the JSON by hand: for i = 1 the entry is t01 with the name Track 1, its mp3 path and
    // buy 1, while i = 2 gets buy 0. Nothing inserted needs escaping, and the comma goes before
    // every entry but the first.
    std::ostringstream s;
    s << R"({"audio": {)";
    for (int i = 0; i < kTracks; ++i) {
        if (i) s << ",";
        s << '"' << track_id(i) << R"(": {"name": {"stringValue": "Track )" << i
          << R"("}, "mp3": {"stringValue": "/music/)" << track_id(i)
          << R"(.mp3"}, "buy": {"stringValue": ")" << (i % 2 ? "1" : "0") << R"("}})";
    }
    s << "}}";
    return s.str();
}

// Gives a test its own document server, its own folder of track files and a hub pointed at both.
// Three audio parties matter: background is the scene's music, previewer() plays samples from the
// catalogue, and the file music_bk keeps the chosen track. Tests drive the catalogue through its
// rows and buttons, then call settle before looking at results.
class MusicTest : public HubTest {
  protected:
    std::filesystem::path music_dir;
    std::unique_ptr<docstore::Server> server;
    // Counts requests by path, which is how tests tell a second download from a reuse of bytes
    // already held.
    Counting_http& http = count_requests();
    Tavrik_game& game = *hub.game;
    engine::AudioSource* background = nullptr;
    Tavrik_Box* settings_row_box = nullptr;
    Tavrik_Box_Item* row_setting = nullptr;

    void SetUp() override {
        // The process id separates test programs running at the same time, and the counter
        // separates tests within one process, so no two share a folder.
        static std::atomic<int> counter{0};
        music_dir =
            std::filesystem::temp_directory_path() /
            ("music_tracks_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(music_dir);
        // The last track's file is missing: its download fails.
        for (int i = 0; i + 1 < kTracks; ++i) {
            std::ofstream(music_dir / (track_id(i) + ".mp3"), std::ios::binary) << track_bytes(i);
        }
        docstore::Options opt;
        opt.tokens = {kToken};
        opt.seed_text = catalogue_seed();
        opt.music_dir = music_dir.string();
        server = std::make_unique<docstore::Server>(opt);
        std::string err;
        ASSERT_TRUE(server->start(err)) << err;
        // The client, the server's address and the token are set before Load_Tavrik, so whatever
        // loading requests already goes to this server. The address is known only once start has
        // succeeded.
        tp.platform().http = &http;
        hub.server->base_url = server->base_url();
        hub.server->access_token = kToken;
        hub.server->projectId = "demo";
        hub.os_app = OS::Android;
        hub.Load_Tavrik();
        // The scene's own background music.
        background = &scene.create("Music").add_component<engine::AudioSource>();
        background->clip = clip("scene_music");
        background->loop = true;
        // Hands the source to the game, which from here on pauses it for the catalogue and swaps
        // its clip when a track is chosen.
        game.load_bk_music(*background);
        settings_row_box = hub.Create_Box("rows");
        // Stands in the role of the settings row from which the catalogue is opened; choosing a
        // track marks this row as changed.
        row_setting = settings_row_box->create_item("list_bk_music");
    }
    void TearDown() override {
        // The server goes first, since it serves files from the folder removed next.
        server.reset();
        std::filesystem::remove_all(music_dir);
    }

    static engine::AudioClipPtr clip(const std::string& name) {
        auto c = std::make_shared<engine::AudioClip>();
        c->name = name;
        // Raw samples without encoded bytes: bytes_of gives an empty text for such a clip, so the
        // scene's music cannot pass for a downloaded track.
        c->pcm = std::make_shared<std::vector<std::int16_t>>(64, 0);
        return c;
    }
    Tavrik_Box* open_catalogue() {
        game.show_list_music_game(*row_setting);
        // The second condition ends the wait when no box will come, as with an empty catalogue or
        // a refused query; the result is then null. With an earlier box still open this wait may
        // end at once, and settle does the waiting.
        tick_until([&] { return game.box_list_music_game || http.in_flight() == 0; });
        settle();
        return game.box_list_music_game.get();
    }
    void settle() {
        // The further ticks leave the game frames to act on the replies. A request started during
        // those ticks is not waited for.
        tick_until([&] { return http.in_flight() == 0; });
        tick(3);
    }
    std::vector<Tavrik_Box_Item*> rows() {
        std::vector<Tavrik_Box_Item*> out;
        Tavrik_Box* box = game.box_list_music_game.get();
        if (!box) return out;
        // Destroyed children can still be in the list, so they are skipped to keep row index and
        // track number equal. Without a box the result is empty, and callers that index it must
        // have opened one.
        for (auto& c : box->area_list_contain->children()) {
            if (!c->destroyed()) out.push_back(c->get_component<Tavrik_Box_Item>());
        }
        return out;
    }
    static std::vector<std::string> buttons(Tavrik_Box_Item& row) {
        std::vector<std::string> out;
        for (auto& c : row.area_all_btn_extension->children()) {
            if (!c->destroyed()) out.push_back(c->name);
        }
        return out;
    }
    static void press(Tavrik_Box_Item& row, const std::string& button) {
        for (auto& c : row.area_all_btn_extension->children()) {
            if (!c->destroyed() && c->name == button) {
                c->get_component<Tavrik_Box_Btn_Item>()->click();
                // Returns straight after the click, which may change the very children this loop
                // walks over.
                return;
            }
        }
        ADD_FAILURE() << "no button " << button;
    }
    void preview(int i) {
        // Works as a toggle: the same row pressed again stops its sample. The index must be one of
        // the 20 rows shown.
        press(*rows()[static_cast<std::size_t>(i)], "btn_play");
        settle();
    }
    // The track a player holds, by its file's bytes.
    static std::string bytes_of(const engine::AudioSource& src) {
        return src.clip && src.clip->encoded ? *src.clip->encoded : std::string();
    }
    std::string stored_track() {
        // A file that does not exist and an empty one both read as an empty text, so tests about
        // deletion ask the file system instead.
        std::ifstream f(tp.device().data_path() / "music_bk", std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return f ? s.str() : std::string();
    }
    engine::AudioSource& previewer() { return *game.sound_bk_game_test; }
};

TEST_F(MusicTest, TheCatalogueShowsTwentyTracksAndAdButtonsOnlyWhereOffered) {
    struct Case {
        const char* label;
        OS os;
        const char* android_id;
        const char* ios_id;
        bool ads;
    };
    // An id for either mobile system is enough on a mobile one: the second case runs as Android
    // with just the ios id and still offers ads. On the desktop two ids offer nothing.
    const Case cases[] = {
        {"android ids", OS::Android, "house-rewarded", "", true},
        {"ios id only", OS::Android, "", "ios-rewarded", true},
        {"no rewarded ids", OS::Android, "", "", false},
        {"desktop", OS::Window, "house-rewarded", "ios-rewarded", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        hub.os_app = c.os;
        hub.id_ads_Rewarded_android = c.android_id;
        hub.id_ads_Rewarded_ios = c.ios_id;
        ASSERT_NE(open_catalogue(), nullptr);
        const auto list = rows();
        ASSERT_EQ(list.size(), 20u);
        EXPECT_EQ(game.list_link_music_bk.size(), 20u);
        for (std::size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list[i]->object().name, "item_bk_music_" + std::to_string(i));
            EXPECT_EQ(list[i]->txt_name->text, "Track " + std::to_string(i));
            EXPECT_EQ(list[i]->txt_tip->text, "Free");
            EXPECT_EQ(list[i]->img_icon->sprite, game.icon_list_music_game);
            // Ads add a button to odd rows, whose buy is 1; for instance t03 has two buttons in
            // the first case and one in the third.
            const bool earnable = i % 2 == 1 && c.ads;
            const std::vector<std::string> want =
                earnable ? std::vector<std::string>{"btn_play", "btn_ads"}
                         : std::vector<std::string>{"btn_play"};
            EXPECT_EQ(buttons(*list[i]), want);
        }
        // Previews are heard alone.
        EXPECT_FALSE(background->is_playing());
    }
    // One music box at a time.
    std::size_t boxes = 0;
    // The loop opened the catalogue four times without closing it, so a count of 1 shows that each
    // opening replaced the box before it.
    for (auto* w : windows()) boxes += w->name == "Box Music" ? 1 : 0;
    EXPECT_EQ(boxes, 1u);
}

TEST_F(MusicTest, AnEmptyCatalogueSaysSoAndAFailedQueryShowsNothing) {
    server.reset();
    docstore::Options opt;
    opt.tokens = {kToken};
    opt.seed_text = R"({"audio": {}})";
    server = std::make_unique<docstore::Server>(opt);
    std::string err;
    ASSERT_TRUE(server->start(err)) << err;
    // The new server has an address of its own, so the hub has to be pointed at it again.
    hub.server->base_url = server->base_url();
    EXPECT_EQ(open_catalogue(), nullptr);
    auto* msg = top() ? top()->get_component<Tavrik_Window_Msg>() : nullptr;
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->msg_title->text, "Background music games");
    EXPECT_EQ(msg->msg_txt->text, "There are no songs in the list");
    // Closed here so that the window count after the refused query below is not raised by this
    // message.
    msg->close();
    tick(3);

    hub.server->access_token = "wrong";
    EXPECT_EQ(open_catalogue(), nullptr);
    // Only the box of the settings row stays: no dialog, no music box.
    EXPECT_EQ(windows().size(), 1u);
    EXPECT_FALSE(game.box_list_music_game);
    // The music is silenced when a catalogue opens, not when it is asked for, so a failed query
    // leaves it playing.
    EXPECT_TRUE(background->is_playing());
}

TEST_F(MusicTest, APreviewPressedTwiceStopsAndAnotherPreviewReplacesIt) {
    ASSERT_NE(open_catalogue(), nullptr);
    preview(2);
    // Stays valid through the previews below because they change the rows' icons and do not
    // rebuild the box.
    auto list = rows();
    EXPECT_EQ(list[2]->img_icon->sprite, game.icon_pause_music_game);
    EXPECT_TRUE(previewer().is_playing());
    EXPECT_EQ(bytes_of(previewer()), track_bytes(2));

    preview(2);
    EXPECT_FALSE(previewer().is_playing());
    EXPECT_EQ(list[2]->img_icon->sprite, game.icon_list_music_game);
    EXPECT_TRUE(game.id_select_play_bk_music.empty());

    preview(2);
    preview(5);
    EXPECT_EQ(list[2]->img_icon->sprite, game.icon_list_music_game);
    EXPECT_EQ(list[5]->img_icon->sprite, game.icon_pause_music_game);
    EXPECT_TRUE(previewer().is_playing());
    EXPECT_EQ(bytes_of(previewer()), track_bytes(5));
    EXPECT_EQ(game.id_select_play_bk_music, "t05");

    // A track that cannot be downloaded puts its row back at rest, silent.
    Tavrik_Box_Item* last = nullptr;
    // Points row 7 at the file of t24, which SetUp did not write. Row 5 is still playing at this
    // moment, so its icon must go back to rest as well.
    game.list_link_music_bk[7] = "/music/" + track_id(kTracks - 1) + ".mp3";
    last = list[7];
    preview(7);
    EXPECT_EQ(last->img_icon->sprite, game.icon_list_music_game);
    EXPECT_EQ(list[5]->img_icon->sprite, game.icon_list_music_game);
    EXPECT_FALSE(previewer().is_playing());
    EXPECT_TRUE(game.id_select_play_bk_music.empty());

    // Closing the box ends the preview and brings the background music back.
    preview(3);
    // A sample is still playing here, so closing has two things to do: stop it and resume the
    // background.
    game.box_list_music_game->close();
    tick(3);
    EXPECT_FALSE(previewer().is_playing());
    EXPECT_TRUE(background->is_playing());
}

TEST_F(MusicTest, ChoosingThePreviewedTrackKeepsItWithoutASecondDownload) {
    ASSERT_NE(open_catalogue(), nullptr);
    preview(4);
    ASSERT_EQ(http.count("/music/t04.mp3"), 1u);
    rows()[4]->click();
    settle();
    // Still 1 after the choice: the bytes the preview fetched are what gets stored and handed to
    // the background.
    EXPECT_EQ(http.count("/music/t04.mp3"), 1u);
    EXPECT_EQ(stored_track(), track_bytes(4));
    EXPECT_FALSE(game.box_list_music_game);
    EXPECT_TRUE(row_setting->get_change_status());
    EXPECT_FALSE(previewer().is_playing());
    EXPECT_TRUE(background->is_playing());
    EXPECT_EQ(bytes_of(*background), track_bytes(4));

    // A track chosen without a preview is downloaded once and replaces it.
    ASSERT_NE(open_catalogue(), nullptr);
    rows()[6]->click();
    settle();
    EXPECT_EQ(http.count("/music/t06.mp3"), 1u);
    EXPECT_EQ(stored_track(), track_bytes(6));
    EXPECT_EQ(bytes_of(*background), track_bytes(6));

    // A failed download writes nothing: the chosen track stays.
    ASSERT_NE(open_catalogue(), nullptr);
    // The link is changed after the box is built and is read at the click, so row 8 looks ordinary
    // but its download fails. The stored track must be t06 from the step before.
    game.list_link_music_bk[8] = "/music/" + track_id(kTracks - 1) + ".mp3";
    rows()[8]->click();
    settle();
    EXPECT_EQ(stored_track(), track_bytes(6));
}

TEST_F(MusicTest, TheChosenTrackPlaysAtTheNextStartOfflineUntilDeleted) {
    ASSERT_NE(open_catalogue(), nullptr);
    rows()[3]->click();
    settle();
    ASSERT_EQ(stored_track(), track_bytes(3));
    server.reset();
    // With the server gone and the network reported as unreachable, the file on the device is the
    // one place the track can come from.
    tp.device().reach = engine::Reachability::NotReachable;
    const auto restart = [&] {
        // A second scene on the same platform acts as the next start: it gets a new hub and a new
        // source but shares the device's data folder with the first.
        auto next = std::make_unique<engine::Scene>(tp.platform());
        app::create_canvas(*next);
        Tavrik& hub2 = app::create_tavrik(*next);
        hub2.Load_Tavrik();
        auto& music = next->create("Music").add_component<engine::AudioSource>();
        music.clip = clip("scene_music");
        music.loop = true;
        hub2.game->load_bk_music(music);
        next->tick(kFrame);
        // Moving the unique_ptr does not move the scene, so the address of its audio source stays
        // good for as long as the caller holds the scene.
        return std::make_pair(std::move(next), &music);
    };
    {
        auto [next, music] = restart();
        EXPECT_TRUE(music->is_playing());
        EXPECT_EQ(bytes_of(*music), track_bytes(3));
        // Deleting stops it and removes the file.
        next->find("Tavrik")->get_component<Tavrik_game>()->delete_bk_music();
        EXPECT_FALSE(music->is_playing());
        EXPECT_FALSE(std::filesystem::exists(tp.device().data_path() / "music_bk"));
    }
    auto [next, music] = restart();
    EXPECT_TRUE(music->is_playing());
    // With the file deleted, load_bk_music leaves the scene's own clip in place and plays it.
    EXPECT_EQ(music->clip->name, "scene_music");
}

TEST_F(MusicTest, WithSoundOffTheChosenTrackWaitsSilently) {
    ASSERT_NE(open_catalogue(), nullptr);
    // Switched off before the choice: the track is still stored and put into the source, but
    // playback does not begin.
    hub.is_sound = false;
    rows()[1]->click();
    settle();
    EXPECT_EQ(stored_track(), track_bytes(1));
    EXPECT_FALSE(background->is_playing());
    EXPECT_EQ(bytes_of(*background), track_bytes(1));
}

TEST_F(MusicTest, TheSettingsRowDeletesTheTrackAndStopsTheMusic) {
    ASSERT_NE(open_catalogue(), nullptr);
    rows()[2]->click();
    settle();
    ASSERT_TRUE(background->is_playing());
    hub.setting_soundtrack = Setting_Option::Show;
    Tavrik_Box* box = hub.Create_Setting();
    ASSERT_NE(box, nullptr);
    Tavrik_Box_Item* music = nullptr;
    for (auto& c : box->area_all_item->children()) {
        if (!c->destroyed() && c->name == "list_bk_music")
            music = c->get_component<Tavrik_Box_Item>();
    }
    ASSERT_NE(music, nullptr);
    // The row offers a single button once a track is stored, the one that deletes it; the count
    // also guards child(0) below.
    ASSERT_EQ(music->area_all_btn_extension->child_count(), 1u);
    music->area_all_btn_extension->child(0)->get_component<Tavrik_Box_Btn_Item>()->click();
    tick(3);
    EXPECT_FALSE(background->is_playing());
    EXPECT_FALSE(std::filesystem::exists(tp.device().data_path() / "music_bk"));
}

// Whatever starts the background player after the delete (the rebuilt box's
// close callback, the sound switch) plays the scene's own music.
TEST_F(MusicTest, ADeletedTrackNeverPlaysAgain) {
    ASSERT_NE(open_catalogue(), nullptr);
    rows()[2]->click();
    settle();
    ASSERT_EQ(bytes_of(*background), track_bytes(2));
    hub.setting_soundtrack = Setting_Option::Show;
    Tavrik_Box* box = hub.Create_Setting();
    ASSERT_NE(box, nullptr);
    // As the game's own settings box: its close starts the background music.
    int closed = 0;
    box->set_act_before_closing([&](const std::vector<std::string>&) {
        ++closed;
        if (hub.is_sound) background->play();
    });
    Tavrik_Box_Item* music = nullptr;
    for (auto& c : box->area_all_item->children()) {
        if (!c->destroyed() && c->name == "list_bk_music")
            music = c->get_component<Tavrik_Box_Item>();
    }
    ASSERT_NE(music, nullptr);
    ASSERT_EQ(music->area_all_btn_extension->child_count(), 1u);
    music->area_all_btn_extension->child(0)->get_component<Tavrik_Box_Btn_Item>()->click();
    tick(3);
    Tavrik_Box* rebuilt = hub.box_setting.get();
    ASSERT_NE(rebuilt, nullptr);
    ASSERT_NE(rebuilt, box);
    rebuilt->close();
    tick(3);
    EXPECT_EQ(closed, 2);
    EXPECT_TRUE(background->is_playing());
    ASSERT_TRUE(background->clip);
    EXPECT_EQ(background->clip->name, "scene_music");
    EXPECT_TRUE(background->loop);

    hub.Change_status_sound(nullptr);
    hub.Change_status_sound(nullptr);
    EXPECT_TRUE(background->is_playing());
    EXPECT_EQ(background->clip->name, "scene_music");

    // A track chosen afterwards plays, and deleting it again gives the
    // scene's music back once more.
    ASSERT_NE(open_catalogue(), nullptr);
    rows()[5]->click();
    settle();
    EXPECT_EQ(bytes_of(*background), track_bytes(5));
    game.delete_bk_music();
    EXPECT_FALSE(background->is_playing());
    EXPECT_EQ(background->clip->name, "scene_music");
}

// The reward goes to the track only while it waits for it.
TEST_F(MusicTest, ARewardChoosesTheWaitingTrackUnlessItsBoxWasClosed) {
    hub.type_ads = TypeAds::Admob_Ads;
    hub.id_ads_Rewarded_android = "house-rewarded-slot";
    // Loads the hub again, now with the ad type and rewarded id set, since SetUp loaded it before
    // they were.
    hub.Load_Tavrik();
    run_seconds(1.5);
    engine::HouseAdNetwork& net = tp.ads();

    ASSERT_NE(open_catalogue(), nullptr);
    press(*rows()[1], "btn_ads");
    EXPECT_EQ(game.id_buy_bk_music_temp, "t01");
    ASSERT_NE(net.showing(), nullptr);
    // Closed while the ad is still showing, which clears the waiting id, so the reward that
    // follows finds no track to go to.
    game.box_list_music_game->close();
    tick();
    EXPECT_TRUE(game.id_buy_bk_music_temp.empty());
    // Waiting half a second past the countdown means the reward is earned; the download is absent
    // because the box was closed, not because the ad was cut short.
    run_seconds(net.settings.countdown + 0.5f);
    net.close_showing();
    settle();
    EXPECT_EQ(http.count("/music/t01.mp3"), 0u);
    EXPECT_EQ(stored_track(), "");

    // A reward that belongs to another feature changes nothing here.
    run_seconds(1);
    hub.ads->show_ads_Rewarded("shop", nullptr);
    run_seconds(net.settings.countdown + 0.5f);
    net.close_showing();
    settle();
    EXPECT_EQ(stored_track(), "");

    run_seconds(1);
    ASSERT_NE(open_catalogue(), nullptr);
    press(*rows()[3], "btn_ads");
    // The same wait and close as in the first part, but the box stays open, so t03 is still
    // waiting when the reward arrives and is downloaded and stored.
    run_seconds(net.settings.countdown + 0.5f);
    net.close_showing();
    settle();
    EXPECT_EQ(stored_track(), track_bytes(3));
    EXPECT_TRUE(game.id_buy_bk_music_temp.empty());
    auto* msg = top() ? top()->get_component<Tavrik_Window_Msg>() : nullptr;
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->msg_title->text, "Shop");
    EXPECT_EQ(msg->msg_txt->text, "You have received the background music reward!");
}

}  // namespace
}  // namespace tavrik_test
