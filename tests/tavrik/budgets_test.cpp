// What a hostile server may send that fits under the byte limits: a picture of 16384 x 2048
// pixels, a ranking of 24,000 players, a language pack of 100,000 keys or of keys that are
// not its own. Each is held to what the player sees.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Tavrik.hpp"
#include "Tavrik_Box.hpp"
#include "Tavrik_Item_top_player.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_lang.hpp"
#include "Tavrik_tool.hpp"
#include "docstore/server.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "engine/testing_pictures.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

// A server on loopback that answers each path with what the test sets, counting the
// requests per path.
class Hostile_server {
  public:
    Hostile_server() {
        server_.set_tcp_nodelay(true);
        // One request a connection: stopping never waits for an idle one.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 10000 && !server_.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~Hostile_server() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    bool running() const { return port_ > 0 && server_.is_running(); }
    void get(const std::string& path, std::string body, const char* type) {
        server_.Get(path, [this, path, body = std::move(body), type](const httplib::Request&,
                                                                     httplib::Response& res) {
            count(path);
            res.set_content(body, type);
        });
    }
    // Every POST below `prefix` (a run-query request, say) gets `body`.
    void post_any(const std::string& prefix, std::string body) {
        server_.Post(prefix + ".*", [this, prefix, body = std::move(body)](const httplib::Request&,
                                                                           httplib::Response& res) {
            count(prefix);
            // A type it does not compress: brotli would take seconds over a big answer.
            res.set_content(body, "application/octet-stream");
        });
    }
    int requests(const std::string& path) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& p : seen_) n += p == path ? 1 : 0;
        return n;
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    void count(const std::string& path) {
        std::lock_guard lock(mutex_);
        seen_.push_back(path);
    }
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

// Counts what reaches the platform's decoder, and hands it on.
class Counting_decoder : public engine::PictureDecoder {
  public:
    explicit Counting_decoder(engine::PictureDecoder& real) : real_(real) {}
    std::vector<engine::PictureSize> boxes;
    engine::PictureJobPtr decode(std::string bytes, int w, int h) override {
        boxes.push_back({w, h});
        return real_.decode(std::move(bytes), w, h);
    }
    std::size_t pending() const override { return real_.pending(); }

  private:
    engine::PictureDecoder& real_;
};

class BudgetTest : public LoadedHubTest {
  protected:
    Hostile_server server;

    bool tick_until(const std::function<bool()>& done) { return tick_scene_until(scene, done); }
    engine::Image& new_image(const char* name, float side) {
        engine::Object& o = scene.create(name, &canvas);
        o.rect.place({0.5f, 0.5f}, {side, side}, {0, 0}, {0.5f, 0.5f});
        return o.add_component<engine::Image>();
    }
    const Tavrik_tool& tool() const { return *hub.get_tool(); }
};

// ---- Pictures ----

TEST_F(BudgetTest, AnAvatarOfThousandsOfPixelsIsDecodedOffTheFrameAndKeptAtItsDrawnSize) {
    ASSERT_TRUE(server.running());
    // 130 KB on the wire, 128 MiB of pixels at full size.
    server.get("/huge.png", engine::make_large_png(16384, 2048), "image/png");
    Counting_decoder decoder(*tp.platform().picture_decoder);
    tp.platform().picture_decoder = &decoder;
    engine::Image& img = new_image("avatar", 100);
    bool done = false;
    hub.get_img_and_save_settings(
        server.url("/huge.png"), &img, "avatar_user_huge", [&](auto) { done = true; },
        [&](const std::string&) { done = true; });
    ASSERT_TRUE(tick_until([&] { return done; }));

    ASSERT_EQ(decoder.boxes.size(), 1u);
    EXPECT_EQ(decoder.boxes[0].width, 100);
    EXPECT_EQ(decoder.boxes[0].height, 100);
    ASSERT_TRUE(img.sprite && img.sprite->image);
    EXPECT_EQ(img.sprite->image->width, 400);
    EXPECT_EQ(img.sprite->image->height, 50);
    // What is stored is the small one (its full size took 1.7 MB of Base64).
    const std::string stored = tp.prefs().get_string("avatar_user_huge", "");
    EXPECT_FALSE(stored.empty());
    EXPECT_LT(stored.size(), 32u * 1024);
    const auto back = tool().get_texture_to_settings("avatar_user_huge");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 400);
    EXPECT_EQ(back->get(0, 0), (engine::Color32{255, 0, 0, 255}));
    EXPECT_EQ(back->get(399, 0), (engine::Color32{0, 0, 255, 255}));
}

TEST_F(BudgetTest, APictureStoredAtFullSizeBeforeIsShownSmall) {
    // As an earlier build kept it.
    tool().Settings_Save_by_data("avatar_user_old", engine::make_large_png(16384, 2048));
    const engine::SpritePtr sp = tool().get_picture_to_settings("avatar_user_old");
    ASSERT_TRUE(sp && sp->image);
    EXPECT_LE(sp->image->width, 4 * Tavrik_tool::kPictureBox);
    EXPECT_LE(sp->image->height, 4 * Tavrik_tool::kPictureBox);
    // Read again, it comes from memory, within the budget of all kept pictures.
    EXPECT_EQ(tool().get_picture_to_settings("avatar_user_old")->image, sp->image);
    EXPECT_LE(tp.picture_cache().bytes(), tp.picture_cache().budget());
}

// ---- The ranking ----

// The app's record with `n` players, in the service's format; every player has the same
// avatar address, and player i scores n - i.
std::string ranking_answer(int n, const std::string& avatar) {
    std::string out = R"([{"document":{"name":"projects/demo/databases/(default)/documents/app/)"
                      R"(slot","fields":{"rank":{"arrayValue":{"values":[)";
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        const std::string id = std::to_string(i);
        out += R"({"mapValue":{"fields":{"user":{"mapValue":{"fields":{"id":{"stringValue":"u)" +
               id + R"("},"name":{"stringValue":"Player )" + id +
               R"("},"avatar":{"stringValue":")" + avatar +
               R"("},"lang":{"stringValue":"en"}}}},"type":{"stringValue":"0"},)"
               R"("scores":{"stringValue":")" +
               std::to_string(n - i) + R"("}}}})";
    }
    out += R"(]}}},"createTime":"2025-01-01T00:00:00Z","updateTime":"2025-01-01T00:00:00Z"},)"
           R"("readTime":"2025-01-02T00:00:00Z"}])";
    return out;
}

class RankingTest : public BudgetTest {
  protected:
    static constexpr int kPlayers = 24'000;
    void SetUp() override {
        BudgetTest::SetUp();
        ASSERT_TRUE(server.running());
        engine::ImageRGBA face(64, 64, {250, 200, 0, 255});
        server.get("/a.png", engine::encode_png(face), "image/png");
        server.post_any("/v1/", ranking_answer(kPlayers, server.url("/a.png")));
        hub.server->base_url = server.url("");
        hub.server->projectId = "demo";
        hub.Dezezozaviv_AppId = "slot";
    }
    Tavrik_Box* open() {
        hub.game->Show_List_Top_player();
        EXPECT_TRUE(tick_until([&] { return bool(hub.game->box_top_player); }));
        return hub.game->box_top_player.get();
    }
    // The rows that exist, in the list's order.
    std::vector<Tavrik_Item_top_player*> rows(Tavrik_Box& box) {
        std::vector<Tavrik_Item_top_player*> out;
        for (const auto& child : box.area_all_item->children()) {
            if (child->destroyed()) continue;
            if (auto* item = child->get_component<Tavrik_Item_top_player>()) out.push_back(item);
        }
        return out;
    }
    // The rows shown are players first..first + count - 1, in order.
    void expect_consecutive(Tavrik_Box& box) {
        const auto shown = rows(box);
        ASSERT_FALSE(shown.empty());
        const std::string first = shown.front()->txt_user_name->text;
        const int at = std::stoi(first.substr(first.find(' ') + 1));
        for (std::size_t k = 0; k < shown.size(); ++k) {
            EXPECT_EQ(shown[k]->txt_user_name->text, "Player " + std::to_string(at + k));
            EXPECT_EQ(shown[k]->txt_user_scores->text, std::to_string(kPlayers - at - k));
        }
    }
    // Whether the row of player `i` exists and lies inside the list's view.
    bool in_view(Tavrik_Box& box, int i) {
        const engine::Rect view = box.UI->scrollRect->object().world_rect();
        for (auto* item : rows(box)) {
            if (item->txt_user_name->text != "Player " + std::to_string(i)) continue;
            const engine::Rect r = item->object().world_rect();
            return r.y >= view.y - 1 && r.y + r.h <= view.y + view.h + 1;
        }
        return false;
    }
};

TEST_F(RankingTest, ALongRankingMakesRowsOnlyForWhatIsInViewAndScrollsThroughEveryPlayer) {
    Tavrik_Box* box = open();
    ASSERT_NE(box, nullptr);
    tick();
    // 24,000 rows took 180 MB and 10 ms a frame at rest.
    EXPECT_LE(rows(*box).size(), 40u);
    // Larger than any record of the store can be written: shown, but not kept.
    EXPECT_FALSE(tp.prefs().has_key(Tavrik_game::key_offline_rank));
    expect_consecutive(*box);
    EXPECT_TRUE(in_view(*box, 0));
    const engine::Rect view = box->UI->scrollRect->object().world_rect();
    const float row = rows(*box).front()->object().world_rect().h;
    EXPECT_GE(static_cast<float>(rows(*box).size()) * row, view.h);  // the view is full

    for (const float at : {0.5f, 0.0f, 0.9999f}) {
        SCOPED_TRACE(at);
        box->UI->scrollRect->set_vertical_normalized_position(at);
        tick();
        EXPECT_LE(rows(*box).size(), 40u);
        expect_consecutive(*box);
    }
    box->UI->scrollRect->set_vertical_normalized_position(0);
    tick();
    EXPECT_TRUE(in_view(*box, kPlayers - 1));
    EXPECT_EQ(rows(*box).back()->txt_user_name->text, "Player " + std::to_string(kPlayers - 1));
    // The badges stay with the best three.
    box->UI->scrollRect->set_vertical_normalized_position(1);
    tick();
    const auto top = rows(*box);
    ASSERT_GE(top.size(), 4u);
    EXPECT_TRUE(top[2]->img_rank->object().active_self());
    EXPECT_FALSE(top[3]->img_rank->object().active_self());
    EXPECT_TRUE(in_view(*box, 0));
}

TEST_F(RankingTest, APictureThatManyRowsShareIsFetchedOnce) {
    Tavrik_Box* box = open();
    ASSERT_NE(box, nullptr);
    auto all_shown = [&] {
        for (auto* item : rows(*box)) {
            const auto& sp = item->img_user->sprite;
            if (!sp || !sp->image || sp->image->get(0, 0).r != 250) return false;
        }
        return true;
    };
    ASSERT_TRUE(tick_until(all_shown));
    for (const float at : {0.7f, 0.3f, 0.0f}) {
        box->UI->scrollRect->set_vertical_normalized_position(at);
        ASSERT_TRUE(tick_until(all_shown));
    }
    // 2,034 requests a minute for this one address before.
    EXPECT_EQ(server.requests("/a.png"), 1);
}

// The players as the document tree gives them: the oracle of read_top_players.
std::optional<std::vector<Tavrik_top_player>> players_by_tree(const std::string& answer) {
    const Fire_Collection c(answer);
    if (c.is_null) return std::nullopt;
    const engine::Json record = c.fire_document[0].Get_IDictionary();
    const auto rank = record.find("rank");
    if (rank == record.end() || !rank->is_array()) return std::nullopt;
    auto text = [](const engine::Json& o, const char* k) {
        const auto it = o.is_object() ? o.find(k) : o.end();
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::vector<Tavrik_top_player> out;
    for (const std::size_t i : rank_order(*rank)) {
        const engine::Json& e = (*rank)[i];
        const auto u = e.find("user");
        const engine::Json user = u != e.end() ? *u : engine::Json::object();
        out.push_back({text(user, "id"), text(user, "lang"), text(user, "name"), text(e, "scores"),
                       text(user, "avatar")});
    }
    return out;
}

TEST(TopPlayerReader, ReadsWhatTheDocumentTreeGivesWithoutBuildingIt) {
    const std::string doc = R"({"name":"projects/p/databases/(default)/documents/app/slot",)";
    auto entry = [](const char* id, const char* scores) {
        return std::string(R"({"mapValue":{"fields":{"user":{"mapValue":{"fields":{"id":)"
                           R"({"stringValue":")") +
               id + R"("},"name":{"stringValue":"N)" + id +
               R"("},"avatar":{"stringValue":"/a.png"},"lang":{"stringValue":"de"}}}},)"
               R"("scores":{"stringValue":")" +
               scores + R"("}}}})";
    };
    auto answer = [&](const std::string& values) {
        return "[" + doc.substr(0, 0) + R"({"document":)" + doc +
               R"("fields":{"rank":{"arrayValue":{"values":[)" + values + "]}}}}}]";
    };
    const std::string cases[] = {
        answer(entry("a", "50") + "," + entry("b", "120") + "," + entry("c", "120")),
        // No map, no player; a score that is no text or no number comes last.
        answer(R"({"stringValue":"x"},)" + entry("a", "7") +
               R"(,{"mapValue":{"fields":{"scores":{"integerValue":"99"}}}},)" + entry("b", "x1")),
        // A nested "stringValue" is no text.
        answer(R"({"mapValue":{"fields":{"scores":{"stringValue":{"mapValue":{}}},)"
               R"("user":{"mapValue":{"fields":{"id":{"stringValue":"d"}}}}}}})"),
        // The read time first, then the document; a second document is not the ranking.
        R"([{"readTime":"2025-01-01T00:00:00Z"},{"document":)" + doc +
            R"("fields":{"rank":{"arrayValue":{"values":[)" + entry("a", "1") +
            R"(]}}}}},{"document":)" + doc + R"("fields":{"rank":{"arrayValue":{"values":[)" +
            entry("z", "9") + "]}}}}}]",
        answer(""),
        // Without a ranking, or without a document, or no JSON at all.
        R"([{"document":)" + doc + R"("fields":{"other":{"stringValue":"x"}}}}])",
        R"([{"document":)" + doc + R"("fields":{"rank":{"stringValue":"x"}}}}])",
        R"([{"readTime":"2025-01-01T00:00:00Z"}])",
        R"([{"document":)" + doc + R"("fields":{"rank":{"arrayValue":{"values":[)",
        "[{},{},{}]",
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        const auto want = players_by_tree(c);
        const auto got = read_top_players(c);
        ASSERT_EQ(got.has_value(), want.has_value());
        if (!want) continue;
        ASSERT_EQ(got->size(), want->size());
        for (std::size_t i = 0; i < want->size(); ++i) {
            const Tavrik_top_player &g = (*got)[i], &w = (*want)[i];
            EXPECT_EQ(std::tie(g.id, g.name, g.scores, g.avatar, g.lang),
                      std::tie(w.id, w.name, w.scores, w.avatar, w.lang))
                << i;
        }
    }
}

// ---- Language packs ----

// A pack document of `keys` fields "k0", "k1", ... as the service sends it.
std::string pack_document(int keys) {
    std::string out = R"({"name":"projects/demo/databases/(default)/documents/lang_app/xx",)"
                      R"("fields":{)";
    for (int i = 0; i < keys; ++i) {
        if (i) out += ',';
        out += "\"k" + std::to_string(i) + R"(":{"stringValue":"Text )" + std::to_string(i) + "\"}";
    }
    out += R"(},"createTime":"2025-01-01T00:00:00Z","updateTime":"2025-01-01T00:00:00Z"})";
    return out;
}

class PackTest : public BudgetTest {
  protected:
    void select(const std::string& key) {
        hub.lang->Select_lang(key);
        ASSERT_TRUE(tick_until([&] { return hub.lang->get_key_lang() == key; }));
    }
};

TEST_F(PackTest, APackOfTooManyKeysIsNotStoredAndTheLanguageStillSwitches) {
    ASSERT_TRUE(server.running());
    struct Case {
        const char* name;
        int keys;
    };
    // 100,000 keys took one disk sync each and froze a frame for 11 s; 3,000 fit in the
    // document limit of the store but are no language's texts either.
    for (const Case c : {Case{"100,000 keys", 100'000}, Case{"3,000 keys", 3'000}}) {
        SCOPED_TRACE(c.name);
        tp.prefs().delete_all();
        hub.lang->s_lang_key = "en";
        const std::string path = std::string("/v1/projects/demo/databases/\\(default\\)/") +
                                 "documents/lang_app/x" + std::to_string(c.keys);
        server.get(path, pack_document(c.keys), "application/octet-stream");
        hub.server->base_url = server.url("");
        hub.server->projectId = "demo";
        select("x" + std::to_string(c.keys));
        EXPECT_EQ(server.requests(path), 1);
        EXPECT_FALSE(tp.prefs().has_key("k0"));
        EXPECT_FALSE(tp.prefs().has_key("k" + std::to_string(c.keys - 1)));
        EXPECT_LT(tp.prefs().entries().size(), 10u);
    }
}

TEST_F(PackTest, APackWritesOnlyTextKeysAndNeverACachedPictureOrAnotherPacksCopy) {
    docstore::Options opt;
    opt.tokens = {"pack-token"};
    opt.seed_text = R"({"lang_app": {"de": {
        "sel_lang_app": {"stringValue": "Sprache wählen"},
        "setting": {"stringValue": "Einstellungen"},
        "avatar_user_ann": {"stringValue": "not a picture"},
        "avt_girl_1": {"stringValue": "not a picture"},
        "lang_data_fr": {"stringValue": "{\"setting\": \"Paramètres\"}"},
        "lang_data_customer_fr": {"stringValue": "{}"},
        "g09": {"stringValue": "not a picture"},
        "amount": {"stringValue": "1000000"},
        "bad key with spaces": {"stringValue": "x"},
        "long": {"stringValue": ")" +
                    std::string(5000, 'x') + R"("}
    }}})";
    docstore::Server store(opt);
    std::string err;
    ASSERT_TRUE(store.start(err)) << err;
    hub.server->base_url = store.base_url();
    hub.server->access_token = "pack-token";
    hub.server->projectId = "demo";

    const engine::ImageRGBA face(8, 8, {10, 200, 30, 255});
    // An avatar, a catalogue avatar and an app icon of the maker's list, cached.
    for (const char* key : {"avatar_user_ann", "avt_girl_1", "g09"}) {
        tool().Settings_Save_texture(key, face);
    }
    const std::string cached_avatar = tp.prefs().get_string("avatar_user_ann", "");
    tp.prefs().set_int("amount", 990);
    select("de");

    EXPECT_EQ(tp.prefs().get_string("sel_lang_app", ""), "Sprache wählen");
    EXPECT_EQ(tp.prefs().get_string("setting", ""), "Einstellungen");
    EXPECT_EQ(tp.prefs().get_string("avatar_user_ann", ""), cached_avatar);
    for (const char* key : {"avatar_user_ann", "avt_girl_1", "g09"}) {
        SCOPED_TRACE(key);
        const auto back = tool().get_texture_to_settings(key);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->get(0, 0), (engine::Color32{10, 200, 30, 255}));
    }
    EXPECT_FALSE(tp.prefs().has_key("lang_data_fr"));
    EXPECT_FALSE(tp.prefs().has_key("lang_data_customer_fr"));
    EXPECT_FALSE(tp.prefs().has_key("bad key with spaces"));
    EXPECT_FALSE(tp.prefs().has_key("long"));
    EXPECT_EQ(tp.prefs().get_int("amount", 0), 990);
}

}  // namespace
}  // namespace tavrik_test
