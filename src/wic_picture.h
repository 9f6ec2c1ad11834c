// Pictures GDI+ has no decoder for, read by the system's imaging codecs
// (Windows Imaging Component) where one is installed. Windows only.
#ifndef FILECAMERA_WIC_PICTURE_H
#define FILECAMERA_WIC_PICTURE_H

#include "frame_pixels.h"
#include "gdiplus_flat.h"

// Decodes the named file's first frame into frame, alpha composited over
// black, unless the file's first bytes are one of GDI+'s own formats: GDI+
// has refused such a file, and the system's codecs are not asked to read it
// another way. False, with frame untouched, on any failure; the thread's COM
// state is as it was either way.
bool DecodeWithWic(const GpWChar* name, FramePixels& frame);

#endif
