#ifndef IMAGING_DECODERS_H
#define IMAGING_DECODERS_H

#include "byte_reader.h"
#include "outcome.h"
#include "picture.h"

namespace imaging {

// One adapter per format. Each takes the whole file's bytes and fills a
// picture, or returns false having kept nothing. None prints anything.
bool DecodeBmp(ByteSpan file, Picture& out);
bool DecodePng(ByteSpan file, Picture& out);
bool DecodeJpeg(ByteSpan file, Picture& out);
bool DecodeGif(ByteSpan file, Picture& out);
bool DecodeTiff(ByteSpan file, Picture& out);
bool DecodeIco(ByteSpan file, Picture& out);

// Formats past GDI+'s own, each with the test of a file's first bytes.
bool LooksLikeWebp(ByteSpan head);
Outcome DecodeWebp(ByteSpan file, Picture& out);
bool LooksLikeAvif(ByteSpan head);
Outcome DecodeAvif(ByteSpan file, Picture& out);
bool LooksLikeHeif(ByteSpan head);
Outcome DecodeHeif(ByteSpan file, Picture& out);
bool LooksLikeJxl(ByteSpan head);
Outcome DecodeJxl(ByteSpan file, Picture& out);

// The decoder for a file, chosen from its first bytes; null when none knows it.
using Decoder = bool (*)(ByteSpan, Picture&);
Decoder FindDecoder(ByteSpan file);

}  // namespace imaging

#endif
