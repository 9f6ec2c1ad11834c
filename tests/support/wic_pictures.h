// Pictures that Wine's imaging codecs read and its GDI+ refuses: the tests
// of the way through the system's codecs use them.
#ifndef FILECAMERA_TESTS_WIC_PICTURES_H
#define FILECAMERA_TESTS_WIC_PICTURES_H

#include "fixtures.h"

namespace fixtures {

// The pattern with alpha running over it, from 0 to 255.
Image TranslucentPattern(int width, int height);

// An uncompressed true-colour TGA: 24 bits, or 32 with 8 bits of alpha.
Bytes EncodeTga(const Image& image, int bitsPerPixel, bool topDown);

// An uncompressed DDS surface: 24-bit R8G8B8, or 32-bit A8R8G8B8.
Bytes EncodeDds(const Image& image, bool alpha);

// A picture that BC1 (DXT1) blocks hold exactly: in each 4 x 4 block at most
// two colours whose channels are 0 or 255, and transparent pixels in every
// other block.
Image BlockPattern(int blocksWide, int blocksHigh);

// A BC1 DDS of such a picture, the kind Windows' own DDS codec reads, with a
// second, smaller mipmap level after it.
Bytes EncodeBc1Dds(const Image& image);

}  // namespace fixtures

#endif
