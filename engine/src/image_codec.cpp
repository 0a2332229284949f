// Picture files: PNG and JPEG decoded by libpng and libjpeg-turbo, PNG encoded by stb.
#include <png.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cmath>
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

// Deflate codes a run of 258 bytes in 2 bits at best: no PNG inflates to more than this
// many times its compressed data.
constexpr unsigned long long kMaxInflateRatio = 1032;
// A scaled JPEG is decoded with less working memory: a progressive file still keeps every
// coefficient of its full size.
constexpr long kMaxJpegFittedMemory = 48L * 1024 * 1024;

// A picture scaled down while it decodes: every source pixel adds to the cell of the result
// it falls in; the result is each cell's average, its colours weighted by alpha. Rows arrive
// in file order (top first). Allocates only in reset(), which never throws.
class Shrink {
  public:
    bool reset(unsigned sw, unsigned sh, int ow, int oh) noexcept {
        try {
            sw_ = sw;
            sh_ = sh;
            ow_ = ow;
            oh_ = oh;
            const std::size_t cells = static_cast<std::size_t>(ow) * oh;
            sums_.assign(cells * 4, 0);
            counts_.assign(cells, 0);
            col_cell_.resize(sw);
            for (unsigned x = 0; x < sw; ++x) {
                col_cell_[x] = static_cast<unsigned>(static_cast<unsigned long long>(x) * ow / sw);
            }
            row_.assign(static_cast<std::size_t>(sw) * 4, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    std::uint8_t* row() noexcept { return row_.data(); }
    // `n` RGBA pixels of source row `y` (0 = top), at columns x0, x0 + dx, ...
    void add(const std::uint8_t* px, unsigned n, unsigned x0, unsigned dx, unsigned y) noexcept {
        if (y >= sh_) return;
        const std::size_t base =
            static_cast<std::size_t>(static_cast<unsigned long long>(y) * oh_ / sh_) * ow_;
        for (unsigned i = 0, x = x0; i < n && x < sw_; ++i, x += dx, px += 4) {
            const std::size_t cell = base + col_cell_[x];
            const std::uint64_t a = px[3];
            std::uint64_t* sum = &sums_[cell * 4];
            sum[0] += px[0] * a;
            sum[1] += px[1] * a;
            sum[2] += px[2] * a;
            sum[3] += a;
            ++counts_[cell];
        }
    }
    // The result, rows from the bottom up; nullopt when memory is short.
    std::optional<ImageRGBA> finish() const {
        ImageRGBA out;
        if (!allocate(&out, static_cast<unsigned>(ow_), static_cast<unsigned>(oh_))) {
            return std::nullopt;
        }
        for (int ty = 0; ty < oh_; ++ty) {
            std::uint8_t* dst =
                out.pixels.data() + static_cast<std::size_t>(oh_ - 1 - ty) * ow_ * 4;
            for (int tx = 0; tx < ow_; ++tx, dst += 4) {
                const std::size_t cell = static_cast<std::size_t>(ty) * ow_ + tx;
                const std::uint64_t* sum = &sums_[cell * 4];
                const std::uint64_t n = counts_[cell];
                if (n == 0 || sum[3] == 0) continue;  // transparent
                for (int c = 0; c < 3; ++c) {
                    dst[c] = static_cast<std::uint8_t>((sum[c] + sum[3] / 2) / sum[3]);
                }
                dst[3] = static_cast<std::uint8_t>((sum[3] + n / 2) / n);
            }
        }
        return out;
    }

  private:
    unsigned sw_ = 0, sh_ = 0;
    int ow_ = 0, oh_ = 0;
    std::vector<std::uint64_t> sums_;  // premultiplied red, green, blue, then alpha
    std::vector<std::uint32_t> counts_;
    std::vector<unsigned> col_cell_;
    std::vector<std::uint8_t> row_;
};

// ---- PNG ----

std::uint32_t read_be32(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

struct PngHeader {
    unsigned width = 0;
    unsigned height = 0;
};

// The size from IHDR, when the picture's data (every IDAT chunk) could hold that many
// pixels; read before libpng so that nothing is allocated for a size the file cannot fill.
std::optional<PngHeader> png_header(std::string_view bytes) {
    constexpr std::size_t kFirstChunk = 8;
    if (bytes.size() < kFirstChunk + 8 + 13 || read_be32(bytes, kFirstChunk) != 13 ||
        bytes.substr(kFirstChunk + 4, 4) != "IHDR") {
        return std::nullopt;
    }
    PngHeader h;
    h.width = read_be32(bytes, kFirstChunk + 8);
    h.height = read_be32(bytes, kFirstChunk + 12);
    const unsigned depth = static_cast<unsigned char>(bytes[kFirstChunk + 16]);
    const unsigned colour = static_cast<unsigned char>(bytes[kFirstChunk + 17]);
    unsigned channels = 0;
    switch (colour) {
        case 0:  // grey
        case 3:  // palette
            channels = 1;
            break;
        case 2:  // RGB
            channels = 3;
            break;
        case 4:  // grey and alpha
            channels = 2;
            break;
        case 6:  // RGBA
            channels = 4;
            break;
        default:
            return std::nullopt;
    }
    if (!size_allowed(h.width, h.height) || depth == 0 || depth > 16) return std::nullopt;
    unsigned long long data = 0;
    for (std::size_t at = kFirstChunk; at + 12 <= bytes.size();) {
        const unsigned long long length = read_be32(bytes, at);
        const std::string_view type = bytes.substr(at + 4, 4);
        if (type == "IDAT") data += std::min<unsigned long long>(length, bytes.size() - at - 8);
        if (type == "IEND" || length > bytes.size() - at - 12) break;
        at += 12 + static_cast<std::size_t>(length);
    }
    // Only the pixels' own bits, without the filter bytes: a bound no valid file passes.
    const unsigned long long pixel_bytes =
        (static_cast<unsigned long long>(h.width) * h.height * channels * depth + 7) / 8;
    if (pixel_bytes > (data + 1) * kMaxInflateRatio) return std::nullopt;
    return h;
}

// The simplified API keeps libpng's longjmp inside libpng.
std::optional<ImageRGBA> decode_png(std::string_view bytes) {
    if (!png_header(bytes)) return std::nullopt;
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

struct PngSource {
    const unsigned char* data;
    std::size_t size;
    std::size_t at;
};

void png_read_memory(png_structp png, png_bytep out, std::size_t n) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > src->size - src->at) png_error(png, "truncated");
    std::memcpy(out, src->data + src->at, n);
    src->at += n;
}

[[noreturn]] void png_fail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void png_warning_dropped(png_structp, png_const_charp) {}

// Row by row into `shrink`, which the header's size was given to. C style on purpose:
// libpng leaves this frame by longjmp on any error. An interlaced file's passes come as
// they are, each pixel added where it belongs.
bool decode_png_rows(PngSource* src, Shrink* shrink, unsigned width, unsigned height) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_warning_dropped);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, src, png_read_memory);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height) {
        png_error(png, "size");
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) png_error(png, "row");
    const bool adam7 = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    for (int pass = 0; pass < (adam7 ? 7 : 1); ++pass) {
        const unsigned rows = adam7 ? PNG_PASS_ROWS(height, pass) : height;
        const unsigned cols = adam7 ? PNG_PASS_COLS(width, pass) : width;
        if (rows == 0 || cols == 0) continue;
        const unsigned x0 = adam7 ? PNG_PASS_START_COL(pass) : 0;
        const unsigned dx = adam7 ? 1u << PNG_PASS_COL_SHIFT(pass) : 1;
        for (unsigned j = 0; j < rows; ++j) {
            png_read_row(png, shrink->row(), nullptr);
            shrink->add(shrink->row(), cols, x0, dx, adam7 ? PNG_ROW_FROM_PASS_ROW(j, pass) : j);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

std::optional<ImageRGBA> decode_png_fitted(std::string_view bytes, int box_w, int box_h) {
    const auto header = png_header(bytes);
    if (!header) return std::nullopt;
    const PictureSize fit = fitted_size(static_cast<int>(header->width),
                                        static_cast<int>(header->height), box_w, box_h);
    if (fit.width == static_cast<int>(header->width) &&
        fit.height == static_cast<int>(header->height)) {
        return decode_png(bytes);
    }
    Shrink shrink;
    if (!shrink.reset(header->width, header->height, fit.width, fit.height)) return std::nullopt;
    PngSource src{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    if (!decode_png_rows(&src, &shrink, header->width, header->height)) return std::nullopt;
    return shrink.finish();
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

// Whether the file's data could fill the size its header declares: every block of every
// component costs at least one bit of Huffman code (arithmetic coding, which has no such
// bound and which browsers do not decode either, is refused).
bool jpeg_data_holds(j_decompress_ptr cinfo, unsigned long size) {
    if (cinfo->arith_code) return false;
    unsigned long long fewest = ~0ULL;
    for (int c = 0; c < cinfo->num_components; ++c) {
        const jpeg_component_info& comp = cinfo->comp_info[c];
        fewest = std::min<unsigned long long>(
            fewest, static_cast<unsigned long long>(comp.width_in_blocks) * comp.height_in_blocks);
    }
    return cinfo->num_components > 0 && fewest <= 8ULL * size;
}

// C style on purpose: libjpeg leaves this frame by longjmp on any error, so nothing here may
// need a destructor; the pixels belong to the caller's `out` or `shrink`. With `shrink`, the
// picture is scaled to fit a box of box_w x box_h (libjpeg's own scaling first, down to an
// eighth, then `shrink`).
bool decode_jpeg_into(JpegState* s, const unsigned char* data, unsigned long size, ImageRGBA* out,
                      Shrink* shrink, int box_w, int box_h) {
    j_decompress_ptr cinfo = &s->cinfo;
    cinfo->err = jpeg_std_error(&s->errors.mgr);
    s->errors.mgr.error_exit = jpeg_fail;
    s->errors.mgr.emit_message = jpeg_message;
    if (setjmp(s->errors.jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = shrink ? kMaxJpegFittedMemory : kMaxJpegMemory;
    s->progress.progress_monitor = jpeg_progress;
    cinfo->progress = &s->progress;
    jpeg_mem_src(cinfo, data, size);
    jpeg_read_header(cinfo, TRUE);
    // The size comes from the header; refuse it before libjpeg or we allocate for it.
    if (!size_allowed(cinfo->image_width, cinfo->image_height) || !jpeg_data_holds(cinfo, size)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    cinfo->out_color_space = JCS_EXT_RGBA;  // grey and colour alike; CMYK files are refused
    PictureSize fit{static_cast<int>(cinfo->image_width), static_cast<int>(cinfo->image_height)};
    if (shrink) {
        fit = fitted_size(fit.width, fit.height, box_w, box_h);
        cinfo->scale_num = 1;
        cinfo->scale_denom = 1;
        for (unsigned d = 8; d > 1; d /= 2) {
            if ((cinfo->image_width + d - 1) / d >= static_cast<unsigned>(fit.width) &&
                (cinfo->image_height + d - 1) / d >= static_cast<unsigned>(fit.height)) {
                cinfo->scale_denom = d;
                break;
            }
        }
    }
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 4) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    const unsigned ow = cinfo->output_width, oh = cinfo->output_height;
    const std::size_t row = static_cast<std::size_t>(ow) * 4;
    std::uint8_t* pixels = nullptr;
    if (shrink) {
        fit.width = std::min(fit.width, static_cast<int>(ow));
        fit.height = std::min(fit.height, static_cast<int>(oh));
        if (!shrink->reset(ow, oh, fit.width, fit.height)) {
            jpeg_destroy_decompress(cinfo);
            return false;
        }
    } else {
        pixels = allocate(out, ow, oh);
        if (!pixels) {
            jpeg_destroy_decompress(cinfo);
            return false;
        }
    }
    while (cinfo->output_scanline < oh) {
        // Files run top-down; our rows bottom-up.
        const unsigned y = cinfo->output_scanline;
        JSAMPROW dst = shrink ? shrink->row() : pixels + (oh - 1 - y) * row;
        if (jpeg_read_scanlines(cinfo, &dst, 1) != 1) {
            jpeg_destroy_decompress(cinfo);
            return false;
        }
        if (shrink) shrink->add(dst, ow, 0, 1, y);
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
                          static_cast<unsigned long>(bytes.size()), &image, nullptr, 0, 0)) {
        return std::nullopt;
    }
    return image;
}

std::optional<ImageRGBA> decode_jpeg_fitted(std::string_view bytes, int box_w, int box_h) {
    if (bytes.size() > ULONG_MAX) return std::nullopt;
    JpegState state;
    std::memset(&state, 0, sizeof state);
    Shrink shrink;
    if (!decode_jpeg_into(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<unsigned long>(bytes.size()), nullptr, &shrink, box_w,
                          box_h)) {
        return std::nullopt;
    }
    return shrink.finish();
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

namespace {
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kJpegStart("\xff\xd8", 2);
}  // namespace

std::optional<ImageRGBA> decode_image(std::string_view bytes) {
    if (bytes.starts_with(kPngSignature)) return decode_png(bytes);
    if (bytes.starts_with(kJpegStart)) return decode_jpeg(bytes);
    return std::nullopt;
}

PictureSize fitted_size(int width, int height, int box_width, int box_height) {
    if (width <= 0 || height <= 0 || box_width <= 0 || box_height <= 0) return {width, height};
    const double w = width, h = height, bw = box_width, bh = box_height;
    double s = std::max(bw / w, bh / h);        // just covers the box
    s = std::min({s, 4 * bw / w, 4 * bh / h});  // no side beyond four times the box
    if (s >= 1) return {width, height};
    return {std::clamp(static_cast<int>(std::lround(w * s)), 1, width),
            std::clamp(static_cast<int>(std::lround(h * s)), 1, height)};
}

std::optional<ImageRGBA> decode_image_fitted(std::string_view bytes, int box_width,
                                             int box_height) {
    if (bytes.starts_with(kPngSignature)) return decode_png_fitted(bytes, box_width, box_height);
    if (bytes.starts_with(kJpegStart)) return decode_jpeg_fitted(bytes, box_width, box_height);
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
