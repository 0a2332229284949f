// The player ranking against the real document server on loopback: the list
// as the player sees it, the offline copy, and reports that keep everybody's
// entry when devices write at the same time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Tavrik_Box.hpp"
#include "Tavrik_Item_top_player.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_User.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_tool.hpp"
#include "docstore/server.hpp"
#include "hub_fixture.hpp"
#include "scene/rank_templates.hpp"

namespace tavrik_test {
namespace {

using engine::Json;

// The server is started with this token in its options and wire() gives the same one to each hub,
// so both ends have to take it from here.
constexpr const char* kToken = "rank-test-token";
// The seed below and a few hand-written records spell the name out as "slot"; they have to change
// together with this constant.
constexpr const char* kApp = "slot";
// Records here are in wire form, where each value is wrapped in its type. The "slot" record starts
// without a ranking, while "other" holds one with a score of 999, so a read that strayed to the
// wrong record would show up as an extra or different row.
constexpr const char* kSeed = R"({
  "app": {
    "slot": {"name_en": {"stringValue": "slot"}, "status": {"stringValue": "publish"}},
    "other": {"name_en": {"stringValue": "other"},
              "rank": {"arrayValue": {"values": [{"mapValue": {"fields": {
                "user": {"mapValue": {"fields": {"id": {"stringValue": "intruder"}}}},
                "scores": {"stringValue": "999"}}}}]}}}
  },
  "user-en": {
    "ann": {"name": {"stringValue": "Ann"}, "lang": {"stringValue": "en"}}
  }
})";

// Builds an entry in plain form, with the score as text. The report tests compare whole entries
// and replace only the date, so the fields here have to be exactly those that update_scores_player
// writes for a player signed in through sign_in().
Json entry(const std::string& id, const std::string& name, const std::string& scores) {
    Json user = Json::object();
    user["id"] = id;
    user["name"] = name;
    user["avatar"] = "/pictures/" + id + ".png";
    user["lang"] = "en";
    Json e = Json::object();
    e["user"] = std::move(user);
    e["type"] = "0";
    e["scores"] = scores;
    e["date"] = "2025-05-01T10:00:00Z";
    return e;
}

// Pushing one by one keeps a single entry a list of one, so the tests can pass any number of
// entries in the same way.
Json list_of(std::initializer_list<Json> entries) {
    Json out = Json::array();
    for (const Json& e : entries) out.push_back(e);
    return out;
}

// A small PNG the server hands out as an avatar.
std::string avatar_png() {
    // The size and the colour are both checked by the avatar test, which tells this picture from
    // its 4 by 4 green one by them.
    engine::ImageRGBA img(8, 8, {200, 40, 40, 255});
    return engine::encode_png(img);
}

// One server for a test, with the app's record, a profile and the avatars.
class Rank_server {
  public:
    Rank_server() {
        // The process id keeps test programs running side by side apart, and the counter does the
        // same for several servers within one process.
        static std::atomic<int> counter{0};
        pictures_ =
            std::filesystem::temp_directory_path() /
            ("rank_pictures_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(pictures_);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the server starts.
        std::ofstream(pictures_ / "ann.png", std::ios::binary) << avatar_png();
        docstore::Options opt;
        opt.tokens = {kToken};
        opt.seed_text = kSeed;
        opt.pictures_dir = pictures_.string();
        server_ = std::make_unique<docstore::Server>(opt);
        std::string err;
        // A constructor cannot use the fatal ASSERT macros, so the outcome is kept and each user
        // of the class has to check started() before going on.
        started_ = server_->start(err);
        error_ = err;
    }
    ~Rank_server() {
        // The server goes first, because it hands out files from the directory that is removed
        // next.
        server_.reset();
        std::filesystem::remove_all(pictures_);
    }
    bool started() const { return started_; }
    const std::string& error() const { return error_; }
    docstore::Server& server() { return *server_; }
    // The client of a hub pointed at this server.
    void wire(Tavrik& hub) {
        // Needs a started server, since the address comes from it. It only sets fields on the hub
        // and sends nothing, so a test can call it again to undo a changed base_url.
        hub.Dezezozaviv_AppId = kApp;
        hub.server->base_url = server_->base_url();
        hub.server->access_token = kToken;
        hub.server->projectId = "demo";
    }

  private:
    std::filesystem::path pictures_;
    std::unique_ptr<docstore::Server> server_;
    bool started_ = false;
    std::string error_;
};

// Joins the loaded hub of the base class with a server of its own for each test. The two
// references are bound while the fixture is constructed, so the hub must already have its game and
// user by then.
class RankTest : public LoadedHubTest {
  protected:
    Rank_server rs;
    Tavrik_game& game = *hub.game;
    Tavrik_User& user = *hub.user;

    void SetUp() override {
        // A failed assertion here returns before the hub is wired or loaded, and the test body is
        // then skipped.
        ASSERT_TRUE(rs.started()) << rs.error();
        // Wiring comes before the base set-up, so that anything the hub does while loading already
        // goes to this server.
        rs.wire(hub);
        LoadedHubTest::SetUp();
    }

    // Ticks until no request is in flight, then a few frames more.
    void settle() {
        // The result of the wait is not checked. If it runs out of time, the assertions that
        // follow in the test are what fails.
        tick_until([&] { return tp.http().in_flight() == 0; });
        tick(3);
    }

    // The record with `rank` (none: without the field), written whole.
    void put_record(const std::optional<Json>& rank) {
        // Takes the ranking in plain form and lets the converter wrap it. Values that the plain
        // form cannot express, such as a text where the list belongs, have to be sent as raw wire
        // text instead, as the damaged-ranking test does.
        Json record = Json::object();
        record["name_en"] = kApp;
        record["status"] = "publish";
        if (rank) record["rank"] = *rank;
        // Empty until one of the two callbacks has run, which separates a write that was never
        // answered from one that was refused. The assertions below end only this helper, not the
        // test that called it.
        std::optional<bool> ok;
        hub.server->Add_Document_To_Collection(
            "app", kApp, Tavrik_Server::Convert_IDictionary_to_json(record),
            [&](const std::string&) { ok = true; }, [&](const std::string&) { ok = false; });
        ASSERT_TRUE(tick_until([&] { return ok.has_value(); }));
        ASSERT_TRUE(*ok);
    }
    // The stored record as the server keeps it (wire form).
    Json stored_document() {
        // Gives a null value when the read fails. The answer is kept whole, with fields such as
        // updateTime, so that two calls can be compared to prove that nothing was written in
        // between.
        std::optional<std::string> answer;
        bool failed = false;
        hub.server->Get_doc_by_path(
            "app", kApp, [&](const std::string& s) { answer = s; },
            [&](const std::string&) { failed = true; });
        EXPECT_TRUE(tick_until([&] { return answer || failed; }));
        return answer ? engine::parse_json(*answer) : Json();
    }
    Json stored_rank() {
        // Unwraps the wire form back to plain values. A record without the field gives null, which
        // stays distinct from an empty list.
        const Json record = Fire_Document(stored_document()).Get_IDictionary();
        return record.contains("rank") ? record["rank"] : Json();
    }
    // The avatar path and the language follow the same pattern as entry(), so a reported entry can
    // be compared with one built there.
    void sign_in(const std::string& id, const std::string& name) {
        Json data = Json::object();
        data["user_id"] = id;
        data["name"] = name;
        data["avatar"] = "/pictures/" + id + ".png";
        data["lang"] = "en";
        user.set_data_user_login(data);
    }

    // Returns the first window that carries a message, or null. A message left open from an
    // earlier step would be found again, so tests that wait for a new one close the old one first.
    Tavrik_Window_Msg* msg() {
        for (engine::Object* w : windows()) {
            if (auto* m = w->get_component<Tavrik_Window_Msg>()) return m;
        }
        return nullptr;
    }
    // Opens the ranking and waits for the box or a message.
    Tavrik_Box* open_ranking() {
        game.Show_List_Top_player();
        // The wait also ends on a message, so the result is null when the game answered with one
        // instead of a box. It cannot tell a new box from one that was open before the call, so
        // close the old box first or wait for a different object.
        tick_until([&] { return game.box_top_player || msg(); });
        return game.box_top_player.get();
    }

    // One line of the ranking as it is drawn. The defaulted comparison covers all four fields, and
    // the stream operator makes a mismatch readable in the test output.
    struct Row {
        std::string name, score;
        int badge;  // index into icon_rank_player, -1 for none
        bool lit;
        friend bool operator==(const Row&, const Row&) = default;
        friend std::ostream& operator<<(std::ostream& os, const Row& r) {
            return os << r.name << " " << r.score << " badge " << r.badge << (r.lit ? " lit" : "");
        }
    };
    std::vector<Row> rows() {
        std::vector<Row> out;
        Tavrik_Box* box = game.box_top_player.get();
        // No open box gives an empty list, the same as a box without rows. Tests that need the
        // difference check the box as well.
        if (!box) return out;
        // The own row is recognised by its background alone: it must equal this colour exactly.
        const engine::Color lit = engine::to_color(hub.get_color_highlight_blur(100));
        for (const auto& child : box->area_all_item->children()) {
            auto* item = child->get_component<Tavrik_Item_top_player>();
            // Children of the area that are not player rows are passed over and take no place in
            // the result.
            if (!item) continue;
            int badge = -1;
            // A hidden medal counts as none, whatever sprite it still holds. A visible one whose
            // sprite is not in icon_rank_player also stays at -1.
            if (item->img_rank->object().active_self()) {
                for (std::size_t k = 0; k < game.icon_rank_player.size(); ++k) {
                    if (item->img_rank->sprite == game.icon_rank_player[k])
                        badge = static_cast<int>(k);
                }
            }
            const engine::Color bg = child->get_component<engine::Image>()->color;
            out.push_back(
                {item->txt_user_name->text, item->txt_user_scores->text, badge, bg == lit});
        }
        return out;
    }
};

// ---- The list ----

// The medals are not made before the first frame, and are there from the second.
TEST_F(RankTest, TheBadgesArriveInTheSecondFrame) {
    // Checked before this test ticks at all; a tick added to the fixture's set-up would break it.
    EXPECT_TRUE(game.icon_rank_player.empty());
    tick(2);
    ASSERT_EQ(game.icon_rank_player.size(), 3u);
    for (const engine::SpritePtr& badge : game.icon_rank_player) {
        // Stops at a missing sprite or image, since the next line reads through both.
        ASSERT_TRUE(badge && badge->image);
        EXPECT_EQ(badge->image->width, badge->image->height);
    }
}

// The rank is given in stored order and the rows in the order expected on screen. Each tuple in
// shown holds name, score, badge index (-1 for none) and whether the row is lit.
struct List_case {
    const char* name;
    std::vector<Json> stored;
    std::string signed_in;  // "" signed out
    int badges;
    std::vector<std::tuple<const char*, const char*, int, bool>> shown;
    // Found by the test framework through the argument's type; without it a failing case would be
    // printed with all its contents instead of its name.
    friend void PrintTo(const List_case& c, std::ostream* os) { *os << c.name; }
};

class RankListTest : public RankTest, public ::testing::WithParamInterface<List_case> {};

TEST_P(RankListTest, ShowsEveryEntryBestFirstWithBadgesAndTheOwnRowLit) {
    const List_case& c = GetParam();
    Json rank = Json::array();
    for (const Json& e : c.stored) rank.push_back(e);
    put_record(rank);
    if (!c.signed_in.empty()) sign_in(c.signed_in, "Me");
    // The medals are made afresh and then cut to the number the case asks for. With two badges
    // left, the third row must show none. A case must not ask for more than rank_badges makes,
    // because resize would then add empty sprites.
    game.icon_rank_player = app::rank_badges(scene);
    game.icon_rank_player.resize(static_cast<std::size_t>(c.badges));
    ASSERT_NE(open_ranking(), nullptr);
    std::vector<Row> expected;
    // The tuples are turned into rows here, so the comparison below covers order, text, badge and
    // highlight in one step.
    for (const auto& [name, score, badge, lit] : c.shown)
        expected.push_back({name, score, badge, lit});
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(game.box_top_player->txt_title->text, "Player rankings");
    EXPECT_EQ(game.box_top_player->img_icon->sprite, game.icon_top_player);
    EXPECT_EQ(windows().size(), 1u) << "the loading window is gone";
}

// Equal scores keep their stored order: with C 50, A 120, B 120 the rows are A, B, C. A score
// counts as a number only if it fits an int and has no plus sign, so 2147483647 leads, while
// 2147483648, "+7", "lots" and the empty text follow all numbers, even -5, in stored order. The
// last case has an entry with an empty id and nobody signed in: two missing ids must not count as
// a match and light the row.
INSTANTIATE_TEST_SUITE_P(
    Cases, RankListTest,
    ::testing::Values(
        List_case{"TiesKeepTheEarlierReporterFirst",
                  {entry("c", "C", "50"), entry("a", "A", "120"), entry("b", "B", "120")},
                  "",
                  2,
                  {{"A", "120", 0, false}, {"B", "120", 1, false}, {"C", "50", -1, false}}},
        List_case{"RowsPastTheBadgesShowNoneAndOnlyTheOwnRowIsLit",
                  {entry("p1", "P1", "5"), entry("p2", "P2", "40"), entry("me", "Me", "30"),
                   entry("p4", "P4", "20"), entry("p5", "P5", "10")},
                  "me",
                  2,
                  {{"P2", "40", 0, false},
                   {"Me", "30", 1, true},
                   {"P4", "20", -1, false},
                   {"P5", "10", -1, false},
                   {"P1", "5", -1, false}}},
        List_case{"ScoresThatAreNoNumberFollowInStoredOrder",
                  {entry("x", "X", "lots"), entry("y", "Y", "10"), entry("z", "Z", ""),
                   entry("w", "W", "2147483648"), entry("v", "V", "-5"), entry("u", "U", "+7"),
                   entry("t", "T", "2147483647")},
                  "",
                  3,
                  {{"T", "2147483647", 0, false},
                   {"Y", "10", 1, false},
                   {"V", "-5", 2, false},
                   {"X", "lots", -1, false},
                   {"Z", "", -1, false},
                   {"W", "2147483648", -1, false},
                   {"U", "+7", -1, false}}},
        List_case{"SignedOutNoRowIsLitNotEvenOneWithoutAnId",
                  {entry("", "Nobody", "3"), entry("a", "A", "4")},
                  "",
                  3,
                  {{"A", "4", 0, false}, {"Nobody", "3", 1, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RankTest, ReadsOnlyTheAppsOwnRecordAndKeepsTheAnswer) {
    put_record(list_of({entry("a", "A", "7")}));
    ASSERT_NE(open_ranking(), nullptr);
    EXPECT_EQ(rows(), (std::vector<Row>{{"A", "7", 0, false}}));  // not the other app's
    // The answer is kept twice, in the preferences for a later start and in memory for this run,
    // and both copies must be the same text.
    EXPECT_EQ(tp.prefs().get_string(Tavrik_game::key_offline_rank, ""),
              game.s_data_offline_rank_player);
    // The kept text reads as a collection with a single document, which shows that only the app's
    // own record was fetched.
    EXPECT_TRUE(Fire_Collection(game.s_data_offline_rank_player).fire_document.size() == 1);
}

TEST_F(RankTest, ARecordWithoutRanksOrNoRecordSaysSo) {
    // The order matters: the first pass writes the record, and the second leaves it on the server
    // but points the hub at an id that has none. Both must end in the same message.
    for (bool has_record : {true, false}) {
        SCOPED_TRACE(has_record ? "record without rank" : "no record");
        if (has_record) {
            put_record(std::nullopt);
        } else {
            hub.Dezezozaviv_AppId = "no-such-app";
        }
        EXPECT_EQ(open_ranking(), nullptr);
        Tavrik_Window_Msg* m = msg();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->msg_title->text, "Player rankings");
        EXPECT_EQ(m->msg_txt->text, "There are no ranks in the list");
        EXPECT_EQ(windows().size(), 1u) << "the loading window is gone";
        // Without this the second pass would find the old message at once and check that instead
        // of a new one.
        hub.close_all_window();
        tick();
    }
}

TEST_F(RankTest, AFailedReadShowsThisRunsEarlierAnswerAndNothingWithoutOne) {
    rs.wire(hub);
    // No answer yet in this run: nothing but the loading window, which closes.
    tp.prefs().set_string(Tavrik_game::key_offline_rank, "[]");
    hub.server->base_url = "http://127.0.0.1:9";  // nothing listens there
    // Called directly instead of through open_ranking(), which would wait for a box or a message,
    // and neither is expected here.
    game.Show_List_Top_player();
    settle();
    EXPECT_TRUE(windows().empty());

    // Puts back the server's address that was replaced above.
    rs.wire(hub);
    put_record(list_of({entry("a", "A", "120"), entry("b", "B", "50")}));
    ASSERT_NE(open_ranking(), nullptr);
    // Taken now because rows() reads the open box, which is closed next.
    const std::vector<Row> first = rows();
    game.box_top_player->close();
    tick();
    // The stored ranking is changed before the server stops. A row for C would mean the list was
    // read from the server; A and B can only come from the earlier answer.
    put_record(list_of({entry("c", "C", "1")}));
    rs.server().stop();
    ASSERT_NE(open_ranking(), nullptr);
    EXPECT_EQ(rows(), first);
    EXPECT_EQ(msg(), nullptr);
}

TEST_F(RankTest, StartedOfflineAFailedReadShowsTheStoredCopy) {
    put_record(list_of({entry("a", "A", "9")}));
    ASSERT_NE(open_ranking(), nullptr);  // stores the answer
    game.box_top_player->close();
    tick();
    // The next start, without a network.
    tp.device().reach = engine::Reachability::NotReachable;
    hub.check_lost_internet = true;
    // Loading the same hub again plays the part of a restart: the preferences still hold the
    // answer stored above, and the device now reports no network.
    hub.Load_Tavrik();
    hub.close_all_window();  // the lost-connection message
    tick();
    rs.server().stop();
    ASSERT_NE(open_ranking(), nullptr);
    EXPECT_EQ(rows(), (std::vector<Row>{{"A", "9", 0, false}}));
}

TEST_F(RankTest, AvatarsComeFromTheCacheOrAreDownloadedAndKept) {
    const engine::ImageRGBA cached(4, 4, {10, 200, 10, 255});
    // Only ann.png exists on the server, so the green picture in Bob's row can only come from what
    // is saved here under his id.
    hub.get_tool()->Settings_Save_texture("avatar_user_bob", cached);
    put_record(list_of({entry("ann", "Ann", "2"), entry("bob", "Bob", "1")}));
    ASSERT_NE(open_ranking(), nullptr);
    // Rows are addressed by their place among the children of the area. Ann has 2 points and Bob
    // 1, so Ann is row 0 and Bob row 1.
    auto img_of = [&](std::size_t row) {
        return game.box_top_player->area_all_item->child(row)
            ->get_component<Tavrik_Item_top_player>()
            ->img_user.get();
    };
    // Waits until the picture is both stored and shown. The key is tested first, so the sprite is
    // looked at only after the download has been kept.
    ASSERT_TRUE(tick_until(
        [&] { return tp.prefs().has_key("avatar_user_ann") && img_of(0)->sprite->image; }));
    EXPECT_EQ(img_of(0)->sprite->image->width, 8);  // ann.png from the server
    EXPECT_EQ(img_of(0)->sprite->image->get(0, 0), (engine::Color32{200, 40, 40, 255}));
    ASSERT_TRUE(img_of(1)->sprite && img_of(1)->sprite->image);
    EXPECT_EQ(img_of(1)->sprite->image->get(0, 0), (engine::Color32{10, 200, 10, 255}));
    // A tint other than white would discolour the picture even though its pixels are right.
    EXPECT_EQ(img_of(1)->color, engine::Color::white());
}

TEST_F(RankTest, PressingARowOpensThatPlayersProfile) {
    // Ann is the player with a profile in the seed, and her lower score places her in the second
    // row, so opening the first row by mistake would not show her name.
    put_record(list_of({entry("a", "A", "2"), entry("ann", "Ann", "1")}));
    ASSERT_NE(open_ranking(), nullptr);
    engine::Object* row = game.box_top_player->area_all_item->child(1);
    ASSERT_TRUE(row->get_component<engine::Button>()->press());
    ASSERT_TRUE(tick_until([&] { return window_named("box_user_profile") != nullptr; }));
    bool named = false;
    for (auto* t : window_named("box_user_profile")->get_components_in_children<engine::Text>()) {
        named = named || t->text == "Ann";
    }
    EXPECT_TRUE(named);
}

TEST_F(RankTest, ASecondRankingReplacesTheOpenOne) {
    put_record(list_of({entry("a", "A", "2")}));
    ASSERT_NE(open_ranking(), nullptr);
    // Kept only to compare addresses. It must not be read through after the second call, since the
    // object may be gone by then.
    engine::Object* first = &game.box_top_player->object();
    game.Show_List_Top_player();
    // open_ranking() would not do here, because the box that is already open could satisfy its
    // wait. This one asks for a different object.
    ASSERT_TRUE(tick_until([&] {
        return game.box_top_player.get() != nullptr && &game.box_top_player->object() != first;
    }));
    tick();
    EXPECT_EQ(windows().size(), 1u);
}

// ---- Reports ----

struct Report_case {
    const char* name;
    std::optional<Json> stored;
    int score;
    std::optional<std::size_t> own_position;  // none: appended
    friend void PrintTo(const Report_case& c, std::ostream* os) { *os << c.name; }
};

class RankReportTest : public RankTest, public ::testing::WithParamInterface<Report_case> {};

TEST_P(RankReportTest, WritesTheOwnEntryAndSendsTheOthersBackUnchanged) {
    const Report_case& c = GetParam();
    put_record(c.stored);
    // Single digits on purpose: the date expected below, 2026-03-07T09:05:03Z, also proves the
    // padding with zeros.
    tp.device().time = {2026, 3, 7, 9, 5, 3};
    sign_in("me", "Me Myself");
    game.update_scores_player(c.score, 0);
    settle();

    Json expected = c.stored ? *c.stored : Json::array();
    Json mine = entry("me", "Me Myself", std::to_string(c.score));
    mine["date"] = "2026-03-07T09:05:03Z";
    // The entry is replaced as a whole and in place, name and date included. In the first case 300
    // under "Old name" becomes 20 under "Me Myself" at index 1, so the latest score counts, not
    // the best one.
    if (c.own_position) {
        expected[*c.own_position] = mine;
    } else {
        expected.push_back(mine);
    }
    EXPECT_EQ(stored_rank(), expected);
    // The game remembers where it found the player's entry, and -1 means it had none and appended.
    EXPECT_EQ(game.index_edit_rank, c.own_position ? static_cast<int>(*c.own_position) : -1);
    EXPECT_TRUE(windows().empty());
    EXPECT_EQ(Fire_Document(stored_document()).Get_IDictionary()["status"], "publish")
        << "only the ranking changes";
}

// Quotes, a backslash and a field the game does not know must come through the trip to the wire
// form and back unchanged.
Json odd_entry() {
    Json e = entry("a", "A \"quoted\" \\ name", "120");
    e["note"] = "kept as it is";
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RankReportTest,
    ::testing::Values(Report_case{"ALowerScoreReplacesTheEntry",
                                  list_of({entry("a", "A", "500"), entry("me", "Old name", "300"),
                                           entry("b", "B", "1")}),
                                  20, 1},
                      Report_case{"ANewPlayerIsAppended",
                                  list_of({odd_entry(), entry("b", "B", "50")}), 77, std::nullopt},
                      Report_case{"ARecordWithoutRankGetsOneEntry", std::nullopt, 20, std::nullopt},
                      Report_case{"AnEmptyRankGetsOneEntry", Json::array(), 3, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RankTest, SignedOutNothingIsSent) {
    put_record(list_of({entry("a", "A", "1")}));
    // Kept to compare the server's updateTime later.
    const Json before = stored_document();
    game.update_scores_player(99, 0);
    // Checked before any frame has run, because a report that is sent puts its request in flight
    // during the call itself. The frames below would catch one that started late.
    EXPECT_EQ(tp.http().in_flight(), 0u);
    // The score is remembered even though it is not sent.
    EXPECT_EQ(game.rank_scores_temp, 99);
    tick(30);
    EXPECT_EQ(stored_document()["updateTime"], before["updateTime"]);
    EXPECT_TRUE(windows().empty());
}

// A ranking that is not a list of maps is shown as far as it can be and
// never written back, which would lose what it holds.
TEST_F(RankTest, ADamagedRankingIsShownAsFarAsPossibleAndNeverRewritten) {
    struct Case {
        const char* name;
        const char* rank;  // the stored value object
        std::vector<Row> shown;
    };
    // Written as wire text, because these records must hold shapes that put_record() is not meant
    // to build.
    const std::string good = R"({"mapValue":{"fields":{"user":{"mapValue":{"fields":{)"
                             R"("id":{"stringValue":"a"},"name":{"stringValue":"A"}}}},)"
                             R"("scores":{"stringValue":"8"}}}})";
    const std::string bare = R"({"mapValue":{"fields":{"scores":{"stringValue":"9"}}}})";
    const std::string text_list =
        R"({"arrayValue":{"values":[{"stringValue":"oops"},)" + good + "]}}";
    const std::string mixed = R"({"arrayValue":{"values":[)" + bare + "," + good + "]}}";
    // The second case points into text_list, which therefore has to stay alive and unchanged while
    // the cases are used. In the first case there is nothing to show, so a message is expected in
    // place of the box.
    const Case cases[] = {
        {"a text instead of a list", R"({"stringValue":"oops"})", {}},
        {"a text among the entries", text_list.c_str(), {{"A", "8", 0, false}}},
    };
    sign_in("me", "Me");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<bool> ok;
        hub.server->Add_Document_To_Collection(
            "app", kApp,
            std::string(R"({"fields":{"name_en":{"stringValue":"slot"},"rank":)") + c.rank + "}}",
            [&](const std::string&) { ok = true; }, [&](const std::string&) { ok = false; });
        ASSERT_TRUE(tick_until([&] { return ok.has_value(); }));
        const Json before = stored_document();
        game.update_scores_player(5, 0);
        settle();
        // The whole document is compared, with its updateTime, and not just the ranking.
        EXPECT_EQ(stored_document(), before);
        Tavrik_Box* box = open_ranking();
        // An empty list of expected rows means that no box opens at all.
        EXPECT_EQ(box != nullptr, !c.shown.empty());
        EXPECT_EQ(rows(), c.shown);
        hub.close_all_window();
        tick();
    }
    // An entry without its "user" map is shown without a name, and a report
    // passes it over and keeps it.
    std::optional<bool> ok;
    hub.server->Add_Document_To_Collection(
        "app", kApp, R"({"fields":{"name_en":{"stringValue":"slot"},"rank":)" + mixed + "}}",
        [&](const std::string&) { ok = true; }, [&](const std::string&) { ok = false; });
    ASSERT_TRUE(tick_until([&] { return ok.has_value(); }));
    ASSERT_NE(open_ranking(), nullptr);
    // The entry without a user still takes part in the sorting: its 9 comes before the 8 of A, and
    // it gets the first badge.
    EXPECT_EQ(rows(), (std::vector<Row>{{"", "9", 0, false}, {"A", "8", 1, false}}));
    hub.close_all_window();
    game.update_scores_player(5, 0);
    settle();
    const Json rank = stored_rank();
    ASSERT_EQ(rank.size(), 3u);
    // The entry must not gain an empty user on its way through the report. The new entry lands at
    // index 2, behind the two that were there.
    EXPECT_EQ(rank[0], engine::parse_json(R"({"scores":"9"})"));
    EXPECT_EQ(rank[2]["user"]["id"], "me");
}

TEST_F(RankTest, AFailedReportReadSaysSoWithTheErrorIcon) {
    // The record is written while the address is still right; only the report's own read is meant
    // to fail.
    put_record(std::nullopt);
    sign_in("me", "Me");
    hub.server->base_url = "http://127.0.0.1:9";
    game.update_scores_player(5, 0);
    ASSERT_TRUE(tick_until([&] { return msg() != nullptr; }));
    EXPECT_EQ(msg()->msg_title->text, "Player rankings");
    // Only tested for being present, since the wording depends on the network error.
    EXPECT_FALSE(msg()->msg_txt->text.empty());
    EXPECT_EQ(msg()->icon_msg_img->sprite, msg()->icon_msg_error);
}

TEST_F(RankTest, ScoresReportedWhileOneIsOnTheWayEndWithTheLatest) {
    put_record(list_of({entry("a", "A", "1")}));
    sign_in("me", "Me");
    // No frame runs between the five calls, so the scores 20 to 50 arrive while the first report
    // is still under way and must wait instead of starting requests of their own.
    for (int s = 1; s <= 5; ++s) game.update_scores_player(s * 10, 0);
    EXPECT_EQ(tp.http().in_flight(), 1u) << "one report at a time";
    settle();
    game.update_scores_player(60, 0);
    // One frame only, so 70 is reported while the report for 60 may be anywhere between its read
    // and its write.
    tick();
    game.update_scores_player(70, 0);
    settle();
    const Json rank = stored_rank();
    ASSERT_EQ(rank.size(), 2u);
    EXPECT_EQ(rank[1]["scores"], "70");
}

TEST_F(RankTest, TestReportSendsASmallScore) {
    put_record(std::nullopt);
    sign_in("me", "Me");
    game.Test_update_scores_player();
    settle();
    const Json rank = stored_rank();
    ASSERT_EQ(rank.size(), 1u);
    // The score is checked by range because it is not a fixed number; a text that is no number
    // makes stoi throw and fails the test.
    const int score = std::stoi(rank[0]["scores"].get<std::string>());
    EXPECT_GE(score, 0);
    EXPECT_LT(score, 20);
    EXPECT_EQ(rank[0]["type"], "0");
}

// Eight devices, each with its own player, report at once against one
// server: every player stays in the ranking with their last score.
TEST(RankConcurrencyTest, EightDevicesReportingAtOnceKeepEveryPlayer) {
    // Declared before the devices, so it outlives them and their last requests still have a
    // server.
    Rank_server rs;
    ASSERT_TRUE(rs.started()) << rs.error();
    // The members depend on each other in this order: the scene takes the platform, and the canvas
    // and the hub are made in the scene. The two references stay valid only as long as the
    // device's scene.
    struct Device {
        engine::TestPlatform tp;
        engine::Scene scene{tp.platform()};
        engine::Object& canvas = app::create_canvas(scene);
        Tavrik& hub = app::create_tavrik(scene);
    };
    constexpr int kDevices = 8, kReports = 25;
    // Held by pointer, so that a device keeps its address when the vector grows.
    std::vector<std::unique_ptr<Device>> devices;
    for (int d = 0; d < kDevices; ++d) {
        auto dev = std::make_unique<Device>();
        rs.wire(dev->hub);
        dev->hub.Load_Tavrik();
        Json data = Json::object();
        data["user_id"] = "player" + std::to_string(d);
        data["name"] = "Player " + std::to_string(d);
        data["lang"] = "en";
        dev->hub.user->set_data_user_login(data);
        devices.push_back(std::move(dev));
    }
    auto tick_all = [&] {
        for (auto& dev : devices) dev->scene.tick(1.0f / 60);
        // Gives the server and the network time to work between frames, which otherwise advance by
        // a fixed step without regard to the clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Each device has its own range of scores: device 3 reports 3001 to 3025. A score stored under
    // the wrong player would therefore be noticed.
    auto last_score = [](int d) { return 1000 * d + kReports; };
    // Two frames a round are not meant to finish a report. New scores keep arriving while reads
    // and writes of all devices overlap, which is the situation under test.
    for (int r = 1; r <= kReports; ++r) {
        for (int d = 0; d < kDevices; ++d)
            devices[d]->hub.game->update_scores_player(1000 * d + r, 0);
        tick_all();
        tick_all();
    }
    // A report can be between its read and its write with no request in flight, so the running
    // tasks of the hub and of its server client are counted too.
    auto busy = [&] {
        for (auto& dev : devices) {
            if (dev->tp.http().in_flight() > 0 || dev->hub.running_tasks() > 0 ||
                dev->hub.server->running_tasks() > 0)
                return true;
        }
        return false;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (busy() && std::chrono::steady_clock::now() < limit) tick_all();
    ASSERT_FALSE(busy());

    // Read back through the first device.
    Tavrik& hub = devices[0]->hub;
    std::optional<std::string> answer;
    hub.server->Get_doc_by_path("app", kApp, [&](const std::string& s) { answer = s; });
    ASSERT_TRUE(tick_scene_until(devices[0]->scene, [&] { return answer.has_value(); }));
    const Json rank = Fire_Document(*answer).Get_IDictionary()["rank"];
    std::map<std::string, std::string> scores;
    // The map would hide a player who is listed twice, so the size of the list itself is checked
    // next.
    for (const Json& e : rank) scores[e["user"]["id"].get<std::string>()] = e["scores"];
    ASSERT_EQ(rank.size(), static_cast<std::size_t>(kDevices)) << engine::dump_json(rank);
    for (int d = 0; d < kDevices; ++d) {
        EXPECT_EQ(scores["player" + std::to_string(d)], std::to_string(last_score(d))) << d;
    }
    for (auto& dev : devices) {
        // A line with "not stored" fails the test even when the final ranking looks complete,
        // because a later report could have covered up a lost one.
        for (const std::string& line : dev->hub.list_log) {
            EXPECT_EQ(line.find("not stored"), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace tavrik_test
