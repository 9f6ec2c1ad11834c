// A decoded picture as a camera's frame (Windows only): packed B, G, R rows,
// top first, over black, as the Linux stand-in draws a picture over its new
// surface. Shared by the DLL and its HEIF companion.
#ifndef FILECAMERA_PICTURE_FRAME_H
#define FILECAMERA_PICTURE_FRAME_H

#include <cstddef>
#include <cstdint>

#include "picture.h"

// The frame's pixels from alloc, width x height x 3 bytes; null when the
// picture cannot be a frame or alloc gives nothing.
uint8_t* PictureToFrame(const imaging::Picture& picture, void* (*alloc)(size_t));

#endif
