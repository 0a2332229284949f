/*
 * Makes PNG files of a chosen size in memory, with a red left half and a blue right half, fully
 * opaque. Every row is the same, so one row buffer serves the whole picture however tall it is.
 */
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <vector>

#include "engine/testing_pictures.hpp"

namespace engine {
namespace {

// libpng delivers the encoded bytes in pieces; the io pointer is the output string given to
// png_set_write_fn.
void append(png_structp png, png_bytep data, std::size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

void flush(png_structp) {}

// C style: libpng leaves by longjmp on an error; the row belongs to the caller.
bool write_png(std::string* out, std::uint8_t* row, int width, int height, bool interlaced) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // A later libpng error jumps back here with a nonzero result, so this branch frees the structs
    // for both kinds of failure.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, out, append, flush);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Adam7 takes seven passes, and each must be offered every row; libpng picks the pixels it
    // needs.
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string make_large_png(int width, int height, bool interlaced) {
    if (width <= 0 || height <= 0) return {};
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    for (int x = 0; x < width; ++x) {
        std::uint8_t* p = &row[static_cast<std::size_t>(x) * 4];
        // With an odd width the middle column is blue: for width 5, x 0 and 1 are red and 2 to 4
        // blue. Green stays at the vector's initial 0.
        const bool left = x < width / 2;
        p[0] = left ? 255 : 0;
        p[2] = left ? 0 : 255;
        p[3] = 255;
    }
    std::string out;
    // Output written before an error is dropped, so failure gives an empty string.
    if (!write_png(&out, row.data(), width, height, interlaced)) return {};
    return out;
}

}  // namespace engine
