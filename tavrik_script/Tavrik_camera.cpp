#include "Tavrik_camera.hpp"

void Tavrik_camera::On_load() {
    if (const engine::Prefs* prefs = platform().prefs) {
        leng_img_photo = prefs->get_int("leng_img_photo", 0);
    }
}
