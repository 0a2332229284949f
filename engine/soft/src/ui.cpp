#include "engine_soft/ui.hpp"

#include <algorithm>
#include <cmath>

#include "engine_soft/kinds.hpp"

namespace engine_soft {

using engine::Button;
using engine::Component;
using engine::Dropdown;
using engine::InputField;
using engine::ScrollRect;
using engine::Slider;

const Frame& UiInput::frame() {
    if (!frame_) {
        frame_ = build_frame(scene_);
        check_focus();
    }
    return *frame_;
}

void UiInput::check_focus() {
    if (focused_.expired()) {
        focused_.reset();
        if (on_text_entry) on_text_entry(false, {});
    } else if (auto* f = focused_.get(); f && (!f->is_active_and_enabled() || !f->interactable)) {
        f->focused = false;
        focused_.reset();
        if (on_text_entry) on_text_entry(false, {});
    }
}

engine::Object* UiInput::object_at(Vec2 p) {
    const Frame& f = frame();
    int i = hit_test(f, p);
    return i < 0 ? nullptr : f.items[i].object;
}

Component* UiInput::handler_at(Vec2 p) {
    const Frame& f = frame();
    for (int i = hit_test(f, p); i >= 0; i = f.items[i].parent) {
        for (auto& c : f.items[i].object->components()) {
            if (c->enabled && kind_row(c->widget_kind()).hit(*c) == Hit::Handler) return c.get();
        }
    }
    return nullptr;
}

Dropdown* UiInput::open_dropdown() {
    if (auto* d = list_.get(); d && d->expanded) return d;
    const Frame& f = frame();
    for (auto it = f.items.rbegin(); it != f.items.rend(); ++it) {
        auto* d = it->object->get_component<Dropdown>();
        if (d && d->enabled && d->expanded) return d;
    }
    return nullptr;
}

void UiInput::set_hover(Button* b) {
    if (hover_.get() == b) return;
    if (auto* old = hover_.get(); old && old->state == Button::State::Highlighted) {
        old->state = Button::State::Normal;
    }
    hover_ = b;
    if (b && b->state == Button::State::Normal) b->state = Button::State::Highlighted;
}

void UiInput::drag_slider(Vec2 p) {
    Slider* s = slider_.get();
    if (!s) return;
    const FrameItem* it = frame().find(&s->object());
    if (!it) return;
    auto inv = it->xform.inverse();
    if (!inv) return;
    Vec2 local = inv->apply(p);
    SliderGeometry g = slider_geometry(it->rect);
    float t = g.x1 > g.x0 ? (local.x - g.x0) / (g.x1 - g.x0) : 0;
    s->set_normalized_value(std::clamp(t, 0.0f, 1.0f));
    invalidate();
}

void UiInput::pointer_down(Vec2 p, bool touch) {
    (void)touch;
    const Frame& f = frame();
    down_ = true;
    down_at_ = last_ = p;
    scrolling_ = false;
    list_row_ = -1;
    pressed_.reset();
    target_.reset();
    slider_.reset();
    scroll_.reset();

    if (Dropdown* dd = open_dropdown()) {
        if (const FrameItem* it = f.find(&dd->object())) {
            DropdownList list = dropdown_list(*it, *dd, f.screen);
            if (list.panel.contains(p)) {
                list_ = dd;
                for (int i = 0; i < static_cast<int>(list.rows.size()); ++i) {
                    if (list.rows[i].contains(p)) list_row_ = i;
                }
                return;
            }
        }
        // A press anywhere else closes the list and goes no further.
        dd->expanded = false;
        list_.reset();
        down_ = false;
        invalidate();
        return;
    }

    Component* h = handler_at(p);
    if (focused_ && h != focused_.get()) focus(nullptr);
    for (int i = hit_test(frame(), p); i >= 0; i = frame().items[i].parent) {
        auto* sr = frame().items[i].object->get_component<ScrollRect>();
        if (sr && sr->enabled && sr->vertical) {
            scroll_ = sr;
            break;
        }
    }
    if (h) kind_row(h->widget_kind()).press(*this, *h, p);
}

void UiInput::hold_button(Button& b) {
    pressed_ = &b;
    b.state = Button::State::Pressed;
}

void UiInput::hold_slider(Slider& s, Vec2 p) {
    slider_ = &s;
    drag_slider(p);
}

void UiInput::hold(Component& c) {
    target_ = engine::Ref<Component>(&c);
}

void UiInput::pointer_move(Vec2 p) {
    if (down_) {
        if (slider_) {
            drag_slider(p);
        } else if (!list_) {
            float dx = p.x - down_at_.x, dy = p.y - down_at_.y;
            if (!scrolling_ && scroll_ && std::hypot(dx, dy) > drag_threshold) {
                scrolling_ = true;
                if (auto* b = pressed_.get()) b->state = Button::State::Normal;
                pressed_.reset();
                target_.reset();
            }
            if (scrolling_) {
                if (auto* sr = scroll_.get()) {
                    sr->scroll_by(p.y - last_.y);
                    invalidate();
                }
            } else if (auto* b = pressed_.get()) {
                b->state = handler_at(p) == b ? Button::State::Pressed : Button::State::Normal;
            }
        }
        last_ = p;
        return;
    }
    auto* b = engine::component_as<engine::Button>(handler_at(p));
    set_hover(b && b->interactable ? b : nullptr);
    last_ = p;
}

void UiInput::pointer_up(Vec2 p, bool touch) {
    if (!down_) return;
    down_ = false;
    if (list_) {
        Dropdown* dd = list_.get();
        int row = list_row_;
        list_.reset();
        list_row_ = -1;
        if (dd && row >= 0) {
            const Frame& f = frame();
            if (const FrameItem* it = f.find(&dd->object())) {
                DropdownList list = dropdown_list(*it, *dd, f.screen);
                if (row < static_cast<int>(list.rows.size()) && list.rows[row].contains(p)) {
                    dd->expanded = false;
                    invalidate();
                    dd->set_value(row);
                }
            }
        }
        invalidate();
        return;
    }
    Component* h = scrolling_ ? nullptr : handler_at(p);
    if (auto* b = pressed_.get()) {
        bool over = h == b;
        b->state = over && !touch ? Button::State::Highlighted : Button::State::Normal;
        pressed_.reset();
        if (over) {
            if (!touch) hover_ = b;
            invalidate();
            b->press();
        }
    }
    if (Component* t = target_.get()) {
        target_.reset();
        if (h == t) kind_row(t->widget_kind()).release(*this, *t);
    }
    slider_.reset();
    scroll_.reset();
    scrolling_ = false;
    if (touch) set_hover(nullptr);
}

void UiInput::wheel(Vec2 p, float clicks) {
    const Frame& f = frame();
    for (int i = hit_test(f, p); i >= 0; i = f.items[i].parent) {
        auto* sr = f.items[i].object->get_component<ScrollRect>();
        if (sr && sr->enabled && sr->vertical) {
            sr->scroll_by(-clicks * sr->scroll_sensitivity);
            invalidate();
            return;
        }
    }
}

void UiInput::text(std::string_view utf8) {
    frame();  // drops a field that went away
    if (auto* f = focused_.get()) {
        f->append(utf8);
        invalidate();
    }
}

bool UiInput::key(std::string_view name) {
    frame();
    InputField* f = focused_.get();
    if (!f) return false;
    if (name == "Backspace") {
        f->backspace();
        invalidate();
        return true;
    }
    if (name == "Return") {
        focus(nullptr);
        return true;
    }
    if (name == "Escape") focus(nullptr);
    return false;
}

void UiInput::focus(InputField* field) {
    InputField* old = focused_.get();
    if (field && (!field->interactable || !field->is_active_and_enabled())) field = nullptr;
    if (old == field) return;
    if (field) {
        focused_ = field;
    } else {
        focused_.reset();
    }
    invalidate();
    if (old) {
        old->focused = false;
        old->end_edit();
    }
    if (field) {
        field->focused = true;
        if (on_text_entry) on_text_entry(true, field->object().world_rect());
    } else if (old && on_text_entry) {
        on_text_entry(false, {});
    }
}

}  // namespace engine_soft
