// List boxes and their items on the scene's real box templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Btn_Panel.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Box_Item_group.hpp"
#include "Tavrik_Button_Item.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

using engine::Object;
using engine::Ref;
using T = Box_Item_Type;

std::vector<std::string> names_in(const Object& container) {
    std::vector<std::string> out;
    for (auto& c : container.children()) {
        if (!c->destroyed()) out.push_back(c->name);
    }
    return out;
}

std::size_t live_children(const Object& o) {
    return names_in(o).size();
}

bool press(Object& o) {
    auto* b = o.get_component<engine::Button>();
    return b && b->press();
}

class BoxTest : public LoadedHubTest {
  protected:
    Tavrik_Box& box(std::string title = "Box") {
        Tavrik_Box* b = hub.Create_Box(std::move(title));
        EXPECT_NE(b, nullptr);
        return *b;
    }
};

// ---- The box ----

TEST_F(BoxTest, OpensOnTheStackThemedWithTitleAndIcon) {
    Tavrik_Box* b = hub.Create_Box("Things", hub.icon_tavrik_bug);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(top(), &b->object());
    EXPECT_EQ(b->object().name, "Tavrik Window");
    EXPECT_EQ(b->tavrik.get(), &hub);
    EXPECT_EQ(b->txt_title->text, "Things");
    EXPECT_EQ(b->img_icon->sprite, hub.icon_tavrik_bug);
    EXPECT_EQ(b->box_type, Tavrik_Box_Type::List_Box);
    EXPECT_EQ(b->area_all_item.get(), b->area_list_contain.get());
    EXPECT_TRUE(b->obj_list->active_self());
    EXPECT_FALSE(b->obj_grid->active_self());
    EXPECT_EQ(b->UI->emp_theme.front()->color, engine::to_color(hub.color_highlight));
}

TEST_F(BoxTest, SeasonalDecorationFollowsTheLocalMonth) {
    struct Case {
        int month;
        const char* shown;  // nullptr: none
    };
    const Case cases[] = {
        {1, "obj_hat_new_year"},   {2, "obj_hat_valentine"}, {3, nullptr},
        {10, "obj_hat_halloween"}, {11, "obj_hat_noel"},     {12, "obj_hat_noel"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.month);
        tp.device().time = {2025, c.month, 15, 12, 0, 0};
        Tavrik_Box& b = box();
        std::vector<std::string> shown;
        for (const Ref<Object>* hat :
             {&b.obj_hat_noel, &b.obj_hat_halloween, &b.obj_hat_new_year, &b.obj_hat_valentine}) {
            if ((*hat)->active_self()) shown.push_back((*hat)->name);
        }
        EXPECT_EQ(shown, c.shown ? std::vector<std::string>{c.shown} : std::vector<std::string>{});
        b.close();
    }
}

TEST_F(BoxTest, GridBoxMakesCellsWhileCreateItemOfIndexMakesARow) {
    Tavrik_Box* g = hub.show_grid(hub.icon_tavrik_app);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->img_icon->sprite, hub.icon_tavrik_app);
    EXPECT_TRUE(g->obj_grid->active_self());
    EXPECT_FALSE(g->obj_list->active_self());
    Tavrik_Box_Item* cell = g->create_item("cell");
    Tavrik_Box_Item* row = g->create_item_of_index("row", 0);
    ASSERT_TRUE(cell && row);
    EXPECT_EQ(cell->object().parent(), g->area_grid_contain.get());
    EXPECT_EQ(row->object().parent(), g->area_grid_contain.get());
    EXPECT_EQ(names_in(*g->area_grid_contain), (std::vector<std::string>{"row", "cell"}));
    // A cell has no value field; the row template has all of them.
    EXPECT_FALSE(cell->inp_val);
    EXPECT_TRUE(row->inp_val);
    EXPECT_EQ(cell->tavrik.get(), &hub);
    EXPECT_EQ(row->tavrik.get(), &hub);
    // The row's tip takes the main colour; its layout waits for set_type.
    EXPECT_EQ(row->txt_tip->color, engine::to_color(hub.color_highlight));
    EXPECT_EQ(row->object().rect.anchor_max, (engine::Vec2{0.5f, 0.5f}));
}

TEST_F(BoxTest, ItemSizeResizesPresentRowsOfAListAndEveryCellOfAGrid) {
    Tavrik_Box& b = box();
    Tavrik_Box_Item* before = b.create_item("before");
    b.set_item_size({300, 60});
    Tavrik_Box_Item* after = b.create_item("after");
    EXPECT_EQ(before->object().rect.size_delta, (engine::Vec2{300, 60}));
    EXPECT_NE(after->object().rect.size_delta.y, 60);

    Tavrik_Box* g = hub.show_grid();
    g->create_item("a");
    g->set_item_size({120, 150});
    g->create_item("b");
    tick();
    for (auto& c : g->area_grid_contain->children()) {
        EXPECT_EQ(c->world_rect().w, 120);
        EXPECT_EQ(c->world_rect().h, 150);
    }
}

TEST_F(BoxTest, ItemsCreatedOnTopGoAboveAllRows) {
    Tavrik_Box& b = box();
    b.create_item("a");
    b.create_item("b");
    b.create_item_of_top("top1");
    b.create_item_of_top("top2");
    b.create_item_of_index("at1", 1);
    EXPECT_EQ(names_in(*b.area_all_item),
              (std::vector<std::string>{"top2", "at1", "top1", "a", "b"}));
}

TEST_F(BoxTest, EverySecondVisibleRowTakesALightMainColour) {
    hub.color_highlight = {214, 51, 132, 255};
    Tavrik_Box& b = box();
    std::vector<Tavrik_Box_Item*> rows;
    for (const char* n : {"r0", "hidden", "r1", "r2", "r3"}) rows.push_back(b.create_item(n));
    b.add_item_group("group");  // no row of its own: skipped
    rows[1]->object().set_active(false);
    const engine::Color plain = rows[0]->get_component<engine::Button>()->colors.normal;
    const engine::ColorBlock before = rows[2]->get_component<engine::Button>()->colors;
    b.update_color_table_row();
    const engine::Color tint = engine::to_color({255, 251, 255, 255});
    std::vector<bool> tinted;
    for (auto* r : rows)
        tinted.push_back(r->get_component<engine::Button>()->colors.normal == tint);
    EXPECT_EQ(tinted, (std::vector<bool>{false, false, true, false, true}));
    EXPECT_EQ(rows[0]->get_component<engine::Button>()->colors.normal, plain);
    const engine::ColorBlock after = rows[2]->get_component<engine::Button>()->colors;
    EXPECT_EQ(after.pressed, before.pressed);
    EXPECT_EQ(after.highlighted, before.highlighted);
    EXPECT_EQ(after.disabled, before.disabled);
    EXPECT_EQ(after.fade_duration, before.fade_duration);
}

TEST_F(BoxTest, CloseRunsBothCallbacksWithTheChangedRowsBeforeTheWindowGoes) {
    Tavrik_Box& b = box();
    Ref<Object> win(&b.object());
    b.create_item("a");
    b.create_item("b")->set_change_status(true);
    b.add_item_group("g");
    b.create_item("c")->set_change_status(true);
    std::vector<std::string> order;
    std::vector<std::string> changed{"untouched"};
    b.set_act_before_closing([&] {
        order.push_back("act_close");
        EXPECT_TRUE(win);
    });
    b.set_act_before_closing([&](const std::vector<std::string>& list) {
        order.push_back("change");
        EXPECT_TRUE(win);
        changed = list;
    });
    const auto clicks_before = clicks();
    b.close();
    EXPECT_EQ(order, (std::vector<std::string>{"act_close", "change"}));
    EXPECT_EQ(changed, (std::vector<std::string>{"b", "c"}));
    EXPECT_FALSE(win);
    EXPECT_EQ(clicks(), clicks_before + 1);
    EXPECT_TRUE(windows().empty());
}

TEST_F(BoxTest, CloseWithNothingChangedOrNoCallbacks) {
    Tavrik_Box& b = box();
    b.create_item("a");
    std::vector<std::string> changed{"untouched"};
    b.set_act_before_closing([&](const std::vector<std::string>& list) { changed = list; });
    b.close();
    EXPECT_TRUE(changed.empty());

    Tavrik_Box& plain = box();
    Ref<Object> win(&plain.object());
    plain.close();
    EXPECT_FALSE(win);
}

TEST_F(BoxTest, BackKeyRemovesTheBoxWithoutItsCallbacks) {
    Tavrik_Box& b = box();
    b.create_item("a")->set_change_status(true);
    int calls = 0;
    b.set_act_before_closing([&] { ++calls; });
    b.set_act_before_closing([&](const std::vector<std::string>&) { ++calls; });
    Ref<Object> win(&b.object());
    press_back();
    EXPECT_FALSE(win);
    EXPECT_EQ(calls, 0);
}

TEST_F(BoxTest, CloseButtonAndHeaderButtonsAndButtonPanels) {
    Tavrik_Box& b = box();
    int header = 0, labelled = 0;
    Tavrik_Box_Btn_Item* h = b.create_btn_menu_header(hub.icon_tavrik_add);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->object().parent(), b.area_btn_header.get());
    EXPECT_EQ(h->icon->sprite, hub.icon_tavrik_add);
    h->set_act([&] { ++header; });
    EXPECT_TRUE(press(h->object()));
    EXPECT_EQ(header, 1);

    Tavrik_Box_Btn_Panel* panel = b.create_panel_btn();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->object().parent(), b.area_all_item.get());
    Tavrik_Button_Item* one = panel->create_btn("one");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->object().name, "one");
    EXPECT_EQ(one->object().parent(), &panel->object());
    one->set_act_click([&] { ++labelled; });
    EXPECT_TRUE(press(one->object()));
    EXPECT_EQ(labelled, 1);

    Ref<Object> win(&b.object());
    EXPECT_TRUE(b.btn_close->press());
    EXPECT_FALSE(win);
}

// ---- Items ----

TEST_F(BoxTest, PlainRowIsPressableAndAnEditingRowIsNot) {
    Tavrik_Box& b = box();
    Tavrik_Box_Item* row = b.create_item("row");
    int acts = 0;
    row->set_act([&] { ++acts; });
    EXPECT_EQ(row->object().rect.size_delta.y, row->height_nomal);
    EXPECT_EQ(row->object().rect.anchor_min, (engine::Vec2{0, 1}));
    EXPECT_EQ(row->object().rect.anchor_max, (engine::Vec2{1, 1}));
    EXPECT_EQ(row->object().rect.pivot, (engine::Vec2{0.5f, 1}));
    EXPECT_FALSE(row->inp_val->object().active_self());
    EXPECT_TRUE(press(row->object()));
    EXPECT_EQ(acts, 1);
    EXPECT_EQ(row->get_val(), "");

    tp.prefs().set_string("inp_tip", "Nhập dữ liệu");
    row->set_type(T::box_number_input);
    EXPECT_EQ(row->object().rect.size_delta.y, row->height_value);
    EXPECT_GT(row->height_value, row->height_nomal);
    EXPECT_TRUE(row->inp_val->object().active_self());
    EXPECT_EQ(row->inp_val->content_type, engine::InputField::ContentType::IntegerNumber);
    EXPECT_EQ(row->txt_placeholder_tip->text, "Nhập dữ liệu");
    press(row->object());
    EXPECT_EQ(acts, 1);
    row->click();  // still callable from code
    EXPECT_EQ(acts, 2);
}

// A row that shows a value (the account form's avatar row) opens what it
// names when touched; only the rows with a field of their own give it up.
TEST_F(BoxTest, ARowKeepsItsPressUnlessItEditsAField) {
    const struct {
        T kind;
        bool pressable;
    } cases[] = {
        {T::box_nomal, true},         {T::box_value_txt, true},
        {T::box_value_input, false},  {T::box_number_input, false},
        {T::box_email_input, false},  {T::box_password_input, false},
        {T::box_value_slider, false}, {T::box_value_dropdown, false},
    };
    Tavrik_Box& b = box();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Tavrik_Box_Item* row = b.create_item("row");
        int acts = 0;
        row->set_act([&] { ++acts; });
        row->set_type(c.kind);
        press(row->object());
        EXPECT_EQ(acts, c.pressable ? 1 : 0);
    }
}

TEST_F(BoxTest, ValueKindsShowTheirFieldAndTakeAndGiveTheirValue) {
    Tavrik_Box& b = box();
    Tavrik_Box_Item* txt = b.create_item("txt");
    txt->set_type(T::box_value_txt);
    EXPECT_TRUE(txt->txt_val->object().active_self());
    EXPECT_TRUE(txt->set_val("1,000"));
    EXPECT_EQ(txt->get_val(), "1,000");

    Tavrik_Box_Item* mail = b.create_item("mail");
    mail->set_type("5");
    EXPECT_EQ(mail->type, T::box_email_input);
    EXPECT_EQ(mail->inp_val->content_type, engine::InputField::ContentType::EmailAddress);
    EXPECT_EQ(mail->txt_placeholder_tip->text, "Enter your data here ...");
    mail->set_val("a@b.c");
    EXPECT_EQ(mail->get_val(), "a@b.c");
    mail->set_type("9");  // unknown code: the kind stays
    EXPECT_EQ(mail->type, T::box_email_input);

    Tavrik_Box_Item* slider = b.create_item("slider");
    slider->set_type(T::box_value_slider);
    EXPECT_TRUE(slider->slider_val->object().active_self());
    EXPECT_TRUE(slider->set_val("7"));
    EXPECT_EQ(slider->slider_val->value(), 7);
    EXPECT_EQ(slider->get_val(), "7");
    EXPECT_FALSE(slider->set_val("seven"));
    EXPECT_FALSE(slider->set_val("7.5"));
    EXPECT_EQ(slider->get_val(), "7");

    Tavrik_Box_Item* drop = b.create_item("drop");
    drop->set_val_dropdown({"k_a"}, {"A"}, 0);  // not a dropdown yet: nothing
    EXPECT_TRUE(drop->dropdown_val->options.empty());
    drop->set_type("2");
    EXPECT_TRUE(drop->dropdown_val->object().active_self());
    tp.prefs().set_string("k_b", "Bê");
    drop->set_val_dropdown({"k_a", "k_b", "k_c"}, {"A", "B", "C"}, 2);
    ASSERT_EQ(drop->dropdown_val->options.size(), 3u);
    EXPECT_EQ(drop->dropdown_val->options[0].text, "A");
    EXPECT_EQ(drop->dropdown_val->options[1].text, "Bê");
    EXPECT_EQ(drop->dropdown_val->caption_text->text, "C");
    EXPECT_EQ(drop->get_val(), "2");
    EXPECT_TRUE(drop->set_val("1"));
    EXPECT_EQ(drop->get_val(), "1");
    EXPECT_FALSE(drop->set_val(""));
    EXPECT_EQ(drop->get_val(), "1");
}

TEST_F(BoxTest, PasswordRowKeepsOneShowHideButton) {
    Tavrik_Box& b = box();
    Tavrik_Box_Item* pw = b.create_item("pw");
    pw->set_type("3");
    pw->set_type("3");
    tick();
    ASSERT_EQ(live_children(*pw->area_all_btn_extension), 1u);
    Tavrik_Box_Btn_Item* eye = pw->btn_password_visible.get();
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->icon->sprite, hub.icon_tavrik_visible_off);
    EXPECT_EQ(eye->get_component<engine::Image>()->color, engine::to_color(hub.color_highlight));
    pw->set_val("s3cret");
    using CT = engine::InputField::ContentType;
    EXPECT_EQ(pw->inp_val->content_type, CT::Password);
    EXPECT_EQ(pw->inp_val->text_component->text, "******");
    EXPECT_TRUE(press(eye->object()));
    EXPECT_EQ(pw->inp_val->content_type, CT::Standard);
    EXPECT_EQ(pw->inp_val->text_component->text, "s3cret");
    EXPECT_EQ(eye->icon->sprite, hub.icon_tavrik_visible_on);
    EXPECT_EQ(pw->get_val(), "s3cret");
    EXPECT_TRUE(press(eye->object()));
    EXPECT_EQ(pw->inp_val->content_type, CT::Password);
    EXPECT_EQ(eye->icon->sprite, hub.icon_tavrik_visible_off);
    EXPECT_EQ(pw->get_val(), "s3cret");
}

TEST_F(BoxTest, LanguageKeysRefreshTitleAndTipWhenTheyHaveTexts) {
    Tavrik_Box& b = box();
    Tavrik_Box_Item* keyed = b.create_item("keyed");
    Tavrik_Box_Item* plain = b.create_item("plain");
    for (auto* it : {keyed, plain}) {
        it->set_title("Title");
        it->set_tip("Tip");
    }
    keyed->set_lang_data("k_title", "k_tip");
    tp.prefs().set_string("k_title", "Tiêu đề");
    keyed->load_lang_data();
    plain->load_lang_data();
    EXPECT_EQ(keyed->txt_name->text, "Tiêu đề");
    EXPECT_EQ(keyed->txt_tip->text, "Tip");  // no text under its key yet
    EXPECT_EQ(plain->txt_name->text, "Title");
}

TEST_F(BoxTest, ExtensionButtonsAndIcons) {
    Tavrik_Box& b = box();
    Tavrik_Box_Item* row = b.create_item("row");
    row->img_icon->color = {1, 0, 0, 1};
    row->set_icon(hub.icon_tavrik_mail);
    EXPECT_EQ(row->img_icon->color, (engine::Color{1, 0, 0, 1}));
    row->set_icon_white(hub.icon_tavrik_phone);
    EXPECT_EQ(row->img_icon->sprite, hub.icon_tavrik_phone);
    EXPECT_EQ(row->img_icon->color, engine::Color::white());
    row->set_fill_color({10, 20, 30, 255});
    EXPECT_EQ(row->img_fill_bar->color, engine::to_color({10, 20, 30, 255}));
    int presses = 0;
    Tavrik_Box_Btn_Item* first = row->create_item();
    Tavrik_Box_Btn_Item* second = row->create_item();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(names_in(*row->area_all_btn_extension).size(), 2u);
    EXPECT_EQ(row->area_all_btn_extension->child(1), &second->object());
    second->set_act([&] { ++presses; });
    first->set_icon_color({0, 255, 0, 255});
    EXPECT_EQ(first->icon->color, (engine::Color{0, 1, 0, 1}));
    EXPECT_TRUE(press(second->object()));
    EXPECT_TRUE(press(first->object()));  // no action: nothing happens
    EXPECT_EQ(presses, 1);
}

TEST_F(BoxTest, GroupStartsOpenAndFoldsInAndOut) {
    Tavrik_Box& b = box();
    Tavrik_Box_Item_group* g = b.add_item_group("Sounds");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->object().name, "Sounds");
    EXPECT_EQ(g->txt_name->text, "Sounds");
    EXPECT_TRUE(g->is_collect_true);
    EXPECT_EQ(g->img_icon_collect->sprite, g->sp_icon_collect_false);
    Tavrik_Box_Item* a = b.create_item("a");
    Tavrik_Box_Item* c = b.create_item("c");
    g->add_item(*a);
    g->add_item(*c);
    EXPECT_TRUE(press(g->object()));
    EXPECT_FALSE(g->is_collect_true);
    EXPECT_EQ(g->img_icon_collect->sprite, g->sp_icon_collect_true);
    EXPECT_FALSE(a->object().active_self());
    EXPECT_FALSE(c->object().active_self());
    EXPECT_EQ(a->object().parent(), b.area_all_item.get());
    g->btn_collect();
    EXPECT_TRUE(g->is_collect_true);
    EXPECT_EQ(g->img_icon_collect->sprite, g->sp_icon_collect_false);
    EXPECT_TRUE(a->object().active_self());
    EXPECT_TRUE(c->object().active_self());
}

TEST_F(BoxTest, LabelledButtonTintsIconAndLabelOrItsBackground) {
    Tavrik_Button_Item* btn = hub.create_button("Go", &canvas);
    ASSERT_NE(btn, nullptr);
    btn->set_icon(hub.icon_tavrik_done);
    const engine::Color bg = btn->img_bk->color;
    btn->set_label_color({255, 0, 0, 255});
    EXPECT_EQ(btn->img_icon->color, (engine::Color{1, 0, 0, 1}));
    EXPECT_EQ(btn->txt_val->color, (engine::Color{1, 0, 0, 1}));
    EXPECT_EQ(btn->img_bk->color, bg);
    btn->set_bk_color({0, 0, 255, 255});
    EXPECT_EQ(btn->img_bk->color, (engine::Color{0, 0, 1, 1}));
    EXPECT_EQ(btn->txt_val->color, (engine::Color{1, 0, 0, 1}));
}

// ---- The log box ----

TEST_F(BoxTest, LogBoxListsTheActivityLog) {
    Tavrik_Box* empty = hub.show_log();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->txt_title->text, "Review the application activity log");
    EXPECT_EQ(empty->img_icon->sprite, hub.icon_tavrik_bug);
    EXPECT_EQ(live_children(*empty->area_all_item), 0u);
    empty->close();

    hub.log("first");
    hub.log("second");
    Tavrik_Box* b = hub.show_log();
    EXPECT_EQ(names_in(*b->area_all_item), (std::vector<std::string>{"log_0", "log_1"}));
    auto* second = b->area_all_item->child(1)->get_component<Tavrik_Box_Item>();
    EXPECT_EQ(second->txt_name->text, "Log 1");
    EXPECT_EQ(second->txt_tip->text, "second");
    EXPECT_EQ(second->img_icon->sprite, hub.icon_tavrik_bug);
}

}  // namespace
}  // namespace tavrik_test
