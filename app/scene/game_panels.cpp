// The game screen's panels and controls: the top bar, the balance and
// records, the message board, the bet and line steppers, the spin row and
// the row of small buttons.
#include <string>

#include "scene/game_content.hpp"
#include "scene/game_screen_parts.hpp"
#include "scene/kit/builders.hpp"
#include "scene/kit/contrast.hpp"

namespace app {
namespace {

using engine::Object;
using engine::Ref;
using engine::Scene;
using engine::TextAlign;
using namespace kit;

// A button whose window does not exist yet shows disabled.
void set_available(Object& button_obj, bool available) {
    // Works through the Button component, so it must run after add_button; an object that has none
    // is left as it was.
    if (auto* b = button_obj.get_component<engine::Button>()) b->interactable = available;
}

// A caption over a number, on a rounded panel.
engine::Text& stat_panel(Scene& s, Object& parent, const std::string& name,
                         const std::string& caption, const std::string& field, Color value_color,
                         float x_text, float w_text) {
    // The panel gets no place here: the layout tables find it by its name. Only the contents are
    // placed, the caption from 8 to 36 and the number from 36 to 80 of the panel's 88 units of
    // height.
    Object& panel = add_child(s, parent, name);
    add_panel_background(panel);
    Object& cap = add_child(s, panel, "caption");
    place_from_top_left(cap, x_text, 8, w_text, 28);
    add_label(cap, caption, {kBodyFont, false, TextAlign::MiddleCenter, kTextDim});
    Object& val = add_child(s, panel, field);
    place_from_top_left(val, x_text, 36, w_text, 44);
    return add_number_label(val, "0", {kTitleFont, true, TextAlign::MiddleCenter, value_color});
}

// Watches a round face and keeps its label readable on it: dark ink on the
// bright "on" picture, near-white text on the others.
class Face_Label_Contrast : public engine::Component {
  public:
    Ref<engine::Image> face;
    Ref<engine::Text> label;
    // Must be the same sprite object as the machine's sp_spin_auto_off, since update compares
    // pointers and not pixels.
    engine::SpritePtr bright_face;

    void update(float) override {
        const engine::Image* f = face.get();
        engine::Text* t = label.get();
        if (!f || !t) return;
        // The test for a sprite comes first because two null pointers would compare equal, and a
        // face without a picture would then count as the bright one.
        const Color want = f->sprite && f->sprite == bright_face ? kInk : kText;
        // This runs on each frame, so the colour is written only when it differs.
        if (!(t->color == want)) t->color = want;
    }
};

// The lightest and darkest of the spin face behind its label (round_face
// lights the body from above and shades it below; its gloss lies above).
std::vector<Color> spin_face_shades(Color main) {
    // Both ends are given because the ink has to be readable over the whole face, not just over
    // its middle tone.
    return {mix(main, Color::white(), 0.2f), mix(main, Color{0, 0, 0, 1}, 0.2f)};
}

// The spin and auto faces in the main colour `main`, made once per colour.
void set_spin_faces(Scene& s, Slot_Manager& m, Color main) {
    Picture_Cache& pictures = picture_cache(s);
    const engine::Color32 c = engine::to_color32(main);
    // The colour becomes part of the cache name: 255, 0, 128 gives "sp_spin_on:255,0,128,". The
    // commas keep 1, 23 apart from 12, 3. Without the tag a new main colour would get the old
    // colour's picture back from the cache.
    std::string tag(1, ':');
    for (int v : {int{c.r}, int{c.g}, int{c.b}}) tag += std::to_string(v) + ",";
    // The name has to tell apart everything that changes the picture. The inner lambda copies its
    // colours and sizes, so it doesn't depend on this call's variables.
    auto face = [&](const std::string& name, int size, Color body, Color rim, float rim_width) {
        return pictures.get(name, [=] { return round_face(size, body, rim, rim_width); });
    };
    m.sp_spin_on = face("sp_spin_on" + tag, 192, main, kRimGold, 12);
    // No tag here: the disabled face uses fixed colours, so one picture serves under every main
    // colour.
    m.sp_spin_off = face("sp_spin_off", 192, kDisabledFace, kDisabledRim, 12);
    // "auto_on" is the face that offers to switch auto mode on; while auto
    // mode runs the face is lit gold.
    m.sp_spin_auto_on = face("sp_spin_auto_on" + tag, 128, {0.16f, 0.13f, 0.34f, 1}, main, 8);
    m.sp_spin_auto_off = face("sp_spin_auto_off" + tag, 128, kRimGold, main, 8);
}

}  // namespace

// Panels don't record that they use the main colour; they are found by comparing their colours
// with those of `from`. It must therefore be exactly the colour last applied, which is why the
// caller keeps it and updates it after each call. A wrong `from` matches nothing and leaves the
// panels in their old colour.
void recolour_game_screen(Scene& scene, Color from, Color to) {
    Object* screen = scene.find_path("Canvas/game_screen");
    if (!screen) return;
    const Palette a{from}, b{to};
    for (auto* p : screen->get_components_in_children<Baked_Panel>()) {
        bool changed = false;
        // Fill and rim are tested apart, as a panel may use the main colour for one and a fixed
        // colour for the other.
        if (p->look.fill == a.main) {
            p->look.fill = b.main;
            changed = true;
        }
        if (p->look.rim == a.main_glow()) {
            p->look.rim = b.main_glow();
            changed = true;
        }
        // Forgets the size the panel was baked at, so that bake_panels below doesn't take the old
        // picture for a current one.
        if (changed) p->baked_w = p->baked_h = 0;
    }
    bake_panels(*screen);
    Slot_Manager* m = find_on_game_object<Slot_Manager>(scene);
    if (!m) return;
    // Copies taken before set_spin_faces overwrites the fields: they are the only way to tell
    // which face each button is showing now. Both arrays must list the faces in the same order.
    const engine::SpritePtr old[] = {m->sp_spin_on, m->sp_spin_auto_on, m->sp_spin_auto_off};
    set_spin_faces(scene, *m, to);
    const engine::SpritePtr now[] = {m->sp_spin_on, m->sp_spin_auto_on, m->sp_spin_auto_off};
    for (engine::Image* img : {m->img_btn_spin.get(), m->img_btn_spin_auto.get()}) {
        if (!img) continue;
        for (int k = 0; k < 3; ++k) {
            // Swaps like for like, so a running auto mode stays lit. A spin button showing the
            // disabled face matches none of the three and keeps it.
            if (img->sprite == old[k]) img->sprite = now[k];
        }
    }
    // The gold face has a main-colour rim, so it was replaced too. With the old pointer the watch
    // would no longer recognise it and would put light text on gold.
    for (auto* c : screen->get_components_in_children<Face_Label_Contrast>())
        c->bright_face = m->sp_spin_auto_off;
    if (engine::Object* spin = screen->find_child("spin_row/btn_spin")) {
        if (auto* ink = spin->get_component<Readable_Ink>()) ink->fills = spin_face_shades(to);
    }
}

// The object names are keys: the layout tables, the gamepad order and the login picture's lookup
// in build_game_scene all find these parts by name.
void build_top_bar(Game_Screen_Wiring& w, Object& screen) {
    Scene& s = *w.scene;
    const Color main = w.palette.main;
    Object& bar = add_child(s, screen, "top_bar");
    // A light face: the login picture is drawn in the main colour on it.
    add_round_button(s, bar, "btn_user", kText, 80, "👤", true,
                     on_games(w.games, [](Games& g) { g.btn_user(); }));
    Object& title = add_child(s, bar, "title");
    // Starts at size 40 and may shrink to kTitleFont to fit the title's box.
    add_label(title, "Lucky Slots", {40, true, TextAlign::MiddleLeft, kGold}).min_font_size =
        kTitleFont;
    add_round_button(s, bar, "btn_shop", main, 80, "🛒", true,
                     on_games(w.games, [](Games& g) { g.btn_shop(); }));
    add_round_button(s, bar, "btn_setting", main, 80, "⚙️", true,
                     on_games(w.games, [](Games& g) { g.btn_setting(); }));
}

void build_stats(Game_Screen_Wiring& w, Object& screen) {
    Scene& s = *w.scene;
    Object& stats = add_child(s, screen, "stats");

    // The text starts at 76 to clear the coin, which ends at 12 + 56 = 68, and ends at 76 + 144 =
    // 220, before the plus button at 228.
    w.machine->txt_amount =
        &stat_panel(s, stats, "panel_amount", "COINS", "txt_amount", kGold, 76, 144);
    // Safe to dereference only because stat_panel has just created this child; keep the order.
    Object& amount = *stats.find_child("panel_amount");
    Object& coin = add_child(s, amount, "icon_coin");
    place_from_top_left(coin, 12, 16, 56, 56);
    add_image(coin, Color::white()).sprite = engine::make_emoji_sprite("icon_coin", "🪙");
    Object& plus = add_round_button(s, amount, "btn_shop_coin", w.palette.main, 48, "+", false,
                                    on_games(w.games, [](Games& g) { g.btn_shop_coin(); }));
    place_from_top_left(plus, 228, 20, 48, 48);

    // These panels hold no icon, so the text takes the full 176 units less 8 on each side.
    w.machine->txt_highest_reward_val =
        &stat_panel(s, stats, "panel_highest", "BEST WIN", "txt_highest_reward_val", kGold, 8, 160);
    w.machine->txt_count_spin =
        &stat_panel(s, stats, "panel_spins", "SPINS", "txt_count_spin", kText, 8, 160);
}

void build_msg_board(Game_Screen_Wiring& w, Object& screen) {
    Scene& s = *w.scene;
    Object& board = add_child(s, screen, "msg_board");
    // The rim is main_glow, the value recolour_game_screen looks for when the main colour changes.
    add_panel_background(board, {24, kScreenPanel, true, w.palette.main_glow()});
    Object& title = add_child(s, board, "txt_msg_title");
    place_full_width_band(title, 24, 24, 12, 40);
    w.machine->txt_msg_title =
        &add_label(title, "", {kTitleFont, true, TextAlign::MiddleCenter, kGold});
    Object& tip = add_child(s, board, "txt_msg_tip");
    place_full_width_band(tip, 24, 24, 56, 64);
    w.machine->txt_msg_tip = &add_label(tip, "", {26});
}

namespace {

// Filled by position in build_steppers, so the order of the fields matters. All but the caption
// become object names.
struct Stepper {
    const char* name;
    const char* caption;
    const char* minus;
    const char* plus;
    const char* field;
};

// Hands its results back through the last three references, which are the machine's own fields.
// The text bands are inset by 80 on both sides: a button ends at 16 + 56 = 72, which leaves a gap
// of 8.
void build_stepper(Game_Screen_Wiring& w, Object& parent, const Stepper& st,
                   std::function<void()> on_minus, std::function<void()> on_plus,
                   Ref<engine::Text>& value, Ref<Object>& obj_minus, Ref<Object>& obj_plus) {
    Scene& s = *w.scene;
    Object& panel = add_child(s, parent, st.name);
    add_panel_background(panel);
    Object& m =
        add_round_button(s, panel, st.minus, w.palette.main, 56, "−", false, std::move(on_minus));
    // Anchored to the middle of the left edge, and the plus button to the right one, so both keep
    // their margin whether the panel is 328 wide in portrait or 256 in landscape.
    m.rect.place({0, 0.5f}, {56, 56}, {16, 0}, {0, 0.5f});
    Object& cap = add_child(s, panel, "caption");
    place_full_width_band(cap, 80, 80, 12, 28);
    add_label(cap, st.caption, {kBodyFont, false, TextAlign::MiddleCenter, kTextDim});
    Object& val = add_child(s, panel, st.field);
    place_full_width_band(val, 80, 80, 40, 48);
    value = &add_number_label(val, "0", {36, true, TextAlign::MiddleCenter, kGold});
    Object& a =
        add_round_button(s, panel, st.plus, w.palette.main, 56, "+", false, std::move(on_plus));
    a.rect.place({1, 0.5f}, {56, 56}, {-16, 0}, {1, 0.5f});
    obj_minus = &m;
    obj_plus = &a;
}

}  // namespace

void build_steppers(Game_Screen_Wiring& w, Object& screen) {
    Object& row = add_child(*w.scene, screen, "steppers");
    Slot_Manager* m = w.machine;
    build_stepper(
        w, row,
        {"bet_stepper", "BET", "obj_btn_remove_best", "obj_btn_add_best", "txt_amount_best"},
        on_machine(m, [](Slot_Manager& s) { s.btn_remove_best(); }),
        on_machine(m, [](Slot_Manager& s) { s.btn_add_best(); }), m->txt_amount_best,
        m->obj_btn_remove_best, m->obj_btn_add_best);
    build_stepper(
        w, row,
        {"line_stepper", "LINES", "obj_btn_remove_line", "obj_btn_add_line", "txt_number_line"},
        on_machine(m, [](Slot_Manager& s) { s.btn_remove_line(); }),
        on_machine(m, [](Slot_Manager& s) { s.btn_add_line(); }), m->txt_number_line,
        m->obj_btn_remove_line, m->obj_btn_add_line);
}

void build_spin_row(Game_Screen_Wiring& w, Object& screen) {
    Scene& s = *w.scene;
    Slot_Manager* m = w.machine;
    const Color main = w.palette.main;
    Object& row = add_child(s, screen, "spin_row");

    Object& win = add_child(s, row, "panel_win");
    add_panel_background(win);
    Object& cap = add_child(s, win, "caption");
    place_full_width_band(cap, 8, 8, 12, 28);
    add_label(cap, "LAST WIN", {kBodyFont, false, TextAlign::MiddleCenter, kTextDim});
    Object& val = add_child(s, win, "txt_recent_wins_val");
    place_full_width_band(val, 8, 8, 48, 48);
    m->txt_recent_wins_val =
        &add_number_label(val, "0", {36, true, TextAlign::MiddleCenter, kGold});

    // Must come before the buttons below, which copy their first pictures from the machine's
    // fields.
    set_spin_faces(s, *m, main);

    Object& spin = add_child(s, row, "btn_spin");
    auto& spin_img = add_round_face(s, spin);
    spin_img.sprite = m->sp_spin_on;
    add_button(spin, &spin_img, on_games(w.games, [](Games& g) { g.btn_spin(); }));
    // Lets recolour_game_screen reach the picture without searching for it.
    m->img_btn_spin = &spin_img;
    Object& spin_label = add_child(s, spin, "label");
    spin_label.rect.stretch(24, 24, 24, 24);
    auto& spin_text = add_label(spin_label, "SPIN", {44, true});
    spin_text.min_font_size = kTitleFont;
    // The face is the main colour, lit at the top and shaded below; a greyed
    // face while the reels run takes either ink at this size.
    auto& spin_ink = spin.add_component<Readable_Ink>();
    spin_ink.fills = spin_face_shades(w.palette.main);
    // Size 44 bold counts as large text, so the lower contrast ratio applies; the extra 0.1 keeps
    // the result off the very limit.
    spin_ink.needed = engine::kLargeReadableRatio + 0.1f;
    spin_ink.add(spin_text);

    Object& autob = add_child(s, row, "btn_spin_auto");
    auto& auto_img = add_round_face(s, autob);
    auto_img.sprite = m->sp_spin_auto_on;
    add_button(autob, &auto_img, on_games(w.games, [](Games& g) { g.btn_spin_auto(); }));
    m->img_btn_spin_auto = &auto_img;
    Object& auto_label = add_child(s, autob, "label");
    auto_label.rect.stretch(12, 12, 12, 12);
    auto& auto_text = add_label(auto_label, "AUTO", {kBodyFont, true});
    // This face switches between a dark body and gold, so its ink follows the picture shown
    // instead of one fixed set of shades.
    auto& contrast = autob.add_component<Face_Label_Contrast>();
    contrast.face = &auto_img;
    contrast.label = &auto_text;
    contrast.bright_face = m->sp_spin_auto_off;
}

// layout_game_screen places this row's children by index, so nothing but buttons may be added
// directly to it. In portrait the fifth starts at 4 * (112 + 16) = 512 and ends at 624, the row's
// full width.
void build_small_buttons(Game_Screen_Wiring& w, Object& screen) {
    Scene& s = *w.scene;
    Object& row = add_child(s, screen, "small_buttons");
    for (const Small_Button_Entry& e : small_buttons()) {
        Object& b = add_child(s, row, e.name);
        Baked_Panel& bg = add_panel_background(b);
        // The handler copies the member pointer out of the entry, so it doesn't hold on to the
        // loop's reference.
        add_button(b, bg.object().get_component<engine::Image>(),
                   on_games(w.games, [press = e.press](Games& g) { (g.*press)(); }));
        set_available(b, e.available);
        Object& circle = add_child(s, b, "circle");
        // Hangs 8 below the top edge and ends at 72. The label runs from 80 to 112, which just
        // fits the lowest row, 112 high in landscape under the banner.
        circle.rect.place({0.5f, 1}, {64, 64}, {0, -8}, {0.5f, 1});
        // A corner radius of 32 on a 64-unit square makes a full circle. Its main-colour fill is
        // one that recolour_game_screen matches.
        Baked_Panel& disc = add_panel_background(circle, {32, w.palette.main, false});
        Object& icon = add_child(s, circle, "icon");
        icon.rect.stretch(12, 12, 12, 12);  // 40 units: the emoji font's own steps of 8
        auto& img = add_image(icon, Color::white());
        img.sprite = engine::make_emoji_sprite(std::string(e.name) + "_icon", e.emoji);
        img.preserve_aspect = true;
        add_pictograph_plate(s, img, *disc.object().get_component<engine::Image>(), 6);
        Object& text = add_child(s, b, "label");
        // Inside the button, one line: a long word shrinks rather than
        // running into its neighbour's.
        place_full_width_band(text, 4, 4, 80, 32);
        auto& label = add_label(text, e.text, {kBodyFont});
        label.wrap = false;
        label.min_font_size = 16;
    }
}

}  // namespace app
