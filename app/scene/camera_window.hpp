#pragma once
// The camera window (the live preview in a framed area, the shutter, the
// front/back switch, the turn and the flip, the photo library and close),
// laid out for portrait and for landscape, and the cell of the photo grid.
#include "engine/engine.hpp"

namespace app {

// The photo grid's cell: the picture with its three buttons below it.
inline constexpr engine::Vec2 kPhotoCell{184, 228};

engine::Template window_camera_template();
engine::Template item_list_img_template();

}  // namespace app
