#ifndef IMAGING_LIMITS_H
#define IMAGING_LIMITS_H

#include <cstdint>

namespace imaging {

// Whether a picture of this size could become a frame: width x height x 3
// bytes in a signed 32-bit count. Checked in 64 bits.
inline bool PictureSizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX &&
           width * height <= INT32_MAX / 3;
}

}  // namespace imaging

#endif
