// JPEG XL through libjxl, in this thread only: lossy and lossless, with or
// without alpha; an animation gives its first frame as libjxl composes it on
// the canvas; the orientation the header gives is applied as libjxl applies
// it by default. libjxl decodes straight into the picture's rows as RGB or
// straight RGBA, turned to BGR(A) in place. Colour profiles are not applied.
//
// The whole file is handed over at once and the input is never closed: when
// the file ends early, libjxl asks for more and the file is refused, where
// closing the input would make it print a message in a build that prints.
#include <jxl/decode.h>

#include <cstring>
#include <memory>
#include <utility>

#include "formats.h"
#include "size_limit.h"
#include "pixel_rows.h"

namespace imaging {

namespace {

struct DecoderFree {
    void operator()(JxlDecoder* dec) const { JxlDecoderDestroy(dec); }
};
using JxlHandle = std::unique_ptr<JxlDecoder, DecoderFree>;

// The picture's size after orientation, as libjxl gives it by default.
struct Header {
    int64_t width = 0, height = 0;
    bool alpha = false;
};

Outcome ReadHeader(JxlDecoder* dec, Header& header) {
    JxlBasicInfo info;
    if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) return Outcome::BadHeader;
    const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;  // 5 to 8 exchange width and height
    header.width = turned ? info.ysize : info.xsize;
    header.height = turned ? info.xsize : info.ysize;
    header.alpha = info.alpha_bits > 0;
    return Outcome::Decoded;
}

Outcome CheckHeader(const Header& header) {
    if (header.width < 1 || header.height < 1) return Outcome::BadHeader;
    return PictureSizeAllowed(header.width, header.height) ? Outcome::Decoded : Outcome::TooLarge;
}

// The picture libjxl decodes into, made only once libjxl has read the first
// frame's header, so that a file of headers alone costs nothing of its
// size. Its rows are padded to 4 bytes, as libjxl pads them when asked to.
Outcome Prepare(JxlDecoder* dec, const Header& header, Picture& picture) {
    if (!picture.Allocate(header.width, header.height, header.alpha ? Layout::Bgra32 : Layout::Bgr24, false))
        return Outcome::OutOfMemory;
    const JxlPixelFormat format{header.alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};
    const size_t bytes = static_cast<size_t>(picture.stride()) * static_cast<size_t>(picture.height());
    size_t wanted = 0;
    if (JxlDecoderImageOutBufferSize(dec, &format, &wanted) != JXL_DEC_SUCCESS || wanted > bytes ||
        JxlDecoderSetImageOutBuffer(dec, &format, picture.row(0), wanted) != JXL_DEC_SUCCESS)
        return Outcome::BadHeader;
    return Outcome::Decoded;
}

// libjxl gives red first; the picture wants blue first.
void SwapRedAndBlue(Picture& picture) {
    for (int32_t y = 0; y < picture.height(); ++y) {
        uint8_t* row = picture.row(y);
        (picture.layout() == Layout::Bgr24 ? RgbToBgr : RgbaToBgra)(row, row, static_cast<size_t>(picture.width()));
    }
}

}  // namespace

Outcome DecodeJxl(ByteSpan file, Picture& out) {
    const JxlHandle dec(JxlDecoderCreate(nullptr));
    if (!dec) return Outcome::OutOfMemory;
    if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), file.data, file.size) != JXL_DEC_SUCCESS)
        return Outcome::BadHeader;
    Header header;
    Picture picture;
    for (;;) {
        switch (JxlDecoderProcessInput(dec.get())) {
        case JXL_DEC_BASIC_INFO:
            if (const Outcome o = ReadHeader(dec.get(), header); o != Outcome::Decoded) return o;
            if (const Outcome o = CheckHeader(header); o != Outcome::Decoded) return o;
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            if (!picture.empty() || header.width < 1) return Outcome::BadHeader;  // once, after the header
            if (const Outcome o = Prepare(dec.get(), header, picture); o != Outcome::Decoded) return o;
            break;
        case JXL_DEC_FULL_IMAGE:  // the first frame: the rest are never decoded
            if (picture.empty()) return Outcome::BadHeader;
            SwapRedAndBlue(picture);
            out = std::move(picture);
            return Outcome::Decoded;
        case JXL_DEC_NEED_MORE_INPUT: return Outcome::CutShort;
        default: return picture.empty() ? Outcome::BadHeader : Outcome::Damaged;
        }
    }
}

}  // namespace imaging
