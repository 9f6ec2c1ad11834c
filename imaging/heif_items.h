#ifndef IMAGING_HEIF_ITEMS_H
#define IMAGING_HEIF_ITEMS_H

#include "byte_reader.h"
#include "outcome.h"

namespace imaging {

// Decoded when the sizes the items of a HEIF or AVIF file's primary picture
// claim are held by their coded streams: every grid covered by its tiles and
// every overlay's canvas spanned by its inputs, neither decoding the same
// data again past a bound, no coded picture smaller than its ispe property
// says, nor far larger unless it is layered. TooLarge when an item claims
// more than the size limit; CutShort when one claims more than its data
// holds, or a box runs past the end; BadHeader when the meta box cannot be
// read or an item is declared twice; Unsupported when an item has an
// essential property nothing here understands.
Outcome CheckItemSizes(ByteSpan file);

}  // namespace imaging

#endif
