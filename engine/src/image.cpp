#include "engine/image.hpp"

#include <sodium.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <climits>
#include <cstring>

#include "sodium_init.hpp"

namespace engine {
namespace {

// Beyond this a picture is a mistake or an attack, not an asset (128 MiB of RGBA).
constexpr long long kMaxPixels = 32LL * 1024 * 1024;

// Copies rows in reverse order: between our bottom-up layout and the top-down one of files.
void flip_rows(const std::uint8_t* src, std::uint8_t* dst, int width, int height) {
    std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        std::memcpy(dst + static_cast<std::size_t>(height - 1 - y) * row,
                    src + static_cast<std::size_t>(y) * row, row);
    }
}

void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
}

}  // namespace

ImageRGBA::ImageRGBA(int w, int h, Color32 fill) {
    if (w <= 0 || h <= 0) return;
    width = w;
    height = h;
    pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = fill.r;
        pixels[i + 1] = fill.g;
        pixels[i + 2] = fill.b;
        pixels[i + 3] = fill.a;
    }
}

Color32 ImageRGBA::get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void ImageRGBA::set(int x, int y, Color32 c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

SpritePtr make_sprite(std::string name, ImageRGBA image) {
    auto sprite = std::make_shared<Sprite>();
    sprite->name = std::move(name);
    sprite->image = std::make_shared<const ImageRGBA>(std::move(image));
    return sprite;
}

std::optional<ImageRGBA> decode_image(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int len = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    // Check the size from the header before stb allocates for it.
    if (!stbi_info_from_memory(data, len, &w, &h, &channels)) return std::nullopt;
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxPixels) return std::nullopt;
    stbi_uc* decoded = stbi_load_from_memory(data, len, &w, &h, &channels, 4);
    if (!decoded) return std::nullopt;
    ImageRGBA image;
    image.width = w;
    image.height = h;
    image.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    flip_rows(decoded, image.pixels.data(), w, h);
    stbi_image_free(decoded);
    return image;
}

std::string encode_png(const ImageRGBA& image) {
    if (image.empty() ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4 ||
        static_cast<long long>(image.width) * 4 > INT_MAX) {
        return {};
    }
    std::vector<std::uint8_t> top_down(image.pixels.size());
    flip_rows(image.pixels.data(), top_down.data(), image.width, image.height);
    std::string out;
    if (!stbi_write_png_to_func(append_bytes, &out, image.width, image.height, 4, top_down.data(),
                                image.width * 4)) {
        return {};
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    detail::ensure_sodium();
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    detail::ensure_sodium();
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

}  // namespace engine
