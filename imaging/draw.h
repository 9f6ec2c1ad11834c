#ifndef IMAGING_DRAW_H
#define IMAGING_DRAW_H

#include "picture.h"

namespace imaging {

// Composites source over a 24-bit target, pixel for pixel from the top-left
// corner, clipped to the smaller of the two (source-over: transparent parts
// leave the target as it was). False, with the target unchanged, when memory
// is short.
//
// This is where transparency becomes a colour, and the only place: adapters
// give a picture's alpha as GDI+ reads it (Bgra32, or Pbgra32 where a
// library has multiplied it in already) and never decide what shows through. The
// loader draws every picture over a new surface, which is black (flat.cpp),
// so a channel c of alpha a comes out c * a / 255, and fully transparent
// parts black, as GDI+ draws them.
bool DrawOver(const Picture& source, Picture& target);

// The same with source-copy: the source's colour replaces the target's and
// its alpha, which a 24-bit target cannot hold, is dropped (premultiplied
// colour is divided back first). For an opaque source this is DrawOver.
bool DrawCopy(const Picture& source, Picture& target);

}  // namespace imaging

#endif
