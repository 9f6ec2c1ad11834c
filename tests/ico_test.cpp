// The icon adapter on icons built here: bitmap entries with their AND mask or
// their own alpha, PNG entries, and directories it must refuse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "camera_library.h"
#include "formats.h"
#include "drawn_frame.h"
#include "fixtures.h"

using fixtures::Bytes;
using fixtures::Image;
using fixtures::Rgba;

namespace {

bool Decode(const Bytes& file, imaging::Picture& picture) {
    return imaging::DecodeIco(imaging::ByteSpan{file.data(), file.size()}, picture) == imaging::Outcome::Decoded;
}

const int kW = 5, kH = 3;
bool Masked(int x, int y) { return (x + y) % 3 == 0; }
const Bytes kMask = fixtures::DibRows(kW, kH, 1, false, [](int x, int y) { return Masked(x, y) ? 1u : 0u; });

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
        {"8-bit", fixtures::IconDib(kW, kH, 8, palette, fixtures::DibRows(kW, kH, 8, false, index), kMask)},
        {"24-bit", fixtures::IconDib(kW, kH, 24, {}, fixtures::DibRows(kW, kH, 24, false, colour), kMask)},
        // With every alpha byte zero the fourth byte is no alpha, so the mask rules.
        {"32-bit without alpha", fixtures::IconDib(kW, kH, 32, {}, fixtures::DibRows(kW, kH, 32, false, colour), kMask)},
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
    const Bytes everythingMasked = fixtures::DibRows(kW, kH, 1, false, [](int, int) { return 1u; });
    const Bytes colour = fixtures::DibRows(kW, kH, 32, false, [&](int x, int y) { return Bgr(image.at(x, y)) | uint32_t(image.at(x, y).a) << 24; });
    imaging::Picture picture;
    ASSERT_TRUE(Decode(fixtures::EncodeIcon(fixtures::IconDib(kW, kH, 32, {}, colour, everythingMasked), kW, kH), picture));
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(image));
}

TEST(IcoBitmapEntry, MissingMaskLeavesThePictureOpaque) {
    const Image pattern = fixtures::Pattern(kW, kH);
    const Bytes colour = fixtures::DibRows(kW, kH, 24, false, [&](int x, int y) { return Bgr(pattern.at(x, y)); });
    imaging::Picture picture;
    ASSERT_TRUE(Decode(fixtures::EncodeIcon(fixtures::IconDib(kW, kH, 24, {}, colour, {}), kW, kH), picture));
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(pattern));
}

// The directory's width and height bytes are not read: both kinds of entry
// carry their own size, and that is the picture's, whatever the directory
// says (0 meaning 256, another size, or the right one).
TEST(IcoEntry, SizeIsTheEntrysOwnNotTheDirectorys) {
    const Image pattern = fixtures::Pattern(kW, kH);
    const Bytes dib = fixtures::IconDib(kW, kH, 24, {}, fixtures::DibRows(kW, kH, 24, false, [&](int x, int y) {
                                            return Bgr(pattern.at(x, y));
                                        }), {});
    const Bytes png = fixtures::EncodePng(pattern);
    const std::pair<const char*, const Bytes&> entries[] = {{"bitmap", dib}, {"PNG", png}};
    for (const auto& [kind, entry] : entries) {
        for (const auto& [w, h] : {std::pair<uint8_t, uint8_t>{0, 0}, {16, 16}, {kH, kW}, {kW, kH}}) {
            SCOPED_TRACE(std::string(kind) + " entry, directory " + std::to_string(w) + "x" + std::to_string(h));
            imaging::Picture picture;
            ASSERT_TRUE(Decode(fixtures::EncodeIcon(entry, w, h), picture));
            EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(pattern));
        }
    }
}

TEST(IcoPngEntry, IsDecodedAsPng) {
    Image image = fixtures::Pattern(4, 3);
    image.at(1, 1).a = 100;
    const Bytes png = fixtures::EncodePng(image);
    imaging::Picture picture;
    ASSERT_TRUE(Decode(fixtures::EncodeIcon(png, 4, 3), picture));
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(image));
}

TEST(IcoRefused, DirectoriesWithoutAPicture) {
    const Bytes good = fixtures::EncodeIcon(fixtures::IconDib(1, 1, 24, {}, fixtures::DibRows(1, 1, 24, false, [](int, int) { return 0u; }), fixtures::DibRows(1, 1, 1, false, [](int, int) { return 0u; })), 1, 1);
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
        // The entry is read no further than its stated size, though the file
        // holds the whole bitmap.
        {"entry's size shorter than its header", [](Bytes& b) { b[14] = 39; }, Outcome::CutShort},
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
    const Bytes colour = fixtures::DibRows(kW, kH, 24, false, [&](int x, int y) { return Bgr(pattern.at(x, y)); });
    const std::string path = fixtures::WriteTemp("masked.ico", fixtures::EncodeIcon(fixtures::IconDib(kW, kH, 24, {}, colour, kMask), kW, kH));
    EXPECT_EQ(Library().Frame(path), fixtures::ExpectedFrame(MaskedPattern()));
}

}  // namespace
