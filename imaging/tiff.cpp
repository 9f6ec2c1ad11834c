// TIFF through libtiff's RGBA interface, first directory, top row first. The
// interface reads every photometric interpretation, bit depth, planar layout,
// tiling and compression that libtiff knows, and gives 8-bit ABGR words.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "formats.h"
#include "size_limit.h"
#include "pixel_rows.h"

namespace imaging {

namespace {

// The largest single block libtiff may ask for: a strip holding a whole
// picture of the largest size allowed (size_limit.h) in four 16-bit samples.
// Anything larger cannot belong to a picture the stand-in decodes.
constexpr tmsize_t kMaxSingleAllocation = static_cast<tmsize_t>(INT32_MAX / 3) * 8;

// The file's bytes, read only through the reader.
struct Source {
    ByteSpan bytes;
    ByteReader reader;
    bool ranOut = false;  // libtiff asked for bytes past the end
};

tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size) {
    Source& source = *static_cast<Source*>(handle);
    ByteReader& reader = source.reader;
    const size_t n = size > 0 ? std::min(static_cast<size_t>(size), reader.remaining()) : 0;
    if (size > 0 && n < static_cast<size_t>(size)) source.ranOut = true;
    if (const uint8_t* bytes = reader.take(n); bytes && n) std::memcpy(buffer, bytes, n);
    return static_cast<tmsize_t>(n);
}

tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    Source& source = *static_cast<Source*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = source.reader.pos();
    if (whence == SEEK_END) base = source.bytes.size;
    const uint64_t target = base + offset;
    if (target < base || target > source.bytes.size || !source.reader.seek(static_cast<size_t>(target))) {
        source.ranOut = true;
        return static_cast<toff_t>(-1);
    }
    return target;
}

int Close(thandle_t) { return 0; }

toff_t Size(thandle_t handle) { return static_cast<Source*>(handle)->bytes.size; }

// libtiff reads strips straight from the file's bytes; in read mode it never
// writes through the mapping.
int Map(thandle_t handle, void** base, toff_t* size) {
    const ByteSpan& bytes = static_cast<Source*>(handle)->bytes;
    *base = const_cast<uint8_t*>(bytes.data);
    *size = bytes.size;
    return 1;
}

void Unmap(thandle_t, void*, toff_t) {}

// The library prints nothing: libtiff's messages end here, and returning 1
// keeps them from its process-wide handlers too.
int Silence(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* Open(Source& source) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, Silence, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Silence, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
    TIFF* tiff = TIFFClientOpenExt("picture", "r", &source, Read, Write, Seek, Close, Size, Map, Unmap, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// libtiff's words hold R in the low byte and A in the high one; the picture
// wants B, G, R, A bytes. Converted in place, word by word.
void ToBgra(Picture& picture) {
    for (int32_t y = 0; y < picture.height(); ++y) {
        uint8_t* p = picture.row(y);
        for (int32_t x = 0; x < picture.width(); ++x, p += 4) {
            uint32_t word;
            std::memcpy(&word, p, 4);
            p[0] = static_cast<uint8_t>(TIFFGetB(word));
            p[1] = static_cast<uint8_t>(TIFFGetG(word));
            p[2] = static_cast<uint8_t>(TIFFGetR(word));
            p[3] = static_cast<uint8_t>(TIFFGetA(word));
        }
    }
}

// The first directory's size and how much its strips or tiles claim to hold.
struct Header {
    uint32_t width = 0, height = 0;
    uint16_t compression = COMPRESSION_NONE;
    uint64_t claimedBytes = 0;  // once decoded; UINT64_MAX when that overflows
    uint32_t bandRows = 1;      // rows of one strip or one row of tiles
};

uint64_t Multiply(uint64_t a, uint64_t b) {
    uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

Outcome ReadHeader(TIFF* tiff, Header& header) {
    uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &header.width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &header.height))
        return Outcome::BadHeader;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &header.compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    uint32_t band = 0;
    if (TIFFIsTiled(tiff)) {
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &band);
        header.claimedBytes = Multiply(TIFFTileSize64(tiff), TIFFNumberOfTiles(tiff));
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &band);
        const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
        header.claimedBytes = Multiply(Multiply(TIFFScanlineSize64(tiff), header.height), planes);
    }
    header.bandRows = std::clamp<uint32_t>(band, 1, std::max<uint32_t>(header.height, 1));
    return Outcome::Decoded;
}

// The most bytes of pixels one byte of a strip can become, for the codecs
// where that is bounded; 0 where it is not (JPEG, fax and others).
uint64_t MaxExpansion(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;  // two bytes repeat one byte up to 128 times
    case COMPRESSION_LZW: return 4096 * 8 / 9 + 1;  // a code of 9 bits or more stands for at most 4096 bytes
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;  // deflate's own limit
    case COMPRESSION_ZSTD: return 32768;    // a 4-byte RLE block stands for at most 128 KiB
    case COMPRESSION_SGILOG:
    case COMPRESSION_SGILOG24: return 65;   // two bytes repeat one byte up to 129 times
    default: return 0;
    }
}

// Every limit the decoding relies on, before anything is allocated: a
// picture larger than allowed, or whose pixels the file is too small to
// hold, is refused.
Outcome CheckHeader(const Header& header, size_t fileSize) {
    if (header.width == 0 || header.height == 0) return Outcome::BadHeader;
    if (!PictureSizeAllowed(header.width, header.height)) return Outcome::TooLarge;
    // libtiff allocates and clears a whole strip before it finds it has no
    // codec for the scheme; such a file decodes to nothing anyway.
    if (!TIFFIsCODECConfigured(header.compression)) return Outcome::Unsupported;
    const uint64_t expansion = MaxExpansion(header.compression);
    return expansion == 0 || header.claimedBytes <= Multiply(fileSize, expansion) ? Outcome::Decoded
                                                                                   : Outcome::CutShort;
}

// libtiff's words carry colour premultiplied by alpha.
Layout LayoutOf(const TIFFRGBAImage& image) { return image.alpha ? Layout::Pbgra32 : Layout::Bgra32; }

uint8_t Sample8(const uint8_t* p, unsigned bytes) {
    if (bytes == 1) return p[0];
    uint16_t v;  // libtiff has already put 16-bit samples in the machine's order
    std::memcpy(&v, p, 2);
    return static_cast<uint8_t>((v + 128u) / 257u);  // as libtiff reduces 16-bit colour
}

// Contiguous 8- and 16-bit grey, with or without alpha. libtiff's own
// routines for these lose the alpha of 16-bit pictures, pass unassociated
// alpha through unmultiplied, and misplace the rows of clipped right-hand
// tiles when a pixel is more than one byte. Arguments as libtiff gives them:
// `fromskew` pixels of input and `toskew` words of raster to skip after each
// row of `w` pixels.
void PutGrey(TIFFRGBAImage* image, uint32_t* cp, uint32_t, uint32_t, uint32_t w, uint32_t h, int32_t fromskew,
             int32_t toskew, unsigned char* pp) {
    const unsigned bytes = image->bitspersample / 8, pixel = bytes * image->samplesperpixel;
    const bool white = image->photometric == PHOTOMETRIC_MINISWHITE;
    // Alpha is the sample after grey; a file may claim alpha with no sample for it.
    const bool hasAlpha = image->alpha != 0 && image->samplesperpixel >= 2;
    const bool straight = hasAlpha && image->alpha == EXTRASAMPLE_UNASSALPHA;
    for (; h > 0; --h, cp += toskew, pp += static_cast<ptrdiff_t>(fromskew) * pixel) {
        for (uint32_t x = 0; x < w; ++x, pp += pixel) {
            unsigned grey = Sample8(pp, bytes);
            const unsigned alpha = hasAlpha ? Sample8(pp + bytes, bytes) : 255;
            if (white) grey = 255 - grey;
            if (straight) grey = (grey * alpha + 127) / 255;
            *cp++ = grey | grey << 8 | grey << 16 | alpha << 24;
        }
    }
}

bool IsWholeByteGrey(const TIFFRGBAImage& image) {
    return image.isContig && (image.photometric == PHOTOMETRIC_MINISBLACK || image.photometric == PHOTOMETRIC_MINISWHITE) &&
           (image.bitspersample == 8 || image.bitspersample == 16);
}

// Decodes the whole picture into `out`, whose 4-byte rows have no padding
// and so are exactly the raster libtiff fills.
Outcome ReadWhole(TIFFRGBAImage& image, Picture& out) {
    Picture picture;
    if (!picture.Allocate(image.width, image.height, LayoutOf(image), true)) return Outcome::OutOfMemory;
    if (!TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(picture.row(0)), image.width, image.height))
        return Outcome::Damaged;
    ToBgra(picture);
    out = std::move(picture);
    return Outcome::Decoded;
}

// libtiff's image with the picture that the row routines below write to
// directly, bypassing the raster.
struct Job {
    TIFFRGBAImage image;  // first: libtiff's pointer to it is a pointer to the job
    Picture* picture = nullptr;
    uint32_t top = 0;  // the first row of the band being decoded
};

// Contiguous 8-bit RGB, the commonest opaque picture, straight to B, G, R:
// `x` and `y` place the block within the band; the raster is never touched.
void PutRgb8(TIFFRGBAImage* image, uint32_t*, uint32_t x, uint32_t y, uint32_t w, uint32_t h, int32_t fromskew,
             int32_t, unsigned char* pp) {
    Job& job = *reinterpret_cast<Job*>(image);
    const unsigned samples = image->samplesperpixel;
    for (uint32_t r = 0; r < h; ++r, pp += static_cast<ptrdiff_t>(fromskew) * samples) {
        const uint64_t row = uint64_t{job.top} + y + r;
        if (row >= static_cast<uint64_t>(job.picture->height())) return;
        uint8_t* d = job.picture->row(static_cast<int32_t>(row)) + static_cast<size_t>(x) * 3;
        for (uint32_t i = 0; i < w; ++i, pp += samples, d += 3) d[0] = pp[2], d[1] = pp[1], d[2] = pp[0];
    }
}

// An opaque picture: decoded one band of strips or tiles at a time into a 24-bit picture, which then draws as a plain copy.
// Bands follow the file's own strips or tiles so that each is decoded once;
// the band's raster is filled only where no routine writes the picture.
Outcome ReadBands(Job& job, uint32_t bandRows, Picture& out) {
    TIFFRGBAImage& image = job.image;
    Picture picture;
    if (!picture.Allocate(image.width, image.height, Layout::Bgr24, false)) return Outcome::OutOfMemory;
    const size_t words = static_cast<size_t>(image.width) * bandRows;  // at most the picture's own size
    std::unique_ptr<uint32_t, decltype(&std::free)> raster(
        static_cast<uint32_t*>(std::malloc(words * sizeof(uint32_t))), std::free);
    if (!raster) return Outcome::OutOfMemory;
    const bool direct = image.isContig && image.photometric == PHOTOMETRIC_RGB && image.bitspersample == 8;
    if (direct) image.put.contig = PutRgb8;
    job.picture = &picture;
    for (uint32_t top = 0; top < image.height; top += bandRows) {
        const uint32_t rows = std::min(bandRows, image.height - top);
        job.top = top;
        image.row_offset = static_cast<int>(top);
        if (!TIFFRGBAImageGet(&image, raster.get(), image.width, rows)) return Outcome::Damaged;
        for (uint32_t y = 0; !direct && y < rows; ++y)
            PackToBgr(reinterpret_cast<const uint8_t*>(raster.get() + static_cast<size_t>(y) * image.width), FourByteOrder::Rgbx,
                      picture.row(static_cast<int32_t>(top + y)), static_cast<size_t>(picture.width()));
    }
    out = std::move(picture);
    return Outcome::Decoded;
}

// Contiguous 4-bit RGB, with or without extra samples, for which the RGBA
// interface has no routine. The first extra sample is alpha, taken as the
// interface takes it: associated unless the file says unassociated, and
// then premultiplied as the interface rounds it, so that the picture shows
// as an 8-bit one would.
struct NibbleRgb {
    unsigned samples = 0;
    bool alpha = false;
    bool straight = false;
};

// Whether the picture is 4-bit RGB: Decoded when it is and its samples are
// read here (contiguous, in strips), Unsupported when they are not, BadHeader
// when it is no 4-bit RGB. TIFFRGBAImageOK has made sure of three colour
// samples before any extra one.
Outcome CheckNibbleRgb(TIFF* tiff, NibbleRgb& rgb) {
    uint16_t photometric = 0, bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, extras = 0;
    uint16_t* kinds = nullptr;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds);
    if (photometric != PHOTOMETRIC_RGB || bits != 4) return Outcome::BadHeader;
    if (planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tiff)) return Outcome::Unsupported;
    rgb.samples = samples;
    rgb.alpha = extras > 0;
    rgb.straight = rgb.alpha && kinds[0] == EXTRASAMPLE_UNASSALPHA;
    return Outcome::Decoded;
}

// The i-th 4-bit sample of a row, high nibble first, as 8 bits.
inline uint8_t Nibble(const uint8_t* row, size_t i) {
    return static_cast<uint8_t>((i & 1 ? row[i / 2] & 15 : row[i / 2] >> 4) * 17);
}

// Strip by strip through libtiff's decoding; a strip that does not decode
// whole is damage, as it is to the RGBA interface.
Outcome ReadNibbleRgb(TIFF* tiff, const Header& header, const NibbleRgb& rgb, Picture& out) {
    Picture picture;
    if (!picture.Allocate(header.width, header.height, rgb.alpha ? Layout::Pbgra32 : Layout::Bgr24, false))
        return Outcome::OutOfMemory;
    const auto rowBytes = static_cast<size_t>(TIFFScanlineSize64(tiff));
    const uint64_t stripBytes = Multiply(rowBytes, header.bandRows);  // no more than the checked picture's
    std::unique_ptr<uint8_t, decltype(&std::free)> strip(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(stripBytes))), std::free);
    if (!strip) return Outcome::OutOfMemory;
    for (uint32_t top = 0, index = 0; top < header.height; top += header.bandRows, ++index) {
        const uint32_t rows = std::min(header.bandRows, header.height - top);
        const auto wanted = static_cast<tmsize_t>(rowBytes * rows);
        if (TIFFReadEncodedStrip(tiff, index, strip.get(), wanted) != wanted) return Outcome::Damaged;
        for (uint32_t y = 0; y < rows; ++y) {
            const uint8_t* src = strip.get() + rowBytes * y;
            uint8_t* d = picture.row(static_cast<int32_t>(top + y));
            for (size_t x = 0, i = 0; x < header.width; ++x, i += rgb.samples) {
                const unsigned a = rgb.alpha ? Nibble(src, i + 3) : 255;
                auto colour = [&](size_t sample) {
                    const unsigned c = Nibble(src, i + sample);
                    return static_cast<uint8_t>(rgb.straight ? (c * a + 127) / 255 : c);
                };
                *d++ = colour(2), *d++ = colour(1), *d++ = colour(0);
                if (rgb.alpha) *d++ = static_cast<uint8_t>(a);
            }
        }
    }
    out = std::move(picture);
    return Outcome::Decoded;
}

Outcome DecodePixels(TIFF* tiff, const Header& header, Picture& out) {
    char message[1024];
    Job job;
    TIFFRGBAImage& image = job.image;
    // What the RGBA interface cannot read: 32-bit and floating-point samples,
    // unknown photometric interpretations. Past that, it refuses impossible
    // values (YCbCr coefficients, say).
    if (!TIFFRGBAImageOK(tiff, message)) return Outcome::Unsupported;
    NibbleRgb rgb;
    if (const Outcome nibbles = CheckNibbleRgb(tiff, rgb); nibbles != Outcome::BadHeader)
        return nibbles == Outcome::Decoded ? ReadNibbleRgb(tiff, header, rgb, out) : nibbles;
    if (!TIFFRGBAImageBegin(&image, tiff, 1, message)) return Outcome::BadHeader;
    // Rows as stored, whatever the Orientation tag says: GDI+ does not apply
    // it, and libtiff flips nothing when asked for the file's own orientation.
    image.req_orientation = image.orientation;
    if (IsWholeByteGrey(image)) image.put.contig = PutGrey;
    const Outcome read = image.alpha == 0 ? ReadBands(job, header.bandRows, out) : ReadWhole(image, out);
    TIFFRGBAImageEnd(&image);
    return read;
}

// Why libtiff could not open a file: cut short when it read past the end or
// the first directory lies beyond it (libtiff writes directories last).
Outcome OpenFailure(const Source& source) {
    if (source.ranOut) return Outcome::CutShort;
    ByteReader in(source.bytes);
    const bool little = in.read_u8() == 'I';
    in.skip(3);
    const uint32_t first = little ? in.read_u32le() : in.read_u32be();
    return !in.ok() || uint64_t{first} + 2 > source.bytes.size ? Outcome::CutShort : Outcome::BadHeader;
}

// Whether pixel data that did not decode was cut short: libtiff read past
// the end, or a strip or tile lies beyond it.
bool DataCutShort(TIFF* tiff, const Source& source) {
    if (source.ranOut) return true;
    const uint32_t striles = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (uint32_t i = 0; i < striles; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tiff, i), bytes = TIFFGetStrileByteCount(tiff, i);
        if (offset > source.bytes.size || bytes > source.bytes.size - offset) return true;
    }
    return false;
}

}  // namespace

Outcome DecodeTiff(ByteSpan file, Picture& out) {
    Source source{file, ByteReader(file)};
    std::unique_ptr<TIFF, TiffCloser> tiff(Open(source));
    if (!tiff) return OpenFailure(source);
    Header header;
    if (const Outcome read = ReadHeader(tiff.get(), header); read != Outcome::Decoded) return read;
    if (const Outcome checked = CheckHeader(header, file.size); checked != Outcome::Decoded) return checked;
    const Outcome read = DecodePixels(tiff.get(), header, out);
    return read == Outcome::Damaged && DataCutShort(tiff.get(), source) ? Outcome::CutShort : read;
}

}  // namespace imaging
