#pragma once
// Animation clips written in code: a clip samples its objects at time t.
#include <functional>
#include <string>

#include "engine/engine.hpp"

namespace app::kit {

inline constexpr float kPi = 3.14159265f;

engine::AnimationClip make_clip(std::string name, float length, bool loop,
                                std::function<void(engine::Object&, float)> sample,
                                std::function<void()> on_end = {});

float ease_out_cubic(float p);
float ease_out_back(float p);

// Helpers for samples: each does nothing once its target is gone.
void set_scale(const engine::Ref<engine::Object>& o, float sx, float sy);
void set_alpha(const engine::Ref<engine::Image>& img, float a);

}  // namespace app::kit
