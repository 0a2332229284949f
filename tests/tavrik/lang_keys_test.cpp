// The seed's language packs against the source tree: every text key that the
// framework, the game and the app look up is translated in every pack, no
// pack carries a key that nothing reads, and the language list names real
// platform languages with flags the document server serves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrik_lang.hpp"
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

// Where a key is spelt in the source, and what follows the marker.
enum class Form { Literal, Pair, List };
struct Marker {
    std::string_view text;
    Form form;
};
// get_lang_text("k", ...) and the private lang_text("k", ...) lookups;
// lang_key("k") in tables of rows; set_lang_data("title", "tip");
// dropdown options set_val_dropdown({"a", "b"}, ...); the label lists of a
// Tavrik_lang_show (key = {"a", "b"}).
constexpr Marker kMarkers[] = {{"lang_text(", Form::Literal},
                               {"lang_key(", Form::Literal},
                               {"set_lang_data(", Form::Pair},
                               {"set_val_dropdown(", Form::List},
                               {"key = {", Form::List}};

class Cursor {
  public:
    Cursor(std::string_view s, std::size_t at) : s_(s), at_(at) {}
    void skip_space() {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
    }
    bool take(char c) {
        skip_space();
        if (at_ >= s_.size() || s_[at_] != c) return false;
        ++at_;
        return true;
    }
    // A plain string literal (keys hold no escapes).
    bool literal(std::string& out) {
        skip_space();
        if (at_ >= s_.size() || s_[at_] != '"') return false;
        const std::size_t end = s_.find('"', at_ + 1);
        if (end == std::string_view::npos) return false;
        out.assign(s_.substr(at_ + 1, end - at_ - 1));
        at_ = end + 1;
        return true;
    }

  private:
    std::string_view s_;
    std::size_t at_;
};

void scan(std::string_view src, const std::string& file,
          std::map<std::string, std::set<std::string>>& keys) {
    for (const Marker& m : kMarkers) {
        for (std::size_t at = src.find(m.text); at != std::string_view::npos;
             at = src.find(m.text, at + 1)) {
            // A label list is a field named key: "s_key = {" is none.
            const bool name_goes_on =
                at > 0 &&
                (std::isalnum(static_cast<unsigned char>(src[at - 1])) || src[at - 1] == '_');
            if (m.text == "key = {" && name_goes_on) continue;
            Cursor c(src, at + m.text.size());
            std::string k;
            if (m.form == Form::Literal) {
                if (c.literal(k)) keys[k].insert(file);
            } else if (m.form == Form::Pair) {
                if (c.literal(k)) keys[k].insert(file);
                if (c.take(',') && c.literal(k)) keys[k].insert(file);
            } else {
                if (m.text.back() != '{' && !c.take('{')) continue;
                while (c.literal(k)) {
                    keys[k].insert(file);
                    if (!c.take(',')) break;
                }
            }
        }
    }
}

// Text keys of the source tree, each with the files that use it.
std::map<std::string, std::set<std::string>> source_keys() {
    std::map<std::string, std::set<std::string>> keys;
    for (const char* dir : {"tavrik_script", "Scripts", "app"}) {
        for (const auto& e : fs::recursive_directory_iterator(fs::path(SLOT_SOURCE_DIR) / dir)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
            scan(read_file(e.path()), e.path().filename().string(), keys);
        }
    }
    // Not texts of a pack: the current key, which the switch itself
    // stores, and the language row's tip, which shows that key.
    keys.erase("lang");
    keys.erase("sel_lang_app_tip");
    return keys;
}

Json seed() {
    return engine::parse_json(read_file(DOCSTORE_DEMO_SEED));
}

std::string string_value(const Json& field) {
    if (!field.is_object() || !field.contains("stringValue")) return {};
    const Json& v = field["stringValue"];
    return v.is_string() ? v.get<std::string>() : std::string();
}

TEST(LangKeys, TheScannerFindsEveryFormOfKey) {
    const auto keys = source_keys();
    // One key of each form: a lookup, a lookup whose key is on the next
    // line, a table's lang_key, set_lang_data's tip, a dropdown option, a
    // label list and a key of the app's game screen.
    for (const char* k : {"setting", "lost_connect_msg", "user_name_tip", "login_tip",
                          "user_sex_girl", "inp_tip", "game_coins"}) {
        EXPECT_TRUE(keys.contains(k)) << k;
    }
    EXPECT_FALSE(keys.contains("lang"));
    EXPECT_GT(keys.size(), 90u);
}

TEST(LangKeys, EveryPackTranslatesEveryKeyAndNothingElse) {
    const auto keys = source_keys();
    const Json packs = seed()["lang_app"];
    ASSERT_TRUE(packs.is_object()) << "the seed has no lang_app collection";
    ASSERT_TRUE(packs.contains("en"));
    const Json& en = packs["en"];
    for (const auto& [id, pack] : packs.items()) {
        SCOPED_TRACE("pack " + id);
        for (const auto& [key, files] : keys) {
            std::string where;
            for (const auto& f : files) where += " " + f;
            EXPECT_FALSE(string_value(pack.value(key, Json())).empty())
                << "\"" << key << "\" (used in" << where << ") is not translated";
        }
        std::size_t same_as_english = 0;
        for (const auto& [key, field] : pack.items()) {
            // The fields the game fills in ("{n}") stay in every language.
            const std::string english = string_value(en.value(key, Json()));
            for (std::size_t at = english.find('{'); at != std::string::npos;
                 at = english.find('{', at + 1)) {
                const std::string name = english.substr(at, english.find('}', at) - at + 1);
                EXPECT_NE(string_value(field).find(name), std::string::npos) << key << " " << name;
            }
            EXPECT_TRUE(keys.contains(key)) << "\"" << key << "\" is read nowhere";
            const std::string text = string_value(field);
            EXPECT_NE(text, key) << "a placeholder";
            EXPECT_EQ(text.find_first_not_of(" "), 0u) << key << ": \"" << text << "\"";
            if (id != "en" && text == string_value(en.value(key, Json()))) ++same_as_english;
        }
        // Words like "Avatar" or "AUTO" may stay; a copy of the English pack may not.
        EXPECT_LT(same_as_english * 10, pack.size()) << same_as_english << " English texts";
    }
}

// A pack's text is stored only under a key that names no stored setting of
// the app's own: a key the source looks up outside those never arrives.
TEST(LangKeys, EveryKeyTheSourceLooksUpIsOneAPackMayStore) {
    for (const auto& [key, files] : source_keys()) {
        std::string where;
        for (const auto& f : files) where += " " + f;
        EXPECT_TRUE(Tavrik_lang::is_pack_text_key(key))
            << "\"" << key << "\" (used in" << where << ") is never stored from a pack";
    }
}

TEST(LangKeys, TheListNamesLanguagesWithPacksAndServedFlags) {
    // The platform's language names.
    const std::set<std::string> names = {"Afrikaans",
                                         "Arabic",
                                         "Basque",
                                         "Belarusian",
                                         "Bulgarian",
                                         "Catalan",
                                         "Chinese",
                                         "Czech",
                                         "Danish",
                                         "Dutch",
                                         "English",
                                         "Estonian",
                                         "Faroese",
                                         "Finnish",
                                         "French",
                                         "German",
                                         "Greek",
                                         "Hebrew",
                                         "Icelandic",
                                         "Indonesian",
                                         "Italian",
                                         "Japanese",
                                         "Korean",
                                         "Latvian",
                                         "Lithuanian",
                                         "Norwegian",
                                         "Polish",
                                         "Portuguese",
                                         "Romanian",
                                         "Russian",
                                         "SerboCroatian",
                                         "Slovak",
                                         "Slovenian",
                                         "Spanish",
                                         "Swedish",
                                         "Thai",
                                         "Turkish",
                                         "Ukrainian",
                                         "Vietnamese",
                                         "ChineseSimplified",
                                         "ChineseTraditional",
                                         "Hindi",
                                         "Unknown",
                                         "Hungarian"};
    const Json data = seed();
    const Json list = data["lang"];
    ASSERT_TRUE(list.is_object());
    EXPECT_GE(list.size(), 3u);
    std::set<std::string> listed;
    for (const auto& [id, doc] : list.items()) {
        SCOPED_TRACE(id);
        const std::string key = string_value(doc.value("key", Json()));
        const std::string name = string_value(doc.value("name", Json()));
        const std::string icon = string_value(doc.value("icon", Json()));
        listed.insert(key);
        EXPECT_TRUE(names.contains(name)) << name;
        EXPECT_TRUE(data["lang_app"].contains(key)) << "no pack for " << key;
        EXPECT_EQ(string_value(data["lang_app"][key].value("lang_name", Json())), name);
        ASSERT_TRUE(icon.starts_with("/pictures/")) << icon;
        const fs::path file = fs::path(DOCSTORE_DEMO_SEED).parent_path() / icon.substr(1);
        const auto picture = engine::decode_image(read_file(file));
        ASSERT_TRUE(picture.has_value()) << file;
        EXPECT_GE(picture->width, 48);
        EXPECT_GE(picture->height, 32);
    }
    EXPECT_TRUE(listed.contains("en"));
    for (const auto& [id, pack] : data["lang_app"].items()) {
        EXPECT_TRUE(listed.contains(id)) << "pack " << id << " is not in the list";
    }
}

}  // namespace
