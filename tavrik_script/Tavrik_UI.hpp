#pragma once
// The component every framework window carries: its place on the hub's
// window stack, what takes the main colour, and its navigable buttons.
#include <cstdint>
#include <vector>

#include "engine/engine.hpp"

class Tavrik_UI : public engine::Component {
  public:
    std::int32_t index_window = 0;
    bool is_not_destroy = false;
    // Stays over the windows opened after it, so what it shows is seen.
    bool is_keep_on_top = false;
    std::vector<engine::Ref<engine::Image>> emp_theme;
    std::vector<engine::Ref<engine::Text>> emp_theme_txt;
    std::vector<engine::Ref<engine::Object>> area_btns;
    std::vector<engine::Ref<engine::Object>> obj_gamepad;
    engine::Ref<engine::ScrollRect> scrollRect;

    // The children of each container of `area_btns` in order, then `obj_gamepad`.
    std::vector<engine::Ref<engine::Object>> get_list_btn() const;
    void set_theme(engine::Color32 color);
    void close();
};
