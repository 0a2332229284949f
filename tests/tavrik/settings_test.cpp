// The settings box: its entries in their order and conditions, the sound
// and vibration switches, the erase-all flow with its second start-up, and
// the developer-mode gesture.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Gamepad.hpp"
#include "Tavrik_User.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_Window_User_Login.hpp"
#include "Tavrik_ads.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_lang.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

using engine::Object;
using engine::Ref;

class SettingsTest : public LoadedHubTest {
  protected:
    std::vector<std::string> entries(Tavrik_Box& box) {
        std::vector<std::string> out;
        for (auto& c : box.area_all_item->children()) {
            if (!c->destroyed()) out.push_back(c->name);
        }
        return out;
    }
    Tavrik_Box_Item* entry(Tavrik_Box& box, const std::string& name, int nth = 0) {
        for (auto& c : box.area_all_item->children()) {
            if (c->destroyed() || c->name != name) continue;
            if (nth-- == 0) return c->get_component<Tavrik_Box_Item>();
        }
        return nullptr;
    }
    static bool press(Object& o) {
        auto* b = o.get_component<engine::Button>();
        return b && b->press();
    }
    // The top window's dialog button `i` (0 yes, 1 no).
    bool press_dialog_button(int i) {
        auto* msg = top() ? top()->get_component<Tavrik_Window_Msg>() : nullptr;
        if (!msg || static_cast<int>(msg->panel_msg_btn->child_count()) <= i) return false;
        return press(*msg->panel_msg_btn->child(static_cast<std::size_t>(i)));
    }
    void write_file(const std::string& name) {
        std::ofstream(tp.device().data_path() / name) << "data";
    }
    bool file_exists(const std::string& name) {
        return std::filesystem::exists(tp.device().data_path() / name);
    }
};

TEST_F(SettingsTest, WithEveryOptionHiddenTheBoxHoldsTheFiveFixedEntries) {
    Tavrik_Box* box = hub.Create_Setting();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->object().name, "Box Setting");
    EXPECT_EQ(hub.box_setting.get(), box);
    EXPECT_EQ(box->txt_title->text, "Setting");
    EXPECT_EQ(box->img_icon->sprite, hub.sp_icon_setting);
    EXPECT_EQ(entries(*box),
              (std::vector<std::string>{"sound", "rate", "share", "Item_Box", "Item_Box"}));
    auto* sound = entry(*box, "sound");
    EXPECT_EQ(sound->txt_name->text, "Sound");
    EXPECT_EQ(sound->txt_tip->text, "On or Off Sound click");
    EXPECT_EQ(sound->img_icon->sprite, hub.sp_icon_sound_on);
    EXPECT_EQ(sound->s_lang_title, "sound_app");
    EXPECT_EQ(sound->s_lang_tip, "sound_app_tip");
    EXPECT_EQ(entry(*box, "Item_Box", 0)->txt_name->text, "Applications from the developer");
    EXPECT_EQ(entry(*box, "Item_Box", 1)->txt_name->text, "Clear all application data");
    for (const char* name : {"rate", "share", "Item_Box"}) {
        EXPECT_TRUE(entry(*box, name, 0)->get_component<engine::Button>()->interactable) << name;
    }
    EXPECT_TRUE(sound->get_component<engine::Button>()->interactable);
}

TEST_F(SettingsTest, EveryOptionShownGivesEveryEntryInItsOrder) {
    hub.setting_lang = hub.setting_login = hub.setting_rank = Setting_Option::Show;
    hub.setting_soundtrack = hub.setting_vibrate = hub.setting_theme = Setting_Option::Show;
    hub.type_control = TypeControl::GamePad;
    hub.model_app = ModelApp::Develope;
    for (const char* id : {"pad_a", "pad_b"}) {
        auto& pad = scene.create(id).add_component<Tavrik_Gamepad>();
        pad.id_gamepad = id;
        pad.is_use_gamepad = std::string(id) == "pad_a";
        hub.game->list_gamepad.emplace_back(&pad);
    }
    write_file("music_bk");
    tp.prefs().set_string("setting", "Cài đặt");
    Tavrik_Box* box = hub.Create_Setting();
    EXPECT_EQ(box->txt_title->text, "Cài đặt");
    EXPECT_EQ(box->img_icon->sprite, hub.sp_icon_dev);
    EXPECT_EQ(entries(*box), (std::vector<std::string>{
                                 "lang", "setting_login", "top_player", "sound", "list_bk_music",
                                 "gamepad_control", "gamepad_control", "vibrate", "theme", "rate",
                                 "share", "Item_Box", "Item_Box", "Item_Box"}));
    EXPECT_EQ(hub.item_setting_lang.get(), entry(*box, "lang"));
    EXPECT_EQ(entry(*box, "lang")->txt_tip->text, "en");
    EXPECT_EQ(entry(*box, "top_player")->txt_name->text, "Player rankings");
    // The last gamepad of the list comes first; its switch shows the way to turn it.
    auto* first_pad = entry(*box, "gamepad_control", 0);
    EXPECT_EQ(first_pad->txt_name->text, "Customize Gamepad (pad_b)");
    EXPECT_EQ(first_pad->txt_tip->text, "Change the handle keys");
    EXPECT_EQ(first_pad->img_icon->sprite, hub.icon_tavrik_gamepad);
    auto pad_button = [&](int nth) {
        auto* it = entry(*box, "gamepad_control", nth);
        return it->area_all_btn_extension->child(0)->get_component<Tavrik_Box_Btn_Item>();
    };
    EXPECT_EQ(pad_button(0)->icon->sprite, hub.icon_tavrik_gamepad_on);
    EXPECT_EQ(pad_button(1)->icon->sprite, hub.icon_tavrik_gamepad_off);
    auto* music = entry(*box, "list_bk_music");
    ASSERT_EQ(music->area_all_btn_extension->child_count(), 1u);
    EXPECT_EQ(
        music->area_all_btn_extension->child(0)->get_component<Tavrik_Box_Btn_Item>()->icon->sprite,
        hub.sp_icon_del_data);
    EXPECT_EQ(entry(*box, "Item_Box", 1)->txt_name->text, "Programming tools");
    EXPECT_EQ(entry(*box, "vibrate")->img_icon->sprite, hub.sp_icon_vibrate_on);
}

// The row opens the log and carries the camera's button: its tip says both,
// under its own text key.
TEST_F(SettingsTest, ProgrammingToolsRowSaysWhatItOpens) {
    hub.model_app = ModelApp::Develope;
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {nullptr, "Review the application activity log or try the camera"},
        {"Xem nhật ký hoạt động của ứng dụng hoặc thử máy ảnh",
         "Xem nhật ký hoạt động của ứng dụng hoặc thử máy ảnh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        if (c.stored) tp.prefs().set_string("dev_tools_tip", c.stored);
        Tavrik_Box* box = hub.Create_Setting();
        Tavrik_Box_Item* tools = entry(*box, "Item_Box", 1);
        ASSERT_NE(tools, nullptr);
        EXPECT_EQ(tools->txt_name->text, "Programming tools");
        EXPECT_EQ(tools->txt_tip->text, c.shown);
        EXPECT_EQ(tools->area_all_btn_extension->child_count(), 1u) << "the camera's button";
        box->close();
    }
}

TEST_F(SettingsTest, SoundPressedTwiceReturnsToTheStartAndIsReportedAsChanged) {
    Tavrik_Box* box = hub.Create_Setting();
    std::vector<std::string> changed;
    box->set_act_before_closing([&](const std::vector<std::string>& list) { changed = list; });
    auto* sound = entry(*box, "sound");
    ASSERT_TRUE(press(sound->object()));
    EXPECT_FALSE(hub.is_sound);
    EXPECT_EQ(tp.prefs().get_int("is_sound", -1), 1);
    EXPECT_EQ(sound->img_icon->sprite, hub.sp_icon_sound_off);
    const auto clicks_off = clicks();
    ASSERT_TRUE(press(sound->object()));
    EXPECT_TRUE(hub.is_sound);
    EXPECT_EQ(tp.prefs().get_int("is_sound", -1), 0);
    EXPECT_EQ(sound->img_icon->sprite, hub.sp_icon_sound_on);
    EXPECT_EQ(clicks(), clicks_off + 1);  // switching on clicks
    box->close();
    EXPECT_EQ(changed, std::vector<std::string>{"sound"});
}

TEST_F(SettingsTest, VibrationSwitchStoresTheInverseAndNeverVibrates) {
    hub.setting_vibrate = Setting_Option::Show;
    Tavrik_Box* box = hub.Create_Setting();
    auto* vibrate = entry(*box, "vibrate");
    ASSERT_TRUE(press(vibrate->object()));
    EXPECT_FALSE(hub.is_vibrate);
    EXPECT_EQ(tp.prefs().get_int("is_vibrate", -1), 1);
    EXPECT_EQ(vibrate->img_icon->sprite, hub.sp_icon_vibrate_off);
    ASSERT_TRUE(press(vibrate->object()));
    EXPECT_TRUE(hub.is_vibrate);
    EXPECT_EQ(tp.prefs().get_int("is_vibrate", -1), 0);
    EXPECT_EQ(vibrate->img_icon->sprite, hub.sp_icon_vibrate_on);
    EXPECT_TRUE(vibrate->get_change_status());
    EXPECT_EQ(tp.device().vibrations, 0);
}

TEST_F(SettingsTest, ThreePressesOnTheIconSwitchDeveloperMode) {
    for (ModelApp want : {ModelApp::Develope, ModelApp::Publish}) {
        SCOPED_TRACE(static_cast<int>(want));
        Tavrik_Box* box = hub.Create_Setting();
        Object& icon = box->img_icon->object();
        press(icon);
        press(icon);
        EXPECT_NE(hub.model_app, want);
        press(icon);
        EXPECT_EQ(hub.model_app, want);
        EXPECT_EQ(hub.count_change_model_app, 0);
        const bool dev = want == ModelApp::Develope;
        EXPECT_EQ(box->img_icon->sprite, dev ? hub.sp_icon_dev : hub.sp_icon_setting);
        auto* msg = top()->get_component<Tavrik_Window_Msg>();
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->msg_title->text, "Change Model App Success!!!");
        EXPECT_EQ(msg->msg_txt->text, dev ? "Develope" : "Publish");
        hub.close_all_window();
        // The next box follows the mode.
        Tavrik_Box* next = hub.Create_Setting();
        EXPECT_EQ(next->img_icon->sprite, dev ? hub.sp_icon_dev : hub.sp_icon_setting);
        const auto names = entries(*next);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Item_Box"), dev ? 3 : 2);
        hub.close_all_window();
    }
    // Presses carry over from one box to the next.
    hub.Create_Setting();
    press(hub.box_setting->img_icon->object());
    hub.close_all_window();
    hub.Create_Setting();
    press(hub.box_setting->img_icon->object());
    press(hub.box_setting->img_icon->object());
    EXPECT_EQ(hub.model_app, ModelApp::Develope);
}

TEST_F(SettingsTest, ChangedLanguageRefreshesTheOpenBox) {
    hub.setting_lang = Setting_Option::Show;
    Tavrik_Box* box = hub.Create_Setting();
    tp.prefs().set_string("sound_app", "Âm thanh");
    tp.prefs().set_string("setting", "Cài đặt");
    hub.lang->s_lang_key = "vi";
    hub.change_lang_in_setting("vi");
    EXPECT_EQ(box->txt_title->text, "Cài đặt");
    EXPECT_EQ(entry(*box, "sound")->txt_name->text, "Âm thanh");
    EXPECT_EQ(entry(*box, "sound")->txt_tip->text, "On or Off Sound click");
    EXPECT_EQ(entry(*box, "lang")->txt_tip->text, "vi");
    EXPECT_TRUE(entry(*box, "lang")->get_change_status());
}

TEST_F(SettingsTest, RebuildingHandsTheCloseCallbackToTheNewBox) {
    Tavrik_Box* box = hub.Create_Setting();
    box->create_item_of_top("setting_shop");
    int plain = 0;
    std::vector<std::vector<std::string>> lists;
    box->set_act_before_closing([&](const std::vector<std::string>& l) { lists.push_back(l); });
    hub.reload_setting();
    ASSERT_EQ(lists.size(), 1u);  // the old box closed as usual
    Tavrik_Box* next = hub.box_setting.get();
    ASSERT_NE(next, box);
    EXPECT_EQ(windows().size(), 1u);
    EXPECT_EQ(entries(*next).front(), "sound");  // the caller's entry is not re-added
    next->close();
    EXPECT_EQ(lists.size(), 2u);

    // The no-argument callback wins when the old box has both.
    Tavrik_Box* both = hub.Create_Setting();
    both->set_act_before_closing([&] { ++plain; });
    both->set_act_before_closing([&](const std::vector<std::string>& l) { lists.push_back(l); });
    hub.reload_setting();
    EXPECT_EQ(plain, 1);
    hub.box_setting->close();
    EXPECT_EQ(plain, 2);
    EXPECT_EQ(lists.size(), 3u);
}

// A login finished from the settings row rebuilds the box; the login window
// it came from goes first.
TEST_F(SettingsTest, RebuildingClosesAnOpenLoginWindow) {
    hub.Create_Setting();
    ASSERT_TRUE(hub.user);
    hub.user->show_login();
    ASSERT_NE(hub.user->get_cur_window_user_login(), nullptr);
    const std::size_t open = windows().size();
    hub.reload_setting();
    scene.tick(1.0f / 60);
    EXPECT_EQ(hub.user->get_cur_window_user_login(), nullptr);
    EXPECT_EQ(windows().size(), open - 1);
    ASSERT_TRUE(hub.box_setting);
}

TEST_F(SettingsTest, EraseAllAsksFirstAndNoKeepsEverything) {
    tp.prefs().set_int("amount", 5);
    hub.model_app = ModelApp::Develope;
    Tavrik_Box* box = hub.Create_Setting();
    ASSERT_TRUE(press(entry(*box, "Item_Box", 2)->object()));
    auto* question = top()->get_component<Tavrik_Window_Msg>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(hub.msg_delete_all_data.get(), question);
    EXPECT_EQ(question->msg_title->text, "Clear all application data");
    EXPECT_EQ(question->msg_txt->text, "Confirm erase all data and set up?");
    ASSERT_TRUE(press_dialog_button(1));
    EXPECT_EQ(top(), &box->object());
    EXPECT_EQ(tp.prefs().get_int("amount", 0), 5);
    EXPECT_EQ(hub.list_log.back(), "Cancel Delete All Data!");
}

TEST_F(SettingsTest, EraseAllEmptiesTheStoreAndRestartsWithSoundAndVibrationOn) {
    tp.prefs().set_int("is_sound", 1);
    tp.prefs().set_int("is_vibrate", 1);
    tp.prefs().set_string("lang", "vi");
    hub.Load_Tavrik();
    ASSERT_FALSE(hub.is_sound);
    write_file("lang_icon");
    write_file("music_bk");
    write_file("keep_me");
    int exit_checks = 0, after = 0;
    hub.act_check_exit_app = [&] { ++exit_checks; };
    hub.act_after_delete_all_data = [&] { ++after; };
    hub.log("before");

    Tavrik_Box* box = hub.Create_Setting();
    ASSERT_TRUE(press(entry(*box, "Item_Box", 1)->object()));
    ASSERT_TRUE(press_dialog_button(0));
    auto* success = top()->get_component<Tavrik_Window_Msg>();
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(hub.msg_delete_all_data.get(), success);
    EXPECT_EQ(success->msg_txt->text, "Erase all settings settings and app data successfully!");
    EXPECT_EQ(success->icon_msg_img->sprite, success->icon_msg_success);
    EXPECT_TRUE(tp.prefs().entries().empty());
    EXPECT_FALSE(file_exists("lang_icon"));
    EXPECT_FALSE(file_exists("music_bk"));
    EXPECT_TRUE(file_exists("keep_me"));
    EXPECT_EQ(after, 0);

    run_seconds(0.75f);
    EXPECT_TRUE(success->object().active_self());  // still there for the second
    run_seconds(0.5f);
    EXPECT_TRUE(windows().empty());
    EXPECT_TRUE(hub.is_sound);
    EXPECT_TRUE(hub.is_vibrate);
    EXPECT_TRUE(hub.list_log.empty());
    EXPECT_EQ(after, 1);
    press_back();
    EXPECT_EQ(exit_checks, 1);  // kept across the restart
}

// The erase flow runs the start-up again: handlers, tasks and the
// connection watch must come out as one start-up leaves them.
TEST_F(HubTest, SecondStartUpLeavesHandlersTasksAndWatchesAsOneDoes) {
    hub.check_lost_internet = true;
    tp.device().reach = engine::Reachability::NotReachable;
    hub.Load_Tavrik();
    int foreign = 0;
    hub.ads->onRewardedSuccess.push_back([&] { ++foreign; });  // another feature's
    auto state = [&] {
        std::size_t lost_dialogs = 0;
        for (Object* w : windows()) lost_dialogs += w->name == "Window Msg" ? 1 : 0;
        return std::vector<std::size_t>{hub.ads->onRewardedSuccess.size(), scene.task_count(),
                                        hub.running_tasks(), lost_dialogs};
    };
    const auto once = state();
    EXPECT_EQ(once, (std::vector<std::size_t>{3, 0, 0, 1}));
    hub.restart_app();
    EXPECT_EQ(state(), once);
    hub.restart_app();
    EXPECT_EQ(state(), once);
    for (auto& act : hub.ads->onRewardedSuccess) act();
    EXPECT_EQ(foreign, 1);
}

}  // namespace
}  // namespace tavrik_test
