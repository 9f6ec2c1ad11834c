#include "decoders.h"

namespace imaging {

bool DecodeJpeg(ByteSpan, Picture&) { return false; }

}  // namespace imaging
