#pragma once
// Fixed labels of a window that follow the language: label j shows the
// stored text under key j.
#include <string>
#include <vector>

#include "engine/engine.hpp"

class Tavrik_lang_show : public engine::Component {
  public:
    std::vector<std::string> key;
    std::vector<engine::Ref<engine::Text>> emp;
    std::vector<engine::Ref<engine::Image>> List_img_change_icon_lang;

    // Labels without a stored text show their own text, the one they had
    // when first loaded (their English words).
    void load_lang_emp();
    void load_lang_emp(engine::SpritePtr sp_lang_cur);

  private:
    // Kept at the first load: once every stored setting is erased, the
    // labels read English again instead of the language loaded before.
    std::vector<std::string> text_own_;
};
