#ifndef IMAGING_DRAW_H
#define IMAGING_DRAW_H

#include "picture.h"

namespace imaging {

// Composites source over a 24-bit target, pixel for pixel from the top-left
// corner, clipped to the smaller of the two (source-over: transparent parts
// leave the target as it was). False, with the target unchanged, when memory
// is short.
bool DrawOver(const Picture& source, Picture& target);

// The same with source-copy: the source's colour replaces the target's and
// its alpha, which a 24-bit target cannot hold, is dropped (premultiplied
// colour is divided back first). For an opaque source this is DrawOver.
bool DrawCopy(const Picture& source, Picture& target);

}  // namespace imaging

#endif
