// Gamepads: key mapping stored per pad, polling, the stick's lock-out,
// detection of controllers and the key window, on the scene's real template.
#include <string>
#include <vector>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Gamepad.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_game.hpp"
#include "hub_fixture.hpp"

namespace {

using engine::key_code;
using engine::key_name;
using engine::KeyCode;

class GamepadTest : public tavrik_test::HubTest {
  protected:
    void SetUp() override {
        hub.type_control = TypeControl::GamePad;
        hub.Load_Tavrik();
    }
    Tavrik_Gamepad& make(const std::string& id) {
        Tavrik_Gamepad* pad = hub.game->create_gamepad(id);
        EXPECT_NE(pad, nullptr);
        return *pad;
    }
    // The names of the ten keys in index order.
    static std::vector<std::string> names(const Tavrik_Gamepad& pad) {
        std::vector<std::string> out;
        for (KeyCode k : pad.key_code_gamepad) out.push_back(key_name(k));
        return out;
    }
    // Records which logical keys fired, in order.
    std::vector<int> fired;
    void record(Tavrik_Gamepad& pad) {
        for (int i = 0; i < Tavrik_Gamepad::kKeys; ++i)
            pad.on_button_gamepad[i] = [this, i] { fired.push_back(i); };
    }
    // Asks `pad` for key `index`, presses `key` and lets the question end.
    void assign(Tavrik_Gamepad& pad, int index, const char* key) {
        pad.setup_button_gamepad(index);
        tp.input().tap(key);
        tick();
        run_seconds(0.5f);
    }
    std::string stored(const std::string& key) { return tp.prefs().get_string(key, "<none>"); }

    const std::vector<std::string> defaults{
        "UpArrow", "RightArrow", "LeftArrow", "DownArrow", "Joystick1Button0",
        "Return",  "W",          "D",         "S",         "A"};
};

TEST_F(GamepadTest, StoredNamesOrDefaults) {
    // Missing or empty settings mean the default; an unknown name no key at all.
    tp.prefs().set_string("p_gamepad_0", "");
    tp.prefs().set_string("p_gamepad_3", "Q");
    tp.prefs().set_string("p_gamepad_5", "Enter");
    Tavrik_Gamepad& fresh = make("fresh");
    EXPECT_EQ(names(fresh), defaults);
    Tavrik_Gamepad& p = make("p");
    auto expect = defaults;
    expect[3] = "Q";
    expect[5] = "None";
    EXPECT_EQ(names(p), expect);
    // A key that reads as None never fires.
    record(p);
    p.is_joystick = false;
    tp.input().tap("Return");
    tick();
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(hub.game->get_list_gamepad().size(), 2u);
    EXPECT_FALSE(p.panel_gamepad->active_self());
}

TEST_F(GamepadTest, AssigningAKeyAnotherHasClearsThatOneAndItsSetting) {
    Tavrik_Gamepad& pad = make("p1");
    assign(pad, Tavrik_Gamepad::start, "Q");
    EXPECT_EQ(stored("p1_gamepad_5"), "Q");
    EXPECT_FALSE(pad.is_setup_gamepad);
    assign(pad, Tavrik_Gamepad::up, "Q");
    EXPECT_EQ(pad.key_code_gamepad[0], key_code("Q"));
    EXPECT_EQ(pad.key_code_gamepad[5], KeyCode::None);
    EXPECT_EQ(stored("p1_gamepad_0"), "Q");
    EXPECT_FALSE(tp.prefs().has_key("p1_gamepad_5"));
    auto label = [&](int i) {
        return pad.btn_gamepad[i]
            ->object()
            .find_descendant("txt_key_name")
            ->get_component<engine::Text>()
            ->text;
    };
    EXPECT_EQ(label(0), "Q");
    EXPECT_EQ(label(5), "None");
    // The key now fires "up" and "start" stays silent.
    record(pad);
    tp.input().tap("Q");
    tp.input().tap("Return");
    tick();
    EXPECT_EQ(fired, std::vector<int>{0});
}

TEST_F(GamepadTest, MappingAndDefaultsSurviveARestart) {
    {
        Tavrik_Gamepad& pad = make("p1");
        assign(pad, Tavrik_Gamepad::b, "Space");
        assign(pad, Tavrik_Gamepad::x, "Joystick2Button3");
    }
    Tavrik_Gamepad& again = make("p1");
    auto expect = defaults;
    expect[9] = "Space";
    expect[7] = "Joystick2Button3";
    EXPECT_EQ(names(again), expect);
    again.btn_set_default_gamepad();
    EXPECT_EQ(names(again), defaults);
    for (int i = 0; i < Tavrik_Gamepad::kKeys; ++i)
        EXPECT_FALSE(tp.prefs().has_key("p1_gamepad_" + std::to_string(i))) << i;
    EXPECT_EQ(names(make("p1")), defaults);
}

TEST_F(GamepadTest, TwoGamepadsKeepSeparateMappings) {
    Tavrik_Gamepad& one = make("one");
    Tavrik_Gamepad& two = make("two");
    assign(one, Tavrik_Gamepad::start, "Space");
    assign(two, Tavrik_Gamepad::start, "Joystick2Button7");
    EXPECT_EQ(stored("one_gamepad_5"), "Space");
    EXPECT_EQ(stored("two_gamepad_5"), "Joystick2Button7");
    EXPECT_EQ(key_name(make("one").key_code_gamepad[5]), "Space");
    EXPECT_EQ(key_name(make("two").key_code_gamepad[5]), "Joystick2Button7");
}

TEST_F(GamepadTest, KeysOfOneFrameFireInIndexOrder) {
    Tavrik_Gamepad& pad = make("p1");
    record(pad);
    tp.input().tap("A");        // b, 9
    tp.input().tap("Return");   // start, 5
    tp.input().tap("UpArrow");  // up, 0
    tick();
    EXPECT_EQ(fired, (std::vector<int>{0, 5, 9}));
    tick();
    EXPECT_EQ(fired.size(), 3u);  // a held key fires once
}

TEST_F(GamepadTest, StickFiresEveryHalfSecondAndLocksTheKeysOut) {
    Tavrik_Gamepad& pad = make("p1");
    record(pad);
    int right = 0, up = 0;
    pad.set_gamepad_Joystick_right([&] { ++right; });
    pad.set_gamepad_Joystick_up([&] { ++up; });
    pad.set_joystick_enable_play(true);
    tp.input().set_axis("Horizontal", 1);
    tp.input().set_axis("Vertical", 1);  // right wins over up
    tick();
    EXPECT_EQ(right, 1);
    tp.input().tap("Return");  // in the lock-out
    tick(10);
    EXPECT_TRUE(fired.empty());
    tick(103);  // 1.9 s in all
    EXPECT_EQ(right, 4);
    EXPECT_EQ(up, 0);
    tp.input().set_axis("Horizontal", 0.6f);  // not a full push
    tp.input().set_axis("Vertical", 0);
    run_seconds(1);
    tp.input().tap("Return");
    tick();
    EXPECT_EQ(right, 4);
    EXPECT_EQ(fired, std::vector<int>{5});
}

TEST_F(GamepadTest, SwitchedOffGamepadFiresNothing) {
    Tavrik_Gamepad& pad = make("p1");
    record(pad);
    int stick = 0;
    pad.set_gamepad_Joystick_left([&] { ++stick; });
    pad.set_joystick_enable_play(true);
    // The switch of its settings row.
    engine::Object& obj = *scene.instantiate(
        [](engine::Scene& s) {
            auto o = s.make_object("btn");
            auto& item = o->add_component<Tavrik_Box_Btn_Item>();
            item.icon = &o->add_component<engine::Image>();
            return o;
        },
        &canvas);
    auto& btn = *obj.get_component<Tavrik_Box_Btn_Item>();
    pad.change_status_use_gamepad(btn);
    EXPECT_FALSE(pad.get_status_use_gampead());
    auto msg_text = [&] { return top()->get_component<Tavrik_Window_Msg>()->msg_txt->text; };
    EXPECT_EQ(msg_text(), "Disabled and do not use this handle!");
    EXPECT_EQ(btn.icon->sprite, hub.icon_tavrik_gamepad_on);
    tp.input().set_axis("Horizontal", -1);
    tp.input().tap("UpArrow");
    tick(40);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(stick, 0);
    pad.change_status_use_gamepad(btn);
    EXPECT_EQ(msg_text(), "Enabled and used this gamepad!");
    EXPECT_EQ(btn.icon->sprite, hub.icon_tavrik_gamepad_off);
    tick();
    EXPECT_EQ(stick, 1);
}

TEST_F(GamepadTest, MouseClickIsNotTakenAsTheKey) {
    Tavrik_Gamepad& pad = make("p1");
    record(pad);
    pad.setup_button_gamepad(Tavrik_Gamepad::left);
    EXPECT_TRUE(pad.panel_setup_button_gamepad->active_self());
    EXPECT_EQ(pad.Text_set_gamepad_name->text, "LeftArrow");
    EXPECT_EQ(pad.txt_gamepad_name_func_game->text, pad.s_tip_gamepad_func_game[2]);
    tp.input().mouse_down(0);
    tp.input().tap("M");  // the same frame as the click
    tick();
    run_seconds(0.5f);
    EXPECT_TRUE(pad.is_setup_gamepad);
    EXPECT_EQ(pad.key_code_gamepad[2], key_code("LeftArrow"));
    tp.input().tap("M");
    tick();
    EXPECT_EQ(pad.Text_set_gamepad_name->text, "M");
    run_seconds(0.5f);
    EXPECT_FALSE(pad.is_setup_gamepad);
    EXPECT_FALSE(pad.panel_setup_button_gamepad->active_self());
    EXPECT_EQ(pad.key_code_gamepad[2], key_code("M"));
    EXPECT_TRUE(fired.empty());  // no game key while one is asked for
}

TEST_F(GamepadTest, AssigningAllKeysWalksThemInTurn) {
    Tavrik_Gamepad& pad = make("p1");
    pad.btn_edit_all_gamepad();
    EXPECT_FALSE(pad.obj_btn_edit_all->active_self());
    EXPECT_TRUE(pad.obj_btn_edit_all_done->active_self());
    const std::vector<std::string> keys{"Q", "E", "R", "T", "Y", "U", "I", "O", "P", "Space"};
    for (const auto& k : keys) {
        tp.input().tap(k);
        tp.input().tap("Z");  // two keys at once: the first in key order counts
        tick();
        tp.input().tap("X");  // while the pressed one is on show
        tick();
        run_seconds(0.5f);
    }
    auto expect = keys;
    EXPECT_EQ(names(pad), expect);
    EXPECT_FALSE(pad.is_edit_all_gamepad);
    EXPECT_FALSE(pad.is_setup_gamepad);
    EXPECT_TRUE(pad.obj_btn_edit_all->active_self());
    EXPECT_FALSE(pad.obj_btn_edit_all_done->active_self());
    EXPECT_TRUE(pad.obj_btn_set_default->active_self());
}

TEST_F(GamepadTest, DetectionEveryTwoAndAHalfSeconds) {
    Tavrik_Gamepad& one = make("one");
    Tavrik_Gamepad& two = make("two");
    std::vector<bool> told;
    hub.game->set_act_handle_detection([&](bool any) { told.push_back(any); });
    tp.input().set_controllers({"Pad A"});
    run_seconds(2.25f);
    EXPECT_TRUE(told.empty());
    run_seconds(0.25f);
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_TRUE(one.is_joystick);
    EXPECT_EQ(one.txt_gamepad_name->text, "Pad A");
    EXPECT_FALSE(two.is_joystick);
    tp.input().set_controllers({"Pad A", ""});  // a slot without a name still counts
    run_seconds(2.5f);
    EXPECT_TRUE(two.is_joystick);
    tp.input().set_controllers({});
    run_seconds(2.5f);
    EXPECT_EQ(told, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(one.is_joystick);  // an empty list changes no pad
}

using GamepadNoneTest = tavrik_test::LoadedHubTest;

TEST_F(GamepadNoneTest, NoDetectionWithoutAControlType) {
    int told = 0;
    hub.game->set_act_handle_detection([&](bool) { ++told; });
    tp.input().set_controllers({"Pad"});
    run_seconds(6);
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(hub.game->get_list_gamepad().empty());
}

TEST_F(GamepadTest, WindowOpensOnTheStackAndTheBackKeyHidesIt) {
    Tavrik_Gamepad& pad = make("p1");
    tp.input().set_controllers({"Pad A", "Pad B"});
    pad.show_setting_gamepad();
    EXPECT_EQ(top(), &pad.object());
    EXPECT_EQ(pad.object().name, "Window_Gamepad");
    EXPECT_TRUE(pad.panel_gamepad->active_self());
    EXPECT_TRUE(pad.is_mapping);
    EXPECT_EQ(pad.txt_gamepad_name->text, "Pad B");
    EXPECT_EQ(pad.Text_id_gamepad->text, "p1");
    // Pressed keys light up their pictures.
    tp.input().tap("DownArrow");
    tick();
    EXPECT_EQ(pad.img_gamepad_mapping[3]->color.r, 0);
    EXPECT_EQ(pad.img_gamepad_mapping[0]->color.r, 1);
    press_back();
    EXPECT_TRUE(windows().empty());
    EXPECT_FALSE(pad.object().destroyed());
    EXPECT_FALSE(pad.panel_gamepad->active_self());
    pad.show_setting_gamepad();
    pad.show_setting_gamepad();
    EXPECT_EQ(windows().size(), 1u);
    pad.close_setting_gamepad();
    tick();
    EXPECT_TRUE(windows().empty());
    EXPECT_FALSE(pad.object().destroyed());
    EXPECT_FALSE(pad.is_mapping);
}

// Erasing all data runs the start-up again; the gamepads the game made at
// its start stay, each with its settings row, and read their default keys.
TEST_F(GamepadTest, AfterErasingAllDataEveryGamepadKeepsItsRowAndGetsItsDefaults) {
    Tavrik_Gamepad& one = make("p1");
    Tavrik_Gamepad& two = make("p2");
    assign(one, Tavrik_Gamepad::start, "Q");
    record(one);
    hub.act_delete_all_data_yes();
    run_seconds(1.25f);
    ASSERT_TRUE(windows().empty()) << "the restart has run";

    ASSERT_EQ(hub.game->get_list_gamepad().size(), 2u);
    EXPECT_EQ(hub.game->get_list_gamepad()[0].get(), &one);
    EXPECT_EQ(hub.game->get_list_gamepad()[1].get(), &two);
    EXPECT_EQ(names(one), defaults);
    Tavrik_Box* box = hub.Create_Setting();
    ASSERT_NE(box, nullptr);
    std::vector<Tavrik_Box_Item*> rows;
    for (const auto& c : box->area_all_item->children()) {
        if (!c->destroyed() && c->name == "gamepad_control")
            rows.push_back(c->get_component<Tavrik_Box_Item>());
    }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->txt_name->text, "Customize Gamepad (p2)");
    EXPECT_EQ(rows[1]->txt_name->text, "Customize Gamepad (p1)");
    ASSERT_TRUE(rows[1]->get_component<engine::Button>()->press());
    EXPECT_EQ(top(), &one.object());
    EXPECT_TRUE(one.panel_gamepad->active_self());
    // The keys are polled as before, with the default start key.
    fired.clear();
    tp.input().tap("Return");
    tick();
    EXPECT_EQ(fired, std::vector<int>{Tavrik_Gamepad::start});
}

}  // namespace
