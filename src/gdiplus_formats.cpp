// The registry's formats that the DLL does not decode itself. GDI+ reads its
// own formats: one of them that it refused goes no further, as the system
// codecs' check of their first bytes keeps them to GDI+. AVIF is left to the
// system's codecs, as before; HEIF goes to the companion DLL
// (heif_companion.h), and this entry only names it. Windows only.
#include "formats.h"

namespace imaging {

#define IMAGING_LEFT_TO_OTHERS(id) \
    Outcome Decode##id(ByteSpan, Picture&) { return Outcome::Unsupported; }
IMAGING_LEFT_TO_OTHERS(Png)
IMAGING_LEFT_TO_OTHERS(Jpeg)
IMAGING_LEFT_TO_OTHERS(Bmp)
IMAGING_LEFT_TO_OTHERS(Gif)
IMAGING_LEFT_TO_OTHERS(Tiff)
IMAGING_LEFT_TO_OTHERS(Ico)
IMAGING_LEFT_TO_OTHERS(Avif)
IMAGING_LEFT_TO_OTHERS(Heif)
#undef IMAGING_LEFT_TO_OTHERS

}  // namespace imaging
