// The icon adapter on icons built here: bitmap entries with their AND mask or
// their own alpha, PNG entries, and directories it must refuse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "camera_library.h"
#include "formats.h"
#include "drawn_frame.h"
#include "fixtures.h"

using fixtures::Bytes;
using fixtures::Image;
using fixtures::Rgba;

namespace {

// Bottom-up rows of the given depth, padded to 4 bytes.
Bytes Rows(int width, int height, unsigned bits, const std::function<uint32_t(int, int)>& value) {
    Bytes out;
    for (int y = height - 1; y >= 0; --y) {
        Bytes row((size_t(width) * bits + 31) / 32 * 4, 0);
        for (int x = 0; x < width; ++x) {
            const uint32_t v = value(x, y);
            if (bits < 8) row[size_t(x) * bits / 8] |= uint8_t(v << (8 - bits - x * bits % 8));
            else
                for (unsigned i = 0; i < bits / 8; ++i) row[size_t(x) * bits / 8 + i] = uint8_t(v >> (8 * i));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// An icon's bitmap: info header with the doubled height, palette, colour
// rows, AND mask rows.
Bytes IconBitmap(int width, int height, uint16_t bits, const std::vector<Rgba>& palette, const Bytes& colour,
                 const Bytes& mask) {
    Bytes dib;
    for (uint32_t v : {40u, uint32_t(width), uint32_t(2 * height)}) fixtures::PutU32(dib, v);
    fixtures::PutU16(dib, 1);
    fixtures::PutU16(dib, bits);
    for (uint32_t v : {0u, 0u, 0u, 0u, uint32_t(palette.size()), 0u}) fixtures::PutU32(dib, v);
    for (const Rgba& c : palette) dib.insert(dib.end(), {c.b, c.g, c.r, 0});
    dib.insert(dib.end(), colour.begin(), colour.end());
    dib.insert(dib.end(), mask.begin(), mask.end());
    return dib;
}

bool Decode(const Bytes& file, imaging::Picture& picture) {
    return imaging::DecodeIco(imaging::ByteSpan{file.data(), file.size()}, picture) == imaging::Outcome::Decoded;
}

const int kW = 5, kH = 3;
bool Masked(int x, int y) { return (x + y) % 3 == 0; }
const Bytes kMask = Rows(kW, kH, 1, [](int x, int y) { return Masked(x, y) ? 1u : 0u; });

// The pattern with the masked pixels transparent.
Image MaskedPattern() {
    Image image = fixtures::Pattern(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (Masked(x, y)) image.at(x, y).a = 0;
    return image;
}

uint32_t Bgr(const Rgba& c) { return uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16; }

TEST(IcoBitmapEntry, AndMaskMakesPixelsTransparent) {
    const Image pattern = fixtures::Pattern(kW, kH);
    std::vector<Rgba> palette(pattern.pixels.begin(), pattern.pixels.end());  // index = pixel number
    const auto index = [](int x, int y) { return uint32_t(y * kW + x); };
    const auto colour = [&](int x, int y) { return Bgr(pattern.at(x, y)); };
    struct Case {
        const char* name;
        Bytes dib;
    };
    const Case cases[] = {
        {"8-bit", IconBitmap(kW, kH, 8, palette, Rows(kW, kH, 8, index), kMask)},
        {"24-bit", IconBitmap(kW, kH, 24, {}, Rows(kW, kH, 24, colour), kMask)},
        // With every alpha byte zero the fourth byte is no alpha, so the mask rules.
        {"32-bit without alpha", IconBitmap(kW, kH, 32, {}, Rows(kW, kH, 32, colour), kMask)},
    };
    for (const Case& c : cases) {
        imaging::Picture picture;
        ASSERT_TRUE(Decode(fixtures::EncodeIcon(c.dib, kW, kH), picture)) << c.name;
        EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(MaskedPattern())) << c.name;
    }
}

TEST(IcoBitmapEntry, OwnAlphaWinsOverTheMask) {
    Image image = fixtures::Pattern(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) image.at(x, y).a = uint8_t(40 * (x + y));
    const Bytes everythingMasked = Rows(kW, kH, 1, [](int, int) { return 1u; });
    const Bytes colour = Rows(kW, kH, 32, [&](int x, int y) { return Bgr(image.at(x, y)) | uint32_t(image.at(x, y).a) << 24; });
    imaging::Picture picture;
    ASSERT_TRUE(Decode(fixtures::EncodeIcon(IconBitmap(kW, kH, 32, {}, colour, everythingMasked), kW, kH), picture));
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(image));
}

TEST(IcoBitmapEntry, MissingMaskLeavesThePictureOpaque) {
    const Image pattern = fixtures::Pattern(kW, kH);
    const Bytes colour = Rows(kW, kH, 24, [&](int x, int y) { return Bgr(pattern.at(x, y)); });
    imaging::Picture picture;
    ASSERT_TRUE(Decode(fixtures::EncodeIcon(IconBitmap(kW, kH, 24, {}, colour, {}), kW, kH), picture));
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(pattern));
}

TEST(IcoBitmapEntry, SizeByteZeroMeans256) {
    const Bytes colour = Rows(256, 1, 24, [](int x, int) { return uint32_t(x); });
    const Bytes mask = Rows(256, 1, 1, [](int, int) { return 0u; });
    imaging::Picture picture;
    ASSERT_TRUE(Decode(fixtures::EncodeIcon(IconBitmap(256, 1, 24, {}, colour, mask), 0, 1), picture));
    EXPECT_EQ(picture.width(), 256);
    EXPECT_EQ(picture.height(), 1);
}

TEST(IcoPngEntry, IsDecodedAsPng) {
    Image image = fixtures::Pattern(4, 3);
    image.at(1, 1).a = 100;
    const Bytes png = fixtures::EncodePng(image);
    imaging::Picture plain;
    if (imaging::DecodePng(imaging::ByteSpan{png.data(), png.size()}, plain) != imaging::Outcome::Decoded)
        GTEST_SKIP() << "the PNG adapter does not decode a plain PNG yet";
    imaging::Picture picture;
    ASSERT_TRUE(Decode(fixtures::EncodeIcon(png, 4, 3), picture));
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(image));
}

TEST(IcoRefused, DirectoriesWithoutAPicture) {
    const Bytes good = fixtures::EncodeIcon(IconBitmap(1, 1, 24, {}, Rows(1, 1, 24, [](int, int) { return 0u; }), Rows(1, 1, 1, [](int, int) { return 0u; })), 1, 1);
    imaging::Picture picture;
    ASSERT_TRUE(Decode(good, picture));
    using imaging::Outcome;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        Outcome reason;
    };
    const Case cases[] = {
        {"no entries", [](Bytes& b) { b[4] = 0; }, Outcome::BadHeader},
        {"a cursor", [](Bytes& b) { b[2] = 2; }, Outcome::Unsupported},
        {"reserved field set", [](Bytes& b) { b[0] = 1; }, Outcome::BadHeader},
        {"entry beyond the file", [](Bytes& b) { b[21] = 0x40; }, Outcome::CutShort},
        {"entry neither PNG nor bitmap", [](Bytes& b) { b[22] = 0x55; }, Outcome::BadHeader},
        {"directory cut short", [](Bytes& b) { b.resize(12); }, Outcome::CutShort},
        {"entry bitmap cut short", [](Bytes& b) { b.resize(22 + 40); }, Outcome::CutShort},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.change(bytes);
        EXPECT_EQ(fixtures::OutcomeOf(imaging::DecodeIco, bytes), c.reason) << c.name;
    }
}

TEST(IcoThroughTheLibrary, MaskedIconGivesBlackWhereMasked) {
    ASSERT_TRUE(Library().loaded());
    const Image pattern = fixtures::Pattern(kW, kH);
    const Bytes colour = Rows(kW, kH, 24, [&](int x, int y) { return Bgr(pattern.at(x, y)); });
    const std::string path = fixtures::WriteTemp("masked.ico", fixtures::EncodeIcon(IconBitmap(kW, kH, 24, {}, colour, kMask), kW, kH));
    EXPECT_EQ(Library().Frame(path), fixtures::ExpectedFrame(MaskedPattern()));
}

}  // namespace
