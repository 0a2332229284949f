// Accounts against the real document server on loopback: registration,
// login, the session in stored settings, the profile box and the avatars.
#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_User.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_Window_User_Login.hpp"
#include "Tavrik_lang.hpp"
#include "docstore/server.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

constexpr const char* kToken = "account-test-token";
constexpr const char* kSeed = R"({
  "user-avatar": {
    "b1": {"icon": {"stringValue": "/pictures/none_b1.png"}, "type": {"stringValue": "boy"}},
    "g1": {"icon": {"stringValue": "/pictures/none_g1.png"}, "type": {"stringValue": "girl"}},
    "g2": {"icon": {"stringValue": "/pictures/none_g2.png"}, "type": {"stringValue": "girl"}}
  },
  "user-en": {
    "userlegacy": {"name": {"stringValue": "Old Timer"}, "email": {"stringValue": "old@x.org"},
                   "phone": {"stringValue": "0909"}, "password": {"stringValue": "plain-secret"},
                   "sex": {"stringValue": "1"}, "status_share": {"stringValue": "0"},
                   "address": {"mapValue": {"fields": {"name": {"stringValue": ""}}}},
                   "lang": {"stringValue": "en"}},
    "usernameless": {"email": {"stringValue": "anon@x.org"}, "lang": {"stringValue": "en"}},
    "usertwin_a": {"name": {"stringValue": "Twin Alpha"}, "email": {"stringValue": "twin@x.org"},
                   "password": {"stringValue": "first-twin"}, "lang": {"stringValue": "en"}},
    "usertwin_b": {"name": {"stringValue": "Twin Bravo"}, "email": {"stringValue": "twin@x.org"},
                   "password": {"stringValue": "second-twin"}, "lang": {"stringValue": "en"}},
    "usershy": {"name": {"stringValue": "Shy Player"}, "email": {"stringValue": "shy@x.org"},
                "phone": {"stringValue": "0555"}, "status_share": {"stringValue": "1"},
                "lang": {"stringValue": "en"}}
  },
  "lang": {
    "en": {"key": {"stringValue": "en"}, "name": {"stringValue": "English"}},
    "de": {"key": {"stringValue": "de"}, "name": {"stringValue": "German"}}
  }
})";

class AccountTest : public LoadedHubTest {
  protected:
    std::unique_ptr<docstore::Server> server;
    Tavrik_User& user = *hub.user;
    std::filesystem::path outbox;
    std::atomic<std::int64_t> clock_shift{0};  // seconds the server's clock runs ahead

    void SetUp() override {
        static std::atomic<int> counter{0};
        outbox = std::filesystem::temp_directory_path() /
                 ("account_outbox_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) +
                  ".jsonl");
        std::filesystem::remove(outbox);
        docstore::Options opt;
        // The game's token is a client's: what it writes, it writes as the
        // signed-in player, through the server's accounts.
        opt.client_tokens = {kToken};
        opt.outbox_file = outbox.string();
        opt.seed_text = kSeed;
        opt.accounts_clock = [this] {
            return std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count() +
                   clock_shift.load();
        };
        server = std::make_unique<docstore::Server>(opt);
        std::string err;
        ASSERT_TRUE(server->start(err)) << err;
        hub.server->base_url = server->base_url();
        hub.server->access_token = kToken;
        hub.server->projectId = "demo";
        hub.setting_login = Setting_Option::Show;
        user.url_recovery = server->base_url() + "/recovery";
        LoadedHubTest::SetUp();
    }
    void TearDown() override {
        server.reset();
        std::filesystem::remove(outbox);
    }
    std::string box_name() const {
        return user.box_list ? user.box_list->object().name : std::string();
    }
    // The code of the outbox's latest message to `to`.
    std::string delivered_code(const std::string& to) const {
        std::ifstream in(outbox);
        std::string code;
        for (std::string line; std::getline(in, line);) {
            const engine::Json m = engine::parse_json(line);
            std::smatch found;
            const std::string text = m.value("text", "");
            if (m.value("to", "") == to &&
                std::regex_search(text, found, std::regex("\\b([0-9]{10})\\b"))) {
                code = found[1].str();
            }
        }
        return code;
    }
    // Asks for a code for `email` or `phone` through the recovery box.
    void ask_code(const std::string& email, const std::string& phone) {
        user.show_window_lost_password();
        user.item_email->set_val(email);
        user.item_phone->set_val(phone);
        user.Act_done_lost_password();
        EXPECT_TRUE(tick_until([&] { return box_name() == "box_recovery_code" || msg(); }));
    }
    std::string enter_code(const std::string& code, const std::string& pass,
                           const std::string& email, const std::string& phone) {
        EXPECT_EQ(box_name(), "box_recovery_code");
        if (!user.item_recovery_code) return {};
        user.item_recovery_code->set_val(code);
        user.item_password->set_val(pass);
        user.item_rep_password->set_val(pass);
        user.Act_done_recovery_code(email, phone);
        return wait_msg();
    }
    bool tick_until(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    Tavrik_Window_Msg* msg() {
        for (engine::Object* w : windows()) {
            if (auto* m = w->get_component<Tavrik_Window_Msg>()) return m;
        }
        return nullptr;
    }
    std::string wait_msg() {
        EXPECT_TRUE(tick_until([&] { return msg() != nullptr; }));
        Tavrik_Window_Msg* m = msg();
        std::string text = m && m->msg_txt ? m->msg_txt->text : std::string();
        hub.close_all_window();
        tick();
        return text;
    }
    engine::Json read_doc(const std::string& collection, const std::string& id) {
        std::optional<std::string> answer;
        bool failed = false;
        hub.server->Get_doc_by_path(
            collection, id, [&](const std::string& s) { answer = s; },
            [&](const std::string&) { failed = true; });
        EXPECT_TRUE(tick_until([&] { return answer || failed; }));
        return answer ? Fire_Document(*answer).Get_IDictionary() : engine::Json();
    }
    void fill_form(const std::string& name, const std::string& email, const std::string& phone,
                   const std::string& pass, const std::string& rep) {
        user.item_name->set_val(name);
        user.item_email->set_val(email);
        user.item_phone->set_val(phone);
        user.item_password->set_val(pass);
        user.item_rep_password->set_val(rep);
    }
    // Registers through the form; the message shown after saving.
    std::string register_user(const std::string& name, const std::string& email,
                              const std::string& phone, const std::string& pass) {
        user.show_user_register();
        fill_form(name, email, phone, pass, pass);
        user.Act_done_register();
        return wait_msg();
    }
    Tavrik_Window_User_Login* open_login() {
        user.show_login();
        tick();
        return user.get_cur_window_user_login();
    }
    std::string login(bool by_mail, const std::string& name, const std::string& pass) {
        Tavrik_Window_User_Login* w = open_login();
        EXPECT_NE(w, nullptr);
        if (!w) return {};
        if (w->is_model_login_email != by_mail) w->btn_change_mode_login();
        w->inp_login_username->set_text(name);
        w->inp_login_password->set_text(pass);
        w->btn_user_login();
        EXPECT_TRUE(tick_until([&] { return !user.get_id_user_login().empty() || msg(); }));
        if (msg()) return wait_msg();
        return "signed in";
    }
    // No stored setting holds `secret`.
    void expect_no_secret(const std::string& secret) {
        for (const char* key :
             {"data_user_login", "id_user_login", "login_username_mail", "login_username_phone",
              "s_data_json_avatar_offline", "session_user_login", "refresh_user_login"}) {
            EXPECT_EQ(tp.prefs().get_string(key, "").find(secret), std::string::npos) << key;
        }
        for (const std::string& line : hub.list_log) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
};

TEST_F(AccountTest, RegisterKeepsThePasswordOutOfTheRecordAndDoesNotSignIn) {
    EXPECT_EQ(register_user("Nguyen Van A", "a@x.org", "0123", "secret-pass"),
              "Account registration is successful!");
    EXPECT_TRUE(user.get_id_user_login().empty());
    EXPECT_FALSE(tp.prefs().has_key("data_user_login"));
    EXPECT_EQ(login(true, "a@x.org", "secret-pass"), "signed in");
    const std::string id = user.get_id_user_login();
    ASSERT_FALSE(id.empty());
    // The own record, read with the player's session: all of it, and no
    // password, which the server keeps apart.
    const engine::Json doc = read_doc("user-en", id);
    EXPECT_EQ(doc.value("email", std::string()), "a@x.org");
    EXPECT_FALSE(doc.contains("password")) << engine::dump_json(doc);
    EXPECT_EQ(doc.value("date_create", std::string()), "2026-01-01T12:00:00Z");
    EXPECT_FALSE(tp.prefs().get_string("session_user_login", "").empty());
    expect_no_secret("secret-pass");
    EXPECT_EQ(user.get_data_user_login("name"), "Nguyen Van A");
    EXPECT_EQ(user.get_data_user_login("password"), "");
    EXPECT_EQ(user.get_data_user_login("no_such_key"), "");
    EXPECT_EQ(tp.prefs().get_string("login_username_mail", ""), "a@x.org");
    EXPECT_FALSE(tp.prefs().has_key("login_username_phone"));
    // The own profile, shown after the login, has its three buttons.
    ASSERT_TRUE(user.box_list);
    for (const char* b : {"btn_edit", "btn_logout", "btn_cancel"}) {
        EXPECT_NE(user.box_list->object().find_descendant(b), nullptr) << b;
    }
}

TEST_F(AccountTest, WrongPasswordAndUnknownAccountReadTheSame) {
    ASSERT_EQ(register_user("Nguyen Van B", "b@x.org", "0456", "right-pass"),
              "Account registration is successful!");
    const std::string no = "This account information is not in the system!";
    EXPECT_EQ(login(true, "b@x.org", "wrong-pass"), no);
    EXPECT_EQ(login(true, "nobody@x.org", "right-pass"), no);
    // The hash itself is no password.
    EXPECT_EQ(login(false, "0456", "right-pass "), no);
    EXPECT_FALSE(tp.prefs().has_key("login_username_mail"));
    EXPECT_FALSE(tp.prefs().has_key("login_username_phone"));
    EXPECT_TRUE(user.get_id_user_login().empty());
}

TEST_F(AccountTest, PhoneLoginUpgradesAPlainPasswordAndStoresOnlyThePhone) {
    EXPECT_EQ(login(false, "0909", "plain-secret"), "signed in");
    EXPECT_EQ(user.get_id_user_login(), "userlegacy");
    EXPECT_EQ(tp.prefs().get_string("login_username_phone", ""), "0909");
    EXPECT_FALSE(tp.prefs().has_key("login_username_mail"));
    // The older password left the record for the server's own keeping.
    const engine::Json doc = read_doc("user-en", "userlegacy");
    EXPECT_FALSE(doc.contains("password")) << engine::dump_json(doc);
    EXPECT_EQ(doc.value("name", std::string()), "Old Timer");  // one field only
    expect_no_secret("plain-secret");
    // The profile: girl, sharing, and no address row for an empty name.
    engine::Object& box = user.box_list->object();
    EXPECT_EQ(box.find_descendant("info_address"), nullptr);
    ASSERT_NE(box.find_descendant("info_sex"), nullptr);
    auto* sex = box.find_descendant("info_sex")->get_component<Tavrik_Box_Item>();
    EXPECT_EQ(sex->txt_name->text, "Gender");
    EXPECT_EQ(sex->txt_tip->text, "Girl");
    ASSERT_NE(box.find_descendant("info_status"), nullptr);
    auto* status = box.find_descendant("info_status")->get_component<Tavrik_Box_Item>();
    EXPECT_EQ(status->txt_tip->text, "Share information");
}

TEST_F(AccountTest, LoginModeToggleRefillsFromTheModesKey) {
    tp.prefs().set_string("login_username_mail", "m@x.org");
    tp.prefs().set_string("login_username_phone", "0777");
    Tavrik_Window_User_Login* w = open_login();
    ASSERT_NE(w, nullptr);
    const bool first = w->is_model_login_email;
    const std::string first_text = w->inp_login_username->text();
    w->btn_change_mode_login();
    EXPECT_NE(w->inp_login_username->text(), first_text);
    EXPECT_EQ(w->login_username_title->text, first ? "Phone" : "Email");
    w->inp_login_username->set_text("typed");
    w->btn_change_mode_login();
    EXPECT_EQ(w->is_model_login_email, first);
    EXPECT_EQ(w->inp_login_username->text(), first_text);
    EXPECT_EQ(w->img_icon_mode_login->sprite, first ? hub.icon_tavrik_mail : hub.icon_tavrik_phone);
}

TEST_F(AccountTest, FormValidationAtTheLimits) {
    struct Case {
        const char *name, *pass, *rep, *expected;
    };
    const Case cases[] = {
        {"  abcde  ", "1234567", "1234567",
         "The account name cannot be empty and be greater than 5 characters"},
        {"abcdef", " 123456 ", " 123456 ",
         "Password cannot be blank and be greater than 6 characters"},
        {"abcdef", "1234567", "1234568", "Re-enter the password does not match."},
        {"abcdef", "1234567", "1234567 ", "Account registration is successful!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        user.show_user_register();
        fill_form(c.name, "", "", c.pass, c.rep);
        user.Act_done_register();
        EXPECT_EQ(wait_msg(), c.expected);
    }
}

TEST_F(AccountTest, UpdateSignsInAgainWithoutPasswordAndRewritesTheDate) {
    ASSERT_EQ(register_user("Tran Thi C", "c@x.org", "0111", "first-pass"),
              "Account registration is successful!");
    ASSERT_EQ(login(true, "c@x.org", "first-pass"), "signed in");
    const std::string id = user.get_id_user_login();
    int after_login = 0;
    user.event_after_login_user.push_back([&] { ++after_login; });
    // An update with empty password rows is refused.
    user.Edit_or_add_by_data(engine::parse_json(user.s_data_user_login));
    user.Act_done_register();
    EXPECT_EQ(wait_msg(), "Password cannot be blank and be greater than 6 characters");
    user.Edit_or_add_by_data(engine::parse_json(user.s_data_user_login));
    EXPECT_EQ(user.item_name->get_val(), "Tran Thi C");
    user.item_name->set_val("Tran Thi Cuc");
    user.item_password->set_val("second-pass");
    user.item_rep_password->set_val("second-pass");
    tp.device().time = {2026, 3, 4, 5, 6, 7};
    user.Act_done_register();
    EXPECT_EQ(wait_msg(), "Successful account information update!");
    EXPECT_EQ(after_login, 1);
    EXPECT_EQ(user.get_id_user_login(), id);
    EXPECT_EQ(user.get_data_user_login("name"), "Tran Thi Cuc");
    EXPECT_EQ(user.get_data_user_login("password"), "");
    EXPECT_EQ(user.get_data_user_login("date_create"), "2026-03-04T05:06:07Z");
    EXPECT_FALSE(read_doc("user-en", id).contains("password"));
    expect_no_secret("second-pass");
    expect_no_secret("first-pass");
    user.Act_logout();
    EXPECT_EQ(login(true, "c@x.org", "first-pass"),
              "This account information is not in the system!");
    EXPECT_EQ(login(true, "c@x.org", "second-pass"), "signed in");
}

TEST_F(AccountTest, SessionSurvivesRestartAndSignOutForgetsIt) {
    ASSERT_EQ(login(false, "0909", "plain-secret"), "signed in");
    engine::Image& button = scene.create("btn_login").add_component<engine::Image>();
    hub.img_btn_login = &button;
    // The stored avatar shows on the login button after a restart.
    tp.prefs().set_string("tavrik_user_avatar",
                          "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/"
                          "iZk9HQAAAABJRU5ErkJggg==");
    hub.Load_Tavrik();
    EXPECT_EQ(user.get_id_user_login(), "userlegacy");
    ASSERT_TRUE(button.sprite);
    ASSERT_TRUE(button.sprite->image);
    EXPECT_EQ(button.sprite->image->width, 1);
    EXPECT_EQ(engine::to_color32(button.color), (engine::Color32{255, 255, 255, 255}));
    // No avatar stored: the signed-in picture.
    tp.prefs().delete_key("tavrik_user_avatar");
    user.check_btn_login();
    EXPECT_EQ(button.sprite, user.icon_user_login_true);

    user.Act_logout();
    for (const char* key : {"data_user_login", "id_user_login", "tavrik_user_avatar"}) {
        EXPECT_FALSE(tp.prefs().has_key(key)) << key;
    }
    EXPECT_EQ(button.sprite, user.icon_user_login_false);
    EXPECT_EQ(engine::to_color32(button.color), hub.color_highlight);
}

// What the server makes of a session token and of a renewal token, sent as
// any client would send them.
struct Token_answers {
    int session = 0, renewal = 0;
};

Token_answers try_tokens(const std::string& base_url, const std::string& session,
                         const std::string& renewal) {
    httplib::Client http(base_url);
    http.set_read_timeout(10);
    Token_answers out;
    if (auto r = http.Get("/v1/projects/demo/databases/(default)/documents/user-en/userlegacy",
                          {{"Authorization", "Bearer " + session}})) {
        out.session = r->status;
    }
    const engine::Json body = {{"grant_type", "refresh_token"}, {"refresh_token", renewal}};
    // The game's own token goes with a renewal, as the game sends it.
    if (auto r = http.Post("/v1/token", {{"Authorization", std::string("Bearer ") + kToken}},
                           engine::dump_json(body), "application/json")) {
        out.renewal = r->status;
    }
    return out;
}

TEST_F(AccountTest, LeavingEndsTheSessionAndItsRenewalOnTheServer) {
    struct Case {
        const char* what;
        bool run_out;    // the session expired before the player left
        bool erase_all;  // all data erased rather than a logout
    };
    for (const Case& c : {Case{"logout", false, false}, Case{"logout after expiry", true, false},
                          Case{"erase all data", false, true}}) {
        SCOPED_TRACE(c.what);
        clock_shift = 0;
        ASSERT_EQ(login(false, "0909", "plain-secret"), "signed in");
        const std::string session = tp.prefs().get_string("session_user_login", "");
        const std::string renewal = tp.prefs().get_string("refresh_user_login", "");
        ASSERT_FALSE(session.empty());
        ASSERT_FALSE(renewal.empty());
        if (c.run_out) {
            clock_shift = 2 * 3600;
            EXPECT_EQ(try_tokens(server->base_url(), session, "").session, 401);
        } else {
            EXPECT_EQ(try_tokens(server->base_url(), session, "").session, 200);
        }
        if (c.erase_all) {
            hub.act_delete_all_data_yes();
        } else {
            user.Act_logout();
        }
        // Forgotten at once, before the server answers.
        EXPECT_TRUE(user.get_id_user_login().empty());
        for (const char* key : {"session_user_login", "refresh_user_login", "id_user_login"}) {
            EXPECT_FALSE(tp.prefs().has_key(key)) << key;
        }
        EXPECT_TRUE(hub.server->session_token.empty());
        EXPECT_TRUE(hub.server->refresh_token.empty());
        EXPECT_TRUE(tick_until([&] { return hub.server->running_tasks() == 0; }));
        const Token_answers after = try_tokens(server->base_url(), session, renewal);
        EXPECT_EQ(after.session, 401);
        EXPECT_EQ(after.renewal, 400);
        hub.close_all_window();
        tick();
    }
}

TEST_F(AccountTest, LogoutWithTheServerAwayStillSignsOutHere) {
    ASSERT_EQ(login(false, "0909", "plain-secret"), "signed in");
    server.reset();
    user.Act_logout();
    EXPECT_TRUE(user.get_id_user_login().empty());
    for (const char* key : {"session_user_login", "refresh_user_login", "id_user_login"}) {
        EXPECT_FALSE(tp.prefs().has_key(key)) << key;
    }
    EXPECT_TRUE(tick_until([&] {
        return std::ranges::any_of(hub.list_log, [](const std::string& line) {
            return line.find("Sign out failed") != std::string::npos;
        });
    }));
    EXPECT_TRUE(user.get_id_user_login().empty());
}

TEST_F(AccountTest, SettingsRowFollowsTheSession) {
    user.icon_user_login_false = engine::make_emoji_sprite("icon_user_login_false", "x");
    hub.Create_Setting();
    tick();
    ASSERT_TRUE(user.user_login_item_setting);
    Tavrik_Box_Item& row = *user.user_login_item_setting;
    EXPECT_EQ(row.txt_name->text, "Login");
    // The signed-out picture, in sight.
    EXPECT_EQ(row.img_icon->sprite, user.icon_user_login_false);
    EXPECT_TRUE(row.img_icon->object().active_in_hierarchy());
    EXPECT_NE(row.object().find_descendant("btn_register"), nullptr);
    EXPECT_NE(row.object().find_descendant("btn_lost_password"), nullptr);
    row.click();
    tick();
    Tavrik_Window_User_Login* w = user.get_cur_window_user_login();
    ASSERT_NE(w, nullptr);
    w->inp_login_username->set_text("old@x.org");
    if (!w->is_model_login_email)
        w->btn_change_mode_login(), w->inp_login_username->set_text("old@x.org");
    w->inp_login_password->set_text("plain-secret");
    w->btn_user_login();
    // The settings box is rebuilt after the login, with the signed-in row.
    ASSERT_TRUE(tick_until([&] {
        return user.user_login_item_setting && user.user_login_item_setting.get() != &row &&
               user.user_login_item_setting->txt_name->text == "Account Information";
    }));
}

TEST_F(AccountTest, ProfilesByIdAndOfOthers) {
    user.show_user_by_id("user0000", "en");
    EXPECT_EQ(wait_msg(), "The operation failed, please try again next time!");
    engine::Json seen;
    user.show_user_by_id("userlegacy", "en", [&](const engine::Json& r) { seen = r; });
    ASSERT_TRUE(tick_until([&] { return seen.is_object(); }));
    EXPECT_EQ(seen.value("name", std::string()), "Old Timer");
    ASSERT_TRUE(user.box_list);
    for (const char* b : {"btn_edit", "btn_logout", "btn_cancel"}) {
        EXPECT_EQ(user.box_list->object().find_descendant(b), nullptr) << b;
    }
    EXPECT_FALSE(user.act_after_show_view_by_id);
}

// Another player's record without a name shows the failure message and
// leaves the viewer signed in; the viewer's own broken record signs out.
TEST_F(AccountTest, ARecordWithoutANameSignsOutOnlyItsOwner) {
    ASSERT_EQ(login(true, "old@x.org", "plain-secret"), "signed in");
    user.Act_close_box();
    user.show_user_by_id("usernameless", "en");
    EXPECT_EQ(wait_msg(), "The operation failed, please try again next time!");
    EXPECT_EQ(user.get_id_user_login(), "userlegacy");
    engine::Json own = engine::Json::object({{"user_id", "userlegacy"}, {"email", "old@x.org"}});
    EXPECT_EQ(user.Show_info_user_by_data(own), nullptr);
    EXPECT_TRUE(user.get_id_user_login().empty());
}

TEST_F(AccountTest, RecoveryByPhoneAlone) {
    user.show_window_lost_password();
    user.Act_done_lost_password();  // both rows empty: nothing
    tick(3);
    EXPECT_EQ(msg(), nullptr);
    ask_code("", "0909");
    EXPECT_EQ(msg(), nullptr);
    const std::string code = delivered_code("0909");
    ASSERT_EQ(code.size(), 10u);
    EXPECT_EQ(enter_code(code, "phone-new-pass", "", "0909"),
              "Your password has been changed. Log in with the new password.");
    EXPECT_EQ(login(false, "0909", "phone-new-pass"), "signed in");
    user.Act_logout();
    // A number no account holds reads the same, and gets no code.
    ask_code("", "0000");
    EXPECT_EQ(box_name(), "box_recovery_code");
    EXPECT_EQ(delivered_code("0000"), "");
}

TEST_F(AccountTest, RecoveryByCodeChangesThePasswordOnceAndKeepsNoSecret) {
    ASSERT_EQ(register_user("Tran Thi Binh", "binh@x.org", "0777", "first-pass"),
              "Account registration is successful!");
    ask_code("binh@x.org", "");
    const std::string code = delivered_code("binh@x.org");
    ASSERT_EQ(code.size(), 10u);
    // Password rules first, then a wrong code: the right one still works.
    EXPECT_EQ(enter_code(code, "short", "binh@x.org", ""),
              "Password cannot be blank and be greater than 6 characters");
    ask_code("binh@x.org", "");
    const std::string fresh = delivered_code("binh@x.org");
    EXPECT_EQ(enter_code(fresh == "0000000000" ? "0000000001" : "0000000000", "second-pass",
                         "binh@x.org", ""),
              "The code is wrong or no longer valid.");
    if (box_name() != "box_recovery_code") user.show_window_recovery_code("binh@x.org", "");
    EXPECT_EQ(enter_code(fresh, "second-pass", "binh@x.org", ""),
              "Your password has been changed. Log in with the new password.");
    EXPECT_EQ(box_name(), "");
    // Used once only; the code before it was replaced.
    for (const std::string& used : {fresh, code}) {
        user.show_window_recovery_code("binh@x.org", "");
        EXPECT_EQ(enter_code(used, "third-pass", "binh@x.org", ""),
                  "The code is wrong or no longer valid.");
    }
    EXPECT_EQ(login(true, "binh@x.org", "first-pass"),
              "This account information is not in the system!");
    EXPECT_EQ(login(true, "binh@x.org", "second-pass"), "signed in");
    const std::string id = user.get_id_user_login();
    const std::string stored = engine::dump_json(read_doc("user-en", id));
    EXPECT_EQ(stored.find("password"), std::string::npos) << stored;
    for (const std::string& secret : {std::string("first-pass"), std::string("second-pass"),
                                      std::string("third-pass"), fresh}) {
        expect_no_secret(secret);
        EXPECT_EQ(stored.find(secret), std::string::npos);
    }
}

// An e-mail or phone that an account holds, in the collection of any
// language, is refused to a second account; the form stays open, and only
// the account that holds it keeps it.
TEST_F(AccountTest, AContactAlreadyRegisteredIsRefusedInEveryLanguage) {
    const std::string taken =
        "This email or phone number is already registered to another account.";
    const std::string ok = "Account registration is successful!";
    ASSERT_EQ(register_user("First Holder", "dup@x.org", "0100", "holder-pass"), ok);
    struct Case {
        const char *lang, *email, *phone, *expected;
    };
    const Case cases[] = {
        {"en", "dup@x.org", "0199", taken.c_str()}, {"en", "other@x.org", "0100", taken.c_str()},
        {"en", "", "0909", taken.c_str()},  // the seeded account's phone
        {"de", "dup@x.org", "", taken.c_str()},     {"de", "", "0100", taken.c_str()},
        {"en", "Dup@x.org", "", ok.c_str()},  // sign-in tells them apart
        {"de", "fresh@x.org", "0200", ok.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.email + " " + c.phone);
        hub.lang->s_lang_key = c.lang;
        user.show_user_register();
        fill_form("Second Holder", c.email, c.phone, "second-pass", "second-pass");
        user.Act_done_register();
        EXPECT_TRUE(tick_until([&] { return msg() != nullptr; }));
        const bool refused = c.expected == taken;
        EXPECT_EQ(box_name(), refused ? "box_user_form" : "");
        EXPECT_EQ(wait_msg(), c.expected);
    }
    // Only the first holder signs in with the address, wherever the player is.
    hub.lang->s_lang_key = "en";
    EXPECT_EQ(login(true, "dup@x.org", "second-pass"),
              "This account information is not in the system!");
    EXPECT_EQ(login(true, "dup@x.org", "holder-pass"), "signed in");
    EXPECT_EQ(user.get_data_user_login("name"), "First Holder");
    // Its own contacts do not hold back an update; another's do.
    for (const char* phone : {"0200", "0100"}) {
        user.Edit_or_add_by_data(engine::parse_json(user.s_data_user_login));
        user.item_phone->set_val(phone);
        user.item_password->set_val("holder-pass");
        user.item_rep_password->set_val("holder-pass");
        user.Act_done_register();
        EXPECT_EQ(wait_msg(), phone == std::string("0200")
                                  ? taken
                                  : std::string("Successful account information update!"));
    }
}

// Accounts that share an e-mail from before each sign in with their own
// password.
TEST_F(AccountTest, AccountsSharingAContactFromBeforeEachSignIn) {
    const struct {
        const char *password, *id;
    } cases[] = {{"second-twin", "usertwin_b"}, {"first-twin", "usertwin_a"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(login(true, "twin@x.org", c.password), "signed in");
        EXPECT_EQ(user.get_id_user_login(), c.id);
        user.Act_logout();
    }
    EXPECT_EQ(login(true, "twin@x.org", "third-twin"),
              "This account information is not in the system!");
}

// After a change of language an account saved in English signs in, is
// updated where it lives, and is recovered.
TEST_F(AccountTest, AnAccountOfAnotherLanguageSignsInUpdatesAndRecovers) {
    hub.lang->Change_lang("de");
    ASSERT_EQ(hub.lang->s_lang_key, "de");
    ASSERT_EQ(login(false, "0909", "plain-secret"), "signed in");
    EXPECT_EQ(user.get_id_user_login(), "userlegacy");
    EXPECT_EQ(user.get_lang_user_login(), "en");
    // The older password left the record in the account's own collection.
    EXPECT_FALSE(read_doc("user-en", "userlegacy").contains("password"));
    user.Edit_or_add_by_data(engine::parse_json(user.s_data_user_login));
    user.item_name->set_val("Old Timer Two");
    user.item_password->set_val("plain-secret");
    user.item_rep_password->set_val("plain-secret");
    user.Act_done_register();
    EXPECT_EQ(wait_msg(), "Successful account information update!");
    EXPECT_EQ(read_doc("user-en", "userlegacy").value("name", std::string()), "Old Timer Two");
    EXPECT_EQ(read_doc("user-en", "userlegacy").value("lang", std::string()), "en");
    EXPECT_FALSE(read_doc("user-de", "userlegacy").is_object());
    EXPECT_EQ(user.get_lang_user_login(), "en");
    user.Act_logout();

    ask_code("", "0909");
    const std::string code = delivered_code("0909");
    ASSERT_EQ(code.size(), 10u);
    EXPECT_EQ(enter_code(code, "german-new-pass", "", "0909"),
              "Your password has been changed. Log in with the new password.");
    EXPECT_EQ(login(false, "0909", "german-new-pass"), "signed in");
}

TEST_F(AccountTest, RecoveryRequestsBeyondTheLimitAreRefusedWithAMessage) {
    for (int i = 0; i < 3; ++i) {
        ask_code("", "0909");
        EXPECT_EQ(box_name(), "box_recovery_code") << i;
    }
    user.show_window_lost_password();
    user.item_phone->set_val("0909");
    user.Act_done_lost_password();
    EXPECT_TRUE(tick_until([&] { return msg() != nullptr; }));
    EXPECT_EQ(box_name(), "box_lost_password");
    EXPECT_EQ(wait_msg(), "Too many password recovery requests. Please try again in an hour.");
    // The code sent last still works.
    user.show_window_recovery_code("", "0909");
    EXPECT_EQ(enter_code(delivered_code("0909"), "limited-new-pass", "", "0909"),
              "Your password has been changed. Log in with the new password.");
}

// A player's e-mail and phone show to the player, and to others only when
// the account shares its information.
TEST_F(AccountTest, ContactsShowToOthersOnlyWhenShared) {
    auto shown = [&](const engine::Json& record) {
        Tavrik_Box* box = user.Show_info_user_by_data(record);
        if (!box) return std::string("no box");
        std::string rows;
        for (const char* name : {"info_email", "info_phone"}) {
            if (box->object().find_descendant(name)) rows += name + std::string(" ");
        }
        return rows;
    };
    auto record = [](const char* id_key, const char* id, const char* status) {
        engine::Json r = engine::Json::object(
            {{id_key, id}, {"name", "Some Player"}, {"email", "p@x.org"}, {"phone", "0123"}});
        if (status) r["status_share"] = status;
        return r;
    };
    const std::string both = "info_email info_phone ";
    struct Case {
        bool signed_in;
        const char *id_key, *id, *status;
        std::string expected;
    };
    const Case cases[] = {
        {false, "id", "userother", "1", ""},   {false, "id", "userother", nullptr, ""},
        {false, "id", "userother", "0", both}, {true, "id", "userother", "1", ""},
        {true, "id", "userlegacy", "1", both}, {true, "user_id", "userlegacy", "1", both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + (c.status ? c.status : "-") +
                     (c.signed_in ? " signed in" : ""));
        if (c.signed_in && user.get_id_user_login().empty()) {
            ASSERT_EQ(login(false, "0909", "plain-secret"), "signed in");
        }
        if (!c.signed_in) user.delete_data_user_login();
        EXPECT_EQ(shown(record(c.id_key, c.id, c.status)), c.expected);
    }
    // A player who keeps them private, opened by id as from the ranking.
    user.Act_close_box();
    engine::Json seen;
    user.show_user_by_id("usershy", "en", [&](const engine::Json& r) { seen = r; });
    ASSERT_TRUE(tick_until([&] { return seen.is_object(); }));
    ASSERT_TRUE(user.box_list);
    EXPECT_NE(user.box_list->object().find_descendant("info_name"), nullptr);
    EXPECT_EQ(user.box_list->object().find_descendant("info_email"), nullptr);
    EXPECT_EQ(user.box_list->object().find_descendant("info_phone"), nullptr);
}

TEST_F(AccountTest, TheAddressRowsButtonStoresThePositionWithTheAccount) {
    tp.location().settings.permission = engine::LocationPermission::Granted;
    tp.location().settings.start_delay = 1;
    tp.location().settings.position = {10.5, 106.7, 0, 5, 0};
    user.show_user_register();
    user.act_model_advanced_register();
    ASSERT_TRUE(user.item_address);
    engine::Object* btn = user.item_address->object().find_descendant("btn_location");
    ASSERT_NE(btn, nullptr);
    EXPECT_TRUE(btn->active_in_hierarchy());
    EXPECT_EQ(btn->get_component<Tavrik_Box_Btn_Item>()->icon->sprite, hub.icon_tavrik_location);
    EXPECT_EQ(engine::to_color32(btn->get_component<engine::Image>()->color), hub.color_highlight);
    user.item_address->set_val("12 Le Loi, District 1");
    btn->get_component<engine::Button>()->press();
    run_seconds(0.75f);
    EXPECT_EQ(user.user_address.lat, "");
    run_seconds(0.25f);
    EXPECT_EQ(user.user_address.lat, "10.5");
    EXPECT_EQ(user.user_address.lon, "106.7");
    EXPECT_EQ(user.item_address->get_val(), "12 Le Loi, District 1");
    fill_form("Le Van Dia", "dia@x.org", "0333", "place-pass", "place-pass");
    user.Act_done_register();
    ASSERT_EQ(wait_msg(), "Account registration is successful!");
    ASSERT_EQ(login(true, "dia@x.org", "place-pass"), "signed in");
    const std::string id = user.get_id_user_login();
    auto address = [&](const std::string& user_id) {
        return read_doc("user-en", user_id)["address"];
    };
    engine::Json stored = address(id);
    EXPECT_EQ(stored["lat"], "10.5") << stored.dump();
    EXPECT_EQ(stored["lon"], "106.7");
    EXPECT_EQ(stored["name"], "12 Le Loi, District 1");

    // An update after a restart that asks for no new position keeps the saved one.
    hub.Load_Tavrik();
    user.Edit_or_add_by_data(engine::parse_json(user.s_data_user_login));
    user.item_address->set_val("14 Le Loi");
    user.item_password->set_val("place-pass");
    user.item_rep_password->set_val("place-pass");
    user.Act_done_register();
    ASSERT_EQ(wait_msg(), "Successful account information update!");
    stored = address(id);
    EXPECT_EQ(stored["lat"], "10.5") << stored.dump();
    EXPECT_EQ(stored["lon"], "106.7");
    EXPECT_EQ(stored["name"], "14 Le Loi");

    // Another account registered in the same run does not take this one's position.
    user.Act_logout();
    ASSERT_EQ(register_user("Pham Thi Xa", "xa@x.org", "0444", "other-pass"),
              "Account registration is successful!");
    ASSERT_EQ(login(true, "xa@x.org", "other-pass"), "signed in");
    stored = address(user.get_id_user_login());
    for (const char* key : {"lat", "lon"}) {
        EXPECT_TRUE(stored[key].is_null() || stored[key] == "") << key << " " << stored.dump();
    }
}

TEST_F(AccountTest, AvatarGridQueriesOnceAndFilters) {
    user.show_user_register();
    user.Act_show_list_avatar();
    ASSERT_TRUE(tick_until([&] { return user.box_list_avatar.get() != nullptr; }));
    auto cells = [&] {
        int n = 0;
        for (const auto& c : user.box_list_avatar->area_all_item->children())
            n += !c->destroyed() && c->name == "Item_Box";
        return n;
    };
    EXPECT_EQ(cells(), 3);
    const std::string kept = user.s_data_json_avatar_offline;
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(tp.prefs().get_string("s_data_json_avatar_offline", ""), kept);
    // The second opening reads the kept answer: a stopped server changes nothing.
    server->stop();
    user.Act_set_type_show_list_avatar(Type_List_Avatar::girl);
    tick();
    ASSERT_TRUE(user.box_list_avatar);
    EXPECT_EQ(cells(), 2);
    auto* girl = user.box_list_avatar->object().find_descendant("btn_avatar_girl");
    ASSERT_NE(girl, nullptr);
    EXPECT_EQ(engine::to_color32(girl->get_component<Tavrik_Box_Btn_Item>()->icon->color),
              hub.color_highlight);
    // Taking one puts its address in the form.
    engine::Object* cell = user.box_list_avatar->area_all_item->find_child("Item_Box");
    cell->get_component<Tavrik_Box_Item>()->click();
    tick();
    EXPECT_EQ(user.item_avatar->get_val(), "/pictures/none_g1.png");
    EXPECT_FALSE(user.box_list_avatar);
}

}  // namespace
}  // namespace tavrik_test
