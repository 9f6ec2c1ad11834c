// The WebP adapter on files written at test time by libwebp's own tools
// (cwebp, img2webp, webpmux), each frame held to dwebp's output for the same
// file, composited over black the same way.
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

Outcome Decode(const Bytes& file, Picture& picture) { return imaging::DecodeWebp({file.data(), file.size()}, picture); }

// What dwebp makes of a file.
Image Reference(const std::string& webp) {
    const std::string png = webp + ".png";
    return tools::Run("dwebp -quiet '" + webp + "' -o '" + png + "'") ? tools::ReadPng(png) : Image(0, 0);
}

struct Variant {
    const char* name;
    bool alpha;
    const char* options;  // cwebp's
};

class WebpVariant : public testing::TestWithParam<Variant> {};

TEST_P(WebpVariant, GivesDwebpsPicture) {
    const Variant& v = GetParam();
    const Image source = v.alpha ? fixtures::Translucent(37, 29) : fixtures::Pattern(37, 29);
    const std::string in = tools::WritePng(std::string(v.name) + ".png", source), out = fixtures::TempPath(std::string(v.name) + ".webp");
    const Bytes file = tools::Output(std::string("cwebp -quiet ") + v.options + " '" + in + "' -o '" + out + "'", out);
    ASSERT_FALSE(file.empty()) << "cwebp failed";
    Picture picture;
    ASSERT_EQ(Decode(file, picture), Outcome::Decoded);
    EXPECT_EQ(picture.layout(), v.alpha ? imaging::Layout::Bgra32 : imaging::Layout::Bgr24);
    EXPECT_LE(fixtures::FrameDifference(picture, Reference(out)), 1);
}

INSTANTIATE_TEST_SUITE_P(Cwebp, WebpVariant,
                         testing::Values(Variant{"lossy", false, "-q 70"}, Variant{"lossless", false, "-lossless"},
                                         Variant{"lossy_alpha", true, "-q 70 -alpha_q 90"},
                                         Variant{"lossless_alpha", true, "-lossless -exact"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two frames of different pictures: only the first may show.
TEST(WebpAnimation, GivesTheFirstFrame) {
    const std::string first = tools::WritePng("first.png", fixtures::Translucent(24, 18));
    const std::string second = tools::WritePng("second.png", fixtures::Pattern(24, 18));
    const std::string out = fixtures::TempPath("animation.webp"), frame = fixtures::TempPath("frame1.webp");
    const Bytes file = tools::Output("img2webp -lossy -q 80 '" + first + "' '" + second + "' -o '" + out + "'", out);
    ASSERT_FALSE(file.empty()) << "img2webp failed";
    ASSERT_TRUE(tools::Run("webpmux -get frame 1 '" + out + "' -o '" + frame + "'"));
    Picture picture;
    ASSERT_EQ(Decode(file, picture), Outcome::Decoded);
    EXPECT_LE(fixtures::FrameDifference(picture, Reference(frame)), 1);
}

// A first frame smaller than the canvas lies at its offset; the rest of the
// canvas is transparent, black in the frame, even where a later frame would
// cover it.
TEST(WebpAnimation, FirstFrameLiesAtItsPlaceOnTheCanvas) {
    const std::string small = fixtures::TempPath("small.webp"), large = fixtures::TempPath("large.webp"), out = fixtures::TempPath("placed.webp");
    ASSERT_TRUE(tools::Run("cwebp -quiet -lossless '" + tools::WritePng("small.png", fixtures::Pattern(10, 8)) + "' -o '" + small + "'"));
    ASSERT_TRUE(tools::Run("cwebp -quiet -lossless '" + tools::WritePng("large.png", fixtures::Pattern(20, 16)) + "' -o '" + large + "'"));
    const Bytes file = tools::Output("webpmux -frame '" + small + "' +100+4+6 -frame '" + large + "' +100+0+0 -o '" + out + "'", out);
    ASSERT_FALSE(file.empty()) << "webpmux failed";
    Image expected(20, 16, {0, 0, 0, 0});
    const Image frame = Reference(small);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) expected.at(x + 4, y + 6) = frame.at(x, y);
    Picture picture;
    ASSERT_EQ(Decode(file, picture), Outcome::Decoded);
    EXPECT_EQ(fixtures::FrameDifference(picture, expected), 0);
}

// The registry sends no other RIFF file here; given one, the adapter still
// refuses it.
TEST(WebpDamage, OtherRiffFilesAreRefused) {
    Bytes wave = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    wave.resize(44, 1);
    Picture picture;
    EXPECT_EQ(Decode(wave, picture), Outcome::BadHeader);
    EXPECT_TRUE(picture.empty());
}

// Cut anywhere, a file is refused whole; one whose frame data is damaged
// gives nothing either.
TEST(WebpDamage, CutOrCorruptFilesAreRefused) {
    const std::string in = tools::WritePng("cut.png", fixtures::Pattern(40, 30));
    for (const char* options : {"-q 70", "-lossless"}) {
        const std::string out = fixtures::TempPath("cut.webp");
        const Bytes file = tools::Output(std::string("cwebp -quiet ") + options + " '" + in + "' -o '" + out + "'", out);
        ASSERT_FALSE(file.empty());
        for (size_t keep : {size_t(12), size_t(30), file.size() / 2, file.size() - 1}) {
            Picture picture;
            EXPECT_EQ(Decode(Bytes(file.begin(), file.begin() + long(keep)), picture), Outcome::CutShort)
                << options << ", " << keep << " bytes";
            EXPECT_TRUE(picture.empty());
        }
        Bytes damaged = file;
        for (size_t i = 40; i < damaged.size(); i += 3) damaged[i] ^= 0xA5;
        Picture picture;
        EXPECT_NE(Decode(damaged, picture), Outcome::Decoded) << options;
        EXPECT_TRUE(picture.empty());
    }
}

}  // namespace
