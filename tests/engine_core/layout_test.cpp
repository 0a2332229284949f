/*
 * Checks the rectangles the layout computes for objects under a canvas that fills the test screen.
 * Each test sets anchors, sizes or layout components and then reads world_rect or world_position,
 * with no tick in between, so the results must be current when asked for. The expected numbers
 * follow from a canvas of 720 by 1280 with y growing upwards.
 */
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/testing.hpp"

using namespace engine;

namespace {

struct LayoutTest : ::testing::Test {
    TestPlatform tp;
    Scene scene{tp.platform()};
    Object& canvas = scene.create("Canvas");
    void SetUp() override { canvas.rect.stretch(); }
};

TEST_F(LayoutTest, StretchAnchorsAndPivots) {
    auto& panel = scene.create("panel", &canvas);
    panel.rect.stretch(10, 20, 30, 40);
    // The insets are left, bottom, right and top: 720 - 10 - 30 = 680 wide and 1280 - 20 - 40 =
    // 1220 high.
    EXPECT_EQ(panel.world_rect(), (Rect{10, 20, 680, 1220}));
    auto& box = scene.create("box", &panel);
    box.rect.place({1, 1}, {100, 50}, {-10, -10}, {1, 1});
    // Anchor and pivot are both the top right corner. The panel's corner is (690, 1240), the
    // offset moves it to (680, 1230), and taking off the size gives (580, 1180).
    EXPECT_EQ(box.world_rect(), (Rect{580, 1180, 100, 50}));
}

TEST_F(LayoutTest, WorldPositionIsHundredUnitsPerWorldUnitFromTheCentre) {
    auto& dot = scene.create("dot", &canvas);
    dot.rect.place({0.5f, 0.5f}, {10, 10}, {100, -200});
    Vec3 p = dot.world_position();
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, -2.0f);
    dot.set_world_position({0, 0, 0});
    EXPECT_FLOAT_EQ(dot.world_position().x, 0);
    EXPECT_FLOAT_EQ(dot.world_position().y, 0);
}

TEST_F(LayoutTest, VerticalListSkipsInactiveChildrenAndFitsContent) {
    auto& list = scene.create("list", &canvas);
    list.rect.place({0.5f, 1}, {400, 0}, {0, 0}, {0.5f, 1});
    auto& lg = list.add_component<LayoutGroup>();
    lg.padding = {8, 8, 8, 8};
    lg.spacing = 4;
    lg.fit_content = true;
    for (int i = 0; i < 3; ++i) {
        auto& row = scene.create("row" + std::to_string(i), &list);
        row.rect.size_delta = {0, 50};
    }
    list.child(1)->set_active(false);
    Rect lr = list.world_rect();
    EXPECT_FLOAT_EQ(lr.h, 8 + 50 + 4 + 50 + 8);
    Rect r0 = list.child(0)->world_rect(), r2 = list.child(2)->world_rect();
    // A row has no width of its own; it gets the list's 400 less 8 of padding on either side.
    EXPECT_FLOAT_EQ(r0.w, 384);
    EXPECT_FLOAT_EQ(r0.y + r0.h, lr.y + lr.h - 8);
    // Row 2 comes one spacing below row 0, so the inactive row 1 leaves no gap.
    EXPECT_FLOAT_EQ(r2.y + r2.h, r0.y - 4);
}

TEST_F(LayoutTest, GridWrapsRowsAndScrollMovesContent) {
    auto& view = scene.create("view", &canvas);
    view.rect.place({0.5f, 0.5f}, {300, 200});
    auto& sr = view.add_component<ScrollRect>();
    auto& content = scene.create("content", &view);
    // Spans the view's width and hangs from its top edge, so the content grows downwards as cells
    // are added.
    content.rect.anchor_min = {0, 1};
    content.rect.anchor_max = {1, 1};
    content.rect.pivot = {0.5f, 1};
    content.rect.size_delta = {0, 0};
    auto& grid = content.add_component<LayoutGroup>();
    grid.kind = LayoutGroup::Kind::Grid;
    grid.cell_size = {100, 100};
    grid.grid_spacing = {10, 10};
    grid.fit_content = true;
    sr.content = &content;
    for (int i = 0; i < 7; ++i) scene.create("cell", &content);
    // 300 holds 2 columns of 100 with 10 between (320 would hold 3): 4 rows.
    EXPECT_FLOAT_EQ(content.world_rect().h, 4 * 100 + 3 * 10);
    Rect c2 = content.child(2)->world_rect();
    // With two columns, the third cell starts the second row and so is back at the left edge.
    EXPECT_FLOAT_EQ(c2.x, content.world_rect().x);
    Rect top = content.world_rect();
    Rect vr = view.world_rect();
    EXPECT_FLOAT_EQ(top.y + top.h, vr.y + vr.h);
    // 0 is the bottom end of the scroll, where the content's lower edge meets the view's. Before
    // the call it rested at the top.
    sr.set_vertical_normalized_position(0);
    Rect bottom = content.world_rect();
    EXPECT_FLOAT_EQ(bottom.y, vr.y);
    EXPECT_FLOAT_EQ(sr.overflow(), 430 - 200);
}

}  // namespace
