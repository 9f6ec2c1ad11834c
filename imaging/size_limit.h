#ifndef IMAGING_SIZE_LIMIT_H
#define IMAGING_SIZE_LIMIT_H

#include <cstdint>

namespace imaging {

// The largest picture the stand-in decodes: one whose 24-bit pixels,
// width x height x 3 bytes, are counted by a signed 32-bit number, as GDI+
// counts a bitmap's bytes. Checked in 64 bits so nothing wraps; adapters
// check a header's claimed size with it before allocating anything that
// size.
inline bool PictureSizeAllowed(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= INT32_MAX && height <= INT32_MAX &&
           static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3 <= INT32_MAX;
}

}  // namespace imaging

#endif
