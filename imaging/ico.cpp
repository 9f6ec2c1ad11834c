#include "decoders.h"

namespace imaging {

bool DecodeIco(ByteSpan, Picture&) { return false; }

}  // namespace imaging
