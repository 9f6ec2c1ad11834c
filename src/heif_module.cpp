// filecamera-heif.dll: the HEIF adapter with libheif and libde265, behind
// one C function (heif_companion.h).
#include "formats.h"
#include "heif_companion.h"
#include "picture_frame.h"

extern "C" int FILECAMERA_CDECL FileCameraHeifFrame(const uint8_t* file, size_t size, void* (*alloc)(size_t),
                                                    uint8_t** pixels, int32_t* width, int32_t* height) {
    // Nothing may unwind into the library, which is built apart from this.
    try {
        imaging::Picture picture;
        const imaging::Outcome outcome = imaging::DecodeHeif({file, size, nullptr}, picture);
        if (outcome != imaging::Outcome::Decoded) return static_cast<int>(outcome);
        uint8_t* frame = PictureToFrame(picture, alloc);
        if (!frame) return static_cast<int>(imaging::Outcome::OutOfMemory);
        *pixels = frame;
        *width = picture.width();
        *height = picture.height();
        return 0;
    } catch (...) {
        return static_cast<int>(imaging::Outcome::Damaged);
    }
}
