#pragma once
// A gamepad and its key-mapping window. For now only the part the window
// stack needs: the panel that is hidden instead of destroying the window.
#include "engine/engine.hpp"

class Tavrik_Gamepad : public engine::Component {
  public:
    engine::Ref<engine::Object> panel_gamepad;
};
