// Every signature the library knows a format by, through the library: each
// variant of each format's first bytes loads, from a file whose name says
// nothing of its format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "camera_library.h"
#include "fixtures.h"
#include "picture_files.h"

using fixtures::Bytes;
using fixtures::Image;

namespace {

struct Variant {
    const char* name;
    Bytes file;
    int tolerance;  // per channel: JPEG loses a little
};

// Smooth, so that JPEG keeps it within a few levels, and of few colours for
// GIF.
Image Picture() {
    Image image(16, 8);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.at(x, y) = {uint8_t(x * 16), uint8_t(y * 32), 128, 255};
    return image;
}

Bytes Gif87a(const Image& image) {
    Bytes gif = pictures::EncodeGif(image);  // GIF89a, with no extension an 87a file lacks
    gif[4] = '7';
    return gif;
}

TEST(Signatures, EveryVariantLoads) {
    ASSERT_TRUE(Library().loaded());
    const Image image = Picture();
    const Variant variants[] = {
        {"PNG", fixtures::EncodePng(image), 0},
        {"JPEG", pictures::EncodeJpeg(image), 3},
        {"BMP", fixtures::EncodeBmp(image), 0},
        {"GIF87a", Gif87a(image), 0},
        {"GIF89a", pictures::EncodeGif(image), 0},
        {"TIFF, little-endian", pictures::EncodeTiff(image), 0},
        {"TIFF, big-endian", pictures::EncodeTiff(image, true), 0},
        {"ICO", pictures::EncodeIco(image, false), 0},
    };
    const Bytes expected = fixtures::ExpectedFrame(image);
    int n = 0;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        int width = 0, height = 0;
        const Bytes frame = Library().Frame(fixtures::WriteTemp("picture-" + std::to_string(n++), v.file), &width, &height);
        ASSERT_EQ(frame.size(), expected.size());
        EXPECT_EQ(width, image.width);
        EXPECT_EQ(height, image.height);
        int worst = 0;
        for (size_t i = 0; i < frame.size(); ++i) worst = std::max(worst, std::abs(frame[i] - expected[i]));
        EXPECT_LE(worst, v.tolerance);
    }
}

}  // namespace
