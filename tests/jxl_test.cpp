// The JPEG XL adapter on files written at test time by cjxl (and, for the
// orientation, which cjxl takes from no PNG, by libjxl's encoder), each frame
// held to djxl's output for the same file, composited over black the same
// way.
#include <gtest/gtest.h>

#include <jxl/decode.h>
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

// --- files cjxl cannot write, through libjxl's encoder ----------------------

struct Encoding {
    JxlOrientation orientation = JXL_ORIENT_IDENTITY;
    fixtures::Bytes icc;  // the colour description in place of sRGB; lossy, so coded in XYB
    bool greyXyb = false;  // one channel, lossy
    int hiddenFrames = 0;  // of no duration, before the shown one
    int hiddenSide = 0;    // their width and height, when not the picture's
    int shownFrames = 1;   // of the animation, when there are more
};

// An RGB picture, lossless unless it carries an ICC profile or is grey.
Bytes Encode(const Image& image, const Encoding& e) {
    JxlEncoder* enc = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(image.width), info.ysize = uint32_t(image.height);
    const bool lossy = !e.icc.empty() || e.greyXyb;
    info.bits_per_sample = 8, info.num_color_channels = e.greyXyb ? 1 : 3;
    info.uses_original_profile = lossy ? JXL_FALSE : JXL_TRUE;
    info.orientation = e.orientation;
    info.have_animation = e.hiddenFrames > 0 || e.shownFrames > 1 ? JXL_TRUE : JXL_FALSE;
    info.animation.tps_numerator = 10, info.animation.tps_denominator = 1;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, e.greyXyb ? JXL_TRUE : JXL_FALSE);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    Bytes rgb;
    for (const auto& p : image.pixels) {
        if (e.greyXyb) rgb.push_back(p.g);
        else rgb.insert(rgb.end(), {p.r, p.g, p.b});
    }
    const JxlPixelFormat format{e.greyXyb ? 1u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    bool ok = JxlEncoderSetBasicInfo(enc, &info) == JXL_ENC_SUCCESS &&
              (e.icc.empty() ? JxlEncoderSetColorEncoding(enc, &srgb)
                             : JxlEncoderSetICCProfile(enc, e.icc.data(), e.icc.size())) == JXL_ENC_SUCCESS &&
              JxlEncoderSetFrameLossless(settings, lossy ? JXL_FALSE : JXL_TRUE) == JXL_ENC_SUCCESS &&
              JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1) == JXL_ENC_SUCCESS;
    for (int frame = 0; ok && frame < e.hiddenFrames + e.shownFrames; ++frame) {
        JxlFrameHeader header;
        JxlEncoderInitFrameHeader(&header);
        header.duration = frame >= e.hiddenFrames ? 1 : 0;
        const bool small = frame < e.hiddenFrames && e.hiddenSide > 0;
        if (small) {
            header.layer_info.have_crop = JXL_TRUE;
            header.layer_info.xsize = header.layer_info.ysize = uint32_t(e.hiddenSide);
        }
        const size_t bytes = small ? size_t(e.hiddenSide) * e.hiddenSide * format.num_channels : rgb.size();
        ok = (!info.have_animation || JxlEncoderSetFrameHeader(settings, &header) == JXL_ENC_SUCCESS) &&
             JxlEncoderAddImageFrame(settings, &format, rgb.data(), bytes) == JXL_ENC_SUCCESS;
    }
    JxlEncoderCloseInput(enc);
    Bytes out(1 << 16);
    size_t used = 0;
    for (JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT; ok && status == JXL_ENC_NEED_MORE_OUTPUT;) {
        if (used == out.size()) out.resize(out.size() * 2);
        uint8_t* next = out.data() + used;
        size_t room = out.size() - used;
        status = JxlEncoderProcessOutput(enc, &next, &room);
        used = out.size() - room;
        ok = status != JXL_ENC_ERROR;
    }
    JxlEncoderDestroy(enc);
    out.resize(ok ? used : 0);
    return out;
}

Bytes EncodeOriented(const Image& image, JxlOrientation orientation) {
    Encoding e;
    e.orientation = orientation;
    return Encode(image, e);
}

// The packed RGB rows libjxl gives for a file, with no colour space asked for.
Bytes LibjxlRgb(const Bytes& file) {
    JxlDecoder* dec = JxlDecoderCreate(nullptr);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Bytes rgb;
    JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(dec, file.data(), file.size());
    for (bool done = false; !done;) {
        size_t size = 0;
        switch (JxlDecoderProcessInput(dec)) {
        case JXL_DEC_BASIC_INFO: break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            JxlDecoderImageOutBufferSize(dec, &format, &size);
            rgb.resize(size);
            JxlDecoderSetImageOutBuffer(dec, &format, rgb.data(), rgb.size());
            break;
        case JXL_DEC_FULL_IMAGE: done = true; break;
        default: rgb.clear(), done = true;
        }
    }
    JxlDecoderDestroy(dec);
    return rgb;
}

// A display profile that is not one of the codec's own colour spaces: sRGB's
// primaries with a pure 2.2 gamma, as an ICC version 2 profile.
Bytes GammaIccProfile() {
    Bytes tags;
    std::vector<std::pair<std::string, Bytes>> entries;
    auto xyz = [](double x, double y, double z) {
        Bytes b = {'X', 'Y', 'Z', ' ', 0, 0, 0, 0};
        for (double v : {x, y, z}) fixtures::PutU32be(b, uint32_t(int32_t(v * 65536 + 0.5)));
        return b;
    };
    const Bytes curve = {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 1, 0x02, 0x33, 0, 0};  // gamma 2.2, padded
    Bytes desc = {'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 2, 'g', 0};
    desc.resize(desc.size() + 4 + 4 + 2 + 1 + 67 + 2);  // no Unicode or ScriptCode text; padded to 4
    entries = {{"desc", desc},
               {"wtpt", xyz(0.9642, 1.0, 0.8249)},
               {"rXYZ", xyz(0.4361, 0.2225, 0.0139)},
               {"gXYZ", xyz(0.3851, 0.7169, 0.0971)},
               {"bXYZ", xyz(0.1431, 0.0606, 0.7141)},
               {"rTRC", curve},
               {"gTRC", curve},
               {"bTRC", curve}};
    const uint32_t dataStart = 128 + 4 + 12 * uint32_t(entries.size());
    Bytes table, data;
    fixtures::PutU32be(table, uint32_t(entries.size()));
    for (const auto& [signature, body] : entries) {
        table.insert(table.end(), signature.begin(), signature.end());
        fixtures::PutU32be(table, dataStart + uint32_t(data.size()));
        fixtures::PutU32be(table, uint32_t(body.size()));
        data.insert(data.end(), body.begin(), body.end());
    }
    Bytes header;
    fixtures::PutU32be(header, dataStart + uint32_t(data.size()));
    fixtures::PutU32be(header, 0);
    fixtures::PutU32be(header, 0x02100000);
    for (const char* text : {"mntr", "RGB ", "XYZ "}) header.insert(header.end(), text, text + 4);
    header.resize(36, 0);  // the date
    header.insert(header.end(), {'a', 'c', 's', 'p'});
    header.resize(68, 0);  // platform, flags, device, attributes, intent
    const Bytes d50 = xyz(0.9642, 1.0, 0.8249);
    header.insert(header.end(), d50.begin() + 8, d50.end());
    header.resize(128, 0);
    header.insert(header.end(), table.begin(), table.end());
    header.insert(header.end(), data.begin(), data.end());
    return header;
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
    // Damaged past the headers: the picture was being decoded.
    Bytes late = file;
    for (size_t i = late.size() / 2; i < late.size(); ++i) late[i] = 0xFF;
    Picture partial;
    EXPECT_EQ(fixtures::StderrOf([&] { outcome = Decode(late, partial); }), "");
    EXPECT_EQ(outcome, Outcome::Damaged);
    EXPECT_TRUE(partial.empty());
}

// A picture coded in XYB has no stored RGB: it comes in sRGB, the colour
// space of the frame, not in the linear light libjxl gives by default for
// one described by an ICC profile; a grey one in sRGB's grey.
TEST(JxlColour, XybCodedPictureComesInSrgb) {
    Image ramp(32, 32);
    for (int i = 0; i < 32 * 32; ++i) {
        const uint8_t v = uint8_t(64 + (i % 32) * 4);
        ramp.pixels[size_t(i)] = {v, v, v, 255};
    }
    Encoding profiled, grey;
    profiled.icc = GammaIccProfile();
    grey.greyXyb = true;
    for (const Encoding* e : {&profiled, &grey}) {
        const Bytes file = Encode(ramp, *e);
        ASSERT_FALSE(file.empty());
        Picture picture;
        ASSERT_EQ(Decode(file, picture), Outcome::Decoded) << (e == &grey ? "grey" : "profiled");
        // sRGB's curve against the profile's 2.2 gamma and the lossy coding:
        // a few levels. In linear light a mid grey would be off by some 70.
        EXPECT_LE(fixtures::FrameDifference(picture, ramp), 8) << (e == &grey ? "grey" : "profiled");
    }
    // A grey picture coded in XYB from sRGB's grey comes exactly as libjxl
    // gives it when not asked for a colour space.
    Image photo(227, 149);
    for (int y = 0; y < photo.height; ++y)
        for (int x = 0; x < photo.width; ++x) {
            const uint8_t v = uint8_t((x * x / 7 + y * 5 + (x ^ y) * 3) % 251);
            photo.pixels[size_t(y) * photo.width + x] = {v, v, v, 255};
        }
    const Bytes greyFile = Encode(photo, grey);
    ASSERT_FALSE(greyFile.empty());
    Picture picture;
    ASSERT_EQ(Decode(greyFile, picture), Outcome::Decoded);
    const Bytes unasked = LibjxlRgb(greyFile);
    ASSERT_EQ(unasked.size(), size_t(photo.width) * photo.height * 3);
    Bytes bgr;
    for (int32_t y = 0; y < picture.height(); ++y)
        for (int32_t x = 0; x < picture.width(); ++x) {
            const uint8_t* p = picture.row(y) + x * 3;
            bgr.insert(bgr.end(), {p[2], p[1], p[0]});
        }
    EXPECT_EQ(bgr, unasked);
}

// libjxl composes every layer before the first shown frame: a file of many
// layers of no duration, or of a great many small ones, is refused from
// their headers, before any of them is decoded; a few are decoded.
TEST(JxlLayers, ManyBeforeTheShownFrameAreRefused) {
    const Image source = fixtures::Pattern(64, 64);
    const struct {
        int hidden, side, shown;
        Outcome outcome;
    } cases[] = {{0, 0, 1, Outcome::Decoded},   {3, 0, 1, Outcome::Decoded},  {4, 0, 1, Outcome::TooLarge},
                 {31, 0, 1, Outcome::TooLarge}, {60, 2, 1, Outcome::Decoded}, {70, 2, 1, Outcome::TooLarge},
                 {0, 0, 8, Outcome::Decoded},   {3, 0, 8, Outcome::Decoded}};  // frames after the first shown one cost nothing
    for (const auto& c : cases) {
        Encoding e;
        e.hiddenFrames = c.hidden, e.hiddenSide = c.side, e.shownFrames = c.shown;
        const Bytes file = Encode(source, e);
        ASSERT_FALSE(file.empty()) << c.hidden;
        Picture picture;
        EXPECT_EQ(Decode(file, picture), c.outcome) << c.hidden << " hidden layers, " << c.shown << " shown";
        if (c.outcome == Outcome::Decoded) EXPECT_EQ(fixtures::FrameDifference(picture, source), 0) << c.hidden;
    }
}

}  // namespace
