#include "Tavrik_Window_Input.hpp"

#include <charconv>

#include "Tavrik_lang_show.hpp"

void Tavrik_Window_Input::load(Tavrik& cr) {
    tavrik = &cr;
    if (UI) UI->set_theme(cr.color_highlight);
    set_inp_type(Window_Input_value_Type::input_field);
    if (auto* texts = object().get_component_in_children<Tavrik_lang_show>())
        texts->load_lang_emp();
}

void Tavrik_Window_Input::set_inp_type(Window_Input_value_Type t) {
    type_input = t;
    if (inp_text) inp_text->object().set_active(false);
    if (inp_slider) inp_slider->object().set_active(false);
    if (t == Window_Input_value_Type::input_field && inp_text) inp_text->object().set_active(true);
    if (t == Window_Input_value_Type::slider && inp_slider) inp_slider->object().set_active(true);
}

void Tavrik_Window_Input::set_icon(engine::SpritePtr sp_icon) {
    if (!img_icon) return;
    img_icon->sprite = std::move(sp_icon);
    img_icon->object().set_active(img_icon->sprite != nullptr);
}

void Tavrik_Window_Input::set_title(std::string s_title) {
    if (title) title->text = std::move(s_title);
}

void Tavrik_Window_Input::set_tip(std::string s_tip) {
    if (tip) tip->text = std::move(s_tip);
}

void Tavrik_Window_Input::set_val(const std::string& s_val) {
    if (type_input == Window_Input_value_Type::input_field) {
        if (inp_text) inp_text->set_text(s_val);
    } else if (type_input == Window_Input_value_Type::slider) {
        float v = 0;
        const char* end = s_val.data() + s_val.size();
        auto [ptr, ec] = std::from_chars(s_val.data(), end, v);
        if (ec == std::errc() && ptr == end && inp_slider) inp_slider->set_value(v);
    }
}

std::string Tavrik_Window_Input::get_val() const {
    if (type_input == Window_Input_value_Type::slider) {
        return inp_slider ? float_text(inp_slider->value()) : std::string();
    }
    return inp_text ? inp_text->text() : std::string();
}

void Tavrik_Window_Input::inp_done_act() {
    if (act_done) act_done(get_val());
}

void Tavrik_Window_Input::close() {
    if (tavrik) tavrik->play_sound_click();
    if (UI) {
        UI->close();
    } else {
        object().destroy();
    }
}
