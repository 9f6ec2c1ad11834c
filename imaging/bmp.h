// The BMP adapter's pieces shared by its own files and by the icon adapter.
#ifndef IMAGING_BMP_H
#define IMAGING_BMP_H

#include <array>
#include <cstdint>

#include "byte_reader.h"
#include "outcome.h"
#include "picture.h"

namespace imaging {

// A device-independent bitmap as an icon stores it: info header, palette,
// colour rows, then a 1-bit AND mask, with the header's height counting both.
// Gives a Bgra32 picture in which masked pixels are transparent, or the
// entry's own alpha when it is 32-bit and has any; an entry left opaque gives
// a Bgr24 picture.
Outcome DecodeIconDib(ByteSpan dib, Picture& out);

namespace bmp {

struct Colour {
    uint8_t b, g, r;
};
// Always 256 entries: the ones the file does not give are black, so no index
// can leave the table.
using Palette = std::array<Colour, 256>;

enum class RleKind { Index4, Index8, Bgr24 };

// Decodes run-length data into out, allocated and cleared beforehand, so that
// pixels the data leaves undefined stay zero: black in Bgr24, transparent in
// Bgra32.
// Rows come bottom-up unless topDown. Ends at end-of-bitmap or at the end of
// the data, keeping what was decoded.
void DecodeRle(ByteSpan data, RleKind kind, const Palette& palette, bool topDown, Picture& out);

}  // namespace bmp
}  // namespace imaging

#endif
