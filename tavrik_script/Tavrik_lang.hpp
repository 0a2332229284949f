#pragma once
// Language packs and the language chooser. Start-up keeps the hub; the packs
// and the chooser come later.
#include "Tavrik.hpp"

class Tavrik_lang : public engine::Component {
  public:
    engine::Ref<Tavrik> tavrik;

    void On_load(Tavrik& hub) { tavrik = &hub; }
    void show_list_lang() {}
    void show_list_lang(Act_text fnc_after_sel_lang) { (void)fnc_after_sel_lang; }
};
