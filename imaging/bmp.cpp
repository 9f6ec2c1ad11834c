// BMP, the project's own decoder: Windows and OS/2 headers, palettes of 1 to
// 8 bits, 16-, 24- and 32-bit colour with or without bit fields, and
// run-length coding (bmp_rle.cpp).
//
// A BMP file's pixels are opaque, as GDI+ reads them: the fourth byte of
// 32-bit BI_RGB pixels is padding whatever it holds (rgb32fakealpha in the
// BMP suite shows as the plain picture), and an alpha mask (BI_BITFIELDS
// with a V4/V5 or 56-byte header, BI_ALPHABITFIELDS; 16 or 32 bits) is
// ignored, as GDI+ loads such files as RGB too. Only an icon's entries keep
// their alpha.
#include <algorithm>
#include <cstring>
#include <utility>

#include "bmp.h"
#include "formats.h"
#include "size_limit.h"
#include "pixel_rows.h"

namespace imaging {

namespace {

// The whole-byte row code reads pixels as little-endian words.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are little-endian");

using bmp::Colour;
using bmp::Palette;

enum class Coding { Rgb, Bitfields, Rle4, Rle8, Rle24, Unsupported };

// The info header as the file gives it, before any check.
struct Header {
    int64_t width = 0;
    int64_t height = 0;  // made positive; topDown says which way rows run
    bool topDown = false;
    unsigned bits = 0;
    Coding coding = Coding::Unsupported;
    uint32_t colours = 0;       // palette entries the header claims; 0: all
    unsigned paletteEntry = 4;  // bytes a palette entry: 3 in OS/2 1.x files
    uint32_t masks[4] = {};     // red, green, blue, alpha
};

struct Dib {
    Header header;
    Palette palette{};
    ByteSpan pixels;
};

Coding WindowsCoding(uint32_t compression) {
    switch (compression) {
    case 0: return Coding::Rgb;
    case 1: return Coding::Rle8;
    case 2: return Coding::Rle4;
    case 3:
    case 6: return Coding::Bitfields;
    default: return Coding::Unsupported;  // JPEG or PNG inside
    }
}

Coding Os2Coding(uint32_t compression) {
    switch (compression) {
    case 0: return Coding::Rgb;
    case 1: return Coding::Rle8;
    case 2: return Coding::Rle4;
    case 4: return Coding::Rle24;
    default: return Coding::Unsupported;  // Huffman 1D
    }
}

// OS/2 1.x: a 12-byte header of 16-bit fields, always bottom-up.
Outcome ParseCoreHeader(ByteReader& in, Header& h) {
    if (!in.has(8)) return Outcome::CutShort;
    h.width = in.read_u16le();
    h.height = in.read_u16le();
    in.read_u16le();  // planes
    h.bits = in.read_u16le();
    h.coding = Coding::Rgb;
    h.paletteEntry = 3;
    return Outcome::Decoded;
}

// Windows headers of 40, 52, 56, 108 and 124 bytes, and OS/2 2.x headers of
// 16 to 64 bytes, which may stop after any field: the fields a header leaves
// out read as zero.
Outcome ParseInfoHeader(ByteReader& in, uint32_t size, Header& h) {
    const bool windows = size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
    if (!windows && (size < 16 || size > 64)) return Outcome::BadHeader;
    const uint8_t* bytes = in.take(size - 4);
    if (!bytes) return Outcome::CutShort;
    ByteReader f({bytes, size - 4});
    const int32_t width = f.read_i32le();
    const int32_t height = f.read_i32le();
    f.read_u16le();  // planes: often wrong, never needed
    h.bits = f.read_u16le();
    const uint32_t compression = f.read_u32le();
    f.read_u32le(), f.read_u32le(), f.read_u32le();  // image size, resolution
    h.colours = f.read_u32le();
    f.read_u32le();  // important colours
    // Fields past the header's size read as zero: a 52-byte header has no
    // alpha mask.
    for (uint32_t& mask : h.masks) mask = f.read_u32le();
    h.width = width;
    h.height = height < 0 ? -int64_t{height} : height;
    h.topDown = height < 0;
    h.coding = windows ? WindowsCoding(compression) : Os2Coding(compression);
    if (h.coding != Coding::Bitfields) h.masks[0] = h.masks[1] = h.masks[2] = h.masks[3] = 0;
    // A 40-byte header's masks follow it: three, or four for BI_ALPHABITFIELDS.
    if (size == 40 && h.coding == Coding::Bitfields)
        for (unsigned i = 0; i < (compression == 6 ? 4u : 3u); ++i) h.masks[i] = in.read_u32le();
    return Outcome::Decoded;  // masks cut short leave no rows: CheckHeader says so
}

void DefaultMasks(Header& h, bool icon) {
    if (h.coding != Coding::Rgb) return;
    if (h.bits == 16) h.masks[0] = 0x7c00, h.masks[1] = 0x03e0, h.masks[2] = 0x001f;
    if (h.bits == 32) h.masks[0] = 0xff0000, h.masks[1] = 0xff00, h.masks[2] = 0xff;
    // An icon's 32-bit entry carries alpha in its fourth byte.
    if (h.bits == 32 && icon) h.masks[3] = 0xff000000;
}

// Reads the palette that lies between the reader and pixelOffset (0: the
// pixels follow the palette), no more entries than the depth can use.
Outcome ReadPalette(ByteReader& in, const Header& h, uint32_t pixelOffset, Palette& palette) {
    // Beside direct colour a palette is only a hint for displays: skipped.
    const uint32_t most = h.bits <= 8 ? 1u << h.bits : 0;
    uint64_t count = h.colours == 0 || h.colours > most ? most : h.colours;
    if (pixelOffset != 0) {
        if (pixelOffset < in.pos()) return Outcome::BadHeader;
        count = std::min<uint64_t>(count, (pixelOffset - in.pos()) / h.paletteEntry);
    }
    count = std::min<uint64_t>(count, in.remaining() / h.paletteEntry);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* p = in.take(h.paletteEntry);
        palette[i] = {p[0], p[1], p[2]};
    }
    return pixelOffset == 0 || in.seek(pixelOffset) ? Outcome::Decoded : Outcome::CutShort;
}

// A contiguous bit field of a pixel.
struct Channel {
    uint32_t mask = 0;
    unsigned shift = 0;
    unsigned width = 0;
};

bool MakeChannel(uint32_t mask, Channel& c) {
    c = {};
    if (mask == 0) return true;  // ctz of 0 is undefined
    c.mask = mask;
    c.shift = static_cast<unsigned>(__builtin_ctz(mask));
    const uint32_t field = mask >> c.shift;
    c.width = static_cast<unsigned>(__builtin_popcount(field));
    return (field & (field + 1)) == 0;
}

// A field's value as 8 bits: narrower fields repeat their bits, so that the
// largest value is 255; wider ones keep their top 8.
inline uint8_t Expand(uint32_t pixel, const Channel& c) {
    const uint32_t v = (pixel & c.mask) >> c.shift;
    if (c.width >= 8) return static_cast<uint8_t>(v >> (c.width - 8));
    if (c.width == 0) return 0;
    uint32_t r = v;
    unsigned n = c.width;
    for (; n < 8; n += c.width) r = r << c.width | v;
    return static_cast<uint8_t>(r >> (n - 8));
}

bool IsRle(Coding c) { return c == Coding::Rle4 || c == Coding::Rle8 || c == Coding::Rle24; }

// 32-bit pixels whose fields are their bytes B, G, R and, if any, A: their
// rows convert without a mask and shift per channel.
bool WholeBytes(const Header& h) {
    return h.bits == 32 && h.masks[0] == 0xff0000 && h.masks[1] == 0xff00 && h.masks[2] == 0xff &&
           (h.masks[3] == 0 || h.masks[3] == 0xff000000);
}

uint64_t RowBytes(int64_t width, unsigned bits) { return (static_cast<uint64_t>(width) * bits + 7) / 8; }
uint64_t FileStride(int64_t width, unsigned bits) { return (static_cast<uint64_t>(width) * bits + 31) / 32 * 4; }

bool BitsFit(const Header& h) {
    switch (h.coding) {
    case Coding::Rgb: return h.bits == 1 || h.bits == 2 || h.bits == 4 || h.bits == 8 || h.bits == 16 || h.bits == 24 || h.bits == 32;
    case Coding::Bitfields: return h.bits == 16 || h.bits == 32;
    case Coding::Rle4: return h.bits == 4;
    case Coding::Rle8: return h.bits == 8;
    case Coding::Rle24: return h.bits == 24;
    case Coding::Unsupported: return false;
    }
    return false;
}

// Every limit the pixel code relies on, in one place.
Outcome CheckHeader(const Header& h, ByteSpan pixels) {
    if (h.width < 1 || h.height < 1) return Outcome::BadHeader;
    if (!PictureSizeAllowed(h.width, h.height)) return Outcome::TooLarge;
    // 64-bit pixels and compressed schemes it does not read are variants;
    // other depths, or depths the coding cannot have, are no bitmap's.
    if (!BitsFit(h)) return h.coding == Coding::Unsupported || h.bits == 64 ? Outcome::Unsupported : Outcome::BadHeader;
    Channel c;
    for (uint32_t mask : h.masks) {
        if (h.bits < 32 && (mask >> h.bits) != 0) return Outcome::BadHeader;  // wider than the pixel
        if (!MakeChannel(mask, c)) return Outcome::Unsupported;      // a field with a gap
    }
    if (IsRle(h.coding)) return Outcome::Decoded;
    // Uncompressed rows must all be there (the last one may lack its padding)
    // before anything is allocated for them.
    const uint64_t needed = FileStride(h.width, h.bits) * static_cast<uint64_t>(h.height - 1) + RowBytes(h.width, h.bits);
    return needed <= pixels.size ? Outcome::Decoded : Outcome::CutShort;
}

// Header, masks and palette from the reader at the info header; the pixels
// start at pixelOffset in the reader's bytes, or right after the palette.
Outcome ReadHeader(ByteReader& in, uint32_t pixelOffset, bool icon, Dib& dib) {
    Header& h = dib.header;
    if (!in.has(4)) return Outcome::CutShort;
    const uint32_t size = in.read_u32le();
    if (const Outcome parsed = size == 12 ? ParseCoreHeader(in, h) : ParseInfoHeader(in, size, h);
        parsed != Outcome::Decoded)
        return parsed;
    if (icon) h.height /= 2;  // the AND mask's rows are counted too
    else h.masks[3] = 0;      // a file's alpha mask counts for nothing
    DefaultMasks(h, icon);
    if (const Outcome read = ReadPalette(in, h, pixelOffset, dib.palette); read != Outcome::Decoded) return read;
    dib.pixels = in.rest();
    return CheckHeader(h, dib.pixels);
}

void IndexedRow(const uint8_t* src, unsigned bits, const Palette& palette, uint8_t* dst, unsigned px, int32_t width) {
    const unsigned valueMask = (1u << bits) - 1;
    for (int32_t x = 0; x < width; ++x, dst += px) {
        // Indices fill each byte from its most significant bit.
        const size_t bit = static_cast<size_t>(x) * bits;
        const unsigned shift = 8 - bits - static_cast<unsigned>(bit & 7);
        const Colour& c = palette[(src[bit >> 3] >> shift) & valueMask];
        dst[0] = c.b, dst[1] = c.g, dst[2] = c.r;
        if (px == 4) dst[3] = 255;
    }
}

void MaskedRow(const uint8_t* src, unsigned bytes, const Channel (&ch)[4], uint8_t* dst, unsigned px, int32_t width) {
    for (int32_t x = 0; x < width; ++x, src += bytes, dst += px) {
        uint32_t v = uint32_t{src[0]} | uint32_t{src[1]} << 8;
        if (bytes == 4) v |= uint32_t{src[2]} << 16 | uint32_t{src[3]} << 24;
        dst[0] = Expand(v, ch[2]), dst[1] = Expand(v, ch[1]), dst[2] = Expand(v, ch[0]);
        if (px == 4) dst[3] = ch[3].width ? Expand(v, ch[3]) : 255;
    }
}

inline uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// 32-bit pixels of whole-byte fields: the fourth byte kept as alpha, made
// opaque, or dropped for a 24-bit picture.
void ByteRow(const uint8_t* src, bool alpha, uint8_t* dst, unsigned px, int32_t width) {
    const size_t n = static_cast<size_t>(width);
    if (px == 3) {
        PackToBgr(src, FourByteOrder::Bgrx, dst, n);
    } else if (alpha) {
        std::memcpy(dst, src, n * 4);
    } else {
        for (size_t x = 0; x < n; ++x) {
            const uint32_t v = Word(src + 4 * x) | 0xff000000u;
            std::memcpy(dst + 4 * x, &v, 4);
        }
    }
}

void BgrRow(const uint8_t* src, uint8_t* dst, unsigned px, int32_t width) {
    if (px == 3) {
        std::copy(src, src + static_cast<size_t>(width) * 3, dst);
        return;
    }
    for (int32_t x = 0; x < width; ++x, src += 3, dst += 4) dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
}

// Calls row(source, target) for each uncompressed row of the file, in file
// order, with the picture row it fills, until row returns false; CheckHeader
// has made sure the rows are all there.
template <class RowFunction>
bool ForEachRow(const Dib& dib, Picture& out, RowFunction row) {
    const Header& h = dib.header;
    const size_t rowBytes = static_cast<size_t>(RowBytes(h.width, h.bits));
    const size_t padding = static_cast<size_t>(FileStride(h.width, h.bits)) - rowBytes;
    ByteReader rows(dib.pixels);
    for (int32_t i = 0; i < out.height(); ++i) {
        const uint8_t* src = rows.take(rowBytes);
        rows.skip(padding);  // the last row's may be missing
        if (!row(src, out.row(h.topDown ? i : out.height() - 1 - i))) return false;
    }
    return true;
}

void DecodeRows(const Dib& dib, Picture& out) {
    const Header& h = dib.header;
    Channel ch[4];
    for (int i = 0; i < 4; ++i) MakeChannel(h.masks[i], ch[i]);
    const unsigned px = BytesPerPixel(out.layout());
    const bool wholeBytes = WholeBytes(h);
    const int32_t width = out.width();
    ForEachRow(dib, out, [&](const uint8_t* src, uint8_t* dst) {
        if (h.bits <= 8) IndexedRow(src, h.bits, dib.palette, dst, px, width);
        else if (h.bits == 24) BgrRow(src, dst, px, width);
        else if (wholeBytes) ByteRow(src, h.masks[3] != 0, dst, px, width);
        else MaskedRow(src, h.bits / 8, ch, dst, px, width);
        return true;
    });
}

Outcome DecodePixels(const Dib& dib, Layout layout, Picture& out) {
    const Header& h = dib.header;
    const bool rle = IsRle(h.coding);
    if (!out.Allocate(h.width, h.height, layout, rle)) return Outcome::OutOfMemory;
    if (!rle) {
        DecodeRows(dib, out);
        return Outcome::Decoded;
    }
    const bmp::RleKind kind = h.coding == Coding::Rle4   ? bmp::RleKind::Index4
                              : h.coding == Coding::Rle8 ? bmp::RleKind::Index8
                                                         : bmp::RleKind::Bgr24;
    bmp::DecodeRle(dib.pixels, kind, dib.palette, h.topDown, out);
    return Outcome::Decoded;
}

// Every pixel's alpha, combined: all is their AND (255 when every pixel is
// opaque), any their OR (0 when none has alpha).
struct AlphaSummary {
    uint32_t all = 255;
    uint32_t any = 0;
};

AlphaSummary SummariseAlpha(const Dib& dib) {
    const Header& h = dib.header;
    Channel alpha;
    MakeChannel(h.masks[3], alpha);
    const unsigned bytes = h.bits / 8;
    const bool wholeBytes = WholeBytes(h);
    const size_t rowBytes = static_cast<size_t>(RowBytes(h.width, h.bits));
    const size_t padding = static_cast<size_t>(FileStride(h.width, h.bits)) - rowBytes;
    const auto width = static_cast<size_t>(h.width);
    uint32_t all = ~0u, any = 0;  // whole-byte pixels: of the words, alpha in the top byte
    AlphaSummary s;
    ByteReader rows(dib.pixels);
    for (int64_t i = 0; i < h.height; ++i) {
        const uint8_t* src = rows.take(rowBytes);
        rows.skip(padding);
        if (wholeBytes) {
            for (size_t x = 0; x < width; ++x) all &= Word(src + 4 * x), any |= Word(src + 4 * x);
            continue;
        }
        for (size_t x = 0; x < width; ++x, src += bytes) {
            uint32_t v = uint32_t{src[0]} | uint32_t{src[1]} << 8;
            if (bytes == 4) v |= uint32_t{src[2]} << 16 | uint32_t{src[3]} << 24;
            const uint8_t a = Expand(v, alpha);
            s.all &= a, s.any |= a;
        }
    }
    if (wholeBytes) s.all = all >> 24, s.any = any >> 24;
    return s;
}

// The AND mask's rows, which follow the colour rows; empty unless all there.
ByteSpan IconMaskRows(const Dib& dib) {
    const Header& h = dib.header;
    const uint64_t colourBytes = FileStride(h.width, h.bits) * static_cast<uint64_t>(h.height);
    const uint64_t maskBytes = FileStride(h.width, 1) * static_cast<uint64_t>(h.height);
    ByteReader in(dib.pixels);
    if (!in.skip(static_cast<size_t>(colourBytes)) || !in.has(static_cast<size_t>(maskBytes))) return {};
    return {in.take(static_cast<size_t>(maskBytes)), static_cast<size_t>(maskBytes)};
}

// Whether the mask hides any pixel of the picture (bits past its width are padding).
bool MaskHidesAny(const Header& h, ByteSpan mask) {
    if (mask.size == 0) return false;
    const auto stride = static_cast<size_t>(FileStride(h.width, 1));
    const auto whole = static_cast<size_t>(h.width / 8);
    const auto part = static_cast<uint8_t>(0xff00 >> (h.width % 8));  // the pixels' bits of a last part byte
    ByteReader rows(mask);
    bool hides = false;
    for (int64_t i = 0; i < h.height && !hides; ++i) {
        const uint8_t* bits = rows.take(stride);
        for (size_t x = 0; x < whole; ++x) hides |= bits[x] != 0;
        if (h.width % 8) hides |= (bits[whole] & part) != 0;
    }
    return hides;
}

// A 32-bit entry whose alpha is 255 throughout is opaque whatever its mask
// says: decoded straight to 24 bits while its alpha is checked, without a
// pass over the file of its own. Gives up at the first row with any other
// alpha; an icon with transparency shows it at once, its bottom rows (stored
// first) being mostly transparent edge.
bool DecodeOpaqueIcon(const Dib& dib, Picture& out) {
    const Header& h = dib.header;
    if (!WholeBytes(h) || h.masks[3] == 0) return false;
    Picture picture;
    if (!picture.Allocate(h.width, h.height, Layout::Bgr24, false)) return false;
    const auto width = static_cast<size_t>(h.width);
    const bool opaque = ForEachRow(dib, picture, [width](const uint8_t* src, uint8_t* dst) {
        return PackToBgr(src, FourByteOrder::Bgrx, dst, width) == 255;
    });
    if (opaque) out = std::move(picture);
    return opaque;
}

// Where an icon's transparency comes from: a 32-bit entry's own alpha when
// any of it is non-zero, otherwise the AND mask, when it is all there.
// Decided from the file before decoding, so that an entry which comes out
// opaque becomes a 24-bit picture.
enum class IconAlpha { None, Own, Mask };

struct IconPlan {
    IconAlpha alpha = IconAlpha::None;
    Layout layout = Layout::Bgr24;
};

IconPlan PlanIcon(const Dib& dib) {
    if (dib.header.masks[3] != 0) {
        const AlphaSummary a = SummariseAlpha(dib);
        if (a.any != 0) return {IconAlpha::Own, a.all == 255 ? Layout::Bgr24 : Layout::Bgra32};
    }
    if (MaskHidesAny(dib.header, IconMaskRows(dib))) return {IconAlpha::Mask, Layout::Bgra32};
    // Run-length data may leave pixels undefined, and those are transparent.
    return {IconAlpha::None, IsRle(dib.header.coding) ? Layout::Bgra32 : Layout::Bgr24};
}

void ApplyIconMask(const Dib& dib, Picture& out) {
    const Header& h = dib.header;
    ByteReader rows(IconMaskRows(dib));
    const uint64_t maskStride = FileStride(h.width, 1);
    for (int32_t i = 0; i < out.height(); ++i) {
        const uint8_t* bits = rows.take(static_cast<size_t>(maskStride));
        uint8_t* row = out.row(h.topDown ? i : out.height() - 1 - i);
        for (int32_t x = 0; x < out.width(); ++x)
            if (bits[x / 8] >> (7 - x % 8) & 1) row[4 * x + 3] = 0;
    }
}

// Uncompressed 24-bit rows are already a picture's rows (B, G, R, padded to
// 4 bytes): a kept file is shown in place, bottom-up rows through a negative
// stride, so the only pass over its pixels is the loader's copy into the
// frame. Copying the rows into a picture of their own cost as much as
// reading the file.
bool ShowInPlace(const Dib& dib, ByteSpan file, Picture& out) {
    const Header& h = dib.header;
    if (h.bits != 24 || h.coding != Coding::Rgb) return false;
    const auto stride = static_cast<ptrdiff_t>(FileStride(h.width, h.bits));
    const uint8_t* first = dib.pixels.data;
    if (h.topDown) return out.ShowRows(file, first, stride, h.width, h.height, Layout::Bgr24);
    return out.ShowRows(file, first + stride * (h.height - 1), -stride, h.width, h.height, Layout::Bgr24);
}

}  // namespace

Outcome DecodeBmp(ByteSpan file, Picture& out) {
    if (!SniffBmp(file)) return Outcome::BadHeader;
    ByteReader in(file);  // a file header cut short leaves no info header: ReadHeader says so
    in.skip(2);                        // the signature
    in.read_u32le(), in.read_u32le();  // file size (often wrong), reserved
    const uint32_t pixelOffset = in.read_u32le();
    Dib dib;
    if (const Outcome read = ReadHeader(in, pixelOffset, false, dib); read != Outcome::Decoded) return read;
    if (ShowInPlace(dib, file, out)) return Outcome::Decoded;
    Picture picture;
    if (const Outcome decoded = DecodePixels(dib, Layout::Bgr24, picture); decoded != Outcome::Decoded) return decoded;
    out = std::move(picture);
    return Outcome::Decoded;
}

Outcome DecodeIconDib(ByteSpan bytes, Picture& out) {
    ByteReader in(bytes);
    Dib dib;
    if (const Outcome read = ReadHeader(in, 0, true, dib); read != Outcome::Decoded) return read;
    if (DecodeOpaqueIcon(dib, out)) return Outcome::Decoded;
    const IconPlan plan = PlanIcon(dib);
    // Alpha that is not used reads as opaque.
    if (plan.alpha != IconAlpha::Own) dib.header.masks[3] = 0;
    Picture picture;
    if (const Outcome decoded = DecodePixels(dib, plan.layout, picture); decoded != Outcome::Decoded) return decoded;
    if (plan.alpha == IconAlpha::Mask) ApplyIconMask(dib, picture);
    out = std::move(picture);
    return Outcome::Decoded;
}

}  // namespace imaging
