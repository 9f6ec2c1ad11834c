// Pictures of every format the stand-in reads, made here so that the
// robustness tests and the fuzzers' seeds do not depend on the corpus, and
// files whose headers claim far more than they hold.
#ifndef FILECAMERA_TESTS_PICTURE_FILES_H
#define FILECAMERA_TESTS_PICTURE_FILES_H

#include <ostream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace pictures {

using fixtures::Bytes;
using fixtures::Image;

// GIF image data of 8-bit literal codes, uncompressed: a clear code every
// 128 literals keeps the code width at 9 bits. With end, an end code; the
// data blocks always close with the empty block.
Bytes LzwLiterals(const std::vector<uint8_t>& indices, bool end);
// A GIF's image data: the code size byte, then packed codes in sub-blocks of
// at most 255 bytes, then the empty block that ends them.
Bytes GifImageData(int minCodeSize, const Bytes& packed);
// A GIF89a of the picture's colours (at most 255 opaque ones); pixels with
// alpha 0 use a transparent index.
Bytes EncodeGif(const Image& image);
// An uncompressed 8-bit RGB TIFF in one strip, little-endian unless
// bigEndian.
Bytes EncodeTiff(const Image& image, bool bigEndian = false);
// A baseline JPEG (quality 95) of the picture's colours.
Bytes EncodeJpeg(const Image& image);
// An icon whose one entry is a 32-bit BMP with its AND mask, or a PNG.
Bytes EncodeIco(const Image& image, bool png);
// A compressed 8-bit RGBA PNG of one colour, small however large the
// picture, written without holding the picture in memory.
Bytes EncodeFlatPng(int width, int height, fixtures::Rgba colour);

// What a codec package's command-line encoder writes of the pictures, as
// TempDir()/name: the command has {in} for the input PNGs and {out} for the
// file. Throws when the encoder fails.
Bytes Encoded(const std::string& name, std::string command, const std::vector<Image>& images);

struct Named {
    std::string name;  // with the extension of its format
    Bytes bytes;
};
// How a test names one in its messages.
inline void PrintTo(const Named& file, std::ostream* os) { *os << file.name; }

// Small good files of every format, a few of each kind.
std::vector<Named> GoodFiles();

// Files of a few hundred bytes whose headers claim a huge picture. Those
// over the frame limit (width x height x 3 > INT32_MAX) can never be a
// frame; the others could, but the file holds nearly none of the data.
std::vector<Named> HugeClaims();

// Files whose header claims a huge picture that a few bytes could truly
// hold: lossless WebP codes a picture of one colour in no bits a pixel, so
// nothing short of decoding tells such a claim from a picture, and libwebp
// reserves memory of the claimed size before it decodes. They are refused
// when decoding fails, having touched next to none of it.
std::vector<Named> ClaimsWithoutBound();

}  // namespace pictures

#endif
