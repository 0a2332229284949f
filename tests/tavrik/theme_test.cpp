// Colour themes: the list of 25 colours, the mixer, colour texts, the reward
// of a colour, and the main colour the player chooses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Button_Item.hpp"
#include "Tavrik_Theme.hpp"
#include "Tavrik_ads.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

class ThemeTest : public LoadedHubTest {
  protected:
    Tavrik_Theme& theme = *hub.theme;
    std::vector<engine::Color32> picked;
    Act_color collect() {
        return [this](engine::Color32 c) { picked.push_back(c); };
    }
    std::vector<engine::Object*> rows(Tavrik_Box& box) {
        std::vector<engine::Object*> out;
        for (auto& c : box.area_list_contain->children()) {
            if (!c->destroyed()) out.push_back(c.get());
        }
        return out;
    }
};

bool same(engine::Color32 a, engine::Color32 b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST_F(ThemeTest, TheListHoldsTwentyFiveColoursAndEverySecondNeedsAReward) {
    Tavrik_Box* box = theme.show_list_color(collect());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->txt_title->text, "Color Select");
    const auto list = rows(*box);
    ASSERT_EQ(list.size(), 25u);
    for (int i = 1; i <= 25; ++i) {
        SCOPED_TRACE(i);
        engine::Object* row = list[static_cast<std::size_t>(i - 1)];
        EXPECT_EQ(row->name, "item_color_" + std::to_string(i));
        auto* item = row->get_component<Tavrik_Box_Item>();
        EXPECT_EQ(item->txt_name->text, "Color " + std::to_string(i));
        int r = -1, g = -1, b = -1;
        ASSERT_EQ(std::sscanf(item->txt_tip->text.c_str(), "R:%d G:%d B:%d", &r, &g, &b), 3);
        for (int v : {r, g, b}) {
            EXPECT_GE(v, 5);
            EXPECT_LE(v, 254);
        }
        EXPECT_TRUE(same(engine::to_color32(item->img_icon->color),
                         {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                          static_cast<std::uint8_t>(b), 255}));
        EXPECT_EQ(item->area_all_btn_extension->child_count(), i % 2 == 0 ? 1u : 0u);
    }
    // An odd colour is picked at once and closes the box.
    auto* first = list[0]->get_component<Tavrik_Box_Item>();
    const engine::Color32 shown = engine::to_color32(first->img_icon->color);
    first->click();
    tick();
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_TRUE(same(picked[0], shown));
    EXPECT_FALSE(theme.box_list);
}

TEST_F(ThemeTest, TheRestoreButtonDrawsNewColoursForTheSameCallback) {
    Tavrik_Box* box = theme.show_list_color(collect());
    auto tips = [this](Tavrik_Box& b) {
        std::vector<std::string> out;
        for (auto* r : rows(b)) out.push_back(r->get_component<Tavrik_Box_Item>()->txt_tip->text);
        return out;
    };
    const auto before = tips(*box);
    box->area_btn_header->child(0)->get_component<Tavrik_Box_Btn_Item>()->click();
    tick();
    Tavrik_Box* again = theme.box_list.get();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, box);
    EXPECT_EQ(windows().size(), 1u);
    EXPECT_NE(tips(*again), before);
    rows(*again)[2]->get_component<Tavrik_Box_Item>()->click();
    EXPECT_EQ(picked.size(), 1u);
}

TEST_F(ThemeTest, ColourTexts) {
    hub.color_highlight = {1, 2, 3, 255};
    struct Case {
        const char* text;
        engine::Color32 want;
    };
    const Case cases[] = {
        {"FF0000", {255, 0, 0, 255}}, {"#FF0000", {255, 0, 0, 255}},   {"zz", {1, 2, 3, 255}},
        {"#F00", {255, 0, 0, 255}},   {"0A141E80", {10, 20, 30, 128}}, {"#12345", {1, 2, 3, 255}},
        {"", {1, 2, 3, 255}},         {"##FF0000", {1, 2, 3, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(same(theme.get_color_by_string(c.text), c.want));
    }
}

TEST_F(ThemeTest, MixingFromAHalfTransparentColourDropsItsAlphaAtTheFirstMove) {
    theme.show_mix_color({10, 20, 30, 128}, collect());
    ASSERT_TRUE(theme.item_color_preview);
    EXPECT_EQ(theme.item_color_preview->get_val(), "#0A141E80");
    EXPECT_NEAR(theme.item_color_preview->txt_val->color.a, 128.0f / 255, 1e-3);
    EXPECT_EQ(theme.item_color_g->get_val(), "20");
    EXPECT_TRUE(same(theme.color_mix, {10, 20, 30, 128}));  // presetting mixes nothing
    theme.item_color_r->slider_val->set_value(200);
    EXPECT_TRUE(same(theme.color_mix, {200, 20, 30, 255}));
    EXPECT_EQ(theme.item_color_preview->get_val(), "#C8141EFF");
    EXPECT_TRUE(picked.empty());
    // Done hands the mix over; cancel forgets the callback.
    engine::Object* done = theme.box_list->object().find_descendant("btn_done");
    ASSERT_NE(done, nullptr);
    done->get_component<Tavrik_Button_Item>()->on_click();
    tick();
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_TRUE(same(picked[0], {200, 20, 30, 255}));
    EXPECT_FALSE(theme.box_list);
    theme.show_mix_color({1, 1, 1, 255}, collect());
    theme.box_list->object()
        .find_descendant("btn_cancel")
        ->get_component<Tavrik_Button_Item>()
        ->on_click();
    EXPECT_FALSE(theme.act_box_list_color_done);
}

// A colour behind a reward: granted only for its own request, watched to the end.
TEST_F(ThemeTest, ARewardedColourComesOnlyWithItsOwnReward) {
    hub.type_ads = TypeAds::Admob_Ads;
    hub.Load_Tavrik();
    run_seconds(1.5);
    engine::HouseAdNetwork& net = tp.ads();
    Tavrik_Box* box = theme.show_list_color(collect());
    auto* second = rows(*box)[1]->get_component<Tavrik_Box_Item>();
    const engine::Color32 wanted = engine::to_color32(second->img_icon->color);
    second->click();
    EXPECT_TRUE(theme.is_ads_rewarded);
    ASSERT_NE(net.showing(), nullptr);
    run_seconds(1);
    net.close_showing();  // skipped
    tick();
    EXPECT_FALSE(theme.is_ads_rewarded);
    EXPECT_TRUE(picked.empty());
    // Another feature's reward does not grant the colour.
    run_seconds(1);
    hub.ads->show_ads_Rewarded("shop", nullptr);
    theme.is_ads_rewarded = true;  // even a stale mark
    run_seconds(net.settings.countdown + 0.5f);
    net.close_showing();
    tick();
    EXPECT_TRUE(picked.empty());
    theme.is_ads_rewarded = false;

    run_seconds(1);
    rows(*theme.box_list)[1]
        ->get_component<Tavrik_Box_Item>()
        ->area_all_btn_extension->child(0)
        ->get_component<Tavrik_Box_Btn_Item>()
        ->click();
    run_seconds(net.settings.countdown + 0.5f);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_TRUE(same(picked[0], wanted));
    EXPECT_TRUE(theme.box_list);  // the box stays open
}

TEST_F(ThemeTest, TheChosenMainColourIsKeptAndReadBackAtStartUp) {
    theme.show_list_theme();
    Tavrik_Box* box = theme.box_list.get();
    ASSERT_NE(box, nullptr);
    auto* first = rows(*box)[0]->get_component<Tavrik_Box_Item>();
    const engine::Color32 c = engine::to_color32(first->img_icon->color);
    first->click();
    EXPECT_TRUE(same(hub.color_highlight, c));
    EXPECT_EQ(tp.prefs().get_string(Tavrik::key_color_highlight), color_hex(c));

    // A new start-up with the scene's colour reads the stored one.
    engine::Scene next(tp.platform());
    app::create_canvas(next);
    Tavrik& h = app::create_tavrik(next);
    int told = 0;
    h.act_change_color = [&](engine::Color32) { ++told; };
    h.Load_Tavrik();
    EXPECT_TRUE(same(h.color_highlight, c));
    EXPECT_EQ(told, 1);
    // A damaged value keeps the scene's colour.
    tp.prefs().set_string(Tavrik::key_color_highlight, "not a colour");
    engine::Scene third(tp.platform());
    app::create_canvas(third);
    Tavrik& h3 = app::create_tavrik(third);
    const engine::Color32 scene_colour = h3.color_highlight;
    h3.Load_Tavrik();
    EXPECT_TRUE(same(h3.color_highlight, scene_colour));
}

}  // namespace
}  // namespace tavrik_test
