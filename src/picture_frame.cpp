#include "picture_frame.h"

#include <cstring>

#include "frame_size.h"
#include "pixel_rows.h"

// Opaque rows copied, straight alpha composited (c * a / 255 rounded down),
// premultiplied colour kept as it is: over black, each is what the
// stand-in's draw gives.
uint8_t* PictureToFrame(const imaging::Picture& picture, void* (*alloc)(size_t)) {
    const int32_t w = picture.width(), h = picture.height();
    if (w < 1 || h < 1 || !FrameSizeFits(static_cast<uint32_t>(w), static_cast<uint32_t>(h))) return nullptr;
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    auto* pixels = static_cast<uint8_t*>(alloc(rowBytes * static_cast<size_t>(h)));
    if (!pixels) return nullptr;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * rowBytes;
        switch (picture.layout()) {
        case imaging::Layout::Bgr24: std::memcpy(row, picture.row(y), rowBytes); break;
        case imaging::Layout::Bgra32: imaging::CompositeOverBlack(picture.row(y), row, static_cast<size_t>(w)); break;
        case imaging::Layout::Pbgra32:
            imaging::PackToBgr(picture.row(y), imaging::FourByteOrder::Bgrx, row, static_cast<size_t>(w));
            break;
        }
    }
    return pixels;
}
