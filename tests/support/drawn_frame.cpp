#include "drawn_frame.h"

#include <algorithm>
#include <cstdlib>

#include "draw.h"

namespace fixtures {

Bytes DrawnFrame(const imaging::Picture& picture) {
    // A surface as the stand-in makes one: blank, so black, until drawn on.
    imaging::Picture surface;
    if (!surface.DefineBlank(picture.width(), picture.height(), imaging::Layout::Bgr24)) return {};
    if (!imaging::DrawOver(picture, surface)) return {};
    Bytes frame;
    for (int32_t y = 0; y < surface.height(); ++y)
        frame.insert(frame.end(), surface.row(y), surface.row(y) + size_t(surface.width()) * 3);
    return frame;
}

int FrameDifference(const imaging::Picture& picture, const Image& reference) {
    const Bytes got = DrawnFrame(picture), want = ExpectedFrame(reference);
    if (picture.width() != reference.width || picture.height() != reference.height || got.size() != want.size())
        return 256;
    int most = 0;
    for (size_t i = 0; i < got.size(); ++i) most = std::max(most, std::abs(int(got[i]) - int(want[i])));
    return most;
}

}  // namespace fixtures
