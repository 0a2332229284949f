// Walking the top window's controls with up, down and accept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tavrik.hpp"
#include "Tavrik_Box.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_game.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

using engine::Color;
using engine::Object;
using engine::Ref;

// Faces carry their colour in the image; the state colours only tint it.
constexpr Color kButtonNormal{0.5f, 0.6f, 0.7f, 1};
// Differs from the button colour on purpose, so a check can tell whose face was put back when a
// button and a field share one list.
constexpr Color kFieldNormal{0.2f, 0.3f, 0.4f, 1};

// Shared ground for the tests on gamepad navigation: it builds small panels of controls under the
// fixture's canvas, hands them to nav() and reads back the selection, the image tints and the
// recorded presses.
class ConsoleTest : public LoadedHubTest {
  protected:
    Tavrik_game& nav() { return *hub.game; }

    // A button whose background is its own image; presses count in `presses`.
    Object& add_button(Object& parent, std::string name) {
        Object& o = scene.create(name, &parent);
        auto& img = o.add_component<engine::Image>();
        auto& btn = o.add_component<engine::Button>();
        img.color = kButtonNormal;
        btn.target_image = &img;
        // The listener keeps its own copy of the name but only a pointer to the fixture, so a
        // button must not be pressed after the fixture is gone.
        btn.add_listener([this, name] { presses.push_back(name); });
        return o;
    }
    Object& add_field(Object& parent, std::string name) {
        Object& o = scene.create(name, &parent);
        auto& in = o.add_component<engine::InputField>();
        in.target_image = &o.add_component<engine::Image>();
        in.target_image->color = kFieldNormal;
        // The shown text sits on a child object, so the field's own Image stays the only one that
        // a tint check on the field reads.
        in.text_component = &scene.create("text", &o).add_component<engine::Text>();
        return o;
    }
    // A panel of buttons named "a", "b", ... as a window would list them.
    std::vector<Ref<Object>> buttons(int count) {
        // Each call makes a new panel and leaves earlier ones in the scene. Names therefore repeat
        // across calls, and a test that loops should look only at the list it handed over last.
        Object& panel = scene.create("panel", &canvas);
        std::vector<Ref<Object>> out;
        for (int i = 0; i < count; ++i)
            out.emplace_back(&add_button(panel, std::string(1, 'a' + i)));
        return out;
    }
    // Gives an empty string when nothing is selected, so a failed selection shows up as a mismatch
    // instead of a null access.
    std::string selected_name() {
        Object* sel = scene.selected();
        return sel ? sel->name : "";
    }
    // Needs an Image on the object, since the component is dereferenced unchecked.
    static Color tint(const Ref<Object>& o) { return o->get_component<engine::Image>()->color; }
    Color sel_color() { return engine::to_color(nav().color_sel_item_btn_gamepad); }
    // Shows the accept only after a whole 0.3 s of game time.
    void tick_seconds(float seconds, float step = 0.05f) {
        // The small margin absorbs float rounding in the summed steps. For 0.25 s at 0.05 s a step
        // it gives five ticks; without it a sum just under 0.25 would add a sixth and push timing
        // checks past their limit.
        for (float t = 0; t < seconds - 1e-4f; t += step) scene.tick(step);
    }

    std::vector<std::string> presses;
};

TEST_F(ConsoleTest, KeysWalkTheActiveControlsAndWrapAround) {
    struct Case {
        const char* what;
        int hidden;  // -1: none
        int start;
        std::vector<int> keys;  // -1 up, +1 down
        const char* expected;
    };
    // Traced with the third button hidden, the list is a, b, d, so three downs go b, d and back to
    // a. In the last row two downs reach c and the up returns to b.
    const Case cases[] = {
        {"a hidden second button is skipped", 1, 0, {+1}, "c"},
        {"up on the first selects the last", -1, 0, {-1}, "d"},
        {"down on the last selects the first", -1, 3, {+1}, "a"},
        {"a full round comes back", 2, 0, {+1, +1, +1}, "a"},
        {"up after down", -1, 0, {+1, +1, -1}, "b"},
    };
    for (const Case& c : cases) {
        auto objs = buttons(4);
        // Hidden before the hand-over, because the size check below expects the list to hold three
        // entries, not four with one passed over.
        if (c.hidden >= 0) objs[static_cast<std::size_t>(c.hidden)]->set_active(false);
        nav().set_list_button_gamepad_console(objs, 100);
        nav().set_index_button_gamepad_console(c.start);
        for (int k : c.keys) {
            if (k < 0) {
                nav().gamepad_keydown_up_console();
            } else {
                nav().gamepad_keydown_down_console();
            }
        }
        EXPECT_EQ(selected_name(), c.expected) << c.what;
        // One control carries the selection colour, the others their normal one.
        for (const auto& o : nav().list_obj_gamapad_console) {
            // Walks the list held by the navigation, so the hidden button is left out and exactly
            // one entry may carry the selection colour.
            EXPECT_EQ(tint(o), o->name == c.expected ? sel_color() : kButtonNormal)
                << c.what << ": " << o->name;
        }
        EXPECT_EQ(nav().list_obj_gamapad_console.size(), c.hidden >= 0 ? 3u : 4u) << c.what;
    }
}

// Controls hidden or disabled after the hand-over (a stepper's button at the
// end of its range) are skipped as the keys walk; one shown again joins.
TEST_F(ConsoleTest, TheWalkSkipsWhatIsHiddenOrDisabledNowAndTakesWhatShowsAgain) {
    enum Change { Hide, NotInteractable, ButtonOff, HideParent, ShowAgain };
    struct Case {
        const char* what;
        int changed;
        Change change;
        int start;
        std::vector<int> keys;  // -1 up, +1 down
        const char* expected;
    };
    const Case cases[] = {
        {"hidden after the hand-over", 1, Hide, 0, {+1}, "c"},
        {"not interactable", 1, NotInteractable, 0, {+1}, "c"},
        {"its button switched off", 1, ButtonOff, 0, {+1}, "c"},
        {"its parent hidden", 1, HideParent, 0, {+1}, "c"},
        {"up skips the last when hidden", 3, Hide, 0, {-1}, "c"},
        {"down from the last skips a hidden first", 0, Hide, 3, {+1}, "b"},
        {"a round of down keys", 2, NotInteractable, 0, {+1, +1, +1}, "a"},
        {"hidden at the hand-over, shown later", 1, ShowAgain, 0, {+1}, "b"},
    };
    for (const Case& c : cases) {
        Object& panel = scene.create("panel", &canvas);
        std::vector<Ref<Object>> objs;
        for (int i = 0; i < 4; ++i) {
            Object& holder = scene.create("holder", &panel);
            objs.emplace_back(&add_button(holder, std::string(1, 'a' + i)));
        }
        Object& changed = *objs[static_cast<std::size_t>(c.changed)];
        if (c.change == ShowAgain) changed.set_active(false);
        nav().set_list_button_gamepad_console(objs, 100);
        nav().set_index_button_gamepad_console(c.start);
        switch (c.change) {
            case Hide:
                changed.set_active(false);
                break;
            case NotInteractable:
                changed.get_component<engine::Button>()->interactable = false;
                break;
            case ButtonOff:
                changed.get_component<engine::Button>()->enabled = false;
                break;
            case HideParent:
                changed.parent()->set_active(false);
                break;
            case ShowAgain:
                changed.set_active(true);
                break;
        }
        for (int k : c.keys) {
            if (k < 0) {
                nav().gamepad_keydown_up_console();
            } else {
                nav().gamepad_keydown_down_console();
            }
            ASSERT_NE(scene.selected(), nullptr) << c.what;
            EXPECT_TRUE(scene.selected()->active_in_hierarchy()) << c.what;
        }
        EXPECT_EQ(selected_name(), c.expected) << c.what;
        for (const auto& o : objs) {
            EXPECT_EQ(tint(o), o->name == c.expected ? sel_color() : kButtonNormal)
                << c.what << ": " << o->name;
        }
        nav().gamepad_keydown_enter_console();
        tick_seconds(0.5f);
        EXPECT_EQ(presses, std::vector<std::string>{c.expected}) << c.what;
        presses.clear();
        panel.destroy();
        tick();
    }
}

// The selected control is hidden (the bet's last step taken with it): the
// selection moves to the next control that shows, and the hidden one keeps
// its own face for when it comes back.
TEST_F(ConsoleTest, AHiddenSelectionMovesToTheNextControlThatShows) {
    auto objs = buttons(4);
    nav().set_list_button_gamepad_console(objs, 100);
    nav().set_index_button_gamepad_console(1);
    objs[1]->set_active(false);
    // Pressed before a frame has passed: nothing that does not show is pressed.
    nav().gamepad_keydown_enter_console();
    tick_seconds(0.5f);
    EXPECT_TRUE(presses.empty());
    EXPECT_EQ(selected_name(), "c");
    EXPECT_EQ(tint(objs[2]), sel_color());
    objs[1]->set_active(true);
    EXPECT_EQ(tint(objs[1]), kButtonNormal);
    nav().gamepad_keydown_up_console();
    EXPECT_EQ(selected_name(), "b") << "shown again, it is walked to";

    // The last one hidden: the walk goes round to the first.
    nav().set_index_button_gamepad_console(3);
    objs[3]->set_active(false);
    tick();
    EXPECT_EQ(selected_name(), "a");

    // With nothing left to press, nothing shows as selected.
    for (const auto& o : objs) o->get_component<engine::Button>()->interactable = false;
    tick();
    EXPECT_EQ(scene.selected(), nullptr);
    for (const auto& o : objs) EXPECT_EQ(tint(o), kButtonNormal) << o->name;
    nav().gamepad_keydown_enter_console();
    tick_seconds(0.5f);
    EXPECT_TRUE(presses.empty());
    // One that can be pressed again is reached by the next key.
    objs[2]->get_component<engine::Button>()->interactable = true;
    nav().gamepad_keydown_down_console();
    EXPECT_EQ(selected_name(), "c");
}

TEST_F(ConsoleTest, HandOverTakesTheSelectionColourFromTheMainColour) {
    // Set before the hand-over, which is when the selection colour is derived. The same 40 goes
    // into both calls, so the two results can be compared directly.
    hub.color_highlight = {10, 200, 30, 255};
    nav().set_list_button_gamepad_console(buttons(2), 40);
    EXPECT_EQ(nav().color_sel_item_btn_gamepad, hub.get_color_highlight_blur(40));
    EXPECT_EQ(selected_name(), "a");
    EXPECT_EQ(tint(nav().list_obj_gamapad_console[0]), sel_color());
    EXPECT_TRUE(nav().get_status_gamepad_console());
    // These buttons lie in no scroll list, so there is nothing for the navigation to scroll.
    EXPECT_FALSE(nav().scrollRect_gamepad_console);
}

// A list handed over again while one of its buttons is lit (a window that
// closes hands the screen's buttons back) still gives each its own face back.
TEST_F(ConsoleTest, HandingTheSameButtonsOverAgainKeepsTheirFaces) {
    auto objs = buttons(2);
    // Gives the two buttons different faces, so mixing up their stored colours would show.
    objs[1]->get_component<engine::Image>()->color = kFieldNormal;
    nav().set_list_button_gamepad_console(objs, 100);
    // At this point the first button is tinted as selected. Storing its current tint as its normal
    // colour would leave it lit for good after the next move.
    nav().set_list_button_gamepad_console(objs, 100);
    nav().gamepad_keydown_down_console();
    EXPECT_EQ(tint(objs[0]), kButtonNormal);
    EXPECT_EQ(tint(objs[1]), sel_color());
    // Wraps from the second button to the first, which releases the second and reveals the colour
    // remembered for it.
    nav().gamepad_keydown_down_console();
    EXPECT_EQ(tint(objs[1]), kFieldNormal);
}

TEST_F(ConsoleTest, OffOrClearedTheKeysChangeNothing) {
    for (const bool cleared : {false, true}) {
        // Both rounds share the record, so it is emptied before each one.
        presses.clear();
        auto objs = buttons(3);
        nav().set_list_button_gamepad_console(objs, 100);
        nav().set_index_button_gamepad_console(1);
        if (cleared) {
            nav().clear_button_gamepad_console();
        } else {
            nav().set_enable_gamepad_console(false);
            EXPECT_FALSE(nav().get_status_gamepad_console());
        }
        nav().gamepad_keydown_down_console();
        nav().gamepad_keydown_up_console();
        // The extra up keeps the moves from cancelling out: from index 1, working keys would go 2,
        // 1, 0 and end on a different button.
        nav().gamepad_keydown_up_console();
        nav().gamepad_keydown_enter_console();
        // Well past the 0.3 s accept delay, so a press that was merely postponed would be recorded
        // by now.
        tick_seconds(1);
        EXPECT_EQ(selected_name(), "b") << cleared;
        EXPECT_EQ(nav().index_gampad_item, 1) << cleared;
        EXPECT_EQ(tint(objs[1]), sel_color()) << cleared;
        EXPECT_EQ(tint(objs[0]), kButtonNormal) << cleared;
        EXPECT_TRUE(presses.empty()) << cleared;
    }
}

TEST_F(ConsoleTest, AcceptPressesTheButtonAfterThreeTenthsOfASecondOncePerPress) {
    nav().set_list_button_gamepad_console(buttons(2), 100);
    nav().gamepad_keydown_down_console();
    nav().gamepad_keydown_enter_console();
    tick_seconds(0.25f);
    EXPECT_TRUE(presses.empty());
    // A second press inside the wait runs the button a second time.
    nav().gamepad_keydown_enter_console();
    // Now 0.35 s after the first accept but only 0.1 s after the second, so one press is due. The
    // next 0.3 s brings the second to 0.4 s.
    tick_seconds(0.1f);
    EXPECT_EQ(presses, (std::vector<std::string>{"b"}));
    tick_seconds(0.3f);
    EXPECT_EQ(presses, (std::vector<std::string>{"b", "b"}));
}

TEST_F(ConsoleTest, AcceptOnAnInputFieldOnlyRefreshesItsText) {
    Object& panel = scene.create("panel", &canvas);
    Object& field = add_field(panel, "field");
    Object& other = add_button(panel, "ok");
    Object& plain = scene.create("plain", &panel);
    // Has an image but is neither button nor field, so on losing the selection it takes the common
    // normal colour set below.
    plain.add_component<engine::Image>();
    auto* in = field.get_component<engine::InputField>();
    in->content_type = engine::InputField::ContentType::Password;
    in->set_text_without_notify("secret");
    // Put out of step by hand, so the later match with display_text() proves that accept refreshed
    // it.
    in->text_component->text = "stale";
    nav().set_color_emp_gamepad_nomal({0, 0, 255, 255});
    nav().set_list_button_gamepad_console({&field, &other, &plain}, 100);
    nav().gamepad_keydown_enter_console();
    tick_seconds(0.5f);
    EXPECT_TRUE(presses.empty());
    EXPECT_EQ(in->text_component->text, in->display_text());

    // Buttons and fields get their own faces back, the rest the normal colour.
    nav().gamepad_keydown_down_console();
    nav().gamepad_keydown_down_console();
    EXPECT_EQ(field.get_component<engine::Image>()->color, kFieldNormal);
    EXPECT_EQ(other.get_component<engine::Image>()->color, kButtonNormal);
    EXPECT_EQ(plain.get_component<engine::Image>()->color, sel_color());
    // Wraps from the last control to the field, releasing the plain object. Its 0 to 255 blue
    // comes back as 1 in the float colour.
    nav().gamepad_keydown_down_console();
    EXPECT_EQ(plain.get_component<engine::Image>()->color, (Color{0, 0, 1, 1}));
    EXPECT_EQ(field.get_component<engine::Image>()->color, sel_color());
}

TEST_F(ConsoleTest, EveryDownPressScrollsTheSelectedRowOfABoxIntoView) {
    hub.type_control = TypeControl::GamePad;
    Tavrik_Box* box = hub.Create_Box("Rows");
    for (int i = 0; i < 20; ++i) box->create_item("row " + std::to_string(i));
    // Called once the rows exist, so that they are among the controls handed over.
    box->update_gamepad_cosonle_control();
    tick();
    ASSERT_TRUE(nav().scrollRect_gamepad_console);
    engine::ScrollRect& sr = *nav().scrollRect_gamepad_console;
    // Taken once as a fixed frame: scrolling moves the rows, while the visible area stays put.
    const engine::Rect view = sr.object().world_rect();
    std::vector<Ref<Object>> rows;
    for (const auto& o : nav().list_obj_gamapad_console) {
        // Keeps direct children of the scrolled content only, which leaves out controls such as
        // the close button.
        if (o->parent() == sr.content.get()) rows.push_back(o);
    }
    ASSERT_EQ(rows.size(), 20u);
    ASSERT_EQ(nav().list_obj_gamapad_console[0].get(), rows[0].get()) << "the rows come first";
    // Guards the test itself: if all rows fitted, the scrolling checks would pass without any
    // scrolling. World y grows upwards, so a top edge under view.y means out of sight.
    ASSERT_LT(rows.back()->world_rect().y + rows.back()->world_rect().h, view.y)
        << "the last row starts below the visible part";
    auto inside = [&](const engine::Rect& r) {
        // Half a unit of slack on both edges allows for rounding in the layout.
        return r.y >= view.y - 0.5f && r.y + r.h <= view.y + view.h + 0.5f;
    };
    // Starts at 1 because the hand-over already selected row 0.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        nav().gamepad_keydown_down_console();
        ASSERT_EQ(scene.selected(), rows[i].get());
        EXPECT_TRUE(inside(rows[i]->world_rect())) << "row " << i;
    }
    EXPECT_FLOAT_EQ(sr.vertical_normalized_position(), 0);
    // The close button after the rows leaves the list where it is.
    while (scene.selected()->parent() == sr.content.get()) nav().gamepad_keydown_down_console();
    EXPECT_FLOAT_EQ(sr.vertical_normalized_position(), 0);
    // Back to the top: the first row shows again.
    nav().gamepad_keydown_down_console();
    // One more down from the first control after the rows must wrap to row 0, so this also relies
    // on a single control following them.
    ASSERT_EQ(scene.selected(), rows[0].get());
    const engine::Rect first = rows[0]->world_rect();
    // Lets at most half of the first row stick out above the visible area.
    EXPECT_GT(first.y + first.h, view.y + view.h - first.h * 0.5f);
    EXPECT_GT(sr.vertical_normalized_position(), 0.9f);
}

// A box is handed to the walk when its window opens, before its rows are
// made (the settings box, with the game's own row added on top after it):
// the rows reach the walk by the next frame, and where the player has
// walked to stays selected.
TEST_F(ConsoleTest, RowsAddedToTheTopBoxAfterItsHandOverAreWalked) {
    hub.type_control = TypeControl::GamePad;
    Tavrik_Box* box = hub.Create_Box("Rows");
    ASSERT_NE(box, nullptr);
    for (const char* name : {"one", "two", "three"}) box->create_item(name);
    box->create_item_of_top("first");
    tick();
    EXPECT_EQ(selected_name(), "first") << "the box's first row, not its close button";
    nav().gamepad_keydown_down_console();
    nav().gamepad_keydown_down_console();
    EXPECT_EQ(selected_name(), "two");
    box->create_item("four");
    tick();
    EXPECT_EQ(selected_name(), "two");
    nav().gamepad_keydown_down_console();
    nav().gamepad_keydown_down_console();
    EXPECT_EQ(selected_name(), "four");
    ASSERT_TRUE(nav().scrollRect_gamepad_console);

    // Rows added to a box under another window leave that window's walk alone.
    hub.show_msg(
        "Ask", "Really?", [] {}, [] {});
    Object* dialog = top();
    box->create_item("five");
    tick();
    ASSERT_NE(scene.selected(), nullptr);
    EXPECT_EQ(scene.selected()->get_component_in_parent<Tavrik_UI>(),
              dialog->get_component<Tavrik_UI>());
}

TEST_F(ConsoleTest, WindowsHandOverTheirButtonsAndTheOneBelowGetsThemBack) {
    hub.type_control = TypeControl::GamePad;
    auto screen = buttons(2);
    hub.list_btn_screen_console = screen;
    auto names = [&] {
        std::vector<Object*> out;
        for (const auto& o : nav().list_obj_gamapad_console) out.push_back(o.get());
        return out;
    };
    auto listed = [](Object* win) {
        std::vector<Object*> out;
        for (const auto& o : win->get_component<Tavrik_UI>()->get_list_btn()) {
            if (o && o->active_in_hierarchy()) out.push_back(o.get());
        }
        return out;
    };
    hub.show_msg(
        "Ask", "Really?", [] {}, [] {});
    Object* first = top();
    ASSERT_EQ(listed(first).size(), 2u);
    EXPECT_EQ(names(), listed(first));
    hub.show_loading();
    EXPECT_TRUE(names().empty()) << "a loading window leaves nothing to press";
    EXPECT_EQ(scene.selected(), nullptr) << "nor anything under it selected";
    hub.show_msg(
        "Second", "On top", [] {}, [] {});
    Object* second = top();
    ASSERT_EQ(listed(second).size(), 2u);
    EXPECT_EQ(names(), listed(second));
    EXPECT_EQ(scene.selected(), listed(second)[0]);
    hub.close_window(static_cast<int>(hub.list_Window.size()) - 1);
    hub.close_window(static_cast<int>(hub.list_Window.size()) - 1);
    EXPECT_EQ(names(), listed(first));
    hub.close_window(0);
    EXPECT_EQ(names(), (std::vector<Object*>{screen[0].get(), screen[1].get()}));
}

TEST_F(ConsoleTest, WithoutAGamepadWindowsLeaveTheNavigationAlone) {
    hub.type_control = TypeControl::None;
    auto own = buttons(2);
    nav().set_list_button_gamepad_console(own, 100);
    hub.show_msg(
        "Ask", "Really?", [] {}, [] {});
    // Opening and closing are both covered, since either could replace the list when a gamepad is
    // in use.
    hub.close_window(0);
    ASSERT_EQ(nav().list_obj_gamapad_console.size(), 2u);
    EXPECT_EQ(nav().list_obj_gamapad_console[0].get(), own[0].get());
}

TEST_F(ConsoleTest, ControlsOfADestroyedWindowAreNotKept) {
    hub.type_control = TypeControl::GamePad;
    hub.show_msg(
        "Ask", "Really?", [] {}, [] {});
    Object* win = top();
    ASSERT_EQ(nav().list_obj_gamapad_console.size(), 2u);
    // Gone without the stack, as a window destroyed by its own code.
    win->destroy();
    // Keys arrive before any tick, while the list was last filled from the window just destroyed.
    nav().gamepad_keydown_down_console();
    nav().gamepad_keydown_enter_console();
    // Outlasts the accept delay, so a press still waiting on a vanished button would run within
    // this time.
    tick_seconds(0.5f);
    EXPECT_TRUE(nav().list_obj_gamapad_console.empty());
    EXPECT_EQ(scene.selected(), nullptr);
}

}  // namespace
}  // namespace tavrik_test
