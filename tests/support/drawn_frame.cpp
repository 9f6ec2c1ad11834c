#include "drawn_frame.h"

#include "draw.h"

namespace fixtures {

Bytes DrawnFrame(const imaging::Picture& picture) {
    imaging::Picture surface;
    if (!surface.Allocate(picture.width(), picture.height(), imaging::Layout::Bgr24, true)) return {};
    imaging::DrawOver(picture, surface);
    Bytes frame;
    for (int32_t y = 0; y < surface.height(); ++y)
        frame.insert(frame.end(), surface.row(y), surface.row(y) + size_t(surface.width()) * 3);
    return frame;
}

}  // namespace fixtures
