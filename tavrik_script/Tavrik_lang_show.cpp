#include "Tavrik_lang_show.hpp"

void Tavrik_lang_show::load_lang_emp() {
    const engine::Prefs* prefs = platform().prefs;
    if (!prefs) return;
    for (std::size_t j = text_own_.size(); j < emp.size(); ++j)
        text_own_.push_back(emp[j] ? emp[j]->text : std::string());
    for (std::size_t j = 0; j < key.size() && j < emp.size(); ++j) {
        if (!emp[j]) continue;
        std::string s = prefs->get_string(key[j], "");
        if (s.empty()) s = text_own_[j];
        if (!s.empty()) emp[j]->text = std::move(s);
    }
}

void Tavrik_lang_show::load_lang_emp(engine::SpritePtr sp_lang_cur) {
    load_lang_emp();
    for (auto& img : List_img_change_icon_lang) {
        if (img) img->sprite = sp_lang_cur;
    }
}
