// Accounts as a player meets them in the real `slot` executable: one e-mail
// makes one account, an account is found after a change of language, the
// settings box's login row opens registration and recovery, recovery
// requests are limited, and another player's profile keeps their contacts.
// Every flow ends on the bare game screen with a spin.
#include <gtest/gtest.h>

#include "e2e_fixture.hpp"

namespace {

const std::string kLogin = "Canvas/Tavrik Window/panel/";
const std::string kForm = "Canvas/box_user_form/panel/body/obj_list/area_list_contain/";
const std::string kLost = "Canvas/box_lost_password/panel/body/obj_list/area_list_contain/";
const std::string kSettings = "Canvas/Box Setting/panel/";
const std::string kSettingsRows = kSettings + "body/obj_list/area_list_contain/";
const std::string kRegistered = "Account registration is successful!";
const std::string kTaken = "This email or phone number is already registered to another account.";

// A screenshot of the size asked for, for the eye.
void expect_shot(const fs::path& file, int w, int h) {
    const auto img = engine::decode_image(read_file(file));
    ASSERT_TRUE(img) << file;
    EXPECT_EQ(img->width, w);
    EXPECT_EQ(img->height, h);
}

// The embedded server's database in the data folder.
fs::path store_file(const fs::path& data) {
    return data / "docstore.sqlite";
}

docstore::Response store_request(docstore::Service& store, const std::string& method,
                                 const std::string& path, const std::string& query,
                                 const Json& body) {
    docstore::Request rq;
    rq.method = method;
    rq.path = "/v1/projects/oylyscvghio/databases/(default)/documents" + path;
    rq.query = query;
    rq.body = body.is_null() ? std::string() : body.dump();
    return store.handle(rq);
}

// Accounts whose `field` is `value`, in the user collection of every
// language of the demo, read once the game has quit.
int accounts_with(const fs::path& data, const std::string& field, const std::string& value) {
    docstore::Options opts;
    opts.data_file = store_file(data).string();
    std::string error;
    auto store = docstore::Service::open(opts, error);
    EXPECT_TRUE(store) << error;
    if (!store) return -1;
    int n = 0;
    for (const char* lang : {"en", "vi", "fr", "de", "es"}) {
        const Json query = {{"structuredQuery",
                             {{"from", {{{"collectionId", std::string("user-") + lang}}}},
                              {"where",
                               {{"fieldFilter",
                                 {{"field", {{"fieldPath", field}}},
                                  {"op", "EQUAL"},
                                  {"value", {{"stringValue", value}}}}}}}}}};
        const Json rows =
            engine::parse_json(store_request(*store, "POST", ":runQuery", "", query).text());
        for (const Json& row : rows) n += row.contains("document") ? 1 : 0;
    }
    return n;
}

// The game run by one test, with the steps a player takes.
class Player {
  public:
    explicit Player(Running_slot& game) : d(game) {}
    Slot_driver d;

    bool exists(const std::string& path) { return d.ask(dump(path)).value("ok", false); }
    // The texts of the open message, joined by "|"; empty when none is open.
    std::string message() {
        const Json r = d.ask(cmd("dump", {{"path", "Canvas/Window Msg"}, {"depth", 8}}));
        std::string all;
        std::function<void(const Json&)> walk = [&](const Json& o) {
            if (o.contains("text")) all += o["text"].value("text", "") + "|";
            for (const auto& c : o.value("children", Json::array())) walk(c);
        };
        if (r.contains("object")) walk(r["object"]);
        return all;
    }
    bool says(const std::string& text) { return message().find(text) != std::string::npos; }
    // The back key: the top window closes.
    void back() {
        d.ask(cmd("key", {{"name", "Escape"}}));
        d.advance(0.3);
    }
    std::string text(const std::string& path) { return text_of(d.ask(dump(path))); }
    Json prefs() { return d.ask(cmd("prefs"))["prefs"]; }

    void open_login() {
        d.tap(kScreen + "top_bar/btn_user");
        d.advance(0.3);
        EXPECT_TRUE(exists("Canvas/Tavrik Window"));
    }
    // Fills and saves the open account form; the message it ends with stays open.
    void fill_and_save(const std::string& name, const std::string& email, const std::string& phone,
                       const std::string& password) {
        EXPECT_TRUE(exists("Canvas/box_user_form"));
        d.type(kForm + "item_name/inp_val", name);
        if (!email.empty()) d.type(kForm + "item_email/inp_val", email);
        if (!phone.empty()) d.type(kForm + "item_phone/inp_val", phone);
        d.type(kForm + "item_password/inp_val", password);
        d.type(kForm + "item_rep_password/inp_val", password);
        d.tap(kForm + "panel_btn/btn_done");
        d.settle();
    }
    // From the open login window: registers, then is back at the login window.
    void register_account(const std::string& name, const std::string& email,
                          const std::string& phone, const std::string& password) {
        d.tap(kLogin + "buttons/btn_show_register");
        d.advance(0.3);
        fill_and_save(name, email, phone, password);
        EXPECT_TRUE(says(kRegistered)) << message();
        back();
        EXPECT_FALSE(exists("Canvas/box_user_form"));
    }
    // From a login window with empty fields (typing adds to what a field
    // holds); the stored settings afterwards.
    Json log_in(const std::string& email, const std::string& password) {
        d.type(kLogin + "username/field", email);
        d.type(kLogin + "password/field", password);
        d.tap(kLogin + "buttons/btn_user_login");
        d.settle();
        return prefs();
    }
    // Nothing lies over the game screen, and a spin takes the bet and runs
    // to its end.
    void ends_on_the_game_with_a_spin() {
        const Json canvas = d.ask(cmd("dump", {{"path", "Canvas"}, {"depth", 1}}));
        std::vector<std::string> over;
        for (const Json& c : canvas["object"].value("children", Json::array())) {
            if (c.value("active", false)) over.push_back(c.value("name", ""));
        }
        EXPECT_EQ(over, std::vector<std::string>{"game_screen"}) << canvas.dump();
        const std::string before = text(kAmount);
        d.tap(kScreen + "spin_row/btn_spin");
        EXPECT_NE(text(kAmount), before) << "no bet was taken";
        d.advance(12);
        EXPECT_TRUE(d.ask(cmd("quit")).value("ok", false));
    }
};

class AccountsE2E : public GameE2E {
  protected:
    // Runs `steps` on a fresh game; its exit is checked.
    void play(const std::function<void(Player&)>& steps) {
        fs::create_directories(SLOT_SHOTS_DIR);
        Running_slot game(work / "r", game_args());
        ASSERT_TRUE(game.started());
        Player p(game);
        p.d.advance(1.5);
        steps(p);
        EXPECT_EQ(game.finish(), 0) << game.err();
    }
};

// The second registration with an address already in use is refused with
// the reason, its form stays open, and the store holds one account.
TEST_F(AccountsE2E, TwoRegistrationsWithOneEmailLeaveOneAccount) {
    play([](Player& p) {
        p.open_login();
        p.register_account("First Owner", "shared@example.org", "", "first owner pass");
        p.d.tap(kLogin + "buttons/btn_show_register");
        p.d.advance(0.3);
        p.fill_and_save("Second Owner", "shared@example.org", "0912345678", "second owner pass");
        EXPECT_TRUE(p.says(kTaken)) << p.message();
        p.back();
        EXPECT_TRUE(p.exists("Canvas/box_user_form"));  // to put another address
        p.back();
        EXPECT_FALSE(p.exists("Canvas/box_user_form"));
        // The first owner's password opens the account; the second's does not.
        EXPECT_FALSE(p.log_in("shared@example.org", "second owner pass").contains("id_user_login"));
        EXPECT_TRUE(p.says("This account information is not in the system!")) << p.message();
        p.back();
        p.back();  // a fresh login window, its fields empty
        p.open_login();
        const Json signed_in = p.log_in("shared@example.org", "first owner pass");
        ASSERT_TRUE(signed_in.contains("id_user_login")) << p.message() << signed_in.dump();
        EXPECT_NE(signed_in.value("data_user_login", "").find("First Owner"), std::string::npos);
        p.back();  // the own profile
        p.ends_on_the_game_with_a_spin();
    });
    EXPECT_EQ(accounts_with(data, "email", "shared@example.org"), 1);
    EXPECT_EQ(accounts_with(data, "phone", "0912345678"), 0);
}

// Registered while the game speaks English, the account signs in after the
// player switched to German, from the login window in German.
TEST_F(AccountsE2E, AnEnglishAccountSignsInAfterSwitchingToGerman) {
    play([](Player& p) {
        p.open_login();
        p.register_account("Greta Gamer", "greta@example.org", "", "greta long pass");
        p.back();  // the login window
        EXPECT_FALSE(p.exists("Canvas/Tavrik Window"));

        p.d.tap(kScreen + "top_bar/btn_setting");
        p.d.advance(0.3);
        p.d.tap(kSettingsRows + "lang");
        p.d.settle();
        p.d.advance(0.3);
        p.d.settle();
        p.d.tap("Canvas/Box Lang/panel/body/obj_list/area_list_contain/de");
        p.d.settle();
        p.d.advance(0.3);
        EXPECT_EQ(p.prefs().value("lang", ""), "de");
        EXPECT_EQ(p.text(kSettingsRows + "setting_login/txt_name"), "Anmelden");
        p.back();

        p.open_login();
        const Json signed_in = p.log_in("greta@example.org", "greta long pass");
        ASSERT_TRUE(signed_in.contains("id_user_login")) << p.message() << signed_in.dump();
        const Json session = engine::parse_json(signed_in.value("data_user_login", ""));
        EXPECT_EQ(session.value("name", ""), "Greta Gamer");
        EXPECT_EQ(session.value("lang", ""), "en");  // where the account lives
        EXPECT_TRUE(p.exists("Canvas/box_user_profile"));
        p.back();
        p.ends_on_the_game_with_a_spin();
    });
    EXPECT_EQ(accounts_with(data, "email", "greta@example.org"), 1);
}

// The login row of the settings box opens the login window, and its two
// buttons the account form and the recovery box; the box reads well in
// both orientations.
TEST_F(AccountsE2E, TheSettingsLoginRowOpensRegistrationAndRecovery) {
    play([](Player& p) {
        const std::string row = kSettingsRows + "setting_login/";
        p.d.tap(kScreen + "top_bar/btn_setting");
        p.d.advance(0.3);
        EXPECT_EQ(p.text(row + "txt_name"), "Login");
        // The signed-out picture, in sight.
        const Json icon = p.d.ask(dump(row + "img_icon")).value("object", Json::object());
        EXPECT_TRUE(icon.value("active", false)) << icon.dump();
        expect_shot(p.d.shot("settings_login_row_portrait.png"), 720, 1280);
        p.d.clean();
        p.d.ask(cmd("resize", {{"width", 1280}, {"height", 720}}));
        p.d.advance(0.3);
        EXPECT_TRUE(p.d.ask(cmd("scroll", {{"path", row.substr(0, row.size() - 1)}, {"to", 1}}))
                        .value("ok", false));
        p.d.advance(0.1);
        expect_shot(p.d.shot("settings_login_row_landscape.png"), 1280, 720);
        p.d.clean();

        p.d.tap(row + "area_all_btn_extension/btn_register");
        p.d.advance(0.3);
        EXPECT_EQ(p.text("Canvas/box_user_form/panel/header/txt_title"), "Register Account");
        p.d.clean();
        p.back();
        EXPECT_FALSE(p.exists("Canvas/box_user_form"));
        p.d.tap(row + "area_all_btn_extension/btn_lost_password");
        p.d.advance(0.3);
        EXPECT_EQ(p.text("Canvas/box_lost_password/panel/header/txt_title"), "Forgot password");
        p.d.clean();
        p.back();
        p.d.ask(cmd("resize", {{"width", 720}, {"height", 1280}}));
        p.d.advance(0.3);
        // The row itself: the login window.
        p.d.tap(row.substr(0, row.size() - 1));
        p.d.advance(0.3);
        EXPECT_TRUE(p.exists("Canvas/Tavrik Window"));
        p.d.clean();
        p.back();
        EXPECT_TRUE(p.exists("Canvas/Box Setting"));
        p.back();
        p.ends_on_the_game_with_a_spin();
    });
}

// Three codes an hour for one address: the fourth request is refused with
// the reason and sends nothing.
TEST_F(AccountsE2E, RecoveryRequestsBeyondTheLimitAreRefused) {
    const std::string email = "forgetful@example.org";
    play([&](Player& p) {
        p.open_login();
        p.register_account("Forgetful Fred", email, "", "forgotten long pass");
        auto ask_code = [&] {
            p.d.tap(kLogin + "links/btn_show_lost_password");
            p.d.advance(0.3);
            p.d.type(kLost + "item_email/inp_val", email);
            p.d.tap(kLost + "panel_btn/item_done");
            p.d.settle();
        };
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            ask_code();
            EXPECT_TRUE(p.exists("Canvas/box_recovery_code")) << p.message();
            p.back();
        }
        ask_code();
        EXPECT_TRUE(p.says("Too many password recovery requests. Please try again in an hour."))
            << p.message();
        p.back();
        EXPECT_TRUE(p.exists("Canvas/box_lost_password"));
        EXPECT_FALSE(p.exists("Canvas/box_recovery_code"));
        p.back();
        p.back();  // the login window
        p.ends_on_the_game_with_a_spin();
    });
    int sent = 0;
    std::ifstream outbox(data / "outbox.jsonl");
    for (std::string line; std::getline(outbox, line);) {
        sent += engine::parse_json(line).value("to", "") == email ? 1 : 0;
    }
    EXPECT_EQ(sent, 3);
}

// A signed-in player opens a ranked player's profile from the ranking: the
// name shows, the e-mail and phone that player keeps private do not.
TEST_F(AccountsE2E, AnotherPlayersProfileShowsNoEmailOrPhone) {
    {
        // The demo's store, with contacts for one ranked player.
        docstore::Options opts;
        opts.data_file = store_file(data).string();
        opts.seed_file = DOCSTORE_DEMO_SEED;
        std::string error;
        auto store = docstore::Service::open(opts, error);
        ASSERT_TRUE(store) << error;
        const Json fields = {{"fields",
                              {{"email", {{"stringValue", "marco@example.org"}}},
                               {"phone", {{"stringValue", "0987654321"}}}}}};
        ASSERT_EQ(store_request(*store, "PATCH", "/user-en/demo_marco",
                                "updateMask.fieldPaths=email&updateMask.fieldPaths=phone", fields)
                      .status,
                  200);
    }
    play([](Player& p) {
        const Json signed_in =
            p.d.register_and_log_in("Curious Cat", "curious@example.org", "curious long pass");
        ASSERT_TRUE(signed_in.contains("id_user_login")) << signed_in.dump();
        p.back();  // the own profile
        p.d.tap(kScreen + "small_buttons/btn_rank");
        p.d.settle();
        p.d.advance(0.3);
        p.d.settle();
        const std::string rows = "Canvas/box_top_player/panel/body/obj_list/area_list_contain";
        const Json list = p.d.ask(cmd("dump", {{"path", rows}, {"depth", 2}}));
        std::string marco;
        std::map<std::string, int> seen;
        for (const Json& row : list["object"].value("children", Json::array())) {
            const std::string name = row.value("name", "");
            const int k = seen[name]++;
            for (const Json& part : row.value("children", Json::array())) {
                if (part.value("name", "") == "txt_user_name" &&
                    part["text"].value("text", "") == "Marco") {
                    marco = rows + "/" + name + "[" + std::to_string(k) + "]";
                }
            }
        }
        ASSERT_FALSE(marco.empty()) << list.dump();
        p.d.tap(marco);
        p.d.settle();
        p.d.advance(0.3);
        const std::string profile =
            "Canvas/box_user_profile/panel/body/obj_list/area_list_contain/";
        EXPECT_EQ(p.text(profile + "info_name/txt_tip"), "Marco");
        EXPECT_FALSE(p.exists(profile + "info_email"));
        EXPECT_FALSE(p.exists(profile + "info_phone"));
        const std::string shown =
            p.d.ask(cmd("dump", {{"path", "Canvas/box_user_profile"}, {"depth", 12}})).dump();
        for (const char* secret : {"marco@example.org", "0987654321"}) {
            EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
        }
        p.d.clean();
        p.back();  // the profile
        p.back();  // the ranking
        p.ends_on_the_game_with_a_spin();
    });
}

}  // namespace
