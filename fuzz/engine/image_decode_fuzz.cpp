// Any bytes: a picture within the size limits, or nothing; a small picture survives being
// written as PNG and read again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto image = engine::decode_image(bytes);
    if (!image) return 0;
    if (image->width <= 0 || image->height <= 0 || image->width > 16384 || image->height > 16384 ||
        image->pixels.size() != static_cast<std::size_t>(image->width) * image->height * 4) {
        std::abort();
    }
    if (static_cast<long long>(image->width) * image->height <= 4096) {
        auto back = engine::decode_image(engine::encode_png(*image));
        if (!back || back->pixels != image->pixels) std::abort();
    }
    return 0;
}
