// The stand-in's pixel formats, palettes and compositing modes, as the loader
// asks for them: a picture says whether it has alpha, and drawing with
// source-copy replaces the surface's pixels with the picture's colour, alpha
// dropped, where source-over blends it.
#include <gtest/gtest.h>

#include <string>

#include "draw.h"
#include "fixtures.h"
#include "gdiplus_flat.h"
#include "picture.h"

using fixtures::Bytes;
using fixtures::Image;

namespace {

// Ties GDI+ start-up to a scope: the token the constructor receives is the one the destructor
// hands back, so pictures, surfaces and contexts must be disposed of before the session ends.
class Session {
public:
    Session() {
        GdiplusStartupInput input = {1, nullptr, 0, 0};
        // A constructor returns no status, so the outcome is kept for SetUp to assert on.
        started_ = GdiplusStartup(&token_, &input, nullptr) == GpOk;
    }
    ~Session() { GdiplusShutdown(token_); }
    bool started() const { return started_; }

private:
    uintptr_t token_ = 0;
    bool started_ = false;
};

// Goes through a temporary file because the picture is opened by path. Gives null when the file is
// refused; otherwise the caller owns the picture and must dispose of it.
GpBitmap* Decode(const std::string& name, const Bytes& file) {
    const std::string path = fixtures::WriteTemp(name, file);
    // Widens char by char, which is right only while the path is plain ASCII.
    const std::u16string wide(path.begin(), path.end());
    GpBitmap* picture = nullptr;
    return GdipCreateBitmapFromFile(wide.c_str(), &picture) == GpOk ? picture : nullptr;
}

// The frame a 24-bit surface holds after the picture is drawn in that mode.
Bytes Drawn(GpBitmap* picture, GpCompositingMode mode) {
    uint32_t w = 0, h = 0;
    GdipGetImageWidth(picture, &w);
    GdipGetImageHeight(picture, &h);
    // Both handles start null so that the clean-up at the end releases just what was created,
    // whichever step failed. The frame then stays empty and cannot equal a non-empty expected one.
    GpBitmap* surface = nullptr;
    GpGraphics* context = nullptr;
    Bytes frame;
    // With no pixel buffer given, the stride is 0 and the surface allocates its own memory.
    if (GdipCreateBitmapFromScan0(int32_t(w), int32_t(h), 0, GpPixelFormat24bppRGB, nullptr, &surface) == GpOk &&
        GdipGetImageGraphicsContext(surface, &context) == GpOk && GdipSetCompositingMode(context, mode) == GpOk &&
        GdipDrawImageRectI(context, picture, 0, 0, int32_t(w), int32_t(h)) == GpOk) {
        // The drawing context is released before the surface's pixels are locked, and nulled so
        // that the clean-up below does not delete it a second time.
        GdipDeleteGraphics(context);
        context = nullptr;
        const GpRect all = {0, 0, int32_t(w), int32_t(h)};
        GpBitmapData locked = {};
        if (GdipBitmapLockBits(surface, &all, GpImageLockModeRead, GpPixelFormat24bppRGB, &locked) == GpOk) {
            for (uint32_t y = 0; y < h; ++y) {
                // The offset is computed signed, since Stride may be negative for a bottom-up
                // surface.
                const auto* row = static_cast<const uint8_t*>(locked.Scan0) + ptrdiff_t(y) * locked.Stride;
                // Takes only the w * 3 bytes of pixels and leaves out row padding: a row 3 pixels
                // wide gives 9 bytes, whatever the stride.
                frame.insert(frame.end(), row, row + w * 3);
            }
            GdipBitmapUnlockBits(surface, &locked);
        }
    }
    if (context) GdipDeleteGraphics(context);
    if (surface) GdipDisposeImage(surface);
    return frame;
}

// Opaque red, half-transparent green, fully transparent blue.
Image Translucent() {
    Image image(3, 1);
    image.at(0, 0) = {255, 0, 0, 255};
    image.at(1, 0) = {0, 200, 0, 128};
    image.at(2, 0) = {0, 0, 255, 0};
    return image;
}

// GoogleTest builds a new fixture for each test, so each one starts and shuts down its own
// session.
class CompositingTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without GDI+.
    void SetUp() override { ASSERT_TRUE(session.started()); }
    Session session;
};

TEST_F(CompositingTest, PixelFormatSaysWhetherThePictureHasAlpha) {
    const Image opaque = fixtures::Pattern(4, 3);
    const struct {
        const char* name;
        Bytes file;
        GpPixelFormat format;
    } cases[] = {
        {"rgb.png", fixtures::EncodePng(opaque, {fixtures::PngColour::Rgb}), GpPixelFormat24bppRGB},
        {"opaque-rgba.png", fixtures::EncodePng(opaque), GpPixelFormat32bppARGB},  // as its colour type says
        {"rgba.png", fixtures::EncodePng(Translucent()), GpPixelFormat32bppARGB},
        {"palette-trns.png", fixtures::EncodePng(Translucent(), {fixtures::PngColour::Palette}), GpPixelFormat32bppARGB},
        {"bgr.bmp", fixtures::EncodeBmp(opaque), GpPixelFormat24bppRGB},
    };
    for (const auto& c : cases) {
        GpBitmap* picture = Decode(c.name, c.file);
        ASSERT_NE(picture, nullptr) << c.name;
        GpPixelFormat format = 0;
        EXPECT_EQ(GdipGetImagePixelFormat(picture, &format), GpOk);
        EXPECT_EQ(format, c.format) << c.name;
        EXPECT_EQ((format & GpPixelFormatIndexed), 0) << c.name << ": the stand-in's pictures are never indexed";
        EXPECT_EQ(GdipDisposeImage(picture), GpOk);
    }
    GpPixelFormat format = 0;
    EXPECT_EQ(GdipGetImagePixelFormat(nullptr, &format), GpInvalidParameter);
}

TEST_F(CompositingTest, PaletteIsTheEmptyOne) {
    GpBitmap* picture = Decode("palette.png", fixtures::EncodePng(fixtures::Pattern(2, 2), {fixtures::PngColour::Palette}));
    ASSERT_NE(picture, nullptr);
    int32_t size = 0;
    ASSERT_EQ(GdipGetImagePaletteSize(picture, &size), GpOk);
    EXPECT_EQ(size, int32_t(sizeof(GpColorPalette)));
    // Filled with sevens so that the zeros checked below can only come from the call.
    GpColorPalette palette = {7, 7, {7}};
    EXPECT_EQ(GdipGetImagePalette(picture, &palette, size - 1), 5) << "a buffer too small: insufficient buffer";
    EXPECT_EQ(GdipGetImagePalette(picture, &palette, size), GpOk);
    EXPECT_EQ(palette.Flags, 0u);
    EXPECT_EQ(palette.Count, 0u);
    EXPECT_EQ(GdipDisposeImage(picture), GpOk);
}

TEST_F(CompositingTest, SourceCopyKeepsColourWhereSourceOverBlends) {
    GpBitmap* picture = Decode("translucent.png", fixtures::EncodePng(Translucent()));
    ASSERT_NE(picture, nullptr);
    // Bytes are blue, green, red. Over the black surface green becomes 200 * 128 / 255 = 100, and
    // the fully transparent blue leaves black.
    EXPECT_EQ(Drawn(picture, GpCompositingModeSourceOver), (Bytes{0, 0, 255, 0, 100, 0, 0, 0, 0}));
    // The same pixels keep their full 200 and 255, as alpha plays no part.
    EXPECT_EQ(Drawn(picture, GpCompositingModeSourceCopy), (Bytes{0, 0, 255, 0, 200, 0, 255, 0, 0}));
    EXPECT_EQ(GdipDisposeImage(picture), GpOk);

    const Image opaque = fixtures::Pattern(5, 3);
    picture = Decode("opaque.bmp", fixtures::EncodeBmp(opaque));
    ASSERT_NE(picture, nullptr);
    // With no transparency the two modes must agree.
    EXPECT_EQ(Drawn(picture, GpCompositingModeSourceCopy), fixtures::ExpectedFrame(opaque));
    EXPECT_EQ(Drawn(picture, GpCompositingModeSourceOver), fixtures::ExpectedFrame(opaque));
    EXPECT_EQ(GdipDisposeImage(picture), GpOk);
}

TEST_F(CompositingTest, OnlyTheTwoModesAreTaken) {
    GpBitmap* surface = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, GpPixelFormat24bppRGB, nullptr, &surface), GpOk);
    GpGraphics* context = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(surface, &context), GpOk);
    EXPECT_EQ(GdipSetCompositingMode(context, 2), GpInvalidParameter);
    EXPECT_EQ(GdipSetCompositingMode(context, -1), GpInvalidParameter);
    EXPECT_EQ(GdipSetCompositingMode(nullptr, GpCompositingModeSourceCopy), GpInvalidParameter);
    // The same context accepts a valid mode, so the refusals above were for the values.
    EXPECT_EQ(GdipSetCompositingMode(context, GpCompositingModeSourceCopy), GpOk);
    EXPECT_EQ(GdipDeleteGraphics(context), GpOk);
    EXPECT_EQ(GdipDisposeImage(surface), GpOk);
}

// Premultiplied colour is divided back by its alpha before the alpha goes.
TEST(DrawCopy, PremultipliedColourIsDividedBack) {
    imaging::Picture source, target;
    ASSERT_TRUE(source.Allocate(3, 1, imaging::Layout::Pbgra32, true));
    // Blue, green, red, alpha, with colour already multiplied by alpha: half-transparent, opaque,
    // then fully transparent.
    const uint8_t pixels[12] = {64, 32, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0};
    std::copy(pixels, pixels + 12, source.row(0));
    ASSERT_TRUE(target.DefineBlank(3, 1, imaging::Layout::Bgr24));
    ASSERT_TRUE(imaging::DrawCopy(source, target));
    // 64 * 255 / 128 = 127.5 and 32 * 255 / 128 = 63.75 are cut to 127 and 63, not rounded. Alpha
    // 255 leaves colour unchanged, and alpha 0, which cannot be divided by, gives black.
    EXPECT_EQ(Bytes(target.row(0), target.row(0) + 9), (Bytes{127, 63, 0, 10, 20, 30, 0, 0, 0}));
}

}  // namespace
