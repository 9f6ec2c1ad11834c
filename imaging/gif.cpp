#include "decoders.h"

namespace imaging {

bool DecodeGif(ByteSpan, Picture&) { return false; }

}  // namespace imaging
