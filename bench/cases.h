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
};

}  // namespace bench

#endif
