// Pictures the benchmarks make for themselves, so that they run anywhere:
// photo-like content written in every format the camera reads.
#ifndef FILECAMERA_BENCH_PICTURES_H
#define FILECAMERA_BENCH_PICTURES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

// Packed R, G, B, rows top first.
struct Rgb {
    int width = 0, height = 0;
    Bytes pixels;
};

// Smooth gradients plus noise: compresses about as well as a camera's photo,
// so decoders do realistic work.
Rgb PhotoLike(int width, int height);

// Encoders. The library-backed ones are in encoders.cpp, the others in
// photo.cpp and baseline_jpeg.cpp, which the Windows benchmark uses.
Bytes EncodeJpeg(const Rgb& picture, int quality);  // 4:2:0
Bytes EncodeBaselineJpeg(const Rgb& picture, int quality);  // 4:2:0, baseline_jpeg.cpp: no library
Bytes EncodePng(const Rgb& picture);                // 8-bit RGB, default compression
Bytes EncodeGif(const Rgb& picture);                // 6x7x6 colour cube, not interlaced
Bytes EncodeTiff(const Rgb& picture);               // 8-bit RGB, LZW with horizontal prediction
Bytes EncodeBmp24(const Rgb& picture);              // BI_RGB, bottom-up
Bytes EncodeIcoBmp32(const Rgb& picture);           // one 32-bit BMP entry, opaque
Bytes EncodeIcoPng(const Rgb& picture);             // one PNG entry
// Through the codec packages' own command-line encoders, from a PNG.
Bytes EncodeWebp(const Rgb& picture);  // cwebp, lossy, quality 80
Bytes EncodeHeif(const Rgb& picture);  // heif-enc, HEVC, quality 80, 4:2:0
Bytes EncodeAvif(const Rgb& picture);  // avifenc, 8-bit 4:2:0, quantizers 10 to 16, speed 8
Bytes EncodeJxl(const Rgb& picture);   // cjxl, lossy, distance 1
// With alpha: the picture's colour under an alpha that runs from transparent
// to opaque across the picture, as a cut-out's soft edge does.
Bytes EncodePngAlpha(const Rgb& picture);                // 8-bit RGBA, default compression
Bytes EncodeWebpAlpha(const Rgb& picture, bool lossless);  // cwebp -q 80, or -lossless

// Little-endian writers.
void PutU16(Bytes& out, uint32_t v);
void PutU32(Bytes& out, uint32_t v);

// Where the pixel rows of a file written by EncodeBmp24 or EncodeIcoBmp32 start.
const size_t kBmpPixelOffset = 14 + 40;
const size_t kIcoBmpPixelOffset = 6 + 16 + 40;
const size_t kIcoImageOffset = 6 + 16;

enum class Format { Jpeg, Png, Bmp, Gif, Tiff, IcoBmp, IcoPng, Webp, Heif, Avif, Jxl, PngAlpha, WebpAlpha, WebpLosslessAlpha };

// Whether the format's samples carry alpha: their decoded picture has four
// bytes a pixel.
inline bool HasAlpha(Format format) {
    return format == Format::PngAlpha || format == Format::WebpAlpha || format == Format::WebpLosslessAlpha;
}

// The path of a generated file of that format and size, written once per
// process into a temporary directory that goes when the process ends.
const std::string& SamplePath(Format format, int width, int height);

// A whole file read into memory as plainly as a decoder's user would: one
// read into uninitialised memory. Empty when it cannot be read.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};
FileBytes ReadWholeFile(const std::string& path);

}  // namespace bench

#endif
