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

// Folds the outcome into a yes or no for the tests that expect a picture. Those that expect a
// refusal go through fixtures::OutcomeOf instead, since the reason is lost here.
bool Decode(const Bytes& file, imaging::Picture& picture) {
    return imaging::DecodeIco(imaging::ByteSpan{file.data(), file.size()}, picture) == imaging::Outcome::Decoded;
}

// Sides that differ show up a swapped width and height, and a width of 5 leaves padding in the
// rows: DIB rows fill multiples of 4 bytes, so a 24-bit row is 15 bytes plus 1, and a mask row 5
// bits of 32.
const int kW = 5, kH = 3;
// Hides (0,0), (3,0), (2,1), (1,2) and (4,2), five of the fifteen pixels. The top and bottom rows
// differ, so a mask read upside down gives another frame.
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

// Blue goes in the lowest byte, so that the value stored little-endian reads B, G, R as a DIB
// wants it. The top byte stays 0: in 32-bit rows that is an alpha of zero unless the caller ORs
// one in.
uint32_t Bgr(const Rgba& c) { return uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16; }

TEST(IcoBitmapEntry, AndMaskMakesPixelsTransparent) {
    const Image pattern = fixtures::Pattern(kW, kH);
    std::vector<Rgba> palette(pattern.pixels.begin(), pattern.pixels.end());  // index = pixel number
    // Gives every pixel a palette entry of its own: (2,1) has index 1 * 5 + 2 = 7. A wrong row
    // order or index then changes the frame.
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
    // Alphas run from 0 at (0,0) to 40 * 6 = 240 at (4,2), so the picture holds transparent and
    // partly transparent pixels, and the sum stays within a byte.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) image.at(x, y).a = uint8_t(40 * (x + y));
    // Were this mask applied, the whole picture would be transparent, so the expected frame can
    // come from the alpha bytes alone.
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
    // The empty last argument of IconDib leaves the entry ending after its colour rows, though an
    // icon normally has mask rows there.
    ASSERT_TRUE(Decode(fixtures::EncodeIcon(fixtures::IconDib(kW, kH, 24, {}, colour, {}), kW, kH), picture));
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(pattern));
}

// An icon entry's header with another compression and, after it, the masks
// that a 40-byte header's bit fields take.
Bytes WithCoding(Bytes dib, uint32_t compression, const std::vector<uint32_t>& masks) {
    // The compression field is the four little-endian bytes at offset 16 of the 40-byte header, so
    // `dib` must hold at least that header.
    for (int i = 0; i < 4; ++i) dib[size_t(16 + i)] = uint8_t(compression >> (8 * i));
    Bytes fields;
    for (uint32_t m : masks) fixtures::PutU32(fields, m);
    // The masks belong between the header and whatever follows it, palette or pixels. An empty
    // list inserts nothing, as for the run-length entry.
    dib.insert(dib.begin() + 40, fields.begin(), fields.end());
    return dib;
}

// A 5-bit field's value as 8 bits.
uint8_t Five(uint32_t v) { return uint8_t(v << 3 | v >> 2); }

// Where an entry's transparency comes from, and whether it is kept: every
// depth and coding the adapter reads alpha or a mask for, with the layout
// that says whether the picture has transparency at all.
TEST(IcoBitmapEntry, AlphaComesFromTheRightPlace) {
    const Image pattern = fixtures::Pattern(kW, kH);
    // Set for every pixel, so an entry that should ignore its mask would come out wholly
    // transparent if it did not.
    const Bytes allMasked = fixtures::DibRows(kW, kH, 1, false, [](int, int) { return 1u; });
    const auto colour24 = [&](int x, int y) { return Bgr(pattern.at(x, y)); };
    // 16-bit pixels: 5-5-5, or 4-4-4-4 with alpha a(x, y) in the top nibble.
    const auto v555 = [](int x, int y) { return uint32_t(x * 7 + y * 3) << 10 | uint32_t(31 - x) << 5 | uint32_t(y * 9); };
    Image image555(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // At (4,2) the red term is 4 * 7 + 2 * 3 = 34, which spills into bit 15, the bit 5-5-5
            // leaves unused. The `& 31` expects a red of 2 there, so the decoder must ignore that
            // bit too. Five then widens the fields: 31 becomes 248 | 7 = 255.
            const uint32_t v = v555(x, y);
            image555.at(x, y) = {Five(v >> 10 & 31), Five(v >> 5 & 31), Five(v & 31), uint8_t(Masked(x, y) ? 0 : 255)};
        }
    // An alpha of 0 to 15 is the same for all pixels. 16, which no nibble can hold, asks for one
    // that varies: (x + 4 * y) % 16 goes from 0 at (0,0) to 12 at (4,2).
    const auto nibbles = [](unsigned alpha) {
        return [alpha](int x, int y) { return uint32_t(alpha == 16 ? (x + 4 * y) % 16 : alpha) << 12 | uint32_t(x) << 8 | uint32_t(y) << 4 | 9u; };
    };
    // The frame entry4444 should give for the same alpha. Multiplying by 17 spreads a nibble over
    // a byte, 15 to 255 and 12 to 204. An alpha of 0 throughout counts as no alpha, so pixels are
    // opaque unless `masked` says that the AND mask applies.
    const auto image4444 = [&](unsigned alpha, bool masked) {
        Image image(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t v = nibbles(alpha)(x, y);
                const uint8_t a = alpha == 0 ? (masked && Masked(x, y) ? 0 : 255) : uint8_t((v >> 12) * 17);
                image.at(x, y) = {uint8_t(x * 17), uint8_t(y * 17), 9 * 17, a};
            }
        return image;
    };
    // In the order red, green, blue, alpha, matching the nibbles above: x is red, y green, the
    // constant 9 blue.
    const std::vector<uint32_t> m4444 = {0x0f00, 0x00f0, 0x000f, 0xf000};
    const auto entry4444 = [&](unsigned alpha, const Bytes& mask) {
        return WithCoding(fixtures::IconDib(kW, kH, 16, {}, fixtures::DibRows(kW, kH, 16, false, nibbles(alpha)), mask), 6, m4444);
    };
    // A mask whose only set bits are the padding past the picture's width.
    const Bytes paddingOnly = fixtures::DibRows(8, kH, 1, false, [](int x, int) { return x >= kW ? 1u : 0u; });
    Bytes topDown = fixtures::IconDib(kW, kH, 24, {}, fixtures::DibRows(kW, kH, 24, true, colour24),
                                      fixtures::DibRows(kW, kH, 1, true, [](int x, int y) { return Masked(x, y) ? 1u : 0u; }));
    // The height field, at offset 8, counts colour and mask rows together, and a negative one
    // means top-down. Here it is -6, stored as FA FF FF FF. Both sets of rows above are laid out
    // top-down to agree with it.
    for (int i = 0; i < 4; ++i) topDown[size_t(8 + i)] = uint8_t(uint32_t(-2 * kH) >> (8 * i));

    // Run-length data: two pixels of index 1 on the bottom row, one of index
    // 2 on the top; the pixels it never reaches are transparent.
    const std::vector<Rgba> palette = {{0, 0, 0, 255}, {10, 200, 30, 255}, {250, 5, 60, 255}};
    // Starts out transparent, as (1,0), (2,0) and (2,1) must stay: the run-length data does not
    // reach them.
    Image rle(3, 2, {0, 0, 0, 0});
    rle.at(0, 0) = palette[2], rle.at(0, 1) = rle.at(1, 1) = palette[1];
    // The pairs read: 2 pixels of index 1, end of line (0 0), 1 pixel of index 2, end of bitmap (0
    // 1). Rows come bottom-up, so the first run lands on y = 1.
    const Bytes rleEntry = WithCoding(fixtures::IconDib(3, 2, 8, palette, {2, 1, 0, 0, 1, 2, 0, 1}, {}), 1, {});

    struct Case {
        const char* name;
        Bytes dib;
        Image expected;
        imaging::Layout layout;
    };
    // The padding-only mask is built 8 wide, yet its rows take 4 bytes just like those of a mask 5
    // wide, so it fits the entry and sets bits 5 to 7 alone. The mask cut short has 11 of its 12
    // bytes.
    const Case cases[] = {
        {"run-length pixels are opaque, the rest transparent", rleEntry, rle, imaging::Layout::Bgra32},
        // No alpha mask: the fourth byte is padding, and the AND mask rules.
        {"32-bit bit fields, 0xff padding, an AND mask",
         WithCoding(fixtures::IconDib(kW, kH, 32, {}, fixtures::DibRows(kW, kH, 32, false, [&](int x, int y) {
                                          return Bgr(pattern.at(x, y)) | 0xff000000u;
                                      }), kMask), 3, {0xff0000, 0xff00, 0xff}),
         MaskedPattern(), imaging::Layout::Bgra32},
        {"a top-down entry's mask runs top-down too", topDown, MaskedPattern(), imaging::Layout::Bgra32},
        {"16-bit 5-5-5 with an AND mask", fixtures::IconDib(kW, kH, 16, {}, fixtures::DibRows(kW, kH, 16, false, v555), kMask),
         image555, imaging::Layout::Bgra32},
        {"4-bit alpha of every value wins over the mask", entry4444(16, allMasked), image4444(16, false), imaging::Layout::Bgra32},
        {"4-bit alpha all zero leaves it to the mask", entry4444(0, kMask), image4444(0, true), imaging::Layout::Bgra32},
        {"4-bit alpha all opaque is an opaque picture", entry4444(15, allMasked), image4444(15, false), imaging::Layout::Bgr24},
        {"a mask hiding only padding is no mask", fixtures::IconDib(kW, kH, 24, {}, fixtures::DibRows(kW, kH, 24, false, colour24), paddingOnly),
         pattern, imaging::Layout::Bgr24},
        {"no mask at all", fixtures::IconDib(kW, kH, 24, {}, fixtures::DibRows(kW, kH, 24, false, colour24), {}), pattern,
         imaging::Layout::Bgr24},
        {"a mask cut short is no mask",
         fixtures::IconDib(kW, kH, 24, {}, fixtures::DibRows(kW, kH, 24, false, colour24), Bytes(kMask.begin(), kMask.end() - 1)),
         pattern, imaging::Layout::Bgr24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        imaging::Picture picture;
        ASSERT_TRUE(Decode(fixtures::EncodeIcon(c.dib, uint8_t(c.expected.width), uint8_t(c.expected.height)), picture));
        // The frame cannot show this: an opaque picture draws the same with an alpha channel or
        // without one.
        EXPECT_EQ(picture.layout(), c.layout);
        EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(c.expected));
    }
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
        // {kH, kW} is the true size with its sides swapped, 3x5, which a reader trusting the
        // directory could mistake for a plausible one.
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
    // One partly transparent pixel shows that the PNG's alpha reaches the picture, with no AND
    // mask in play.
    image.at(1, 1).a = 100;
    const Bytes png = fixtures::EncodePng(image);
    imaging::Picture picture;
    ASSERT_TRUE(Decode(fixtures::EncodeIcon(png, 4, 3), picture));
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(image));
}

TEST(IcoRefused, DirectoriesWithoutAPicture) {
    // The smallest whole icon: a 6-byte header, one 16-byte directory entry, and from byte 22 a
    // bitmap of a 40-byte header, one colour row and one mask row of 4 bytes each. The cases below
    // patch it by these offsets.
    const Bytes good = fixtures::EncodeIcon(fixtures::IconDib(1, 1, 24, {}, fixtures::DibRows(1, 1, 24, false, [](int, int) { return 0u; }), fixtures::DibRows(1, 1, 1, false, [](int, int) { return 0u; })), 1, 1);
    imaging::Picture picture;
    // The unchanged icon must decode, or the refusals below would prove nothing about their
    // changes.
    ASSERT_TRUE(Decode(good, picture));
    using imaging::Outcome;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        Outcome reason;
    };
    // Bytes 0, 2 and 4 begin the reserved, type and count fields. In the entry, 14 begins the size
    // and 21 is the top byte of the offset, so 0x40 there points about a gigabyte into the file.
    // Byte 22 begins the bitmap's own header size. Cutting to 12 bytes leaves 6 of the entry's 16;
    // cutting to 22 + 40 leaves the bitmap header without pixels.
    const Case cases[] = {
        {"no entries", [](Bytes& b) { b[4] = 0; }, Outcome::BadHeader},
        {"a cursor", [](Bytes& b) { b[2] = 2; }, Outcome::Unsupported},
        {"neither icon nor cursor", [](Bytes& b) { b[2] = 3; }, Outcome::BadHeader},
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
        // A fresh copy for every case, so that one change does not carry over into the next.
        Bytes bytes = good;
        c.change(bytes);
        EXPECT_EQ(fixtures::OutcomeOf(imaging::DecodeIco, bytes), c.reason) << c.name;
    }
}

TEST(IcoThroughTheLibrary, MaskedIconGivesBlackWhereMasked) {
    ASSERT_TRUE(Library().loaded());
    const Image pattern = fixtures::Pattern(kW, kH);
    const Bytes colour = fixtures::DibRows(kW, kH, 24, false, [&](int x, int y) { return Bgr(pattern.at(x, y)); });
    // The library is given a path, so the icon has to be on disk, unlike in the tests above that
    // hand the adapter its bytes.
    const std::string path = fixtures::WriteTemp("masked.ico", fixtures::EncodeIcon(fixtures::IconDib(kW, kH, 24, {}, colour, kMask), kW, kH));
    EXPECT_EQ(Library().Frame(path), fixtures::ExpectedFrame(MaskedPattern()));
}

}  // namespace
