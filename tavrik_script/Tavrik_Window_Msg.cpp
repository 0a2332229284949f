#include "Tavrik_Window_Msg.hpp"

#include "Tavrik_game.hpp"

void Tavrik_Window_Msg::load(Tavrik& hub) {
    tavrik = &hub;
    if (UI) UI->set_theme(hub.color_highlight);
}

void Tavrik_Window_Msg::set_title(std::string s) {
    if (!msg_title) return;
    msg_title->text = std::move(s);
    msg_title->object().set_active(true);
}

void Tavrik_Window_Msg::set_msg(std::string s) {
    if (msg_txt) msg_txt->text = std::move(s);
}

void Tavrik_Window_Msg::set_icon(Msg_Icon icon) {
    switch (icon) {
        case Msg_Icon::Alert:
            set_icon_customer(icon_msg_alert);
            break;
        case Msg_Icon::Error:
            set_icon_customer(icon_msg_error);
            break;
        case Msg_Icon::Success:
            set_icon_customer(icon_msg_success);
            break;
        case Msg_Icon::Question:
            set_icon_customer(icon_msg_question);
            break;
    }
}

void Tavrik_Window_Msg::set_icon_customer(engine::SpritePtr sp) {
    if (!icon_msg_img) return;
    icon_msg_img->sprite = std::move(sp);
    icon_msg_img->object().set_active(icon_msg_img->sprite != nullptr);
}

engine::Object* Tavrik_Window_Msg::add_btn_msg(std::string txt, On_event_change act) {
    if (!panel_msg_btn) return nullptr;
    panel_msg_btn->set_active(true);
    if (obj_btn_close) {
        // Answered through its buttons from now on: the close control goes,
        // from the gamepad's walk too.
        obj_btn_close->set_active(false);
        if (UI) {
            std::erase_if(UI->obj_gamepad, [&](const engine::Ref<engine::Object>& o) {
                for (const engine::Object* p = o.get(); p; p = p->parent()) {
                    if (p == obj_btn_close.get()) return true;
                }
                return false;
            });
        }
    }
    engine::Object* btn = scene().instantiate(item_btn_msg_prefab, panel_msg_btn.get());
    if (!btn) return nullptr;
    btn->rect.local_z = 0;
    btn->rect.local_scale = {1, 1, 1};
    btn->rect.rotation = 0;
    if (auto* label = btn->get_component_in_children<engine::Text>()) label->text = std::move(txt);
    if (auto* button = btn->get_component_in_children<engine::Button>()) {
        button->remove_all_listeners();
        button->add_listener(std::move(act));
        // Buttons arrive after the window was themed; they wear the main colour too.
        if (tavrik && button->target_image) {
            button->target_image->color = engine::to_color(tavrik->color_highlight);
        }
    }
    return btn;
}

void Tavrik_Window_Msg::update_btns_gamepad_console() {
    if (!tavrik || tavrik->type_control == TypeControl::None || !tavrik->game || !UI) return;
    tavrik->game->set_list_button_gamepad_console(UI->get_list_btn(), 100);
}

bool Tavrik_Window_Msg::has_btn_msg() const {
    if (!panel_msg_btn) return false;
    for (const auto& child : panel_msg_btn->children()) {
        if (!child->destroyed()) return true;
    }
    return false;
}

void Tavrik_Window_Msg::btn_close() {
    if (has_btn_msg() || object().destroyed()) return;
    if (tavrik) tavrik->play_sound_click();
    close();
}

void Tavrik_Window_Msg::close() {
    if (UI) {
        UI->close();
    } else {
        object().destroy();
    }
}
