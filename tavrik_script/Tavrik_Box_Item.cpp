#include "Tavrik_Box_Item.hpp"

#include <charconv>
#include <optional>

#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Btn_Panel.hpp"

namespace {

using T = Box_Item_Type;

bool is_text_field(T t) {
    return t == T::box_value_input || t == T::box_number_input || t == T::box_email_input ||
           t == T::box_password_input;
}

std::optional<int> decimal_int(std::string_view s) {
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

template <class W>
void show(const engine::Ref<W>& w, bool on) {
    if (w) w->object().set_active(on);
}

}  // namespace

std::string Tavrik_Box_Item::lang_text(const std::string& key, const std::string& fallback) const {
    const engine::Prefs* prefs = platform().prefs;
    return prefs ? prefs->get_string(key, fallback) : fallback;
}

void Tavrik_Box_Item::check_type() {
    engine::RectTransform& rt = object().rect;
    rt.anchor_min = {0, 1};
    rt.anchor_max = {1, 1};
    rt.pivot = {0.5f, 1};
    rt.anchored_position = {0, 0};
    rt.size_delta.x = 0;
    if (type == T::box_nomal) {
        show(txt_val, false);
        show(inp_val, false);
        show(dropdown_val, false);
        show(slider_val, false);
        rt.size_delta.y = height_nomal;
        return;
    }
    if (type == T::box_value_txt) show(txt_val, !is_val_picture);
    if (is_text_field(type)) {
        show(inp_val, true);
        if (inp_val) {
            if (type == T::box_number_input)
                inp_val->content_type = engine::InputField::ContentType::IntegerNumber;
            if (type == T::box_email_input)
                inp_val->content_type = engine::InputField::ContentType::EmailAddress;
            if (type == T::box_password_input)
                inp_val->content_type = engine::InputField::ContentType::Password;
            inp_val->refresh();
        }
        if (txt_placeholder_tip)
            txt_placeholder_tip->text = lang_text("inp_tip", "Enter your data here ...");
    }
    if (type == T::box_password_input) {
        if (btn_password_visible) {
            // Out of the row at once, so the row never shows two of them.
            engine::Object& old = btn_password_visible->object();
            old.set_parent(nullptr);
            old.destroy();
        }
        btn_password_visible = create_item();
        if (btn_password_visible) {
            if (tavrik) {
                btn_password_visible->set_icon(tavrik->icon_tavrik_visible_off);
                btn_password_visible->set_color(tavrik->color_highlight);
            }
            btn_password_visible->set_act([self = engine::Ref<Tavrik_Box_Item>(this)] {
                if (self) self->on_or_off_visible_password();
            });
        }
    }
    if (type == T::box_value_dropdown) show(dropdown_val, true);
    if (type == T::box_value_slider) show(slider_val, true);
    // Touching an editing row edits its field; it no longer acts as a button.
    // A row that only shows a value stays pressable.
    if (type != T::box_value_txt) {
        if (auto* b = get_component<engine::Button>()) b->remove_all_listeners();
    }
    // A picture value is the row's icon, so nothing lies under the texts.
    rt.size_delta.y = type == T::box_value_txt && is_val_picture ? height_nomal : height_value;
}

void Tavrik_Box_Item::click() {
    if (auto act = act_click) act();
}

void Tavrik_Box_Item::set_title(std::string s_title) {
    if (txt_name) txt_name->text = std::move(s_title);
}

void Tavrik_Box_Item::set_tip(std::string s_tip) {
    if (txt_tip) txt_tip->text = std::move(s_tip);
}

void Tavrik_Box_Item::set_side_text(std::string s_text) {
    if (!txt_side) return;
    txt_side->object().set_active(!s_text.empty());
    txt_side->text = std::move(s_text);
}

void Tavrik_Box_Item::set_lang_data(std::string s_key_title, std::string s_key_tip) {
    s_lang_title = std::move(s_key_title);
    s_lang_tip = std::move(s_key_tip);
}

void Tavrik_Box_Item::load_lang_data() {
    if (!s_lang_title.empty()) {
        std::string s = lang_text(s_lang_title, "");
        if (!s.empty()) set_title(std::move(s));
    }
    if (!s_lang_tip.empty()) {
        std::string s = lang_text(s_lang_tip, "");
        if (!s.empty()) set_tip(std::move(s));
    }
}

void Tavrik_Box_Item::set_icon(engine::SpritePtr sp_icon) {
    if (!img_icon) return;
    img_icon->sprite = std::move(sp_icon);
    // An image without a picture draws as a plain block.
    img_icon->object().set_active(img_icon->sprite != nullptr);
}

void Tavrik_Box_Item::set_icon_white(engine::SpritePtr sp_icon) {
    set_icon(std::move(sp_icon));
    if (img_icon) img_icon->color = engine::Color::white();
}

void Tavrik_Box_Item::set_val_picture(bool on) {
    is_val_picture = on;
    check_type();
}

engine::Object* Tavrik_Box_Item::add_item_extension(const engine::Template& item_obj) {
    if (!item_obj || !area_all_btn_extension) return nullptr;
    engine::Object* obj = scene().instantiate(item_obj, area_all_btn_extension.get());
    if (obj) place_in_container(*obj);
    return obj;
}

Tavrik_Box_Btn_Item* Tavrik_Box_Item::create_item() {
    engine::Object* obj = add_item_extension(btn_extension_prefab);
    return obj ? obj->get_component<Tavrik_Box_Btn_Item>() : nullptr;
}

void Tavrik_Box_Item::set_type(Box_Item_Type type_set) {
    type = type_set;
    check_type();
}

void Tavrik_Box_Item::set_type(std::string_view s_type) {
    if (s_type == "1") {
        type = T::box_value_input;
    } else if (s_type == "2") {
        type = T::box_value_dropdown;
    } else if (s_type == "3") {
        type = T::box_password_input;
    } else if (s_type == "4") {
        type = T::box_number_input;
    } else if (s_type == "5") {
        type = T::box_email_input;
    }
    check_type();
}

bool Tavrik_Box_Item::set_val(const std::string& s_val) {
    if (type == T::box_value_txt) {
        if (txt_val) txt_val->text = s_val;
    } else if (is_text_field(type)) {
        if (inp_val) inp_val->set_text(s_val);
    } else if (type == T::box_value_dropdown || type == T::box_value_slider) {
        const std::optional<int> v = decimal_int(s_val);
        if (!v) return false;
        if (type == T::box_value_dropdown && dropdown_val) dropdown_val->set_value(*v);
        if (type == T::box_value_slider && slider_val)
            slider_val->set_value(static_cast<float>(*v));
    }
    return true;
}

std::string Tavrik_Box_Item::get_val() const {
    switch (type) {
        case T::box_value_txt:
            return txt_val ? txt_val->text : std::string();
        case T::box_value_input:
        case T::box_number_input:
        case T::box_email_input:
        case T::box_password_input:
            return inp_val ? inp_val->text() : std::string();
        case T::box_value_slider:
            return slider_val ? float_text(slider_val->value()) : std::string();
        case T::box_value_dropdown:
            return dropdown_val ? std::to_string(dropdown_val->value()) : std::string();
        case T::box_nomal:
            break;
    }
    return {};
}

void Tavrik_Box_Item::set_fill_color(engine::Color32 color_fill) {
    if (img_fill_bar) img_fill_bar->color = engine::to_color(color_fill);
}

void Tavrik_Box_Item::on_or_off_visible_password() {
    if (!inp_val) return;
    using CT = engine::InputField::ContentType;
    const bool hidden = inp_val->content_type == CT::Password;
    inp_val->content_type = hidden ? CT::Standard : CT::Password;
    inp_val->refresh();
    if (btn_password_visible && tavrik) {
        btn_password_visible->set_icon(hidden ? tavrik->icon_tavrik_visible_on
                                              : tavrik->icon_tavrik_visible_off);
    }
}

void Tavrik_Box_Item::set_val_dropdown(const std::vector<std::string>& list_val,
                                       const std::vector<std::string>& list_en,
                                       std::int32_t index_sel) {
    if (type != T::box_value_dropdown || !dropdown_val) return;
    dropdown_val->clear_options();
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < list_val.size(); ++i) {
        labels.push_back(lang_text(list_val[i], i < list_en.size() ? list_en[i] : list_val[i]));
    }
    dropdown_val->add_options(labels);
    dropdown_val->set_value(index_sel);
    dropdown_val->refresh_shown_value();
}

void Tavrik_Box_Item::set_available(bool available) {
    if (auto* b = get_component<engine::Button>()) b->interactable = available;
    // Its texts and icon fade with it, so it does not read as a working row.
    const float a = available ? 1.0f : 0.45f;
    if (txt_name) txt_name->color.a = a;
    if (txt_tip) txt_tip->color.a = a;
    if (img_icon) img_icon->color.a = a;
}
