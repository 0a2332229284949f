#include <gtest/gtest.h>
#include <png.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "engine/image.hpp"

using namespace engine;

namespace {

void append(void* ctx, void* data, int size) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size);
}

// Every pixel different, alpha included, so any shuffle or channel mix-up shows.
ImageRGBA pattern(int w, int h) {
    ImageRGBA img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            img.set(x, y,
                    {static_cast<std::uint8_t>(x * 37), static_cast<std::uint8_t>(y * 53),
                     static_cast<std::uint8_t>(x * y + 7), static_cast<std::uint8_t>(255 - x - y)});
        }
    }
    return img;
}

TEST(Image, GetAndSetStayInBounds) {
    ImageRGBA img(3, 2, {1, 2, 3, 4});
    EXPECT_EQ(img.pixels.size(), 24u);
    EXPECT_EQ(img.get(2, 1), (Color32{1, 2, 3, 4}));
    img.set(0, 1, {9, 9, 9, 9});
    EXPECT_EQ(img.pixels[12], 9);  // row 1 starts after one row of 3 pixels
    for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}}) {
        img.set(x, y, {7, 7, 7, 7});
        EXPECT_EQ(img.get(x, y), (Color32{0, 0, 0, 0}));
    }
    for (std::size_t i = 0; i < img.pixels.size(); ++i) EXPECT_NE(img.pixels[i], 7) << i;
    EXPECT_TRUE(ImageRGBA(0, 5).empty());
    EXPECT_TRUE(ImageRGBA(-2, 5).pixels.empty());
}

TEST(Png, RoundTripsPixelForPixel) {
    for (auto [w, h] : {std::pair{1, 1}, {7, 5}, {64, 3}, {3, 64}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ImageRGBA img = pattern(w, h);
        std::string png = encode_png(img);
        ASSERT_FALSE(png.empty());
        auto back = decode_image(png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, w);
        EXPECT_EQ(back->height, h);
        EXPECT_EQ(back->pixels, img.pixels);
    }
    EXPECT_EQ(encode_png(ImageRGBA()), "");
}

TEST(Png, BottomRowInMemoryIsTheLastRowOfTheFile) {
    ImageRGBA img(2, 3, {0, 0, 255, 255});
    img.set(0, 0, {255, 0, 0, 255});  // bottom left
    img.set(1, 2, {0, 255, 0, 255});  // top right
    std::string png = encode_png(img);

    // Read back top-down, as the file stores it.
    png_image file;
    std::memset(&file, 0, sizeof file);
    file.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&file, png.data(), png.size()));
    file.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rows(PNG_IMAGE_SIZE(file));
    ASSERT_TRUE(png_image_finish_read(&file, nullptr, rows.data(), 0, nullptr));
    const int w = static_cast<int>(file.width);
    auto at = [&](int x, int row) { return &rows[(row * w + x) * 4]; };
    EXPECT_EQ(at(0, 2)[0], 255);  // last file row, first pixel: red
    EXPECT_EQ(at(1, 0)[1], 255);  // first file row, last pixel: green
    EXPECT_EQ(at(0, 0)[2], 255);

    // And a file made top-down by someone else comes in bottom-up.
    unsigned char top_down[2 * 2 * 4] = {10, 0, 0, 255, 10, 0, 0, 255,
                                         20, 0, 0, 255, 20, 0, 0, 255};
    std::string other;
    ASSERT_TRUE(stbi_write_png_to_func(append, &other, 2, 2, 4, top_down, 8));
    auto img2 = decode_image(other);
    ASSERT_TRUE(img2);
    EXPECT_EQ(img2->get(0, 0).r, 20);
    EXPECT_EQ(img2->get(0, 1).r, 10);
}

// A JPEG made by libjpeg itself: grey or colour, baseline or progressive. Top row bright,
// bottom row dark, so the row order shows.
std::string libjpeg_file(int w, int h, int components, bool progressive) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w * components));
    while (c.next_scanline < c.image_height) {
        std::fill(row.begin(), row.end(), c.next_scanline < c.image_height / 2 ? 230 : 20);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char*>(mem), size);
    std::free(mem);
    return out;
}

// The start of the marker segment `marker` (0xC0 for the frame header, 0xC4 for a table).
std::size_t find_marker(const std::string& jpg, unsigned char marker) {
    for (std::size_t i = 2; i + 1 < jpg.size(); ++i) {
        if (static_cast<unsigned char>(jpg[i]) == 0xFF &&
            static_cast<unsigned char>(jpg[i + 1]) == marker) {
            return i;
        }
    }
    return std::string::npos;
}

// A Huffman table whose code counts add up to more than the 256 symbols a table can hold:
// the input that made the old decoder write past its table.
std::string with_overfull_huffman_table(const std::string& jpg) {
    std::string table(1, '\0');        // DC table 0
    table += std::string(16, '\x11');  // 16 lengths of 17 codes each: 272 codes
    for (int i = 0; i < 272; ++i) table += static_cast<char>(i);
    const std::size_t len = table.size() + 2;
    std::string segment = "\xff\xc4";
    segment += static_cast<char>(len >> 8);
    segment += static_cast<char>(len & 0xFF);
    const std::size_t at = find_marker(jpg, 0xC4);
    return jpg.substr(0, at) + segment + table + jpg.substr(at);
}

// The frame header rewritten to claim w x h.
std::string with_frame_size(std::string jpg, unsigned w, unsigned h) {
    std::size_t sof = find_marker(jpg, 0xC0);
    if (sof == std::string::npos) sof = find_marker(jpg, 0xC2);
    jpg[sof + 5] = static_cast<char>(h >> 8);
    jpg[sof + 6] = static_cast<char>(h & 0xFF);
    jpg[sof + 7] = static_cast<char>(w >> 8);
    jpg[sof + 8] = static_cast<char>(w & 0xFF);
    return jpg;
}

TEST(Jpeg, GreyAndProgressiveFilesDecodeBottomRowFirst) {
    for (int components : {1, 3}) {
        for (bool progressive : {false, true}) {
            SCOPED_TRACE(std::to_string(components) + (progressive ? " progressive" : ""));
            auto img = decode_image(libjpeg_file(24, 16, components, progressive));
            ASSERT_TRUE(img);
            EXPECT_EQ(img->width, 24);
            EXPECT_EQ(img->height, 16);
            Color32 bottom = img->get(3, 1), top = img->get(3, 14);
            EXPECT_LT(bottom.r, 60);
            EXPECT_GT(top.r, 190);
            EXPECT_NEAR(top.r, top.b, 8);  // grey stays grey
            EXPECT_EQ(bottom.a, 255);
        }
    }
}

TEST(Jpeg, DecodesToOpaqueRgba) {
    // Left half red, right half blue, 16x8; JPEG is lossy, so colours are near, not exact.
    std::vector<unsigned char> rgb(16 * 8 * 3);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            unsigned char* p = &rgb[(y * 16 + x) * 3];
            p[0] = x < 8 ? 255 : 0;
            p[2] = x < 8 ? 0 : 255;
        }
    }
    std::string jpg;
    ASSERT_TRUE(stbi_write_jpg_to_func(append, &jpg, 16, 8, 3, rgb.data(), 95));
    auto img = decode_image(jpg);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 16);
    EXPECT_EQ(img->height, 8);
    Color32 left = img->get(1, 4), right = img->get(14, 4);
    EXPECT_GT(left.r, 200);
    EXPECT_LT(left.b, 60);
    EXPECT_GT(right.b, 200);
    EXPECT_LT(right.r, 60);
    EXPECT_EQ(left.a, 255);
}

// A PNG header claiming the given size, with no pixel data behind it.
std::string png_header(std::uint32_t w, std::uint32_t h) {
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t v : {w, h}) {
        for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift);
    }
    s += std::string("\x08\x06\0\0\0", 5);  // 8 bit RGBA
    s += std::string("\0\0\0\0", 4);        // CRC
    return s;
}

TEST(Image, UndecodableBytesGiveNothing) {
    std::string png = encode_png(pattern(8, 8));
    const std::string jpg = libjpeg_file(32, 16, 3, false);
    ASSERT_TRUE(decode_image(jpg));  // sound before the damage below
    std::string bmp;
    ImageRGBA small = pattern(2, 2);
    stbi_write_bmp_to_func(append, &bmp, 2, 2, 4, small.pixels.data());
    // A well-formed PNG wider than anything the engine accepts.
    std::vector<unsigned char> strip(16385 * 4, 200);
    std::string too_wide;
    ASSERT_TRUE(stbi_write_png_to_func(append, &too_wide, 16385, 1, 4, strip.data(), 16385 * 4));
    std::string random(512, '\0');
    std::srand(1);
    for (auto& c : random) c = static_cast<char>(std::rand());

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"text", "definitely not a picture"},
        {"random bytes", random},
        {"truncated png", png.substr(0, png.size() / 2)},
        {"png signature only", png.substr(0, 8)},
        {"absurd size", png_header(1u << 20, 1u << 20)},
        {"wide and flat", png_header(1u << 30, 1)},
        {"wider than 16384", too_wide},
        {"zero size", png_header(0, 0)},
        {"bmp, not one of ours", bmp},
        {"jpeg with an overfull huffman table", with_overfull_huffman_table(jpg)},
        {"progressive jpeg with an overfull huffman table",
         with_overfull_huffman_table(libjpeg_file(32, 16, 3, true))},
        {"jpeg cut inside its picture data",
         jpg.substr(0, (find_marker(jpg, 0xDA) + jpg.size()) / 2)},
        {"jpeg start of image only", jpg.substr(0, 2)},
        {"jpeg claiming 60000 x 60000", with_frame_size(jpg, 60000, 60000)},
        {"jpeg wider than 16384", with_frame_size(jpg, 16385, 16)},
        {"jpeg of zero height", with_frame_size(jpg, 32, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(decode_image(c.bytes)) << c.what;
    }
}

TEST(Sprite, HoldsItsImage) {
    auto s = make_sprite("reel", ImageRGBA(4, 4, {1, 2, 3, 255}));
    EXPECT_EQ(s->name, "reel");
    ASSERT_TRUE(s->image);
    EXPECT_EQ(s->image->get(3, 3), (Color32{1, 2, 3, 255}));
}

TEST(Base64, RoundTripsAndKnownVectors) {
    // RFC 4648 test vectors.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(plain), encoded);
        EXPECT_EQ(base64_decode(encoded), std::optional<std::string>(plain));
    }
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (std::size_t n = 0; n <= all.size(); n += 37) {
        EXPECT_EQ(base64_decode(base64_encode(all.substr(0, n))), all.substr(0, n)) << n;
    }
    EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");  // the original alphabet, not URL-safe
}

TEST(Base64, RefusesInvalidText) {
    const char* invalid[] = {
        "Zm9v!",       // not in the alphabet
        "Zm9vYg",      // missing padding
        "Zm9vYg=",     // short padding
        "Zm9v YmFy",   // space inside
        "Zm9vYmFy\n",  // trailing newline
        "-_8=",        // URL-safe alphabet
        "====",
        "Zg==Zg==",  // data after padding
        "Z",
        "Zm9v\x80\x80\x80\x80",  // bytes of 0x80 and above are no letters
        "\xff\xff\xff\xff",
        "Zm9vYm\xc3\xa9",  // UTF-8 text
        "Zg=\xff",
        "Zm9vY===",  // three padding signs
        "A===",
    };
    for (const char* text : invalid) EXPECT_FALSE(base64_decode(text)) << text;
}

// A picture's Base64 text with its '/' signs swapped for bytes of 0x80 and above is not
// Base64, and gives no picture.
TEST(Base64, TextThatIsNotBase64GivesNoPicture) {
    std::string text = base64_encode(encode_png(pattern(16, 16)));
    ASSERT_TRUE(decode_image(*base64_decode(text)));
    ASSERT_NE(text.find('/'), std::string::npos);
    for (char high : {'\x80', '\xbf', '\xff'}) {
        std::string altered = text;
        std::replace(altered.begin(), altered.end(), '/', high);
        auto bytes = base64_decode(altered);
        EXPECT_FALSE(bytes) << static_cast<int>(static_cast<unsigned char>(high));
        EXPECT_FALSE(bytes && decode_image(*bytes));
    }
}

}  // namespace
