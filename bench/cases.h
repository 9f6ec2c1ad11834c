// The loads that are measured, shared by the timing and the memory programs.
#ifndef FILECAMERA_BENCH_CASES_H
#define FILECAMERA_BENCH_CASES_H

#include "pictures.h"

namespace bench {

struct Case {
    const char* name;
    Format format;
    int width, height;
};

const Case kLoadCases[] = {
    {"jpeg_q90_1920x1080", Format::Jpeg, 1920, 1080},
    {"jpeg_q90_3840x2160", Format::Jpeg, 3840, 2160},
    {"png_1920x1080", Format::Png, 1920, 1080},
    {"png_3840x2160", Format::Png, 3840, 2160},
    {"bmp24_1920x1080", Format::Bmp, 1920, 1080},
    {"gif_1920x1080", Format::Gif, 1920, 1080},
    {"tiff_lzw_1920x1080", Format::Tiff, 1920, 1080},
    {"ico_bmp32_256x256", Format::IcoBmp, 256, 256},
    {"ico_png_256x256", Format::IcoPng, 256, 256},
    {"webp_q80_1920x1080", Format::Webp, 1920, 1080},
    {"heic_q80_1920x1080", Format::Heif, 1920, 1080},
    {"avif_420_1920x1080", Format::Avif, 1920, 1080},
    {"jxl_d1_1920x1080", Format::Jxl, 1920, 1080},
    {"png_alpha_1920x1080", Format::PngAlpha, 1920, 1080},
    {"webp_alpha_q80_1920x1080", Format::WebpAlpha, 1920, 1080},
    {"webp_lossless_alpha_1920x1080", Format::WebpLosslessAlpha, 1920, 1080},
};

// Frames past 32 MiB (a 12-megapixel phone photo and 4096 x 4096), whose
// frame is a mapping of its own: timed only, as the memory program counts
// what a camera holds through the C allocator.
const Case kLargeCases[] = {
    {"jpeg_q90_4000x3000", Format::Jpeg, 4000, 3000},
    {"jpeg_q90_4096x4096", Format::Jpeg, 4096, 4096},
};

// Loaded from many threads at once against the decoder alone in as many.
const Case kThreadedCase = {"jpeg_q90_1920x1080", Format::Jpeg, 1920, 1080};
const int kThreads = 14;

// PNG against libpng's own decode as well as libspng's.
const Case kLibpngCases[] = {
    {"png_1920x1080", Format::Png, 1920, 1080},
    {"png_alpha_1920x1080", Format::PngAlpha, 1920, 1080},
};

}  // namespace bench

#endif
