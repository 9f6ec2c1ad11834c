// The AVIF adapter on files written at test time by avifenc, each frame held
// to the decoder's own output composited over black the same way: avifdec's
// for plain files, heif-convert's for files with transformations, which
// avifdec does not apply (those are encoded without chroma subsampling,
// where the two decoders' conversions agree).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_tools.h"
#include "drawn_frame.h"
#include "fixtures.h"
#include "formats.h"

using fixtures::Bytes;
using fixtures::Image;
using imaging::Outcome;
using imaging::Picture;

namespace {

Outcome Decode(const Bytes& file, Picture& picture) { return imaging::DecodeAvif({file.data(), file.size()}, picture); }

enum class Source { Opaque, Alpha, Deep };
enum class Reference { Avifdec, HeifConvert };

struct Variant {
    const char* name;
    Source source;
    int width, height;
    const char* options;  // avifenc's
    Reference reference;
};

std::string Input(const Variant& v) {
    const std::string name = std::string(v.name) + ".png";
    switch (v.source) {
    case Source::Alpha: return tools::WritePng(name, fixtures::Translucent(v.width, v.height));
    case Source::Deep: return tools::WritePng16(name, fixtures::Pattern(v.width, v.height), 0x5A);
    default: return tools::WritePng(name, fixtures::Pattern(v.width, v.height));
    }
}

Image ReferenceOf(const std::string& avif, Reference reference) {
    const std::string png = avif + ".png";
    const std::string command = reference == Reference::Avifdec ? "avifdec -d 8 '" + avif + "' '" + png + "'"
                                                                : "heif-convert '" + avif + "' '" + png + "'";
    return tools::Run(command) ? tools::ReadPng(png) : Image(0, 0);
}

class AvifVariant : public testing::TestWithParam<Variant> {};

TEST_P(AvifVariant, GivesTheDecodersPicture) {
    const Variant& v = GetParam();
    const std::string out = fixtures::TempPath(std::string(v.name) + ".avif");
    const Bytes file = tools::Output("avifenc -s 10 --min 8 --max 24 " + std::string(v.options) + " '" + Input(v) +
                                         "' '" + out + "'", out);
    ASSERT_FALSE(file.empty()) << "avifenc failed";
    Picture picture;
    ASSERT_EQ(Decode(file, picture), Outcome::Decoded);
    EXPECT_EQ(picture.layout(), v.source == Source::Alpha ? imaging::Layout::Bgra32 : imaging::Layout::Bgr24);
    EXPECT_LE(fixtures::FrameDifference(picture, ReferenceOf(out, v.reference)), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Avifenc, AvifVariant,
    testing::Values(Variant{"yuv420", Source::Opaque, 37, 29, "-y 420", Reference::Avifdec},
                    Variant{"yuv422", Source::Opaque, 37, 29, "-y 422", Reference::Avifdec},
                    Variant{"yuv444", Source::Opaque, 37, 29, "-y 444", Reference::Avifdec},
                    Variant{"monochrome", Source::Opaque, 37, 29, "-y 400", Reference::Avifdec},
                    Variant{"alpha", Source::Alpha, 37, 29, "-y 420", Reference::Avifdec},
                    Variant{"bits10", Source::Deep, 37, 29, "-d 10 -y 420", Reference::Avifdec},
                    Variant{"bits12", Source::Deep, 37, 29, "-d 12 -y 444", Reference::Avifdec},
                    Variant{"grid", Source::Opaque, 128, 128, "-y 420 -g 2x2", Reference::Avifdec},
                    Variant{"rotated", Source::Opaque, 37, 29, "-y 444 --irot 1", Reference::HeifConvert},
                    Variant{"rotated_half", Source::Opaque, 37, 29, "-y 444 --irot 2", Reference::HeifConvert},
                    Variant{"rotated_three", Source::Opaque, 37, 29, "-y 444 --irot 3", Reference::HeifConvert},
                    Variant{"mirrored_top_bottom", Source::Opaque, 37, 29, "-y 444 --imir 0", Reference::HeifConvert},
                    Variant{"mirrored_left_right", Source::Opaque, 37, 29, "-y 444 --imir 1", Reference::HeifConvert},
                    Variant{"cropped", Source::Opaque, 37, 29, "-y 444 --crop 4,6,21,13", Reference::HeifConvert},
                    Variant{"cropped_rotated_mirrored", Source::Opaque, 37, 29,
                            "-y 444 --crop 3,2,30,20 --irot 3 --imir 1", Reference::HeifConvert}),
    [](const auto& info) { return std::string(info.param.name); });

// Transformations belong to the picture, alpha included. avifenc gives them
// to the colour item only, and heif-convert then drops the alpha of such a
// file; the reference is avifdec's untransformed picture turned and cut here.
TEST(AvifTransformedAlpha, AlphaTurnsAndIsCutWithTheColour) {
    const std::string in = tools::WritePng("alpha.png", fixtures::Translucent(37, 29));
    const std::string plain = fixtures::TempPath("plain.avif"), turned = fixtures::TempPath("turned.avif"), cut = fixtures::TempPath("cut.avif");
    ASSERT_TRUE(tools::Run("avifenc -s 10 -y 444 --min 8 --max 24 '" + in + "' '" + plain + "'"));
    const Bytes turnedFile = tools::Output("avifenc -s 10 -y 444 --min 8 --max 24 --irot 1 '" + in + "' '" + turned + "'", turned);
    const Bytes cutFile = tools::Output("avifenc -s 10 -y 444 --min 8 --max 24 --crop 4,6,21,13 '" + in + "' '" + cut + "'", cut);
    const Image reference = ReferenceOf(plain, Reference::Avifdec);
    ASSERT_EQ(reference.width, 37);
    Image anticlockwise(29, 37), cropped(21, 13);
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 29; ++x) anticlockwise.at(x, y) = reference.at(36 - y, x);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 21; ++x) cropped.at(x, y) = reference.at(x + 4, y + 6);
    Picture picture;
    ASSERT_EQ(Decode(turnedFile, picture), Outcome::Decoded);
    EXPECT_LE(fixtures::FrameDifference(picture, anticlockwise), 1);
    ASSERT_EQ(Decode(cutFile, picture), Outcome::Decoded);
    EXPECT_LE(fixtures::FrameDifference(picture, cropped), 1);
}

// An image sequence gives its first picture, not the second.
TEST(AvifSequence, GivesTheFirstPicture) {
    const std::string first = tools::WritePng("first.png", fixtures::Pattern(32, 24));
    Image other = fixtures::Pattern(32, 24);
    for (auto& p : other.pixels) p = {p.b, p.r, p.g, 255};
    const std::string second = tools::WritePng("second.png", other), out = fixtures::TempPath("sequence.avif");
    const Bytes file = tools::Output("avifenc -s 10 '" + first + "' '" + second + "' '" + out + "'", out);
    ASSERT_FALSE(file.empty()) << "avifenc failed";
    Picture picture;
    ASSERT_EQ(Decode(file, picture), Outcome::Decoded);
    EXPECT_LE(fixtures::FrameDifference(picture, ReferenceOf(out, Reference::Avifdec)), 1);
}

TEST(AvifDamage, CutFilesAreRefused) {
    const std::string out = fixtures::TempPath("cut.avif");
    const Bytes file = tools::Output("avifenc -s 10 '" + tools::WritePng("cut.png", fixtures::Pattern(40, 30)) + "' '" + out + "'", out);
    ASSERT_FALSE(file.empty());
    for (size_t keep : {size_t(16), size_t(100), file.size() / 2, file.size() - 1}) {
        Picture picture;
        EXPECT_NE(Decode(Bytes(file.begin(), file.begin() + long(keep)), picture), Outcome::Decoded) << keep << " bytes";
        EXPECT_TRUE(picture.empty());
    }
}

}  // namespace
