// HEIF on Windows: libheif and libde265 are under the LGPL, so they are not
// linked into filecamera.dll but into a companion, filecamera-heif.dll, that
// the library loads for a HEIF file only, from its own folder only, and
// releases before the load returns. Windows only.
#ifndef FILECAMERA_HEIF_COMPANION_H
#define FILECAMERA_HEIF_COMPANION_H

#include <cstddef>
#include <cstdint>

#include "filecamera.h"

// The companion's one export: the file's picture as a frame (see
// picture_frame.h) from alloc, and 0; or the adapter's refusal (an
// imaging::Outcome, never 0) with nothing allocated.
extern "C" {
using HeifFrameFunction = int(FILECAMERA_CDECL*)(const uint8_t* file, size_t size, void* (*alloc)(size_t),
                                                 uint8_t** pixels, int32_t* width, int32_t* height);
}
#define FILECAMERA_HEIF_COMPANION L"filecamera-heif.dll"
#define FILECAMERA_HEIF_EXPORT "FileCameraHeifFrame"

#endif
