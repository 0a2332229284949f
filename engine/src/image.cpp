/*
 * Holds pictures as rows of four-byte RGBA pixels, wraps them as shared sprites, and converts
 * bytes to and from Base64 with libsodium. Pixel access is bounds-checked, so coordinates outside
 * the picture read as transparent and writes there are dropped. Decoding first checks the alphabet
 * and padding itself, then requires libsodium to consume the whole text.
 */
#include "engine/image.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "sodium_init.hpp"

namespace engine {
namespace {

bool in_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// libsodium 1.0.18 reads bytes of 0x80 and above as '/'; only the standard alphabet in
// groups of four, with at most two '=' closing the last group, is Base64.
bool is_base64(std::string_view text) {
    if (text.size() % 4 != 0) return false;
    std::size_t data = text.size();
    // At most two '=' are taken off the end, so "QQ==" leaves two data characters. A third '='
    // stays in the data and fails the alphabet test. Empty text passes and decodes to an empty
    // string.
    for (int i = 0; i < 2 && data > 0 && text[data - 1] == '='; ++i) --data;
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(data), in_alphabet);
}

}  // namespace

ImageRGBA::ImageRGBA(int w, int h, Color32 fill) {
    // A size that is not positive leaves the picture as its default members make it.
    if (w <= 0 || h <= 0) return;
    width = w;
    height = h;
    // Widened before multiplying, so a large picture does not overflow int.
    pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    if ((fill.r | fill.g | fill.b | fill.a) == 0) return;  // as resized
    const std::uint8_t one[4] = {fill.r, fill.g, fill.b, fill.a};
    std::memcpy(pixels.data(), one, 4);
    // The fill doubles from what is already there.
    for (std::size_t done = 4; done < pixels.size();) {
        // The copy never passes the end: for three pixels, 12 bytes, done goes 4, 8, and then only
        // the remaining 4 are copied. Source and target do not overlap, as memcpy requires.
        const std::size_t n = std::min(done, pixels.size() - done);
        std::memcpy(pixels.data() + done, pixels.data(), n);
        done += n;
    }
}

Color32 ImageRGBA::get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    // Rows are stored bottom-up, as the picture decoders write them, so y = 0 is the bottom row.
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
    // The pixels become const once shared, so holders of the same image cannot change it under
    // each other.
    sprite->image = std::make_shared<const ImageRGBA>(std::move(image));
    return sprite;
}

std::string base64_encode(std::string_view bytes) {
    detail::ensure_sodium();
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // This length counts the terminating NUL, which libsodium writes and the resize below removes.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (!is_base64(text)) return std::nullopt;
    detail::ensure_sodium();
    // Four characters give at most three bytes, so eight need 6; the 3 extra are spare room. The
    // real length comes back in len.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    // The null argument means no characters are skipped, so line breaks are not tolerated. The end
    // check refuses text that was decoded only in part.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

}  // namespace engine
