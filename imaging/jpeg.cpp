// JPEG through TurboJPEG. Colour and greyscale files decode straight into the
// picture's rows as 24-bit BGR. CMYK and YCCK files, which TurboJPEG gives only
// as CMYK, decode into a 32-bit picture and are converted there in place.
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <utility>

#include "decoders.h"

namespace imaging {

namespace {

struct HandleFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleFree>;

// Accurate integer DCT: the same pixels as libjpeg-turbo's reference decode.
// Scans are limited so a crafted progressive file cannot run for minutes.
const int kFlags = TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS;

struct Header {
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
};

// Whether an APP14 "Adobe" segment comes before the first scan: Adobe
// writers store CMYK inverted (0 is full ink).
bool HasAdobeMarker(ByteSpan file) {
    ByteReader reader(file);
    reader.skip(2);
    while (reader.has(4)) {
        if (reader.read_u8() != 0xFF) return false;
        const uint8_t marker = reader.read_u8();
        if (marker == 0xFF) {  // fill byte before a marker
            reader.seek(reader.pos() - 1);
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return false;  // start of scan, end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // markers without a length
        const uint16_t length = reader.read_u16be();
        if (length < 2 || !reader.has(length - 2u)) return false;
        const uint8_t* body = reader.take(length - 2u);
        if (marker == 0xEE && length - 2u >= 5 && std::memcmp(body, "Adobe", 5) == 0) return true;
    }
    return false;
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

// A warning (a truncated or slightly damaged file) still leaves a whole
// picture, the missing part filled in: Windows' GDI+ shows such files at their
// full size too, rather than refusing them.
bool Decompress(void* handle, ByteSpan file, Picture& picture, int pixelFormat) {
    const int status = tjDecompress2(handle, file.data, static_cast<unsigned long>(file.size), picture.row(0),
                                     picture.width(), static_cast<int>(picture.stride()), picture.height(),
                                     pixelFormat, kFlags);
    return status == 0 || tjGetErrorCode(handle) == TJERR_WARNING;
}

}  // namespace

bool DecodeJpeg(ByteSpan file, Picture& out) {
    Handle handle(tjInitDecompress());
    if (!handle) return false;
    Header header;
    if (tjDecompressHeader3(handle.get(), file.data, static_cast<unsigned long>(file.size), &header.width,
                            &header.height, &header.subsampling, &header.colourspace) != 0)
        return false;

    const bool cmyk = header.colourspace == TJCS_CMYK || header.colourspace == TJCS_YCCK;
    Picture picture;
    if (!picture.Allocate(header.width, header.height, cmyk ? Layout::Bgra32 : Layout::Bgr24, false)) return false;
    if (!Decompress(handle.get(), file, picture, cmyk ? TJPF_CMYK : TJPF_BGR)) return false;
    if (cmyk) CmykToBgra(picture, HasAdobeMarker(file));
    out = std::move(picture);
    return true;
}

}  // namespace imaging
