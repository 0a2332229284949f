// Listing pages: a page token holds the position after the last document of
// its page, so documents written or deleted between pages neither shift nor
// repeat what follows; tokens are client input and are checked.
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

constexpr const char* kRoot = "projects/p/databases/(default)/documents";

class ListingTest : public DocstoreTest {
  protected:
    struct Page {
        int status = 0;
        std::vector<std::string> paths;
        std::string token;
        std::string body;
    };

    Page list(const std::string& path_and_query) {
        Reply r = get(path_and_query);
        Page p;
        p.status = r.status;
        p.body = r.body;
        if (r.status != 200) return p;
        Json j = r.json();
        const std::string prefix = std::string(kRoot) + "/";
        for (const auto& d : j.value("documents", Json::array()))
            p.paths.push_back(d["name"].get<std::string>().substr(prefix.size()));
        p.token = j.value("nextPageToken", "");
        return p;
    }

    static std::string escaped(const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
                out += static_cast<char>(c);
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        }
        return out;
    }
};

TEST_F(ListingTest, PagesHoldTheirPlaceWhileDocumentsComeAndGo) {
    std::mt19937 random(7);
    std::map<std::string, int> n;  // id -> value of "n" (-1: none)
    const char* alphabet = "ab-_.AZ09";
    while (n.size() < 40) {
        std::string id;
        for (int i = 0, len = 1 + static_cast<int>(random() % 3); i < len; ++i)
            id += alphabet[random() % 9];
        if (id == "." || id == ".." || n.count(id)) continue;
        n[id] = random() % 4 == 0 ? -1 : static_cast<int>(random() % 3);
    }
    for (const auto& [id, v] : n) {
        Json fields = Json::object();
        if (v >= 0) fields["n"] = integer(v);
        ASSERT_EQ(patch("/c/" + id, doc(fields)).status, 200) << id;
    }
    struct Listing {
        const char* order;  // orderBy parameter, or empty
        bool descending;
    };
    for (const Listing& l : {Listing{"", false}, Listing{"n", false}, Listing{"n desc", true}}) {
        SCOPED_TRACE(l.order);
        const bool by_n = l.order[0] != '\0';
        // What the listing holds, in its order.
        auto in_order = [&](const std::map<std::string, int>& docs) {
            std::vector<std::pair<int, std::string>> keyed;
            for (const auto& [id, v] : docs) {
                if (by_n && v < 0) continue;
                keyed.push_back({by_n ? v : 0, id});
            }
            std::sort(keyed.begin(), keyed.end());
            if (l.descending) std::reverse(keyed.begin(), keyed.end());
            std::vector<std::string> ids;
            for (auto& k : keyed) ids.push_back(k.second);
            return ids;
        };
        std::map<std::string, int> docs = n;
        const auto before = in_order(docs);
        std::vector<std::string> seen;
        std::set<std::string> deleted, added;
        std::string token;
        for (int page = 0; page < 100; ++page) {
            std::string query = "/c?pageSize=3";
            if (by_n) query += "&orderBy=" + escaped(l.order);
            if (!token.empty()) query += "&pageToken=" + escaped(token);
            Page p = list(query);
            ASSERT_EQ(p.status, 200) << p.body;
            for (const auto& path : p.paths) seen.push_back(path.substr(2));
            if (p.token.empty()) break;
            token = p.token;
            // Between pages: delete a document already listed, and one not
            // yet listed; add one that sorts before the position.
            const std::string& listed = seen[random() % seen.size()];
            if (docs.erase(listed)) {
                ASSERT_EQ(del("/c/" + listed).status, 200);
                deleted.insert(listed);
            }
            auto order = in_order(docs);
            auto next = std::find(order.begin(), order.end(), seen.back());
            if (next != order.end() && next + 2 < order.end()) {
                const std::string later = *(next + 2);
                docs.erase(later);
                ASSERT_EQ(del("/c/" + later).status, 200);
                deleted.insert(later);
            }
            std::string early = std::to_string(page);
            early.insert(early.begin(), '!');
            Json fields = Json::object();
            if (by_n) fields["n"] = integer(0);
            ASSERT_EQ(patch("/c/" + escaped(early), doc(fields)).status, 200);
            added.insert(early);
        }
        // Every document that stayed is listed once, in order; nothing
        // deleted before its turn, nothing added before the position.
        std::vector<std::string> expected;
        for (const auto& id : before) {
            bool listed = std::find(seen.begin(), seen.end(), id) != seen.end();
            if (!deleted.count(id) || listed) expected.push_back(id);
        }
        std::vector<std::string> kept;
        for (const auto& id : seen) {
            if (!added.count(id)) kept.push_back(id);
        }
        EXPECT_EQ(kept, expected);
        std::set<std::string> once(seen.begin(), seen.end());
        EXPECT_EQ(once.size(), seen.size()) << "a document came twice";
        // Back to the starting documents for the next listing.
        for (const auto& id : added) ASSERT_EQ(del("/c/" + escaped(id)).status, 200);
        for (const auto& id : deleted) {
            Json fields = Json::object();
            if (n[id] >= 0) fields["n"] = integer(n[id]);
            ASSERT_EQ(patch("/c/" + escaped(id), doc(fields)).status, 200);
        }
    }
}

TEST_F(ListingTest, MissingDocumentsComeOnceInNameOrderAcrossPages) {
    // Real documents, documents that exist only through their
    // subcollections, and a real one with a subcollection; ids that extend
    // others by a character that sorts before '/'.
    const std::vector<std::string> real = {"a-b", "a.c", "b", "b-x", "d", "e"};
    const std::vector<std::string> missing = {"a", "c", "b-", "f"};
    for (const auto& id : real) ASSERT_EQ(patch("/c/" + id, doc({{"k", integer(1)}})).status, 200);
    for (const auto& id : missing)
        ASSERT_EQ(patch("/c/" + id + "/sub/x", doc({{"k", integer(2)}})).status, 200);
    ASSERT_EQ(patch("/c/b/sub/y", doc({{"k", integer(3)}})).status, 200);
    ASSERT_EQ(patch("/c/b-x/sub/y/deeper/z", doc({{"k", integer(3)}})).status, 200);
    std::vector<std::string> expected;
    for (const auto& id : real) expected.push_back("c/" + id);
    for (const auto& id : missing) expected.push_back("c/" + id);
    std::sort(expected.begin(), expected.end());
    for (int size : {1, 2, 3, 100}) {
        std::vector<std::string> seen;
        std::string token;
        for (int page = 0; page < 50; ++page) {
            std::string query =
                "/c?showMissing=true&mask.fieldPaths=k&pageSize=" + std::to_string(size);
            if (!token.empty()) query += "&pageToken=" + escaped(token);
            Page p = list(query);
            ASSERT_EQ(p.status, 200) << p.body;
            EXPECT_LE(p.paths.size(), static_cast<std::size_t>(size));
            seen.insert(seen.end(), p.paths.begin(), p.paths.end());
            if (p.token.empty()) break;
            token = p.token;
        }
        EXPECT_EQ(seen, expected) << "pages of " << size;
    }
}

TEST_F(ListingTest, ForgedPageTokensAreRefused) {
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(patch("/c/d" + std::to_string(i), doc({{"n", integer(i)}})).status, 200);
    Page first = list("/c?pageSize=2&orderBy=n");
    ASSERT_EQ(first.status, 200);
    ASSERT_FALSE(first.token.empty());
    auto b64 = [](const std::string& text) {
        static const char* alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        std::string out;
        std::uint32_t acc = 0;
        int bits = 0;
        for (unsigned char c : text) {
            acc = (acc << 8) | c;
            bits += 8;
            while (bits >= 6) {
                bits -= 6;
                out += alphabet[(acc >> bits) & 63];
            }
        }
        if (bits > 0) out += alphabet[(acc << (6 - bits)) & 63];
        return out;
    };
    const Json good = {{"l", "n"}, {"m", false}, {"i", "d1"}, {"v", {integer(1)}}};
    auto with = [&](const char* member, Json value) {
        Json t = good;
        if (value.is_discarded()) {
            t.erase(member);
        } else {
            t[member] = std::move(value);
        }
        return b64(t.dump());
    };
    struct Forged {
        const char* label;
        std::string token;
        std::string order = "n";
    };
    const Forged forged[] = {
        {"not Base64", "%%%"},
        {"not JSON", b64("{\"l\":")},
        {"an offset", "2"},
        {"another listing's", first.token, ""},
        {"another order", with("l", "n desc")},
        {"a path that climbs", with("i", "../other/x")},
        {"a nested path", with("i", "d1/sub/x")},
        {"a reserved id", with("i", "__x__")},
        {"a value that is not one", with("v", Json::array({{{"integerValue", "x"}}}))},
        {"too many values", with("v", Json::array({integer(1), integer(2)}))},
        {"a member too many", with("x", 1)},
        {"a member missing", with("m", Json(Json::value_t::discarded))},
    };
    for (const Forged& f : forged) {
        std::string query = "/c?pageSize=2&pageToken=" + escaped(f.token);
        if (!f.order.empty()) query += "&orderBy=" + f.order;
        Page p = list(query);
        EXPECT_EQ(p.status, 400) << f.label << ": " << p.body;
        EXPECT_NE(p.body.find("Invalid page token."), std::string::npos)
            << f.label << ": " << p.body;
    }
    // The well-formed position is served, and starts after d1.
    Page p = list("/c?pageSize=2&orderBy=n&pageToken=" + escaped(b64(good.dump())));
    ASSERT_EQ(p.status, 200) << p.body;
    EXPECT_EQ(p.paths, (std::vector<std::string>{"c/d2", "c/d3"}));
}

TEST_F(ListingTest, CollectionIdPagesCarryCheckedPositions) {
    const std::vector<std::string> ids = {"a", "a-b", "b", "c", "c0", "d"};
    for (const auto& id : ids)
        ASSERT_EQ(patch("/" + id + "/x", doc({{"k", integer(1)}})).status, 200);
    std::vector<std::string> seen;
    Json body = {{"pageSize", 2}};
    for (int page = 0; page < 10; ++page) {
        Reply r = post(":listCollectionIds", body.dump());
        ASSERT_EQ(r.status, 200) << r.body;
        Json j = r.json();
        for (const auto& id : j.value("collectionIds", Json::array())) seen.push_back(id);
        if (!j.contains("nextPageToken")) break;
        body["pageToken"] = j["nextPageToken"];
        // A collection added before the position moves nothing.
        ASSERT_EQ(patch("/0" + std::to_string(page) + "/x", doc({{"k", integer(1)}})).status, 200);
    }
    EXPECT_EQ(seen, ids);
    for (const char* bad : {"c", "%%", "eyJjIjoiLi4ifQ"}) {  // a raw id; not Base64; {"c":".."}
        Reply r = post(":listCollectionIds", Json{{"pageSize", 2}, {"pageToken", bad}}.dump());
        EXPECT_EQ(r.status, 400) << bad << ": " << r.body;
    }
}

}  // namespace
}  // namespace docstore_test
