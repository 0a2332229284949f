// The login window: the login mode's picture and caption over the user name
// field, the password field, and the buttons of the window.
#include "scene/user_login_window.hpp"

#include <string>
#include <utility>

#include "Tavrik_UI.hpp"
#include "Tavrik_Window_User_Login.hpp"
#include "Tavrik_lang_show.hpp"
#include "scene/kit/builders.hpp"

namespace app {
namespace {

using engine::Object;
using engine::Scene;
using namespace kit;

// A captioned field: the caption line over a rounded text field.
engine::InputField& login_field(Scene& s, Object& panel, const std::string& name,
                                const std::string& hint, engine::Text** caption,
                                engine::Image** icon) {
    // The band's 136 units are split into 8 of space, the caption line down to 48, the field from
    // 56 to 128, and 8 of space at the bottom. The widths are not set here beyond the insets.
    Object& band = add_child(s, panel, name);
    band.rect.size_delta = {0, 136};
    Object& cap_icon = add_child(s, band, "icon");
    place_from_top_left(cap_icon, 24, 8, 40, 40);
    auto& img = add_image(cap_icon, Color::white());
    img.preserve_aspect = true;
    // Both out-pointers may be null when the caller has no use for the part. The icon has no
    // picture and the caption no words on return; the caller sets them.
    if (icon) *icon = &img;
    Object& cap = add_child(s, band, "caption");
    // Starts at 72: the icon's left edge of 24, its width of 40 and a gap of 8.
    place_from_top_left(cap, 72, 8, 480, 40);
    auto& cap_text = add_label(cap, "", {kBodyFont, true, engine::TextAlign::MiddleLeft, kTextDim});
    if (caption) *caption = &cap_text;

    Object& field = add_child(s, band, "field");
    place_full_width_band(field, 24, 24, 56, 72);
    return add_text_field(s, field, hint);
}

}  // namespace

// Returns a builder that makes a new window on each call. It fills in the pointers of
// Tavrik_Window_User_Login on the way and hands all presses to that component, so no login logic
// lives here.
engine::Template window_user_login_template() {
    return [](Scene& s) {
        auto root = s.make_object("Window User Login");
        auto& ui = root->add_component<Tavrik_UI>();
        auto& win = root->add_component<Tavrik_Window_User_Login>();
        win.UI = &ui;
        // Copied into each listener and tested there before the call, so a press without a live
        // window is ignored.
        const engine::Ref<Tavrik_Window_User_Login> w(&win);

        add_backdrop(s, *root);
        Object& p = add_window_panel(s, *root, kWindowWidth,
                                     {kWindowPad, kWindowPad, kWindowPad, kWindowPad});
        Window_Header h = add_window_header(s, p, "Login");
        ui.emp_theme.emplace_back(h.background);
        // The current language's flag at the header's end opens the chooser.
        Icon_Button lang =
            add_icon_button(s, h.background->object(), "btn_show_list_lang", 64, kSecondaryButton);
        // The button sits in the header, outside both button rows, which is why it is listed on
        // its own for the gamepad further down.
        lang.button->add_listener([w] {
            if (w) w->btn_show_list_lang();
        });

        // Filled by login_field through its out-parameters and then passed to the window
        // component. The caption stays blank and the icon without a picture here, as both depend
        // on the login mode.
        engine::Text* caption = nullptr;
        engine::Image* mode_icon = nullptr;
        win.inp_login_username =
            &login_field(s, p, "username", "Email or phone", &caption, &mode_icon);
        win.login_username_title = caption;
        win.img_icon_mode_login = mode_icon;
        // Kept for the translation list below, where the hint is paired with "login_username".
        engine::Text* user_hint = win.inp_login_username->placeholder.get();
        engine::Text* pass_caption = nullptr;
        engine::Image* pass_icon = nullptr;
        engine::InputField& pass =
            login_field(s, p, "password", "Password", &pass_caption, &pass_icon);
        // Marks the field as a password, which the user name field above is not.
        pass.content_type = engine::InputField::ContentType::Password;
        // Unlike the user name's caption, this one does not change with the login mode, so it gets
        // its words and its picture right away.
        pass_caption->text = "Password";
        pass_icon->sprite = engine::make_emoji_sprite("icon_login_password", "🔒");
        win.inp_login_password = &pass;

        // Two buttons of 280 take 560 units; the row below has three of 176, which take 528. The
        // spacing between them comes on top.
        Object& links = add_button_row(s, p, "links");
        Text_Button mode = add_text_button(s, links, "btn_change_mode_login", "Email / Phone",
                                           kSecondaryButton, 280);
        mode.button->add_listener([w] {
            if (w) w->btn_change_mode_login();
        });
        Text_Button lost = add_text_button(s, links, "btn_show_lost_password", "Forgot password",
                                           kSecondaryButton, 280);
        lost.button->add_listener([w] {
            if (w) w->btn_show_lost_password();
        });

        Object& row = add_button_row(s, p);
        Text_Button close = add_text_button(s, row, "btn_close", "Close", kSecondaryButton, 176);
        close.button->add_listener([w] {
            if (w) w->close();
        });
        Text_Button reg =
            add_text_button(s, row, "btn_show_register", "Register", kSecondaryButton, 176);
        reg.button->add_listener([w] {
            if (w) w->btn_show_register();
        });
        Text_Button login = add_text_button(s, row, "btn_user_login", "Login", Color::white(), 176);
        // Only the login button and the header join the theme list; the other buttons keep the
        // secondary colour.
        ui.emp_theme.emplace_back(login.background);
        login.button->add_listener([w] {
            if (w) w->btn_user_login();
        });
        ui.area_btns.emplace_back(&links);
        ui.area_btns.emplace_back(&row);
        ui.obj_gamepad = {engine::Ref<Object>(lang.obj)};

        // Keys and texts are paired by position, nine of each. Two keys occur twice on purpose:
        // "login" serves the title and the login button, and "user_password" the caption and the
        // hint of the password field. The user name's caption is absent, as it is set through
        // login_username_title.
        auto& texts = root->add_component<Tavrik_lang_show>();
        texts.key = {"login", "user_password", "forgot_password", "close",        "register",
                     "login", "login_mode",    "login_username",  "user_password"};
        // The order differs from the one on screen, so check positions against the keys when
        // adding an entry: the mode button is seventh, paired with "login_mode".
        texts.emp = {engine::Ref<engine::Text>(h.title),
                     engine::Ref<engine::Text>(pass_caption),
                     engine::Ref<engine::Text>(lost.text),
                     engine::Ref<engine::Text>(close.text),
                     engine::Ref<engine::Text>(reg.text),
                     engine::Ref<engine::Text>(login.text),
                     engine::Ref<engine::Text>(mode.text),
                     engine::Ref<engine::Text>(user_hint),
                     engine::Ref<engine::Text>(pass.placeholder.get())};
        // The header button gets no sprite in this template; its image is handed over here so that
        // the flag can be put in and changed later.
        texts.List_img_change_icon_lang = {engine::Ref<engine::Image>(lang.icon)};
        // The buttons fit their English words; a longer word of another
        // language shrinks on its one line.
        for (engine::Text* t : {mode.text, lost.text, close.text, reg.text, login.text})
            t->min_font_size = 18;
        // Gives the window direct access to its translated texts.
        win.lang_show = &texts;
        return root;
    };
}

// Sets the account component's login template and icons. No window is built here, since a template
// only makes objects when it is called; the call is needed before the component shows its login
// window or its menus.
void wire_user(Tavrik_User& user) {
    using engine::make_emoji_sprite;
    user.window_user_login_prefab = window_user_login_template();
    user.icon_user_login_true = make_emoji_sprite("icon_user_login_true", "👤");
    user.icon_user_login_false = make_emoji_sprite("icon_user_login_false", "👥");
    user.icon_user_name = make_emoji_sprite("icon_user_name", "🪪");
    user.icon_user_status = make_emoji_sprite("icon_user_status", "🔏");
    user.icon_user_register = make_emoji_sprite("icon_user_register", "📝");
    user.icon_user_info = make_emoji_sprite("icon_user_info", "👈");
    user.icon_user_logout = make_emoji_sprite("icon_user_logout", "🚪");
    user.icon_user_done = make_emoji_sprite("icon_user_done", "✅");
    user.icon_user_change_password = make_emoji_sprite("icon_user_change_password", "🔑");
}

}  // namespace app
