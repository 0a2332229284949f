#pragma once
// A row of labelled buttons placed among a box's items.
#include <string>

#include "Tavrik.hpp"

class Tavrik_Box_Btn_Panel : public engine::Component {
  public:
    // Carries a Tavrik_Button_Item.
    engine::Template btn_prefab;

    // A new button as the panel's last child, named `s_name`; none without a template.
    Tavrik_Button_Item* create_btn(std::string s_name);
};

// The placement every box container gives a new child: last, depth 0, unit
// scale, no rotation; the container's layout places it in the plane.
void place_in_container(engine::Object& obj);
