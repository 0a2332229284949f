#pragma once
// The camera and the photo list. Start-up reads the photo count; the camera
// window and the photo grid come later.
#include <cstdint>

#include "Tavrik.hpp"

class Tavrik_camera : public engine::Component {
  public:
    engine::Ref<Tavrik> tavrik;
    std::int32_t leng_img_photo = 0;

    void On_load();
};
