#pragma once
// Colour themes. Start-up keeps the hub and the reward handler exists; the
// colour list and the mixer come later.
#include "Tavrik.hpp"

class Tavrik_Theme : public engine::Component {
  public:
    engine::Ref<Tavrik> tavrik;

    void on_load(Tavrik& cr) { tavrik = &cr; }
    void onRewardedSuccess() {}
    void show_list_theme() {}
};
