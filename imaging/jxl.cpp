// JPEG XL through libjxl, in this thread only: lossy and lossless, with or
// without alpha; an animation gives its first frame as libjxl composes it on
// the canvas; the orientation the header gives is applied as libjxl applies
// it by default. Rows arrive through a callback and go straight into the
// picture as BGR or straight BGRA. Colour profiles are not applied.
//
// The whole file is handed over at once and the input is never closed: when
// the file ends early, libjxl asks for more and the file is refused, where
// closing the input would make it print a message. It prints one for every
// error in a damaged file too, which quiet_library.cpp turns off.
#include <jxl/decode.h>

#include <cstring>
#include <memory>
#include <utility>

#include "formats.h"
#include "limits.h"
#include "pixel_rows.h"
#include "quiet_library.h"

namespace imaging {

namespace {

struct DecoderFree {
    void operator()(JxlDecoder* dec) const { JxlDecoderDestroy(dec); }
};
using JxlHandle = std::unique_ptr<JxlDecoder, DecoderFree>;

// Rows from libjxl into the picture. libjxl keeps every run within the
// picture whose size its header gave.
void PutPixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
    Picture& picture = *static_cast<Picture*>(opaque);
    const auto* src = static_cast<const uint8_t*>(pixels);
    const unsigned bpp = BytesPerPixel(picture.layout());
    uint8_t* dst = picture.row(static_cast<int32_t>(y)) + x * bpp;
    (bpp == 3 ? RgbToBgr : RgbaToBgra)(src, dst, count);
}

// The size after orientation, checked, then the picture that rows go into.
Outcome Prepare(JxlDecoder* dec, Picture& picture) {
    JxlBasicInfo info;
    if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) return Outcome::BadHeader;
    const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;  // 5 to 8 exchange width and height
    const int64_t width = turned ? info.ysize : info.xsize, height = turned ? info.xsize : info.ysize;
    if (!PictureSizeAllowed(width, height)) return Outcome::TooLarge;
    const bool alpha = info.alpha_bits > 0;
    if (!picture.Allocate(width, height, alpha ? Layout::Bgra32 : Layout::Bgr24, false)) return Outcome::OutOfMemory;
    const JxlPixelFormat format{alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlDecoderSetImageOutCallback(dec, &format, PutPixels, &picture) != JXL_DEC_SUCCESS) return Outcome::BadHeader;
    return Outcome::Decoded;
}

}  // namespace

Outcome DecodeJxl(ByteSpan file, Picture& out) {
    // Better no picture than a message on the host's standard error.
    if (!QuietenLibraryOf(reinterpret_cast<const void*>(&JxlDecoderCreate))) return Outcome::Unsupported;
    const JxlHandle dec(JxlDecoderCreate(nullptr));
    if (!dec) return Outcome::OutOfMemory;
    if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), file.data, file.size) != JXL_DEC_SUCCESS)
        return Outcome::BadHeader;
    Picture picture;
    for (;;) {
        switch (JxlDecoderProcessInput(dec.get())) {
        case JXL_DEC_BASIC_INFO:
            if (const Outcome o = Prepare(dec.get(), picture); o != Outcome::Decoded) return o;
            break;
        case JXL_DEC_FULL_IMAGE:  // the first frame: the rest are never decoded
            if (picture.empty()) return Outcome::BadHeader;
            out = std::move(picture);
            return Outcome::Decoded;
        case JXL_DEC_NEED_MORE_INPUT: return Outcome::CutShort;
        default: return picture.empty() ? Outcome::BadHeader : Outcome::Damaged;
        }
    }
}

}  // namespace imaging
