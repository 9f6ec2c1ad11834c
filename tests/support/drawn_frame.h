#ifndef FILECAMERA_TESTS_DRAWN_FRAME_H
#define FILECAMERA_TESTS_DRAWN_FRAME_H

#include "fixtures.h"
#include "picture.h"

namespace fixtures {

// The frame a camera holds for a decoded picture: drawn over a black 24-bit
// surface, rows packed.
Bytes DrawnFrame(const imaging::Picture& picture);

}  // namespace fixtures

#endif
