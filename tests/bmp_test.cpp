// The BMP adapter on small files built here: every depth, bit fields and
// their expansion, run-length escapes, the header families, and the files it
// must refuse.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "camera_library.h"
#include "bmp.h"
#include "formats.h"
#include "drawn_frame.h"
#include "fixtures.h"

using fixtures::Bytes;
using fixtures::Image;
using fixtures::Rgba;

namespace {

// A BMP file as its fields; Build writes it.
struct Bmp {
    // Picks the layout Build writes: 12 gives the OS/2 1.x core header with 16-bit sizes, anything
    // else the 40-byte field list cut or zero-filled to this length. Sizes no real header has,
    // such as 15 or 66, are allowed so that refusals can be tested.
    uint32_t headerSize = 40;
    int32_t width = 1;
    int32_t height = 1;  // negative: top-down
    uint16_t bits = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> masks;  // inside headers of 52 bytes or more, after a 40-byte one
    std::vector<Rgba> palette;
    // Zero leaves the palette length unstated, which in a BMP means the full 2^bits entries. A
    // 12-byte header has no such field, so there the value goes unused.
    uint32_t colours = 0;
    // Build copies these bytes unchanged, so row padding, row order and run-length escapes are the
    // caller's to supply. Their count also fills the image size field and, with the headers, the
    // file size.
    Bytes pixels;  // as stored
};

// Lays out the 14-byte file header, info header, masks, palette and pixels in that order. The info
// part is built first because the pixel offset is its length plus 14: a 40-byte header with three
// masks and no palette puts the pixels at 14 + 40 + 12 = 66. Nothing is checked for consistency,
// so a test can describe a broken file just as easily as a good one.
Bytes Build(const Bmp& b) {
    Bytes info;
    if (b.headerSize == 12) {
        fixtures::PutU32(info, 12);
        fixtures::PutU16(info, uint32_t(b.width));
        fixtures::PutU16(info, uint32_t(b.height));
        fixtures::PutU16(info, 1);
        fixtures::PutU16(info, b.bits);
    } else {
        // A negative height goes out as its two's complement bit pattern, which is how a BMP marks
        // top-down rows.
        for (uint32_t v : {b.headerSize, uint32_t(b.width), uint32_t(b.height)}) fixtures::PutU32(info, v);
        fixtures::PutU16(info, 1);
        fixtures::PutU16(info, b.bits);
        for (uint32_t v : {b.compression, uint32_t(b.pixels.size()), 2835u, 2835u, b.colours, 0u}) fixtures::PutU32(info, v);
        // Masks are appended straight after the first 40 bytes, so three of them fill a 52-byte
        // header exactly and a fourth, the alpha mask, reaches 56.
        if (b.headerSize >= 52)
            for (uint32_t m : b.masks) fixtures::PutU32(info, m);
        // Works both ways. A 16-byte header loses everything after the depth field, compression
        // and colour count included, while a 108- or 124-byte one gains zeros for the fields that
        // are not set here. It must come before the 40-byte header's masks, which lie outside the
        // declared size and would otherwise be cut off.
        info.resize(b.headerSize, 0);
        if (b.headerSize == 40)
            for (uint32_t m : b.masks) fixtures::PutU32(info, m);
    }
    for (const Rgba& c : b.palette) {
        info.insert(info.end(), {c.b, c.g, c.r});
        // Palette entries take four bytes, blue, green, red and a zero, except after a 12-byte
        // header, where they take three.
        if (b.headerSize != 12) info.push_back(0);
    }
    Bytes file = {'B', 'M'};
    fixtures::PutU32(file, uint32_t(14 + info.size() + b.pixels.size()));
    fixtures::PutU32(file, 0);
    // The pixel offset, stored at byte 10 of the file. Tests below overwrite that byte to send the
    // pixels elsewhere.
    fixtures::PutU32(file, uint32_t(14 + info.size()));
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), b.pixels.begin(), b.pixels.end());
    return file;
}

// Reduces the outcome to yes or no for tests of files that must decode; the refusal tests compare
// the exact outcome instead.
bool Decode(const Bytes& file, imaging::Picture& picture) {
    return imaging::DecodeBmp(imaging::ByteSpan{file.data(), file.size()}, picture) == imaging::Outcome::Decoded;
}

// Entries differ at least in red for any n up to 256, so a wrong index shows as a wrong colour.
// Blue wraps at 256: entry 7 is {7, 248, 3}, since 7 * 37 = 259.
std::vector<Rgba> Colours(int n) {
    std::vector<Rgba> colours;
    for (int i = 0; i < n; ++i) colours.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 37), 255});
    return colours;
}

TEST(BmpIndexed, EveryDepthEitherWayUp) {
    // 7 pixels a row leaves every depth with padding and a part-filled byte.
    const int w = 7, h = 3;
    for (uint16_t bits : {1, 2, 4, 8}) {
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (topDown ? " bits, top-down" : " bits, bottom-up"));
            const std::vector<Rgba> palette = Colours(1 << bits);
            // Depends on both x and y, and the remainder keeps it within the depth. At 2 bits,
            // pixel (6, 2) gives 18 + 10 = 28, and 28 % 4 is index 0.
            const auto index = [&](int x, int y) { return uint32_t(x * 3 + y * 5) % palette.size(); };
            Bmp bmp;
            bmp.width = w, bmp.height = topDown ? -h : h, bmp.bits = bits, bmp.palette = palette;
            bmp.pixels = fixtures::DibRows(w, h, bits, topDown, index);
            Image expected(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) expected.at(x, y) = palette[index(x, y)];
            imaging::Picture picture;
            ASSERT_TRUE(Decode(Build(bmp), picture));
            // Indexed pixels come out already looked up, as 24-bit colour, whatever the stored
            // depth.
            EXPECT_EQ(picture.layout(), imaging::Layout::Bgr24);
            EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(expected));
        }
    }
}

// Six pixels hold the indices 0 to 5 over a palette of three, so pixels 3 to 5 have no entry and
// must come out black rather than take colours from the pixel bytes that follow the palette.
TEST(BmpIndexed, IndicesPastAShortPaletteAreBlack) {
    // The palette's length comes from the header's count, or for OS/2 1.x
    // files, which have none, from the room before the pixels.
    for (uint32_t headerSize : {40u, 12u}) {
        SCOPED_TRACE("header of " + std::to_string(headerSize) + " bytes");
        Bmp bmp;
        // With the 12-byte header the count of 3 is not written. The pixel offset is then 14 + 12
        // + 9 = 35, and the 9 bytes between header and pixels make three 3-byte entries.
        bmp.headerSize = headerSize, bmp.width = 6, bmp.bits = 8, bmp.palette = Colours(3), bmp.colours = 3;
        bmp.pixels = fixtures::DibRows(6, 1, 8, false, [](int x, int) { return uint32_t(x); });
        Image expected(6, 1);
        for (int x = 0; x < 3; ++x) expected.at(x, 0) = bmp.palette[size_t(x)];
        imaging::Picture picture;
        ASSERT_TRUE(Decode(Build(bmp), picture));
        EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(expected));
    }
}

TEST(BmpHeaders, EveryHeaderFamilyGivesTheSamePicture) {
    // OS/2 1.x (3-byte palette entries), OS/2 2.x whole and cut short, and
    // the Windows headers.
    const std::vector<Rgba> palette = Colours(16);
    // Runs through all 16 entries and wraps once, at pixel (4, 3), where 4 + 12 = 16 gives index 0
    // again.
    const auto index = [](int x, int y) { return uint32_t(x + 4 * y) % 16; };
    Image expected(5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) expected.at(x, y) = palette[index(x, y)];
    // At 16 bytes the header ends right after the depth, so compression and colour count are
    // missing and have to be taken as uncompressed with a full palette. The sizes from 52 up carry
    // zeroed masks, which must not matter without bit fields.
    for (uint32_t size : {12u, 16u, 64u, 40u, 52u, 56u, 108u, 124u}) {
        SCOPED_TRACE("header of " + std::to_string(size) + " bytes");
        Bmp bmp;
        bmp.headerSize = size, bmp.width = 5, bmp.height = 4, bmp.bits = 4, bmp.palette = palette;
        bmp.pixels = fixtures::DibRows(5, 4, 4, false, index);
        imaging::Picture picture;
        ASSERT_TRUE(Decode(Build(bmp), picture));
        EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(expected));
    }
}

// One stored pixel value and the colour it must show. The masks are in the order red, green, blue,
// alpha, and an empty list leaves the format to the depth.
struct DirectCase {
    const char* name;
    uint32_t headerSize;
    uint16_t bits;
    uint32_t compression;
    std::vector<uint32_t> masks;
    uint32_t pixel;
    Rgba expected;
};

// A field narrower than 8 bits is widened by repeating its top bits below itself, so that full
// stays 255 and zero stays 0. The 5-bit value 16 is 10000, which becomes 10000100 = 132; the 6-bit
// value 32 is 100000, which becomes 10000010 = 130. A plain shift would give 128 for both.
TEST(BmpDirect, FieldsExpandByBitReplication) {
    const uint32_t k565[] = {0xf800, 0x07e0, 0x001f};
    const std::vector<uint32_t> m565(k565, k565 + 3);
    // Several rows are chosen so that a wrong reading gives another colour. In the V5 case without
    // BI_BITFIELDS, 0x7c00 is pure red as 5-5-5, but would be {123, 130, 0} through the 5-6-5
    // masks. In the 10-bit case, blue is 0x201, whose top 8 bits are 10000000 = 128. The 4-bit
    // blue 5 becomes 0x55 = 85.
    const DirectCase cases[] = {
        {"5-5-5 by default", 40, 16, 0, {}, 0x7fff, {255, 255, 255, 255}},
        {"5-5-5 ignores the top bit", 40, 16, 0, {}, 0x801f, {0, 0, 255, 255}},
        {"5-bit 16 repeats its bits", 40, 16, 0, {}, 0x4210, {132, 132, 132, 255}},
        {"5-6-5 fields", 40, 16, 3, m565, 0xfc00, {255, 130, 0, 255}},
        {"fields inside a V4 header", 108, 16, 3, m565, 0x07ff, {0, 255, 255, 255}},
        {"fields inside a 52-byte header", 52, 16, 3, m565, 0xf800, {255, 0, 0, 255}},
        {"a V5 header's fields count only with BI_BITFIELDS", 124, 16, 0, m565, 0x7c00, {255, 0, 0, 255}},
        // An alpha mask counts for nothing in a BMP file, as GDI+ reads it.
        {"4-4-4-4 shows its colour opaque", 124, 16, 3, {0x0f00, 0x00f0, 0x000f, 0xf000}, 0x8f05, {255, 0, 85, 255}},
        {"a clear 1-bit alpha is opaque", 124, 16, 3, {0x7c00, 0x03e0, 0x001f, 0x8000}, 0x7c00, {255, 0, 0, 255}},
        {"24-bit", 40, 24, 0, {}, 0x123456, {0x12, 0x34, 0x56, 255}},
        {"32-bit BI_RGB ignores the fourth byte", 40, 32, 0, {}, 0x7f112233, {0x11, 0x22, 0x33, 255}},
        {"32-bit fields without alpha", 40, 32, 3, {0xff, 0xff00, 0xff0000}, 0x00332211, {0x11, 0x22, 0x33, 255}},
        {"32-bit fields with an alpha mask", 124, 32, 3, {0xff0000, 0xff00, 0xff, 0xff000000}, 0x80ff0000, {255, 0, 0, 255}},
        {"a 56-byte header's alpha mask", 56, 32, 3, {0xff0000, 0xff00, 0xff, 0xff000000}, 0x00ff0000, {255, 0, 0, 255}},
        {"BI_ALPHABITFIELDS", 40, 32, 6, {0xff0000, 0xff00, 0xff, 0xff000000}, 0x400000ff, {0, 0, 255, 255}},
        {"10-bit fields keep their top 8", 124, 32, 3, {0x3ff00000, 0x000ffc00, 0x000003ff, 0xc0000000},
         0x3ff00201, {255, 0, 128, 255}},
        {"a field left out is zero", 40, 16, 3, {0xff00, 0x00ff, 0}, 0xffff, {255, 255, 0, 255}},
        // Whole bytes, but not in B, G, R order.
        {"green in the fourth byte", 40, 32, 3, {0xff0000, 0xff000000, 0xff}, 0x80112233, {0x11, 0x80, 0x33, 255}},
        {"an alpha mask with a gap counts for nothing", 124, 32, 3, {0xff0000, 0xff00, 0xff, 0xcf000000}, 0x00112233,
         {0x11, 0x22, 0x33, 255}},
    };
    for (const DirectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 3 x 2 pixels: 16-bit rows of 6 bytes need padding.
        Bmp bmp;
        bmp.headerSize = c.headerSize, bmp.width = 3, bmp.height = 2, bmp.bits = c.bits;
        bmp.compression = c.compression, bmp.masks = c.masks;
        bmp.pixels = fixtures::DibRows(3, 2, c.bits, false, [&](int, int) { return c.pixel; });
        imaging::Picture picture;
        ASSERT_TRUE(Decode(Build(bmp), picture));
        EXPECT_EQ(picture.layout(), imaging::Layout::Bgr24);
        // All six pixels hold the same value, so a misjudged row stride or padding shows up as a
        // stray colour.
        EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(Image(3, 2, c.expected)));
    }
}

// Expected pixels are given as indices into the test's palette even for 24-bit data, and there
// must be width times |height| of them.
struct RleCase {
    const char* name;
    uint32_t headerSize;
    uint32_t compression;
    uint16_t bits;
    int width, height;  // height negative: top-down
    Bytes data;
    std::vector<int> expected;  // palette indices, rows top first; -1 black
};

// Codes come in pairs: a count and a value make a run, while a zero count starts an escape: 0 ends
// the line, 1 ends the bitmap, 2 moves right and up by the next two bytes, and 3 or more is a
// literal of that many pixels, padded to an even byte count. In the first case the middle row
// stops at x = 1, so moving 2 right and 1 up lands on x = 3 of the top row.
TEST(BmpRle, EscapesPlacePixelsAndLeaveTheRestBlack) {
    const std::vector<Rgba> palette = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    // In the case whose data stops without an end, a literal of 5 has only one byte left, and none
    // of it is expected to show. The 24-bit codes carry blue, green, red triples: a literal of 3
    // takes 9 bytes and one of padding.
    const RleCase cases[] = {
        {"8-bit runs, literal, end of line, delta, early end", 40, 1, 8, 5, 3,
         {2, 1, 0, 3, 2, 3, 2, 0,  // bottom row: run of 2, literal of 3 padded to even
          0, 0,                    // end of line
          1, 0, 0, 2, 2, 1,        // middle row: one pixel, then 2 right and 1 up
          2, 3, 0, 1},             // top row: run of 2 from there, end of bitmap
         {-1, -1, -1, 3, 3, 0, -1, -1, -1, -1, 1, 1, 2, 3, 2}},
        {"4-bit runs alternate two indices; a literal needs no pad", 40, 2, 4, 5, 2,
         {5, 0x12, 0, 0, 0, 3, 0x30, 0x10, 0, 1}, {3, 0, 1, -1, -1, 1, 2, 1, 2, 1}},
        {"runs past the right edge and rows past the top are dropped", 40, 1, 8, 3, 2,
         {9, 1, 0, 0, 0, 2, 200, 200, 4, 2, 0, 0, 5, 3}, {-1, -1, -1, 1, 1, 1}},
        {"data that stops without an end keeps what came", 40, 1, 8, 4, 2,
         {2, 3, 0, 5, 1}, {-1, -1, -1, -1, 3, 3, -1, -1}},
        {"top-down rows", 40, 1, 8, 2, -2, {2, 0, 0, 0, 2, 2, 0, 1}, {0, 0, 2, 2}},
        {"OS/2 24-bit runs and literals", 64, 4, 24, 4, 1,
         {1, 0, 0, 255, 0, 3, 0, 255, 0, 255, 255, 255, 0, 0, 255, 0, 0, 1}, {0, 1, 3, 0}},
        {"an OS/2 24-bit run cut short keeps what came", 64, 4, 24, 3, 1, {1, 0, 0, 255, 2, 0}, {0, -1, -1}},
        {"a run after the last row's end of line is dropped", 40, 1, 8, 2, 1, {2, 1, 0, 0, 2, 2, 0, 1}, {1, 1}},
        {"nothing after the end of the bitmap", 40, 1, 8, 4, 1, {2, 1, 0, 1, 2, 2}, {1, 1, -1, -1}},
    };
    for (const RleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bmp bmp;
        bmp.headerSize = c.headerSize, bmp.compression = c.compression, bmp.bits = c.bits;
        bmp.width = c.width, bmp.height = c.height, bmp.pixels = c.data;
        // The 24-bit cases get no palette in the file and use the list only to name expected
        // colours. For the others the header's count stays 0 although just four entries are
        // written, fewer than the depth could index.
        if (c.bits <= 8) bmp.palette = palette;
        const int h = c.height < 0 ? -c.height : c.height;
        Image expected(c.width, h);
        for (size_t i = 0; i < c.expected.size(); ++i)
            expected.pixels[i] = c.expected[i] < 0 ? Rgba{0, 0, 0, 255} : palette[size_t(c.expected[i])];
        imaging::Picture picture;
        ASSERT_TRUE(Decode(Build(bmp), picture));
        EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(expected));
    }
}

TEST(BmpRefused, FilesThatCannotBeShown) {
    // A valid 2 x 2 picture with 16 bytes of pixels: two rows of 6 bytes, each padded to 8. Each
    // case alters it just enough to cause its refusal.
    const auto base = [] {
        Bmp bmp;
        bmp.width = 2, bmp.height = 2, bmp.pixels = fixtures::DibRows(2, 2, 24, false, [](int, int) { return 0x808080u; });
        return bmp;
    };
    using imaging::Outcome;
    struct Case {
        const char* name;
        std::function<void(Bmp&)> change;
        Outcome reason;
    };
    // The expected reasons also fix the order of the checks. Both oversized pictures have the same
    // few pixel bytes, yet 30000 x 30000 must be reported as too large and 20000 x 20000 as cut
    // short. For the row cut short, 8 + 5 bytes leave the second row one byte short of its 6;
    // missing padding alone is accepted, as a later test shows.
    const Case cases[] = {
        {"2^31 rows top-down, a height whose negation overflows 32 bits", [](Bmp& b) { b.height = INT32_MIN; },
         Outcome::TooLarge},
        {"no width", [](Bmp& b) { b.width = 0; }, Outcome::BadHeader},
        {"negative width", [](Bmp& b) { b.width = -2; }, Outcome::BadHeader},
        {"no height", [](Bmp& b) { b.height = 0; }, Outcome::BadHeader},
        {"3 bits a pixel", [](Bmp& b) { b.bits = 3; }, Outcome::BadHeader},
        {"64 bits a pixel", [](Bmp& b) { b.bits = 64; }, Outcome::Unsupported},
        {"JPEG inside", [](Bmp& b) { b.compression = 4; }, Outcome::Unsupported},
        {"PNG inside", [](Bmp& b) { b.compression = 5; }, Outcome::Unsupported},
        {"8-bit run-length coding of 24-bit pixels", [](Bmp& b) { b.compression = 1; }, Outcome::BadHeader},
        {"OS/2 Huffman coding", [](Bmp& b) { b.headerSize = 64, b.compression = 3, b.bits = 1; }, Outcome::Unsupported},
        {"bit fields on 24-bit pixels", [](Bmp& b) { b.compression = 3, b.masks = {0xff0000, 0xff00, 0xff}; },
         Outcome::BadHeader},
        {"a field with a gap", [](Bmp& b) { b.bits = 16, b.compression = 3, b.masks = {0x0f0f, 0x00f0, 0}; },
         Outcome::Unsupported},
        {"a field wider than the pixel", [](Bmp& b) { b.bits = 16, b.compression = 3, b.masks = {0x1f0000, 0x7e0, 0x1f}; },
         Outcome::BadHeader},
        {"an unknown header size", [](Bmp& b) { b.headerSize = 66; }, Outcome::BadHeader},
        {"a header smaller than any OS/2 2.x one", [](Bmp& b) { b.headerSize = 15; }, Outcome::BadHeader},
        {"4-bit run-length coding of 8-bit pixels", [](Bmp& b) { b.bits = 8, b.compression = 2; }, Outcome::BadHeader},
        {"OS/2 24-bit run-length coding of 8-bit pixels", [](Bmp& b) { b.headerSize = 64, b.bits = 8, b.compression = 4; },
         Outcome::BadHeader},
        {"a row cut short", [](Bmp& b) { b.pixels.resize(8 + 5); }, Outcome::CutShort},
        // Were the claim believed, about 1.2 GB would be allocated for 12
        // bytes of pixels.
        {"a huge picture with few bytes", [](Bmp& b) { b.width = 20000, b.height = 20000; }, Outcome::CutShort},
        {"a picture too large for the stand-in", [](Bmp& b) { b.width = 30000, b.height = 30000; }, Outcome::TooLarge},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that changes do not add up.
        Bmp bmp = base();
        c.change(bmp);
        EXPECT_EQ(fixtures::OutcomeOf(imaging::DecodeBmp, Build(bmp)), c.reason) << c.name;
    }
    Bytes pastTheEnd = Build(base());
    // Only the low byte changes, from 54 to 255, while the file is 70 bytes long.
    pastTheEnd[10] = 0xff;  // pixel offset beyond the file
    EXPECT_EQ(fixtures::OutcomeOf(imaging::DecodeBmp, pastTheEnd), Outcome::CutShort);
    // Twenty bytes hold the file header and 6 bytes of the info header: its size can be read, its
    // width only in half.
    EXPECT_EQ(fixtures::OutcomeOf(imaging::DecodeBmp, Bytes(pastTheEnd.begin(), pastTheEnd.begin() + 20)),
              Outcome::CutShort)
        << "header cut short";

    Bmp core = base();
    core.headerSize = 12;
    Bmp indexed = base();
    // Two 8-bit pixels pad to a 4-byte row, so 8 bytes make both rows. The palette cut below
    // leaves 6 of its 16 bytes, one entry and a half.
    indexed.bits = 8, indexed.palette = Colours(4), indexed.pixels = Bytes(8, 1);
    Bytes insideTheHeader = Build(base()), notABmp = Build(base());
    // The pixels of this file rightly start at 54, so an offset of 20 falls 6 bytes into the info
    // header.
    insideTheHeader[10] = 20;  // pixels from inside the info header
    notABmp[0] = 'X';
    // Under 16 bytes an OS/2 2.x header has no whole depth field: refused for
    // its size before the pixel offset is followed.
    Bmp tooShort = base();
    tooShort.headerSize = 15;
    Bytes tooShortPastTheEnd = Build(tooShort);
    // This file has two faults, a bad header size and an offset of 255 in a file of 45 bytes.
    // Expecting BadHeader rather than CutShort is what pins the order of the checks.
    tooShortPastTheEnd[10] = 0xff;
    fixtures::ExpectReasons(imaging::DecodeBmp, {
        {"a 15-byte header, pixels past the end", tooShortPastTheEnd, Outcome::BadHeader},
        {"pixels inside the header", insideTheHeader, Outcome::BadHeader},
        {"not a BMP", notABmp, Outcome::BadHeader},
        {"cut inside the header's size", Bytes(pastTheEnd.begin(), pastTheEnd.begin() + 16), Outcome::CutShort},
        {"an OS/2 1.x header cut short", [&] { Bytes b = Build(core); b.resize(14 + 8); return b; }(),
         Outcome::CutShort},
        {"cut inside the palette", [&] { Bytes b = Build(indexed); b.resize(14 + 40 + 6); return b; }(),
         Outcome::CutShort},
    });
}

// An icon's bitmap has no pixel offset: its pixels follow the header, the
// masks a 40-byte one gives and the palette.
TEST(BmpIconBitmap, PixelsFollowTheHeadersMasks) {
    // The bytes start at the info header, with no 14-byte file header before it. Were the four
    // masks not skipped, the red mask 0x00ff0000 would be shown as the first pixel.
    Bytes dib;
    // The stored height of 2 therefore stands for a single row of colour, and the expected image
    // is 2 x 1.
    for (uint32_t v : {40u, 2u, 2u}) fixtures::PutU32(dib, v);  // height doubled for the AND mask
    fixtures::PutU16(dib, 1), fixtures::PutU16(dib, 32);
    for (uint32_t v : {6u, 0u, 0u, 0u, 0u, 0u, 0xff0000u, 0xff00u, 0xffu, 0xff000000u, 0xff112233u, 0xff445566u, 0u})
        fixtures::PutU32(dib, v);  // BI_ALPHABITFIELDS, four masks, two pixels, the AND mask's row
    imaging::Picture picture;
    ASSERT_EQ(imaging::DecodeIconDib({dib.data(), dib.size()}, picture), imaging::Outcome::Decoded);
    Image expected(2, 1, {0x11, 0x22, 0x33, 255});
    expected.at(1, 0) = {0x44, 0x55, 0x66, 255};
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(expected));
    // Without a pixel offset, only the header itself can be cut short.
    const Bytes core = {12, 0, 0, 0, 2, 0, 2, 0};
    fixtures::ExpectReasons(imaging::DecodeIconDib, {{"an OS/2 1.x header cut short", core, imaging::Outcome::CutShort}});
}

TEST(BmpAccepted, TheLastRowMayLackItsPadding) {
    Bmp bmp;
    bmp.width = 1, bmp.height = 2, bmp.pixels = fixtures::DibRows(1, 2, 24, false, [](int, int y) { return y ? 0xff0000u : 0xffu; });
    // Each row is 3 bytes of pixel and one of padding, so this drops only the padding of the row
    // stored last. Rows are stored bottom-up, which makes that the top one, the blue row.
    bmp.pixels.pop_back();
    imaging::Picture picture;
    ASSERT_TRUE(Decode(Build(bmp), picture));
    Image expected(1, 2, {0, 0, 255, 255});
    expected.at(0, 1) = {255, 0, 0, 255};
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(expected));
}

// Goes through the built library and a real file on disk instead of calling the adapter directly,
// so the frame it delivers and the size it reports are covered too.
TEST(BmpThroughTheLibrary, RunLengthAndAlphaFieldFiles) {
    ASSERT_TRUE(Library().loaded());
    Bmp rle;
    rle.bits = 8, rle.compression = 1, rle.width = 3, rle.height = 2, rle.palette = Colours(4);
    rle.pixels = {0, 3, 1, 2, 3, 0, 0, 0, 2, 2, 0, 1};  // bottom: literal 1 2 3; top: a run of two 2s
    Image rleExpected(3, 2);
    // The run covers only two of the three pixels, so (2, 0) keeps the image's starting colour.
    rleExpected.at(0, 0) = rleExpected.at(1, 0) = rle.palette[2];
    for (int x = 0; x < 3; ++x) rleExpected.at(x, 1) = rle.palette[size_t(x + 1)];
    int w = 0, h = 0;
    EXPECT_EQ(Library().Frame(fixtures::WriteTemp("rle8.bmp", Build(rle)), &w, &h), fixtures::ExpectedFrame(rleExpected));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);

    Bmp alpha;
    alpha.headerSize = 124, alpha.bits = 32, alpha.compression = 3, alpha.width = 2, alpha.height = 1;
    alpha.masks = {0xff0000, 0xff00, 0xff, 0xff000000};
    // The second pixel is white with an alpha of 0x80. Blending it over black would give a mid
    // grey, so full white proves that the alpha was not applied.
    alpha.pixels = fixtures::DibRows(2, 1, 32, false, [](int x, int) { return x ? 0x80ffffffu : 0xff00ff00u; });
    Image alphaExpected(2, 1, {0, 255, 0, 255});
    alphaExpected.at(1, 0) = {255, 255, 255, 255};  // its alpha mask ignored
    EXPECT_EQ(Library().Frame(fixtures::WriteTemp("alpha.bmp", Build(alpha))), fixtures::ExpectedFrame(alphaExpected));

    // 24-bit but run-length coded: decoded, never shown in place.
    Bmp rle24;
    rle24.headerSize = 64, rle24.bits = 24, rle24.compression = 4, rle24.width = 4, rle24.height = 1;
    rle24.pixels = {1, 0, 0, 255, 0, 3, 0, 255, 0, 255, 255, 255, 0, 0, 255, 0, 0, 1};
    // Filled with red, which is right for the first and last pixels; only the two between are set.
    Image rle24Expected(4, 1, {255, 0, 0, 255});
    rle24Expected.at(1, 0) = {0, 255, 0, 255}, rle24Expected.at(2, 0) = {255, 255, 255, 255};
    EXPECT_EQ(Library().Frame(fixtures::WriteTemp("rle24.bmp", Build(rle24))), fixtures::ExpectedFrame(rle24Expected));
}

// 24-bit rows are shown in place from the file's bytes, either way up, at
// every padding. A file that ends where its last row's pixels do shows that
// nothing reads a row's padding: the address sanitizer sees any read past
// the bytes read from the file.
TEST(BmpThroughTheLibrary, RowsShownInPlaceFromTheFile) {
    ASSERT_TRUE(Library().loaded());
    const struct {
        int width, height;
        bool topDown;
    } cases[] = {
        {1, 3, false}, {2, 3, true}, {3, 2, false}, {5, 4, true}, {4097, 6, false}, {4097, 6, true}, {300, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.topDown ? " top-down" : ""));
        const Image image = fixtures::Pattern(c.width, c.height);
        Bytes file = fixtures::EncodeBmp(image, 24, c.topDown);
        // The outer remainder turns a padding of 4 into 0. For width 300 the row is a multiple of
        // 4, and without it four bytes of real pixels would be cut off.
        file.resize(file.size() - (4 - size_t(c.width) * 3 % 4) % 4);  // the last row's padding
        int w = 0, h = 0;
        EXPECT_EQ(Library().Frame(fixtures::WriteTemp("in_place.bmp", file), &w, &h), fixtures::ExpectedFrame(image));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

}  // namespace
