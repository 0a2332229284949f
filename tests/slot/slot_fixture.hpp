/*
 * Builds a whole machine in one scene and steers its randomness and time, so a test can fix a
 * board, pick the clip lengths and step to the moment it wants to inspect. The usual order is to
 * construct Board, call start, queue the draws, spin and then tick. Random requests pass through
 * the device override to draw, which uses queued values first and a seeded generator after that.
 * What the machine asks of the game ends up in Test_Services, whose records tests read afterwards.
 * The raw pointers in Board do not own their objects, which were created in its scene, so they
 * must not be used after the Board is gone.
 */
#pragma once
// A small game board for the machine's tests: five reels of three cells, pay
// lines over them, the labels and buttons, reel spin clips of known lengths,
// and simple substitutes for the game's services on the "Game" object.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "SLot_Line.hpp"
#include "Slot.hpp"
#include "Slot_Item.hpp"
#include "Slot_Manager.hpp"
#include "Slot_Services.hpp"
#include "Slot_Table.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"

namespace slot_test {

// Records what the machine asks of the game; delayed calls run as tasks.
struct Test_Services : engine::Component, Slot_Services {
    std::vector<int> sounds;
    int vibrations = 0;
    // Scene time of each shop request, so a test can check when the shop was opened as well as how
    // often.
    std::vector<double> shop_times;
    int check_lines = 0;
    // Pairs of scores and type, in the order of the calls.
    std::vector<std::pair<int, int>> reported;
    std::vector<int> rules;

    void play_sound(int index) override { sounds.push_back(index); }
    void play_vibrate() override { ++vibrations; }
    // Only starts a task: act runs during a later scene tick, once the scene's own clock has
    // passed the delay, so nothing happens unless the test keeps ticking.
    void delay_function(float timer, std::function<void()> act) override {
        start_task(later(timer, std::move(act)));
    }
    void btn_shop() override { shop_times.push_back(scene().time()); }
    void play_check_line() override { ++check_lines; }
    void update_scores_player(int scores, int type) override {
        reported.emplace_back(scores, type);
    }
    void show_reward_rules_by_type(int type) override { rules.push_back(type); }

    int count(int sound) const {
        return static_cast<int>(std::count(sounds.begin(), sounds.end(), sound));
    }

  private:
    // Takes its arguments by value because the coroutine outlives the call to delay_function; a
    // reference to act would dangle by the time the wait ends.
    static engine::Task later(float timer, std::function<void()> act) {
        co_await engine::wait_seconds(timer);
        act();
    }
};

// Keeps only the last icon and message it was given, for tests to compare.
struct Test_Prize : engine::Component, Slot_Prize_Effect {
    engine::SpritePtr icon;
    std::string msg;
    void set_icon(engine::SpritePtr sp_ico) override { icon = std::move(sp_ico); }
    void set_msg(std::string s_txt) override { msg = std::move(s_txt); }
};

constexpr int kReels = 5;
constexpr int kRows = 3;
// Lengths of "slot_play_1".."slot_play_4".
constexpr float kClipLength[4] = {0.6f, 0.9f, 1.2f, 1.5f};
// Seconds per tick; the shortest spin clip of 0.6 s takes about 60 ticks.
constexpr float kStep = 0.01f;

struct Options {
    // The index is the symbol and the value its score. The length also decides how many sprites
    // and names are made and which random range counts as a symbol draw.
    std::vector<std::int32_t> scores{1, 1, 1, 1, 1, 2, 3, 4, 4};
    int lines = 9;  // the game's shapes, repeated when more
    // When false, no Test_Services is added and Board::services stays null.
    bool services = true;
};

class Board {
  public:
    explicit Board(Options opt = {}) : opt_(std::move(opt)) {
        // The callback holds this, so a Board must stay at the address where it was built. It is
        // set in the constructor body, when the queues, the options and the generator that draw
        // uses already exist.
        tp.device().random_override = [this](int min, int max) { return draw(min, max); };
        build();
    }

    // Must stay declared before scene, which is initialised from tp.platform(); members are built
    // in order of declaration.
    engine::TestPlatform tp;
    engine::Scene scene{tp.platform()};
    Slot_Manager* manager = nullptr;
    Test_Services* services = nullptr;
    std::vector<Slot*> reels;
    std::vector<std::vector<Slot_Item*>> cells;  // [reel][row]
    std::vector<SLot_Line*> lines;
    std::vector<engine::Text*> labels;
    std::vector<engine::SpritePtr> sprites;
    std::vector<engine::SpritePtr> other_theme;
    engine::Object* area = nullptr;
    engine::SpritePtr sp_spin_on = engine::make_emoji_sprite("spin_on", "O");
    engine::SpritePtr sp_spin_off = engine::make_emoji_sprite("spin_off", "X");
    engine::SpritePtr sp_auto_on = engine::make_emoji_sprite("auto_on", "A");
    engine::SpritePtr sp_auto_off = engine::make_emoji_sprite("auto_off", "a");
    engine::Object* btn_add_best = nullptr;
    engine::Object* btn_remove_best = nullptr;
    engine::Object* btn_add_line = nullptr;
    engine::Object* btn_remove_line = nullptr;

    int symbols() const { return static_cast<int>(opt_.scores.size()); }

    // Game start: theme into the reels, then the machine.
    void start() {
        // Hands the sprite and score lists to the reels, which build leaves without them. Queue
        // boards after start, because a symbol draw made in here would take values meant for the
        // first spin.
        manager->change_theme(std::make_shared<const std::vector<engine::SpritePtr>>(sprites),
                              names());
        manager->on_load();
    }

    // The next spin's board, rows from the top, one letter per reel: 'A' is
    // symbol 0. Unlisted draws come from a seeded generator.
    void queue_board(const std::vector<std::string>& rows) {
        for (int r = 0; r < kReels; ++r) {
            for (int row = 0; row < kRows; ++row) board_queue_.push_back(rows[row][r] - 'A');
        }
    }
    // A board with no win on any line: every row shifts the pattern, no
    // neighbours along any line share a symbol.
    void queue_losing_board() { queue_board({"ABCDE", "FGHIA", "CDEFG"}); }
    // Spin clip (1 to 4) of each reel for the next spin.
    void queue_clips(const std::vector<int>& clips) {
        // Appends, so several spins can be queued ahead; each spin uses one value per reel, in
        // reel order.
        clip_queue_.insert(clip_queue_.end(), clips.begin(), clips.end());
    }

    bool any_reel_spinning() const {
        for (auto* r : reels) {
            if (r->get_status_spin()) return true;
        }
        return false;
    }
    // Ticks until `done` holds; false when it does not within `seconds`.
    bool run_until(const std::function<bool()>& done, double seconds = 30) {
        // The limit is in scene time, not real time. The condition is tested before the first
        // tick, so one that already holds costs no tick.
        const double end = scene.time() + seconds;
        while (!done()) {
            if (scene.time() > end) return false;
            scene.tick(kStep);
        }
        return true;
    }
    void run_for(double seconds) {
        // Half a step is taken off so that rounding in the summed time cannot add a tick: for 0.65
        // s from zero the limit is 0.645, and the loop stops after 65 ticks.
        const double end = scene.time() + seconds - kStep / 2;
        while (scene.time() < end) scene.tick(kStep);
    }
    // Spins and runs until the machine is idle again.
    void spin_to_end() {
        // If spin() returns with is_spin false, as when a spin is refused, the wait below ends at
        // once without a tick.
        manager->spin();
        // A failed ASSERT leaves only this helper; the failure is recorded, but the calling test
        // goes on.
        ASSERT_TRUE(run_until([&] { return !manager->is_spin; }));
    }

    std::string title() const { return manager->txt_msg_title->text; }
    std::string tip() const { return manager->txt_msg_tip->text; }
    std::string label(const engine::Ref<engine::Text>& t) const { return t->text; }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (int i = 0; i < symbols(); ++i) out.push_back("symbol " + std::to_string(i));
        return out;
    }

  private:
    // Answers for the half-open range from min up to but not including max. The callers are told
    // apart only by the range they ask for, so a changed range in the machine would bypass the
    // queues.
    int draw(int min, int max) {
        // A symbol draw: with the nine default scores this is the request (0, 9).
        if (min == 0 && max == symbols() && !board_queue_.empty()) {
            int v = board_queue_.front();
            board_queue_.pop_front();
            return v;
        }
        // A clip draw for numbers 1 to 4. It cannot be mistaken for a symbol draw, whose range
        // starts at 0.
        if (min == 1 && max == 5 && !clip_queue_.empty()) {
            int v = clip_queue_.front();
            clip_queue_.pop_front();
            return v;
        }
        // An empty range gives min and leaves the generator untouched; the distribution below
        // requires its lower bound not to exceed its upper one.
        if (max <= min) return min;
        // The distribution includes both ends, hence max - 1: (0, 9) yields 0 to 8.
        return std::uniform_int_distribution<int>(min, max - 1)(rng_);
    }

    engine::Object& make(const std::string& name, engine::Object* parent, engine::Vec2 pos = {}) {
        auto& o = scene.create(name, parent);
        o.rect.place({0.5f, 0.5f}, {100, 100}, pos);
        return o;
    }

    // These clips carry no callbacks, so unlike the reel's spin clips their end calls nothing.
    static void add_clips(engine::Animator& a, const std::vector<std::string>& names,
                          float length) {
        for (auto& n : names) a.add_clip({n, length, false, nullptr, nullptr});
    }

    void build() {
        for (int i = 0; i < symbols(); ++i) {
            // Each symbol gets its own sprite object in both themes, at the same index, so tests
            // can recognise a symbol by pointer.
            sprites.push_back(engine::make_emoji_sprite("fruit " + std::to_string(i), "F"));
            other_theme.push_back(engine::make_emoji_sprite("animal " + std::to_string(i), "A"));
        }
        auto& canvas = scene.create("Canvas");
        auto& board = make("board", &canvas);
        cells.resize(kReels);
        for (int r = 0; r < kReels; ++r) {
            // Centres the five reels on the board: x runs from -240 to 240 in steps of 120.
            auto& reel_obj = make("slot_" + std::to_string(r), &board, {(r - 2) * 120.0f, 0});
            auto& reel = reel_obj.add_component<Slot>();
            auto& ain = reel_obj.add_component<engine::Animator>();
            // The clip callback keeps this reference instead of a plain pointer and tests it
            // first, so a clip ending after the reel is gone does nothing.
            engine::Ref<Slot> ref(&reel);
            for (int k = 0; k < 4; ++k) {
                // The end of a spin clip is what stops the reel, through stop_anim. Clip names
                // count from 1 and lengths from 0: k = 0 makes "slot_play_1" with 0.6 s.
                ain.add_clip(
                    {"slot_play_" + std::to_string(k + 1), kClipLength[k], false, nullptr, [ref] {
                         if (ref) ref->stop_anim();
                     }});
            }
            ain.add_clip({"slot_nomal", 0.2f, false, nullptr, nullptr});
            reel.ain = engine::Ref<engine::Animator>(&ain);
            auto& strip = make("effect_slot", &reel_obj);
            // At rest the strip is hidden and the cells are shown; a spin swaps the two until its
            // clip ends.
            strip.set_active(false);
            reel.obj_effect_slot = strip.ref();
            for (int k = 0; k < 4; ++k) {
                auto& img = make("strip_" + std::to_string(k), &strip);
                reel.img_item_slot_effect_animation.emplace_back(
                    &img.add_component<engine::Image>());
            }
            auto& all = make("all_slot", &reel_obj);
            reel.obj_all_slot = all.ref();
            for (int row = 0; row < kRows; ++row) {
                // Row 0 is the top one: y is 120, 0 and -120 for rows 0 to 2.
                auto& cell_obj = make("item_" + std::to_string(row), &all, {0, (1 - row) * 120.0f});
                auto& cell = cell_obj.add_component<Slot_Item>();
                cell.img_item_color =
                    engine::Ref<engine::Image>(&cell_obj.add_component<engine::Image>());
                // The icon is a child with its own rect, so it can be scaled without changing the
                // cell's background image.
                auto& icon = make("icon", &cell_obj);
                cell.img_item = engine::Ref<engine::Image>(&icon.add_component<engine::Image>());
                auto& fx = make("effect_select", &cell_obj);
                fx.set_active(false);
                cell.obj_effect_select = fx.ref();
                auto& ani = cell_obj.add_component<engine::Animator>();
                add_clips(
                    ani,
                    {"slot_item_welcome", "slot_item_done", "slot_item_win", "slot_item_nomal"},
                    0.3f);
                cell.ani = engine::Ref<engine::Animator>(&ani);
                // The reel and cells[r] receive the cells in the same order, which lets
                // queue_board and the tests address a cell by reel and row.
                reel.slot_item.emplace_back(&cell);
                cells[r].push_back(&cell);
            }
            reels.push_back(&reel);
        }
        const auto& shapes = game_slot_table().lines;
        for (int i = 0; i < opt_.lines; ++i) {
            const auto& shape = shapes[i % shapes.size()];
            auto& line_obj = make("line_" + std::to_string(i), &board);
            auto& line = line_obj.add_component<SLot_Line>();
            auto& lr = line_obj.add_component<engine::LineRenderer>();
            lr.set_position_count(SLot_Line::point_count);
            line.line_render = engine::Ref<engine::LineRenderer>(&lr);
            // The end markers sit one reel width outside the board, at x -360 and 360, level with
            // the line's first and last cell: shape[0] = 2 puts the start at y -120.
            auto& start = make("start", &line_obj, {-360, (1 - shape[0]) * 120.0f});
            start.add_component<engine::Image>();
            auto& end = make("end", &line_obj, {360, (1 - shape[kReels - 1]) * 120.0f});
            end.add_component<engine::Image>();
            line.obj_line_start = start.ref();
            line.obj_line_end = end.ref();
            line.color_line = {static_cast<std::uint8_t>(20 * i), 200, 51, 255};
            // Takes one cell from each reel, left to right, at the row the shape gives; a shape of
            // all ones is the middle row.
            for (int r = 0; r < kReels; ++r) line.slot_item_check.emplace_back(cells[r][shape[r]]);
            lines.push_back(&line);
        }

        auto& game = scene.create("Game");
        // The services share the "Game" object with the manager, and that is their only link: no
        // pointer to them is handed over here.
        if (opt_.services) services = &game.add_component<Test_Services>();
        manager = &game.add_component<Slot_Manager>();
        for (auto* r : reels) manager->slots.emplace_back(r);
        for (auto* l : lines) manager->slot_line.emplace_back(l);
        // The scores are set here because change_theme takes only sprites and names; they have to
        // be in place before start.
        manager->list_score_item_slot =
            std::make_shared<const std::vector<std::int32_t>>(opt_.scores);
        auto& hud = make("hud", &canvas);
        // Creates a label, notes it in labels in order of creation and returns the reference the
        // manager keeps.
        auto text = [&](const char* name) {
            auto& t = make(name, &hud).add_component<engine::Text>();
            labels.push_back(&t);
            return engine::Ref<engine::Text>(&t);
        };
        manager->txt_amount = text("txt_amount");
        manager->txt_amount_best = text("txt_amount_best");
        manager->txt_count_spin = text("txt_count_spin");
        manager->txt_number_line = text("txt_number_line");
        manager->txt_recent_wins_val = text("txt_recent_wins_val");
        manager->txt_highest_reward_val = text("txt_highest_reward_val");
        manager->txt_msg_title = text("txt_msg_title");
        manager->txt_msg_tip = text("txt_msg_tip");
        manager->img_btn_spin =
            engine::Ref<engine::Image>(&make("btn_spin", &hud).add_component<engine::Image>());
        manager->img_btn_spin_auto =
            engine::Ref<engine::Image>(&make("btn_spin_auto", &hud).add_component<engine::Image>());
        manager->sp_spin_on = sp_spin_on;
        manager->sp_spin_off = sp_spin_off;
        manager->sp_spin_auto_on = sp_auto_on;
        manager->sp_spin_auto_off = sp_auto_off;
        // Board keeps plain pointers to the same four buttons the manager refers to, so tests can
        // look at their state directly.
        btn_add_best = &make("btn_add_best", &hud);
        btn_remove_best = &make("btn_remove_best", &hud);
        btn_add_line = &make("btn_add_line", &hud);
        btn_remove_line = &make("btn_remove_line", &hud);
        manager->obj_btn_add_best = btn_add_best->ref();
        manager->obj_btn_remove_best = btn_remove_best->ref();
        manager->obj_btn_add_line = btn_add_line->ref();
        manager->obj_btn_remove_line = btn_remove_line->ref();
        area = &make("area_body_all_effect", &canvas);
        manager->area_body_all_effect = area->ref();
        // Builds a fresh object on each call, with Test_Prize as the effect, and gives it no
        // parent; placing it is left to the caller.
        manager->effect_prize_prefab = [](engine::Scene& s) {
            auto root = s.make_object("effect_prize");
            root->add_component<Test_Prize>();
            return root;
        };
    }

    Options opt_;
    // Values stay queued until drawn, across spins too. A board is 15 values, so any left over
    // would shift the next board.
    std::deque<int> board_queue_;
    std::deque<int> clip_queue_;
    // The fixed seed makes draws that were not queued repeat from run to run with the same
    // standard library.
    std::mt19937 rng_{7};
};

}  // namespace slot_test
