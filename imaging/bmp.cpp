#include "decoders.h"

namespace imaging {

bool DecodeBmp(ByteSpan, Picture&) { return false; }

}  // namespace imaging
