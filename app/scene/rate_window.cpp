/*
 * Builds the rating window as one object tree holding two panels, of which the store panel is
 * visible at first and the feedback panel starts hidden. Button presses go through a checked
 * reference to the window component, which gets pointers to the panels, the stars and the comment
 * field and does the switching and sending itself. The stars have a second path: the window tints
 * a star's outline, and a small component on that star's button reads the tint in its update and
 * shows or hides the filled picture to match.
 */
#include "scene/rate_window.hpp"

#include <string>
#include <utility>

#include "Tavrik_UI.hpp"
#include "Tavrik_Window_Rate.hpp"
#include "Tavrik_lang_show.hpp"
#include "scene/kit/builders.hpp"

namespace app {
namespace {

using engine::Object;
using engine::Scene;
using namespace kit;

// Five buttons with four gaps of 16 and side padding of 24 take 5 * 88 + 4 * 16 + 48 = 552 across.
constexpr float kStarButton = 88;
constexpr float kStarPicture = 64;
// Three buttons share the store panel's row inside the window's padding.
constexpr float kStoreButtonWidth = 176;

// A vertical block of the window whose height is the sum of its rows.
Object& add_block(Scene& s, Object& panel, std::string name, float height) {
    // The height is fixed here and not measured from the rows, so a caller that adds a row or
    // changes one must change the sum it passes too.
    Object& o = add_child(s, panel, std::move(name));
    o.rect.size_delta = {0, height};
    auto& lg = o.add_component<engine::LayoutGroup>();
    lg.kind = engine::LayoutGroup::Kind::Vertical;
    lg.control_cross_size = true;
    return o;
}

// A star is lit when the window tints it with anything but white: then its
// filled picture shows in that colour behind the outline.
class Star_Light : public engine::Component {
  public:
    // Set by the template after the component is added; update does nothing until both are there,
    // or once either is gone.
    engine::Ref<engine::Image> outline, fill;

    void update(float) override {
        if (!outline || !fill) return;
        const Color c = outline->color;
        // One channel below 0.99 is enough: {1, 0.8, 0.2} is lit through green and blue, while {1,
        // 1, 1} is not. Alpha has no say, so a faded white star stays unlit.
        const bool lit = c.r < 0.99f || c.g < 0.99f || c.b < 0.99f;
        // State and colour are written when they differ, not on every frame.
        if (fill->object().active_self() != lit) fill->object().set_active(lit);
        if (lit && (fill->color.r != c.r || fill->color.g != c.g || fill->color.b != c.b))
            fill->color = c;
    }
};

}  // namespace

engine::Template window_rate_template() {
    return [](Scene& s) {
        auto root = s.make_object("Window Rate");
        auto& ui = root->add_component<Tavrik_UI>();
        auto& win = root->add_component<Tavrik_Window_Rate>();
        win.UI = &ui;
        // Each listener below copies this reference and tests it on the press, so a press that
        // comes after the window has gone does nothing.
        const engine::Ref<Tavrik_Window_Rate> w(&win);

        add_backdrop(s, *root);
        Object& p = add_window_panel(s, *root, kWindowWidth,
                                     {kWindowPad, kWindowPad, kWindowPad, kWindowPad});
        Window_Header h = add_window_header(s, p, "Evaluate");
        ui.emp_theme.emplace_back(h.background);
        h.icon->sprite = engine::make_emoji_sprite("icon_rate", "⭐");
        h.icon->object().set_active(true);

        // ---- The store panel ----
        Object& store = add_block(s, p, "panel_rate_rating", 144 + kButtonRowHeight);
        // This 144 is also the first term of the panel's height above; the two must change
        // together.
        engine::Text& store_tip = add_text_block(
            s, store, "txt_rate_tip", 144, "Please take a moment of your time to rate this app.");
        Object& store_row = add_button_row(s, store);
        Text_Button close = add_text_button(s, store_row, "btn_close", "Close", kSecondaryButton,
                                            kStoreButtonWidth);
        close.button->add_listener([w] {
            if (w) w->close();
        });
        Text_Button feedback = add_text_button(s, store_row, "btn_rate_feedback", "Feedback",
                                               kSecondaryButton, kStoreButtonWidth);
        feedback.button->add_listener([w] {
            if (w) w->btn_show_rate_feedback();
        });
        Text_Button rate = add_text_button(s, store_row, "btn_rate", "Rate now", Color::white(),
                                           kStoreButtonWidth);
        ui.emp_theme.emplace_back(rate.background);
        rate.text->wrap = true;  // "Noter maintenant" takes two lines
        rate.button->add_listener([w] {
            if (w) w->app_rate();
        });
        // The window gets the whole panel objects, this one and the feedback panel below, so it
        // can switch between them.
        win.panel_rate_rating = &store;
        win.button_rate_feeedback = feedback.obj;
        ui.area_btns.emplace_back(&store_row);

        // ---- The feedback panel ----
        constexpr float kTip = 72, kStars = kStarButton + 24, kComment = 104;
        Object& fb =
            add_block(s, p, "panel_rate_feedback", kTip + kStars + kComment + kButtonRowHeight);
        engine::Text& star_tip = add_text_block(s, fb, "txt_rate_star_tip", kTip,
                                                "How many stars do you give?", kTextDim);

        Object& stars = add_child(s, fb, "stars");
        stars.rect.size_delta = {0, kStars};
        auto& stars_lg = stars.add_component<engine::LayoutGroup>();
        stars_lg.kind = engine::LayoutGroup::Kind::Horizontal;
        stars_lg.spacing = 16;
        stars_lg.padding = {24, 24, 12, 12};
        stars_lg.align = engine::LayoutGroup::Align::Center;
        // The buttons keep their own height of 88; stretched by the group they would stop being
        // round.
        stars_lg.control_cross_size = false;
        // Both pictures are fetched once, before the loop, and shared by the five stars.
        const engine::SpritePtr star_sprite = picture_cache(s).get("rate_star_outline", [] {
            return star_outline_picture(static_cast<int>(kStarPicture), 5);
        });
        const engine::SpritePtr fill_sprite = picture_cache(s).get(
            "rate_star", [] { return star_picture(static_cast<int>(kStarPicture)); });
        // The index ties three things together: the object's name, the number sent on a press and
        // the star's place in img_star_feedback. They must stay in the same order.
        for (int i = 0; i < 5; ++i) {
            Object& b = add_child(s, stars, "btn_star[" + std::to_string(i) + "]");
            b.rect.size_delta = {kStarButton, kStarButton};
            auto& face = add_image(b, kField, kStarButton / 2, true);
            // The index is captured by value, so each button keeps its own: the third star sends
            // 2, as counting starts at 0.
            add_button(b, &face, [w, i] {
                if (w) w->btn_sel_rate(i);
            });
            Object& pic = add_child(s, b, "img_star");
            pic.rect.place({0.5f, 0.5f}, {kStarPicture, kStarPicture});
            auto& img = add_image(pic, Color::white());
            img.sprite = star_sprite;
            // Neither star picture takes the pointer, so a press on the star reaches the round
            // face under it, which belongs to the button.
            img.raycast_target = false;
            Object& fill = add_child(s, pic, "img_star_fill");
            fill.rect.stretch();
            auto& fill_img = add_image(fill, Color::white());
            fill_img.sprite = fill_sprite;
            fill_img.raycast_target = false;
            // Hidden at first, which agrees with the white outline: the star starts unlit.
            fill.set_active(false);
            // The window holds the outline, not the fill. Tinting this image is all it takes to
            // light the star.
            win.img_star_feedback.emplace_back(&img);
            // Placed on the button and not on the fill, which is switched off while unlit: the
            // component has to keep running to switch it on again.
            auto& light = b.add_component<Star_Light>();
            light.outline = &img;
            light.fill = &fill_img;
        }

        Object& comment = add_child(s, fb, "comment");
        comment.rect.size_delta = {0, kComment};
        Object& field = add_child(s, comment, "inp_review_feedback");
        field.rect.stretch(24, 12, 24, 12);
        // Must be set before the text list at the end, which reads the field's placeholder through
        // this pointer.
        win.inp_review_feedback = &add_text_field(s, field, "Write your comment here ...");

        Object& fb_row = add_button_row(s, fb);
        Text_Button back = add_text_button(s, fb_row, "btn_back", "Back", kSecondaryButton);
        back.button->add_listener([w] {
            if (w) w->btn_close_rate_feedback();
        });
        Text_Button send = add_text_button(s, fb_row, "btn_send", "Send", Color::white());
        ui.emp_theme.emplace_back(send.background);
        send.button->add_listener([w] {
            if (w) w->btn_submit_rate_feedback();
        });
        win.panel_rate_feedback = &fb;
        // Hidden after its contents are built, so the window opens on the store panel.
        fb.set_active(false);
        ui.area_btns.emplace_back(&stars);
        ui.obj_gamepad = {engine::Ref<Object>(&field)};
        ui.area_btns.emplace_back(&fb_row);

        auto& texts = root->add_component<Tavrik_lang_show>();
        // Keys and texts are two lists in the same order, nine entries each: the fifth key,
        // "rate_store", stands for the fifth text, the label of the "Rate now" button. Add or
        // remove an entry in both at the same position.
        texts.key = {"rate",          "rate_tip", "close", "feedback",        "rate_store",
                     "rate_star_tip", "back",     "send",  "rate_comment_tip"};
        texts.emp = {
            engine::Ref<engine::Text>(h.title),    engine::Ref<engine::Text>(&store_tip),
            engine::Ref<engine::Text>(close.text), engine::Ref<engine::Text>(feedback.text),
            engine::Ref<engine::Text>(rate.text),  engine::Ref<engine::Text>(&star_tip),
            engine::Ref<engine::Text>(back.text),  engine::Ref<engine::Text>(send.text),
            win.inp_review_feedback->placeholder};
        return root;
    };
}

}  // namespace app
