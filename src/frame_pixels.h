// A frame made without GDI+ (Windows only): packed B, G, R rows, top first,
// from CameraAlloc; the camera takes the pixels over, or they go with this.
#ifndef FILECAMERA_FRAME_PIXELS_H
#define FILECAMERA_FRAME_PIXELS_H

#include <cstdint>

#include "allocator.h"

struct FramePixels {
    FramePixels() = default;
    ~FramePixels() { CameraFree(pixels); }
    FramePixels(const FramePixels&) = delete;
    FramePixels& operator=(const FramePixels&) = delete;

    int32_t width = 0, height = 0;
    uint8_t* pixels = nullptr;
};

#endif
