#include "decoders.h"

namespace imaging {

bool DecodePng(ByteSpan, Picture&) { return false; }

}  // namespace imaging
