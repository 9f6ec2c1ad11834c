// Every signature the library knows a format by, through the library: each
// variant of each format's first bytes loads, from a file whose name says
// nothing of its format. The variants are the registry's (imaging/formats.h):
// a signature added there without a file here fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "camera_library.h"
#include "fixtures.h"
#include "formats.h"
#include "picture_files.h"

using fixtures::Bytes;
using fixtures::Image;

namespace {

struct Variant {
    const char* format;  // the registry's name
    size_t signature;    // index into the entry's signatures
    Bytes file;
    int tolerance;  // per channel: JPEG loses a little
};

const imaging::Format* Named(const std::string& name) {
    for (const imaging::Format& format : imaging::Formats())
        if (name == format.name) return &format;
    return nullptr;
}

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
        {"PNG", 0, fixtures::EncodePng(image), 0},
        {"JPEG", 0, pictures::EncodeJpeg(image), 3},
        {"BMP", 0, fixtures::EncodeBmp(image), 0},
        {"GIF", 0, Gif87a(image), 0},
        {"GIF", 1, pictures::EncodeGif(image), 0},
        {"TIFF", 0, pictures::EncodeTiff(image), 0},
        {"TIFF", 1, pictures::EncodeTiff(image, true), 0},
        {"ICO", 0, pictures::EncodeIco(image, false), 0},
    };
    const Bytes expected = fixtures::ExpectedFrame(image);
    std::set<std::pair<std::string, size_t>> covered;
    int n = 0;
    for (const Variant& v : variants) {
        SCOPED_TRACE(std::string(v.format) + " signature " + std::to_string(v.signature));
        const imaging::Format* format = Named(v.format);
        ASSERT_NE(format, nullptr);
        ASSERT_LT(v.signature, format->signatureCount);
        covered.insert({v.format, v.signature});
        const imaging::Signature& s = format->signatures[v.signature];
        ASSERT_GE(v.file.size(), s.size);
        EXPECT_EQ(std::memcmp(v.file.data(), s.bytes, s.size), 0) << "the file begins otherwise";
        EXPECT_EQ(imaging::FindFormat({v.file.data(), v.file.size()}), format);

        int width = 0, height = 0;
        const Bytes frame = Library().Frame(fixtures::WriteTemp("picture-" + std::to_string(n++), v.file), &width, &height);
        ASSERT_EQ(frame.size(), expected.size());
        EXPECT_EQ(width, image.width);
        EXPECT_EQ(height, image.height);
        int worst = 0;
        for (size_t i = 0; i < frame.size(); ++i) worst = std::max(worst, std::abs(frame[i] - expected[i]));
        EXPECT_LE(worst, v.tolerance);
    }
    for (const imaging::Format& format : imaging::Formats())
        for (size_t i = 0; i < format.signatureCount; ++i)
            EXPECT_TRUE(covered.count({format.name, i})) << format.name << " signature " << i << " has no file here";
}

}  // namespace
