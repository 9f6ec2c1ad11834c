// The TIFF adapter on TIFFs written here with libtiff in many layouts, on
// hostile headers, and on the corpus's TIFFs. Frames are judged as the
// camera would show them: the picture composited over black.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "camera_library.h"
#include "formats.h"
#include "drawn_frame.h"
#include "fixtures.h"
#include "stderr_capture.h"

using fixtures::Bytes;
using fixtures::Image;
using fixtures::Rgba;

namespace {

enum class Alpha { None, Straight, Premultiplied };

struct Layout {
    const char* name;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t bits = 8;
    Alpha alpha = Alpha::None;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    bool tiled = false;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    int tolerance = 0;  // per channel, for lossy compression
    const char* mode = "w";  // "wb" writes a big-endian file
};

// A picture with varied colour and alpha; partial strips and tiles at the
// right and bottom edges.
Image Source(Alpha alpha) {
    Image image = fixtures::Pattern(37, 21);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (alpha != Alpha::None) image.at(x, y).a = uint8_t(x * 7 + y * 13);
    return image;
}

// At most 64 colours, for a palette.
Image Few() {
    Image image(37, 21);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.at(x, y) = {uint8_t(x % 4 * 85), uint8_t(y % 4 * 85), uint8_t((x + y) % 4 * 85), 255};
    return image;
}

// A smooth picture for lossy compression, where sharp patterns blur.
Image Smooth() {
    Image image(32, 16);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.at(x, y) = {uint8_t(x * 8), uint8_t(64 + y * 8), 128, 255};
    return image;
}

uint8_t Premultiply(uint8_t c, uint8_t a) { return uint8_t((c * a + 127) / 255); }

// The frame of a TIFF picture: libtiff hands every alpha over premultiplied,
// rounded, so that is what lands on the black surface.
Bytes TiffFrame(const Image& image) {
    Bytes frame;
    for (const Rgba& p : image.pixels)
        frame.insert(frame.end(), {Premultiply(p.b, p.a), Premultiply(p.g, p.a), Premultiply(p.r, p.a)});
    return frame;
}

// The samples of one pixel in the layout's photometric order.
std::vector<uint8_t> Samples(const Layout& l, const Rgba& p, const std::vector<Rgba>& palette) {
    uint8_t r = p.r, g = p.g, b = p.b;
    if (l.alpha == Alpha::Premultiplied) r = Premultiply(r, p.a), g = Premultiply(g, p.a), b = Premultiply(b, p.a);
    std::vector<uint8_t> s;
    switch (l.photometric) {
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR: s = {r, g, b}; break;
    case PHOTOMETRIC_MINISBLACK: s = {g}; break;
    case PHOTOMETRIC_MINISWHITE: s = {uint8_t(255 - g)}; break;
    case PHOTOMETRIC_PALETTE: s = {uint8_t(std::find(palette.begin(), palette.end(), p) - palette.begin())}; break;
    }
    if (l.alpha != Alpha::None) s.push_back(p.a);
    return s;
}

// What the picture must show: grey layouts show the green channel.
Image Shown(const Layout& l, Image image) {
    if (l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE)
        for (Rgba& p : image.pixels) p.r = p.b = p.g;
    return image;
}

// Planes of samples, one plane for contiguous data.
std::vector<Bytes> Planes(const Layout& l, const Image& image, const std::vector<Rgba>& palette) {
    const size_t spp = Samples(l, image.pixels[0], palette).size();
    std::vector<Bytes> planes(l.planar == PLANARCONFIG_SEPARATE ? spp : 1);
    for (const Rgba& p : image.pixels) {
        const std::vector<uint8_t> s = Samples(l, p, palette);
        for (size_t i = 0; i < s.size(); ++i) {
            Bytes& plane = planes[l.planar == PLANARCONFIG_SEPARATE ? i : 0];
            // 16-bit: v * 256 + 127 in the machine's (little-endian) order,
            // which rounding and truncation both bring back to v, and which
            // shows swapped bytes.
            if (l.bits == 16) plane.push_back(127);
            plane.push_back(s[i]);
        }
    }
    return planes;
}

void SetTags(TIFF* tiff, const Layout& l, const Image& image, const std::vector<Rgba>& palette, uint16_t spp) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, l.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, l.orientation);
    if (l.compression == COMPRESSION_LZW || l.compression == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (l.compression == COMPRESSION_WEBP) TIFFSetField(tiff, TIFFTAG_WEBP_LOSSLESS, 1);
    if (l.compression == COMPRESSION_JPEG) {
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (l.alpha != Alpha::None) {
        const uint16_t extra = l.alpha == Alpha::Straight ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> r(256), g(256), b(256);
        for (size_t i = 0; i < palette.size(); ++i)
            r[i] = palette[i].r * 257, g[i] = palette[i].g * 257, b[i] = palette[i].b * 257;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (l.tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16u);
    } else {
        // JPEG's colour subsampling wants whole 16-row blocks.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, l.compression == COMPRESSION_JPEG ? 16u : 8u);
    }
}

// Writes the rows of `plane` (rows top first) as the file stores them.
void WritePlane(TIFF* tiff, const Layout& l, const Image& image, const Bytes& plane, uint16_t index) {
    const size_t rowBytes = plane.size() / image.height, pixelBytes = rowBytes / image.width;
    auto row = [&](int y) { return plane.data() + rowBytes * y; };
    if (!l.tiled) {
        for (int y = 0; y < image.height; ++y)
            ASSERT_EQ(TIFFWriteScanline(tiff, const_cast<uint8_t*>(row(y)), uint32_t(y), index), 1);
        return;
    }
    Bytes tile(size_t(TIFFTileSize(tiff)));
    for (int ty = 0; ty < image.height; ty += 16)
        for (int tx = 0; tx < image.width; tx += 16) {
            std::fill(tile.begin(), tile.end(), 0);
            for (int y = ty; y < std::min(ty + 16, image.height); ++y) {
                const size_t n = size_t(std::min(16, image.width - tx)) * pixelBytes;
                std::copy_n(row(y) + tx * pixelBytes, n, tile.begin() + (y - ty) * 16 * pixelBytes);
            }
            ASSERT_GE(TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, index), 0);
        }
}

// Writes the picture in the layout; returns the file's path.
std::string WriteTiffFile(const Layout& l, const Image& image) {
    std::vector<Rgba> palette;
    if (l.photometric == PHOTOMETRIC_PALETTE)
        for (const Rgba& p : image.pixels)
            if (std::find(palette.begin(), palette.end(), p) == palette.end()) palette.push_back(p);
    const std::vector<Bytes> planes = Planes(l, image, palette);
    const uint16_t spp = uint16_t(Samples(l, image.pixels[0], palette).size());
    const std::string path = fixtures::TempDir() + "/" + l.name + ".tif";
    TIFF* tiff = TIFFOpen(path.c_str(), l.mode);
    EXPECT_NE(tiff, nullptr);
    if (!tiff) return path;
    SetTags(tiff, l, image, palette, spp);
    for (size_t i = 0; i < planes.size(); ++i) WritePlane(tiff, l, image, planes[i], uint16_t(i));
    TIFFClose(tiff);
    return path;
}

Bytes WriteTiff(const Layout& l, const Image& image) { return fixtures::ReadFile(WriteTiffFile(l, image)); }

bool Decode(const Bytes& bytes, imaging::Picture& picture) {
    return imaging::DecodeTiff({bytes.data(), bytes.size()}, picture) == imaging::Outcome::Decoded;
}

int WorstDifference(const Bytes& a, const Bytes& b) {
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

class TiffLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(TiffLayouts, ShowsThePicture) {
    const Layout& l = GetParam();
    if (!TIFFIsCODECConfigured(l.compression)) GTEST_SKIP() << "this libtiff has no codec " << l.compression;
    const Image image = l.compression == COMPRESSION_JPEG       ? Smooth()
                        : l.photometric == PHOTOMETRIC_PALETTE ? Few()
                                                               : Source(l.alpha);
    const Bytes file = WriteTiff(l, image);
    ASSERT_FALSE(file.empty());
    imaging::Picture picture;
    ASSERT_TRUE(Decode(file, picture));
    ASSERT_EQ(picture.width(), image.width);
    ASSERT_EQ(picture.height(), image.height);
    const Bytes frame = fixtures::DrawnFrame(picture), expected = TiffFrame(Shown(l, image));
    ASSERT_EQ(frame.size(), expected.size());
    if (l.tolerance == 0)
        EXPECT_EQ(frame, expected);
    else
        EXPECT_LE(WorstDifference(frame, expected), l.tolerance);
}

Layout Make(const char* name, uint16_t photometric, uint16_t bits, Alpha alpha = Alpha::None,
            uint16_t planar = PLANARCONFIG_CONTIG, uint16_t compression = COMPRESSION_NONE, bool tiled = false) {
    return {name, photometric, bits, alpha, planar, compression, tiled};
}

const uint16_t kContig = PLANARCONFIG_CONTIG, kPlanar = PLANARCONFIG_SEPARATE;

INSTANTIATE_TEST_SUITE_P(
    Tiff, TiffLayouts,
    ::testing::Values(
        Make("Rgb8", PHOTOMETRIC_RGB, 8), Make("Rgb16", PHOTOMETRIC_RGB, 16),
        Make("Rgb8Planar", PHOTOMETRIC_RGB, 8, Alpha::None, kPlanar),
        Make("Rgb16Planar", PHOTOMETRIC_RGB, 16, Alpha::None, kPlanar),
        Make("Rgb8Lzw", PHOTOMETRIC_RGB, 8, Alpha::None, kContig, COMPRESSION_LZW),
        Make("Rgb8Deflate", PHOTOMETRIC_RGB, 8, Alpha::None, kContig, COMPRESSION_ADOBE_DEFLATE),
        Make("Rgb16Deflate", PHOTOMETRIC_RGB, 16, Alpha::None, kContig, COMPRESSION_ADOBE_DEFLATE),
        Make("Rgb8PackBits", PHOTOMETRIC_RGB, 8, Alpha::None, kContig, COMPRESSION_PACKBITS),
        Make("Rgb8Zstd", PHOTOMETRIC_RGB, 8, Alpha::None, kContig, COMPRESSION_ZSTD),
        Make("Rgb8Lzma", PHOTOMETRIC_RGB, 8, Alpha::None, kContig, COMPRESSION_LZMA),
        Make("Rgba8StraightWebpLossless", PHOTOMETRIC_RGB, 8, Alpha::Straight, kContig, COMPRESSION_WEBP),
        Make("Grey16Lerc", PHOTOMETRIC_MINISBLACK, 16, Alpha::None, kContig, COMPRESSION_LERC),
        Make("Rgb8Tiled", PHOTOMETRIC_RGB, 8, Alpha::None, kContig, COMPRESSION_NONE, true),
        Make("Rgb16Tiled", PHOTOMETRIC_RGB, 16, Alpha::None, kContig, COMPRESSION_NONE, true),
        Make("Rgba16Tiled", PHOTOMETRIC_RGB, 16, Alpha::Straight, kContig, COMPRESSION_NONE, true),
        Make("Palette8Tiled", PHOTOMETRIC_PALETTE, 8, Alpha::None, kContig, COMPRESSION_NONE, true),
        Make("Rgba8TiledPlanarLzw", PHOTOMETRIC_RGB, 8, Alpha::Straight, kPlanar, COMPRESSION_LZW, true),
        Make("Grey8", PHOTOMETRIC_MINISBLACK, 8), Make("Grey16", PHOTOMETRIC_MINISBLACK, 16),
        Make("Grey16Tiled", PHOTOMETRIC_MINISBLACK, 16, Alpha::None, kContig, COMPRESSION_NONE, true),
        Make("GreyAlpha8Tiled", PHOTOMETRIC_MINISBLACK, 8, Alpha::Straight, kContig, COMPRESSION_NONE, true),
        Make("GreyAlpha16Straight", PHOTOMETRIC_MINISBLACK, 16, Alpha::Straight),
        Make("GreyAlpha16Premultiplied", PHOTOMETRIC_MINISBLACK, 16, Alpha::Premultiplied),
        Make("GreyAlpha8Planar", PHOTOMETRIC_MINISBLACK, 8, Alpha::Straight, kPlanar),
        Make("Grey8WhiteIsZero", PHOTOMETRIC_MINISWHITE, 8), Make("Palette8", PHOTOMETRIC_PALETTE, 8),
        Make("Rgba8Straight", PHOTOMETRIC_RGB, 8, Alpha::Straight),
        Make("Rgba8Premultiplied", PHOTOMETRIC_RGB, 8, Alpha::Premultiplied),
        Make("Rgba16Straight", PHOTOMETRIC_RGB, 16, Alpha::Straight),
        Make("Rgba16Premultiplied", PHOTOMETRIC_RGB, 16, Alpha::Premultiplied),
        Make("Rgba8StraightPlanar", PHOTOMETRIC_RGB, 8, Alpha::Straight, kPlanar),
        Make("GreyAlpha8Straight", PHOTOMETRIC_MINISBLACK, 8, Alpha::Straight),
        Make("GreyAlpha8Premultiplied", PHOTOMETRIC_MINISBLACK, 8, Alpha::Premultiplied),
        // The Orientation tag is not applied, as GDI+ does not apply it: rows as
        // stored, on the banded path, the tiled one and the one with alpha.
        Layout{"BottomLeftAsStored", PHOTOMETRIC_RGB, 8, Alpha::None, kContig, COMPRESSION_NONE, false, ORIENTATION_BOTLEFT},
        Layout{"BottomRightAsStored", PHOTOMETRIC_RGB, 8, Alpha::None, kContig, COMPRESSION_NONE, false, ORIENTATION_BOTRIGHT},
        Layout{"RightTopTiledAsStored", PHOTOMETRIC_RGB, 8, Alpha::None, kContig, COMPRESSION_NONE, true, ORIENTATION_RIGHTTOP},
        Layout{"LeftBottomAlphaAsStored", PHOTOMETRIC_RGB, 8, Alpha::Straight, kContig, COMPRESSION_NONE, false, ORIENTATION_LEFTBOT},
        Layout{"YCbCrJpeg", PHOTOMETRIC_YCBCR, 8, Alpha::None, kContig, COMPRESSION_JPEG, false, ORIENTATION_TOPLEFT, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole way through the camera, from a big-endian file of 16-bit
// samples, whose bytes libtiff must swap.
TEST(Tiff, CameraShowsABigEndianFile) {
    ASSERT_TRUE(Library().loaded());
    Layout l = Make("BigEndian", PHOTOMETRIC_RGB, 16);
    l.mode = "wb";
    const Image image = Source(Alpha::None);
    const std::string path = WriteTiffFile(l, image);
    ASSERT_EQ(fixtures::ReadFile(path).at(0), 'M');
    int width = 0, height = 0;
    const Bytes frame = Library().Frame(path, &width, &height);
    EXPECT_EQ(width, image.width);
    EXPECT_EQ(height, image.height);
    EXPECT_EQ(frame, fixtures::ExpectedFrame(image));
}

// 1-bit pages as scanners write them: white is 0, fax-compressed.
TEST(Tiff, BilevelFaxPage) {
    const int width = 45, height = 7;
    Image expected(width, height);
    const std::string path = fixtures::TempDir() + "/fax.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    for (int y = 0; y < height; ++y) {
        uint8_t row[6] = {};
        for (int x = 0; x < width; ++x) {
            const bool ink = (x / 3 + y) % 4 == 0;
            if (ink) row[x / 8] |= uint8_t(0x80 >> x % 8);
            expected.at(x, y) = ink ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
        }
        ASSERT_EQ(TIFFWriteScanline(tiff, row, uint32_t(y), 0), 1);
    }
    TIFFClose(tiff);
    imaging::Picture picture;
    ASSERT_TRUE(Decode(fixtures::ReadFile(path), picture));
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(expected));
}

// A file of one row of `width` pixels of `spp` samples of `bits` each, as
// libtiff writes it; `alphaClaimed` adds an extra sample of unassociated
// alpha to the tags, whatever `spp` holds.
Bytes OneRowTiff(const std::string& name, uint32_t width, uint16_t bits, uint16_t spp, uint16_t photometric,
                 const void* row, bool alphaClaimed = false) {
    const std::string path = fixtures::TempDir() + "/" + name + ".tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    if (alphaClaimed) TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    const bool written = TIFFWriteScanline(tiff, const_cast<void*>(row), 0, 0) == 1;
    TIFFClose(tiff);
    return written ? fixtures::ReadFile(path) : Bytes();
}

// Alpha claimed for a grey picture's only sample: the grey is shown, opaque,
// and nothing is read past the pixels.
TEST(Tiff, AlphaClaimedWithoutItsSample) {
    const uint8_t grey[] = {0, 60, 120, 180, 240};
    imaging::Picture picture;
    ASSERT_TRUE(Decode(OneRowTiff("no-alpha-sample", 5, 8, 1, PHOTOMETRIC_MINISBLACK, grey, true), picture));
    const Bytes expected = {0, 0, 0, 60, 60, 60, 120, 120, 120, 180, 180, 180, 240, 240, 240};
    EXPECT_EQ(fixtures::DrawnFrame(picture), expected);
}

// Ink coverage to colour: full cyan, magenta, yellow or black ink subtracts
// its colour, no ink is white.
TEST(Tiff, SeparatedCmykShowsItsColours) {
    const uint8_t inks[] = {0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255};
    imaging::Picture picture;
    ASSERT_TRUE(Decode(OneRowTiff("cmyk", 5, 8, 4, PHOTOMETRIC_SEPARATED, inks), picture));
    const Bytes expected = {255, 255, 255, 255, 255, 0, 255, 0, 255, 0, 255, 255, 0, 0, 0};
    EXPECT_EQ(fixtures::DrawnFrame(picture), expected);
}

// 16-bit samples come down to the nearest 8-bit level, v / 257 rounded, in
// grey (the adapter's own rows) as in colour (libtiff's): 129 is the least
// that gives 1, 385 the most, and 65407 the least that gives 255.
TEST(Tiff, SixteenBitSamplesRoundToTheNearestLevel) {
    const uint16_t samples[] = {128, 129, 385, 386, 32896, 65406, 65407};
    const uint8_t levels[] = {0, 1, 1, 2, 128, 254, 255};
    const int n = int(std::size(samples));
    for (const uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_RGB}) {
        const uint16_t spp = photometric == PHOTOMETRIC_RGB ? 3 : 1;
        std::vector<uint16_t> row;
        for (const uint16_t v : samples) row.insert(row.end(), spp, v);
        const Bytes file = OneRowTiff("sixteen-" + std::to_string(spp), uint32_t(n), 16, spp, photometric, row.data());
        Bytes expected;
        for (const uint8_t level : levels) expected.insert(expected.end(), 3, level);
        imaging::Picture picture;
        ASSERT_TRUE(Decode(file, picture)) << spp << " samples";
        EXPECT_EQ(fixtures::DrawnFrame(picture), expected) << spp << " samples";
    }
}

// 4-bit RGB, with an extra sample or without, which libtiff's RGBA
// interface has no routine for: written by libtiff, 13 x 11 so that rows end
// inside a byte and the last strip is partial.
struct Rgb4 {
    const char* name;
    int extra;  // the extra sample's kind; -1: none
    uint16_t compression;
    uint16_t planar = PLANARCONFIG_CONTIG;
    bool tiled = false;
    bool grey = false;  // one sample, which libtiff's interface reads itself
};

const int kRgb4Width = 13, kRgb4Height = 11;

uint8_t Rgb4Sample(int x, int y, int sample) { return uint8_t((x * 3 + y * 5 + sample * 7) % 16); }
uint8_t Rgb4Alpha(int x, int y) { return uint8_t((x + 2 * y) % 16); }

Bytes WriteRgb4(const Rgb4& c) {
    const uint16_t spp = c.grey ? 1 : c.extra < 0 ? 3 : 4;
    const std::string path = fixtures::TempDir() + "/" + c.name + ".tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    if (!tiff) return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(kRgb4Width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(kRgb4Height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 4);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, c.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, c.compression);
    if (c.tiled) {
        // Tiles or planes are only refused, so their samples need not be right.
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16u);
        Bytes tile(size_t(TIFFTileSize(tiff)), 0x5A);
        EXPECT_GE(TIFFWriteTile(tiff, tile.data(), 0, 0, 0, 0), 0);
        TIFFClose(tiff);
        return fixtures::ReadFile(path);
    }
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4u);
    if (c.extra >= 0) {
        const uint16_t extra = uint16_t(c.extra);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    for (int y = 0; y < kRgb4Height; ++y) {
        Bytes row((size_t(kRgb4Width) * spp + 1) / 2, 0);
        for (int x = 0; x < kRgb4Width; ++x)
            for (int s = 0; s < spp; ++s) {
                const size_t i = size_t(x) * spp + size_t(s);
                row[i / 2] |= uint8_t((s == 3 ? Rgb4Alpha(x, y) : Rgb4Sample(x, y, s)) << (i & 1 ? 0 : 4));
            }
        for (uint16_t plane = 0; plane < (c.planar == PLANARCONFIG_SEPARATE ? spp : 1); ++plane)
            EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), uint32_t(y), plane), 1);
    }
    TIFFClose(tiff);
    return fixtures::ReadFile(path);
}

TEST(Tiff, FourBitRgbShowsItsSamplesTimesSeventeen) {
    const Rgb4 cases[] = {
        {"Rgb4", -1, COMPRESSION_NONE},
        {"Rgb4Lzw", -1, COMPRESSION_LZW},
        {"Rgba4StraightLzw", EXTRASAMPLE_UNASSALPHA, COMPRESSION_LZW},
        {"Rgba4Premultiplied", EXTRASAMPLE_ASSOCALPHA, COMPRESSION_NONE},
        {"Rgba4UnspecifiedLzw", EXTRASAMPLE_UNSPECIFIED, COMPRESSION_LZW},  // taken as premultiplied
        {"Grey4", -1, COMPRESSION_NONE, PLANARCONFIG_CONTIG, false, true},
    };
    for (const Rgb4& c : cases) {
        Image image(kRgb4Width, kRgb4Height);
        for (int y = 0; y < kRgb4Height; ++y)
            for (int x = 0; x < kRgb4Width; ++x)
                image.at(x, y) = {uint8_t(Rgb4Sample(x, y, 0) * 17), uint8_t(Rgb4Sample(x, y, c.grey ? 0 : 1) * 17),
                                  uint8_t(Rgb4Sample(x, y, c.grey ? 0 : 2) * 17),
                                  uint8_t(c.extra < 0 ? 255 : Rgb4Alpha(x, y) * 17)};
        // Over black a straight colour is multiplied by its alpha; a
        // premultiplied one shows as stored.
        Bytes expected;
        for (const Rgba& p : image.pixels) {
            const uint8_t a = c.extra == EXTRASAMPLE_UNASSALPHA ? p.a : 255;
            expected.insert(expected.end(), {Premultiply(p.b, a), Premultiply(p.g, a), Premultiply(p.r, a)});
        }
        imaging::Picture picture;
        ASSERT_TRUE(Decode(WriteRgb4(c), picture)) << c.name;
        EXPECT_EQ(picture.layout() == imaging::Layout::Bgr24, c.extra < 0) << c.name;
        EXPECT_EQ(fixtures::DrawnFrame(picture), expected) << c.name;
    }
}

// A little-endian TIFF of one 8-bit grey strip whose header claims
// width x height, followed by `data` bytes of pixels.
Bytes ClaimingTiff(uint32_t width, uint32_t height, uint16_t compression, uint32_t data) {
    Bytes t = {'I', 'I', 42, 0};
    fixtures::PutU32(t, 8);
    const uint16_t entries = 9;
    fixtures::PutU16(t, entries);
    const uint32_t pixels = 8 + 2 + entries * 12 + 4;
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        fixtures::PutU16(t, tag);
        fixtures::PutU16(t, type);
        fixtures::PutU32(t, 1);
        type == TIFF_SHORT ? (fixtures::PutU16(t, value), fixtures::PutU16(t, 0)) : fixtures::PutU32(t, value);
    };
    entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, width);
    entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, height);
    entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 8);
    entry(TIFFTAG_COMPRESSION, TIFF_SHORT, compression);
    entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK);
    entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, pixels);
    entry(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1);
    entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, height);
    entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, data);
    fixtures::PutU32(t, 0);
    t.resize(t.size() + data, 0x80);
    return t;
}

TEST(Tiff, HandBuiltHeaderIsRead) {
    imaging::Picture picture;
    ASSERT_TRUE(Decode(ClaimingTiff(3, 2, COMPRESSION_NONE, 6), picture));
    EXPECT_EQ(fixtures::DrawnFrame(picture), Bytes(18, 0x80));
}

// The file with its first strip's bytes all 0xFF: LZW codes before any
// clear code, which do not decode.
Bytes BrokenStrip(Bytes file) {
    const std::string path = fixtures::WriteTemp("broken-strip.tif", file);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tiff, nullptr);
    if (!tiff) return file;
    const uint64_t offset = TIFFGetStrileOffset(tiff, 0), bytes = TIFFGetStrileByteCount(tiff, 0);
    TIFFClose(tiff);
    std::fill_n(file.begin() + long(offset), bytes, 0xFF);
    return file;
}

TEST(Tiff, Refused) {
    const Bytes good = WriteTiff(Make("Good", PHOTOMETRIC_RGB, 8, Alpha::None, kContig, COMPRESSION_LZW), Source(Alpha::None));
    // A directory before its strip, the strip's bytes no LZW data.
    const Bytes stripCut = ClaimingTiff(16, 16, COMPRESSION_LZW, 64);
    using imaging::Outcome;
    fixtures::ExpectReasons(imaging::DecodeTiff, {
        {"past the size limit", ClaimingTiff(100000, 100000, COMPRESSION_NONE, 16), Outcome::TooLarge},
        {"huge uncompressed claim in a few bytes", ClaimingTiff(20000, 20000, COMPRESSION_NONE, 16), Outcome::CutShort},
        {"huge compressed claim in a few bytes", ClaimingTiff(20000, 20000, COMPRESSION_LZW, 16), Outcome::CutShort},
        {"empty", ClaimingTiff(0, 5, COMPRESSION_NONE, 16), Outcome::BadHeader},
        {"unknown compression", ClaimingTiff(4, 4, 60000, 16), Outcome::Unsupported},
        {"cut inside the pixels", Bytes(good.begin(), good.begin() + good.size() / 2), Outcome::CutShort},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 6), Outcome::CutShort},
        {"strip past the end", Bytes(stripCut.begin(), stripCut.end() - 32), Outcome::CutShort},
        {"strip that does not decode", stripCut, Outcome::Damaged},
        {"4-bit RGB strip that does not decode", BrokenStrip(WriteRgb4({"Rgb4Broken", -1, COMPRESSION_LZW})),
         Outcome::Damaged},
        {"4-bit RGB in tiles", WriteRgb4({"Rgb4Tiled", -1, COMPRESSION_NONE, PLANARCONFIG_CONTIG, true}),
         Outcome::Unsupported},
        {"4-bit RGB in planes", WriteRgb4({"Rgb4Planar", -1, COMPRESSION_NONE, PLANARCONFIG_SEPARATE}),
         Outcome::Unsupported},
    });
}

std::vector<std::string> CorpusTiffs() {
    std::vector<std::string> paths;
    const std::string corpus = fixtures::CorpusDir();
    if (corpus.empty()) return paths;
    const std::string folder = corpus + "/mixed/tiff/testsuite";
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string name = entry->d_name; name.find(".tif") != std::string::npos) paths.push_back(folder + "/" + name);
        closedir(dir);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Broken files make libtiff complain; none of it may reach the process's
// stderr.
TEST(Tiff, BrokenFilesPrintNothing) {
    std::vector<Bytes> files = {
        ClaimingTiff(8, 8, COMPRESSION_NONE, 16),  // cut
        ClaimingTiff(4, 4, 60000, 16),             // unknown compression
        {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F},  // no directory
    };
    for (const std::string& path : CorpusTiffs()) files.push_back(fixtures::ReadFile(path));
    const std::string printed = fixtures::StderrOf([&] {
        for (const Bytes& bytes : files) {
            imaging::Picture picture;
            Decode(bytes, picture);
        }
    });
    EXPECT_EQ(printed, "");
}

// Every corpus TIFF shows a picture of its own size, but for those that
// libtiff cannot read.
TEST(Tiff, CorpusFilesLoad) {
    const std::vector<std::string> paths = CorpusTiffs();
    if (paths.empty()) GTEST_SKIP() << "picture corpus not found (set FILECAMERA_CORPUS)";
    using imaging::Outcome;
    const std::map<std::string, Outcome> refused = {
        {"rgb32f_bw.tiff", Outcome::Unsupported},  // 32-bit floating-point samples
        {"rgb32f_color.tiff", Outcome::Unsupported},
        {"ycbcr_lzw_broken.tif", Outcome::BadHeader},  // impossible YCbCr coefficients
    };
    for (const std::string& path : paths) {
        const std::string name = path.substr(path.rfind('/') + 1);
        SCOPED_TRACE(name);
        imaging::Picture picture;
        const Bytes file = fixtures::ReadFile(path);
        const Outcome outcome = imaging::DecodeTiff({file.data(), file.size()}, picture);
        const auto found = refused.find(name);
        EXPECT_EQ(outcome, found == refused.end() ? Outcome::Decoded : found->second);
        if (outcome != Outcome::Decoded) continue;
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFClose(tiff);
        EXPECT_EQ(picture.width(), int32_t(width));
        EXPECT_EQ(picture.height(), int32_t(height));
    }
}

}  // namespace
