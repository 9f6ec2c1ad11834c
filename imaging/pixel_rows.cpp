#include "pixel_rows.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace imaging {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are read as little-endian words");

inline uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// B, G, R of one pixel in the low three bytes of a word.
inline uint32_t Bgr(uint32_t w, FourByteOrder order) {
    return order == FourByteOrder::Bgrx ? w & 0xFFFFFF : (w >> 16 & 0xFF) | (w & 0xFF00) | (w & 0xFF) << 16;
}

}  // namespace

// Four pixels at a time as three 32-bit stores.
uint8_t PackToBgrPortable(const uint8_t* src, FourByteOrder order, uint8_t* dst, size_t n) {
    uint32_t all = ~0u;
    size_t x = 0;
    for (; x + 4 <= n; x += 4, src += 16, dst += 12) {
        const uint32_t w0 = Word(src), w1 = Word(src + 4), w2 = Word(src + 8), w3 = Word(src + 12);
        all &= w0 & w1 & w2 & w3;
        const uint32_t p0 = Bgr(w0, order), p1 = Bgr(w1, order), p2 = Bgr(w2, order), p3 = Bgr(w3, order);
        const uint32_t a = p0 | p1 << 24, b = p1 >> 8 | p2 << 16, c = p2 >> 16 | p3 << 8;
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + 4, &b, 4);
        std::memcpy(dst + 8, &c, 4);
    }
    for (; x < n; ++x, src += 4, dst += 3) {
        const uint32_t w = Word(src);
        all &= w;
        const uint32_t p = Bgr(w, order);
        dst[0] = static_cast<uint8_t>(p), dst[1] = static_cast<uint8_t>(p >> 8), dst[2] = static_cast<uint8_t>(p >> 16);
    }
    return static_cast<uint8_t>(all >> 24);
}

void RgbToBgrPortable(const uint8_t* src, uint8_t* dst, size_t n) {
    for (size_t x = 0; x < n; ++x, src += 3, dst += 3) {
        const uint8_t r = src[0], g = src[1], b = src[2];
        dst[0] = b, dst[1] = g, dst[2] = r;
    }
}

// One word a pixel, which the compiler makes vector code of.
void RgbaToBgra(const uint8_t* src, uint8_t* dst, size_t n) {
    for (size_t x = 0; x < n; ++x, src += 4, dst += 4) {
        const uint32_t w = Word(src);
        const uint32_t swapped = (w & 0xFF00FF00) | (w & 0xFF) << 16 | (w >> 16 & 0xFF);
        std::memcpy(dst, &swapped, 4);
    }
}

void CompositeOverBlackPortable(const uint8_t* bgra, uint8_t* bgr, size_t n) {
    for (size_t x = 0; x < n; ++x, bgra += 4, bgr += 3) {
        const unsigned a = bgra[3];
        for (int c = 0; c < 3; ++c) bgr[c] = static_cast<uint8_t>(bgra[c] * a / 255);
    }
}

#if IMAGING_HAVE_SIMD_PATHS
namespace {

// The fourth byte of every 32-bit lane, ANDed together.
__attribute__((target("ssse3"))) inline uint8_t FourthBytes(__m128i all) {
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), all);
    return static_cast<uint8_t>((lanes[0] & lanes[1] & lanes[2] & lanes[3]) >> 24);
}

// Twelve colour bytes from each four pixels, the last four bytes zero.
__attribute__((target("ssse3"))) inline __m128i ColourShuffle(FourByteOrder order) {
    return order == FourByteOrder::Bgrx ? _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)
                                        : _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
}

}  // namespace

// Sixteen pixels at a time with one byte shuffle per four: three times the
// speed of the word code.
__attribute__((target("ssse3"))) uint8_t PackToBgrSsse3(const uint8_t* src, FourByteOrder order, uint8_t* dst,
                                                         size_t n) {
    const __m128i shuffle = ColourShuffle(order);
    __m128i all = _mm_set1_epi8(-1);
    size_t x = 0;
    for (; x + 16 <= n; x += 16, src += 64, dst += 48) {
        const auto* in = reinterpret_cast<const __m128i*>(src);
        const __m128i w0 = _mm_loadu_si128(in), w1 = _mm_loadu_si128(in + 1);
        const __m128i w2 = _mm_loadu_si128(in + 2), w3 = _mm_loadu_si128(in + 3);
        all = _mm_and_si128(all, _mm_and_si128(_mm_and_si128(w0, w1), _mm_and_si128(w2, w3)));
        const __m128i p0 = _mm_shuffle_epi8(w0, shuffle), p1 = _mm_shuffle_epi8(w1, shuffle);
        const __m128i p2 = _mm_shuffle_epi8(w2, shuffle), p3 = _mm_shuffle_epi8(w3, shuffle);
        auto* out = reinterpret_cast<__m128i*>(dst);
        _mm_storeu_si128(out, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
    }
    return FourthBytes(all) & PackToBgrPortable(src, order, dst, n - x);
}

// Eight pixels per shuffle and lane move, stored as 32 bytes of which the
// last 8 are overwritten by the next eight pixels: half the instructions of
// the SSSE3 code, which is what a row in the cache is limited by. The loop
// stops while three pixels are left, so those 8 bytes never leave the row.
__attribute__((target("avx2"))) uint8_t PackToBgrAvx2(const uint8_t* src, FourByteOrder order, uint8_t* dst,
                                                       size_t n) {
    const __m256i shuffle = _mm256_broadcastsi128_si256(ColourShuffle(order));
    const __m256i compact = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    __m256i all = _mm256_set1_epi8(-1);
    size_t x = 0;
    for (; x + 32 + 3 <= n; x += 32, src += 128, dst += 96) {
        const auto* in = reinterpret_cast<const __m256i*>(src);
        const __m256i w0 = _mm256_loadu_si256(in), w1 = _mm256_loadu_si256(in + 1);
        const __m256i w2 = _mm256_loadu_si256(in + 2), w3 = _mm256_loadu_si256(in + 3);
        all = _mm256_and_si256(all, _mm256_and_si256(_mm256_and_si256(w0, w1), _mm256_and_si256(w2, w3)));
        const __m256i p0 = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(w0, shuffle), compact);
        const __m256i p1 = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(w1, shuffle), compact);
        const __m256i p2 = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(w2, shuffle), compact);
        const __m256i p3 = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(w3, shuffle), compact);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), p0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 24), p1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 48), p2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 72), p3);
    }
    const uint8_t groups = FourthBytes(_mm_and_si128(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1)));
    // The rest is SSE code, which runs slowly while the upper halves are in use.
    _mm256_zeroupper();
    return groups & PackToBgrSsse3(src, order, dst, n - x);
}
#endif

#if IMAGING_HAVE_SIMD_PATHS
// Five pixels a shuffle: 16 bytes in and out, of which the last goes back
// unchanged and is the next group's first, so the rows may be the same.
__attribute__((target("ssse3"))) void RgbToBgrSsse3(const uint8_t* src, uint8_t* dst, size_t n) {
    const __m128i shuffle = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t x = 0;
    for (; x + 6 <= n; x += 5, src += 15, dst += 15)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), shuffle));
    RgbToBgrPortable(src, dst, n - x);
}
#endif

#if IMAGING_HAVE_SIMD_PATHS
namespace {

// x / 255 rounded down for every 16-bit lane x up to 255 * 255, exactly:
// (x + 1 + (x >> 8)) >> 8 agrees with the division for all x below 65535.
__attribute__((target("ssse3"))) inline __m128i Div255(__m128i x) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

// Four B, G, R, A pixels with their colour multiplied by their alpha; the
// fourth byte of each becomes a * a / 255 and is dropped by the caller.
__attribute__((target("ssse3"))) inline __m128i Premultiply(__m128i w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(w, zero), hi = _mm_unpackhi_epi8(w, zero);
    const __m128i alphaLo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
    const __m128i alphaHi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
    return _mm_packus_epi16(Div255(_mm_mullo_epi16(lo, alphaLo)), Div255(_mm_mullo_epi16(hi, alphaHi)));
}

__attribute__((target("avx2"))) inline __m256i Div255(__m256i x) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)),
                             8);
}

// Eight pixels as Premultiply does four, with the lanes in their own order.
__attribute__((target("avx2"))) inline __m256i Premultiply(__m256i w) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_unpacklo_epi8(w, zero), hi = _mm256_unpackhi_epi8(w, zero);
    const __m256i alphaLo = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(lo, 0xFF), 0xFF);
    const __m256i alphaHi = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(hi, 0xFF), 0xFF);
    return _mm256_packus_epi16(Div255(_mm256_mullo_epi16(lo, alphaLo)), Div255(_mm256_mullo_epi16(hi, alphaHi)));
}

}  // namespace

// Sixteen pixels at a time, multiplied in 16-bit lanes and then packed as
// PackToBgrSsse3 packs them.
__attribute__((target("ssse3"))) void CompositeOverBlackSsse3(const uint8_t* bgra, uint8_t* bgr, size_t n) {
    const __m128i shuffle = ColourShuffle(FourByteOrder::Bgrx);
    size_t x = 0;
    for (; x + 16 <= n; x += 16, bgra += 64, bgr += 48) {
        const auto* in = reinterpret_cast<const __m128i*>(bgra);
        const __m128i p0 = _mm_shuffle_epi8(Premultiply(_mm_loadu_si128(in)), shuffle);
        const __m128i p1 = _mm_shuffle_epi8(Premultiply(_mm_loadu_si128(in + 1)), shuffle);
        const __m128i p2 = _mm_shuffle_epi8(Premultiply(_mm_loadu_si128(in + 2)), shuffle);
        const __m128i p3 = _mm_shuffle_epi8(Premultiply(_mm_loadu_si128(in + 3)), shuffle);
        auto* out = reinterpret_cast<__m128i*>(bgr);
        _mm_storeu_si128(out, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
    }
    CompositeOverBlackPortable(bgra, bgr, n - x);
}

// Thirty-two pixels at a time, stored as overlapping 32-byte blocks as
// PackToBgrAvx2 stores them; it stops while three pixels are left for the
// same reason.
__attribute__((target("avx2"))) void CompositeOverBlackAvx2(const uint8_t* bgra, uint8_t* bgr, size_t n) {
    const __m256i shuffle = _mm256_broadcastsi128_si256(ColourShuffle(FourByteOrder::Bgrx));
    const __m256i compact = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    size_t x = 0;
    for (; x + 32 + 3 <= n; x += 32, bgra += 128, bgr += 96) {
        const auto* in = reinterpret_cast<const __m256i*>(bgra);
        for (int i = 0; i < 4; ++i) {
            const __m256i p = _mm256_shuffle_epi8(Premultiply(_mm256_loadu_si256(in + i)), shuffle);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bgr + 24 * i), _mm256_permutevar8x32_epi32(p, compact));
        }
    }
    _mm256_zeroupper();
    CompositeOverBlackSsse3(bgra, bgr, n - x);
}
#endif

void CompositeOverBlack(const uint8_t* bgra, uint8_t* bgr, size_t n) {
#if IMAGING_HAVE_SIMD_PATHS
    static const auto composite = __builtin_cpu_supports("avx2")    ? CompositeOverBlackAvx2
                                  : __builtin_cpu_supports("ssse3") ? CompositeOverBlackSsse3
                                                                    : CompositeOverBlackPortable;
    composite(bgra, bgr, n);
#else
    CompositeOverBlackPortable(bgra, bgr, n);
#endif
}

void RgbToBgr(const uint8_t* src, uint8_t* dst, size_t n) {
#if IMAGING_HAVE_SIMD_PATHS
    static const auto swap = __builtin_cpu_supports("ssse3") ? RgbToBgrSsse3 : RgbToBgrPortable;
    swap(src, dst, n);
#else
    RgbToBgrPortable(src, dst, n);
#endif
}

uint8_t PackToBgr(const uint8_t* src, FourByteOrder order, uint8_t* dst, size_t n) {
#if IMAGING_HAVE_SIMD_PATHS
    static const auto pack = __builtin_cpu_supports("avx2")    ? PackToBgrAvx2
                             : __builtin_cpu_supports("ssse3") ? PackToBgrSsse3
                                                               : PackToBgrPortable;
    return pack(src, order, dst, n);
#else
    return PackToBgrPortable(src, order, dst, n);
#endif
}

}  // namespace imaging
