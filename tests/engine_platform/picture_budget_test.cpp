// Pictures a server may send: refused when their header lies about their size, scaled to the
// box they are drawn in while they decode, decoded on a worker, kept within one budget.
// Its own program: it counts the largest allocation of a decode by replacing operator new.
// The replacement below pairs malloc with free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "engine/image.hpp"
#include "engine/pictures.hpp"
#include "engine/testing_pictures.hpp"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_largest{0};

void note(std::size_t n) {
    if (!g_counting.load(std::memory_order_relaxed)) return;
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
}

}  // namespace

void* operator new(std::size_t n) {
    note(n);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace engine;

namespace {

// The largest single allocation while `fn` runs.
template <class Fn>
std::size_t largest_allocation(Fn&& fn) {
    g_largest = 0;
    g_counting = true;
    fn();
    g_counting = false;
    return g_largest;
}

void append(void* ctx, void* data, int size) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size);
}

std::string small_jpeg(int w, int h) {
    ImageRGBA img(w, h, {200, 40, 40, 255});
    std::string out;
    stbi_write_jpg_to_func(append, &out, w, h, 4, img.pixels.data(), 90);
    return out;
}

// The JPEG with the size in its start-of-frame header replaced.
std::string jpeg_declaring(std::string jpeg, unsigned w, unsigned h) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const auto m = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xff && (m == 0xc0 || m == 0xc2)) {
            jpeg[i + 5] = static_cast<char>(h >> 8);
            jpeg[i + 6] = static_cast<char>(h & 0xff);
            jpeg[i + 7] = static_cast<char>(w >> 8);
            jpeg[i + 8] = static_cast<char>(w & 0xff);
            return jpeg;
        }
    }
    return {};
}

// The PNG with the size in its IHDR replaced (its CRC is not fixed: libpng only warns of an
// ancillary chunk's CRC, and IHDR's is checked after the size has been read).
std::string png_declaring(std::string png, unsigned w, unsigned h) {
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>((w >> (24 - 8 * i)) & 0xff);
        png[20 + i] = static_cast<char>((h >> (24 - 8 * i)) & 0xff);
    }
    return png;
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

struct LyingCase {
    const char* name;
    std::string bytes;
};

TEST(PictureHeaders, ASizeTheDataCannotHoldIsRefusedBeforeItsPixelsAreAllocated) {
    const std::string png = make_large_png(64, 64);
    const std::string jpeg = small_jpeg(64, 64);
    const LyingCase cases[] = {
        {"png 16384 x 2048", png_declaring(png, 16384, 2048)},
        {"png 4096 x 4096", png_declaring(png, 4096, 4096)},
        {"jpeg 16384 x 2048", jpeg_declaring(jpeg, 16384, 2048)},
        {"jpeg 5000 x 5000", jpeg_declaring(jpeg, 5000, 5000)},
    };
    for (const LyingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        for (bool fitted : {false, true}) {
            std::optional<ImageRGBA> out;
            const std::size_t largest = largest_allocation([&] {
                out = fitted ? decode_image_fitted(c.bytes, 100, 100) : decode_image(c.bytes);
            });
            EXPECT_FALSE(out.has_value());
            EXPECT_LT(largest, kMiB) << (fitted ? "fitted" : "full size");
        }
    }
}

TEST(PictureHeaders, PicturesAsSmallAsTheirCompressionAllowsStillDecode) {
    // A flat picture deflates near the limit of the format; it is no lie.
    const std::string flat = make_large_png(4096, 4096);
    ASSERT_LT(flat.size(), 200u * 1024);
    const auto img = decode_image(flat);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->width, 4096);
    EXPECT_EQ(img->get(0, 0), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(img->get(4095, 4095), (Color32{0, 0, 255, 255}));
    const auto jpeg = decode_image(small_jpeg(640, 480));
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->width, 640);
}

struct FitCase {
    int w, h, box_w, box_h;
    PictureSize want;
};

TEST(PictureFit, CoversTheBoxKeepsTheAspectAndNeverGrows) {
    const FitCase cases[] = {
        {1000, 1000, 100, 100, {100, 100}},
        {16384, 2048, 100, 100, {400, 50}},  // four times the box at most
        {2048, 1024, 100, 100, {200, 100}},  // covers: the short side fills the box
        {1024, 2048, 100, 100, {100, 200}},
        {80, 60, 100, 100, {80, 60}},  // small pictures stay
        {300, 200, 0, 100, {300, 200}},
        {16384, 1, 100, 100, {400, 1}},
    };
    for (const FitCase& c : cases) {
        const PictureSize got = fitted_size(c.w, c.h, c.box_w, c.box_h);
        EXPECT_EQ(got.width, c.want.width) << c.w << "x" << c.h;
        EXPECT_EQ(got.height, c.want.height) << c.w << "x" << c.h;
    }
}

TEST(PictureFit, AHugeAvatarDecodesSmallWithoutItsFullSizeInMemory) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        const std::string png = make_large_png(16384, 2048, interlaced);
        ASSERT_FALSE(png.empty());
        std::optional<ImageRGBA> img;
        const std::size_t largest =
            largest_allocation([&] { img = decode_image_fitted(png, 100, 100); });
        ASSERT_TRUE(img.has_value());
        EXPECT_EQ(img->width, 400);
        EXPECT_EQ(img->height, 50);
        // Full size is 128 MiB.
        EXPECT_LT(largest, 4 * kMiB);
        EXPECT_EQ(img->get(0, 0), (Color32{255, 0, 0, 255}));
        EXPECT_EQ(img->get(199, 49), (Color32{255, 0, 0, 255}));
        EXPECT_EQ(img->get(200, 0), (Color32{0, 0, 255, 255}));
        EXPECT_EQ(img->get(399, 49), (Color32{0, 0, 255, 255}));
    }
}

TEST(PictureFit, JpegScalesDownToo) {
    const auto img = decode_image_fitted(small_jpeg(1600, 800), 100, 100);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->width, 200);
    EXPECT_EQ(img->height, 100);
    const Color32 c = img->get(100, 50);
    EXPECT_NEAR(c.r, 200, 6);
    EXPECT_NEAR(c.g, 40, 6);
    EXPECT_EQ(c.a, 255);
}

TEST(PictureFit, AveragesWeighColoursByAlpha) {
    // A white pixel that is fully transparent must not lighten its opaque black neighbour.
    ImageRGBA src(800, 800);
    for (int y = 0; y < 800; ++y) {
        for (int x = 0; x < 800; ++x) {
            src.set(x, y, (x + y) % 2 ? Color32{255, 255, 255, 0} : Color32{0, 0, 0, 255});
        }
    }
    const auto img = decode_image_fitted(encode_png(src), 100, 100);
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->width, 100);
    const Color32 c = img->get(10, 10);
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.g, 0);
    EXPECT_NEAR(c.a, 128, 1);
}

// ---- The worker ----

TEST(PictureDecoders, BothGiveTheFittedPictureAndTheWorkerLeavesTheCallerFree) {
    const std::string png = make_large_png(2000, 1000);
    for (bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "worker" : "inline");
        auto decoder = threaded ? make_thread_picture_decoder() : make_inline_picture_decoder();
        PictureJobPtr job = decoder->decode(png, 100, 100);
        PictureJobPtr bad = decoder->decode("not a picture", 100, 100);
        if (!threaded) {
            EXPECT_TRUE(job->ready);
            EXPECT_EQ(decoder->pending(), 0u);
        }
        for (int i = 0; i < 5000 && !(job->ready && bad->ready); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(job->ready && bad->ready);
        ASSERT_TRUE(job->image.has_value());
        EXPECT_EQ(job->image->width, 200);
        EXPECT_EQ(job->image->height, 100);
        EXPECT_FALSE(bad->image.has_value());
        EXPECT_EQ(decoder->pending(), 0u);
    }
}

// ---- The budget ----

std::shared_ptr<const ImageRGBA> picture(int side) {
    return std::make_shared<const ImageRGBA>(side, side, Color32{1, 2, 3, 4});
}

TEST(PictureCacheBudget, KeepsTheRecentlyUsedWithinTheBudget) {
    // Each 100 x 100 picture is 40,000 bytes (and its name's few).
    PictureCache cache(100'000);
    cache.put("a", "text a", picture(100));
    cache.put("b", "text b", picture(100));
    ASSERT_NE(cache.get("a", "text a"), nullptr);  // a is now the most recent
    cache.put("c", "text c", picture(100));
    EXPECT_LE(cache.bytes(), cache.budget());
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_NE(cache.get("a", "text a"), nullptr);
    EXPECT_EQ(cache.get("b", "text b"), nullptr);
    EXPECT_NE(cache.get("c", "text c"), nullptr);
    // Larger than the whole budget: not kept, and nothing else is pushed out for it.
    cache.put("big", "text big", picture(200));
    EXPECT_EQ(cache.get("big", "text big"), nullptr);
    EXPECT_EQ(cache.size(), 2u);
}

TEST(PictureCacheBudget, APictureStoredAnewIsNeverAnsweredFromTheOldOne) {
    PictureCache cache(PictureCache::kDefaultBudget);
    cache.put("avatar", "old text", picture(10));
    EXPECT_EQ(cache.get("avatar", "new text"), nullptr);
    EXPECT_EQ(cache.get("avatar", ""), nullptr);
    cache.put("avatar", "new text", picture(20));
    ASSERT_NE(cache.get("avatar", "new text"), nullptr);
    EXPECT_EQ(cache.get("avatar", "new text")->width, 20);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.bytes(), 20u * 20 * 4 + 6);
    cache.erase("avatar");
    EXPECT_EQ(cache.bytes(), 0u);
}

}  // namespace
