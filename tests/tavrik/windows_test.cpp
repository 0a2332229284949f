#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "Tavrik_Gamepad.hpp"
#include "Tavrik_Window_Exit.hpp"
#include "Tavrik_Window_Input.hpp"
#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_list_app.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

using engine::Object;
using engine::Ref;

constexpr const char* kExitMsg =
    "Are you sure you want to exit the application?\n"
    "Please press the back button one more time to exit";

// A plain window standing in for a list box.
Object* open_box(Tavrik& hub) {
    return hub.create_window(hub.window_input_prefab);
}

// ---- Creating windows ----

TEST_F(LoadedHubTest, WindowsAreStretchedOverTheCanvasAndNumberedOnTheStack) {
    Object* a = open_box(hub);
    Tavrik_Window_Msg* b = hub.show_msg("second");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name, "Tavrik Window");
    EXPECT_EQ(b->object().name, "Window Msg");
    EXPECT_EQ(a->parent(), &canvas);
    EXPECT_EQ(a->rect.anchor_min, (engine::Vec2{0, 0}));
    EXPECT_EQ(a->rect.anchor_max, (engine::Vec2{1, 1}));
    EXPECT_EQ(a->world_rect(), (engine::Rect{0, 0, 720, 1280}));
    EXPECT_EQ(a->get_component<Tavrik_UI>()->index_window, 0);
    EXPECT_EQ(b->UI->index_window, 1);
    EXPECT_EQ(windows(), (std::vector<Object*>{a, &b->object()}));
}

// ---- Back key ----

TEST_F(LoadedHubTest, BackKeyWithNoWindowPlaysTheClickAndOpensTheExitPrompt) {
    press_back();
    EXPECT_GE(clicks(), 1u);
    Object* exit = top();
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->name, "window_exit");
    auto* win = exit->get_component<Tavrik_Window_Exit>();
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(hub.tavrik_list_app->window_exit.get(), win);
    EXPECT_EQ(win->txt_exit_msg->text, kExitMsg);
    EXPECT_EQ(win->txt_title_app_other->text, "Perhaps you will enjoy our other applications");
    EXPECT_FALSE(win->panel_list_app_other->active_self());
    EXPECT_EQ(win->UI->emp_theme.front()->color, engine::to_color(hub.color_highlight));
    EXPECT_FALSE(tp.device().quit_called);
}

TEST_F(LoadedHubTest, ExitPromptTakesItsTextsFromTheLanguage) {
    tp.prefs().set_string("exit_msg", "Thoát?");
    tp.prefs().set_string("exit_app_other", "Ứng dụng khác");
    press_back();
    auto* win = top()->get_component<Tavrik_Window_Exit>();
    EXPECT_EQ(win->txt_exit_msg->text, "Thoát?");
    EXPECT_EQ(win->txt_title_app_other->text, "Ứng dụng khác");
}

TEST_F(LoadedHubTest, BackKeyClosesDialogThenBoxThenOpensTheExitPrompt) {
    int after_all = 0;
    hub.act_after_close_all_box = [&] { ++after_all; };
    Ref<Object> box(open_box(hub));
    Ref<Tavrik_Window_Msg> msg(hub.show_msg("Saved"));
    press_back();
    EXPECT_FALSE(msg);
    EXPECT_TRUE(box);
    EXPECT_EQ(after_all, 0);
    press_back();
    EXPECT_FALSE(box);
    EXPECT_EQ(after_all, 1);
    EXPECT_TRUE(hub.list_Window.empty());
    press_back();
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(top()->name, "window_exit");
    EXPECT_EQ(clicks(), 4u);  // one per press, and the exit prompt's own
}

TEST_F(LoadedHubTest, BackOnALiveExitPromptQuits) {
    press_back();
    ASSERT_EQ(top()->name, "window_exit");
    press_back();
    EXPECT_TRUE(tp.device().quit_called);
    EXPECT_TRUE(tp.console().contains("Application Exit"));
}

TEST_F(LoadedHubTest, ExitButtonsQuitOrClose) {
    press_back();
    auto* win = top()->get_component<Tavrik_Window_Exit>();
    win->btn_close();
    EXPECT_TRUE(hub.list_Window.empty());
    EXPECT_FALSE(tp.device().quit_called);
    press_back();
    top()->find_descendant("btn_exit")->get_component<engine::Button>()->press();
    EXPECT_TRUE(tp.device().quit_called);
}

TEST_F(LoadedHubTest, BackKeyPassesOverADeadTopEntry) {
    Ref<Object> below(open_box(hub));
    Object* gone = open_box(hub);
    gone->destroy();  // went without the stack hearing of it
    press_back();
    EXPECT_FALSE(below);
    EXPECT_TRUE(hub.list_Window.empty());
    EXPECT_EQ(window_named("window_exit"), nullptr);

    open_box(hub)->destroy();
    press_back();  // nothing alive left: the exit prompt
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(top()->name, "window_exit");
}

TEST_F(HubTest, ExitCheckCallbackCanKeepTheBackKeyFromDoingAnythingElse) {
    int asked = 0;
    bool block = true;
    hub.Load_Tavrik([&] {
        ++asked;
        if (block) hub.set_no_check_exit_app();
    });
    Ref<Object> box(open_box(hub));
    press_back();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(box);
    EXPECT_EQ(clicks(), 1u);
    block = false;
    press_back();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(hub.is_next_check_exit);
    EXPECT_FALSE(box);
}

// ---- Closing ----

TEST_F(LoadedHubTest, CloseAllWindowsClosesFourAndCloseReportsOnceMore) {
    int after_all = 0;
    hub.act_after_close_all_box = [&] { ++after_all; };
    std::vector<Ref<Object>> open{Ref<Object>(open_box(hub)),
                                  Ref<Object>(&hub.show_msg("m")->object()),
                                  Ref<Object>(&hub.show_loading()->object()),
                                  Ref<Object>(&hub.show_input("t", "tip", "", {})->object())};
    ASSERT_EQ(windows().size(), 4u);
    hub.close_all_window();
    for (auto& w : open) EXPECT_FALSE(w);
    EXPECT_TRUE(hub.list_Window.empty());
    EXPECT_EQ(after_all, 1);

    open_box(hub);
    open_box(hub);
    after_all = 0;
    hub.close();
    EXPECT_TRUE(hub.list_Window.empty());
    EXPECT_EQ(after_all, 2);
}

TEST_F(LoadedHubTest, NotDestroyWindowIsHiddenAndLeavesTheStack) {
    Tavrik_Window_Msg* msg = hub.show_msg("kept");
    msg->UI->is_not_destroy = true;
    Ref<Object> win(&msg->object());
    EXPECT_FALSE(hub.close_window(0));
    ASSERT_TRUE(win);
    EXPECT_FALSE(win->active_self());
    EXPECT_TRUE(hub.list_Window.empty());
    press_back();
    EXPECT_EQ(top()->name, "window_exit");
}

TEST_F(LoadedHubTest, GamepadWindowHidesOnlyItsPanelAndSurvivesItsOwnClose) {
    Object* win = open_box(hub);
    win->name = "Window_Gamepad";
    win->get_component<Tavrik_UI>()->is_not_destroy = true;
    auto& pad = win->add_component<Tavrik_Gamepad>();
    Object& panel = scene.create("panel_gamepad", win);
    pad.panel_gamepad = &panel;
    win->get_component<Tavrik_UI>()->close();
    EXPECT_FALSE(win->destroyed());
    EXPECT_TRUE(win->active_self());
    EXPECT_FALSE(panel.active_self());
    EXPECT_TRUE(hub.list_Window.empty());
}

TEST_F(LoadedHubTest, CloseWindowOutsideTheStackOrOnAnEmptyEntryDoesNothing) {
    Ref<Object> a(open_box(hub));
    open_box(hub)->destroy();
    for (int index : {-1, 2, 99, 1}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(hub.close_window(index));
        EXPECT_EQ(hub.list_Window.size(), 2u);
        EXPECT_TRUE(a);
    }
    hub.remove_window(0);
    EXPECT_FALSE(a);
}

TEST_F(LoadedHubTest, WindowCloseWhoseIndexNoLongerNamesItDestroysItself) {
    open_box(hub);
    Ref<Object> second(open_box(hub));
    ASSERT_TRUE(hub.close_window(0));
    ASSERT_EQ(second->get_component<Tavrik_UI>()->index_window, 1);  // now beyond the stack
    second->get_component<Tavrik_UI>()->close();
    EXPECT_FALSE(second);
    EXPECT_TRUE(hub.list_Window.empty());

    // A window no longer on the stack at all closes itself too.
    Ref<Object> stray(open_box(hub));
    hub.list_Window.clear();
    stray->get_component<Tavrik_UI>()->close();
    EXPECT_FALSE(stray);
}

TEST_F(LoadedHubTest, WindowCloseNeverClosesADifferentWindow) {
    Object* a = open_box(hub);
    Ref<Object> b(open_box(hub));
    Ref<Object> c(open_box(hub));
    a->get_component<Tavrik_UI>()->close();
    // b's stored index (1) now names c.
    b->get_component<Tavrik_UI>()->close();
    EXPECT_FALSE(b);
    EXPECT_TRUE(c);
    EXPECT_EQ(windows(), (std::vector<Object*>{c.get()}));
}

// ---- Message dialogs ----

TEST_F(LoadedHubTest, MessageShowsTitleAndButtonsOnlyOnceSet) {
    Tavrik_Window_Msg* msg = hub.show_msg("Just text");
    EXPECT_EQ(msg->msg_txt->text, "Just text");
    EXPECT_FALSE(msg->msg_title->object().active_self());
    EXPECT_FALSE(msg->panel_msg_btn->active_self());
    EXPECT_EQ(msg->UI->emp_theme.front()->color, engine::to_color(hub.color_highlight));

    Tavrik_Window_Msg* titled = hub.show_msg("Title", "Body");
    EXPECT_TRUE(titled->msg_title->object().active_self());
    EXPECT_EQ(titled->msg_title->text, "Title");
}

TEST_F(LoadedHubTest, MessageIconShowsThePictureOfItsKind) {
    const std::pair<Msg_Icon, engine::SpritePtr Tavrik_Window_Msg::*> cases[] = {
        {Msg_Icon::Alert, &Tavrik_Window_Msg::icon_msg_alert},
        {Msg_Icon::Error, &Tavrik_Window_Msg::icon_msg_error},
        {Msg_Icon::Success, &Tavrik_Window_Msg::icon_msg_success},
        {Msg_Icon::Question, &Tavrik_Window_Msg::icon_msg_question},
    };
    for (const auto& [icon, field] : cases) {
        SCOPED_TRACE(static_cast<int>(icon));
        Tavrik_Window_Msg* msg = hub.show_msg("t", "m", icon);
        ASSERT_NE(msg->*field, nullptr);
        EXPECT_EQ(msg->icon_msg_img->sprite, msg->*field);
        EXPECT_TRUE(msg->icon_msg_img->object().active_self());
    }
}

TEST_F(LoadedHubTest, QuestionButtonsCarryTheLanguageTextsAndLeaveTheDialogOpen) {
    struct Case {
        const char* yes_key;
        const char* no_key;
        const char* yes;
        const char* no;
    };
    const Case cases[] = {{nullptr, nullptr, "Yes", "No"}, {"Có", "Không", "Có", "Không"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yes);
        tp.prefs().delete_all();
        if (c.yes_key) tp.prefs().set_string("msg_yes", c.yes_key);
        if (c.no_key) tp.prefs().set_string("cancel", c.no_key);
        int yes = 0, no = 0;
        Tavrik_Window_Msg* msg = hub.show_msg(
            "Delete?", "All of it", [&] { ++yes; }, [&] { ++no; });
        Ref<Object> win(&msg->object());
        EXPECT_EQ(msg->icon_msg_img->sprite, msg->icon_msg_question);
        ASSERT_TRUE(msg->panel_msg_btn->active_self());
        ASSERT_EQ(msg->panel_msg_btn->child_count(), 2u);
        Object& yes_btn = *msg->panel_msg_btn->child(0);
        Object& no_btn = *msg->panel_msg_btn->child(1);
        EXPECT_EQ(yes_btn.get_component_in_children<engine::Text>()->text, c.yes);
        EXPECT_EQ(no_btn.get_component_in_children<engine::Text>()->text, c.no);
        yes_btn.get_component<engine::Button>()->press();
        no_btn.get_component<engine::Button>()->press();
        no_btn.get_component<engine::Button>()->press();
        EXPECT_EQ(yes, 1);
        EXPECT_EQ(no, 2);
        EXPECT_TRUE(win);
        msg->close();
        EXPECT_FALSE(win);
    }
}

TEST_F(LoadedHubTest, DialogButtonRunsOnlyItsLatestAction) {
    Tavrik_Window_Msg* msg = hub.show_msg("m");
    int runs = 0;
    Object* btn = msg->add_btn_msg("Ok", [&] { ++runs; });
    ASSERT_NE(btn, nullptr);
    EXPECT_EQ(btn->parent(), msg->panel_msg_btn.get());
    btn->get_component<engine::Button>()->press();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(msg->UI->get_list_btn().size(), 1u);
}

// A dialog without buttons of its own, as the sign-in failure, the empty
// ranking or the developer-mode switch show it.
const std::pair<const char*, std::function<Tavrik_Window_Msg*(Tavrik&)>> kPlainDialogs[] = {
    {"text", [](Tavrik& h) { return h.show_msg("Unable to load the languages"); }},
    {"title and text", [](Tavrik& h) { return h.show_msg("Login", "Login failed"); }},
    {"with icon", [](Tavrik& h) { return h.show_msg("Mode", "Develope", Msg_Icon::Success); }},
};

Object* close_control(Tavrik_Window_Msg& msg) {
    return msg.object().find_descendant("btn_close");
}
engine::Button* backdrop_of(Tavrik_Window_Msg& msg) {
    Object* b = msg.object().find_child("backdrop");
    return b ? b->get_component<engine::Button>() : nullptr;
}

TEST_F(LoadedHubTest, DialogWithoutButtonsClosesByItsCloseControlOrATapBesideThePanel) {
    const std::pair<const char*, std::function<engine::Button*(Tavrik_Window_Msg&)>> ways[] = {
        {"close control",
         [](Tavrik_Window_Msg& m) {
             Object* c = close_control(m);
             return c ? c->get_component<engine::Button>() : nullptr;
         }},
        {"beside the panel", [](Tavrik_Window_Msg& m) { return backdrop_of(m); }},
    };
    for (const auto& [dialog, open] : kPlainDialogs) {
        for (const auto& [way, control] : ways) {
            SCOPED_TRACE(std::string(dialog) + " by " + way);
            Ref<Object> box(open_box(hub));
            Tavrik_Window_Msg* msg = open(hub);
            ASSERT_NE(msg, nullptr);
            Ref<Object> win(&msg->object());
            Object* c = close_control(*msg);
            ASSERT_NE(c, nullptr);
            EXPECT_TRUE(c->active_in_hierarchy());
            // A thumb's size, in the main colour.
            EXPECT_GE(c->world_rect().h, 80);
            EXPECT_GE(c->world_rect().w, 160);
            EXPECT_EQ(c->get_component<engine::Button>()->target_image->color,
                      engine::to_color(hub.color_highlight));
            const std::size_t clicks_before = clicks();
            engine::Button* b = control(*msg);
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(b->press());
            tick();
            EXPECT_FALSE(win);
            EXPECT_TRUE(box) << "only the dialog closes";
            EXPECT_EQ(windows(), (std::vector<Object*>{box.get()}));
            EXPECT_GT(clicks(), clicks_before);
            hub.close_all_window();
        }
    }
}

TEST_F(LoadedHubTest, DialogWithButtonsIsAnsweredThroughThemAlone) {
    int no = 0;
    const std::pair<const char*, std::function<Tavrik_Window_Msg*()>> dialogs[] = {
        {"question",
         [&] {
             return hub.show_msg(
                 "Delete?", "All of it", [] {}, [&] { ++no; });
         }},
        {"one button",
         [&] {
             Tavrik_Window_Msg* m = hub.show_msg("Lost connection", "Check the network");
             m->add_btn_msg("Try again", [] {});
             return m;
         }},
    };
    for (const auto& [name, open] : dialogs) {
        SCOPED_TRACE(name);
        Tavrik_Window_Msg* msg = open();
        Ref<Object> win(&msg->object());
        Object* c = close_control(*msg);
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->active_in_hierarchy());
        for (const auto& b : msg->UI->get_list_btn()) {
            EXPECT_EQ(b->parent(), msg->panel_msg_btn.get()) << b->name << " is no dialog button";
        }
        ASSERT_NE(backdrop_of(*msg), nullptr);
        backdrop_of(*msg)->press();
        msg->btn_close();
        tick();
        EXPECT_TRUE(win);
        EXPECT_EQ(no, 0);
        press_back();
        EXPECT_FALSE(win);
    }
}

// WCAG's contrast of two colours, worked out here on its own.
double contrast_ratio(engine::Color a, engine::Color b) {
    auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    auto lum = [&](engine::Color c) {
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
    };
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST_F(LoadedHubTest, CloseControlStaysReadableOnAnyMainColour) {
    const engine::Color32 colours[] = {
        {214, 51, 132, 255},  // the default pink, where near-white falls short
        {255, 230, 0, 255},  {255, 255, 255, 255},
        {0, 0, 0, 255},      {118, 118, 118, 255},  // the mid-grey, hardest of all
        {30, 60, 200, 255},  {0, 200, 120, 255},
    };
    for (engine::Color32 c : colours) {
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
        hub.set_color(c);
        Tavrik_Window_Msg* msg = hub.show_msg("Login", "Login failed");
        tick();
        Object* ctl = close_control(*msg);
        ASSERT_NE(ctl, nullptr);
        const engine::Color face = ctl->get_component<engine::Button>()->target_image->color;
        EXPECT_EQ(face, engine::to_color(c));
        const engine::Text* label = ctl->get_component_in_children<engine::Text>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text, "Close");
        EXPECT_GE(contrast_ratio(label->color, face), 4.5);
        hub.close_all_window();
    }
}

TEST_F(LoadedHubTest, CloseControlSpeaksTheLanguage) {
    tp.prefs().set_string("close", "Đóng");
    Tavrik_Window_Msg* msg = hub.show_msg("Login", "Login failed");
    EXPECT_EQ(close_control(*msg)->get_component_in_children<engine::Text>()->text, "Đóng");
}

// ---- Input windows ----

struct Input_case {
    Window_Input_value_Type type;
    const char* value;
    const char* shown;
};

TEST_F(LoadedHubTest, InputShowsTheValueInTheChosenControl) {
    const Input_case cases[] = {
        {Window_Input_value_Type::slider, "0.5", "0.5"},
        {Window_Input_value_Type::slider, "0.25", "0.25"},
        {Window_Input_value_Type::slider, "1", "1"},
        {Window_Input_value_Type::input_field, "hello", "hello"},
        {Window_Input_value_Type::input_field, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Tavrik_Window_Input* w = hub.show_input("Title", "Tip", c.value, c.type);
        const bool slider = c.type == Window_Input_value_Type::slider;
        EXPECT_EQ(w->inp_slider->object().active_self(), slider);
        EXPECT_EQ(w->inp_text->object().active_self(), !slider);
        EXPECT_EQ(w->get_val(), c.shown);
        EXPECT_EQ(w->title->text, "Title");
        EXPECT_EQ(w->tip->text, "Tip");
        EXPECT_EQ(w->img_icon->sprite, hub.icon_tavrik_write);
    }
    Tavrik_Window_Input* half = hub.show_input("t", "t", "0.5", Window_Input_value_Type::slider);
    EXPECT_FLOAT_EQ(half->inp_slider->value(), 0.5f);
}

TEST_F(LoadedHubTest, InputSliderKeepsItsValueForATextThatIsNoNumber) {
    Tavrik_Window_Input* w = hub.show_input("t", "t", "0.75", Window_Input_value_Type::slider);
    for (const char* bad : {"abc", "", "0.5x"}) {
        w->set_val(bad);
        EXPECT_EQ(w->get_val(), "0.75");
    }
}

TEST_F(LoadedHubTest, InputOfAnUnknownKindShowsNeitherControl) {
    Tavrik_Window_Input* w = hub.show_input("t", "t", "x", Window_Input_value_Type::input_field);
    w->set_inp_type(static_cast<Window_Input_value_Type>(7));
    EXPECT_FALSE(w->inp_slider->object().active_self());
    EXPECT_FALSE(w->inp_text->object().active_self());
}

TEST_F(LoadedHubTest, DoneHandsTheValueOverAndTheWindowStays) {
    std::vector<std::string> got;
    Tavrik_Window_Input* w =
        hub.show_search([&](const std::string& v) { got.push_back(v); }, "Type a name");
    EXPECT_EQ(w->title->text, "Search");
    EXPECT_EQ(w->tip->text, "Type a name");
    EXPECT_EQ(w->img_icon->sprite, hub.icon_tavrik_search);
    w->inp_text->set_text("lucky");
    w->object().find_descendant("btn_done")->get_component<engine::Button>()->press();
    EXPECT_EQ(got, (std::vector<std::string>{"lucky"}));
    EXPECT_EQ(top(), &w->object());

    const std::size_t before = clicks();
    w->object().find_descendant("btn_close")->get_component<engine::Button>()->press();
    EXPECT_EQ(clicks(), before + 1);
    EXPECT_TRUE(hub.list_Window.empty());
}

TEST_F(LoadedHubTest, InputWindowLabelsFollowTheLanguage) {
    tp.prefs().set_string("search", "Tìm kiếm");
    tp.prefs().set_string("done", "Xong");
    Tavrik_Window_Input* w = hub.show_search(nullptr, "");
    EXPECT_EQ(w->title->text, "Tìm kiếm");
    EXPECT_EQ(text_in(*w->object().find_descendant("btn_done"), "label")->text, "Xong");
    EXPECT_EQ(text_in(*w->object().find_descendant("btn_close"), "label")->text, "Close");
}

// ---- Loading windows ----

TEST_F(LoadedHubTest, LoadingWindowIsLitWithALightMainColourAndHidesItsBar) {
    hub.set_color({214, 51, 132, 255});
    Tavrik_Window_Loading* l = hub.show_loading();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->object().name, "window_loading");
    EXPECT_EQ(hub.get_loading_cur(), l);
    EXPECT_FALSE(l->slider_loading->object().active_self());
    EXPECT_FALSE(l->obj_btn_close_session->active_self());
    EXPECT_EQ(engine::to_color32(l->UI->emp_theme.front()->color),
              (engine::Color32{255, 151, 232, 255}));
}

engine::Task wait_then_set(bool& flag, double seconds) {
    co_await engine::wait_seconds(seconds);
    flag = true;
}

TEST_F(LoadedHubTest, HideLoadingAfterAFinishedTaskRunsTheCancelCallback) {
    bool finished = false;
    int cancelled = 0;
    Tavrik_Window_Loading* l = hub.show_loading(wait_then_set(finished, 0.5));
    l->set_act_cancel_session([&] { ++cancelled; });
    EXPECT_TRUE(l->obj_btn_close_session->active_self());
    run_seconds(1);
    ASSERT_TRUE(finished);
    hub.hide_loading();
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(hub.get_loading_cur(), nullptr);
    EXPECT_TRUE(hub.list_Window.empty());
    hub.hide_loading();  // nothing left to close
    EXPECT_EQ(cancelled, 1);
}

TEST_F(LoadedHubTest, CancelPressEndsTheTaskWithTheWindow) {
    bool finished = false;
    int cancelled = 0;
    Tavrik_Window_Loading* l = hub.show_loading_with_process_bar(wait_then_set(finished, 1));
    EXPECT_TRUE(l->slider_loading->object().active_self());
    l->set_act_cancel_session([&] { ++cancelled; });
    l->obj_btn_close_session->get_component<engine::Button>()->press();
    run_seconds(2);
    EXPECT_FALSE(finished);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(scene.task_count(), 0u);
}

TEST_F(LoadedHubTest, HideLoadingClosesOnlyTheLastLoadingWindow) {
    Ref<Tavrik_Window_Loading> first(hub.show_loading());
    Ref<Tavrik_Window_Loading> second(hub.show_loading());
    hub.hide_loading();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

TEST_F(LoadedHubTest, CancelCallbackThatHidesTheLoadingWindowItselfIsSafe) {
    int cancelled = 0;
    Tavrik_Window_Loading* l = hub.show_loading();
    l->set_act_cancel_session([&] {
        ++cancelled;
        hub.hide_loading();
    });
    hub.hide_loading();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(hub.list_Window.empty());
}

TEST_F(LoadedHubTest, LoadingWindowOffersItsCancelAfterAWaitAndTheCancelClosesIt) {
    Ref<Object> box(open_box(hub));
    Ref<Tavrik_Window_Loading> l(hub.show_loading());
    ASSERT_TRUE(l);
    const Ref<Object> cancel = l->obj_btn_close_session;
    ASSERT_TRUE(cancel);
    run_seconds(Tavrik_Window_Loading::kSecondsBeforeCancel - 0.5f);
    EXPECT_FALSE(cancel->active_in_hierarchy()) << "a short wait shows the spinner alone";
    run_seconds(1);
    ASSERT_TRUE(cancel->active_in_hierarchy());
    EXPECT_TRUE(cancel->get_component<engine::Button>()->press());
    tick();
    EXPECT_FALSE(l);
    EXPECT_EQ(windows(), (std::vector<Object*>{box.get()}));
}

TEST_F(LoadedHubTest, EveryWayOfClosingALoadingWindowRunsItsCancelOnce) {
    const std::pair<const char*, std::function<void(Tavrik_Window_Loading&)>> ways[] = {
        {"cancel press",
         [&](Tavrik_Window_Loading& l) {
             run_seconds(Tavrik_Window_Loading::kSecondsBeforeCancel + 0.5f);
             l.obj_btn_close_session->get_component<engine::Button>()->press();
         }},
        {"back key", [&](Tavrik_Window_Loading&) { press_back(); }},
        {"hide_loading", [&](Tavrik_Window_Loading&) { hub.hide_loading(); }},
        {"all windows closed", [&](Tavrik_Window_Loading&) { hub.close_all_window(); }},
    };
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        int cancelled = 0;
        Ref<Tavrik_Window_Loading> l(hub.show_loading());
        l->set_act_cancel_session([&] { ++cancelled; });
        close(*l);
        tick();
        EXPECT_FALSE(l);
        EXPECT_EQ(cancelled, 1);
        EXPECT_TRUE(hub.list_Window.empty());
    }
}

// ---- Window component ----

TEST_F(HubTest, ButtonListTakesContainersInOrderThenTheExtraObjects) {
    Object& win = scene.create("win", &canvas);
    auto& ui = win.add_component<Tavrik_UI>();
    EXPECT_TRUE(ui.get_list_btn().empty());
    Object& row1 = scene.create("row1", &win);
    Object& row2 = scene.create("row2", &win);
    Object& a = scene.create("a", &row1);
    Object& b = scene.create("b", &row1);
    Object& c = scene.create("c", &row2);
    Object& extra = scene.create("extra", &win);
    ui.area_btns = {Ref<Object>(&row1), Ref<Object>(&row2)};
    ui.obj_gamepad = {Ref<Object>(&extra)};
    std::vector<Object*> got;
    for (auto& r : ui.get_list_btn()) got.push_back(r.get());
    EXPECT_EQ(got, (std::vector<Object*>{&a, &b, &c, &extra}));
}

TEST_F(HubTest, ThemeCarriesAlphaToImagesAndTexts) {
    Object& win = scene.create("win", &canvas);
    auto& ui = win.add_component<Tavrik_UI>();
    auto& img = scene.create("img", &win).add_component<engine::Image>();
    auto& txt = scene.create("txt", &win).add_component<engine::Text>();
    ui.emp_theme = {Ref<engine::Image>(&img)};
    ui.emp_theme_txt = {Ref<engine::Text>(&txt)};
    ui.set_theme({255, 0, 51, 128});
    EXPECT_FLOAT_EQ(img.color.a, 128 / 255.0f);
    EXPECT_FLOAT_EQ(img.color.b, 0.2f);
    EXPECT_EQ(txt.color, img.color);
}

// ---- Templates in both orientations ----

TEST_F(LoadedHubTest, PanelsFitPortraitAndLandscapeScreens) {
    const engine::Vec2 screens[] = {{720, 1280}, {1280, 720}};
    const std::pair<const char*, std::function<Object*()>> openers[] = {
        {"msg",
         [&] {
             return &hub.show_msg(
                            "Title", "Body", [] {}, [] {})
                         ->object();
         }},
        {"input",
         [&] {
             return &hub.show_input("Title", "Tip", "", Window_Input_value_Type::input_field)
                         ->object();
         }},
        {"loading", [&] { return &hub.show_loading_with_process_bar(engine::Task())->object(); }},
        {"exit",
         [&] {
             hub.tavrik_list_app->show_list_app_where_exit();
             auto* exit = top()->get_component<Tavrik_Window_Exit>();
             exit->panel_list_app_other->set_active(true);  // the tallest it gets
             return top();
         }},
    };
    for (engine::Vec2 screen : screens) {
        scene.set_screen_size(screen);
        for (const auto& [name, open] : openers) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(int(screen.x)));
            Object* w = open();
            EXPECT_EQ(w->world_rect(), (engine::Rect{0, 0, screen.x, screen.y}));
            const engine::Rect panel = w->find_child("panel")->world_rect();
            EXPECT_GE(panel.y, 0);
            EXPECT_LE(panel.y + panel.h, screen.y);
            EXPECT_GE(panel.x, 0);
            EXPECT_LE(panel.x + panel.w, screen.x);
            EXPECT_NEAR(panel.x + panel.w / 2, screen.x / 2, 0.5f);
            EXPECT_NEAR(panel.y + panel.h / 2, screen.y / 2, 0.5f);
            hub.close_all_window();
        }
    }
}

}  // namespace
}  // namespace tavrik_test
