// What each load is measured against: the decoder alone, file read included,
// writing the pixels in the layout it produces fastest into memory it keeps
// from one call to the next. Each returns the bytes of decoded output, 0 on
// failure.
#ifndef FILECAMERA_BENCH_FLOORS_H
#define FILECAMERA_BENCH_FLOORS_H

#include <cstddef>
#include <string>

#include "pictures.h"

namespace bench {

size_t DecodeJpegBgr(const std::string& path);   // TurboJPEG, TJPF_BGR
size_t DecodePngRgb8(const std::string& path);   // libspng, SPNG_FMT_RGB8
size_t DecodeGifIndices(const std::string& path);  // giflib, first frame's indices
size_t DecodeTiffRgba(const std::string& path);  // libtiff's RGBA interface, top-left
size_t DecodeIcoPngRgba8(const std::string& path);  // the icon's PNG entry, SPNG_FMT_RGBA8
size_t DecodeWebpBgr(const std::string& path);  // libwebp, MODE_BGR into kept memory
size_t DecodeHeifRgb(const std::string& path);  // libheif, interleaved RGB, tiles in the calling thread
size_t DecodeAvifBgr(const std::string& path);  // libavif, one thread, BGR into kept memory
size_t DecodeJxlRgb(const std::string& path);   // libjxl, no thread pool, RGB into kept memory
size_t DecodePngRgba8(const std::string& path);  // libspng, SPNG_FMT_RGBA8
size_t DecodeWebpBgra(const std::string& path);  // libwebp, MODE_BGRA into kept memory
// libpng 1.6's own decode from memory, rows into kept memory as the file
// stores them (RGB or RGBA): a second floor for PNG, the library most PNG
// readers are built on.
size_t DecodeLibpng(const std::string& path);
// Reads the file and copies its bytes from pixelOffset on once: the floor of
// any uncompressed format.
size_t CopyPixels(const std::string& path, size_t pixelOffset);

// The floor of a generated sample of that format.
size_t Floor(Format format, const std::string& path);

}  // namespace bench

#endif
