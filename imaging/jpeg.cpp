// JPEG through TurboJPEG. Colour and greyscale files decode straight into the
// picture's rows as 24-bit BGR. CMYK and YCCK files, which TurboJPEG gives only
// as CMYK, decode into a 32-bit picture and are converted there in place.
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <utility>

#include "formats.h"
#include "size_limit.h"

namespace imaging {

namespace {

struct HandleFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleFree>;

// Accurate integer DCT: the same pixels as libjpeg-turbo's reference decode.
// Scans are limited so a crafted progressive file cannot run for minutes.
const int kFlags = TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS;

// What the segments before the picture data say. Read here rather than from
// TurboJPEG's header call, which refuses sampling factors it has no name for
// although it decodes them.
struct Header {
    int precision = 0, width = 0, height = 0, components = 0;
    bool adobe = false;     // an APP14 "Adobe" segment: CMYK is stored inverted (0 is full ink)
    bool complete = false;  // an end-of-image marker follows the first scan
    bool truncated = false;  // the file ends among the segments before the first scan
    bool huffman = false;   // entropy coded with Huffman tables, not arithmetic coding
    size_t scanBytes = 0;   // from the first scan's data to the end of the file
};

// Whether an end-of-image marker follows. Entropy-coded data stuffs every
// 0xFF with a zero, so 0xFF 0xD9 there can only be that marker. Searched from
// the end, where a whole file has it, so the scan data is not read.
bool HasEndMarker(ByteSpan scan) {
    for (size_t i = scan.size; i >= 2; --i)
        if (scan.data[i - 1] == 0xD9 && scan.data[i - 2] == 0xFF) return true;
    return false;
}

bool IsFrameMarker(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

void ReadFrame(ByteReader frame, Header& header) {
    header.precision = frame.read_u8();
    header.height = frame.read_u16be();
    header.width = frame.read_u16be();
    header.components = frame.read_u8();
    if (!frame.ok()) header.components = 0;
}

// Huffman coding spends at least one bit on each block of a scan, and every
// MCU of the first scan holds a block, however the components are sampled
// (at most 4 x 4). A file with fewer bytes than that is damage, not a picture,
// and is refused before memory goes to the size it claims.
bool HoldsFirstScan(const Header& header) {
    if (!header.huffman) return true;
    const uint64_t mcus = (uint64_t{static_cast<uint32_t>(header.width)} + 31) / 32 *
                          ((uint64_t{static_cast<uint32_t>(header.height)} + 31) / 32);
    return uint64_t{header.scanBytes} * 8 >= mcus;
}

Header ReadHeader(ByteSpan file) {
    Header header;
    ByteReader reader(file);
    reader.skip(2);
    while (reader.has(4)) {
        if (reader.read_u8() != 0xFF) return header;
        const uint8_t marker = reader.read_u8();
        if (marker == 0xFF) {  // fill byte before a marker
            reader.seek(reader.pos() - 1);
            continue;
        }
        if (marker == 0xD9) return header;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // markers without a length
        const uint16_t length = reader.read_u16be();
        if (length < 2) return header;
        if (!reader.has(length - 2u)) break;
        const ByteSpan body{reader.take(length - 2u), length - 2u};
        if (marker == 0xDA) {  // the first scan: the picture data follows
            const ByteSpan scan = reader.rest();
            header.complete = HasEndMarker(scan);
            header.scanBytes = scan.size;
            return header;
        }
        if (IsFrameMarker(marker)) {
            ReadFrame(ByteReader(body), header);
            header.huffman = marker < 0xC9;
        }
        if (marker == 0xEE && body.size >= 5 && std::memcmp(body.data, "Adobe", 5) == 0) header.adobe = true;
    }
    header.truncated = true;
    return header;
}

// Every limit the decoding relies on, before any memory goes to the size the
// header claims. GDI+ reads 8-bit samples in one, three or four components.
// Files cut short are refused, as Wine's GDI+ (the project's reference)
// refuses them.
Outcome CheckHeader(const Header& header) {
    if (header.components == 0) return header.truncated ? Outcome::CutShort : Outcome::BadHeader;  // no frame header
    if (header.precision != 8 || header.components == 2 || header.components > 4) return Outcome::Unsupported;
    if (header.width < 1 || header.height < 1) return Outcome::BadHeader;
    if (!PictureSizeAllowed(header.width, header.height)) return Outcome::TooLarge;
    return header.complete && HoldsFirstScan(header) ? Outcome::Decoded : Outcome::CutShort;
}

// round(a * b / 255) for a, b in [0, 255].
inline uint8_t Product255(unsigned a, unsigned b) {
    const unsigned x = a * b + 128;
    return static_cast<uint8_t>((x + (x >> 8)) >> 8);
}

// CMYK to opaque BGRA in place: each colour is what is left of white after
// its ink and the black ink.
void CmykToBgra(Picture& picture, bool inverted) {
    const unsigned flip = inverted ? 0 : 255;
    for (int32_t y = 0; y < picture.height(); ++y) {
        uint8_t* p = picture.row(y);
        for (int32_t x = 0; x < picture.width(); ++x, p += 4) {
            const unsigned c = p[0] ^ flip, m = p[1] ^ flip, yellow = p[2] ^ flip, k = p[3] ^ flip;
            p[0] = Product255(yellow, k);
            p[1] = Product255(m, k);
            p[2] = Product255(c, k);
            p[3] = 255;
        }
    }
}

// A warning (damaged data, stray bytes) still leaves a whole picture, the
// damaged part filled in, and GDI+ shows such files too.
Outcome Decompress(ByteSpan file, Picture& picture, int pixelFormat) {
    Handle handle(tjInitDecompress());
    if (!handle) return Outcome::OutOfMemory;
    const int status = tjDecompress2(handle.get(), file.data, static_cast<unsigned long>(file.size), picture.row(0),
                                     picture.width(), static_cast<int>(picture.stride()), picture.height(),
                                     pixelFormat, kFlags);
    return status == 0 || tjGetErrorCode(handle.get()) == TJERR_WARNING ? Outcome::Decoded : Outcome::Damaged;
}

}  // namespace

Outcome DecodeJpeg(ByteSpan file, Picture& out) {
    const Header header = ReadHeader(file);
    if (const Outcome checked = CheckHeader(header); checked != Outcome::Decoded) return checked;
    const bool cmyk = header.components == 4;  // CMYK, or YCCK, which comes out as CMYK
    Picture picture;
    if (!picture.Allocate(header.width, header.height, cmyk ? Layout::Bgra32 : Layout::Bgr24, false))
        return Outcome::OutOfMemory;
    if (const Outcome decoded = Decompress(file, picture, cmyk ? TJPF_CMYK : TJPF_BGR); decoded != Outcome::Decoded)
        return decoded;
    if (cmyk) CmykToBgra(picture, header.adobe);
    out = std::move(picture);
    return Outcome::Decoded;
}

}  // namespace imaging
