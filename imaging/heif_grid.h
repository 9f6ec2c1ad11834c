#ifndef IMAGING_HEIF_GRID_H
#define IMAGING_HEIF_GRID_H

#include "byte_reader.h"
#include "outcome.h"

namespace imaging {

// Decoded when every grid image of a HEIF file is covered by its tiles as
// their coded streams give their size; BadHeader when one is not.
Outcome CheckGrids(ByteSpan file);

}  // namespace imaging

#endif
