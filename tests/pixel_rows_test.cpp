// The row conversions that work several pixels at a time, at every width
// around their group size (so whole groups, the pixels left over, and rows of
// fewer pixels than a group all show), and the icon adapter's choice of a
// 24-bit picture for entries that come out opaque.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats.h"
#include "drawn_frame.h"
#include "fixtures.h"
#include "pixel_rows.h"

using fixtures::Bytes;
using fixtures::Image;
using imaging::Layout;

namespace {

// Around groups of 4 and 16 pixels.
const int kWidths[] = {1, 3, 4, 5, 9, 15, 16, 17, 33};

using Pack = uint8_t (*)(const uint8_t*, imaging::FourByteOrder, uint8_t*, size_t);

struct NamedPack {
    const char* name;
    Pack pack;
};

// The code this processor runs, each instruction-set version it can run, and
// the portable code.
std::vector<NamedPack> RunnablePacks() {
    std::vector<NamedPack> packs = {{"dispatched", imaging::PackToBgr}, {"portable", imaging::PackToBgrPortable}};
#if IMAGING_HAVE_SIMD_PATHS
    if (__builtin_cpu_supports("ssse3")) packs.push_back({"ssse3", imaging::PackToBgrSsse3});
    if (__builtin_cpu_supports("avx2")) packs.push_back({"avx2", imaging::PackToBgrAvx2});
#endif
    return packs;
}

// In both byte orders: every colour byte lands in its place, nothing is
// written past the row, and one pixel that is not opaque shows in the result
// wherever it lies. The widths straddle every group size (4, 16, 32 and the
// three pixels the 32-pixel loop leaves).
TEST(PixelRows, FourBytePixelsPackToThree) {
    for (const NamedPack& pack : RunnablePacks()) {
        for (imaging::FourByteOrder order : {imaging::FourByteOrder::Bgrx, imaging::FourByteOrder::Rgbx}) {
            const bool rgb = order == imaging::FourByteOrder::Rgbx;
            for (int width : {1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 34, 35, 36, 47, 48, 49, 66, 67, 68, 99, 100}) {
                SCOPED_TRACE(std::string(pack.name) + (rgb ? " RGBx" : " BGRx") + ", width " + std::to_string(width));
                const size_t n = size_t(width);
                Bytes src(4 * n), expected(3 * n + 8, 0xEE);
                for (size_t i = 0; i < 4 * n; ++i) src[i] = i % 4 == 3 ? 0xFF : uint8_t(i * 7 + 1);
                for (size_t x = 0; x < n; ++x)
                    for (size_t c = 0; c < 3; ++c) expected[3 * x + c] = src[4 * x + (rgb ? 2 - c : c)];
                Bytes dst(3 * n + 8, 0xEE);
                EXPECT_EQ(pack.pack(src.data(), order, dst.data(), n), 0xFF);
                EXPECT_EQ(dst, expected);
                for (size_t x = 0; x < n; ++x) {
                    Bytes one = src;
                    one[4 * x + 3] = 0xFE;
                    EXPECT_EQ(pack.pack(one.data(), order, dst.data(), n), 0xFE) << "pixel " << x;
                }
            }
        }
    }
}

// Three-byte pixels' red and blue exchanged, copied or in place, by every
// version this processor runs: no byte past the row is written, and the five
// pixels a shuffle takes and those left over all land.
TEST(PixelRows, ThreeBytePixelsSwapRedAndBlue) {
    using Swap = void (*)(const uint8_t*, uint8_t*, size_t);
    std::vector<std::pair<const char*, Swap>> swaps = {{"dispatched", imaging::RgbToBgr},
                                                       {"portable", imaging::RgbToBgrPortable}};
#if IMAGING_HAVE_SIMD_PATHS
    if (__builtin_cpu_supports("ssse3")) swaps.push_back({"ssse3", imaging::RgbToBgrSsse3});
#endif
    for (const auto& [name, swap] : swaps) {
        for (int width : {1, 2, 5, 6, 7, 10, 11, 16, 33, 100}) {
            SCOPED_TRACE(std::string(name) + ", width " + std::to_string(width));
            const size_t n = size_t(width);
            Bytes src(3 * n + 8, 0xEE), expected(3 * n + 8, 0xEE);
            for (size_t i = 0; i < 3 * n; ++i) src[i] = uint8_t(i * 7 + 1);
            for (size_t x = 0; x < n; ++x)
                for (size_t c = 0; c < 3; ++c) expected[3 * x + c] = src[3 * x + 2 - c];
            Bytes dst(3 * n + 8, 0xEE);
            swap(src.data(), dst.data(), n);
            EXPECT_EQ(dst, expected) << "copied";
            swap(src.data(), src.data(), n);
            EXPECT_EQ(src, expected) << "in place";
        }
    }
}

// Straight alpha over black, by every version this processor runs: every
// colour at every alpha comes out c * a / 255 rounded down (the 65,536 pairs
// in one row, so that the vector code's division is checked at each), and
// rows around every group size write nothing past their end.
TEST(PixelRows, AlphaOverBlackRoundsDown) {
    using Composite = void (*)(const uint8_t*, uint8_t*, size_t);
    std::vector<std::pair<const char*, Composite>> composites = {{"dispatched", imaging::CompositeOverBlack},
                                                                 {"portable", imaging::CompositeOverBlackPortable}};
#if IMAGING_HAVE_SIMD_PATHS
    if (__builtin_cpu_supports("ssse3")) composites.push_back({"ssse3", imaging::CompositeOverBlackSsse3});
    if (__builtin_cpu_supports("avx2")) composites.push_back({"avx2", imaging::CompositeOverBlackAvx2});
#endif
    const size_t all = 256 * 256;
    Bytes every(4 * all);
    for (size_t i = 0; i < all; ++i) {
        const auto c = uint8_t(i), a = uint8_t(i >> 8);
        const uint8_t pixel[4] = {c, uint8_t(255 - c), uint8_t(c ^ 0x5A), a};
        std::copy(pixel, pixel + 4, every.begin() + std::ptrdiff_t(4 * i));
    }
    for (const auto& [name, composite] : composites) {
        for (size_t n : {size_t{1}, size_t{3}, size_t{15}, size_t{16}, size_t{17}, size_t{34}, size_t{35}, size_t{36},
                         size_t{67}, size_t{68}, all}) {
            SCOPED_TRACE(std::string(name) + ", width " + std::to_string(n));
            const uint8_t* src = every.data() + 4 * (all - n);  // the highest alphas for short rows
            Bytes expected(3 * n + 8, 0xEE), dst(3 * n + 8, 0xEE);
            for (size_t x = 0; x < n; ++x)
                for (size_t c = 0; c < 3; ++c) expected[3 * x + c] = uint8_t(src[4 * x + c] * src[4 * x + 3] / 255);
            composite(src, dst.data(), n);
            EXPECT_EQ(dst, expected);
        }
    }
}

TEST(PixelRows, Bmp32BitRowsKeepEveryPixel) {
    for (int width : kWidths) {
        SCOPED_TRACE("width " + std::to_string(width));
        const Image pattern = fixtures::Pattern(width, 3);
        const Bytes file = fixtures::EncodeBmp(pattern, 32);
        imaging::Picture picture;
        ASSERT_EQ(imaging::DecodeBmp({file.data(), file.size()}, picture), imaging::Outcome::Decoded);
        EXPECT_EQ(picture.layout(), Layout::Bgr24);
        EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(pattern));
    }
}

TEST(PixelRows, PngRedAndBlueTradePlaces) {
    struct Case {
        const char* name;
        fixtures::PngColour colour;
        bool translucent;
        Layout layout;
    };
    const Case cases[] = {
        {"RGB", fixtures::PngColour::Rgb, false, Layout::Bgr24},
        {"RGBA", fixtures::PngColour::Rgba, true, Layout::Bgra32},
    };
    for (const Case& c : cases) {
        for (int width : kWidths) {
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width));
            const Image image = c.translucent ? fixtures::Translucent(width, 3) : fixtures::Pattern(width, 3);
            const Bytes file = fixtures::EncodePng(image, {c.colour});
            imaging::Picture picture;
            ASSERT_EQ(imaging::DecodePng({file.data(), file.size()}, picture), imaging::Outcome::Decoded);
            EXPECT_EQ(picture.layout(), c.layout);
            EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(image));
        }
    }
}

// An icon with one 32-bit bitmap entry: bottom-up B, G, R, A rows, then an
// AND mask (1: transparent) unless that is left out.
Bytes Icon32(const Image& image, const std::vector<std::vector<bool>>& masked) {
    const Bytes mask = masked.empty() ? Bytes() : fixtures::DibRows(image.width, image.height, 1, false, [&](int x, int y) {
        return masked[size_t(y)][size_t(x)] ? 1u : 0u;
    });
    return fixtures::EncodeIcon32(image, mask);
}

Image WithAlpha(Image image, uint8_t alpha) {
    for (fixtures::Rgba& p : image.pixels) p.a = alpha;
    return image;
}

TEST(PixelRows, IconEntriesThatComeOutOpaqueAre24Bit) {
    const int w = 11, h = 3;  // a mask row of two bytes, the second partly padding
    const Image pattern = fixtures::Pattern(w, h);
    const std::vector<std::vector<bool>> none(h, std::vector<bool>(w, false));
    std::vector<std::vector<bool>> one = none;
    one[1][9] = true;
    Image hidden = pattern;
    hidden.at(9, 1).a = 0;
    // Mask bits past the width are padding and hide nothing.
    Bytes paddingSet = Icon32(WithAlpha(pattern, 0), none);
    for (int row = 0; row < h; ++row) paddingSet[paddingSet.size() - 4 * size_t(row + 1) + 1] |= 0x1f;
    const Image translucent = fixtures::Translucent(w, h);

    struct Case {
        const char* name;
        Bytes file;
        Layout layout;
        Image expected;
    };
    const Case cases[] = {
        {"alpha all 255, mask set everywhere", Icon32(pattern, std::vector<std::vector<bool>>(h, std::vector<bool>(w, true))),
         Layout::Bgr24, pattern},
        {"alpha all 0, empty mask", Icon32(WithAlpha(pattern, 0), none), Layout::Bgr24, pattern},
        {"alpha all 0, no mask", Icon32(WithAlpha(pattern, 0), {}), Layout::Bgr24, pattern},
        {"alpha all 0, only padding bits set", paddingSet, Layout::Bgr24, pattern},
        {"alpha all 0, one pixel masked", Icon32(WithAlpha(pattern, 0), one), Layout::Bgra32, hidden},
        {"own alpha", Icon32(translucent, none), Layout::Bgra32, translucent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        imaging::Picture picture;
        ASSERT_EQ(imaging::DecodeIco({c.file.data(), c.file.size()}, picture), imaging::Outcome::Decoded);
        EXPECT_EQ(picture.layout(), c.layout);
        EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(c.expected));
    }
}

// The entry is decoded straight to 24 bits while its alpha reads 255, so
// alpha that first appears in the last rows stored (the picture's top), or
// only in the pixels past the last group of 16, must still be found.
TEST(PixelRows, IconAlphaFoundLateStillCounts) {
    for (int width : {5, 16, 37}) {
        for (int x : {0, width - 1}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", pixel " + std::to_string(x));
            Image image = WithAlpha(fixtures::Pattern(width, 4), 255);
            image.at(x, 0).a = 128;
            const Bytes file = Icon32(image, {});
            imaging::Picture picture;
            ASSERT_EQ(imaging::DecodeIco({file.data(), file.size()}, picture), imaging::Outcome::Decoded);
            EXPECT_EQ(picture.layout(), Layout::Bgra32);
            EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(image));
        }
    }
}

}  // namespace
