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
#include "size_limit.h"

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
    bool lossy = false;
    uint32_t modeBytes = 0;  // a lossy frame's first partition, which holds every macroblock's modes
};

// The size of a lossy frame's first partition, from the frame tag at the
// start of its VP8 chunk (19 bits after the first five); false for a
// lossless frame.
bool ReadFirstPartition(ByteSpan frame, uint32_t& bytes) {
    ByteReader reader(frame);
    while (reader.remaining() >= 8) {
        const uint8_t* type = reader.take(4);
        const uint32_t size = reader.read_u32le();
        if (std::memcmp(type, "VP8 ", 4) == 0) {
            const uint8_t* tag = reader.take(3);
            if (!tag) return false;
            bytes = (uint32_t{tag[0]} | uint32_t{tag[1]} << 8 | uint32_t{tag[2]} << 16) >> 5;
            return true;
        }
        if (!reader.skip(size_t{size} + (size & 1))) return false;  // chunks are padded to even sizes
    }
    return false;
}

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
    header.lossy = ReadFirstPartition(header.frame, header.modeBytes);
    WebPDemuxReleaseIterator(&it);
    return Outcome::Decoded;
}

// The demuxer keeps frames within the canvas; checked here once more so that
// the row arithmetic rests on this function alone.
//
// Every macroblock of a lossy frame codes its luma and chroma prediction
// modes in the first partition, with fixed probabilities under which the
// cheapest of each takes more than 0.8 bit, and libwebp refuses a frame whose
// partition runs out. A partition of fewer bits than macroblocks cannot hold
// the frame, and is refused before memory goes to the size it claims.
Outcome CheckHeader(const Header& h) {
    if (h.canvasWidth < 1 || h.canvasHeight < 1) return Outcome::BadHeader;
    if (!PictureSizeAllowed(h.canvasWidth, h.canvasHeight)) return Outcome::TooLarge;
    const bool inside = h.left >= 0 && h.top >= 0 && h.width >= 1 && h.height >= 1 &&
                        h.left + h.width <= h.canvasWidth && h.top + h.height <= h.canvasHeight;
    if (!inside) return Outcome::BadHeader;
    const uint64_t macroblocks =
        static_cast<uint64_t>((h.width + 15) / 16) * static_cast<uint64_t>((h.height + 15) / 16);
    return h.lossy && uint64_t{h.modeBytes} * 8 < macroblocks ? Outcome::CutShort : Outcome::Decoded;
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
