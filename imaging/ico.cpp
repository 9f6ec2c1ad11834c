// ICO: the first picture of the directory, stored either as a PNG file or as
// a device-independent bitmap with an AND mask (bmp.cpp reads those).
#include <algorithm>

#include "bmp.h"
#include "formats.h"

namespace imaging {

namespace {

// The first directory entry's place in the file. Its width and height bytes
// (0 meaning 256) are not needed: both kinds of entry carry their own size.
struct IconEntry {
    uint32_t size = 0;
    uint32_t offset = 0;
};

// The directory's header and its first entry.
Outcome ReadHeader(ByteReader& in, IconEntry& entry) {
    if (!in.has(6 + 16)) return Outcome::CutShort;
    const uint16_t reserved = in.read_u16le();
    const uint16_t type = in.read_u16le();
    const uint16_t count = in.read_u16le();
    if (reserved != 0 || (type != 1 && type != 2) || count == 0) return Outcome::BadHeader;
    if (type == 2) return Outcome::Unsupported;  // a cursor
    in.skip(8);  // width, height, colours, reserved, planes, bit count
    entry.size = in.read_u32le();
    entry.offset = in.read_u32le();
    return Outcome::Decoded;
}

}  // namespace

Outcome DecodeIco(ByteSpan file, Picture& out) {
    ByteReader in(file);
    IconEntry entry;
    if (const Outcome read = ReadHeader(in, entry); read != Outcome::Decoded) return read;
    if (!in.seek(entry.offset)) return Outcome::CutShort;
    // An entry whose stated size runs past the end of the file (a truncated
    // mask, say) is read up to the end.
    const ByteSpan rest = in.rest();
    const ByteSpan image{rest.data, std::min<size_t>(rest.size, entry.size)};
    return SniffPng(image) ? DecodePng(image, out) : DecodeIconDib(image, out);
}

}  // namespace imaging
