// Drawing an opaque picture whole onto a surface lends the surface the
// picture's rows instead of copying them. The lent rows must behave like a
// copy: later drawing onto the surface leaves the picture alone, and the
// surface outlives the picture. A surface has no pixels of its own until
// something needs them, and reads as black until then.
#include <gtest/gtest.h>

#include <cstring>

#include <sys/mman.h>

#include "byte_reader.h"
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

// A file's bytes as the file view keeps them, here in memory that faults on
// any write: pictures showing them must never write there.
struct KeptFile {
    explicit KeptFile(size_t size) {
        void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        auto* bytes = static_cast<uint8_t*>(map);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 13 + 5);
        mprotect(map, size, PROT_READ);
        span = {bytes, size, imaging::KeepFileBytes(bytes, size, true)};
    }
    ~KeptFile() { imaging::LetGo(span.keeper); }
    imaging::ByteSpan span;
};

// Rows shown bottom-up from a file read as the file's rows from the last
// up; drawing over a surface that shows them writes a copy, also once the
// picture and the file view are gone and the surface is their last user.
TEST(RowsShownInPlace, ReadAsTheFileAndAreNeverWritten) {
    const int width = 5, height = 3;
    const ptrdiff_t stride = 16;
    Picture surface, veil;
    ASSERT_TRUE(surface.DefineBlank(width, height, Layout::Bgr24));
    {
        KeptFile file(4096);
        ASSERT_TRUE(file.span.keeper);
        const uint8_t* last = file.span.data + 100 + stride * (height - 1);
        Picture shown;
        ASSERT_TRUE(shown.ShowRows(file.span, last, -stride, width, height, Layout::Bgr24));
        for (int32_t y = 0; y < height; ++y) ASSERT_EQ(shown.row(y), last - y * stride);
        ASSERT_TRUE(imaging::DrawOver(shown, surface));
    }
    // The file's bytes at the surface's first and last rows.
    EXPECT_EQ(surface.row(0)[0], uint8_t((100 + 2 * stride) * 13 + 5));
    EXPECT_EQ(surface.row(2)[14], uint8_t((100 + 14) * 13 + 5));
    ASSERT_TRUE(veil.Allocate(width, height, Layout::Bgra32, true));  // fully transparent
    veil.row(1)[3] = 255;  // but one opaque black pixel
    ASSERT_TRUE(imaging::DrawOver(veil, surface));
    EXPECT_EQ(surface.row(1)[0], 0);
    EXPECT_EQ(surface.row(0)[0], uint8_t((100 + 2 * stride) * 13 + 5));
    EXPECT_GT(surface.stride(), 0);
}

// Rows are shown only from a kept file and only where they all lie inside it.
TEST(RowsShownInPlace, RefusedUnlessEveryRowIsInTheFile) {
    KeptFile file(1000);
    ASSERT_TRUE(file.span.keeper);
    const uint8_t* start = file.span.data;
    const struct {
        const char* name;
        ptrdiff_t top, stride;
        int height;
        bool kept, shown;
    } cases[] = {
        {"whole file, top-down", 0, 100, 10, true, true},
        {"whole file, bottom-up", 900, -100, 10, true, true},
        {"last row ends at the end", 985, 100, 1, true, true},
        {"last row one byte long", 986, 100, 1, true, false},
        {"one row too many", 0, 100, 11, true, false},
        {"bottom-up past the start", 800, -100, 10, true, false},
        {"rows overlap", 0, 10, 10, true, false},
        {"top before the file", -1, 100, 1, true, false},
        {"top past the file", 1001, 100, 1, true, false},
        {"stride that wraps", 0, PTRDIFF_MAX / 2, 3, true, false},
        {"file not kept", 0, 100, 10, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        imaging::ByteSpan bytes = file.span;
        if (!c.kept) bytes.keeper = nullptr;
        Picture picture;
        ASSERT_TRUE(picture.Allocate(2, 2, Layout::Bgr24, true));
        const uint8_t* top = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(start) + c.top);
        EXPECT_EQ(picture.ShowRows(bytes, top, c.stride, 5, c.height, Layout::Bgr24), c.shown);
        EXPECT_EQ(picture.width(), c.shown ? 5 : 2);
    }
}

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
