// GIF through giflib, record by record, so that only the first frame is ever
// decoded however many the file holds.
//
// Where the picture lies:
// - The picture is the logical screen, as GDI+ on Windows shows it. A first
//   frame smaller than the screen sits at its offset and the rest of the
//   screen is transparent; it is not scaled to the screen, nor is the
//   picture cut down to the frame.
// - A frame reaching past the screen is clipped to it: the screen is the
//   picture's size in every case where it has one.
// - A screen of zero width or height cannot be a picture, so the frame's own
//   extent (offset plus size) stands in for it: the frame keeps its place and
//   nothing of it is lost.
// - A file that ends inside the frame keeps the rows decoded before the end;
//   the rest stays transparent, like any part of the screen no frame covers.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "formats.h"
#include "gif_lzw.h"
#include "size_limit.h"

namespace imaging {

namespace {

// The file's bytes for giflib. The frame's data blocks end with an empty
// block, which giflib reads after the last row and fails without, throwing
// away a row it has written whole. Files lack it: cut right after the last
// pixel data, or with the trailer straight after it. Where the blocks stop
// short of it (the next block would run past the file's end), one zero byte
// is lent in its place. A file cut inside the pixel data still fails where
// it ends, and only the rows written before it stay.
struct Source {
    ByteReader reader;
    size_t blocksEnd = SIZE_MAX;  // where the zero byte is lent, if anywhere
    bool ranOut = false;          // giflib asked for more bytes than were left
};

// Follows the data blocks from the reader's place, which is the first
// block's length byte.
size_t UnterminatedBlocksEnd(ByteReader blocks) {
    while (blocks.has(1)) {
        const size_t at = blocks.pos();
        const uint8_t length = blocks.read_u8();
        if (length == 0) return SIZE_MAX;
        if (!blocks.has(length)) return at;
        blocks.skip(length);
    }
    return blocks.pos();
}

int ReadFromSpan(GifFileType* gif, GifByteType* buffer, int wanted) {
    Source& source = *static_cast<Source*>(gif->UserData);
    ByteReader& reader = source.reader;
    if (wanted == 1 && reader.pos() == source.blocksEnd) {
        source.blocksEnd = SIZE_MAX;
        buffer[0] = 0;
        return 1;
    }
    const size_t n = std::min(static_cast<size_t>(std::max(wanted, 0)), reader.remaining());
    if (n < static_cast<size_t>(std::max(wanted, 0))) source.ranOut = true;
    if (const uint8_t* bytes = reader.take(n); bytes && n) std::memcpy(buffer, bytes, n);
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// The first frame as its records describe it, before any pixel is decoded.
struct FrameHeader {
    int transparent = -1;  // from the Graphics Control Extension before it
    int64_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    const ColorMapObject* colours = nullptr;
    int64_t screenWidth = 0, screenHeight = 0;
    int wideCodeSize = 0;  // a minimum code size past giflib's, decoded here; 0: giflib decodes
};

// Every LZW code takes at least one bit and stands for at most 4096 pixels, so
// a frame claiming more pixels than its bytes can hold is refused before
// anything is allocated for it.
constexpr int64_t kMaxPixelsPerByte = 8 * 4096;

struct Bgra {
    uint8_t b, g, r, a;
};

// Only the last Graphics Control Extension before the image applies to it.
bool ReadExtension(GifFileType* gif, FrameHeader& header) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        ByteReader reader({block + 1, block[0]});
        if (reader.has(4)) {
            const uint8_t flags = reader.read_u8();
            reader.skip(2);  // delay
            const uint8_t index = reader.read_u8();
            header.transparent = (flags & 1) ? index : -1;
        }
    }
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    return true;
}

// Why giflib refused a file: giflib reports a file that ends too soon as
// whichever record it was reading.
Outcome Reason(const Source& source, int error) {
    if (source.ranOut) return Outcome::CutShort;
    return error == D_GIF_ERR_NOT_ENOUGH_MEM ? Outcome::OutOfMemory : Outcome::BadHeader;
}

Outcome Failure(GifFileType* gif) { return Reason(*static_cast<const Source*>(gif->UserData), gif->Error); }

struct CodeSize {
    int value = 0;
    size_t at = 0;  // its place in the file
};

// The frame's minimum code size, from the reader at its image descriptor:
// after the position, size and flags, and the local colour table if any.
CodeSize PeekCodeSize(ByteReader descriptor) {
    descriptor.skip(8);
    const uint8_t flags = descriptor.read_u8();
    if (flags & 0x80) descriptor.skip(size_t{3} << ((flags & 7) + 1));
    if (!descriptor.ok() || !descriptor.has(1)) return {};
    const size_t at = descriptor.pos();
    return {descriptor.read_u8(), at};
}

// Reads records up to the first image descriptor.
Outcome ReadHeader(GifFileType* gif, FrameHeader& header) {
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return Failure(gif);
        if (type == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif, header)) return Failure(gif);
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            break;
        } else {
            return Outcome::BadHeader;  // the file ends before any image
        }
    }
    Source& source = *static_cast<Source*>(gif->UserData);
    const CodeSize codeSize = PeekCodeSize(source.reader);
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        // giflib read the descriptor and stopped right after the code size:
        // one above 8, which it does not take. The data blocks follow.
        const bool wide = source.reader.pos() == codeSize.at + 1 && codeSize.value <= gif::kMaxMinCodeSize;
        if (!wide) return Failure(gif);
        header.wideCodeSize = codeSize.value;
    }
    source.blocksEnd = UnterminatedBlocksEnd(source.reader);
    const GifImageDesc& image = gif->Image;
    header.left = image.Left;
    header.top = image.Top;
    header.width = image.Width;
    header.height = image.Height;
    header.interlaced = image.Interlace;
    header.colours = image.ColorMap ? image.ColorMap : gif->SColorMap;
    header.screenWidth = gif->SWidth;
    header.screenHeight = gif->SHeight;
    if (header.screenWidth == 0 || header.screenHeight == 0) {
        header.screenWidth = header.left + header.width;
        header.screenHeight = header.top + header.height;
    }
    return Outcome::Decoded;
}

// Every limit the row code relies on, before anything is allocated; the
// pixel data's bytes are those left after the image descriptor.
Outcome CheckHeader(const FrameHeader& header, size_t dataBytes) {
    if (header.screenWidth < 1 || header.screenHeight < 1) return Outcome::BadHeader;
    if (!PictureSizeAllowed(header.screenWidth, header.screenHeight)) return Outcome::TooLarge;
    const uint64_t area = static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height);
    return area <= static_cast<uint64_t>(kMaxPixelsPerByte) * dataBytes ? Outcome::Decoded : Outcome::CutShort;
}

// An entry for every index the codes can give, so that none can leave the
// table. Indices past the colour map are black, as GDI+ shows them; the
// transparent index has alpha 0.
template <size_t N>
void BuildPalette(const FrameHeader& header, Bgra (&palette)[N]) {
    std::fill(std::begin(palette), std::end(palette), Bgra{0, 0, 0, 255});
    if (header.colours) {
        const int count = std::clamp(header.colours->ColorCount, 0, 256);
        for (int i = 0; i < count; ++i) {
            const GifColorType& c = header.colours->Colors[i];
            palette[i] = {c.Blue, c.Green, c.Red, 255};
        }
    }
    if (header.transparent >= 0) palette[header.transparent] = {0, 0, 0, 0};
}

bool CoversScreen(const FrameHeader& h) {
    return h.left == 0 && h.top == 0 && h.width >= h.screenWidth && h.height >= h.screenHeight;
}

// The frame's row `y` onto the picture, clipped to it.
template <class Index, size_t N>
void PlaceRow(const FrameHeader& header, const Bgra (&palette)[N], const Index* line, int64_t y, Picture& out) {
    const int64_t row = header.top + y;
    if (row >= out.height() || header.left >= out.width()) return;
    const int64_t visible = std::min(header.width, out.width() - header.left);
    uint8_t* d = out.row(static_cast<int32_t>(row)) + header.left * BytesPerPixel(out.layout());
    if (out.layout() == Layout::Bgr24) {
        // A whole palette entry a pixel, each overwriting the last one's
        // spare byte: one store instead of three. The last pixel of the row
        // has no next pixel to take the spare byte.
        int64_t x = 0;
        for (; x + 1 < visible; ++x, d += 3) std::memcpy(d, &palette[line[x]], 4);
        const Bgra& c = palette[line[x]];
        d[0] = c.b, d[1] = c.g, d[2] = c.r;
    } else {
        for (int64_t x = 0; x < visible; ++x, d += 4) std::memcpy(d, &palette[line[x]], 4);
    }
}

// Calls nextLine(line) for each of the frame's rows in the order they are
// stored, and places each on the picture, until nextLine fails.
template <class Index, size_t N, class NextLine>
void DecodeRows(const FrameHeader& header, Picture& out, NextLine nextLine) {
    Bgra palette[N];
    BuildPalette(header, palette);
    // Interlaced frames come in four passes: every 8th row from 0, every 8th
    // from 4, every 4th from 2, every 2nd from 1.
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = header.interlaced ? 4 : 1;
    std::vector<Index> line(static_cast<size_t>(header.width));
    for (int pass = 0; pass < passes; ++pass) {
        const int step = header.interlaced ? kStep[pass] : 1;
        for (int64_t y = header.interlaced ? kStart[pass] : 0; y < header.height; y += step) {
            if (!nextLine(line.data())) return;
            PlaceRow(header, palette, line.data(), y, out);
        }
    }
}

void DecodeFrame(GifFileType* gif, const FrameHeader& header, ByteReader blocks, Picture& out) {
    const auto width = static_cast<int>(header.width);
    if (header.wideCodeSize == 0) {
        DecodeRows<GifPixelType, 256>(header, out, [&](GifPixelType* line) {
            return DGifGetLine(gif, line, width) != GIF_ERROR;
        });
        return;
    }
    gif::LzwDecoder lzw(blocks, header.wideCodeSize);
    DecodeRows<uint16_t, 1u << gif::kMaxMinCodeSize>(header, out, [&](uint16_t* line) {
        return lzw.Line(line, static_cast<size_t>(width));
    });
}

}  // namespace

Outcome DecodeGif(ByteSpan file, Picture& out) {
    Source source{ByteReader(file)};
    int error = 0;
    GifHandle gif(DGifOpen(&source, ReadFromSpan, &error));
    if (!gif) return Reason(source, error);
    FrameHeader header;
    if (const Outcome read = ReadHeader(gif.get(), header); read != Outcome::Decoded) return read;
    if (const Outcome checked = CheckHeader(header, source.reader.remaining()); checked != Outcome::Decoded)
        return checked;
    const bool opaque = header.transparent < 0 && CoversScreen(header);
    Picture picture;
    if (!picture.Allocate(header.screenWidth, header.screenHeight, opaque ? Layout::Bgr24 : Layout::Bgra32, true))
        return Outcome::OutOfMemory;
    if (header.width > 0 && header.height > 0) DecodeFrame(gif.get(), header, source.reader, picture);
    out = std::move(picture);
    return Outcome::Decoded;
}

}  // namespace imaging
