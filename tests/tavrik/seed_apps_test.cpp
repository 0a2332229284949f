// The seed's apps as the app list, the exit strip and the house ad show
// them: every published app's icon is a real picture, and every app has a
// name a player can read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "Tavrik_list_app.hpp"
#include "engine/image.hpp"
#include "engine/json.hpp"

namespace {

namespace fs = std::filesystem;
using engine::Json;

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string string_value(const Json& field) {
    return field.is_object() ? field.value("stringValue", std::string()) : std::string();
}

// The seed's records of collection "app" as the app reads them: plain
// fields and the document id under "id".
Json app_records() {
    const Json seed = engine::parse_json(read_file(DOCSTORE_DEMO_SEED));
    Json out = Json::object();
    for (const auto& [id, doc] : seed["app"].items()) {
        Json record = Json::object();
        for (const auto& [key, field] : doc.items()) {
            if (field.is_object() && field.contains("stringValue"))
                record[key] = string_value(field);
        }
        record["id"] = id;
        out[id] = record;
    }
    return out;
}

// An icon drawn as a picture: opaque where it shows, of many colours, and
// no plain white or one-coloured block covering a large part of it.
TEST(SeedApps, EveryPublishedIconIsAPicture) {
    int checked = 0;
    const Json apps = app_records();
    for (const auto& [id, record] : apps.items()) {
        if (record.value("status", "") != "publish" || !record.contains("icon")) continue;
        SCOPED_TRACE(id);
        const std::string icon = record["icon"];
        ASSERT_TRUE(icon.starts_with("/pictures/")) << icon;
        const fs::path file = fs::path(DOCSTORE_DEMO_SEED).parent_path() / icon.substr(1);
        const auto picture = engine::decode_image(read_file(file));
        ASSERT_TRUE(picture.has_value()) << file;
        EXPECT_GE(picture->width, 96);
        EXPECT_GE(picture->height, 96);
        int opaque = 0, white = 0;
        std::set<std::uint32_t> colours;
        for (int y = 0; y < picture->height; ++y) {
            for (int x = 0; x < picture->width; ++x) {
                const engine::Color32 c = picture->get(x, y);
                if (c.a < 200) continue;
                ++opaque;
                if (c.r > 235 && c.g > 235 && c.b > 235) ++white;
                colours.insert((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
            }
        }
        const int all = picture->width * picture->height;
        EXPECT_GT(opaque, all / 2) << "mostly see-through";
        EXPECT_LT(white, all / 12) << "a white block";
        EXPECT_GT(colours.size(), 150u) << "too few colours for a picture";
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

// The name a row shows: the display name when the record has one, else the
// name in the player's language, else the English one; the own app's
// "name_en" stays the id its ranking is found by.
TEST(SeedApps, RowsShowNamesNotIds) {
    struct Case {
        const char* record;
        const char* lang;
        const char* title;
    };
    const Case cases[] = {
        {R"({"name_en":"slot_tavrik","display_name":"Lucky Slots","name_vi":"Slot Tavrik"})", "en",
         "Lucky Slots"},
        {R"({"name_en":"slot_tavrik","display_name":"Lucky Slots","name_vi":"Slot Tavrik"})", "vi",
         "Lucky Slots"},
        {R"({"name_en":"Space Runner","name_vi":"Chạy Vào Vũ Trụ"})", "vi", "Chạy Vào Vũ Trụ"},
        {R"({"name_en":"Space Runner","name_vi":"Chạy Vào Vũ Trụ"})", "de", "Space Runner"},
        {R"({"name_en":"Space Runner","name_de":""})", "de", "Space Runner"},
        {R"({"name_en":"Old Seed","display_name":""})", "en", "Old Seed"},
        {R"({"name_en":7})", "en", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tavrik_list_app::title_of(engine::parse_json(c.record), c.lang), c.title)
            << c.record << " " << c.lang;
    }
    const Json apps = app_records();
    EXPECT_EQ(apps["slot_tavrik"].value("name_en", ""), "slot_tavrik");
    for (const auto& [id, record] : apps.items()) {
        for (const char* lang : {"en", "de", "fr", "es", "vi"}) {
            const std::string title = Tavrik_list_app::title_of(record, lang);
            EXPECT_FALSE(title.empty()) << id << " " << lang;
            EXPECT_EQ(title.find('_'), std::string::npos) << id << " " << lang << ": " << title;
        }
    }
}

}  // namespace
