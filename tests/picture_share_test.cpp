// Drawing an opaque picture whole onto a surface lends the surface the
// picture's rows instead of copying them. The lent rows must behave like a
// copy: later drawing onto the surface leaves the picture alone, and the
// surface outlives the picture. A surface has no pixels of its own until
// something needs them, and reads as black until then.
#include <gtest/gtest.h>

#include <cstring>

#include "draw.h"
#include "gdiplus_flat.h"
#include "picture.h"

namespace {

using imaging::Layout;
using imaging::Picture;

void Fill(Picture& p, uint8_t seed) {
    for (int32_t y = 0; y < p.height(); ++y) {
        uint8_t* row = p.row(y);
        for (size_t i = 0; i < size_t(p.width()) * imaging::BytesPerPixel(p.layout()); ++i)
            row[i] = uint8_t(seed + y * 7 + i);
    }
}

bool SameRows(const Picture& a, const Picture& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    const size_t bytes = size_t(a.width()) * imaging::BytesPerPixel(a.layout());
    for (int32_t y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), bytes) != 0) return false;
    return true;
}

// Small pictures come from the heap, large ones from mappings of their own.
class SharedRows : public ::testing::TestWithParam<int> {};

TEST_P(SharedRows, DrawingOverASharedSurfaceLeavesThePictureAlone) {
    const int side = GetParam();
    Picture opaque, original, surface, veil;
    ASSERT_TRUE(opaque.Allocate(side, side, Layout::Bgr24, false));
    ASSERT_TRUE(original.Allocate(side, side, Layout::Bgr24, false));
    ASSERT_TRUE(surface.Allocate(side, side, Layout::Bgr24, true));
    Fill(opaque, 1);
    Fill(original, 1);
    ASSERT_TRUE(imaging::DrawOver(opaque, surface));
    ASSERT_TRUE(SameRows(surface, original));

    // Half-transparent white over the surface: it changes, the picture not.
    ASSERT_TRUE(veil.Allocate(side, side, Layout::Bgra32, false));
    for (int32_t y = 0; y < side; ++y) {
        std::memset(veil.row(y), 0xFF, size_t(side) * 4);
        veil.row(y)[3] = 128;
    }
    ASSERT_TRUE(imaging::DrawOver(veil, surface));
    EXPECT_TRUE(SameRows(opaque, original));
    EXPECT_FALSE(SameRows(surface, original));
    // Only the first pixel of each row was half transparent; the rest is white.
    EXPECT_EQ(surface.row(side - 1)[3], 0xFF);
}

TEST_P(SharedRows, SurfaceKeepsThePixelsOfAPictureThatIsGone) {
    const int side = GetParam();
    Picture original, surface;
    ASSERT_TRUE(original.Allocate(side, side, Layout::Bgr24, false));
    Fill(original, 9);
    {
        Picture opaque;
        ASSERT_TRUE(opaque.Allocate(side, side, Layout::Bgr24, false));
        Fill(opaque, 9);
        ASSERT_TRUE(surface.Allocate(side, side, Layout::Bgr24, true));
        ASSERT_TRUE(imaging::DrawOver(opaque, surface));
    }
    EXPECT_TRUE(SameRows(surface, original));
}

TEST_P(SharedRows, BlankSurfaceIsBlackWhenDrawnOverOrGivenPixels) {
    const int side = GetParam();
    Picture blank, veil;
    ASSERT_TRUE(blank.DefineBlank(side, side, Layout::Bgr24));
    EXPECT_TRUE(blank.empty());
    ASSERT_TRUE(blank.OwnPixels());
    for (int32_t y = 0; y < side; ++y)
        for (size_t i = 0; i < size_t(side) * 3; ++i) ASSERT_EQ(blank.row(y)[i], 0) << y << " " << i;

    // White at half opacity over a blank surface is white over black.
    Picture surface;
    ASSERT_TRUE(surface.DefineBlank(side, side, Layout::Bgr24));
    ASSERT_TRUE(veil.Allocate(side, side, Layout::Bgra32, false));
    for (int32_t y = 0; y < side; ++y) {
        std::memset(veil.row(y), 0xFF, size_t(side) * 4);
        for (int32_t x = 0; x < side; ++x) veil.row(y)[4 * x + 3] = 128;
    }
    ASSERT_TRUE(imaging::DrawOver(veil, surface));
    EXPECT_EQ(surface.row(0)[0], 128);
    EXPECT_EQ(surface.row(side - 1)[3 * side - 1], 128);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SharedRows, ::testing::Values(5, 1024));

// A surface that is locked without ever being drawn on shows black: what a
// failed draw leaves for the loader to store.
TEST(Surface, NeverDrawnOnLocksAsBlack) {
    uintptr_t token = 0;
    GdiplusStartupInput input = {1, nullptr, 0, 0};
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), GpOk);
    GpBitmap* surface = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(5, 2, 0, GpPixelFormat24bppRGB, nullptr, &surface), GpOk);
    const GpRect all = {0, 0, 5, 2};
    GpBitmapData locked = {};
    ASSERT_EQ(GdipBitmapLockBits(surface, &all, GpImageLockModeRead, GpPixelFormat24bppRGB, &locked), GpOk);
    EXPECT_EQ(locked.Stride, 16);
    const auto* top = static_cast<const uint8_t*>(locked.Scan0);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 15; ++i) EXPECT_EQ(top[y * locked.Stride + i], 0) << y << " " << i;
    EXPECT_EQ(GdipBitmapUnlockBits(surface, &locked), GpOk);
    EXPECT_EQ(GdipDisposeImage(surface), GpOk);
    GdiplusShutdown(token);
}

}  // namespace
