// Picture files: PNG and JPEG decoded by libpng and libjpeg-turbo, PNG encoded by stb.
#include <png.h>
#include <stb/stb_image_write.h>

#include <climits>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <new>

#include <jpeglib.h>

#include "engine/image.hpp"

namespace engine {
namespace {

// Beyond these a picture is a mistake or an attack, not an asset (128 MiB of RGBA).
constexpr long long kMaxPixels = 32LL * 1024 * 1024;
constexpr unsigned kMaxSide = 16384;
// libjpeg's own working memory (a progressive file keeps every coefficient of the picture).
constexpr long kMaxJpegMemory = 256L * 1024 * 1024;
// A valid progression needs a few dozen scans; thousands of them only burn time.
constexpr int kMaxJpegScans = 500;

bool size_allowed(unsigned long long w, unsigned long long h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide &&
           w * h <= static_cast<unsigned long long>(kMaxPixels);
}

// Room for a picture of w x h; nullptr when memory is short. Kept out of the JPEG decoder's
// frame, which libjpeg may leave by longjmp.
std::uint8_t* allocate(ImageRGBA* image, unsigned w, unsigned h) noexcept {
    try {
        image->pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    image->width = static_cast<int>(w);
    image->height = static_cast<int>(h);
    return image->pixels.data();
}

// ---- PNG ----

// The simplified API keeps libpng's longjmp inside libpng.
std::optional<ImageRGBA> decode_png(std::string_view bytes) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        png_image_free(&png);
        return std::nullopt;
    }
    // The size comes from the header; refuse it before anything is allocated for it.
    if (!size_allowed(png.width, png.height)) {
        png_image_free(&png);
        return std::nullopt;
    }
    png.format = PNG_FORMAT_RGBA;
    ImageRGBA image;
    if (!allocate(&image, png.width, png.height)) {
        png_image_free(&png);
        return std::nullopt;
    }
    // A negative stride writes the bottom row first: our layout.
    const auto stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), stride, nullptr)) {
        png_image_free(&png);  // finish_read frees on failure too; again is harmless
        return std::nullopt;
    }
    return image;
}

// ---- JPEG ----

struct JpegErrors {
    jpeg_error_mgr mgr;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
};

// Everything libjpeg changes, kept outside the frame that calls setjmp so it is still sound
// after the longjmp back.
struct JpegState {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    jpeg_progress_mgr progress;
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// A warning means corrupt data that libjpeg would paper over (a grey rest of the picture);
// refuse it. Trace messages (level > 0) are dropped.
void jpeg_message(j_common_ptr cinfo, int level) {
    if (level < 0) jpeg_fail(cinfo);
}

void jpeg_progress(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
        jpeg_fail(cinfo);
    }
}

// C style on purpose: libjpeg leaves this frame by longjmp on any error, so nothing here may
// need a destructor; the pixels belong to the caller's `out`.
bool decode_jpeg_into(JpegState* s, const unsigned char* data, unsigned long size, ImageRGBA* out) {
    j_decompress_ptr cinfo = &s->cinfo;
    cinfo->err = jpeg_std_error(&s->errors.mgr);
    s->errors.mgr.error_exit = jpeg_fail;
    s->errors.mgr.emit_message = jpeg_message;
    if (setjmp(s->errors.jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kMaxJpegMemory;
    s->progress.progress_monitor = jpeg_progress;
    cinfo->progress = &s->progress;
    jpeg_mem_src(cinfo, data, size);
    jpeg_read_header(cinfo, TRUE);
    // The size comes from the header; refuse it before libjpeg or we allocate for it.
    if (!size_allowed(cinfo->image_width, cinfo->image_height)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    cinfo->out_color_space = JCS_EXT_RGBA;  // grey and colour alike; CMYK files are refused
    jpeg_start_decompress(cinfo);
    std::uint8_t* pixels = allocate(out, cinfo->output_width, cinfo->output_height);
    if (!pixels || cinfo->output_components != 4) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    const std::size_t row = static_cast<std::size_t>(cinfo->output_width) * 4;
    while (cinfo->output_scanline < cinfo->output_height) {
        // Files run top-down; our rows bottom-up.
        JSAMPROW dst = pixels + (cinfo->output_height - 1 - cinfo->output_scanline) * row;
        if (jpeg_read_scanlines(cinfo, &dst, 1) != 1) {
            jpeg_destroy_decompress(cinfo);
            return false;
        }
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

std::optional<ImageRGBA> decode_jpeg(std::string_view bytes) {
    if (bytes.size() > ULONG_MAX) return std::nullopt;
    JpegState state;
    std::memset(&state, 0, sizeof state);
    ImageRGBA image;
    if (!decode_jpeg_into(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<unsigned long>(bytes.size()), &image)) {
        return std::nullopt;
    }
    return image;
}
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

std::optional<ImageRGBA> decode_image(std::string_view bytes) {
    static constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.starts_with(kPngSignature)) return decode_png(bytes);
    if (bytes.starts_with("\xff\xd8")) return decode_jpeg(bytes);  // start of image
    return std::nullopt;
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

}  // namespace engine
