#ifndef IMAGING_HEIF_HEVC_H
#define IMAGING_HEIF_HEVC_H

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include "byte_reader.h"

namespace imaging {

// A decoder for libheif's HEVC images that runs in the calling thread, for
// heif_register_decoder on each context.
const heif_decoder_plugin* HevcInThisThread();

}  // namespace imaging

#endif
