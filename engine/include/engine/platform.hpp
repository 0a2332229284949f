#pragma once
#include "engine/ads.hpp"
#include "engine/audio.hpp"
#include "engine/camera.hpp"
#include "engine/console.hpp"
#include "engine/device.hpp"
#include "engine/http.hpp"
#include "engine/image.hpp"
#include "engine/input.hpp"
#include "engine/location.hpp"
#include "engine/pictures.hpp"
#include "engine/prefs.hpp"
#include "engine/worker.hpp"

namespace engine {

// Every platform service the scene reaches. Non-owning.
struct Platform {
    Prefs* prefs = nullptr;
    Input* input = nullptr;
    Device* device = nullptr;
    Http* http = nullptr;
    Audio* audio = nullptr;
    Console* console = nullptr;
    AdNetwork* ads = nullptr;
    Location* location = nullptr;
    Camera* camera = nullptr;
    // Without a decoder, downloaded pictures decode in the frame that receives them; without
    // a cache, every stored picture is decoded each time it is read.
    PictureDecoder* picture_decoder = nullptr;
    PictureCache* picture_cache = nullptr;
    // Without a worker, work that may take longer than a frame runs in the frame.
    Worker* worker = nullptr;
};

}  // namespace engine
