// Every window the player can open, in both orientations and in each of the
// five languages, laid out cleanly: no text too big for its box, no labels
// running into each other or past their buttons, no buttons on top of each
// other, nothing outside the screen or under the banner. A screenshot of
// each is kept in the shots folder.
#include <string>
#include <vector>

#include "e2e_fixture.hpp"

namespace {

const std::string kRows = "Canvas/Box Setting/panel/body/obj_list/area_list_contain/";
const std::string kFull = "Ads/ad_fullscreen";

struct Window_Case {
    const char* name;
    // Taps from the bare game screen, in order ("key:Escape" presses a key,
    // "turns" presses the auto button until an advertisement shows).
    std::vector<std::string> taps;
    const char* root;  // the object the window adds
};

const std::vector<Window_Case>& windows() {
    static const std::vector<Window_Case> all = {
        {"settings", {kScreen + "top_bar/btn_setting"}, "Canvas/Box Setting"},
        {"languages", {kScreen + "top_bar/btn_setting", kRows + "lang"}, "Canvas/Box Lang"},
        {"colours", {kScreen + "top_bar/btn_setting", kRows + "theme"}, "Canvas/Box Color"},
        {"music", {kScreen + "top_bar/btn_setting", kRows + "list_bk_music"}, "Canvas/Box Music"},
        {"clear_data",
         {kScreen + "top_bar/btn_setting", kRows + "Item_Box[1]"},
         "Canvas/Window Msg"},
        {"lost_password",
         {kScreen + "top_bar/btn_setting",
          kRows + "setting_login/area_all_btn_extension/btn_lost_password"},
         "Canvas/box_lost_password"},
        {"login", {kScreen + "top_bar/btn_user"}, "Canvas/Tavrik Window"},
        {"register",
         {kScreen + "top_bar/btn_user", "Canvas/Tavrik Window/panel/buttons/btn_show_register"},
         "Canvas/box_user_form"},
        {"shop", {kScreen + "top_bar/btn_shop"}, "Canvas/Box Shop"},
        {"rules", {kScreen + "small_buttons/btn_show_reward_rules"}, "Canvas/Tavrik Window"},
        {"rank", {kScreen + "small_buttons/btn_rank"}, "Canvas/box_top_player"},
        {"rate", {kScreen + "small_buttons/btn_rate"}, "Canvas/Window Rate"},
        {"share", {kScreen + "small_buttons/btn_share"}, "Canvas/Window Share"},
        {"apps", {kScreen + "small_buttons/btn_tavrik_app"}, "Canvas/box_list_app"},
        {"exit", {"key:Escape"}, "Canvas/window_exit"},
        // During its countdown.
        {"interstitial", {"turns"}, "Ads/ad_fullscreen"},
    };
    return all;
}

// With no interstitial to fill a turn, the maker's own advertisement.
const std::vector<Window_Case> kHouseAd = {{"house_ad", {"turns"}, "Canvas/window_ads"}};

class FitE2E : public GameE2E {
  protected:
    // One player in one language: every window in portrait, then in landscape.
    void every_window(const std::string& lang, const std::vector<std::string>& extra_args,
                      const std::vector<Window_Case>& cases, std::vector<std::string>& found) {
        std::vector<std::string> args = game_args();
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        Running_slot game(work / (lang + std::to_string(extra_args.size())), args);
        ASSERT_TRUE(game.started());
        d_ = std::make_unique<Slot_driver>(game);
        Slot_driver& d = *d_;
        d.advance(1.5);
        if (lang != "en") {
            d.tap(kScreen + "top_bar/btn_setting");
            d.advance(0.3);
            d.tap(kRows + "lang");
            d.settle();
            d.advance(0.3);
            d.tap("Canvas/Box Lang/panel/body/obj_list/area_list_contain/" + lang);
            d.settle();
            d.advance(0.3);
            close_all();
        }
        for (const auto& [orientation, w, h] :
             {std::tuple{"portrait", 720, 1280}, std::tuple{"landscape", 1280, 720}}) {
            d.ask(cmd("resize", {{"width", w}, {"height", h}}));
            d.advance(1.2);  // the orientation watch looks once a second
            for (const Window_Case& c : cases) {
                const std::string where = lang + " " + orientation + " " + c.name;
                int auto_presses = 0;
                for (const std::string& t : c.taps) {
                    if (t == "turns") {
                        for (; auto_presses < 6 && !d.ask(dump(c.root)).value("ok", false);
                             ++auto_presses) {
                            d.tap(kScreen + "spin_row/btn_spin_auto");
                            d.settle();
                            d.advance(0.2);
                        }
                    } else if (t.rfind("key:", 0) == 0) {
                        d.ask(cmd("key", {{"name", t.substr(4)}}));
                    } else {
                        d.tap(t);
                    }
                    d.settle();
                    d.advance(0.4);
                }
                EXPECT_TRUE(d.ask(dump(c.root)).value("ok", false)) << where << ": no " << c.root;
                check(where, found);
                if (c.root == kFull) {
                    // Counting down, it keeps to the right margin: the close
                    // button beside which it waits is not there yet.
                    const Json r = d.ask(dump(kFull + "/txt_countdown"))["object"]["rect"];
                    EXPECT_NEAR(r[0].get<double>() + r[2].get<double>(), w - 24, 0.5) << where;
                }
                d.shot("fit_" + lang + "_" + orientation + "_" + c.name + ".png");
                close_all();
                // Auto mode, when the presses left it on, goes off again.
                if (auto_presses % 2 == 1) {
                    d.tap(kScreen + "spin_row/btn_spin_auto");
                    d.advance(12);
                    close_all();
                }
            }
        }
        EXPECT_TRUE(d.ask(cmd("quit")).value("ok", false));
        EXPECT_EQ(game.finish(), 0) << game.err();
        d_.reset();
    }

    // What the layout check finds on the screen and over it.
    void check(const std::string& where, std::vector<std::string>& found) {
        for (const char* root : {"Canvas", "Ads"}) {
            Json r = d_->ask(cmd("layout_check", {{"path", root}}));
            if (r.value("problems", 0) == 0) continue;
            r.erase("ok");
            r.erase("problems");
            std::size_t left = 0;
            for (const auto& [kind, list] : r.items()) left += list.size();
            if (left > 0) found.push_back(where + ": " + r.dump());
        }
    }

    // Back to the bare game screen: an interstitial waits out its countdown,
    // each window closes on the back key.
    void close_all() {
        Slot_driver& d = *d_;
        for (int i = 0; i < 8; ++i) {
            if (d.ask(dump(kFull)).value("ok", false)) {
                d.advance(6);
                d.tap(kFull + "/btn_close_ad");
                d.advance(0.3);
                continue;
            }
            const Json c = d.ask(cmd("dump", {{"path", "Canvas"}, {"depth", 1}}));
            bool open = false, exit = false;
            for (const Json& w : c["object"]["children"]) {
                if (w["name"] != "game_screen" && w["active"].get<bool>()) open = true;
                if (w["name"] == "window_exit" && w["active"].get<bool>()) exit = true;
            }
            if (!open) return;
            // The back key on the exit prompt would leave the game.
            if (exit) {
                d.tap("Canvas/window_exit/panel/buttons/btn_close");
            } else {
                d.ask(cmd("key", {{"name", "Escape"}}));
            }
            d.advance(0.4);
        }
        ADD_FAILURE() << "windows stay open";
    }

    std::unique_ptr<Slot_driver> d_;
};

std::string listed(const std::vector<std::string>& found) {
    std::string out;
    for (const auto& f : found) out += f + "\n";
    return out;
}

TEST_F(FitE2E, EveryWindowFitsInEveryLanguageAndOrientation) {
    fs::create_directories(SLOT_SHOTS_DIR);
    std::vector<std::string> found;
    for (const char* lang : {"en", "de", "vi", "fr", "es"}) {
        every_window(lang, {}, windows(), found);
        if (HasFatalFailure()) return;
        every_window(lang, {"--ad-settings", "fill_interstitial=0"}, kHouseAd, found);
        if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(found.empty()) << found.size() << " windows with layout problems:\n"
                               << listed(found);
}

}  // namespace
