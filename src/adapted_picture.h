// Pictures of the formats GDI+ lacks that the library reads itself (WebP and
// the others the registry lists past GDI+'s own), through the same adapters
// and row code as the Linux build. Windows only.
#ifndef FILECAMERA_ADAPTED_PICTURE_H
#define FILECAMERA_ADAPTED_PICTURE_H

#include "frame_pixels.h"
#include "gdiplus_flat.h"

enum class Adapted {
    Stored,      // the picture is in the frame
    Refused,     // a file of the format that does not decode: null, as GDI+'s damaged files are
    NotAdapted,  // no adapter here reads it; the system's codecs may
};

// Decodes the named file into frame, alpha composited over black, when the
// registry knows it by its first bytes; frame stays untouched unless Stored.
Adapted DecodeWithAdapter(const GpWChar* name, FramePixels& frame);

#endif
