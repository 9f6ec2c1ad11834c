// AVIF through libavif, in this thread only: the primary image, or an image
// sequence's first picture; grid images whole; samples of more than 8 bits
// and subsampled chroma converted by libavif's own 8-bit RGB conversion, as
// avifdec converts them. libavif leaves the transformations the file's
// properties give to its caller; they are applied here as HEIF readers apply
// them by default: the clean aperture, then the rotation, then the mirror.
// Colour profiles are not applied.
#include <avif/avif.h>

#include <cstring>
#include <memory>
#include <utility>

#include "formats.h"
#include "heif_items.h"
#include "size_limit.h"

namespace imaging {

namespace {

struct DecoderFree {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
using AvifHandle = std::unique_ptr<avifDecoder, DecoderFree>;

Outcome FromResult(avifResult result) {
    switch (result) {
    case AVIF_RESULT_OK: return Outcome::Decoded;
    case AVIF_RESULT_TRUNCATED_DATA: return Outcome::CutShort;
    case AVIF_RESULT_OUT_OF_MEMORY: return Outcome::OutOfMemory;
    case AVIF_RESULT_NOT_IMPLEMENTED:
    case AVIF_RESULT_NO_CODEC_AVAILABLE:
    case AVIF_RESULT_UNSUPPORTED_DEPTH: return Outcome::Unsupported;
    case AVIF_RESULT_DECODE_COLOR_FAILED:
    case AVIF_RESULT_DECODE_ALPHA_FAILED: return Outcome::Damaged;
    default: return Outcome::BadHeader;
    }
}

// Where the transformed picture's pixels lie in the decoded one: its top-left
// pixel and the steps, in bytes, to the next pixel along a row and down a
// column. Each transformation moves the origin and turns or flips the steps.
struct View {
    const uint8_t* origin;
    ptrdiff_t stepX, stepY;
    int64_t width, height;
};

void RotateAnticlockwise(View& v) {
    v.origin += (v.width - 1) * v.stepX;  // the old top-right pixel becomes the top-left one
    const ptrdiff_t x = v.stepX;
    v.stepX = v.stepY;
    v.stepY = -x;
    std::swap(v.width, v.height);
}

bool Transform(const avifImage& image, const Picture& decoded, View& view) {
    view = {decoded.row(0), BytesPerPixel(decoded.layout()), decoded.stride(), decoded.width(), decoded.height()};
    if (image.transformFlags & AVIF_TRANSFORM_CLAP) {
        // The crop applies to RGB pixels here, so chroma subsampling places
        // no restriction on it.
        avifCropRect rect;
        avifDiagnostics diag;
        if (!avifCropRectConvertCleanApertureBox(&rect, &image.clap, image.width, image.height,
                                                 AVIF_PIXEL_FORMAT_YUV444, &diag))
            return false;
        view.origin += rect.y * view.stepY + rect.x * view.stepX;
        view.width = rect.width, view.height = rect.height;
    }
    if (image.transformFlags & AVIF_TRANSFORM_IROT)
        for (int turn = 0; turn < (image.irot.angle & 3); ++turn) RotateAnticlockwise(view);
    if (image.transformFlags & AVIF_TRANSFORM_IMIR) {
        if (image.imir.mode == 0) {  // top and bottom exchanged
            view.origin += (view.height - 1) * view.stepY;
            view.stepY = -view.stepY;
        } else {  // left and right exchanged
            view.origin += (view.width - 1) * view.stepX;
            view.stepX = -view.stepX;
        }
    }
    return true;
}

bool CopyView(const View& view, Layout layout, Picture& out) {
    if (!out.Allocate(view.width, view.height, layout, false)) return false;
    const unsigned bpp = BytesPerPixel(layout);
    for (int32_t y = 0; y < out.height(); ++y) {
        const uint8_t* src = view.origin + y * view.stepY;
        uint8_t* dst = out.row(y);
        for (int32_t x = 0; x < out.width(); ++x, src += view.stepX, dst += bpp) std::memcpy(dst, src, bpp);
    }
    return true;
}

// The first picture as 8-bit BGR, or straight BGRA when it has alpha,
// converted straight into the picture's rows.
Outcome ToPicture(const avifImage& image, bool alpha, Picture& out) {
    if (!PictureSizeAllowed(image.width, image.height)) return Outcome::TooLarge;
    const Layout layout = alpha ? Layout::Bgra32 : Layout::Bgr24;
    if (!out.Allocate(image.width, image.height, layout, false)) return Outcome::OutOfMemory;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, &image);
    rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
    rgb.depth = 8;
    rgb.alphaPremultiplied = AVIF_FALSE;
    rgb.pixels = out.row(0);
    rgb.rowBytes = static_cast<uint32_t>(out.stride());
    return FromResult(avifImageYUVToRGB(&image, &rgb));
}

}  // namespace

Outcome DecodeAvif(ByteSpan file, Picture& out) {
    const AvifHandle decoder(avifDecoderCreate());
    if (!decoder) return Outcome::OutOfMemory;
    decoder->maxThreads = 1;
    decoder->ignoreExif = decoder->ignoreXMP = AVIF_TRUE;
    // Files other readers show, with a missing or odd property, are shown.
    decoder->strictFlags = AVIF_STRICT_DISABLED;
    const Outcome io = FromResult(avifDecoderSetIOMemory(decoder.get(), file.data, file.size));
    if (io != Outcome::Decoded) return io;
    // What the items claim, before libavif reads them: it refuses sizes past
    // its own limit without saying so, and takes a size property's word.
    if (const Outcome o = CheckItemSizes(file); o != Outcome::Decoded) return o;
    if (const Outcome o = FromResult(avifDecoderParse(decoder.get())); o != Outcome::Decoded) return o;
    // The size the header claims, checked before any picture data is decoded.
    if (!PictureSizeAllowed(decoder->image->width, decoder->image->height)) return Outcome::TooLarge;
    if (const Outcome o = FromResult(avifDecoderNextImage(decoder.get())); o != Outcome::Decoded) return o;
    const avifImage& image = *decoder->image;
    Picture decoded;
    if (const Outcome o = ToPicture(image, decoder->alphaPresent, decoded); o != Outcome::Decoded) return o;
    if (image.transformFlags & (AVIF_TRANSFORM_CLAP | AVIF_TRANSFORM_IROT | AVIF_TRANSFORM_IMIR)) {
        View view;
        Picture transformed;
        if (!Transform(image, decoded, view)) return Outcome::BadHeader;
        if (!CopyView(view, decoded.layout(), transformed)) return Outcome::OutOfMemory;
        decoded = std::move(transformed);
    }
    out = std::move(decoded);
    return Outcome::Decoded;
}

}  // namespace imaging
