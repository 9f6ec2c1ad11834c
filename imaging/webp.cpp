// WebP through libwebp: lossy and lossless, with or without alpha. The
// picture is the canvas; an animated file gives its first frame at its place
// on the canvas, the rest of the canvas transparent, as a GIF's first frame
// lies on its screen. A still picture is the one frame covering its canvas.
// Every frame decodes straight into the picture's rows.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <utility>

#include "formats.h"
#include "limits.h"

namespace imaging {

namespace {

struct DemuxFree {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
using Demuxer = std::unique_ptr<WebPDemuxer, DemuxFree>;

// The canvas and the first frame, as the container's chunks give them.
struct Header {
    int64_t canvasWidth = 0, canvasHeight = 0;
    int64_t left = 0, top = 0, width = 0, height = 0;
    bool alpha = false;
    ByteSpan frame;  // the frame's ALPH and VP8 chunks, or its VP8L chunk
};

bool CoversCanvas(const Header& h) {
    return h.left == 0 && h.top == 0 && h.width == h.canvasWidth && h.height == h.canvasHeight;
}

// Every chunk must be whole: a file cut short is refused before anything of
// the picture's size exists, whichever frame it cuts. The demuxer keeps
// pointers into the file, not a copy.
Outcome ReadHeader(ByteSpan file, Demuxer& demux, Header& header) {
    const WebPData data{file.data, file.size};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    demux.reset(WebPDemuxPartial(&data, &state));
    if (state == WEBP_DEMUX_PARSE_ERROR) return Outcome::BadHeader;
    if (!demux || state != WEBP_DEMUX_DONE) return Outcome::CutShort;
    header.canvasWidth = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    header.canvasHeight = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    WebPIterator it;
    if (!WebPDemuxGetFrame(demux.get(), 1, &it)) return Outcome::BadHeader;
    header.left = it.x_offset, header.top = it.y_offset, header.width = it.width, header.height = it.height;
    header.alpha = it.has_alpha != 0;
    header.frame = {it.fragment.bytes, it.fragment.size};
    WebPDemuxReleaseIterator(&it);
    return Outcome::Decoded;
}

// The demuxer keeps frames within the canvas; checked here once more so that
// the row arithmetic rests on this function alone.
Outcome CheckHeader(const Header& h) {
    if (h.canvasWidth < 1 || h.canvasHeight < 1) return Outcome::BadHeader;
    if (!PictureSizeAllowed(h.canvasWidth, h.canvasHeight)) return Outcome::TooLarge;
    const bool inside = h.left >= 0 && h.top >= 0 && h.width >= 1 && h.height >= 1 &&
                        h.left + h.width <= h.canvasWidth && h.top + h.height <= h.canvasHeight;
    return inside ? Outcome::Decoded : Outcome::BadHeader;
}

// The frame into the picture at its offset, as BGR or straight BGRA.
Outcome DecodeFrame(const Header& header, Picture& picture) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Outcome::Unsupported;  // a libwebp of another interface version
    const unsigned bpp = BytesPerPixel(picture.layout());
    config.output.colorspace = bpp == 3 ? MODE_BGR : MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.row(static_cast<int32_t>(header.top)) + header.left * bpp;
    config.output.u.RGBA.stride = static_cast<int>(picture.stride());
    config.output.u.RGBA.size = static_cast<size_t>(picture.stride()) * static_cast<size_t>(header.height - 1) +
                                static_cast<size_t>(header.width) * bpp;
    switch (WebPDecode(header.frame.data, header.frame.size, &config)) {
    case VP8_STATUS_OK: return Outcome::Decoded;
    case VP8_STATUS_OUT_OF_MEMORY: return Outcome::OutOfMemory;
    case VP8_STATUS_UNSUPPORTED_FEATURE: return Outcome::Unsupported;
    case VP8_STATUS_NOT_ENOUGH_DATA: return Outcome::CutShort;
    default: return Outcome::Damaged;
    }
}

}  // namespace

Outcome DecodeWebp(ByteSpan file, Picture& out) {
    Demuxer demux;
    Header header;
    const Outcome read = ReadHeader(file, demux, header);
    if (read != Outcome::Decoded) return read;
    if (const Outcome checked = CheckHeader(header); checked != Outcome::Decoded) return checked;
    const bool covers = CoversCanvas(header);
    const Layout layout = header.alpha || !covers ? Layout::Bgra32 : Layout::Bgr24;
    Picture picture;
    if (!picture.Allocate(header.canvasWidth, header.canvasHeight, layout, !covers)) return Outcome::OutOfMemory;
    if (const Outcome decoded = DecodeFrame(header, picture); decoded != Outcome::Decoded) return decoded;
    out = std::move(picture);
    return Outcome::Decoded;
}

}  // namespace imaging
