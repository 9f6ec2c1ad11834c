/*
 * Picks a decoder from a file's first bytes. Fixed signatures are compared first, then the test
 * functions are asked in table order, and the first match wins.
 */
#include <cstring>

#include "decoders.h"

namespace imaging {

namespace {

struct Signature {
    const char* magic;
    // Stored because magics may hold zero bytes: strlen would give 0 for the icon's four.
    size_t length;
    Decoder decode;
};

const Signature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n", 8, DecodePng},
    {"\xff\xd8\xff", 3, DecodeJpeg},
    {"BM", 2, DecodeBmp},
    {"GIF87a", 6, DecodeGif},
    {"GIF89a", 6, DecodeGif},
    {"II*\0", 4, DecodeTiff},
    {"MM\0*", 4, DecodeTiff},
    {"\0\0\1\0", 4, DecodeIco},
};

// Wraps an Outcome decoder as a plain function that fits Decoder; any result but Decoded becomes
// false.
template <Outcome (*Decode)(ByteSpan, Picture&)>
bool Decoded(ByteSpan file, Picture& out) {
    return Decode(file, out) == Outcome::Decoded;
}

struct Sniffed {
    bool (*looksLike)(ByteSpan head);
    Decoder decode;
};

// AVIF before HEIF: AVIF files name HEIF's brands as well.
const Sniffed kSniffed[] = {
    {LooksLikeWebp, Decoded<DecodeWebp>},
    {LooksLikeAvif, Decoded<DecodeAvif>},
    {LooksLikeHeif, Decoded<DecodeHeif>},
    {LooksLikeJxl, Decoded<DecodeJxl>},
};

}  // namespace

Decoder FindDecoder(ByteSpan file) {
    // The size is tested first, so memcmp never reads past a short file.
    for (const Signature& s : kSignatures)
        if (file.size >= s.length && std::memcmp(file.data, s.magic, s.length) == 0) return s.decode;
    for (const Sniffed& s : kSniffed)
        if (s.looksLike(file)) return s.decode;
    return nullptr;
}

}  // namespace imaging
