// PNG through libspng, decoded row by row straight into the picture: opaque
// pictures as 24-bit BGR, pictures with an alpha channel or tRNS as straight
// BGRA. Gamma, colour profiles and sBIT are not applied, as GDI+ does not.
#include <spng.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats.h"
#include "size_limit.h"

namespace imaging {

namespace {

// Stored ancillary chunks (text, profiles, Exif) are never used; this caps
// the memory a file can make libspng spend on them.
const size_t kChunkCacheLimit = size_t{64} << 20;

struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// What a walk over the chunk headers finds: whether the chunks run whole up
// to IEND, and where the empty eXIf chunks are, which libspng would refuse
// the whole file for although other readers skip them.
struct ChunkWalk {
    bool ended = false;
    std::vector<size_t> emptyExif;
};

ChunkWalk WalkChunks(ByteSpan file) {
    ChunkWalk walk;
    ByteReader reader(file);
    reader.skip(8);
    while (reader.has(12)) {
        const size_t start = reader.pos();
        const uint32_t length = reader.read_u32be();
        const uint8_t* type = reader.take(4);
        if (length == 0 && std::memcmp(type, "eXIf", 4) == 0) walk.emptyExif.push_back(start);
        if (std::memcmp(type, "IEND", 4) == 0) walk.ended = true;
        if (walk.ended || !reader.skip(size_t{length} + 4)) break;
    }
    return walk;
}

// A copy of the file without the chunks (12 bytes each) starting at `at`.
std::vector<uint8_t> WithoutChunks(ByteSpan file, const std::vector<size_t>& at) {
    std::vector<uint8_t> copy;
    copy.reserve(file.size);
    size_t from = 0;
    for (size_t start : at) {
        copy.insert(copy.end(), file.data + from, file.data + start);
        from = start + 12;
    }
    copy.insert(copy.end(), file.data + from, file.data + file.size);
    return copy;
}

// Red and blue trade places a register or a word at a time rather than byte
// by byte: the byte swap cost a tenth of a large picture's decoding.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are read as little-endian words");

#if defined(__SSE2__)
// Which bytes of sixteen three-byte pixels (48 bytes, three registers) hold
// each channel: [register][channel][byte].
struct ChannelMasks {
    alignas(16) uint8_t bytes[3][3][16];
};
constexpr ChannelMasks MakeChannelMasks() {
    ChannelMasks m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 16; ++i) m.bytes[r][c][i] = (16 * r + i) % 3 == c ? 0xff : 0;
    return m;
}
constexpr ChannelMasks kChannelMasks = MakeChannelMasks();

inline __m128i Mask(int reg, int channel) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kChannelMasks.bytes[reg][channel]));
}

// A first channel's byte takes the byte two ahead, a third channel's the one
// two behind; the second channel stays.
inline __m128i Swapped(__m128i here, __m128i ahead, __m128i behind, int reg) {
    return _mm_or_si128(_mm_and_si128(here, Mask(reg, 1)),
                        _mm_or_si128(_mm_and_si128(ahead, Mask(reg, 0)), _mm_and_si128(behind, Mask(reg, 2))));
}
#endif

void SwapRgb(uint8_t* p, size_t width) {
    size_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16, p += 48) {
        auto* v = reinterpret_cast<__m128i*>(p);
        const __m128i r0 = _mm_loadu_si128(v), r1 = _mm_loadu_si128(v + 1), r2 = _mm_loadu_si128(v + 2);
        // Bytes two ahead and two behind; the run's first and last bytes need none from outside it.
        const __m128i ahead0 = _mm_or_si128(_mm_srli_si128(r0, 2), _mm_slli_si128(r1, 14));
        const __m128i ahead1 = _mm_or_si128(_mm_srli_si128(r1, 2), _mm_slli_si128(r2, 14));
        const __m128i behind1 = _mm_or_si128(_mm_slli_si128(r1, 2), _mm_srli_si128(r0, 14));
        const __m128i behind2 = _mm_or_si128(_mm_slli_si128(r2, 2), _mm_srli_si128(r1, 14));
        _mm_storeu_si128(v, Swapped(r0, ahead0, _mm_slli_si128(r0, 2), 0));
        _mm_storeu_si128(v + 1, Swapped(r1, ahead1, behind1, 1));
        _mm_storeu_si128(v + 2, Swapped(r2, _mm_srli_si128(r2, 2), behind2, 2));
    }
#endif
    for (; x < width; ++x, p += 3) std::swap(p[0], p[2]);
}

// One word a pixel; the compiler makes vector code of it.
void SwapRgba(uint8_t* p, size_t width) {
    for (size_t x = 0; x < width; ++x, p += 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        v = (v & 0xff00ff00) | (v & 0xff) << 16 | (v >> 16 & 0xff);
        std::memcpy(p, &v, 4);
    }
}

void SwapRedBlue(uint8_t* p, int32_t width, unsigned bytesPerPixel) {
    if (bytesPerPixel == 3)
        SwapRgb(p, static_cast<size_t>(width));
    else
        SwapRgba(p, static_cast<size_t>(width));
}

// Whether the picture carries transparency: an alpha channel, or a tRNS
// chunk, unless that is a palette's leaving every entry opaque.
bool HasAlpha(spng_ctx* ctx, const spng_ihdr& ihdr) {
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA)
        return true;
    spng_trns trns;
    if (spng_get_trns(ctx, &trns) != 0) return false;
    if (ihdr.color_type != SPNG_COLOR_TYPE_INDEXED) return true;
    for (uint32_t i = 0; i < trns.n_type3_entries && i < 256; ++i)
        if (trns.type3_alpha[i] != 255) return true;
    return false;
}

// Why libspng refused a file.
Outcome Reason(int error) {
    switch (error) {
    case SPNG_EMEM:
    case SPNG_EZLIB_INIT: return Outcome::OutOfMemory;
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
    case SPNG_ECHUNK_LIMITS: return Outcome::TooLarge;
    case SPNG_EIO:
    case SPNG_EOF:
    case SPNG_EIDAT_TOO_SHORT: return Outcome::CutShort;
    case SPNG_EZLIB:
    case SPNG_EIDAT_STREAM:
    case SPNG_EFILTER: return Outcome::Damaged;
    default: return Outcome::BadHeader;
    }
}

// Every limit the row code relies on, before anything is allocated. Deflate
// expands at most 1032:1, so a file too short to hold the pixel data even at
// that ratio is cut short.
Outcome CheckHeader(const spng_ihdr& ihdr, size_t fileSize) {
    if (!PictureSizeAllowed(ihdr.width, ihdr.height)) return Outcome::TooLarge;
    static const unsigned kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint64_t rowBytes = (uint64_t{ihdr.width} * kChannels[ihdr.color_type % 7] * ihdr.bit_depth + 7) / 8;
    if (rowBytes == 0) return Outcome::BadHeader;
    return ihdr.height <= uint64_t{fileSize} * 1032 / rowBytes ? Outcome::Decoded : Outcome::CutShort;
}

Outcome DecodePixels(spng_ctx* ctx, const spng_ihdr& ihdr, Picture& out) {
    const bool alpha = HasAlpha(ctx, ihdr);
    const Layout layout = alpha ? Layout::Bgra32 : Layout::Bgr24;
    const unsigned bpp = BytesPerPixel(layout);
    if (!out.Allocate(ihdr.width, ihdr.height, layout, false)) return Outcome::OutOfMemory;
    const int format = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    if (int error = spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
        return Reason(error);

    const size_t rowBytes = size_t{ihdr.width} * bpp;
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    for (;;) {
        spng_row_info info;
        int status = spng_get_row_info(ctx, &info);
        if (status == SPNG_EOI) break;  // a last pass can end before its row is asked for
        if (status) return Reason(status);
        if (info.row_num >= ihdr.height) return Outcome::Damaged;
        uint8_t* row = out.row(static_cast<int32_t>(info.row_num));
        status = spng_decode_row(ctx, row, rowBytes);
        if (status != 0 && status != SPNG_EOI) return Reason(status);
        // Interlaced passes fill rows piecemeal; those are swapped at the end.
        if (!interlaced) SwapRedBlue(row, out.width(), bpp);
        if (status == SPNG_EOI) break;
    }
    if (interlaced)
        for (int32_t y = 0; y < out.height(); ++y) SwapRedBlue(out.row(y), out.width(), bpp);
    return Outcome::Decoded;
}

}  // namespace

Outcome DecodePng(ByteSpan file, Picture& out) {
    // A file cut short of IEND is refused, as Wine's GDI+ (the project's
    // reference) refuses it, even when its pixel data happens to be whole.
    const ChunkWalk walk = WalkChunks(file);
    if (!walk.ended) return Outcome::CutShort;
    std::vector<uint8_t> stripped;
    if (!walk.emptyExif.empty()) {
        stripped = WithoutChunks(file, walk.emptyExif);
        file = ByteSpan{stripped.data(), stripped.size()};
    }

    Context ctx(spng_ctx_new(0));
    if (!ctx) return Outcome::OutOfMemory;
    // Limits per side from the stand-in's own (size_limit.h); the product is
    // checked with the rest of the header.
    const uint32_t maxSide = INT32_MAX / 3;
    // Checksums are not enforced: Windows shows files whose IHDR or IDAT CRC
    // is wrong, as long as the data itself decodes.
    spng_ihdr ihdr;
    int error = spng_set_image_limits(ctx.get(), maxSide, maxSide);
    if (!error) error = spng_set_chunk_limits(ctx.get(), kChunkCacheLimit, kChunkCacheLimit);
    if (!error) error = spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE);
    if (!error) error = spng_set_png_buffer(ctx.get(), file.data, file.size);
    if (!error) error = spng_get_ihdr(ctx.get(), &ihdr);
    if (error) return Reason(error);
    if (const Outcome checked = CheckHeader(ihdr, file.size); checked != Outcome::Decoded) return checked;
    Picture picture;
    if (const Outcome decoded = DecodePixels(ctx.get(), ihdr, picture); decoded != Outcome::Decoded) return decoded;
    out = std::move(picture);
    return Outcome::Decoded;
}

}  // namespace imaging
