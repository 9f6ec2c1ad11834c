// The loader against a fake imaging library: every failure path gives null
// with the imaging library started and stopped once and nothing left alive.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "fake_imaging.h"
#include "filecamera.h"

namespace {

// Pixel formats as GDI+ numbers them: index, bits, flags.
const int32_t kIndexed8 = 0x00030803, kRgb32 = 0x00022009, kRgb48 = 0x0010300C;
const int32_t kArgb32 = 0x0026200A, kPargb32 = 0x000E200B, kArgb1555 = 0x00061007, kArgb64 = 0x0034400D;

// One row of the failure table. The name becomes part of the generated test's name, so it must be
// unique and hold only letters, digits or underscores.
struct FailureCase {
    const char* name;
    fake::Plan plan;
    int startups;  // 0 when the load never reaches start-up
};

// Builds a plan that differs from the default only in what the lambda sets, so a table row names
// just the failure it forces. The parameter is a plain function pointer, so the lambdas passed
// here cannot capture anything.
fake::Plan With(void (*change)(fake::Plan&)) {
    fake::Plan plan;
    change(plan);
    return plan;
}

// CameraAlloc calls: 1 the camera, 2 the widened name, 3 the pixels.
// GdipAlloc calls: 1 the picture's wrapper, 2 the surface's, 3 the context's.
const FailureCase kFailures[] = {
    {"CameraAllocation", With([](fake::Plan& p) { p.failCameraAlloc = 1; }), 0},
    {"StartUp", With([](fake::Plan& p) { p.failStartup = true; }), 0},
    {"NameAllocation", With([](fake::Plan& p) { p.failCameraAlloc = 2; }), 1},
    {"PictureWrapper", With([](fake::Plan& p) { p.failGdipAlloc = 1; }), 1},
    {"Decode", With([](fake::Plan& p) { p.fail = fake::Call::Decode; }), 1},
    {"Width", With([](fake::Plan& p) { p.fail = fake::Call::Width; }), 1},
    {"Height", With([](fake::Plan& p) { p.fail = fake::Call::Height; }), 1},
    {"SurfaceWrapper", With([](fake::Plan& p) { p.failGdipAlloc = 2; }), 1},
    {"Surface", With([](fake::Plan& p) { p.fail = fake::Call::Surface; }), 1},
    {"ContextWrapper", With([](fake::Plan& p) { p.failGdipAlloc = 3; }), 1},
    {"Context", With([](fake::Plan& p) { p.fail = fake::Call::Context; }), 1},
    {"PixelFormat", With([](fake::Plan& p) { p.fail = fake::Call::PixelFormat; }), 1},
    {"PaletteSize", With([](fake::Plan& p) { p.pixelFormat = kIndexed8, p.fail = fake::Call::PaletteSize; }), 1},
    {"Palette", With([](fake::Plan& p) { p.pixelFormat = kIndexed8, p.fail = fake::Call::Palette; }), 1},
    {"CompositingMode", With([](fake::Plan& p) { p.fail = fake::Call::Compositing; }), 1},
    {"Draw", With([](fake::Plan& p) { p.fail = fake::Call::Draw; }), 1},
    {"Lock", With([](fake::Plan& p) { p.fail = fake::Call::Lock; }), 1},
    {"PixelAllocation", With([](fake::Plan& p) { p.failCameraAlloc = 3; }), 1},
    {"ZeroWidth", With([](fake::Plan& p) { p.width = 0; }), 1},
    {"ZeroHeight", With([](fake::Plan& p) { p.height = 0; }), 1},
    {"FrameOver2GiB", With([](fake::Plan& p) { p.width = 40000, p.height = 20000; }), 1},
    {"WidthOverInt32", With([](fake::Plan& p) { p.width = 0x80000000u, p.height = 1; }), 1},
};

class LoaderFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The same checks run for every row, whichever step fails. The size rows set no failing call:
// 40000 x 20000 at three bytes a pixel is 2,400,000,000 bytes, beyond a signed 32-bit size, and a
// width of 0x80000000 is one more than int32_t holds.
TEST_P(LoaderFailureTest, GivesNullAndReleasesEverything) {
    fake::Reset(GetParam().plan);
    EXPECT_EQ(CreateCamera("picture.png"), nullptr);
    const fake::Counts& seen = fake::Seen();
    EXPECT_EQ(seen.startups, GetParam().startups);
    // Holds for the StartUp row too: a start-up that fails counts as none, so the loader must not
    // answer it with a shutdown.
    EXPECT_EQ(seen.shutdowns, seen.startups);
    EXPECT_EQ(seen.images, 0) << "pictures or surfaces left";
    EXPECT_EQ(seen.graphics, 0) << "drawing contexts left";
    EXPECT_EQ(seen.gdipBlocks, 0) << "wrappers left";
    EXPECT_EQ(seen.cameraBlocks, 0) << "camera memory left";
    // Compared with the locks rather than a fixed number, so the check fits rows whether or not
    // they get as far as locking.
    EXPECT_EQ(seen.unlocks, seen.locks);
}

INSTANTIATE_TEST_SUITE_P(Paths, LoaderFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows of 46341 * 3 = 139,023 bytes pass the signed 32-bit limit of 2,147,483,647 only with the
// last of the 15447 rows; one row fewer would give 2,147,349,258 and fit. The refusal must come
// from the dimensions alone, before a surface is made.
TEST(LoaderTest, FramesOverSignedSizeAreRefusedBeforeASurfaceExists) {
    fake::Plan plan;
    plan.width = 46341, plan.height = 15447;  // 2,147,488,281 bytes
    fake::Reset(plan);
    EXPECT_EQ(CreateCamera("huge.png"), nullptr);
    EXPECT_EQ(fake::Seen().surfacesMade, 0);
}

// The small frames are 5 * 3 * 2 = 30 bytes; the streamed ones are 1047 * 1003 = 1,050,141, just
// over the 1,048,576 of 1 MiB. Changing either dimension can move a case to the other copying
// path.
struct LayoutCase {
    const char* name;
    fake::Rows rows;
    uint32_t width, height;
};

// Frames of 1 MiB and more are copied a row at a time with streaming stores;
// rows of 1047 bytes, not a multiple of 16, leave each row its own head and
// tail to copy apart.
const LayoutCase kLayouts[] = {
    {"PaddedRows", fake::Rows::Padded, 5, 2},
    {"BottomUp", fake::Rows::BottomUp, 5, 2},
    {"StreamedPaddedRows", fake::Rows::Padded, 349, 1003},
    {"StreamedBottomUp", fake::Rows::BottomUp, 349, 1003},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LayoutCase. Without it a parameter is printed as raw bytes, pointer included.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LoaderRowsTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LoaderRowsTest, FrameIsTopFirstWithoutSurfacePadding) {
    const LayoutCase& c = GetParam();
    fake::Plan plan;
    plan.rows = c.rows;
    plan.width = c.width, plan.height = c.height;
    fake::Reset(plan);
    TCameraAbstract* camera = CreateCamera("picture.png");
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->GetWidth(), int(c.width));
    ASSERT_EQ(camera->GetHeight(), int(c.height));
    const size_t size = size_t(c.width) * c.height * 3;
    // Fatal on mismatch, because GetImage below writes into a buffer of exactly this many bytes.
    ASSERT_EQ(camera->GetBufferSize(), int(size));
    std::vector<uint8_t> frame(size), expected;
    EXPECT_EQ(camera->GetImage(frame.data()), int(size));
    // Builds the frame in the promised order: top row first, pixels left to right, three channels
    // each, nothing between rows.
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x)
            for (int channel = 0; channel < 3; ++channel) expected.push_back(fake::Channel(x, y, channel));
    // Counts mismatches and reports them once instead of failing per byte. Walking from the end
    // down leaves the lowest wrong index in first: with width 5, index 22 is pixel 7, printed as
    // 2,1 channel 1.
    size_t wrong = 0, first = 0;
    for (size_t i = size; i-- > 0;)
        if (frame[i] != expected[i]) ++wrong, first = i;
    EXPECT_EQ(wrong, 0u) << "the first at pixel " << first / 3 % c.width << "," << first / 3 / c.width
                         << " channel " << first % 3;

    const fake::Counts& seen = fake::Seen();
    EXPECT_EQ(seen.draws, 1);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<int>{seen.drawX, seen.drawY, seen.drawWidth, seen.drawHeight}),
              (std::vector<int>{0, 0, int(c.width), int(c.height)}))
        << "drawn into the whole frame, not at the picture's stored resolution";
    EXPECT_EQ(seen.startups, 1);
    // Checked while the camera is still alive: the library is already shut down, so the frame must
    // rest on the camera's own memory.
    EXPECT_EQ(seen.shutdowns, 1);
    EXPECT_EQ(seen.images, 0);
    EXPECT_EQ(seen.graphics, 0);
    EXPECT_EQ(seen.gdipBlocks, 0);
    EXPECT_EQ(seen.unlocks, 1);
    // The widened name, also a camera allocation, must be freed by now.
    EXPECT_EQ(seen.cameraBlocks, 2) << "the camera and its pixels";
    camera->Release();
    EXPECT_EQ(fake::Seen().cameraBlocks, 0);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, LoaderRowsTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

struct CompositingCase {
    const char* name;
    int32_t pixelFormat;
    std::vector<uint32_t> palette;
    int32_t paletteSize;  // -1: the palette's own
    bool copied;          // drawn with source-copy rather than source-over
};

const uint32_t kOpaqueRed = 0xFFFF0000, kOpaqueGrey = 0xFF808080, kHalfGreen = 0x8000FF00;

// Direct formats are decided by the format itself, indexed ones by their palette: a single entry
// whose top byte, the alpha, is below 0xFF is enough to require blending.
const CompositingCase kCompositing[] = {
    {"Rgb24", 0x00021808, {}, -1, true},
    {"Rgb32", kRgb32, {}, -1, true},
    {"Rgb48", kRgb48, {}, -1, true},
    {"Argb32", kArgb32, {}, -1, false},
    {"Pargb32", kPargb32, {}, -1, false},
    {"Argb1555", kArgb1555, {}, -1, false},
    {"Argb64", kArgb64, {}, -1, false},
    {"IndexedOpaquePalette", kIndexed8, {kOpaqueRed, kOpaqueGrey}, -1, true},
    {"IndexedTranslucentEntry", kIndexed8, {kOpaqueRed, kHalfGreen}, -1, false},
    {"IndexedTransparentEntry", kIndexed8, {kOpaqueRed, 0x00000000}, -1, false},
    {"IndexedLastOfAFullPalette", kIndexed8, [] {
         // Only the last of 256 entries is transparent, so a scan that stops one short would
         // wrongly choose copying.
         std::vector<uint32_t> p(256, kOpaqueGrey);
         p.back() = 0;
         return p;
     }(), -1, false},
    // A size that cannot hold the palette it claims, or more than 256
    // entries: not read, blended as before.
    {"IndexedCountBeyondSize", kIndexed8, std::vector<uint32_t>(300, kOpaqueRed), 8 + 256 * 4, false},
    {"IndexedPaletteTooLarge", kIndexed8, std::vector<uint32_t>(300, kOpaqueRed), -1, false},
    {"IndexedSizeTooSmall", kIndexed8, {kOpaqueRed}, 4, false},
};

class LoaderCompositingTest : public ::testing::TestWithParam<CompositingCase> {};

TEST_P(LoaderCompositingTest, OnlyPicturesWithoutAlphaAreCopied) {
    fake::Plan plan;
    plan.pixelFormat = GetParam().pixelFormat;
    plan.palette = GetParam().palette;
    plan.paletteSize = GetParam().paletteSize;
    fake::Reset(plan);
    TCameraAbstract* camera = CreateCamera("picture.gif");
    ASSERT_NE(camera, nullptr);
    camera->Release();
    EXPECT_EQ(fake::Seen().draws, 1);
    // 1 is GDI+'s source-copy mode. Blending expects -1 rather than source-over's 0: the loader
    // leaves the mode unset and relies on the default.
    EXPECT_EQ(fake::Seen().compositingMode, GetParam().copied ? 1 : -1);
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, LoaderCompositingTest, ::testing::ValuesIn(kCompositing),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderTest, NameReachesTheDecoderWidened) {
    fake::Reset({});
    // The escape ends at the dot, which is no hex digit.
    TCameraAbstract* camera = CreateCamera("caf\xe9.png");
    ASSERT_NE(camera, nullptr);
    camera->Release();
#ifdef _WIN32
    // Which character the byte 0xE9 widens to depends on the code page; in 1252 it is U+00E9. The
    // skip stands after the release, so loading is still exercised on other machines and the
    // camera is freed.
    if (!AreFileApisANSI() || GetACP() != 1252) GTEST_SKIP() << "not a Western ANSI code page";
#endif
    EXPECT_EQ(fake::Seen().decodedName, u"caf\u00e9.png");
}

}  // namespace
