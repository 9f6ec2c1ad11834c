#ifndef FILECAMERA_TESTS_DRAWN_FRAME_H
#define FILECAMERA_TESTS_DRAWN_FRAME_H

#include "fixtures.h"
#include "picture.h"

namespace fixtures {

// The frame a camera holds for a decoded picture: drawn over a black 24-bit
// surface, rows packed.
Bytes DrawnFrame(const imaging::Picture& picture);

// The largest difference of any byte between the frame a picture gives and
// the frame of a reference image, both composited over black; 256 when their
// sizes differ.
int FrameDifference(const imaging::Picture& picture, const Image& reference);

}  // namespace fixtures

#endif
