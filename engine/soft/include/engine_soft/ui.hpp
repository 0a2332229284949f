#pragma once
// Pointer and text events on a scene's widgets: presses, hover, slider drags,
// text fields, dropdowns and scrolling. Points are in logical screen units,
// origin bottom-left, y up; no SDL needed.
#include <functional>
#include <optional>
#include <string_view>

#include "engine/engine.hpp"
#include "engine_soft/frame.hpp"

namespace engine_soft {

class UiInput {
  public:
    explicit UiInput(engine::Scene& scene) : scene_(scene) {}

    // Text entry starts (with the field's rectangle) or stops.
    std::function<void(bool on, const Rect& where)> on_text_entry;
    // Movement beyond this, in units, turns a press into a scroll-view drag.
    float drag_threshold = 12;

    // A press counts when the pointer is released over the button it went
    // down on. `touch`: a finger, which leaves nothing hovered.
    void pointer_down(Vec2 p, bool touch = false);
    void pointer_move(Vec2 p);
    void pointer_up(Vec2 p, bool touch = false);
    // `clicks` > 0 scrolls towards the top of the content.
    void wheel(Vec2 p, float clicks);
    // Typed text for the focused field.
    void text(std::string_view utf8);
    // Editing keys for the focused field ("Backspace", "Return", "Escape");
    // true when the key was used.
    bool key(std::string_view name);

    engine::InputField* focused() const { return focused_.get(); }
    // Focuses a field (nullptr: none); the one losing focus ends its edit.
    void focus(engine::InputField* field);
    // The scene changed: the next event works on a new frame.
    void invalidate() { frame_.reset(); }
    // The topmost raycast target at the point.
    engine::Object* object_at(Vec2 p);

    // What the kinds' press handlers do with a press (kinds.cpp). The button
    // shows pressed and clicks when the pointer comes up over it; the
    // slider's handle follows the pointer until it comes up; a component
    // held otherwise gets its kind's release when the pointer comes up over
    // it; an open list takes the next press.
    void hold_button(engine::Button& b);
    void hold_slider(engine::Slider& s, Vec2 p);
    void hold(engine::Component& c);
    void open_list(engine::Dropdown& d) { list_ = &d; }

  private:
    const Frame& frame();
    // Nearest widget that takes the press, from the hit object up.
    engine::Component* handler_at(Vec2 p);
    engine::Dropdown* open_dropdown();
    void set_hover(engine::Button* b);
    void drag_slider(Vec2 p);
    void check_focus();

    engine::Scene& scene_;
    std::optional<Frame> frame_;
    bool down_ = false;
    Vec2 down_at_{}, last_{};
    engine::Ref<engine::Button> hover_, pressed_;
    engine::Ref<engine::Component> target_;  // field or dropdown pressed on
    engine::Ref<engine::Slider> slider_;
    engine::Ref<engine::ScrollRect> scroll_;
    bool scrolling_ = false;
    engine::Ref<engine::Dropdown> list_;
    int list_row_ = -1;
    engine::Ref<engine::InputField> focused_;
};

}  // namespace engine_soft
