#ifndef FILECAMERA_FRAME_SIZE_H
#define FILECAMERA_FRAME_SIZE_H

#include <cstdint>

// Whether width x height can be a frame: its byte count, width x height x 3,
// is a signed 32-bit number. Computed in 64 bits so nothing wraps.
inline bool FrameSizeFits(uint64_t width, uint64_t height) {
    return width <= INT32_MAX && height <= INT32_MAX && width * height * 3 <= INT32_MAX;
}

#endif
