// ICO: the first picture of the directory, stored either as a PNG file or as
// a device-independent bitmap with an AND mask (bmp.cpp reads those).
#include <algorithm>
#include <cstring>

#include "bmp.h"
#include "decoders.h"

namespace imaging {

namespace {

// The first directory entry's place in the file. Its width and height bytes
// (0 meaning 256) are not needed: both kinds of entry carry their own size.
struct IconEntry {
    uint32_t size = 0;
    uint32_t offset = 0;
};

bool ReadFirstEntry(ByteReader& in, IconEntry& entry) {
    if (!in.has(6 + 16)) return false;
    const uint16_t reserved = in.read_u16le();
    const uint16_t type = in.read_u16le();
    const uint16_t count = in.read_u16le();
    if (reserved != 0 || type != 1 || count == 0) return false;
    in.skip(8);  // width, height, colours, reserved, planes, bit count
    entry.size = in.read_u32le();
    entry.offset = in.read_u32le();
    return in.ok();
}

bool IsPng(ByteSpan bytes) { return bytes.size >= 8 && std::memcmp(bytes.data, "\x89PNG\r\n\x1a\n", 8) == 0; }

}  // namespace

bool DecodeIco(ByteSpan file, Picture& out) {
    ByteReader in(file);
    IconEntry entry;
    if (!ReadFirstEntry(in, entry) || !in.seek(entry.offset)) return false;
    // An entry whose stated size runs past the end of the file (a truncated
    // mask, say) is read up to the end.
    const ByteSpan rest = in.rest();
    const ByteSpan image{rest.data, std::min<size_t>(rest.size, entry.size)};
    return IsPng(image) ? DecodePng(image, out) : DecodeIconDib(image, out);
}

}  // namespace imaging
