#include "decoders.h"

namespace imaging {

bool DecodeTiff(ByteSpan, Picture&) { return false; }

}  // namespace imaging
