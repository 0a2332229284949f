#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.hpp"

namespace engine {

// RGBA8 image in memory, rows stored from the bottom row up.
struct ImageRGBA {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4

    ImageRGBA() = default;
    ImageRGBA(int w, int h, Color32 fill = {0, 0, 0, 0});
    bool empty() const { return width <= 0 || height <= 0; }
    // (x, y) with y = 0 the bottom row.
    Color32 get(int x, int y) const;
    void set(int x, int y, Color32 c);
};

// A picture made from an image; what an Image widget shows.
struct Sprite {
    std::string name;
    std::shared_ptr<const ImageRGBA> image;
    // Without an image: a pictograph (or any text) the front-end draws from
    // its fonts, in colour where the font has colour.
    std::string emoji;
};
using SpritePtr = std::shared_ptr<const Sprite>;

SpritePtr make_sprite(std::string name, ImageRGBA image);
SpritePtr make_emoji_sprite(std::string name, std::string emoji);

// PNG or JPEG bytes to an image (libpng, libjpeg-turbo); nullopt for anything undecodable,
// damaged (a JPEG whose data libjpeg would patch up included) or over 16384 pixels a side or
// 32 Mi pixels in all.
// A PNG or JPEG whose header declares more pixels than its compressed data could hold is
// refused before anything is allocated for them.
std::optional<ImageRGBA> decode_image(std::string_view bytes);
// The size a picture is kept at when it is drawn in a box of `box_width` x `box_height`
// pixels: scaled down with its aspect kept until it just covers the box (it may be cropped
// or fitted when drawn), and never to more than four times the box on either side; never
// scaled up. Both sides are at least 1.
struct PictureSize {
    int width = 0;
    int height = 0;
};
PictureSize fitted_size(int width, int height, int box_width, int box_height);
// As decode_image, scaled down to fitted_size() while it decodes (area average, alpha
// weighted): a large picture never needs its full-size pixels in memory at once.
std::optional<ImageRGBA> decode_image_fitted(std::string_view bytes, int box_width, int box_height);
// PNG bytes of an image; empty on failure.
std::string encode_png(const ImageRGBA& image);

std::string base64_encode(std::string_view bytes);
// nullopt when `text` is not valid Base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace engine
