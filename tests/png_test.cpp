// The PNG adapter on pictures the tests make: every colour type, interlaced
// and 16-bit files, transparency, damaged and oversized files, the empty
// eXIf chunk.
#include <gtest/gtest.h>

#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats.h"
#include "drawn_frame.h"
#include "fixtures.h"

using fixtures::Bytes;
using fixtures::Image;
using fixtures::PngColour;
using imaging::Layout;
using imaging::Picture;

namespace {

bool Decode(const Bytes& png, Picture& picture) {
    return imaging::DecodePng({png.data(), png.size()}, picture) == imaging::Outcome::Decoded;
}

void PutU32be(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// Where the chunk of the given type starts (its length field); 0 if absent.
size_t FindChunk(const Bytes& png, const char* type) {
    for (size_t at = 8; at + 12 <= png.size();) {
        if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
        at += 12 + (uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
    }
    return 0;
}

// Recomputes the CRC of the chunk at `at`, after a test has edited its body.
void FixCrc(Bytes& png, size_t at) {
    const uint32_t length = uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    PutU32be(&png[at + 8 + length], fixtures::Crc32(&png[at + 4], length + 4));
}

Bytes InsertEmptyChunk(Bytes png, size_t at, const char* type) {
    uint8_t chunk[12] = {0, 0, 0, 0};
    std::memcpy(chunk + 4, type, 4);
    PutU32be(chunk + 8, fixtures::Crc32(chunk + 4, 4));
    png.insert(png.begin() + std::ptrdiff_t(at), chunk, chunk + 12);
    return png;
}

// libspng's encoder, for what the fixture writer lacks: Adam7 interlacing
// and 16-bit samples. 16-bit samples are the 8-bit value in the high byte
// and noise in the low one, given in host order as libspng takes them.
Bytes EncodeWithSpng(const Image& image, uint8_t colourType, uint8_t bitDepth, bool interlaced) {
    const int channels = colourType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4 : colourType == SPNG_COLOR_TYPE_TRUECOLOR ? 3 : 1;
    Bytes samples;
    for (const fixtures::Rgba& p : image.pixels) {
        const uint8_t rgba[4] = {channels == 1 ? p.g : p.r, p.g, p.b, p.a};
        for (int c = 0; c < channels; ++c) {
            if (bitDepth == 16) samples.push_back(uint8_t(rgba[c] ^ 0x5A));  // host order: low byte first
            samples.push_back(rgba[c]);
        }
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr = {uint32_t(image.width), uint32_t(image.height), bitDepth, colourType, 0, 0, uint8_t(interlaced)};
    spng_set_ihdr(ctx, &ihdr);
    Bytes png;
    if (spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        size_t size = 0;
        int error = 0;
        void* buffer = spng_get_png_buffer(ctx, &size, &error);
        png.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
        std::free(buffer);
    }
    spng_ctx_free(ctx);
    return png;
}

void ExpectFramesWithin(const Bytes& frame, const Bytes& expected, int tolerance) {
    ASSERT_EQ(frame.size(), expected.size());
    for (size_t i = 0; i < frame.size(); ++i)
        ASSERT_LE(std::abs(int(frame[i]) - int(expected[i])), tolerance) << "byte " << i;
}

struct ColourCase {
    const char* name;
    PngColour colour;
    bool alpha;
};

class PngColourTypes : public ::testing::TestWithParam<ColourCase> {};

TEST_P(PngColourTypes, DecodeToTheCompositedFrame) {
    const ColourCase& c = GetParam();
    // Grey files carry the green channel only; palettes hold at most 256 colours.
    Image image = c.alpha ? fixtures::Translucent(7, 5) : fixtures::Pattern(7, 5);
    if (c.colour == PngColour::Grey || c.colour == PngColour::GreyAlpha)
        for (fixtures::Rgba& p : image.pixels) p.r = p.b = p.g;
    Picture picture;
    ASSERT_TRUE(Decode(fixtures::EncodePng(image, {c.colour}), picture));
    // Opaque pictures stay 24-bit so that drawing them is a row copy.
    EXPECT_EQ(picture.layout(), c.alpha ? Layout::Bgra32 : Layout::Bgr24);
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(image));
}

INSTANTIATE_TEST_SUITE_P(Png, PngColourTypes,
                         ::testing::Values(ColourCase{"Grey", PngColour::Grey, false},
                                           ColourCase{"Rgb", PngColour::Rgb, false},
                                           ColourCase{"Palette", PngColour::Palette, false},
                                           ColourCase{"PaletteWithTrns", PngColour::Palette, true},
                                           ColourCase{"GreyAlpha", PngColour::GreyAlpha, true},
                                           ColourCase{"Rgba", PngColour::Rgba, true}),
                         [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

struct EncoderCase {
    const char* name;
    uint8_t colourType, bitDepth;
    bool interlaced;
};

class PngInterlacedAndDeep : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(PngInterlacedAndDeep, DecodeLikeTheirPlainEightBitPicture) {
    const EncoderCase& c = GetParam();
    // Sizes that leave some Adam7 passes empty and others partial.
    for (const auto& size : {std::pair<int, int>{1, 1}, {3, 2}, {13, 9}}) {
        Image image = c.colourType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? fixtures::Translucent(size.first, size.second)
                                                                     : fixtures::Pattern(size.first, size.second);
        if (c.colourType == SPNG_COLOR_TYPE_GRAYSCALE)
            for (fixtures::Rgba& p : image.pixels) p.r = p.b = p.g;
        const Bytes png = EncodeWithSpng(image, c.colourType, c.bitDepth, c.interlaced);
        ASSERT_FALSE(png.empty());
        Picture picture;
        ASSERT_TRUE(Decode(png, picture)) << size.first << "x" << size.second;
        // 16-bit samples reduce to their high byte, or one above it when rounded.
        ExpectFramesWithin(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(image), c.bitDepth == 16 ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Png, PngInterlacedAndDeep,
                         ::testing::Values(EncoderCase{"InterlacedRgba8", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, true},
                                           EncoderCase{"InterlacedRgb8", SPNG_COLOR_TYPE_TRUECOLOR, 8, true},
                                           EncoderCase{"InterlacedRgb16", SPNG_COLOR_TYPE_TRUECOLOR, 16, true},
                                           EncoderCase{"Grey16", SPNG_COLOR_TYPE_GRAYSCALE, 16, false},
                                           EncoderCase{"Rgba16", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, false}),
                         [](const ::testing::TestParamInfo<EncoderCase>& info) { return std::string(info.param.name); });

// Other readers skip an eXIf chunk with nothing in it; the picture must load
// wherever the chunk stands.
TEST(PngExif, AnEmptyExifChunkIsSkipped) {
    const Image image = fixtures::Pattern(6, 4);
    const Bytes png = fixtures::EncodePng(image, {PngColour::Rgb});
    const size_t afterHeader = 8 + 25, beforeEnd = FindChunk(png, "IEND");
    ASSERT_NE(beforeEnd, 0u);
    for (const size_t at : {afterHeader, beforeEnd}) {
        Picture picture;
        ASSERT_TRUE(Decode(InsertEmptyChunk(png, at, "eXIf"), picture)) << "eXIf at byte " << at;
        EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(image));
    }
}

// Damage as GDI+ treats it: a wrong checksum alone loses nothing, not even
// in IHDR or IDAT; data that cannot be decoded, or a file cut short of its
// IEND chunk even with every pixel there, loses the file.
TEST(PngDamage, WrongChecksumsAreIgnoredBrokenDataIsRefused) {
    const Image image = fixtures::Pattern(8, 8);
    const Bytes png = fixtures::EncodePng(image, {PngColour::Rgb, 2835});
    for (const char* type : {"IHDR", "pHYs", "IDAT"}) {
        Bytes damaged = png;
        const size_t at = FindChunk(png, type);
        const uint32_t length = uint32_t(png[at + 2]) << 8 | png[at + 3];
        damaged[at + 8 + length] ^= 0x55;
        Picture picture;
        ASSERT_TRUE(Decode(damaged, picture)) << type << " CRC";
        EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(image)) << type << " CRC";
    }
    Bytes badDeflate = png;
    badDeflate[FindChunk(png, "IDAT") + 10] ^= 1;  // a stored block that claims not to be the last
    const Bytes truncated(png.begin(), png.begin() + std::ptrdiff_t(FindChunk(png, "IDAT") + 40));
    const Bytes withoutEnd(png.begin(), png.begin() + std::ptrdiff_t(FindChunk(png, "IEND")));
    using imaging::Outcome;
    fixtures::ExpectReasons(imaging::DecodePng, {
        {"bad deflate", badDeflate, Outcome::Damaged},
        {"cut inside IDAT", truncated, Outcome::CutShort},
        {"no IEND", withoutEnd, Outcome::CutShort},
        {"cut inside IHDR", Bytes(png.begin(), png.begin() + 20), Outcome::CutShort},
    });
}

// A header claiming a picture whose frame could not exist is refused, before
// any pixel memory is asked for; so is one past libspng's per-side limit.
TEST(PngLimits, SizesThatCannotBeAFrameAreRefused) {
    const Bytes png = fixtures::EncodePng(fixtures::Pattern(2, 2), {PngColour::Rgb});
    const uint32_t sizes[][2] = {{30000, 30000}, {0x7FFFFFFF, 1}, {1, 0x7FFFFFFF}, {26755, 26755}};
    for (const auto& size : sizes) {
        Bytes big = png;
        PutU32be(&big[16], size[0]);
        PutU32be(&big[20], size[1]);
        FixCrc(big, 8);
        EXPECT_EQ(fixtures::OutcomeOf(imaging::DecodePng, big), imaging::Outcome::TooLarge) << size[0] << "x" << size[1];
    }
}

// Text chunks are never used, but libspng reads them, inflating compressed
// ones: 100 KB of zTXt can ask for 100 MB. Past the chunk cache limit the
// file is refused rather than let a load cost that much memory.
TEST(PngLimits, TextInflatingPastTheChunkCacheIsRefused) {
    Bytes text = {'k', 0, 0};  // keyword, its end, deflate
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    const Bytes zeros(1 << 20, 0);
    Bytes out(1 << 16);
    for (int mib = 0, flush = Z_NO_FLUSH; flush != Z_FINISH; ++mib) {
        flush = mib == 99 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = const_cast<uint8_t*>(zeros.data());
        z.avail_in = uInt(zeros.size());
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            text.insert(text.end(), out.data(), z.next_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    const Bytes png = fixtures::EncodePng(fixtures::Pattern(2, 2), {PngColour::Rgb});
    Bytes bomb(png.begin(), png.begin() + 33);  // signature and IHDR
    uint8_t length[4];
    PutU32be(length, uint32_t(text.size()));
    bomb.insert(bomb.end(), length, length + 4);
    const size_t type = bomb.size();
    bomb.insert(bomb.end(), {'z', 'T', 'X', 't'});
    bomb.insert(bomb.end(), text.begin(), text.end());
    uint8_t crc[4];
    PutU32be(crc, fixtures::Crc32(&bomb[type], bomb.size() - type));
    bomb.insert(bomb.end(), crc, crc + 4);
    bomb.insert(bomb.end(), png.begin() + 33, png.end());
    Picture picture;
    EXPECT_TRUE(Decode(png, picture));
    EXPECT_FALSE(Decode(bomb, picture));
}

}  // namespace
