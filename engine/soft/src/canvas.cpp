#include "engine_soft/canvas.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SLOT_WIDE_BLEND 1
#else
#define SLOT_WIDE_BLEND 0
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace engine_soft {

namespace {
constexpr std::size_t kLargePage = 2u << 20;
// Below this a frame buffer is an ordinary allocation.
constexpr std::size_t kFrameMinBytes = 1u << 20;
}  // namespace

void* frame_allocate(std::size_t bytes) {
    if (bytes < kFrameMinBytes) {
        void* p = ::operator new(bytes);
        return p;
    }
    const std::size_t len = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* p = nullptr;
    if (posix_memalign(&p, kLargePage, len) != 0) throw std::bad_alloc();
    (void)madvise(p, len, MADV_HUGEPAGE);
    return p;
}

void frame_deallocate(void* p, std::size_t bytes) {
    if (bytes < kFrameMinBytes) {
        ::operator delete(p);
        return;
    }
    std::free(p);
}

// ---- SoftCanvas ----
//
// Pixels are four bytes, red first; textures hold premultiplied alpha so
// that drawing one pixel over another is a multiply and an add.

namespace {

struct SoftTexture : CanvasTexture {
    std::vector<std::uint32_t> px;  // premultiplied
    bool smooth = false;
    bool white = false;  // only white at varying alpha (text, shapes): tints are a scale
    // The last few sizes it was smoothly scaled to, kept: a picture drawn
    // at the same sizes frame after frame (a symbol on the board and in a
    // prize) is sampled once for each.
    struct Scaled {
        std::vector<std::uint32_t> px;
        SDL_Rect src{};
        int w = 0, h = 0;
        std::uint64_t used = 0;
    };
    mutable std::array<Scaled, 6> scaled;
    mutable std::uint64_t uses = 0;
    mutable SDL_Rect asked_src{};
    mutable int asked_w = 0, asked_h = 0;
};

constexpr std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

constexpr std::uint32_t div255(std::uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// All four channels times f / 255.
inline std::uint32_t scale(std::uint32_t p, std::uint32_t f) {
    std::uint32_t rb = (p & 0x00ff00ffu) * f + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    std::uint32_t ag = ((p >> 8) & 0x00ff00ffu) * f + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
    return rb | ag;
}

// A premultiplied pixel over a straight-alpha one.
inline std::uint32_t over(std::uint32_t d, std::uint32_t s) {
    std::uint32_t a = s >> 24;
    if (a == 255) return s;
    if (a == 0) return d;
    return s + scale(d, 255 - a);
}

inline std::uint32_t premultiply(SDL_Color c) {
    return pack(div255(c.r * c.a), div255(c.g * c.a), div255(c.b * c.a), c.a);
}

// A premultiplied pixel times a premultiplied colour, channel by channel.
inline std::uint32_t modulate(std::uint32_t p, std::uint32_t m) {
    return pack(div255((p & 255) * (m & 255)), div255(((p >> 8) & 255) * ((m >> 8) & 255)),
                div255(((p >> 16) & 255) * ((m >> 16) & 255)), div255((p >> 24) * (m >> 24)));
}

// Between a and b by t / 256.
inline std::uint32_t lerp(std::uint32_t a, std::uint32_t b, std::uint32_t t) {
    std::uint32_t rb =
        ((((a & 0x00ff00ffu) * (256 - t)) + ((b & 0x00ff00ffu) * t)) >> 8) & 0x00ff00ffu;
    std::uint32_t ag =
        ((((a >> 8) & 0x00ff00ffu) * (256 - t)) + (((b >> 8) & 0x00ff00ffu) * t)) & 0xff00ff00u;
    return rb | ag;
}

// Tints of a premultiplied texel, each its own type so that the loops
// below are compiled once per kind of tint.
struct NoTint {
    std::uint32_t operator()(std::uint32_t p) const { return p; }
};
struct AlphaTint {
    std::uint32_t a;
    std::uint32_t operator()(std::uint32_t p) const { return scale(p, a); }
};
struct WhiteTint {  // a white texture: the tint's colour at the texel's alpha
    std::uint32_t m;
    std::uint32_t operator()(std::uint32_t p) const { return scale(m, p >> 24); }
};
struct FullTint {
    std::uint32_t m;
    std::uint32_t operator()(std::uint32_t p) const { return modulate(p, m); }
};

template <class F>
void with_tint(SDL_Color c, bool white_texture, F&& f) {
    std::uint32_t m = premultiply(c);
    if (c.r == 255 && c.g == 255 && c.b == 255) {
        if (c.a == 255) {
            f(NoTint{});
        } else {
            f(AlphaTint{c.a});
        }
    } else if (white_texture) {
        f(WhiteTint{m});
    } else {
        f(FullTint{m});
    }
}

// Rows of pixels four at a time. Channels widen to 16 bits; x / 255 is
// (x + 128 + ((x + 128) >> 8)) >> 8, exact for products of two bytes.
#if defined(__SSE2__)
inline __m128i div255_16(__m128i x) {
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}
// Each pixel's alpha in all four of its 16-bit lanes.
inline __m128i alpha16(__m128i x16) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x16, 0xFF), 0xFF);
}
inline __m128i tint16(NoTint, __m128i t) {
    return t;
}
inline __m128i tint16(AlphaTint k, __m128i t) {
    return div255_16(_mm_mullo_epi16(t, _mm_set1_epi16(static_cast<short>(k.a))));
}
inline __m128i tint16(WhiteTint k, __m128i t) {
    __m128i m = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(k.m)), _mm_setzero_si128());
    return div255_16(_mm_mullo_epi16(m, alpha16(t)));
}
inline __m128i tint16(FullTint k, __m128i t) {
    __m128i m = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(k.m)), _mm_setzero_si128());
    return div255_16(_mm_mullo_epi16(t, m));
}
// Premultiplied p over d, both widened.
inline __m128i over16(__m128i d, __m128i p) {
    __m128i inv = _mm_sub_epi16(_mm_set1_epi16(255), alpha16(p));
    return _mm_add_epi16(p, div255_16(_mm_mullo_epi16(d, inv)));
}
#endif

// d[i] = tint(s[i]) over d[i], four at a time.
template <class Tint>
void over_row_narrow(std::uint32_t* d, const std::uint32_t* s, int n, Tint m) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    for (; x + 4 <= n; x += 4) {
        __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        // Fully transparent texels (most of a text's box) leave d alone.
        const __m128i ta = _mm_and_si128(t, alpha);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(ta, zero)) == 0xFFFF) continue;
        // Fully opaque untinted texels (the inside of a picture) replace d.
        if constexpr (std::is_same_v<Tint, NoTint>) {
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(ta, alpha)) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), t);
                continue;
            }
        }
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        __m128i lo = over16(_mm_unpacklo_epi8(dv, zero), tint16(m, _mm_unpacklo_epi8(t, zero)));
        __m128i hi = over16(_mm_unpackhi_epi8(dv, zero), tint16(m, _mm_unpackhi_epi8(t, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < n; ++x) d[x] = over(d[x], m(s[x]));
}

// d[i] = p over d[i], for one premultiplied colour that is not opaque.
inline void blend_run_narrow(std::uint32_t* d, int n, std::uint32_t p) {
    std::uint32_t inv = 255 - (p >> 24);
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i p16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(p)), zero);
    const __m128i inv16 = _mm_set1_epi16(static_cast<short>(inv));
    for (; x + 4 <= n; x += 4) {
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        __m128i lo =
            _mm_add_epi16(p16, div255_16(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), inv16)));
        __m128i hi =
            _mm_add_epi16(p16, div255_16(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), inv16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < n; ++x) d[x] = p + scale(d[x], inv);
}

// The same eight at a time, where the processor has AVX2: the same sums on
// twice the lanes, so the pixels are the same.
#if SLOT_WIDE_BLEND
#define SLOT_AVX2 __attribute__((target("avx2")))
SLOT_AVX2 inline __m256i div255_16w(__m256i x) {
    x = _mm256_add_epi16(x, _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}
SLOT_AVX2 inline __m256i alpha16w(__m256i x16) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x16, 0xFF), 0xFF);
}
SLOT_AVX2 inline __m256i tint16w(NoTint, __m256i t) {
    return t;
}
SLOT_AVX2 inline __m256i tint16w(AlphaTint k, __m256i t) {
    return div255_16w(_mm256_mullo_epi16(t, _mm256_set1_epi16(static_cast<short>(k.a))));
}
SLOT_AVX2 inline __m256i tint16w(WhiteTint k, __m256i t) {
    __m256i m =
        _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(k.m)), _mm256_setzero_si256());
    return div255_16w(_mm256_mullo_epi16(m, alpha16w(t)));
}
SLOT_AVX2 inline __m256i tint16w(FullTint k, __m256i t) {
    __m256i m =
        _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(k.m)), _mm256_setzero_si256());
    return div255_16w(_mm256_mullo_epi16(t, m));
}
SLOT_AVX2 inline __m256i over16w(__m256i d, __m256i p) {
    __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(255), alpha16w(p));
    return _mm256_add_epi16(p, div255_16w(_mm256_mullo_epi16(d, inv)));
}

template <class Tint>
SLOT_AVX2 void over_row_wide(std::uint32_t* d, const std::uint32_t* s, int n, Tint m) {
    int x = 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    for (; x + 8 <= n; x += 8) {
        __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256i ta = _mm256_and_si256(t, alpha);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(ta, zero)) == -1) continue;
        if constexpr (std::is_same_v<Tint, NoTint>) {
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(ta, alpha)) == -1) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), t);
                continue;
            }
        }
        // Within each 128-bit half, as the narrow loop does; packing puts
        // the eight back in order.
        __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
        __m256i lo =
            over16w(_mm256_unpacklo_epi8(dv, zero), tint16w(m, _mm256_unpacklo_epi8(t, zero)));
        __m256i hi =
            over16w(_mm256_unpackhi_epi8(dv, zero), tint16w(m, _mm256_unpackhi_epi8(t, zero)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_packus_epi16(lo, hi));
    }
    over_row_narrow(d + x, s + x, n - x, m);
}

SLOT_AVX2 void blend_run_wide(std::uint32_t* d, int n, std::uint32_t p) {
    const std::uint32_t inv = 255 - (p >> 24);
    int x = 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i p16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(p)), zero);
    const __m256i inv16 = _mm256_set1_epi16(static_cast<short>(inv));
    for (; x + 8 <= n; x += 8) {
        __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
        __m256i lo = _mm256_add_epi16(
            p16, div255_16w(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), inv16)));
        __m256i hi = _mm256_add_epi16(
            p16, div255_16w(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), inv16)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_packus_epi16(lo, hi));
    }
    blend_run_narrow(d + x, n - x, p);
}
#endif

std::atomic<bool> wide_allowed{true};

bool wide() {
#if SLOT_WIDE_BLEND
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has && wide_allowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

template <class Tint>
void over_row(std::uint32_t* d, const std::uint32_t* s, int n, Tint m) {
#if SLOT_WIDE_BLEND
    if (n >= 8 && wide()) return over_row_wide(d, s, n, m);
#endif
    over_row_narrow(d, s, n, m);
}

inline void blend_run(std::uint32_t* d, int n, std::uint32_t p) {
#if SLOT_WIDE_BLEND
    if (n >= 8 && wide()) return blend_run_wide(d, n, p);
#endif
    blend_run_narrow(d, n, p);
}

// Bilinear sample at fixed-point 16.16 coordinates, clamped to `r`.
inline std::uint32_t sample(const SoftTexture& t, const SDL_Rect& r, std::int32_t fx,
                            std::int32_t fy) {
    std::int32_t x0 = fx >> 16, y0 = fy >> 16;
    std::uint32_t tx = (fx >> 8) & 255, ty = (fy >> 8) & 255;
    std::int32_t x1 = x0 + 1, y1 = y0 + 1;
    auto cx = [&](std::int32_t x) { return std::clamp(x, r.x, r.x + r.w - 1); };
    auto cy = [&](std::int32_t y) { return std::clamp(y, r.y, r.y + r.h - 1); };
    x0 = cx(x0);
    x1 = cx(x1);
    y0 = cy(y0);
    y1 = cy(y1);
    const std::uint32_t* row0 = &t.px[static_cast<std::size_t>(y0) * t.w];
    const std::uint32_t* row1 = &t.px[static_cast<std::size_t>(y1) * t.w];
    return lerp(lerp(row0[x0], row0[x1], tx), lerp(row1[x0], row1[x1], tx), ty);
}

// o[i] = a[i] and b[i] mixed by t / 256, as lerp() does, four at a time.
inline void mix_rows(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t t,
                     std::uint32_t* o, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i wb = _mm_set1_epi16(static_cast<short>(t));
    const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - t));
    for (; i + 4 <= n; i += 4) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // Each channel's a * (256 - t) + b * t stays below 2^16.
        const __m128i lo =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb)),
                           8);
        const __m128i hi =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb)),
                           8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) o[i] = lerp(a[i], b[i], t);
}

// Bilinear samples of `src` scaled by the 16.16 steps `sx`, `sy`, for the
// part `part` of the scaled picture (its own coordinates), into `out` rows
// of `stride`: the same samples as sample() at each pixel's centre, with
// each column's sources and weight found once.
void resample(const SoftTexture& t, const SDL_Rect& src, const SDL_Rect& part, std::int64_t sx,
              std::int64_t sy, std::uint32_t* out, int stride) {
    thread_local std::vector<std::int32_t> c0, c1;
    thread_local std::vector<std::uint32_t> wx;
    c0.resize(static_cast<std::size_t>(part.w));
    c1.resize(static_cast<std::size_t>(part.w));
    wx.resize(static_cast<std::size_t>(part.w));
    const std::int32_t lo_x = src.x, hi_x = src.x + src.w - 1;
    for (int i = 0; i < part.w; ++i) {
        const std::int64_t f64 =
            (static_cast<std::int64_t>(src.x) << 16) + (part.x + i) * sx + sx / 2 - 32768;
        const auto fx = static_cast<std::int32_t>(f64);
        const std::int32_t x0 = fx >> 16;
        c0[static_cast<std::size_t>(i)] = std::clamp(x0, lo_x, hi_x);
        c1[static_cast<std::size_t>(i)] = std::clamp(x0 + 1, lo_x, hi_x);
        wx[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>((fx >> 8) & 255);
    }
    // Each source row is taken across once, for every output row it
    // serves; the two rows of an output row are then mixed a row at a time.
    thread_local std::vector<std::uint32_t> h0, h1;
    h0.resize(static_cast<std::size_t>(part.w));
    h1.resize(static_cast<std::size_t>(part.w));
    auto across = [&](std::int32_t y, std::vector<std::uint32_t>& h) {
        const std::uint32_t* r = &t.px[static_cast<std::size_t>(y) * t.w];
        for (int i = 0; i < part.w; ++i) {
            const auto k = static_cast<std::size_t>(i);
            h[k] = lerp(r[c0[k]], r[c1[k]], wx[k]);
        }
    };
    std::int32_t row0 = -1, row1 = -1;
    const std::int32_t lo_y = src.y, hi_y = src.y + src.h - 1;
    for (int j = 0; j < part.h; ++j) {
        const std::int64_t f64 =
            (static_cast<std::int64_t>(src.y) << 16) + (part.y + j) * sy + sy / 2 - 32768;
        const auto fy = static_cast<std::int32_t>(f64);
        const std::int32_t y0 = std::clamp(fy >> 16, lo_y, hi_y);
        const std::int32_t y1 = std::clamp((fy >> 16) + 1, lo_y, hi_y);
        const std::uint32_t ty = static_cast<std::uint32_t>((fy >> 8) & 255);
        if (y0 == row1 && y0 != row0) {
            h0.swap(h1);
            std::swap(row0, row1);
        }
        if (row0 != y0) {
            across(y0, h0);
            row0 = y0;
        }
        if (row1 != y1) {
            if (y1 == y0) {
                h1 = h0;
            } else {
                across(y1, h1);
            }
            row1 = y1;
        }
        mix_rows(h0.data(), h1.data(), ty, out + static_cast<std::size_t>(j) * stride, part.w);
    }
}

}  // namespace

void SoftCanvas::allow_wide_blending(bool allow) {
    wide_allowed.store(allow, std::memory_order_relaxed);
}

SoftCanvas::SoftCanvas(int w, int h) {
    resize(w, h);
}

void SoftCanvas::resize(int w, int h) {
    w_ = std::max(0, w);
    h_ = std::max(0, h);
    px_.assign(static_cast<std::size_t>(w_) * h_, pack(0, 0, 0, 255));
    layer_.clear();
    clip_ = {0, 0, w_, h_};
}

bool SoftCanvas::save_layer(const SDL_Rect& r) {
    SDL_Rect all{0, 0, w_, h_}, a;
    if (layer_.size() != px_.size()) layer_.assign(px_.size(), 0);
    if (!SDL_IntersectRect(&r, &all, &a)) return true;
    for (int y = a.y; y < a.y + a.h; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * w_ + a.x;
        std::memcpy(&layer_[at], &px_[at], static_cast<std::size_t>(a.w) * 4);
    }
    return true;
}

bool SoftCanvas::restore_layer(const SDL_Rect& r) {
    SDL_Rect all{0, 0, w_, h_}, a;
    if (layer_.size() != px_.size()) return false;
    if (!SDL_IntersectRect(&r, &all, &a)) return true;
    for (int y = a.y; y < a.y + a.h; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * w_ + a.x;
        std::memcpy(&px_[at], &layer_[at], static_cast<std::size_t>(a.w) * 4);
    }
    return true;
}

engine::ImageRGBA SoftCanvas::to_image() const {
    engine::ImageRGBA img(w_, h_);
    std::size_t row = static_cast<std::size_t>(w_) * 4;
    for (int y = 0; y < h_; ++y) {
        std::memcpy(&img.pixels[static_cast<std::size_t>(h_ - 1 - y) * row],
                    &px_[static_cast<std::size_t>(y) * w_], row);
    }
    return img;
}

std::unique_ptr<CanvasTexture> SoftCanvas::make_texture(const std::uint8_t* rgba, int w, int h,
                                                        int pitch, bool smooth) {
    if (w <= 0 || h <= 0) return nullptr;
    auto t = std::make_unique<SoftTexture>();
    t->w = w;
    t->h = h;
    t->smooth = smooth;
    t->px.resize(static_cast<std::size_t>(w) * h);
    bool white = true;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = rgba + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < w; ++x, s += 4) {
            t->px[static_cast<std::size_t>(y) * w + x] = premultiply({s[0], s[1], s[2], s[3]});
            white = white && ((s[0] & s[1] & s[2]) == 255 || s[3] == 0);
        }
    }
    t->white = white;
    return t;
}

void SoftCanvas::set_clip(const SDL_Rect* clip) {
    SDL_Rect all{0, 0, w_, h_};
    if (!clip) {
        clip_ = all;
    } else if (!SDL_IntersectRect(clip, &all, &clip_)) {
        clip_ = {0, 0, 0, 0};
    }
}

void SoftCanvas::fill(const SDL_Rect& r, SDL_Color c) {
    SDL_Rect a;
    if (c.a == 0 || !SDL_IntersectRect(&r, &clip_, &a)) return;
    std::uint32_t s = premultiply(c);
    for (int y = a.y; y < a.y + a.h; ++y) {
        std::uint32_t* row = &px_[static_cast<std::size_t>(y) * w_ + a.x];
        if (c.a == 255) {
            std::fill(row, row + a.w, s);
        } else {
            blend_run(row, a.w, s);
        }
    }
}

template <class Tint>
void SoftCanvas::blit(const CanvasTexture& base, const SDL_Rect& src, const SDL_Rect& dst,
                      const SDL_Rect& a, Tint m) {
    auto& t = static_cast<const SoftTexture&>(base);
    // Source rows and columns for the destination ones, to the nearest pixel.
    auto src_row = [&](int y) {
        std::int64_t f = (static_cast<std::int64_t>(y - dst.y) * src.h * 2 + src.h) / (2 * dst.h);
        return src.y + std::clamp(static_cast<int>(f), 0, src.h - 1);
    };
    if (src.w == dst.w && (src.h == dst.h || !t.smooth)) {
        // Across one to one (text, corners, sides of a nine-slice).
        for (int y = a.y; y < a.y + a.h; ++y) {
            int sy = src.h == dst.h ? src.y + y - dst.y : src_row(y);
            const std::uint32_t* s =
                &t.px[static_cast<std::size_t>(sy) * t.w + src.x + a.x - dst.x];
            over_row(&px_[static_cast<std::size_t>(y) * w_ + a.x], s, a.w, m);
        }
        return;
    }
    if (src.w == 1 && (!t.smooth || src.h == dst.h)) {
        // One column stretched: each row is a run of one colour (smoothing
        // a column across, at its own rows, changes nothing).
        for (int y = a.y; y < a.y + a.h; ++y) {
            std::uint32_t s = m(t.px[static_cast<std::size_t>(src_row(y)) * t.w + src.x]);
            std::uint32_t* d = &px_[static_cast<std::size_t>(y) * w_ + a.x];
            std::uint32_t al = s >> 24;
            if (al == 255) {
                std::fill(d, d + a.w, s);
            } else if (al != 0) {
                blend_run(d, a.w, s);
            }
        }
        return;
    }
    // Fixed-point steps through the source, sampling at pixel centres.
    std::int64_t sx = (static_cast<std::int64_t>(src.w) << 16) / dst.w;
    std::int64_t sy = (static_cast<std::int64_t>(src.h) << 16) / dst.h;
    if (t.smooth) {
        auto same = [](const SDL_Rect& p, const SDL_Rect& q) {
            return p.x == q.x && p.y == q.y && p.w == q.w && p.h == q.h;
        };
        const std::int64_t whole = static_cast<std::int64_t>(dst.w) * dst.h;
        SoftTexture::Scaled* hit = nullptr;
        for (auto& e : t.scaled) {
            if (!e.px.empty() && e.w == dst.w && e.h == dst.h && same(e.src, src)) hit = &e;
        }
        // Sampled whole when asked for the same size twice running, when
        // most of it shows or when it is small; the same samples as drawing
        // it directly.
        const bool again = t.asked_w == dst.w && t.asked_h == dst.h && same(t.asked_src, src);
        const bool most = static_cast<std::int64_t>(a.w) * a.h * 2 >= whole;
        t.asked_src = src;
        t.asked_w = dst.w;
        t.asked_h = dst.h;
        if (!hit && (again || most || whole <= (1 << 16)) && whole <= (std::int64_t{1} << 24)) {
            hit = &*std::min_element(t.scaled.begin(), t.scaled.end(),
                                     [](const auto& p, const auto& q) { return p.used < q.used; });
            hit->px.resize(static_cast<std::size_t>(whole));
            resample(t, src, {0, 0, dst.w, dst.h}, sx, sy, hit->px.data(), dst.w);
            hit->src = src;
            hit->w = dst.w;
            hit->h = dst.h;
        }
        if (hit) {
            hit->used = ++t.uses;
            for (int y = a.y; y < a.y + a.h; ++y) {
                const std::uint32_t* s =
                    &hit->px[static_cast<std::size_t>(y - dst.y) * dst.w + (a.x - dst.x)];
                over_row(&px_[static_cast<std::size_t>(y) * w_ + a.x], s, a.w, m);
            }
            return;
        }
        // Only the part that shows, a row at a time.
        row_.resize(static_cast<std::size_t>(a.w));
        for (int y = a.y; y < a.y + a.h; ++y) {
            resample(t, src, {a.x - dst.x, y - dst.y, a.w, 1}, sx, sy, row_.data(), a.w);
            over_row(&px_[static_cast<std::size_t>(y) * w_ + a.x], row_.data(), a.w, m);
        }
        return;
    }
    // To the nearest texel: each row's texels gathered, then blended as a run.
    cols_.resize(static_cast<std::size_t>(a.w));
    row_.resize(static_cast<std::size_t>(a.w));
    for (int x = 0; x < a.w; ++x) {
        std::int64_t f =
            (static_cast<std::int64_t>(a.x + x - dst.x) * src.w * 2 + src.w) / (2 * dst.w);
        cols_[static_cast<std::size_t>(x)] = src.x + std::clamp(static_cast<int>(f), 0, src.w - 1);
    }
    for (int y = a.y; y < a.y + a.h; ++y) {
        const std::uint32_t* row = &t.px[static_cast<std::size_t>(src_row(y)) * t.w];
        for (int x = 0; x < a.w; ++x) {
            row_[static_cast<std::size_t>(x)] = row[cols_[static_cast<std::size_t>(x)]];
        }
        over_row(&px_[static_cast<std::size_t>(y) * w_ + a.x], row_.data(), a.w, m);
    }
}

void SoftCanvas::copy(CanvasTexture& base, const SDL_Rect& src_in, const SDL_Rect& dst,
                      SDL_Color mod) {
    auto& t = static_cast<SoftTexture&>(base);
    SDL_Rect bounds{0, 0, t.w, t.h}, src, a;
    if (mod.a == 0 || dst.w <= 0 || dst.h <= 0) return;
    if (!SDL_IntersectRect(&src_in, &bounds, &src) || !SDL_IntersectRect(&dst, &clip_, &a)) return;
    with_tint(mod, t.white, [&](auto m) { blit(t, src, dst, a, m); });
}

void SoftCanvas::triangles(CanvasTexture* t, const SDL_Vertex* v, int count, const int* indices,
                           int index_count) {
    if (indices) {
        for (int i = 0; i + 2 < index_count; i += 3) {
            int a = indices[i], b = indices[i + 1], c = indices[i + 2];
            if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
            triangle(v[a], v[b], v[c], t);
        }
    } else {
        for (int i = 0; i + 2 < count; i += 3) triangle(v[i], v[i + 1], v[i + 2], t);
    }
}

void SoftCanvas::triangle(const SDL_Vertex& a, const SDL_Vertex& b_in, const SDL_Vertex& c_in,
                          CanvasTexture* tex) {
    const SDL_Vertex* b = &b_in;
    const SDL_Vertex* c = &c_in;
    auto cross = [](SDL_FPoint p, SDL_FPoint q, SDL_FPoint r) {
        return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    };
    float area = cross(a.position, b->position, c->position);
    if (!std::isfinite(area) || std::fabs(area) < 1e-6f) return;
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }
    const SDL_FPoint pa = a.position, pb = b->position, pc = c->position;
    float minx = std::min({pa.x, pb.x, pc.x}), maxx = std::max({pa.x, pb.x, pc.x});
    float miny = std::min({pa.y, pb.y, pc.y}), maxy = std::max({pa.y, pb.y, pc.y});
    // Clamped as floats: a point far off the canvas must not overflow an int.
    auto bound = [](float v, int lo, int hi) {
        return static_cast<int>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
    };
    int x0 = bound(std::floor(minx), clip_.x, clip_.x + clip_.w);
    int x1 = bound(std::ceil(maxx), clip_.x, clip_.x + clip_.w);
    int y0 = bound(std::floor(miny), clip_.y, clip_.y + clip_.h);
    int y1 = bound(std::ceil(maxy), clip_.y, clip_.y + clip_.h);
    if (x0 >= x1 || y0 >= y1) return;

    // Pixels exactly on an edge belong to the triangle left of or below it
    // only, so that two triangles sharing an edge do not both draw it.
    auto owns = [](SDL_FPoint p, SDL_FPoint q) {
        float dx = q.x - p.x, dy = q.y - p.y;
        return (dy == 0 && dx > 0) || dy < 0;
    };
    const bool own_bc = owns(pb, pc), own_ca = owns(pc, pa), own_ab = owns(pa, pb);
    // Colours are interpolated as they are, like a graphics card does, then premultiplied.
    auto channels = [](SDL_Color k, float* out) {
        out[0] = k.r;
        out[1] = k.g;
        out[2] = k.b;
        out[3] = k.a;
    };
    float ca[4], cb[4], cc[4];
    channels(a.color, ca);
    channels(b->color, cb);
    channels(c->color, cc);
    // Premultiplied, so no channel may exceed alpha.
    auto to_pixel = [](const float* col) {
        auto ch = [](float f) {
            return static_cast<std::uint32_t>(std::clamp(f + 0.5f, 0.0f, 255.0f));
        };
        std::uint32_t al = ch(col[3]);
        return pack(std::min(ch(col[0]), al), std::min(ch(col[1]), al), std::min(ch(col[2]), al),
                    al);
    };
    auto* st = static_cast<SoftTexture*>(tex);
    const SDL_Rect whole = st ? SDL_Rect{0, 0, st->w, st->h} : SDL_Rect{0, 0, 0, 0};
    const float inv = 1.0f / area;

    // One colour over the whole triangle (a line, a flat shape): one pixel
    // value for all of it.
    const bool flat = !st && std::equal(ca, ca + 4, cb) && std::equal(ca, ca + 4, cc);
    std::uint32_t flat_pixel = 0;
    if (flat) {
        float col[4] = {ca[0], ca[1], ca[2], ca[3]};
        const float al = col[3] / 255.0f;
        for (int k = 0; k < 3; ++k) col[k] *= al;
        flat_pixel = to_pixel(col);
    }
    // Stepping one pixel right changes each edge function by -dy of its edge.
    const float dbc = -(pc.y - pb.y), dca = -(pa.y - pc.y), dab = -(pb.y - pa.y);
    for (int y = y0; y < y1; ++y) {
        // The row's span inside all three edges, found from where each edge
        // function crosses zero and widened by a pixel each side for
        // rounding; only the span is tested pixel by pixel, so a thin slanted
        // line costs its own pixels, not its bounding box.
        float lo = static_cast<float>(x0), hi = static_cast<float>(x1);
        const SDL_FPoint start{x0 + 0.5f, y + 0.5f};
        const float e0[3] = {cross(pb, pc, start), cross(pc, pa, start), cross(pa, pb, start)};
        const float de[3] = {dbc, dca, dab};
        for (int k = 0; k < 3; ++k) {
            if (de[k] > 0) {
                lo = std::max(lo, x0 - e0[k] / de[k]);
            } else if (de[k] < 0) {
                hi = std::min(hi, x0 + e0[k] / -de[k]);
            } else if (e0[k] < 0) {
                hi = lo;
            }
        }
        if (!(lo < hi + 1)) continue;
        const int xs = std::max(x0, static_cast<int>(std::floor(lo)) - 1);
        const int xe = std::min(x1, static_cast<int>(std::ceil(hi)) + 2);
        if (xs >= xe) continue;
        // Each pixel's edge values from the row's start at x = 0, not from
        // where this clip begins: a triangle drawn in pieces covers the
        // same pixels as drawn whole.
        const SDL_FPoint p0{0.5f, y + 0.5f};
        const float rbc = cross(pb, pc, p0), rca = cross(pc, pa, p0), rab = cross(pa, pb, p0);
        std::uint32_t* row = &px_[static_cast<std::size_t>(y) * w_];
        auto inside = [&](int x) {
            const float fx = static_cast<float>(x);
            const float ebc = rbc + fx * dbc, eca = rca + fx * dca, eab = rab + fx * dab;
            return (ebc > 0 || (ebc == 0 && own_bc)) && (eca > 0 || (eca == 0 && own_ca)) &&
                   (eab > 0 || (eab == 0 && own_ab));
        };
        if (flat) {
            // A row of a triangle is one run: found from both ends, blended whole.
            int first = xs, last = xe - 1;
            while (first <= last && !inside(first)) ++first;
            while (last >= first && !inside(last)) --last;
            if (first > last) continue;
            const int run = last - first + 1;
            if ((flat_pixel >> 24) == 255) {
                std::fill(row + first, row + first + run, flat_pixel);
            } else if ((flat_pixel >> 24) != 0) {
                blend_run(row + first, run, flat_pixel);
            }
            continue;
        }
        for (int x = xs; x < xe; ++x) {
            const float fx = static_cast<float>(x);
            const float ebc = rbc + fx * dbc, eca = rca + fx * dca, eab = rab + fx * dab;
            bool in = (ebc > 0 || (ebc == 0 && own_bc)) && (eca > 0 || (eca == 0 && own_ca)) &&
                      (eab > 0 || (eab == 0 && own_ab));
            if (!in) continue;
            float la = ebc * inv, lb = eca * inv, lc = eab * inv;
            float col[4];
            for (int k = 0; k < 4; ++k) col[k] = la * ca[k] + lb * cb[k] + lc * cc[k];
            float al = col[3] / 255.0f;
            col[0] *= al;
            col[1] *= al;
            col[2] *= al;
            std::uint32_t s;
            if (st) {
                float u = la * a.tex_coord.x + lb * b->tex_coord.x + lc * c->tex_coord.x;
                float v = la * a.tex_coord.y + lb * b->tex_coord.y + lc * c->tex_coord.y;
                std::uint32_t texel;
                if (st->smooth) {
                    texel =
                        sample(*st, whole, static_cast<std::int32_t>((u * st->w - 0.5f) * 65536),
                               static_cast<std::int32_t>((v * st->h - 0.5f) * 65536));
                } else {
                    int tx = std::clamp(static_cast<int>(u * st->w), 0, st->w - 1);
                    int ty = std::clamp(static_cast<int>(v * st->h), 0, st->h - 1);
                    texel = st->px[static_cast<std::size_t>(ty) * st->w + tx];
                }
                s = modulate(texel, to_pixel(col));
            } else {
                s = to_pixel(col);
            }
            row[x] = over(row[x], s);
        }
    }
}

}  // namespace engine_soft
