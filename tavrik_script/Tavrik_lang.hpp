#pragma once
// Language packs and the language chooser. Start-up keeps the hub; the packs
// and the chooser come later.
#include <string>

#include "Tavrik.hpp"

class Tavrik_lang : public engine::Component {
  public:
    engine::Ref<Tavrik> tavrik;
    std::string s_lang_key = "en";
    engine::SpritePtr sp_lang_default_en;

    void On_load(Tavrik& hub) { tavrik = &hub; }
    // The current language's flag; the English one until packs exist.
    engine::SpritePtr get_sp_lang_cur() const { return sp_lang_default_en; }
    void show_list_lang() {}
    void show_list_lang(Act_text fnc_after_sel_lang) { (void)fnc_after_sel_lang; }
};
