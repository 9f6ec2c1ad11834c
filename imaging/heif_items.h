#ifndef IMAGING_HEIF_ITEMS_H
#define IMAGING_HEIF_ITEMS_H

#include "byte_reader.h"
#include "outcome.h"

namespace imaging {


// Decoded when the sizes a HEIF or AVIF file's items claim are held by their
// coded streams: every grid covered by its tiles, no coded picture smaller
// than its ispe property says, nor far larger. TooLarge when an item claims more than the
// size limit; CutShort when one claims more than its data holds, or a box runs
// past the end; BadHeader when the meta box cannot be read.
Outcome CheckItemSizes(ByteSpan file);

}  // namespace imaging

#endif
