// The hub's settings box: its entries, the sound and vibration switches,
// the erase-all flow and the developer-mode gesture.
#include "Tavrik.hpp"
#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Gamepad.hpp"
#include "Tavrik_Theme.hpp"
#include "Tavrik_User.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_Window_User_Login.hpp"
#include "Tavrik_camera.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_lang.hpp"
#include "Tavrik_list_app.hpp"
#include "Tavrik_tool.hpp"

namespace {

// The texts arrive here already translated, while lang_title and lang_tip hold the keys for
// looking them up again after a language change. The two keys work as a pair: entry registers them
// on the row when both are set, so a row built from title and tip alone, such as a gamepad row,
// gets no language data. The pointers own nothing, so the key text has to outlive the call that
// uses them.
struct Entry_texts {
    std::string title, tip;
    const char* lang_title = nullptr;
    const char* lang_tip = nullptr;
};

// The switch at the end of a sound or vibration row, added when missing.
void show_switch(const Tavrik& hub, Tavrik_Box_Item* item, bool on) {
    if (!item) return;
    Tavrik_Box_Btn_Item* sw = nullptr;
    if (engine::Object* area = item->area_all_btn_extension.get()) {
        if (engine::Object* o = area->find_child("switch"))
            sw = o->get_component<Tavrik_Box_Btn_Item>();
    }
    if (!sw) {
        sw = item->create_item();
        if (!sw) return;
        sw->object().name = "switch";
        sw->set_act([r = engine::Ref<Tavrik_Box_Item>(item)] {
            if (r) r->click();
        });
    }
    sw->set_color(on ? hub.color_highlight : hub.color_switch_off);
    sw->set_icon(on ? hub.sp_icon_switch_on : hub.sp_icon_switch_off);
}

// The danger colour lightened so that it reads as text on a dark row.
engine::Color danger_ink(engine::Color32 c) {
    const engine::Color d = engine::to_color(c);
    return {d.r + (1 - d.r) * 0.45f, d.g + (1 - d.g) * 0.45f, d.b + (1 - d.b) * 0.45f, 1};
}

// The current language in its own words.
std::string lang_native_name(const Tavrik& hub) {
    return hub.get_lang_text("lang_native", "English");
}

// A text with the gamepad's id in place of its "{id}".
std::string with_id(std::string text, const std::string& id) {
    if (auto at = text.find("{id}"); at != std::string::npos) text.replace(at, 4, id);
    return text;
}

}  // namespace

Tavrik_Box* Tavrik::Create_Setting(const std::vector<engine::Template>& array_item_customer) {
    play_sound_click();
    Tavrik_Box* box = Create_Box(get_lang_text("setting", "Setting"));
    box_setting = box;
    if (!box) return nullptr;
    box->object().name = "Box Setting";
    box->set_icon(developer() ? sp_icon_dev : sp_icon_setting);
    if (engine::Image* icon = box->img_icon.get()) {
        engine::Object& o = icon->object();
        auto* b = o.get_component<engine::Button>();
        if (!b) {
            b = &o.add_component<engine::Button>();
            b->target_image = icon;
        }
        icon->raycast_target = true;
        b->add_listener([hub = engine::Ref<Tavrik>(this)] {
            if (hub) hub->act_check_change_model_app();
        });
    }
    for (const auto& tpl : array_item_customer) box->add_item(tpl);

    const engine::Ref<Tavrik> self(this);
    auto entry = [&](const char* key, engine::SpritePtr icon, const Entry_texts& t,
                     On_event_change act) -> Tavrik_Box_Item* {
        Tavrik_Box_Item* item = box->create_item(key);
        if (!item) return nullptr;
        item->set_icon(std::move(icon));
        item->set_title(t.title);
        item->set_tip(t.tip);
        if (t.lang_title && t.lang_tip) item->set_lang_data(t.lang_title, t.lang_tip);
        item->set_act(std::move(act));
        return item;
    };
    // The row's own action, reached through a reference that dies with it.
    auto row_act = [](Tavrik_Box_Item* item, std::function<void(Tavrik_Box_Item&)> act) {
        if (!item) return;
        item->set_act([r = engine::Ref<Tavrik_Box_Item>(item), act = std::move(act)] {
            if (r) act(*r);
        });
    };

    if (setting_lang == Setting_Option::Show) {
        Tavrik_Box_Item* item = entry("lang", nullptr,
                                      {get_lang_text("sel_lang_app", "Change application language"),
                                       lang ? lang->s_lang_key : std::string(),
                                       lang_key("sel_lang_app"), lang_key("sel_lang_app_tip")},
                                      [self] {
                                          if (self)
                                              self->show_list_lang([self](const std::string& s) {
                                                  if (self) self->change_lang_in_setting(s);
                                              });
                                      });
        if (item && lang) item->set_icon_white(lang->get_sp_lang_cur());
        if (item) item->set_side_text(lang_native_name(*this));
        item_setting_lang = item;
    }
    if (setting_login == Setting_Option::Show) {
        Tavrik_Box_Item* item = box->create_item("setting_login");
        if (item && user) {
            user->user_login_item_setting = item;
            user->check_and_show_item_login_setting();
        }
    }
    if (setting_rank == Setting_Option::Show) {
        entry("top_player", game ? game->icon_top_player : nullptr,
              {get_lang_text("top_player", "Player rankings"),
               get_lang_text("top_player_tip", "User score leaderboard"), lang_key("top_player"),
               lang_key("top_player_tip")},
              [self] {
                  if (self && self->game) self->game->Show_List_Top_player();
              });
    }
    Tavrik_Box_Item* sound = entry("sound", is_sound ? sp_icon_sound_on : sp_icon_sound_off,
                                   {get_lang_text("sound_app", "Sound"),
                                    get_lang_text("sound_app_tip", "On or Off Sound click"),
                                    lang_key("sound_app"), lang_key("sound_app_tip")},
                                   {});
    row_act(sound, [self](Tavrik_Box_Item& it) {
        if (self) self->Change_status_sound(&it);
    });
    show_switch(*this, sound, is_sound);
    if (setting_soundtrack == Setting_Option::Show) {
        Tavrik_Box_Item* music =
            entry("list_bk_music", sp_icon_bk_music,
                  {get_lang_text("list_bk_music", "Soundtrack"),
                   get_lang_text("list_bk_music_tip", "Select and change background music"),
                   lang_key("list_bk_music"), lang_key("list_bk_music_tip")},
                  {});
        row_act(music, [self](Tavrik_Box_Item& it) {
            if (self && self->game) self->game->show_list_music_game(it);
        });
        if (music && tool && tool->check_file_exist("music_bk")) {
            if (Tavrik_Box_Btn_Item* del = music->create_item()) {
                del->set_color(color_highlight);
                del->set_icon(sp_icon_del_data);
                del->set_act([self] {
                    if (!self) return;
                    if (self->game) self->game->delete_bk_music();
                    self->reload_setting();
                });
            }
        }
    }
    if (type_control != TypeControl::None && game) {
        const auto pads = game->list_gamepad;
        for (auto it = pads.rbegin(); it != pads.rend(); ++it) {
            const engine::Ref<Tavrik_Gamepad> pad = *it;
            if (!pad) continue;
            Tavrik_Box_Item* item = entry(
                "gamepad_control",
                type_control == TypeControl::GamePad ? icon_tavrik_gamepad : icon_tavrik_d_pad,
                {with_id(get_lang_text("gamepad_control", "Customize Gamepad ({id})"),
                         pad->id_gamepad),
                 get_lang_text("gamepad_control_tip", "Change the handle keys")},
                [pad] {
                    if (pad) pad->show_setting_gamepad();
                });
            if (!item) continue;
            if (Tavrik_Box_Btn_Item* btn = item->create_item()) {
                btn->set_color(color_highlight);
                btn->set_icon(pad->is_use_gamepad ? icon_tavrik_gamepad_off
                                                  : icon_tavrik_gamepad_on);
                btn->set_act([pad, b = engine::Ref<Tavrik_Box_Btn_Item>(btn)] {
                    if (pad && b) pad->change_status_use_gamepad(*b);
                });
            }
        }
    }
    if (setting_vibrate == Setting_Option::Show) {
        Tavrik_Box_Item* vibrate =
            entry("vibrate", is_vibrate ? sp_icon_vibrate_on : sp_icon_vibrate_off,
                  {get_lang_text("vibrate_app", "Vibrate"),
                   get_lang_text("vibrate_app_tip", "Turn vibration on or off"),
                   lang_key("vibrate_app"), lang_key("vibrate_app_tip")},
                  {});
        row_act(vibrate, [self](Tavrik_Box_Item& it) {
            if (self) self->change_status_vibrate(&it);
        });
        show_switch(*this, vibrate, is_vibrate);
    }
    if (setting_theme == Setting_Option::Show) {
        entry("theme", sp_icon_theme_color,
              {get_lang_text("theme_color", "Choose a color theme"),
               get_lang_text("theme_color_tip", "Change the main color theme of the app"),
               lang_key("theme_color"), lang_key("theme_color_tip")},
              [self] {
                  if (self && self->theme) self->theme->show_list_theme();
              });
    }
    // Entries whose window is not there yet show disabled.
    if (Tavrik_Box_Item* rate = entry("rate", sp_icon_rate,
                                      {get_lang_text("rate", "Evaluate"),
                                       get_lang_text("rate_tip",
                                                     "Please take a moment of your time to rate "
                                                     "this app."),
                                       lang_key("rate"), lang_key("rate_tip")},
                                      [self] {
                                          if (self) self->show_rate();
                                      })) {
        rate->set_available(static_cast<bool>(window_rate_prefab));
    }
    if (Tavrik_Box_Item* share =
            entry("share", sp_icon_share,
                  {get_lang_text("share", "Share"),
                   get_lang_text("share_tip",
                                 "Choose the platform below to share this great app with your "
                                 "friends or others"),
                   lang_key("share"), lang_key("share_tip")},
                  [self] {
                      if (self) self->show_share();
                  })) {
        share->set_available(static_cast<bool>(window_share_prefab));
    }
    if (Tavrik_Box_Item* apps =
            entry("Item_Box", sp_icon_more_app,
                  {get_lang_text("list_app_tavrik", "Applications from the developer"),
                   get_lang_text("exit_app_other", "Perhaps you will love our other apps"),
                   lang_key("list_app_tavrik"), lang_key("exit_app_other")},
                  [self] {
                      if (self) self->show_list_tavrik_app();
                  })) {
        apps->set_available(tavrik_list_app != nullptr);
    }
    if (developer()) {
        Tavrik_Box_Item* tools =
            entry("Item_Box", icon_tavrik_bug,
                  {get_lang_text("dev_tools", "Programming tools"),
                   get_lang_text("dev_tools_tip",
                                 "Review the application activity log or try the camera"),
                   lang_key("dev_tools"), lang_key("dev_tools_tip")},
                  [self] {
                      if (self) self->show_log();
                  });
        // The camera and its photos, for trying them out.
        if (tools && camera_pro && camera_pro->window_camera_prefab) {
            if (Tavrik_Box_Btn_Item* cam = tools->create_item()) {
                cam->set_color(color_highlight);
                cam->set_icon(camera_pro->sp_icon_camera);
                cam->set_act([self] {
                    if (self && self->camera_pro) self->camera_pro->show_camera();
                });
            }
        }
    }
    Tavrik_Box_Item* erase =
        entry("Item_Box", sp_icon_del_data,
              {get_lang_text("delete_all_data", "Clear all application data"),
               get_lang_text("delete_all_data_tip", "Erase all data and reinstall the app"),
               lang_key("delete_all_data"), lang_key("delete_all_data_tip")},
              [self] {
                  if (self) self->delete_all_data();
              });
    // What cannot be undone reads so before it is pressed.
    if (erase && erase->txt_name) erase->txt_name->color = danger_ink(color_danger);
    return box;
}

// Replaces the open box with a fresh one and carries its closing action over, so whoever opened
// the settings is still notified after a rebuild. An open login window is closed first.
void Tavrik::reload_setting() {
    if (user) {
        if (Tavrik_Window_User_Login* login = user->get_cur_window_user_login()) login->close();
    }
    On_event_change act;
    Act_list_text act_change;
    if (Tavrik_Box* old = box_setting.get()) {
        // Both actions are read before close, while the old box is certain to be usable.
        // Create_Setting then overwrites box_setting, so the old box could not be reached through
        // it afterwards.
        act = old->get_act_before_closing();
        act_change = old->get_act_before_closing_change();
        old->close();
    }
    Tavrik_Box* box = Create_Setting();
    if (!box) return;
    // At most one action is carried over, and the plain one wins if both are set.
    if (act) {
        box->set_act_before_closing(std::move(act));
    } else if (act_change) {
        box->set_act_before_closing(std::move(act_change));
    }
}

void Tavrik::Change_status_sound(Tavrik_Box_Item* item_status_sound) {
    engine::Prefs* prefs = platform().prefs;
    engine::AudioSource* music =
        type_app == TypeApp::Game && game ? game->sound_bk_game.get() : nullptr;
    if (is_sound) {
        if (item_status_sound) item_status_sound->set_icon(sp_icon_sound_off);
        if (prefs) prefs->set_int("is_sound", 1);
        is_sound = false;
        if (music) music->stop();
    } else {
        if (item_status_sound) item_status_sound->set_icon(sp_icon_sound_on);
        if (prefs) prefs->set_int("is_sound", 0);
        is_sound = true;
        play_sound_click();
        if (music) music->play();
    }
    if (item_status_sound) {
        item_status_sound->set_change_status(true);
        show_switch(*this, item_status_sound, is_sound);
    }
}

void Tavrik::change_status_vibrate(Tavrik_Box_Item* item_status_vibrate) {
    play_sound_click();
    engine::Prefs* prefs = platform().prefs;
    if (item_status_vibrate) item_status_vibrate->set_change_status(true);
    if (!is_vibrate) {
        if (prefs) prefs->set_int("is_vibrate", 0);
        if (item_status_vibrate) item_status_vibrate->set_icon(sp_icon_vibrate_on);
        is_vibrate = true;
    } else {
        if (prefs) prefs->set_int("is_vibrate", 1);
        if (item_status_vibrate) item_status_vibrate->set_icon(sp_icon_vibrate_off);
        is_vibrate = false;
    }
    show_switch(*this, item_status_vibrate, is_vibrate);
}

void Tavrik::change_lang_in_setting(const std::string& s_data) {
    (void)s_data;
    if (Tavrik_Box_Item* item = item_setting_lang.get()) {
        if (lang) {
            item->set_tip(lang->s_lang_key);
            item->set_side_text(lang_native_name(*this));
            item->set_icon_white(lang->get_sp_lang_cur());
        }
        item->set_change_status(true);
    }
    Tavrik_Box* box = box_setting.get();
    if (!box) return;
    box->set_title(get_lang_text("setting", "Setting"));
    if (!box->area_all_item) return;
    for (const auto& child : box->area_all_item->children()) {
        if (auto* item = child->get_component<Tavrik_Box_Item>()) item->load_lang_data();
    }
}

void Tavrik::delete_all_data() {
    play_sound_click();
    const engine::Ref<Tavrik> self(this);
    msg_delete_all_data = show_msg(
        get_lang_text("delete_all_data", "Clear all application data"),
        get_lang_text("question_delete_all_data", "Confirm erase all data and set up?"),
        [self] {
            if (self) self->act_delete_all_data_yes();
        },
        [self] {
            if (self) self->act_delete_all_data_no();
        });
    // Yes erases everything: it wears the danger colour, not the main one.
    if (Tavrik_Window_Msg* msg = msg_delete_all_data.get()) {
        if (engine::Object* area = msg->panel_msg_btn.get()) {
            if (!area->children().empty()) {
                auto* b = area->children().front()->get_component_in_children<engine::Button>();
                if (b && b->target_image) b->target_image->color = engine::to_color(color_danger);
            }
        }
    }
}

void Tavrik::act_delete_all_data_no() {
    if (msg_delete_all_data) msg_delete_all_data->close();
    if (developer()) log("Cancel Delete All Data!");
}

// Closes the question, reports success, erases the data and restarts after a short delay. The
// field that held the question now holds the success message, which restart_app closes.
void Tavrik::act_delete_all_data_yes() {
    if (msg_delete_all_data) msg_delete_all_data->close();
    msg_delete_all_data =
        show_msg(get_lang_text("delete_all_data", "Clear all application data"),
                 get_lang_text("delete_all_data_success",
                               "Erase all settings settings and app data successfully!"),
                 Msg_Icon::Success);
    if (user) user->delete_data_user_login();
    if (engine::Prefs* prefs = platform().prefs) prefs->delete_all();
    if (tool) {
        tool->delete_file("lang_icon");
        // Background music is stored under this name for the Game type, so other app types leave
        // it alone.
        if (type_app == TypeApp::Game) tool->delete_file("music_bk");
    }
    if (developer()) console("Delete All Data Success!!!");
    const engine::Ref<Tavrik> self(this);
    // The delay leaves the success message on screen before restart_app closes all windows.
    delay_function(1, [self] {
        if (self) self->restart_app();
    });
}

void Tavrik::restart_app() {
    if (msg_delete_all_data) msg_delete_all_data->close();
    close_all_window();
    // The exit check is saved across Load_Tavrik and put back afterwards, so a reload that resets
    // it does not lose the handler. It is back in place before the final callback runs.
    On_event_change keep = act_check_exit_app;
    Load_Tavrik();
    act_check_exit_app = std::move(keep);
    // The callback is called through a local copy, so it may replace act_after_delete_all_data
    // while it is running.
    if (auto act = act_after_delete_all_data) act();
}

// Counts presses on the box icon: the first two raise the count to 1 and 2, the third makes it 3,
// which switches the mode and starts again from 0. No time limit is applied here, so the presses
// need not be quick.
void Tavrik::act_check_change_model_app() {
    play_sound_click();
    ++count_change_model_app;
    if (count_change_model_app > 2) {
        act_change_model_app();
        count_change_model_app = 0;
    }
}

void Tavrik::act_change_model_app() {
    model_app = developer() ? ModelApp::Publish : ModelApp::Develope;
    // Read again after the assignment, so the icon and the message describe the new mode: leaving
    // developer mode gives the ordinary settings icon and the text "Publish".
    const bool dev = developer();
    if (box_setting) box_setting->set_icon(dev ? sp_icon_dev : sp_icon_setting);
    show_msg("Change Model App Success!!!", dev ? "Develope" : "Publish", Msg_Icon::Success);
}
