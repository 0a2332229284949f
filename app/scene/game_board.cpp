// The board: a cabinet of reels, each a column of cells over a strip that
// runs while the reel spins, the pay lines over it and their numbered
// markers on both sides.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "SLot_Line.hpp"
#include "Slot.hpp"
#include "scene/game_content.hpp"
#include "scene/game_screen_parts.hpp"
#include "scene/kit/builders.hpp"
#include "scene/kit/clips.hpp"

namespace app {
namespace {

using engine::Object;
using engine::Ref;
using engine::Scene;
using namespace kit;

// Board geometry inside "board_area" (720 x 400), on the grid of 8.
constexpr float kCellW = 96, kCellH = 112, kCellGap = 8;
constexpr float kCabinetPad = 24;
constexpr float kCabinetX = 80;
constexpr float kMarkerW = 48, kMarkerX = 16;
constexpr int kStripImages = 12;
constexpr float kSymbolInset = (kCellW - kSymbolSize) / 2;
// How far a symbol smears while its reel runs at full speed.
constexpr int kMotionBlurRows = 14;

// Reel clip lengths: each reel runs longer than the one to its left by more
// than the spread of its own four clips, so the reels stop left to right.
constexpr float kSpinBase = 0.9f, kSpinPerReel = 0.35f, kSpinPerClip = 0.08f;

engine::ImageRGBA cell_tile(int w, int h) {
    return rounded_picture(w, h, 14, [h](float, float y) {
        return mix(Color{1.0f, 0.98f, 0.93f, 1}, Color{0.86f, 0.84f, 0.90f, 1}, y / h);
    });
}

// The cabinet: a gold frame lit from above around a dark window for the reels.
engine::ImageRGBA cabinet_picture(int w, int h, float rim) {
    return rounded_picture_rows(w, h, 28, [=](float y, std::vector<Color>& row) {
        const Color gold = mix(Color{1.0f, 0.86f, 0.42f, 1}, Color{0.62f, 0.40f, 0.10f, 1}, y / h);
        // Distance to the window's rounded edge, negative inside it.
        const float cx = w * 0.5f, cy = h * 0.5f, r = 18;
        const float qy = std::fabs(y - cy) - (h * 0.5f - rim - r);
        const Color window{0.05f, 0.05f, 0.14f, 1};
        // A thin dark line where the window meets the frame.
        const Color edge = mix(gold, Color{0.25f, 0.15f, 0.03f, 1}, 0.6f);
        for (int x = 0; x < w; ++x) {
            const float qx = std::fabs(x + 0.5f - cx) - (w * 0.5f - rim - r);
            // Well outside the window, or well inside its straight part, the
            // distance is not needed: gold, or the window.
            if (qx > r + 3 || qy > r + 3) {
                row[static_cast<std::size_t>(x)] = gold;
                continue;
            }
            if (qx < -3 && qy < -3) {
                row[static_cast<std::size_t>(x)] = window;
                continue;
            }
            const float d = std::sqrt(std::max(qx, 0.0f) * std::max(qx, 0.0f) +
                                      std::max(qy, 0.0f) * std::max(qy, 0.0f)) +
                            std::min(std::max(qx, qy), 0.0f) - r;
            row[static_cast<std::size_t>(x)] = d > 1.5f ? gold
                                               : d > -0.5f
                                                   ? mix(edge, gold, clamp01((d + 0.5f) / 2))
                                                   : mix(window, edge, clamp01(d + 1.5f));
        }
    });
}

// Shows the strip's pictures smeared along the reel: whatever sharp picture
// the reel puts on the image is swapped for its blurred twin, made once per
// picture in the scene's cache. Pictographs the front-end draws from its
// font have no pixels to smear and stay as they are.
class Motion_Blurred_Image : public engine::Component {
  public:
    Ref<engine::Image> image;

    void update(float) override {
        engine::Image* img = image.get();
        if (!img || !img->sprite || img->sprite == shown_) return;
        const engine::SpritePtr sharp = img->sprite;
        if (!sharp->image) {
            shown_ = sharp;
            return;
        }
        shown_ = picture_cache(*object().scene()).get("blurred:" + sharp->name, [&] {
            return vertical_motion_blur(*sharp->image, kMotionBlurRows);
        });
        img->sprite = shown_;
    }

  private:
    engine::SpritePtr shown_;
};

void add_cell_clips(engine::Animator& anim, Ref<Object> symbol, Ref<engine::Image> glow,
                    float delay) {
    anim.add_clip(make_clip("slot_item_welcome", 0.45f + delay, false, [=](Object&, float t) {
        const float s = t < delay ? 0.0f : ease_out_back((t - delay) / 0.45f);
        set_scale(symbol, s, s);
    }));
    anim.add_clip(make_clip("slot_item_done", 0.32f, false, [=](Object&, float t) {
        const float p = clamp01(t / 0.32f);
        const float k = 0.14f * std::sin(2 * kPi * p) * (1 - p);
        set_scale(symbol, 1 + k * 0.5f, 1 - k);
    }));
    anim.add_clip(make_clip("slot_item_win", 0.8f, true, [=](Object&, float t) {
        const float w = 0.5f - 0.5f * std::cos(2 * kPi * t / 0.8f);
        set_scale(symbol, 1 + 0.1f * w, 1 + 0.1f * w);
        set_alpha(glow, 0.55f + 0.45f * w);
    }));
    anim.add_clip(make_clip("slot_item_nomal", 0.1f, false, [=](Object&, float) {
        set_scale(symbol, 1, 1);
        set_alpha(glow, 1);
    }));
}

void add_reel_clips(engine::Animator& anim, int reel, Ref<engine::ScrollRect> strip,
                    Ref<Slot> slot) {
    constexpr float kLoopsPerSecond = 2.2f;
    constexpr float kBrake = 0.3f;
    for (int k = 1; k <= 4; ++k) {
        const float length = kSpinBase + kSpinPerReel * reel + kSpinPerClip * (k - 1);
        anim.add_clip(make_clip(
            "slot_play_" + std::to_string(k), length, false,
            [=](Object&, float t) {
                // Full speed, then a short brake into the stop.
                const float run = length - kBrake;
                float u = kLoopsPerSecond * std::min(t, run);
                if (t > run) {
                    const float q = clamp01((t - run) / kBrake);
                    u += kLoopsPerSecond * kBrake * (q - 0.5f * q * q);
                }
                if (auto* sr = strip.get()) sr->set_vertical_normalized_position(u - std::floor(u));
            },
            [slot] {
                if (slot) slot->stop_anim();
            }));
    }
    anim.add_clip(make_clip("slot_nomal", 0.05f, false, [=](Object&, float) {
        if (auto* sr = strip.get()) sr->set_vertical_normalized_position(1);
    }));
}

// One cell of a reel: its tile, the selection ring of a win and the symbol.
Slot_Item& build_cell(Scene& s, Object& column, int reel, int row, int rows,
                      const engine::SpritePtr& tile) {
    Object& cell_obj = add_child(s, column, "cell_" + std::to_string(row));
    place_from_top_left(cell_obj, 0, row * (kCellH + kCellGap), kCellW, kCellH);
    auto& cell = cell_obj.add_component<Slot_Item>();
    auto& cell_anim = cell_obj.add_component<engine::Animator>();
    cell.ani = &cell_anim;
    add_button(cell_obj, nullptr, [c = Ref<Slot_Item>(&cell)] {
        if (c) c->click();
    });

    Object& tint = add_child(s, cell_obj, "img_item_color");
    tint.rect.stretch();
    auto& tint_img = add_image(tint, Color::white());
    tint_img.sprite = tile;
    cell.img_item_color = &tint_img;

    Object& sel = add_child(s, cell_obj, "obj_effect_select");
    sel.rect.stretch(-4, -4, -4, -4);
    auto& sel_img = add_image(sel, Color::white(), 18);
    sel_img.outline = 6;
    sel.set_active(false);
    cell.obj_effect_select = &sel;

    Object& sym = add_child(s, cell_obj, "img_item");
    sym.rect.stretch(kSymbolInset, 12, kSymbolInset, 12);
    auto& sym_img = add_image(sym, Color::white());
    sym_img.preserve_aspect = true;
    cell.img_item = &sym_img;

    add_cell_clips(cell_anim, Ref<Object>(&sym), Ref<engine::Image>(&sel_img),
                   0.04f * (reel * rows + row));
    return cell;
}

// The strip shown while the reel spins: a clipped view scrolled by the
// spin clips, its tiles and symbols smeared by the motion.
void build_strip(Scene& s, Object& reel_obj, int reel_index, Slot& reel,
                 const engine::SpritePtr& blurred_tile) {
    Object& effect = add_child(s, reel_obj, "obj_effect_slot");
    effect.rect.stretch();
    auto& view = effect.add_component<engine::ScrollRect>();
    view.vertical = false;
    view.scroll_sensitivity = 0;
    Object& strip = add_child(s, effect, "strip");
    const float strip_h = kStripImages * (kCellH + kCellGap) - kCellGap;
    place_full_width_band(strip, 0, 0, 0, strip_h);
    view.content = &strip;
    for (int k = 0; k < kStripImages; ++k) {
        Object& back = add_child(s, strip, "strip_tile_" + std::to_string(k));
        place_from_top_left(back, 0, k * (kCellH + kCellGap), kCellW, kCellH);
        add_image(back, Color::white()).sprite = blurred_tile;
        Object& im = add_child(s, strip, "strip_" + std::to_string(k));
        place_from_top_left(im, kSymbolInset, k * (kCellH + kCellGap) + 12, kSymbolSize,
                            kCellH - 24);
        auto& img = add_image(im, Color::white());
        img.preserve_aspect = true;
        im.add_component<Motion_Blurred_Image>().image = &img;
        reel.img_item_slot_effect_animation.emplace_back(&img);
    }
    effect.set_active(false);
    reel.obj_effect_slot = &effect;
    add_reel_clips(*reel.ain, reel_index, Ref<engine::ScrollRect>(&view), Ref<Slot>(&reel));
}

}  // namespace

Board_Cells build_board(Game_Screen_Wiring& w, Object& screen, const Slot_Table& table) {
    Scene& s = *w.scene;
    Picture_Cache& pictures = picture_cache(s);
    Object& area = add_child(s, screen, "board_area");
    Object& motion = add_child(s, area, "board_motion");
    motion.rect.stretch();

    const int reels = table.reels, rows = table.rows;
    const float reels_w = reels * kCellW + (reels - 1) * kCellGap;
    const float reels_h = rows * kCellH + (rows - 1) * kCellGap;
    const float cab_w = reels_w + 2 * kCabinetPad, cab_h = reels_h + 2 * kCabinetPad;

    const auto tile = pictures.get(
        "cell_tile", [] { return cell_tile(static_cast<int>(kCellW), static_cast<int>(kCellH)); });
    const auto blurred_tile = pictures.get("cell_tile_blurred", [] {
        engine::ImageRGBA t = cell_tile(static_cast<int>(kCellW), static_cast<int>(kCellH));
        // A tile rushing past is a little darker than one at rest.
        for (std::size_t i = 0; i < t.pixels.size(); i += 4) {
            for (int c = 0; c < 3; ++c)
                t.pixels[i + c] = static_cast<std::uint8_t>(t.pixels[i + c] * 0.82f);
        }
        return vertical_motion_blur(t, kMotionBlurRows);
    });
    const int shade_w = static_cast<int>(cab_w) - 32;
    const auto shade_top =
        pictures.get("reel_shade_top", [=] { return reel_shade(shade_w, 64, true); });
    const auto shade_bottom =
        pictures.get("reel_shade_bottom", [=] { return reel_shade(shade_w, 64, false); });

    // A ring in the main colour around the cabinet, which pulses with a win.
    Object& glow = add_child(s, motion, "frame_glow");
    place_from_top_left(glow, kCabinetX - 8, -8, cab_w + 16, cab_h + 16);
    add_image(glow, with_alpha(w.palette.main, 0.2f), 36).outline = 12;

    Object& cabinet = add_child(s, motion, "cabinet");
    place_from_top_left(cabinet, kCabinetX, 0, cab_w, cab_h);
    add_image(cabinet, Color::white(), 0, true).sprite = pictures.get("cabinet", [=] {
        return cabinet_picture(static_cast<int>(cab_w), static_cast<int>(cab_h), 12);
    });

    Board_Cells board;
    board.cells.resize(reels);
    for (int r = 0; r < reels; ++r) {
        Object& reel_obj = add_child(s, cabinet, "reel_" + std::to_string(r));
        place_from_top_left(reel_obj, kCabinetPad + r * (kCellW + kCellGap), kCabinetPad, kCellW,
                            reels_h);
        auto& reel = reel_obj.add_component<Slot>();
        reel.ain = &reel_obj.add_component<engine::Animator>();

        Object& column = add_child(s, reel_obj, "obj_all_slot");
        column.rect.stretch();
        reel.obj_all_slot = &column;
        for (int row = 0; row < rows; ++row) {
            Slot_Item& cell = build_cell(s, column, r, row, rows, tile);
            reel.slot_item.emplace_back(&cell);
            board.cells[r].push_back(&cell);
        }
        build_strip(s, reel_obj, r, reel, blurred_tile);
        w.machine->slots.emplace_back(&reel);
    }

    Object& shade_t = add_child(s, cabinet, "reel_shade_top");
    place_from_top_left(shade_t, 16, 16, cab_w - 32, 64);
    add_image(shade_t, Color::white()).sprite = shade_top;
    Object& shade_b = add_child(s, cabinet, "reel_shade_bottom");
    place_from_top_left(shade_b, 16, cab_h - 16 - 64, cab_w - 32, 64);
    add_image(shade_b, Color::white()).sprite = shade_bottom;

    // Pay lines over the board, their numbered markers on both sides on top.
    Object& lines = add_child(s, motion, "lines");
    lines.rect.stretch();
    Object& left = add_child(s, motion, "markers_left");
    left.rect.stretch();
    Object& right = add_child(s, motion, "markers_right");
    right.rect.stretch();

    const auto& colors = pay_line_colors();
    const int n_lines = static_cast<int>(table.lines.size());
    // Markers of the lines that start (or end) on each row share its height.
    auto stack = [&](int row_of_line, int line, bool at_end) {
        int count = 0, index = 0;
        for (int k = 0; k < n_lines; ++k) {
            const int row = at_end ? table.lines[k].back() : table.lines[k].front();
            if (row != row_of_line) continue;
            if (k == line) index = count;
            ++count;
        }
        const float gap = 8;
        const float h = std::min(32.0f, (kCellH - gap * (count - 1)) / std::max(1, count));
        const float used = count * h + (count - 1) * gap;
        const float top = kCabinetPad + row_of_line * (kCellH + kCellGap) + (kCellH - used) * 0.5f;
        return std::pair{top + index * (h + gap), h};
    };
    auto marker = [&](Object& parent, const std::string& name, int line, float x, bool at_end) {
        const int row = at_end ? table.lines[line].back() : table.lines[line].front();
        auto [y, h] = stack(row, line, at_end);
        Object& m = add_child(s, parent, name);
        place_from_top_left(m, x, y, kMarkerW, h);
        add_image(m, Color::white()).sprite = pictures.panel(
            static_cast<int>(kMarkerW), static_cast<int>(h), {h * 0.5f, Color::white(), false});
        Object& num = add_child(s, m, "number");
        num.rect.stretch();
        add_label(num, std::to_string(line + 1), {kBodyFont, true, TextAlign::MiddleCenter, kInk});
        return &m;
    };
    for (int k = 0; k < n_lines; ++k) {
        Object& line_obj = add_child(s, lines, "line_" + std::to_string(k));
        line_obj.rect.stretch();
        auto& line = line_obj.add_component<SLot_Line>();
        auto& render = line_obj.add_component<engine::LineRenderer>();
        render.set_position_count(SLot_Line::point_count);
        render.enabled = false;
        line.line_render = &render;
        line.color_line = colors[static_cast<std::size_t>(k) % colors.size()];
        for (int r = 0; r < reels && r < static_cast<int>(table.lines[k].size()); ++r) {
            line.slot_item_check.emplace_back(board.cells[r][table.lines[k][r]]);
        }
        line.obj_line_start = marker(left, "line_start_" + std::to_string(k), k, kMarkerX, false);
        line.obj_line_end =
            marker(right, "line_end_" + std::to_string(k), k, kCabinetX + cab_w + 16, true);
        w.machine->slot_line.emplace_back(&line);
    }

    // Prize effects show over the board, under nothing but the intro fade.
    Object& effects = add_child(s, motion, "area_body_all_effect");
    effects.rect.stretch();
    w.machine->area_body_all_effect = &effects;
    return board;
}

}  // namespace app
