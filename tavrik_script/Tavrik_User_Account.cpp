// Login entry points, the profile box, the account form with registration
// and update, the recovery box and the avatar grid of Tavrik_User.
#include <span>
#include <utility>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Btn_Panel.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Button_Item.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_User.hpp"
#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_Window_User_Login.hpp"
#include "Tavrik_lang.hpp"
#include "Tavrik_lang_show.hpp"
#include "Tavrik_location.hpp"
#include "Tavrik_tool.hpp"

namespace {

// Reads a member as display text. Strings come back without quotes, other values as their JSON
// text, so a "sex" stored as the number 0 and one stored as "0" both read "0". A missing key, a
// null or a record that is no object gives "", so callers can pass a broken record without
// checking it first.
std::string text_of(const engine::Json& record, std::string_view key) {
    if (!record.is_object()) return {};
    auto it = record.find(std::string(key));
    if (it == record.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return engine::dump_json(*it);
}

// Tells a member that is there from one that is missing or null, which text_of cannot do: an empty
// string counts as present here, while text_of gives "" for all three.
bool present(const engine::Json& record, std::string_view key) {
    if (!record.is_object()) return false;
    auto it = record.find(std::string(key));
    return it != record.end() && !it->is_null();
}

// Strips ASCII blanks from both ends and leaves those inside alone: "  Lan Anh " becomes "Lan
// Anh". Both loops test for empty first, so a text of blanks alone ends as "".
std::string trim(std::string_view s) {
    const auto white = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && white(s.front())) s.remove_prefix(1);
    while (!s.empty() && white(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Characters, not bytes: a name in Vietnamese counts its letters.
std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    // In UTF-8 each byte after the first of a character has the form 10xxxxxx, so counting the
    // bytes that do not gives the characters. "Việt" is 6 bytes, the ệ taking 3 of them, and
    // counts as 4.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// White is for the labels of panel buttons, grey for the mode button that is not in force.
constexpr engine::Color32 kWhite{255, 255, 255, 255};
constexpr engine::Color32 kGrey{128, 128, 128, 255};

// One button of a box's bottom panel. The label is the finished text, already looked up in the
// user's language, and `name` is what create_btn receives.
struct Panel_Btn {
    const char* name;
    std::string label;
    engine::SpritePtr icon;
    On_event_change act;
};

// Adds the buttons in the order of `btns`. A box that gives no panel stays without buttons, and a
// button that cannot be made is skipped while the others still appear.
void add_panel(Tavrik& hub, Tavrik_Box& box, const std::vector<Panel_Btn>& btns) {
    Tavrik_Box_Btn_Panel* panel = box.create_panel_btn();
    if (!panel) return;
    for (const Panel_Btn& b : btns) {
        Tavrik_Button_Item* btn = panel->create_btn(b.name);
        if (!btn) continue;
        btn->set_bk_color(hub.color_highlight);
        btn->set_label_color(kWhite);
        btn->set_label(b.label);
        btn->set_icon(b.icon);
        btn->set_act_click(b.act);
    }
}

// One row of a form box: where the item is kept, its kind, picture and texts.
struct Form_Row {
    // `field` points at the member of Tavrik_User that will hold the item, so one table can both
    // build the rows and fill the members the Done handlers read later. The key and text pairs go
    // to get_lang_text together, the key first.
    const char* name;
    engine::Ref<Tavrik_Box_Item>* field;
    Box_Item_Type type;
    engine::SpritePtr icon;
    const char *key_title, *title, *key_tip, *tip;
};

// Builds the rows in table order, which makes the table the place to change a form's layout. The
// account form and the recovery code box both go through here, differing in `load_lang_data`.
void add_form_rows(Tavrik& hub, Tavrik_Box& box, std::span<const Form_Row> rows,
                   bool load_lang_data) {
    for (const Form_Row& r : rows) {
        // The result goes into the member before the null check. A row that could not be made
        // therefore leaves an empty Ref there, not the item of a form opened earlier, and the Done
        // handlers read it as "".
        Tavrik_Box_Item* item = box.create_item(r.name);
        *r.field = item;
        if (!item) continue;
        item->set_type(r.type);
        item->set_icon(r.icon);
        item->set_title(hub.get_lang_text(r.key_title, r.title));
        item->set_tip(hub.get_lang_text(r.key_tip, r.tip));
        item->set_lang_data(r.key_title, r.key_tip);
        if (load_lang_data) item->load_lang_data();
    }
}

}  // namespace

// ---- Entry points ----

void Tavrik_User::show_login() {
    // An empty callback: nothing further is to run after the login.
    show_login(nullptr);
}

// The one entry for the login button. With a session record it opens the profile box and
// `act_afte_login` is not run; without one the callback goes on to the login window.
void Tavrik_User::show_login(On_event_change act_afte_login) {
    if (!tavrik) return;
    tavrik->play_sound_click();
    if (!s_data_user_login.empty()) {
        Show_user_cur_info();
    } else {
        show_window_login(std::move(act_afte_login));
    }
}

void Tavrik_User::Show_user_cur_info() {
    Show_info_user_by_data(engine::parse_json(s_data_user_login));
}

// Opens the login window and prepares it in a fixed order: On_load gives it the hub, then come the
// success callback and the language picture, and Check_mode_login runs last, on a window that is
// set up.
void Tavrik_User::show_window_login(On_event_change act_login_success) {
    if (!tavrik) return;
    engine::Object* win = tavrik->create_window(window_user_login_prefab);
    if (!win) return;
    auto* w = win->get_component<Tavrik_Window_User_Login>();
    // Stored before the null check, so a window without the component leaves this member empty and
    // not pointing at an earlier window.
    cur_window_user_login = w;
    if (!w) return;
    w->On_load(*tavrik);
    w->act_after_login_success = std::move(act_login_success);
    if (w->lang_show && tavrik->lang) w->lang_show->load_lang_emp(tavrik->lang->get_sp_lang_cur());
    w->Check_mode_login();
}

void Tavrik_User::show_user_register() {
    // Act_done_register tells a sign-up from an update by this id alone. It has to be empty before
    // the form opens, or Done would send an update for the account signed in before.
    s_id_user_login.clear();
    Edit_or_add_by_data(std::nullopt);
}

void Tavrik_User::Act_close_box() {
    // The profile box, the account form and both recovery boxes share box_list, and each closes
    // the previous one here before it opens. The avatar grid has its own member, so it can open
    // over the form without closing it.
    if (box_list) box_list->close();
}

// ---- Profile box ----

Tavrik_Box* Tavrik_User::Show_info_user_by_data(const engine::Json& data_user) {
    // Builds the profile box for any user's record, the own one or another player's. Rows appear
    // only for what the record holds. Returns the box, or nullptr when it could not be made or the
    // record has no name.
    if (!tavrik) return nullptr;
    Tavrik& hub = *tavrik;
    Act_close_box();
    Tavrik_Box* box =
        hub.Create_Box(hub.get_lang_text("acc_info", "Account Information"), icon_user_info);
    box_list = box;
    if (!box) return nullptr;
    box->object().name = "box_user_profile";
    // Makes one row out of picture, title and value; the value is shown as the row's tip. It
    // returns null when the item could not be made, which only the avatar row needs to look at.
    auto row = [&](const char* name, engine::SpritePtr icon, std::string title, std::string tip) {
        Tavrik_Box_Item* item = box->create_item(name);
        if (!item) return item;
        item->set_icon(std::move(icon));
        item->set_title(std::move(title));
        item->set_tip(std::move(tip));
        return item;
    };
    // The session record carries its id as "user_id" (save_account adds it), other records may
    // have it under "id"; the first wins when both are there.
    const std::string user_id =
        present(data_user, "user_id") ? text_of(data_user, "user_id") : text_of(data_user, "id");
    const std::string avatar = text_of(data_user, "avatar");
    // The id is needed as well as the address, because it makes the key the picture is saved
    // under. Without it, different users' pictures would share the key "avatar_user_".
    if (!avatar.empty() && !user_id.empty()) {
        Tavrik_Box_Item* item = row("info_avatar", hub.icon_tavrik_avatar,
                                    hub.get_lang_text("user_avatar", "Avatar"), avatar);
        if (item && item->img_icon) {
            const std::string key = "avatar_user_" + user_id;
            // A picture already kept in the settings is used at once. Otherwise the hub fetches it
            // into this row's image and saves it under the same key, so the next opening finds it.
            if (engine::SpritePtr sp = picture_in_settings(key)) {
                item->set_icon_white(std::move(sp));
            } else {
                hub.get_img_and_save_settings(full_url(avatar), item->img_icon.get(), key, nullptr,
                                              nullptr);
            }
        }
    }
    row("info_name", icon_user_name, hub.get_lang_text("user_name", "Full name"),
        text_of(data_user, "name"));
    // The ways to reach a player are the owner's to show: to others only
    // when the account says it shares its information.
    const bool contacts_shown = (!s_id_user_login.empty() && user_id == s_id_user_login) ||
                                text_of(data_user, "status_share") == "0";
    // "0" is the first entry of the form's status dropdown, "Share information". A record with no
    // status_share reads as "", which is not "0", so another player's e-mail and phone stay hidden
    // unless sharing was chosen.
    if (contacts_shown && !text_of(data_user, "email").empty()) {
        row("info_email", hub.icon_tavrik_mail, "Email box (Email)", text_of(data_user, "email"));
    }
    // The value is the index in the form's dropdown: "0" is boy and whatever else is there reads
    // as girl. A null or missing value gives no row at all, since it would otherwise show as girl.
    if (present(data_user, "sex")) {
        row("info_sex", hub.icon_tavrik_sex, hub.get_lang_text("user_sex", "Gender"),
            text_of(data_user, "sex") == "0" ? hub.get_lang_text("user_sex_boy", "Boy")
                                             : hub.get_lang_text("user_sex_girl", "Girl"));
    }
    if (contacts_shown && !text_of(data_user, "phone").empty()) {
        row("info_phone", hub.icon_tavrik_phone, hub.get_lang_text("user_phone", "Phone number"),
            text_of(data_user, "phone"));
    }
    // The key is checked first because the record is const and the lookup below cannot add it.
    // Only the address's name is shown; the saved coordinates are not.
    if (data_user.is_object() && data_user.contains("address")) {
        const std::string name = text_of(data_user["address"], "name");
        if (!name.empty()) {
            row("info_address", hub.icon_tavrik_address,
                hub.get_lang_text("user_address", "Your address"), name);
        }
    }
    if (present(data_user, "status_share")) {
        row("info_status", icon_user_status, "Information status",
            text_of(data_user, "status_share") == "0"
                ? hub.get_lang_text("user_info_status_yes", "Share information")
                : hub.get_lang_text("user_info_status_no", "Do not share information"));
    }
    // The name is the one member a usable record must have. The check comes after the rows are
    // made, so the half-filled box is closed again before leaving, and the caller gets nullptr.
    if (!present(data_user, "name")) {
        box->close();
        // A broken session record signs out; another player's broken record
        // must not sign out the one who looks at it.
        const bool own =
            !s_id_user_login.empty() && text_of(data_user, "user_id") == s_id_user_login;
        if (own) {
            Act_logout();
        } else {
            hub.show_msg(hub.get_lang_text("acc_info", "Account Information"),
                         "The operation failed, please try again next time!", Msg_Icon::Error);
        }
        return nullptr;
    }
    // Edit and log out are offered only on the signed-in user's own record. The test reads
    // "user_id" and not "id", so a record that carries the own id only under "id" shows its
    // contacts but gets no buttons.
    if (!s_id_user_login.empty() && text_of(data_user, "user_id") == s_id_user_login) {
        const engine::Ref<Tavrik_User> self(this);
        add_panel(
            hub, *box,
            {{"btn_edit", hub.get_lang_text("edit", "Edit"), hub.icon_tavrik_done,
              [self, data_user] {
                  // The lambda holds its own copy of the record. `data_user` is a reference that
                  // may be gone by the time the button is pressed.
                  if (self) self->Edit_or_add_by_data(data_user);
              }},
             {"btn_logout", hub.get_lang_text("logout", "Log out"), icon_user_logout,
              [self] {
                  if (self) self->Act_logout();
              }},
             {"btn_cancel", hub.get_lang_text("cancel", "Cancel"), hub.icon_tavrik_cancel, [self] {
                  if (self) self->Act_close_box();
              }}});
    }
    box->update_color_table_row();
    box->update_gamepad_cosonle_control();
    // The callback is taken out of the member and the member emptied before the call, so it runs
    // for one profile only, and a callback that sets a new one for the next profile does not have
    // it wiped afterwards.
    if (auto act = std::move(act_after_show_view_by_id)) {
        act_after_show_view_by_id = nullptr;
        act(data_user);
    }
    return box;
}

// ---- Account form ----

void Tavrik_User::Edit_or_add_by_data(const std::optional<engine::Json>& data) {
    // `data` decides the heading and the starting values, nothing more. Whether Done signs up or
    // updates depends on s_id_user_login, so callers must keep the two in step: no data with an
    // empty id, the own record with the own id.
    if (!tavrik) return;
    Tavrik& hub = *tavrik;
    Act_close_box();
    Tavrik_Box* box =
        hub.Create_Box(data ? hub.get_lang_text("acc_edit", "Update account information")
                            : hub.get_lang_text("register", "Register Account"),
                       icon_user_register);
    box_list = box;
    if (!box) return;
    box->object().name = "box_user_form";
    const engine::Ref<Tavrik_User> self(this);
    // Both header buttons are kept in members because tint_mode_buttons recolours them each time
    // the mode changes.
    btn_model_nomal = box->create_btn_menu_header(hub.icon_tavrik_nomal);
    if (btn_model_nomal) {
        btn_model_nomal->object().name = "btn_model_nomal";
        btn_model_nomal->set_act([self] {
            if (self) self->Act_model_nomal_register();
        });
    }
    btn_model_advanced = box->create_btn_menu_header(hub.icon_tavrik_advanced);
    if (btn_model_advanced) {
        btn_model_advanced->object().name = "btn_model_advanced";
        btn_model_advanced->set_act([self] {
            if (self) self->act_model_advanced_register();
        });
    }
    // is_model_nomal outlives the box, so a form opened again starts in the mode last chosen and
    // its buttons have to show that from the start.
    tint_mode_buttons();

    // Registration works on an empty object, so the filling code below needs no case of its own:
    // no key is present and the rows keep their starting values.
    const engine::Json record = data.value_or(engine::Json::object());
    // The order here is the order on screen. Each row writes its item into the member that
    // Act_done_register reads, so a new row needs a member, an entry here and a line there.
    const Form_Row rows[] = {
        {"item_avatar", &item_avatar, Box_Item_Type::box_value_txt, hub.icon_tavrik_avatar,
         lang_key("user_avatar"), "Avatar", lang_key("user_avatar_tip"),
         "Choose your profile picture"},
        {"item_name", &item_name, Box_Item_Type::box_value_input, icon_user_name,
         lang_key("user_name"), "Full name", lang_key("user_name_tip"), "Enter your full name"},
        {"item_email", &item_email, Box_Item_Type::box_email_input, hub.icon_tavrik_mail,
         lang_key("user_email"), "Email box (Email)", lang_key("user_email_tip"),
         "Enter your email address (Email)"},
        {"item_sex", &item_sex, Box_Item_Type::box_value_dropdown, hub.icon_tavrik_sex,
         lang_key("user_sex"), "Sex", lang_key("user_sex_tip"), "Choose your gender"},
        {"item_phone", &item_phone, Box_Item_Type::box_number_input, hub.icon_tavrik_phone,
         lang_key("user_phone"), "Phone number", lang_key("user_phone_tip"),
         "Enter your phone number"},
        {"item_address", &item_address, Box_Item_Type::box_value_input, hub.icon_tavrik_address,
         lang_key("user_address"), "Your address", lang_key("user_address_tip"),
         "Enter your permanent address"},
        {"user_info_status", &item_status_share, Box_Item_Type::box_value_dropdown,
         icon_user_status, lang_key("user_info_status"), "Information status",
         lang_key("user_info_status_tip"), "Select information sharing status"},
        {"item_password", &item_password, Box_Item_Type::box_password_input,
         icon_user_change_password, lang_key("user_password"), "Password",
         lang_key("user_password_tip"), "Enter your password"},
        {"item_rep_password", &item_rep_password, Box_Item_Type::box_password_input,
         icon_user_change_password, lang_key("user_rep_password"), "Re-enter password",
         lang_key("user_rep_password_tip"), "Confirm your password again"},
    };
    add_form_rows(hub, *box, rows, true);
    if (item_sex) {
        // Keys and English texts pair up by position, and the position is what the record stores.
        // The profile box reads "0" as boy, so changing the order would change what saved accounts
        // mean.
        item_sex->set_val_dropdown({"user_sex_boy", "user_sex_girl"}, {"boy", "girl"}, 0);
    }
    if (item_status_share) {
        // The same holds here: "0" must stay the sharing entry, since the profile box opens the
        // e-mail and phone to others on that value.
        item_status_share->set_val_dropdown({"user_info_status_yes", "user_info_status_no"},
                                            {"Share information", "Do not share information"}, 0);
    }
    // Leaves a row untouched when the record lacks the key or holds null, so the row is not
    // overwritten with an empty text.
    auto fill = [&](engine::Ref<Tavrik_Box_Item>& item, std::string_view key) {
        if (item && present(record, key)) item->set_val(text_of(record, key));
    };
    fill(item_avatar, "avatar");
    fill(item_name, "name");
    fill(item_email, "email");
    fill(item_phone, "phone");
    fill(item_password, "password");
    fill(item_rep_password, "password");
    // A dropdown needs a valid index, so a missing value becomes "0", and so does one that set_val
    // turns down. A record without "sex" therefore starts at the first entry. The shown text is
    // refreshed afterwards to match the index.
    auto fill_index = [&](engine::Ref<Tavrik_Box_Item>& item, std::string_view key) {
        if (!item) return;
        if (!item->set_val(present(record, key) ? text_of(record, key) : "0")) item->set_val("0");
        if (item->dropdown_val) item->dropdown_val->refresh_shown_value();
    };
    fill_index(item_sex, "sex");
    fill_index(item_status_share, "status_share");
    // The address is a nested object, so `fill` cannot read it; only its name goes into the row.
    if (item_address && record.contains("address")) {
        const std::string name = text_of(record["address"], "name");
        if (!name.empty()) item_address->set_val(name);
    }
    // The position saved with the account stays unless a new one is asked
    // for; a new account starts without one.
    user_address = {};
    // Only the coordinates are carried over here. The name comes from the address row when Done is
    // pressed, so an edit of the text alone keeps the old position.
    if (record.contains("address")) {
        user_address.lat = text_of(record["address"], "lat");
        user_address.lon = text_of(record["address"], "lon");
    }
    if (item_address) {
        // A small button inside the address row that asks for the device's position. The answer
        // only changes user_address and reaches the server with the next Done. No failure handler
        // is given, so a failed request leaves the earlier position in place.
        if (Tavrik_Box_Btn_Item* b = item_address->create_item()) {
            b->object().name = "btn_location";
            b->set_icon(hub.icon_tavrik_location);
            b->set_color(hub.color_highlight);
            b->set_act([self] {
                if (!self || !self->tavrik || !self->tavrik->location) return;
                self->tavrik->location->get_location(
                    [self](const engine::LocationInfo& loc) {
                        if (self) self->act_get_location_done(loc);
                    },
                    nullptr);
            });
        }
    }

    if (item_avatar) {
        item_avatar->set_val_picture(true);
        const std::string avatar = text_of(record, "avatar");
        if (!avatar.empty() && item_avatar->img_icon) {
            // The form keeps its picture under one fixed key, while the profile box uses a key per
            // user id. The two are saved and found separately.
            if (engine::SpritePtr sp = picture_in_settings("tavrik_user_avatar")) {
                item_avatar->set_icon_white(std::move(sp));
            } else {
                hub.get_img_and_save_settings(full_url(avatar), item_avatar->img_icon.get(),
                                              "tavrik_user_avatar", nullptr, nullptr);
            }
        }
        // The row itself and the small button inside it both open the avatar grid.
        item_avatar->set_act([self] {
            if (self) self->Act_show_list_avatar();
        });
        if (Tavrik_Box_Btn_Item* b = item_avatar->create_item()) {
            b->object().name = "btn_list_avatar";
            b->set_icon(hub.icon_tavrik_all_category);
            b->set_color(hub.color_highlight);
            b->set_act([self] {
                if (self) self->Act_show_list_avatar();
            });
        }
    }
    // Runs after the rows exist and hold their values, since it switches items on or off and does
    // nothing for those not yet made.
    show_rows_of_mode();

    add_panel(
        hub, *box,
        {{"btn_done", hub.get_lang_text("done", "Done"), hub.icon_tavrik_done,
          [self] {
              if (self) self->Act_done_register();
          }},
         {"btn_cancel", hub.get_lang_text("cancel", "Cancel"), hub.icon_tavrik_cancel, [self] {
              if (self) self->Act_close_box();
          }}});
    box->update_gamepad_cosonle_control();
}

// The button of the mode in force gets the highlight colour and the other one grey.
void Tavrik_User::tint_mode_buttons() {
    if (!tavrik) return;
    const engine::Color32 main = tavrik->color_highlight;
    if (btn_model_nomal) btn_model_nomal->set_icon_color(is_model_nomal ? main : kGrey);
    if (btn_model_advanced) btn_model_advanced->set_icon_color(is_model_nomal ? kGrey : main);
}

void Tavrik_User::show_rows_of_mode() {
    // Address and information status belong to the advanced mode. The loop goes over pointers to
    // the members, so no Ref is copied. Hidden rows are switched off, not removed:
    // Act_done_register reads them in both modes, and an edit in the simple mode still sends the
    // saved address.
    for (auto* row : {&item_address, &item_status_share}) {
        if (*row) (*row)->object().set_active(!is_model_nomal);
    }
}

// The mode switch touches only colours and visibility, so what was typed stays when going back and
// forth between the two modes.
void Tavrik_User::Act_model_nomal_register() {
    if (tavrik) tavrik->play_sound_click();
    is_model_nomal = true;
    tint_mode_buttons();
    show_rows_of_mode();
}

void Tavrik_User::act_model_advanced_register() {
    if (tavrik) tavrik->play_sound_click();
    is_model_nomal = false;
    tint_mode_buttons();
    show_rows_of_mode();
}

// The form's Done. It checks name, password and repetition in that order and stops at the first
// failure with a message, leaving the form open. Then it gathers the rows into a record and hands
// that to save_account.
void Tavrik_User::Act_done_register() {
    if (!tavrik) return;
    Tavrik& hub = *tavrik;
    // An empty id means no one is signed in and the form is a registration. This one flag picks
    // the title, the id, the collection and the server call.
    const bool registering = s_id_user_login.empty();
    const std::string title = registering
                                  ? hub.get_lang_text("register", "Register Account")
                                  : hub.get_lang_text("acc_edit", "Update account information");
    // A row that could not be made reads as an empty text, which the checks below then turn down
    // for name and password.
    auto val = [](const engine::Ref<Tavrik_Box_Item>& item) {
        return item ? item->get_val() : std::string();
    };
    const std::string password = val(item_password);
    // Counted in characters with the outer blanks off, so at least 6 are needed: "Linh  " counts 4
    // and is refused, "Việt Nam" counts 8 and passes.
    if (utf8_length(trim(val(item_name))) <= 5) {
        hub.show_msg(
            title,
            hub.get_lang_text("error_name",
                              "The account name cannot be empty and be greater than 5 characters"));
        return;
    }
    // At least 7 characters after trimming; 6 are still refused, and a password of blanks alone
    // counts 0.
    if (utf8_length(trim(password)) <= 6) {
        hub.show_msg(
            title, hub.get_lang_text("error_password",
                                     "Password cannot be blank and be greater than 6 characters"));
        return;
    }
    // Both entries are compared without their outer blanks, so a stray space at the end of one of
    // them is not reported as a mismatch.
    if (trim(password) != trim(val(item_rep_password))) {
        hub.show_msg(title, hub.get_lang_text("error_rep_password",
                                              "Re-enter the password does not match."));
        return;
    }
    // Joins the typed place name with the coordinates already in user_address, which come from the
    // record or from the location button.
    user_address.name = val(item_address);
    user_tavrik_data data;
    data.name = val(item_name);
    data.email = val(item_email);
    data.phone = val(item_phone);
    data.sex = val(item_sex);
    data.status_share = val(item_status_share);
    data.address = user_address;
    // Without a language part the account is filed under "en".
    data.lang = hub.lang ? hub.lang->s_lang_key : std::string("en");
    // An update stays in the account's collection, and its language with it,
    // or the account would split in two after a change of language.
    if (!registering && !get_lang_user_login().empty()) data.lang = get_lang_user_login();
    data.avatar = val(item_avatar);
    const engine::Device* device = platform().device;
    data.date_create = user_date_text(device ? device->local_time() : engine::LocalTime{});
    // The password goes to the server alone, which hashes it; the record
    // never holds it.
    open_own_loading(hub, loading_user_);
    // A new account gets its id here, on the client, as "user" followed by a generated part; an
    // update keeps the id of the session.
    const std::string id = registering ? "user" + hub.generateID() : s_id_user_login;
    const std::string collection = registering ? collection_cur() : collection_user_login();
    // The loading window is already open at this point, so it has to be closed before leaving, or
    // it would stay over the form.
    if (!hub.server) {
        close_own_loading(loading_user_);
        hub.show_msg("No network client");
        return;
    }
    // Kept in a member because the success handler of an update turns this same record into the
    // new session. The password was not put into `data`, so its entry here is an empty one;
    // erasing the key keeps the document free of it altogether.
    data_user_temp = user_record(data);
    data_user_temp.erase("password");
    save_account(registering, title, collection, id, password);
}

void Tavrik_User::save_account(bool registering, std::string title, std::string collection,
                               std::string id, std::string password) {
    // Sends data_user_temp to the server's "signUp" or "update" call. The loading window opened by
    // Act_done_register is closed on each way out that still has a live object: no server, success
    // or failure.
    Tavrik_Server* server = tavrik ? tavrik->server.get() : nullptr;
    const engine::Ref<Tavrik_User> self(this);
    if (!server) {
        close_own_loading(loading_user_);
        return;
    }
    // The record as the document's fields; the password beside it, for the
    // server to hash. An update is the signed-in player's own, by its session.
    engine::Json body = engine::Json::object();
    // Only a sign-up names its collection and id, as the account does not exist yet. For an update
    // the two arguments stay out of the body.
    if (registering) {
        body["collection"] = collection;
        body["localId"] = id;
    }
    body["password"] = std::move(password);
    // The conversion gives text. Parsing it again nests the fields as an object in the body; the
    // text itself would be sent as one quoted string.
    body["document"] =
        engine::parse_json(Tavrik_Server::Convert_IDictionary_to_json(data_user_temp));
    std::string text = engine::dump_json(body);
    // `text` now holds all that is sent, so the body is let go here together with the copy of the
    // password in it.
    body = engine::Json();
    server->Call_accounts(
        registering ? "signUp" : "update", std::move(text),
        [self, registering, title](const std::string&) {
            // The answer can come after the user part or the hub has gone, so both are checked
            // before anything is touched.
            if (!self || !self->tavrik) return;
            Tavrik& h = *self->tavrik;
            close_own_loading(self->loading_user_);
            // A sign-up only reports its success and sets no session; the new user still has to
            // log in.
            if (registering) {
                h.show_msg(
                    title,
                    h.get_lang_text("register_success", "Account registration is successful!"),
                    Msg_Icon::Success);
            } else {
                h.show_msg(
                    title,
                    h.get_lang_text("acc_edit_success", "Successful account information update!"),
                    Msg_Icon::Success);
                // user_record gives no id, so it is added before the record becomes the session;
                // without it the profile box would not recognise its owner. It is added after the
                // request was built, so it is not part of the sent document. data_user_temp must
                // not change between request and answer.
                self->data_user_temp["user_id"] = self->s_id_user_login;
                self->set_data_user_login(self->data_user_temp);
            }
            // The form closes on success only. After an error it stays open with its entries, so
            // they can be corrected and sent again.
            self->Act_close_box();
        },
        [self, title](const std::string& s_error) {
            if (!self || !self->tavrik) return;
            Tavrik& h = *self->tavrik;
            close_own_loading(self->loading_user_);
            // Sign-in and recovery find an account by its e-mail or phone, so
            // the server keeps each to one account.
            if (s_error.find("(CONTACT_EXISTS") != std::string::npos) {
                h.show_msg(title, h.get_lang_text("error_contact_used",
                                                  "This email or phone number is already "
                                                  "registered to another account."));
                return;
            }
            h.show_msg(s_error);
        });
}

// ---- Recovery box ----

void Tavrik_User::show_window_lost_password() {
    // First step of the recovery: asks for an e-mail or a phone number. Done leads to
    // Act_done_lost_password, whose success opens the box for the code.
    if (!tavrik) return;
    Tavrik& hub = *tavrik;
    Act_close_box();
    Tavrik_Box* box = hub.Create_Box(hub.get_lang_text("forgot_password", "Forgot password"),
                                     icon_user_change_password);
    box_list = box;
    if (!box) return;
    box->object().name = "box_lost_password";
    // This row is an instruction: it gets no input type, it is not kept in a member, and Done does
    // not read it.
    if (Tavrik_Box_Item* item = box->create_item("item_username")) {
        item->set_icon(icon_user_info);
        item->set_title(hub.get_lang_text("forgot_password", "Forgot password"));
        item->set_tip(hub.get_lang_text(
            "forgot_password_tip", "Enter your phone number or email to retrieve the password"));
        item->set_lang_data("forgot_password", "forgot_password_tip");
    }
    // The same members as in the account form. That works because the two boxes share box_list and
    // so are not open together; after this, item_email refers to the recovery box's row.
    item_email = box->create_item("item_email");
    if (item_email) {
        item_email->set_type(Box_Item_Type::box_email_input);
        item_email->set_icon(hub.icon_tavrik_mail);
        item_email->set_title(hub.get_lang_text("user_email", "Email box (Email)"));
        item_email->set_tip(
            hub.get_lang_text("user_email_tip", "Enter your email address (Email)"));
        item_email->set_lang_data("user_email", "user_email_tip");
    }
    item_phone = box->create_item("item_phone");
    if (item_phone) {
        item_phone->set_type(Box_Item_Type::box_number_input);
        item_phone->set_icon(hub.icon_tavrik_phone);
        item_phone->set_title(hub.get_lang_text("user_phone", "Phone number"));
        item_phone->set_tip(hub.get_lang_text("user_phone_tip", "Enter your phone number"));
        item_phone->set_lang_data("user_phone", "user_phone_tip");
    }
    const engine::Ref<Tavrik_User> self(this);
    add_panel(
        hub, *box,
        {{"item_done", hub.get_lang_text("done", "Done"), hub.icon_tavrik_done,
          [self] {
              if (self) self->Act_done_lost_password();
          }},
         {"item_cancel", hub.get_lang_text("cancel", "Cancel"), hub.icon_tavrik_cancel, [self] {
              if (self) self->Act_close_box();
          }}});
    box->update_gamepad_cosonle_control();
}

void Tavrik_User::Act_done_lost_password() {
    if (!tavrik || !tavrik->server) return;
    Tavrik& hub = *tavrik;
    const std::string email = item_email ? item_email->get_val() : std::string();
    const std::string phone = item_phone ? item_phone->get_val() : std::string();
    // One of the two is enough, and an empty one is sent along as it is. With both empty nothing
    // happens and the box stays open.
    if (email.empty() && phone.empty()) return;
    const engine::Ref<Tavrik_User> self(this);
    const std::string title = hub.get_lang_text("forgot_password", "Forgot password");
    if (url_recovery.empty()) {
        // No endpoint to send a code: say so rather than promise one.
        hub.show_msg(title,
                     hub.get_lang_text("forgot_password_unavailable",
                                       "Recovery by e-mail or phone is not available in this "
                                       "version yet."),
                     Msg_Icon::Alert);
        return;
    }
    // The server looks the account up in the collection of any language and
    // answers the same whether it exists or not, so the box tells no one
    // whose contact it is.
    Web_Form frm = hub.frm_act("recovery_request");
    // Both recovery steps post to url_recovery and differ in the act: "recovery_request" here,
    // "recovery_reset" with the code and the new password later.
    frm.add_field("project", hub.server ? hub.server->projectId : std::string());
    frm.add_field("collection", collection_cur());
    frm.add_field("email", email);
    frm.add_field("phone", phone);
    hub.send(
        url_recovery, std::move(frm),
        [self, email, phone](const std::string&) {
            // The contact is copied into the handler and passed on, since the second step has to
            // send it again and the rows it was typed into are closed by then.
            if (self) self->show_window_recovery_code(email, phone);
        },
        [self, title](const std::string& s_error) {
            if (!self || !self->tavrik) return;
            Tavrik& t = *self->tavrik;
            // The error handler receives only a text, so the status 429, too many requests, is
            // recognised by comparing with the text the engine makes for it.
            if (s_error == engine::http_status_error_text(429)) {
                t.show_msg(title, t.get_lang_text("recovery_limit",
                                                  "Too many password recovery requests. "
                                                  "Please try again in an hour."));
                return;
            }
            t.show_msg(title, "The operation failed, please try again next time!");
        });
}

void Tavrik_User::show_window_recovery_code(std::string email, std::string phone) {
    // Second step of the recovery: the code and the new password, typed twice. The contact is held
    // by the Done button's handler, not by a member, so it lives as long as that button.
    if (!tavrik) return;
    Tavrik& hub = *tavrik;
    Act_close_box();
    Tavrik_Box* box = hub.Create_Box(hub.get_lang_text("forgot_password", "Forgot password"),
                                     icon_user_change_password);
    box_list = box;
    if (!box) return;
    box->object().name = "box_recovery_code";
    // item_password and item_rep_password are taken over from the account form, so
    // Act_done_recovery_code reads this box's rows through the same members.
    const Form_Row rows[] = {
        {"item_code", &item_recovery_code, Box_Item_Type::box_number_input, icon_user_info,
         lang_key("recovery_code"), "Recovery code", lang_key("recovery_code_tip"),
         "Enter the code sent to your email or phone"},
        {"item_password", &item_password, Box_Item_Type::box_password_input,
         icon_user_change_password, lang_key("user_password_new"), "New password",
         lang_key("user_password_tip"), "Enter your password"},
        {"item_rep_password", &item_rep_password, Box_Item_Type::box_password_input,
         icon_user_change_password, lang_key("user_rep_password"), "Re-enter password",
         lang_key("user_rep_password_tip"), "Confirm your password again"},
    };
    add_form_rows(hub, *box, rows, false);
    const engine::Ref<Tavrik_User> self(this);
    add_panel(
        hub, *box,
        {{"item_done", hub.get_lang_text("done", "Done"), hub.icon_tavrik_done,
          [self, email, phone] {
              if (self) self->Act_done_recovery_code(email, phone);
          }},
         {"item_cancel", hub.get_lang_text("cancel", "Cancel"), hub.icon_tavrik_cancel, [self] {
              if (self) self->Act_close_box();
          }}});
    box->update_gamepad_cosonle_control();
}

void Tavrik_User::Act_done_recovery_code(const std::string& email, const std::string& phone) {
    // Sends the code with the new password. An empty code is ignored without a message, while a
    // password that breaks the rules gets the same messages as in the account form. The checks run
    // before the form is built, so nothing is sent until all of them pass.
    if (!tavrik || url_recovery.empty()) return;
    Tavrik& hub = *tavrik;
    const std::string title = hub.get_lang_text("forgot_password", "Forgot password");
    auto val = [](const engine::Ref<Tavrik_Box_Item>& item) {
        return item ? item->get_val() : std::string();
    };
    // Blanks around the code are dropped, as they easily come along when it is pasted.
    const std::string code = trim(val(item_recovery_code));
    const std::string password = val(item_password);
    if (code.empty()) return;
    // The same rules as the account form.
    if (utf8_length(trim(password)) <= 6) {
        hub.show_msg(
            title, hub.get_lang_text("error_password",
                                     "Password cannot be blank and be greater than 6 characters"));
        return;
    }
    if (trim(password) != trim(val(item_rep_password))) {
        hub.show_msg(title, hub.get_lang_text("error_rep_password",
                                              "Re-enter the password does not match."));
        return;
    }
    // The server hashes the new password itself.
    Web_Form frm = hub.frm_act("recovery_reset");
    // Project, collection and contact repeat what the request step sent, so the server can match
    // the code to the account it was made for.
    frm.add_field("project", hub.server ? hub.server->projectId : std::string());
    frm.add_field("collection", collection_cur());
    frm.add_field("email", email);
    frm.add_field("phone", phone);
    frm.add_field("code", code);
    frm.add_field("password", password);
    const engine::Ref<Tavrik_User> self(this);
    hub.send(
        url_recovery, std::move(frm),
        [self, title](const std::string&) {
            if (!self || !self->tavrik) return;
            // The box closes before the message appears. No session is set here; the user logs in
            // with the new password.
            self->Act_close_box();
            self->tavrik->show_msg(
                title,
                self->tavrik->get_lang_text("recovery_success",
                                            "Your password has been changed. Log in with the "
                                            "new password."),
                Msg_Icon::Success);
        },
        [self, title](const std::string&) {
            if (!self || !self->tavrik) return;
            self->tavrik->show_msg(
                title, self->tavrik->get_lang_text("recovery_code_wrong",
                                                   "The code is wrong or no longer valid."));
        });
}

// ---- Avatars ----

void Tavrik_User::act_get_location_done(const engine::LocationInfo& loc) {
    // Only user_address changes; the address row keeps its text. The values pass through float,
    // whose steps near 105 degrees are about 0.000008, which is under a metre on the ground.
    user_address.lat = location_number_text(static_cast<float>(loc.latitude));
    user_address.lon = location_number_text(static_cast<float>(loc.longitude));
}

// Opens the avatar grid, from the list already held in memory if there is one and otherwise from
// the server. The first successful answer is kept, so later openings and changes of the filter
// need no further query.
void Tavrik_User::Act_show_list_avatar() {
    if (!tavrik) return;
    if (box_list_avatar) box_list_avatar->close();
    if (!s_data_json_avatar_offline.empty()) {
        Act_load_list_avatar(s_data_json_avatar_offline);
        return;
    }
    // The flag lets one query run at a time, so pressing again while waiting does not ask twice.
    // It is checked before the loading window opens, and both handlers clear it.
    if (!tavrik->server || is_avatar_query_running_) return;
    open_own_loading(*tavrik, loading_user_);
    is_avatar_query_running_ = true;
    const engine::Ref<Tavrik_User> self(this);
    // The query carries no filter. The whole list is fetched and narrowed down by type on the
    // client, so one answer serves all three views.
    StructuredQuery q("user-avatar");
    tavrik->server->Get_doc(
        q.ToJson(),
        [self](const std::string& s_data) {
            if (!self) return;
            self->is_avatar_query_running_ = false;
            self->s_data_json_avatar_offline = s_data;
            // Stored in the preferences as well as in the member. Without a preferences service
            // the list still lasts as long as this object.
            if (engine::Prefs* prefs = self->platform().prefs) {
                prefs->set_string("s_data_json_avatar_offline", s_data);
            }
            self->Act_load_list_avatar(s_data);
        },
        [self](const std::string&) {
            if (!self) return;
            // Cleared on failure too, or the grid could not be asked for again. The stored list
            // stays empty, so the next press sends a new query.
            self->is_avatar_query_running_ = false;
            close_own_loading(self->loading_user_);
            if (self->box_list_avatar) self->box_list_avatar->close();
        });
}

void Tavrik_User::Act_load_list_avatar(const std::string& s_data) {
    if (!tavrik) return;
    Tavrik& hub = *tavrik;
    // Closed first, so that the returns below, for an empty list or a box that could not be made,
    // do not leave the loading window open.
    close_own_loading(loading_user_);
    const Fire_Collection answer(s_data);
    // Indexed by the value of Type_List_Avatar, so the order must follow the enum: boy is 1 and
    // kNames[1] is "boy". The names also serve as the "type" values looked for in the avatar
    // documents, so they are not free to be reworded.
    static constexpr const char* kNames[] = {"all", "boy", "girl"};
    const int filter = static_cast<int>(type_list_avatar);
    hub.log(std::string("act_get_list_avatar_by_query (") + kNames[filter] + ")");
    if (answer.fire_document.empty()) return;
    if (box_list_avatar) box_list_avatar->close();
    Tavrik_Box* box = hub.Create_Box("list_avatar");
    box_list_avatar = box;
    if (!box) return;
    box->object().name = "box_list_avatar";
    box->set_title(hub.get_lang_text("user_avatar", "List Avatar"));
    box->set_icon(hub.icon_tavrik_avatar);
    box->set_type(Tavrik_Box_Type::Grid_Box);
    const engine::Ref<Tavrik_User> self(this);
    // One header button for each filter, with the one in force highlighted. Pressing one builds
    // the whole box anew, so the colours need no update afterwards.
    const std::pair<engine::SpritePtr, Type_List_Avatar> heads[] = {
        {hub.icon_tavrik_all_category, Type_List_Avatar::all},
        {hub.icon_tavrik_sex_boy, Type_List_Avatar::boy},
        {hub.icon_tavrik_sex_girl, Type_List_Avatar::girl}};
    for (const auto& [icon, type] : heads) {
        Tavrik_Box_Btn_Item* b = box->create_btn_menu_header(icon);
        if (!b) continue;
        b->object().name = std::string("btn_avatar_") + kNames[static_cast<int>(type)];
        if (type == type_list_avatar) b->set_icon_color(hub.color_highlight);
        // A copy: clang cannot capture a structured binding.
        const Type_List_Avatar shown = type;
        b->set_act([self, shown] {
            if (self) self->Act_set_type_show_list_avatar(shown);
        });
    }
    for (const Fire_Document& doc : answer.fire_document) {
        const engine::Json avatar = doc.Get_IDictionary();
        // "all" takes each document, including one without a type. Otherwise the document's own
        // "type" must equal the filter's name, so with the girl filter, value 2, only those with
        // "girl" pass.
        if (type_list_avatar == Type_List_Avatar::all ||
            text_of(avatar, "type") == kNames[filter]) {
            Add_item_avatar_to_list_box(avatar);
        }
    }
}

// Adds one cell to the open grid. It starts with the general avatar icon, which is replaced by the
// saved picture or, failing that, by the download. A document with no address keeps the general
// icon.
void Tavrik_User::Add_item_avatar_to_list_box(const engine::Json& avatar_data) {
    if (!tavrik || !box_list_avatar) return;
    Tavrik& hub = *tavrik;
    const std::string key = "avt_" + text_of(avatar_data, "id");
    Tavrik_Box_Item* cell = box_list_avatar->create_item("Item_Box");
    if (!cell) return;
    cell->set_icon(hub.icon_tavrik_avatar);
    const std::string icon = text_of(avatar_data, "icon");
    if (engine::SpritePtr sp = picture_in_settings(key)) {
        cell->set_icon_white(std::move(sp));
    } else if (cell->img_icon && !icon.empty()) {
        hub.get_img_and_save_settings(full_url(icon), cell->img_icon.get(), key, nullptr, nullptr);
    }
    cell->set_act(
        [self = engine::Ref<Tavrik_User>(this), c = engine::Ref<Tavrik_Box_Item>(cell), icon] {
            // The sprite is read at the moment of the click and not when the cell is made, because
            // the download may have replaced the first icon by then.
            if (self && c) self->Select_avatar(icon, c->img_icon ? c->img_icon->sprite : nullptr);
        });
}

void Tavrik_User::Act_set_type_show_list_avatar(Type_List_Avatar type_list) {
    // The filter is set before the grid is opened again, as Act_load_list_avatar reads it from the
    // member. The choice lasts, so the next opening starts with the same filter.
    type_list_avatar = type_list;
    Act_show_list_avatar();
}

void Tavrik_User::Select_avatar(const std::string& url_icon, engine::SpritePtr sp_icon) {
    // The form's avatar row takes both the picture and its address; the address is the value that
    // Act_done_register saves. Only the grid closes, and the form beneath it stays open.
    if (item_avatar) {
        item_avatar->set_icon_white(std::move(sp_icon));
        item_avatar->set_val(url_icon);
    }
    if (box_list_avatar) box_list_avatar->close();
}
