// The JPEG XL adapter on files written at test time by cjxl (and, for the
// orientation, which cjxl takes from no PNG, by libjxl's encoder), each frame
// held to djxl's output for the same file, composited over black the same
// way.
#include <gtest/gtest.h>

#include <jxl/encode.h>

#include <string>
#include <vector>

#include "codec_tools.h"
#include "drawn_frame.h"
#include "fixtures.h"
#include "formats.h"
#include "stderr_capture.h"

using fixtures::Bytes;
using fixtures::Image;
using imaging::Outcome;
using imaging::Picture;

namespace {

Outcome Decode(const Bytes& file, Picture& picture) { return imaging::DecodeJxl({file.data(), file.size()}, picture); }

Image Djxl(const Bytes& file, const std::string& name) {
    const std::string jxl = fixtures::WriteTemp(name + ".jxl", file), png = fixtures::TempPath(name + ".ref.png");
    return tools::Run("djxl '" + jxl + "' '" + png + "'") ? tools::ReadPng(png) : Image(0, 0);
}

Bytes Cjxl(const std::string& name, const std::string& input, const std::string& options) {
    const std::string out = fixtures::TempPath(name + ".jxl");
    return tools::Output("cjxl -e 3 " + options + " '" + input + "' '" + out + "'", out);
}

// --- an animated PNG of two frames, for cjxl ---------------------------------

// The IHDR body and the concatenated IDAT data of a PNG.
std::pair<Bytes, Bytes> Chunks(const Bytes& png) {
    Bytes ihdr, idat;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t n = uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        const std::string type(png.begin() + long(at + 4), png.begin() + long(at + 8));
        Bytes& into = type == "IHDR" ? ihdr : idat;
        if (type == "IHDR" || type == "IDAT") into.insert(into.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + n));
        at += 12 + n;
    }
    return {ihdr, idat};
}

Bytes FrameControl(uint32_t sequence, const Image& frame) {
    Bytes fctl;
    for (uint32_t v : {sequence, uint32_t(frame.width), uint32_t(frame.height), 0u, 0u}) fixtures::PutU32be(fctl, v);
    fctl.insert(fctl.end(), {0, 1, 0, 10, 0, 0});  // 1/10 s, no disposal, no blending
    return fctl;
}

// Both frames with alpha or both without: they share the IHDR's colour type.
std::string WriteApng(const std::string& name, const Image& first, const Image& second) {
    const auto [ihdr, idat1] = Chunks(fixtures::ReadFile(tools::WritePng(name + ".1.png", first)));
    const auto [ihdr2, idat2] = Chunks(fixtures::ReadFile(tools::WritePng(name + ".2.png", second)));
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    fixtures::PutPngChunk(png, "IHDR", ihdr);
    Bytes actl;
    fixtures::PutU32be(actl, 2);
    fixtures::PutU32be(actl, 0);
    fixtures::PutPngChunk(png, "acTL", actl);
    fixtures::PutPngChunk(png, "fcTL", FrameControl(0, first));
    fixtures::PutPngChunk(png, "IDAT", idat1);
    fixtures::PutPngChunk(png, "fcTL", FrameControl(1, second));
    Bytes fdat;
    fixtures::PutU32be(fdat, 2);
    fdat.insert(fdat.end(), idat2.begin(), idat2.end());
    fixtures::PutPngChunk(png, "fdAT", fdat);
    fixtures::PutPngChunk(png, "IEND", {});
    return fixtures::WriteTemp(name + ".png", png);
}

// --- a lossless file with an orientation, through libjxl's encoder ------------

Bytes EncodeOriented(const Image& image, JxlOrientation orientation) {
    JxlEncoder* enc = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(image.width), info.ysize = uint32_t(image.height);
    info.bits_per_sample = 8, info.num_color_channels = 3, info.uses_original_profile = JXL_TRUE;
    info.orientation = orientation;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    Bytes rgb, out(1 << 16);
    for (const auto& p : image.pixels) rgb.insert(rgb.end(), {p.r, p.g, p.b});
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    uint8_t* next = out.data();
    size_t room = out.size();
    const bool ok = JxlEncoderSetBasicInfo(enc, &info) == JXL_ENC_SUCCESS &&
                    JxlEncoderSetColorEncoding(enc, &srgb) == JXL_ENC_SUCCESS &&
                    JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS &&
                    JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()) == JXL_ENC_SUCCESS &&
                    (JxlEncoderCloseInput(enc), JxlEncoderProcessOutput(enc, &next, &room) == JXL_ENC_SUCCESS);
    JxlEncoderDestroy(enc);
    out.resize(ok ? out.size() - room : 0);
    return out;
}

// --- tests -------------------------------------------------------------------

struct Variant {
    const char* name;
    bool alpha;
    bool deep;
    const char* options;  // cjxl's
};

class JxlVariant : public testing::TestWithParam<Variant> {};

TEST_P(JxlVariant, GivesDjxlsPicture) {
    const Variant& v = GetParam();
    const Image source = v.alpha ? fixtures::Translucent(37, 29) : fixtures::Pattern(37, 29);
    const std::string name = v.name;
    const std::string png = v.deep ? tools::WritePng16(name + ".png", source, 0x5A) : tools::WritePng(name + ".png", source);
    const Bytes file = Cjxl(name, png, v.options);
    ASSERT_FALSE(file.empty()) << "cjxl failed";
    Picture picture;
    ASSERT_EQ(Decode(file, picture), Outcome::Decoded);
    EXPECT_EQ(picture.layout(), v.alpha ? imaging::Layout::Bgra32 : imaging::Layout::Bgr24);
    EXPECT_LE(fixtures::FrameDifference(picture, Djxl(file, name)), 1);
}

INSTANTIATE_TEST_SUITE_P(Cjxl, JxlVariant,
                         testing::Values(Variant{"lossy", false, false, "-d 1.5"},
                                         Variant{"lossless", false, false, "-d 0"},
                                         Variant{"lossy_alpha", true, false, "-d 1.5"},
                                         Variant{"lossless_alpha", true, false, "-d 0"},
                                         Variant{"lossless_16_bits", false, true, "-d 0"},
                                         Variant{"lossy_16_bits", false, true, "-d 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JxlAnimation, GivesTheFirstFrame) {
    Image second = fixtures::Translucent(30, 20);  // with alpha, as both frames of an APNG must be
    for (auto& p : second.pixels) p = {p.b, p.r, p.g, p.a};
    const Bytes file = Cjxl("animation", WriteApng("animation", fixtures::Translucent(30, 20), second), "-d 0");
    ASSERT_FALSE(file.empty()) << "cjxl failed";
    Picture picture;
    ASSERT_EQ(Decode(file, picture), Outcome::Decoded);
    // djxl writes the first frame to a PNG without the animation's other frames.
    EXPECT_LE(fixtures::FrameDifference(picture, Djxl(file, "animation")), 1);
    EXPECT_LE(fixtures::FrameDifference(picture, fixtures::Translucent(30, 20)), 1);
}

TEST(JxlOrientation, AppliedAsDjxlAppliesIt) {
    const Image source = fixtures::Pattern(24, 10);
    Picture plain;
    ASSERT_EQ(Decode(EncodeOriented(source, JXL_ORIENT_IDENTITY), plain), Outcome::Decoded);
    const Bytes plainFrame = fixtures::DrawnFrame(plain);
    for (JxlOrientation o : {JXL_ORIENT_FLIP_HORIZONTAL, JXL_ORIENT_ROTATE_180, JXL_ORIENT_TRANSPOSE,
                             JXL_ORIENT_ROTATE_90_CW, JXL_ORIENT_ROTATE_90_CCW}) {
        const Bytes file = EncodeOriented(source, o);
        ASSERT_FALSE(file.empty());
        Picture picture;
        ASSERT_EQ(Decode(file, picture), Outcome::Decoded) << o;
        const bool turned = o >= JXL_ORIENT_TRANSPOSE;
        EXPECT_EQ(picture.width(), turned ? 10 : 24) << o;
        EXPECT_NE(fixtures::DrawnFrame(picture), plainFrame) << o;
        EXPECT_EQ(fixtures::FrameDifference(picture, Djxl(file, "oriented" + std::to_string(o))), 0) << o;
    }
}

// A file cut anywhere or damaged is refused, and libjxl says nothing about it.
TEST(JxlDamage, CutOrDamagedFilesAreRefusedSilently) {
    const Bytes file = Cjxl("cut", tools::WritePng("cut.png", fixtures::Pattern(40, 30)), "-d 1");
    ASSERT_FALSE(file.empty());
    for (size_t keep : {size_t(2), size_t(12), file.size() / 2, file.size() - 1}) {
        Picture picture;
        Outcome outcome = Outcome::Decoded;
        const std::string printed = fixtures::StderrOf([&] { outcome = Decode(Bytes(file.begin(), file.begin() + long(keep)), picture); });
        EXPECT_EQ(outcome, Outcome::CutShort) << keep << " bytes";
        EXPECT_TRUE(picture.empty());
        EXPECT_EQ(printed, "");
    }
    Bytes damaged = file;
    for (size_t i = 30; i < damaged.size(); i += 7) damaged[i] ^= 0x5A;
    Picture picture;
    Outcome outcome = Outcome::Decoded;
    EXPECT_EQ(fixtures::StderrOf([&] { outcome = Decode(damaged, picture); }), "");
    EXPECT_NE(outcome, Outcome::Decoded);
    EXPECT_TRUE(picture.empty());
}

}  // namespace
