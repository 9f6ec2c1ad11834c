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
#include <vector>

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

// heif-enc's file with another major brand, the box's size unchanged.
Bytes HeifBranded(const Image& image, const char* brand) {
    Bytes heif = pictures::Encoded("signature.heic", "heif-enc -L -p chroma=444 -o {out} {in}", {image});
    if (heif.size() < 12) return {};
    std::memcpy(heif.data() + 8, brand, 4);
    return heif;
}

// A bare JPEG XL codestream in the container: signature, file type, codestream boxes.
Bytes JxlContainer(const Bytes& codestream) {
    const uint32_t size = uint32_t(codestream.size() + 8);
    Bytes jxl = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0, 0, 20, 'f', 't', 'y', 'p',
                 'j', 'x', 'l', ' ', 0, 0, 0, 0, 'j', 'x', 'l', ' ', uint8_t(size >> 24), uint8_t(size >> 16),
                 uint8_t(size >> 8), uint8_t(size), 'j', 'x', 'l', 'c'};
    for (uint8_t b : codestream) jxl.push_back(b);
    return jxl;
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
        {"WebP", 0, pictures::Encoded("signature.webp", "cwebp -quiet -lossless {in} -o {out}", {image}), 0},
        {"AVIF", 0, pictures::Encoded("signature.avif", "avifenc -s 10 -y 444 --min 0 --max 0 {in} {out}", {image}), 2},
        {"AVIF", 1, pictures::Encoded("sequence.avif", "avifenc -s 10 -y 444 --min 0 --max 0 {in} {out}", {image, image}), 2},
        {"JPEG XL", 0, pictures::Encoded("signature.jxl", "cjxl -d 0 {in} {out}", {image}), 0},
        {"JPEG XL", 1, JxlContainer(pictures::Encoded("contained.jxl", "cjxl -d 0 {in} {out}", {image})), 0},
    };
    std::vector<Variant> all(std::begin(variants), std::end(variants));
    const imaging::Format* heif = Named("HEIF");
    ASSERT_NE(heif, nullptr);
    for (size_t i = 0; i < heif->signatureCount; ++i)
        all.push_back({"HEIF", i, HeifBranded(image, heif->signatures[i].bytes + 8), 6});
    const Bytes expected = fixtures::ExpectedFrame(image);
    std::set<std::pair<std::string, size_t>> covered;
    int n = 0;
    for (const Variant& v : all) {
        SCOPED_TRACE(std::string(v.format) + " signature " + std::to_string(v.signature));
        const imaging::Format* format = Named(v.format);
        ASSERT_NE(format, nullptr);
        ASSERT_LT(v.signature, format->signatureCount);
        covered.insert({v.format, v.signature});
        const imaging::Signature& s = format->signatures[v.signature];
        EXPECT_TRUE(imaging::StartsWith({v.file.data(), v.file.size()}, s)) << "the file begins otherwise";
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
