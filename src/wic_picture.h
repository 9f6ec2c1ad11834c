// Pictures GDI+ has no decoder for, read by the system's imaging codecs
// (Windows Imaging Component) where one is installed. Windows only.
#ifndef FILECAMERA_WIC_PICTURE_H
#define FILECAMERA_WIC_PICTURE_H

#include <cstdint>

#include "gdiplus_flat.h"

// A first frame as 32-bit BGRA with straight alpha, rows top first, stride
// bytes apart: the layout GDI+ calls 32-bit ARGB. The pixels come from
// CameraAlloc and go back with the picture.
struct WicPicture {
    WicPicture() = default;
    ~WicPicture();
    WicPicture(const WicPicture&) = delete;
    WicPicture& operator=(const WicPicture&) = delete;

    int32_t width = 0, height = 0, stride = 0;
    uint8_t* pixels = nullptr;
};

// Decodes the named file's first frame into picture, unless the file's first
// bytes are one of GDI+'s own formats: GDI+ has refused such a file, and the
// system's codecs are not asked to read it another way. False, with picture
// untouched, on any failure; the thread's COM state is as it was either way.
bool DecodeWithWic(const GpWChar* name, WicPicture& picture);

#endif
