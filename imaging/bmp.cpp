// BMP, the project's own decoder: Windows and OS/2 headers, palettes of 1 to
// 8 bits, 16-, 24- and 32-bit colour with or without bit fields, and
// run-length coding (bmp_rle.cpp).
//
// 32-bit BI_RGB pixels are opaque: their fourth byte is padding, not alpha.
// GDI+ loads such files as 32-bit RGB and ignores that byte whatever it
// holds, so a file with stray values there (rgb32fakealpha in the BMP suite)
// shows as the plain picture. Only an explicit alpha mask (BI_BITFIELDS with
// a V4/V5 or 56-byte header, or BI_ALPHABITFIELDS) gives alpha.
#include <algorithm>
#include <utility>

#include "bmp.h"
#include "decoders.h"
#include "frame_size.h"

namespace imaging {

namespace {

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
bool ParseCoreHeader(ByteReader& in, Header& h) {
    if (!in.has(8)) return false;
    h.width = in.read_u16le();
    h.height = in.read_u16le();
    in.read_u16le();  // planes
    h.bits = in.read_u16le();
    h.coding = Coding::Rgb;
    h.paletteEntry = 3;
    return in.ok();
}

// Windows headers of 40, 52, 56, 108 and 124 bytes, and OS/2 2.x headers of
// 16 to 64 bytes, which may stop after any field: the fields a header leaves
// out read as zero.
bool ParseInfoHeader(ByteReader& in, uint32_t size, Header& h) {
    const bool windows = size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
    if (!windows && (size < 16 || size > 64)) return false;
    const uint8_t* bytes = in.take(size - 4);
    if (!bytes) return false;
    ByteReader f({bytes, size - 4});
    const int32_t width = f.read_i32le();
    const int32_t height = f.read_i32le();
    f.read_u16le();  // planes: often wrong, never needed
    h.bits = f.read_u16le();
    const uint32_t compression = f.read_u32le();
    f.read_u32le(), f.read_u32le(), f.read_u32le();  // image size, resolution
    h.colours = f.read_u32le();
    f.read_u32le();  // important colours
    for (uint32_t& mask : h.masks) mask = f.read_u32le();
    if (size < 56) h.masks[3] = 0;
    if (height == INT32_MIN) return false;  // its negation is no int32_t
    h.width = width;
    h.height = height < 0 ? -int64_t{height} : height;
    h.topDown = height < 0;
    h.coding = windows ? WindowsCoding(compression) : Os2Coding(compression);
    if (h.coding != Coding::Bitfields) h.masks[0] = h.masks[1] = h.masks[2] = h.masks[3] = 0;
    // A 40-byte header's masks follow it: three, or four for BI_ALPHABITFIELDS.
    if (size == 40 && h.coding == Coding::Bitfields)
        for (unsigned i = 0; i < (compression == 6 ? 4u : 3u); ++i) h.masks[i] = in.read_u32le();
    return in.ok();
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
bool ReadPalette(ByteReader& in, const Header& h, uint32_t pixelOffset, Palette& palette) {
    // Beside direct colour a palette is only a hint for displays: skipped.
    const uint32_t most = h.bits <= 8 ? 1u << h.bits : 0;
    uint64_t count = h.colours == 0 || h.colours > most ? most : h.colours;
    if (pixelOffset != 0) {
        if (pixelOffset < in.pos()) return false;
        count = std::min<uint64_t>(count, (pixelOffset - in.pos()) / h.paletteEntry);
    }
    count = std::min<uint64_t>(count, in.remaining() / h.paletteEntry);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* p = in.take(h.paletteEntry);
        palette[i] = {p[0], p[1], p[2]};
    }
    return pixelOffset == 0 || in.seek(pixelOffset);
}

// A contiguous bit field of a pixel.
struct Channel {
    uint32_t mask = 0;
    unsigned shift = 0;
    unsigned width = 0;
};

bool MakeChannel(uint32_t mask, unsigned bits, Channel& c) {
    c = {};
    if (mask == 0) return true;
    if (bits < 32 && (mask >> bits) != 0) return false;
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
bool Validate(const Header& h, ByteSpan pixels) {
    if (h.width < 1 || h.height < 1 || !FrameSizeFits(static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.height)))
        return false;
    if (!BitsFit(h)) return false;
    Channel c;
    for (uint32_t mask : h.masks)
        if (!MakeChannel(mask, h.bits, c)) return false;
    if (h.coding == Coding::Rle4 || h.coding == Coding::Rle8 || h.coding == Coding::Rle24) return true;
    // Uncompressed rows must all be there (the last one may lack its padding)
    // before anything is allocated for them.
    const uint64_t needed = FileStride(h.width, h.bits) * static_cast<uint64_t>(h.height - 1) + RowBytes(h.width, h.bits);
    return needed <= pixels.size;
}

// Header, masks and palette from the reader at the info header; the pixels
// start at pixelOffset in the reader's bytes, or right after the palette.
bool ReadDib(ByteReader& in, uint32_t pixelOffset, bool icon, Dib& dib) {
    Header& h = dib.header;
    if (!in.has(4)) return false;
    const uint32_t size = in.read_u32le();
    if (!(size == 12 ? ParseCoreHeader(in, h) : ParseInfoHeader(in, size, h))) return false;
    if (icon) h.height /= 2;  // the AND mask's rows are counted too
    DefaultMasks(h, icon);
    if (!ReadPalette(in, h, pixelOffset, dib.palette)) return false;
    dib.pixels = in.rest();
    return Validate(h, dib.pixels);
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

void BgrRow(const uint8_t* src, uint8_t* dst, unsigned px, int32_t width) {
    if (px == 3) {
        std::copy(src, src + static_cast<size_t>(width) * 3, dst);
        return;
    }
    for (int32_t x = 0; x < width; ++x, src += 3, dst += 4) dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
}

// Uncompressed rows; Validate has made sure they are all there.
void DecodeRows(const Dib& dib, Picture& out) {
    const Header& h = dib.header;
    Channel ch[4];
    for (int i = 0; i < 4; ++i) MakeChannel(h.masks[i], h.bits, ch[i]);
    const unsigned px = BytesPerPixel(out.layout());
    const size_t rowBytes = static_cast<size_t>(RowBytes(h.width, h.bits));
    const size_t padding = static_cast<size_t>(FileStride(h.width, h.bits)) - rowBytes;
    ByteReader rows(dib.pixels);
    for (int32_t i = 0; i < out.height(); ++i) {
        const uint8_t* src = rows.take(rowBytes);
        if (i + 1 < out.height()) rows.skip(padding);
        uint8_t* dst = out.row(h.topDown ? i : out.height() - 1 - i);
        if (h.bits <= 8) IndexedRow(src, h.bits, dib.palette, dst, px, out.width());
        else if (h.bits == 24) BgrRow(src, dst, px, out.width());
        else MaskedRow(src, h.bits / 8, ch, dst, px, out.width());
    }
}

bool DecodePixels(const Dib& dib, Layout layout, Picture& out) {
    const Header& h = dib.header;
    const bool rle = h.coding == Coding::Rle4 || h.coding == Coding::Rle8 || h.coding == Coding::Rle24;
    if (!out.Allocate(h.width, h.height, layout, rle)) return false;
    if (!rle) {
        DecodeRows(dib, out);
        return true;
    }
    const bmp::RleKind kind = h.coding == Coding::Rle4   ? bmp::RleKind::Index4
                              : h.coding == Coding::Rle8 ? bmp::RleKind::Index8
                                                         : bmp::RleKind::Bgr24;
    bmp::DecodeRle(dib.pixels, kind, dib.palette, h.topDown, out);
    return true;
}

bool AnyAlpha(const Picture& p) {
    for (int32_t y = 0; y < p.height(); ++y)
        for (int32_t x = 0; x < p.width(); ++x)
            if (p.row(y)[4 * x + 3] != 0) return true;
    return false;
}

// Icon transparency: a 32-bit entry's own alpha when any of it is non-zero,
// otherwise the AND mask that follows the colour rows, when it is all there.
void ApplyIconMask(const Dib& dib, Picture& out) {
    const Header& h = dib.header;
    if (h.masks[3] != 0) {
        if (AnyAlpha(out)) return;
        for (int32_t y = 0; y < out.height(); ++y)
            for (int32_t x = 0; x < out.width(); ++x) out.row(y)[4 * x + 3] = 255;
    }
    ByteReader in(dib.pixels);
    const uint64_t colourBytes = FileStride(h.width, h.bits) * static_cast<uint64_t>(h.height);
    const uint64_t maskStride = FileStride(h.width, 1);
    if (!in.skip(static_cast<size_t>(colourBytes)) || !in.has(static_cast<size_t>(maskStride * static_cast<uint64_t>(h.height))))
        return;
    for (int32_t i = 0; i < out.height(); ++i) {
        const uint8_t* bits = in.take(static_cast<size_t>(maskStride));
        uint8_t* row = out.row(h.topDown ? i : out.height() - 1 - i);
        for (int32_t x = 0; x < out.width(); ++x)
            if (bits[x / 8] >> (7 - x % 8) & 1) row[4 * x + 3] = 0;
    }
}

}  // namespace

bool DecodeBmp(ByteSpan file, Picture& out) {
    ByteReader in(file);
    if (!in.has(14)) return false;
    if (in.read_u8() != 'B' || in.read_u8() != 'M') return false;
    in.read_u32le(), in.read_u32le();  // file size (often wrong), reserved
    const uint32_t pixelOffset = in.read_u32le();
    Dib dib;
    if (!in.ok() || !ReadDib(in, pixelOffset, false, dib)) return false;
    const Layout layout = dib.header.masks[3] != 0 ? Layout::Bgra32 : Layout::Bgr24;
    Picture picture;
    if (!DecodePixels(dib, layout, picture)) return false;
    out = std::move(picture);
    return true;
}

bool DecodeIconDib(ByteSpan bytes, Picture& out) {
    ByteReader in(bytes);
    Dib dib;
    if (!ReadDib(in, 0, true, dib)) return false;
    Picture picture;
    if (!DecodePixels(dib, Layout::Bgra32, picture)) return false;
    ApplyIconMask(dib, picture);
    out = std::move(picture);
    return true;
}

}  // namespace imaging
