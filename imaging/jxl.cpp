// JPEG XL through libjxl, in this thread only: lossy and lossless, with or
// without alpha; an animation gives its first frame as libjxl composes it on
// the canvas; the orientation the header gives is applied as libjxl applies
// it by default (its header then gives the turned size). libjxl decodes straight into the picture's rows as RGB or
// straight RGBA, turned to BGR(A) in place. A picture coded in XYB has no
// stored RGB and is asked for in sRGB; every other one comes as stored, its
// colour profile not applied.
//
// The whole file is handed over at once and the input is never closed: when
// the file ends early, libjxl asks for more and the file is refused, where
// closing the input would make it print a message in a build that prints.
#include <jxl/decode.h>

#include <algorithm>
#include <cstdlib>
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

// The picture's size after orientation.
struct Header {
    int64_t width = 0, height = 0;
    bool alpha = false;
    bool xyb = false;  // no stored RGB: libjxl converts to what it is asked for
    bool grey = false;
};

Outcome ReadHeader(JxlDecoder* dec, Header& header) {
    JxlBasicInfo info;
    if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) return Outcome::BadHeader;
    header.width = info.xsize;
    header.height = info.ysize;
    header.alpha = info.alpha_bits > 0;
    header.xyb = !info.uses_original_profile;
    header.grey = info.num_color_channels == 1;
    return Outcome::Decoded;
}

Outcome CheckHeader(const Header& header) {
    return PictureSizeAllowed(header.width, header.height) ? Outcome::Decoded : Outcome::TooLarge;
}

// What libjxl does before the first shown frame: every layer composed into
// it, read from the frames' headers by a decoder of its own that skips their
// data. A file whose layers cost more than a few shown frames, or that has
// a great many of them, is refused before anything is decoded.
constexpr uint64_t kLayerPixelsPerPicturePixel = 4;
constexpr int kMaxLayers = 64;

struct Layers {
    uint64_t pixels = 0;   // of all of them
    uint64_t largest = 0;  // of one
};

Outcome ScanLayers(ByteSpan file, const Header& header, Layers& layers) {
    const JxlHandle dec(JxlDecoderCreate(nullptr));
    if (!dec) return Outcome::OutOfMemory;
    if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
        JxlDecoderSetCoalescing(dec.get(), JXL_FALSE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), file.data, file.size) != JXL_DEC_SUCCESS)
        return Outcome::BadHeader;
    const uint64_t allowed = kLayerPixelsPerPicturePixel * uint64_t(header.width) * uint64_t(header.height);
    for (int count = 1;; ++count) {
        switch (JxlDecoderProcessInput(dec.get())) {
        case JXL_DEC_FRAME: break;
        case JXL_DEC_NEED_MORE_INPUT: return Outcome::CutShort;
        default: return Outcome::BadHeader;
        }
        JxlFrameHeader frame;
        if (JxlDecoderGetFrameHeader(dec.get(), &frame) != JXL_DEC_SUCCESS) return Outcome::BadHeader;
        const uint64_t pixels = uint64_t(frame.layer_info.xsize) * frame.layer_info.ysize;  // each below 2^32
        layers.pixels += pixels;
        layers.largest = std::max(layers.largest, pixels);
        if (layers.pixels > allowed || count > kMaxLayers) return Outcome::TooLarge;
        if (frame.duration > 0 || frame.is_last) return Outcome::Decoded;  // the first shown frame
    }
}

// libjxl ends the process when one of its allocations fails, so the memory
// it will need is asked for, and given back, before it starts: when even
// that fails, the file is refused. The bound is what libjxl took at most
// over pictures of every kind (lossy, lossless, alpha, animated), per pixel
// of its largest layer or the canvas, with a margin.
constexpr uint64_t kDecoderBytesPerPixel = 64;
constexpr uint64_t kDecoderBytesFixed = 16 << 20;

bool DecoderMemoryAvailable(const Header& header, const Layers& layers) {
    const uint64_t pixels = std::max(layers.largest, uint64_t(header.width) * uint64_t(header.height));
    const uint64_t bytes = kDecoderBytesFixed + kDecoderBytesPerPixel * pixels;  // pixels below 2^34
    if (bytes > SIZE_MAX) return false;
    void* reserve = std::malloc(static_cast<size_t>(bytes));
    std::free(reserve);
    return reserve != nullptr;
}

// The picture libjxl decodes into, made only once libjxl has read the first
// frame's header, so that a file of headers alone costs nothing of its
// size. libjxl pads each row to the picture's stride, and checks that the
// rows fit.
Outcome Prepare(JxlDecoder* dec, const Header& header, Picture& picture) {
    if (!picture.Allocate(header.width, header.height, header.alpha ? Layout::Bgra32 : Layout::Bgr24, false))
        return Outcome::OutOfMemory;
    const size_t stride = static_cast<size_t>(picture.stride());
    const JxlPixelFormat format{header.alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, stride};
    if (JxlDecoderSetImageOutBuffer(dec, &format, picture.row(0), stride * static_cast<size_t>(picture.height())) !=
        JXL_DEC_SUCCESS)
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

// Asks for the output in sRGB where the picture has no stored RGB; called
// once libjxl has read the colour description.
Outcome ChooseColours(JxlDecoder* dec, const Header& header) {
    if (!header.xyb) return Outcome::Decoded;
    JxlColorEncoding srgb = {};
    // A grey picture asked for in sRGB's grey keeps libjxl's own conversion.
    srgb.color_space = header.grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
    srgb.white_point = JXL_WHITE_POINT_D65;
    srgb.primaries = JXL_PRIMARIES_SRGB;
    srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
    srgb.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
    return JxlDecoderSetPreferredColorProfile(dec, &srgb) == JXL_DEC_SUCCESS ? Outcome::Decoded : Outcome::BadHeader;
}

Outcome Decode(ByteSpan file, Picture& out) {
    const JxlHandle dec(JxlDecoderCreate(nullptr));
    if (!dec) return Outcome::OutOfMemory;
    if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), file.data, file.size) != JXL_DEC_SUCCESS)
        return Outcome::BadHeader;
    Header header;
    Picture picture;
    for (;;) {
        switch (JxlDecoderProcessInput(dec.get())) {
        case JXL_DEC_BASIC_INFO: {
            if (const Outcome o = ReadHeader(dec.get(), header); o != Outcome::Decoded) return o;
            if (const Outcome o = CheckHeader(header); o != Outcome::Decoded) return o;
            Layers layers;
            if (const Outcome o = ScanLayers(file, header, layers); o != Outcome::Decoded) return o;
            if (!DecoderMemoryAvailable(header, layers)) return Outcome::OutOfMemory;
            break;
        }
        case JXL_DEC_COLOR_ENCODING:
            if (const Outcome o = ChooseColours(dec.get(), header); o != Outcome::Decoded) return o;
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            if (const Outcome o = Prepare(dec.get(), header, picture); o != Outcome::Decoded) return o;
            break;
        case JXL_DEC_FULL_IMAGE:  // the first frame: the rest are never decoded
            SwapRedAndBlue(picture);
            out = std::move(picture);
            return Outcome::Decoded;
        case JXL_DEC_NEED_MORE_INPUT: return Outcome::CutShort;
        default: return picture.empty() ? Outcome::BadHeader : Outcome::Damaged;
        }
    }
}

}  // namespace

// libjxl's own containers may throw when memory runs out.
Outcome DecodeJxl(ByteSpan file, Picture& out) {
    return WithoutExceptions([&] { return Decode(file, out); });
}

}  // namespace imaging
