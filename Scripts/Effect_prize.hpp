#pragma once
#include <string>

#include "Slot_Services.hpp"
#include "engine/engine.hpp"

// The floating prize of a win or a coin gift; its clip ends in stop_ani,
// so every effect removes itself.
class Effect_prize : public engine::Component, public Slot_Prize_Effect {
  public:
    // Wired by the scene.
    engine::Ref<engine::Image> img_icon;
    engine::Ref<engine::Text> txt_msg;

    void set_icon(engine::SpritePtr sp_ico) override;
    void set_msg(std::string s_txt) override;
    void stop_ani();
};
