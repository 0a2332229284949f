// The list windows show a good handful of rows at once in both orientations:
// a landscape screen is short, so their chrome and rows must not eat it.
#include <string>
#include <vector>

#include "e2e_fixture.hpp"

namespace {

// One running game is taken through two screen sizes, and in each a table entry's taps lead to a
// list window whose rows are counted from a JSON dump. A row counts when its rectangle lies within
// the list's own, and the count is held against the entry's minimum for that orientation. The
// cases share the one process, so each must close its windows again for the next one's taps to
// start from the bare game screen.
const std::string kRows = "Canvas/Box Setting/panel/body/obj_list/area_list_contain/";

struct List_Case {
    const char* name;
    std::vector<std::string> taps;  // from the bare game screen
    const char* root;               // the window
    int portrait, landscape;        // rows wholly in view at least
};

const std::vector<List_Case> kLists = {
    {"settings", {kScreen + "top_bar/btn_setting"}, "Canvas/Box Setting", 7, 5},
    {"languages", {kScreen + "top_bar/btn_setting", kRows + "lang"}, "Canvas/Box Lang", 5, 5},
    {"music", {kScreen + "top_bar/btn_setting", kRows + "list_bk_music"}, "Canvas/Box Music", 7, 5},
    {"rank", {kScreen + "small_buttons/btn_rank"}, "Canvas/box_top_player", 7, 5},
    {"apps", {kScreen + "small_buttons/btn_tavrik_app"}, "Canvas/box_list_app", 7, 5},
};

// Rectangles are x, y, width, height. All four edges are tested, so a row cut off at the list's
// edge does not count. Half a unit of slack absorbs rounding: with a view starting at y 100, a row
// at 99.6 is inside and one at 99.4 is not.
bool inside(const Json& r, const Json& view) {
    const double x = r[0], y = r[1], w = r[2], h = r[3];
    const double vx = view[0], vy = view[1], vw = view[2], vh = view[3];
    return x >= vx - 0.5 && x + w <= vx + vw + 0.5 && y >= vy - 0.5 && y + h <= vy + vh + 0.5;
}

class ListsE2E : public GameE2E {};

TEST_F(ListsE2E, ListWindowsShowAHandfulOfRowsInBothOrientations) {
    fs::create_directories(SLOT_SHOTS_DIR);
    Running_slot game(work, game_args());
    ASSERT_TRUE(game.started());
    Slot_driver d(game);
    d.advance(1.5);
    for (const auto& [orientation, w, h] :
         {std::tuple{"portrait", 720, 1280}, std::tuple{"landscape", 1280, 720}}) {
        d.ask(cmd("resize", {{"width", w}, {"height", h}}));
        d.advance(1.2);  // the orientation watch looks once a second
        for (const List_Case& c : kLists) {
            const std::string where = std::string(orientation) + " " + c.name;
            for (const std::string& t : c.taps) {
                d.tap(t);
                d.settle();
                d.advance(0.4);
            }
            // An interstitial the taps brought waits out its countdown.
            if (d.ask(dump("Ads/ad_fullscreen")).value("ok", false)) {
                d.advance(6);
                d.tap("Ads/ad_fullscreen/btn_close_ad");
                d.advance(0.4);
            }
            // Depth 2 is just enough: the list's children, and below its container the rows.
            const Json list = d.ask(cmd(
                "dump", {{"path", std::string(c.root) + "/panel/body/obj_list"}, {"depth", 2}}));
            ASSERT_TRUE(list.value("ok", false)) << where << " " << list.dump();
            const Json& view = list["object"]["rect"];
            int rows = 0, shown = 0;
            for (const Json& content : list["object"]["children"]) {
                if (content["name"] != "area_list_contain") continue;
                for (const Json& row : content["children"]) {
                    if (!row["active"].get<bool>()) continue;
                    ++rows;
                    shown += inside(row["rect"], view) ? 1 : 0;
                }
            }
            // A list shorter than the screen shows all of itself.
            const int want =
                std::min(rows, orientation == std::string("portrait") ? c.portrait : c.landscape);
            // With 5 rows and a minimum of 7, five must be in view. An empty list would bring the
            // minimum down to 0 and pass here, hence the separate check that there are rows.
            EXPECT_GE(shown, want) << where << ": " << shown << " of " << rows << " rows in view";
            EXPECT_GT(rows, 0) << where;
            d.clean();
            d.shot(std::string("lists_") + orientation + "_" + c.name + ".png");
            // The longest tap path opens two windows, so three presses are enough. The canvas is
            // read before each press, so no Escape reaches the bare game screen.
            for (int i = 0; i < 3; ++i) {
                const Json top = d.ask(cmd("dump", {{"path", "Canvas"}, {"depth", 1}}));
                bool open = false;
                for (const Json& o : top["object"]["children"])
                    open |= o["name"] != "game_screen" && o["active"].get<bool>();
                if (!open) break;
                d.ask(cmd("key", {{"name", "Escape"}}));
                d.advance(0.4);
            }
        }
    }
    EXPECT_TRUE(d.ask(cmd("quit")).value("ok", false));
    EXPECT_EQ(game.finish(), 0) << game.err();
}

}  // namespace
