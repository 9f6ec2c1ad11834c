// Row conversions that more than one adapter needs, done several pixels at a
// time: they run over every pixel of a picture.
#ifndef IMAGING_PIXEL_ROWS_H
#define IMAGING_PIXEL_ROWS_H

#include <cstddef>
#include <cstdint>

namespace imaging {

// Where a four-byte pixel keeps its colour.
enum class FourByteOrder {
    Bgrx,  // B, G, R, then alpha or padding
    Rgbx,  // R, G, B, then alpha or padding
};

// The colour of n four-byte pixels as n three-byte B, G, R pixels. Returns
// the AND of every pixel's fourth byte: 255 when all of them are opaque.
uint8_t PackToBgr(const uint8_t* src, FourByteOrder order, uint8_t* dst, size_t n);
// The same without processor-specific instructions: what PackToBgr does on
// processors that lack them.
uint8_t PackToBgrPortable(const uint8_t* src, FourByteOrder order, uint8_t* dst, size_t n);

// n pixels copied with their first and third bytes exchanged: R, G, B to
// B, G, R, and R, G, B, A to B, G, R, A. src and dst may be the same row.
void RgbToBgr(const uint8_t* src, uint8_t* dst, size_t n);
void RgbToBgrPortable(const uint8_t* src, uint8_t* dst, size_t n);
void RgbaToBgra(const uint8_t* src, uint8_t* dst, size_t n);

// n B, G, R, A pixels, colour not multiplied by alpha, composited over black
// as n B, G, R pixels: each channel c of alpha a becomes c * a / 255 rounded
// down, as GDI+ draws a translucent picture over a black surface.
void CompositeOverBlack(const uint8_t* bgra, uint8_t* bgr, size_t n);
void CompositeOverBlackPortable(const uint8_t* bgra, uint8_t* bgr, size_t n);

#if defined(__x86_64__) || defined(__i386__)
#define IMAGING_HAVE_SIMD_PATHS 1
// The versions PackToBgr chooses from by what the processor has; each may
// only be called where its instructions exist.
uint8_t PackToBgrSsse3(const uint8_t* src, FourByteOrder order, uint8_t* dst, size_t n);
uint8_t PackToBgrAvx2(const uint8_t* src, FourByteOrder order, uint8_t* dst, size_t n);
void RgbToBgrSsse3(const uint8_t* src, uint8_t* dst, size_t n);
void CompositeOverBlackSsse3(const uint8_t* bgra, uint8_t* bgr, size_t n);
void CompositeOverBlackAvx2(const uint8_t* bgra, uint8_t* bgr, size_t n);
#endif

}  // namespace imaging

#endif
