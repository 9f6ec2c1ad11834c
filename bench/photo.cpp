// The pictures and the BMP and icon encoders that need no codec library, so
// that the Windows benchmark makes its pictures as the native ones do.
#include <algorithm>
#include <cmath>

#include "pictures.h"

namespace bench {

namespace {

// Writes 40 bytes whatever the arguments, the 40 that kBmpPixelOffset, kIcoBmpPixelOffset and the
// entry size in EncodeIcoBmp32 count on. A positive height tells readers that the rows run
// bottom-up, as PutBottomUpRows writes them.
void PutInfoHeader(Bytes& out, int width, int height, int bits, uint32_t imageBytes) {
    PutU32(out, 40);
    PutU32(out, static_cast<uint32_t>(width));
    PutU32(out, static_cast<uint32_t>(height));
    PutU16(out, 1);
    PutU16(out, static_cast<uint32_t>(bits));
    PutU32(out, 0);  // BI_RGB
    PutU32(out, imageBytes);
    PutU32(out, 2835);
    PutU32(out, 2835);
    PutU32(out, 0);
    PutU32(out, 0);
}

// Bottom-up rows of B, G, R (and A when asked), each padded to 4 bytes.
void PutBottomUpRows(Bytes& out, const Rgb& p, bool alpha) {
    const size_t bpp = alpha ? 4 : 3;
    // Rounds up to a multiple of 4: a width of 5 at 3 bytes gives 15, and (15 + 3) & ~3 is 16.
    // With alpha the row is a multiple already.
    const size_t row = (p.width * bpp + 3) & ~size_t{3};
    for (int y = p.height - 1; y >= 0; --y) {
        const uint8_t* s = &p.pixels[size_t(y) * p.width * 3];
        const size_t start = out.size();
        for (int x = 0; x < p.width; ++x, s += 3) {
            out.insert(out.end(), {s[2], s[1], s[0]});
            if (alpha) out.push_back(255);
        }
        // Pads from this row's own start, since the headers already in out need not end on a
        // multiple of 4.
        out.resize(start + row, 0);
    }
}

}  // namespace

// Keeps the low 16 bits and drops the rest, which PutU32 has split off beforehand.
void PutU16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(Bytes& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// The noise starts from a fixed seed, so a given size yields the same picture on each run and
// timings stay comparable.
Rgb PhotoLike(int width, int height) {
    Rgb p;
    p.width = width;
    p.height = height;
    p.pixels.resize(size_t(width) * height * 3);
    uint32_t noise = 12345;
    uint8_t* d = p.pixels.data();
    for (int y = 0; y < height; ++y) {
        const double v = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const double base[3] = {
                120 + 90 * std::sin(3.1 * u + 1.7 * v),
                110 + 80 * std::cos(2.3 * v - 1.1 * u) * std::sin(1.3 * u + 0.4),
                100 + 70 * std::sin(4.7 * u * v + 2.0 * v),
            };
            for (double c : base) {
                // Unsigned overflow wraps, which gives the generator its modulus of 2^32. The
                // grain comes from the top four bits because the low bits of such a generator
                // repeat after short cycles.
                noise = noise * 1664525u + 1013904223u;
                const int grain = int(noise >> 28) - 8;  // -8..7, like sensor noise
                *d++ = static_cast<uint8_t>(std::clamp(int(c) + grain, 0, 255));
            }
        }
    }
    return p;
}

Bytes EncodeBmp24(const Rgb& p) {
    const uint32_t row = (uint32_t(p.width) * 3 + 3) & ~3u;
    // Must agree with the padding in PutBottomUpRows, or the sizes in the headers would not match
    // the rows. For 1920 x 1080 a row is 5760 bytes and the image 6220800.
    const uint32_t image = row * uint32_t(p.height);
    Bytes out = {'B', 'M'};
    PutU32(out, uint32_t(kBmpPixelOffset) + image);
    PutU32(out, 0);
    PutU32(out, uint32_t(kBmpPixelOffset));
    PutInfoHeader(out, p.width, p.height, 24, image);
    PutBottomUpRows(out, p, false);
    return out;
}

Bytes EncodeIcoBmp32(const Rgb& p) {
    const uint32_t colour = uint32_t(p.width) * 4 * uint32_t(p.height);
    // One bit a pixel, each row padded to 32 bits: a width of 48 gives (48 + 31) / 32 = 2 words,
    // so 8 bytes a row.
    const uint32_t mask = ((uint32_t(p.width) + 31) / 32 * 4) * uint32_t(p.height);
    const uint32_t bytes = 40 + colour + mask;
    Bytes out;
    PutU16(out, 0);
    PutU16(out, 1);  // icon
    PutU16(out, 1);  // one entry
    out.insert(out.end(), {uint8_t(p.width & 0xFF), uint8_t(p.height & 0xFF), 0, 0});  // 0 means 256
    PutU16(out, 1);
    PutU16(out, 32);
    PutU32(out, bytes);
    PutU32(out, uint32_t(kIcoImageOffset));
    // An icon's header counts the colour rows and the mask rows together, hence twice the height.
    PutInfoHeader(out, p.width, p.height * 2, 32, colour + mask);
    PutBottomUpRows(out, p, true);
    out.resize(out.size() + mask, 0);  // AND mask: every pixel shown
    return out;
}

}  // namespace bench
