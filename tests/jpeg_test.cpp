// The JPEG adapter on files the tests write with libjpeg (progressive,
// restart markers, greyscale, CMYK with and without Adobe's inversion, YCCK),
// on damaged, cut and refused ones, and on the corpus's JPEG files.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "formats.h"
#include "drawn_frame.h"
#include "fixtures.h"
#include "stderr_capture.h"

using fixtures::Bytes;
using fixtures::Image;
using imaging::Layout;
using imaging::Picture;

namespace {

enum class Kind { Colour, Grey, Cmyk, AdobeCmyk, Ycck };

struct JpegOptions {
    Kind kind = Kind::Colour;
    bool progressive = false;
    int restartRows = 0;
    int sampling[4] = {};  // luma h, v and chroma h, v factors; zeros leave libjpeg's own
};

// Samples for the JPEG's own colour space. CMYK is given as ink amounts (255
// is full ink) in the picture's r, g, b, a; Adobe files store them inverted.
Bytes Samples(const Image& image, Kind kind) {
    Bytes samples;
    const bool inverted = kind == Kind::AdobeCmyk || kind == Kind::Ycck;
    for (const fixtures::Rgba& p : image.pixels) {
        if (kind == Kind::Grey) {
            samples.push_back(p.g);
        } else if (kind == Kind::Colour) {
            samples.insert(samples.end(), {p.r, p.g, p.b});
        } else {
            for (uint8_t ink : {p.r, p.g, p.b, p.a}) samples.push_back(inverted ? uint8_t(255 - ink) : ink);
        }
    }
    return samples;
}

Bytes EncodeJpeg(const Image& image, const JpegOptions& options = {}, int quality = 95) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width);
    cinfo.image_height = JDIMENSION(image.height);
    const bool cmyk = options.kind == Kind::Cmyk || options.kind == Kind::AdobeCmyk || options.kind == Kind::Ycck;
    cinfo.input_components = options.kind == Kind::Grey ? 1 : cmyk ? 4 : 3;
    cinfo.in_color_space = options.kind == Kind::Grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (options.kind == Kind::Ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
    if (options.kind == Kind::Cmyk) cinfo.write_Adobe_marker = FALSE;
    if (options.sampling[0]) {
        for (int c = 0; c < 3; ++c) {
            cinfo.comp_info[c].h_samp_factor = options.sampling[c ? 2 : 0];
            cinfo.comp_info[c].v_samp_factor = options.sampling[c ? 3 : 1];
        }
    }
    if (options.progressive) jpeg_simple_progression(&cinfo);
    cinfo.restart_in_rows = options.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    const Bytes samples = Samples(image, options.kind);
    const size_t rowBytes = size_t(image.width) * cinfo.input_components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&samples[cinfo.next_scanline * rowBytes]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes jpeg(buffer, buffer + size);
    std::free(buffer);
    return jpeg;
}

// Smooth colours, as photographs have, so that compression loses little; a
// red block at the top left shows the channel order.
Image Photo(int width, int height) {
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.at(x, y) = x < 8 && y < 8 ? fixtures::Rgba{255, 0, 0, 255}
                                           : fixtures::Rgba{uint8_t(x * 255 / width), uint8_t(y * 255 / height),
                                                            uint8_t(128 + 100 * std::sin(x * 0.2 + y * 0.1)), 255};
    return image;
}

// The frame of a JPEG file's bytes; empty when the adapter refuses it.
Bytes Decode(const Bytes& jpeg) {
    Picture picture;
    if (imaging::DecodeJpeg({jpeg.data(), jpeg.size()}, picture) != imaging::Outcome::Decoded) return {};
    return fixtures::DrawnFrame(picture);
}

double Psnr(const Bytes& a, const Bytes& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// Where the SOF0 segment's body starts (its precision byte).
size_t FrameHeader(const Bytes& jpeg) {
    for (size_t i = 2; i + 9 < jpeg.size(); i += 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]))
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return i + 4;
    return 0;
}

struct CodingCase {
    const char* name;
    JpegOptions options;
};

class JpegCodings : public ::testing::TestWithParam<CodingCase> {};

// Progressive scans and restart intervals rearrange the same coefficients, so
// their pictures equal the baseline file's exactly; that one is the source
// picture, well within JPEG's loss, with red where red was.
TEST_P(JpegCodings, DecodeExactlyLikeTheBaselineFile) {
    const Image image = Photo(45, 30);  // rows of 135 bytes: the stride is padded
    const Bytes baseline = Decode(EncodeJpeg(image));
    ASSERT_FALSE(baseline.empty());
    EXPECT_GE(Psnr(baseline, fixtures::ExpectedFrame(image)), 30.0);
    EXPECT_LE(baseline[0], 8);
    EXPECT_LE(baseline[1], 8);
    EXPECT_GE(baseline[2], 247);
    EXPECT_EQ(Decode(EncodeJpeg(image, GetParam().options)), baseline);
}

INSTANTIATE_TEST_SUITE_P(Jpeg, JpegCodings,
                         ::testing::Values(CodingCase{"Progressive", {Kind::Colour, true, 0}},
                                           CodingCase{"RestartEveryRow", {Kind::Colour, false, 1}},
                                           CodingCase{"ProgressiveWithRestarts", {Kind::Colour, true, 2}}),
                         [](const ::testing::TestParamInfo<CodingCase>& info) { return std::string(info.param.name); });

// Sampling factors beyond the common ones (chroma finer than luma, three
// luma columns to one of chroma) are valid files that GDI+ shows.
TEST(JpegSampling, EveryValidSamplingDecodes) {
    const Image image = Photo(45, 30);
    const int factors[][4] = {{2, 1, 1, 1}, {2, 2, 1, 1}, {1, 1, 1, 2}, {2, 2, 2, 1}, {3, 1, 1, 1}, {4, 2, 1, 1}};
    for (const auto& f : factors) {
        JpegOptions options;
        std::copy(f, f + 4, options.sampling);
        const Bytes frame = Decode(EncodeJpeg(image, options));
        ASSERT_EQ(frame.size(), size_t(45 * 30 * 3)) << f[0] << f[1] << ":" << f[2] << f[3];
        // Coarse chroma blurs the red corner; a misread file would be far below.
        EXPECT_GE(Psnr(frame, fixtures::ExpectedFrame(image)), 24.0) << f[0] << f[1] << ":" << f[2] << f[3];
    }
}

TEST(JpegGrey, GreyFilesGiveGreyFrames) {
    Image image(33, 17);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.at(x, y).g = uint8_t(x * 7 + y);
    const Bytes frame = Decode(EncodeJpeg(image, {Kind::Grey}, 100));
    ASSERT_EQ(frame.size(), size_t(33 * 17 * 3));
    for (size_t i = 0; i < frame.size(); i += 3) {
        ASSERT_EQ(frame[i], frame[i + 1]) << "pixel " << i / 3;
        ASSERT_EQ(frame[i], frame[i + 2]) << "pixel " << i / 3;
        ASSERT_LE(std::abs(frame[i] - image.pixels[i / 3].g), 2) << "pixel " << i / 3;
    }
}

// Ink on white: each colour is what cyan, magenta, yellow and black leave of
// it, (255 - ink) * (255 - black) / 255 rounded to the nearest level. The same
// inks give the same frame whether the file stores them plainly (no Adobe
// marker), inverted as Adobe writers do, or as YCCK. Flat patches at quality
// 100 come back from CMYK files exactly, so the rounding shows; YCCK goes
// through a colour conversion on the way and is held to within 3.
class JpegCmyk : public ::testing::TestWithParam<Kind> {};

TEST_P(JpegCmyk, InksBecomeTheColoursTheyPrint) {
    struct Patch {
        fixtures::Rgba ink;  // c, m, y, k
        uint8_t r, g, b;
    };
    const Patch patches[] = {
        {{0, 0, 0, 0}, 255, 255, 255},     {{255, 0, 0, 0}, 0, 255, 255},    {{0, 255, 255, 0}, 255, 0, 0},
        {{0, 0, 255, 0}, 255, 255, 0},     {{0, 0, 0, 255}, 0, 0, 0},        {{0, 0, 0, 128}, 127, 127, 127},
        {{128, 0, 0, 128}, 63, 127, 127},  {{0, 64, 0, 0}, 255, 191, 255},
        // 200 * 200 / 255 is 156.86: 157, where truncating or dividing by 256
        // gives 156; 1 * 128 / 255 is 0.502: 1.
        {{55, 55, 0, 55}, 157, 157, 200},  {{100, 0, 30, 101}, 94, 154, 136}, {{254, 0, 0, 127}, 1, 128, 128},
    };
    const int side = 16, count = int(std::size(patches));
    const int tolerance = GetParam() == Kind::Ycck ? 3 : 0;
    Image image(side * count, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < image.width; ++x) image.at(x, y) = patches[x / side].ink;
    Picture picture;
    const Bytes jpeg = EncodeJpeg(image, {GetParam()}, 100);
    ASSERT_EQ(imaging::DecodeJpeg({jpeg.data(), jpeg.size()}, picture), imaging::Outcome::Decoded);
    const Bytes frame = fixtures::DrawnFrame(picture);
    ASSERT_EQ(frame.size(), size_t(image.width) * side * 3);
    for (int i = 0; i < count; ++i) {
        const uint8_t* p = &frame[size_t(side / 2 * image.width + i * side + side / 2) * 3];
        EXPECT_NEAR(p[2], patches[i].r, tolerance) << "patch " << i;
        EXPECT_NEAR(p[1], patches[i].g, tolerance) << "patch " << i;
        EXPECT_NEAR(p[0], patches[i].b, tolerance) << "patch " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Jpeg, JpegCmyk, ::testing::Values(Kind::Cmyk, Kind::AdobeCmyk, Kind::Ycck),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param == Kind::Cmyk ? "PlainCmyk" : info.param == Kind::AdobeCmyk ? "AdobeCmyk" : "Ycck");
                         });

// A file cut short, its end-of-image marker missing, is refused as GDI+
// refuses it, even when an embedded thumbnail ends with such a marker. Damage
// that leaves the end in place only costs the damaged pixels, and bytes after
// the end are ignored. Nothing is printed either way.
TEST(JpegDamage, FilesCutShortAreRefusedOthersShowSilently) {
    const Bytes jpeg = EncodeJpeg(Photo(64, 64));
    const Bytes whole = Decode(jpeg);
    ASSERT_FALSE(whole.empty());
    const Bytes end = {0xFF, 0xD9};
    const Bytes thumbnail = {0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0xFF, 0xD9};  // an APP1 segment ending like a JPEG
    const Bytes body(jpeg.begin() + 2, jpeg.end() - 2);  // between the start and end markers

    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const Bytes start = {0xFF, 0xD8};
    const Bytes cut(body.begin(), body.begin() + std::ptrdiff_t(body.size() * 2 / 3));
    using imaging::Outcome;
    struct Case {
        const char* name;
        Bytes file;
        Outcome outcome;
    };
    const Case cases[] = {
        {"cut at two thirds", join({start, cut}), Outcome::CutShort},
        {"only the end marker missing", join({start, body}), Outcome::CutShort},
        {"cut, with a thumbnail's end marker before", join({start, thumbnail, cut}), Outcome::CutShort},
        {"stray bytes before the end marker", join({start, body, {0x12, 0x34}, end}), Outcome::Decoded},
        {"bytes after the end marker", join({jpeg, {'m', 'o', 'r', 'e'}}), Outcome::Decoded},
    };
    for (const Case& c : cases) {
        Bytes frame;
        EXPECT_EQ(fixtures::StderrOf([&] { frame = Decode(c.file); }), "") << c.name;
        EXPECT_EQ(fixtures::OutcomeOf(imaging::DecodeJpeg, c.file), c.outcome) << c.name;
        if (c.outcome == Outcome::Decoded) EXPECT_EQ(frame, whole) << c.name;
    }
}

TEST(JpegDamage, FilesThatCannotBeDecodedAreRefused) {
    const Bytes jpeg = EncodeJpeg(Photo(16, 16));
    const size_t sof = FrameHeader(jpeg);
    ASSERT_NE(sof, 0u);
    using imaging::Outcome;
    struct Case {
        const char* name;
        Bytes bytes;
        Outcome reason;
    };
    Bytes twelveBit = jpeg, huge = jpeg, cut = jpeg, noFrame = jpeg;
    twelveBit[sof] = 12;  // GDI+ reads 8-bit samples only
    huge[sof + 1] = huge[sof + 3] = 0xEA;  // 60000 x 60000: no frame can hold it
    huge[sof + 2] = huge[sof + 4] = 0x60;
    cut.resize(sof + 4);
    noFrame[sof - 3] = 0xC4;  // the frame header marked as a table: no frame before the scan
    const Case cases[] = {{"12-bit samples", twelveBit, Outcome::Unsupported},
                          {"60000x60000", huge, Outcome::TooLarge},
                          {"no frame header", noFrame, Outcome::BadHeader},
                          {"cut inside the frame header", cut, Outcome::CutShort},
                          {"nothing after the signature", Bytes{0xFF, 0xD8, 0xFF}, Outcome::CutShort}};
    for (const Case& c : cases) {
        Bytes frame;
        EXPECT_EQ(fixtures::StderrOf([&] { frame = Decode(c.bytes); }), "") << c.name;
        EXPECT_TRUE(frame.empty()) << c.name;
        EXPECT_EQ(fixtures::OutcomeOf(imaging::DecodeJpeg, c.bytes), c.reason) << c.name;
    }
}

// A progressive file's last scan, repeated: libjpeg-turbo takes each repeat
// as more refinement, with a warning. Past 500 scans TurboJPEG gives up when
// told to, so that a crafted file of a few kilobytes cannot keep a load busy
// for minutes; below that the file shows.
TEST(JpegDamage, FilesOfTooManyScansAreRefused) {
    const Bytes jpeg = EncodeJpeg(Photo(16, 16), {Kind::Colour, true});
    size_t lastScan = 0;
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i;
    ASSERT_NE(lastScan, 0u);
    const Bytes scan(jpeg.begin() + std::ptrdiff_t(lastScan), jpeg.end() - 2);
    auto withRepeats = [&](int repeats) {
        Bytes file(jpeg.begin(), jpeg.end() - 2);
        for (int i = 0; i < repeats; ++i) file.insert(file.end(), scan.begin(), scan.end());
        file.insert(file.end(), {0xFF, 0xD9});
        return file;
    };
    EXPECT_FALSE(Decode(withRepeats(10)).empty());
    EXPECT_TRUE(Decode(withRepeats(600)).empty());
}

// The corpus's JPEG files: each coding loads at its size, the 12-bit file is
// refused, and the arithmetic-coded file holds the same coefficients as the
// Huffman-coded one made from the same picture.
TEST(JpegCorpus, CodingsLoadAndTwelveBitIsRefused) {
    const std::string corpus = fixtures::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "picture corpus not found (set FILECAMERA_CORPUS)";
    struct Case {
        const char* path;
        int width, height;
    };
    const Case cases[] = {
        {"jpeg/testorig.jpg", 227, 149},          {"jpeg/testimgint.jpg", 227, 149},
        {"jpeg/testimgari.jpg", 227, 149},        {"jpeg/monkey12.jpg", 0, 0},
        {"mixed/jpg/progressive/3.jpg", 650, 470}, {"mixed/jpg/progressive/cat.jpg", 320, 240},
        {"mixed/jpg/progressive/test.jpg", 32, 23}, {"mixed/jpg/exif-xmp-metadata.jpg", 5, 5},
        {"mixed/jpg/iptc.jpg", 64, 48},           {"mixed/jpg/portrait_2.jpg", 113, 150},
    };
    for (const Case& c : cases) {
        const Bytes file = fixtures::ReadFile(corpus + "/" + c.path);
        ASSERT_FALSE(file.empty()) << c.path;
        Picture picture;
        const imaging::Outcome outcome = imaging::DecodeJpeg({file.data(), file.size()}, picture);
        EXPECT_EQ(outcome, c.width != 0 ? imaging::Outcome::Decoded : imaging::Outcome::Unsupported) << c.path;
        // Orientation tags are not applied: portrait_2.jpg stays as stored.
        EXPECT_EQ(picture.width(), c.width) << c.path;
        EXPECT_EQ(picture.height(), c.height) << c.path;
    }
    EXPECT_EQ(Decode(fixtures::ReadFile(corpus + "/jpeg/testimgari.jpg")),
              Decode(fixtures::ReadFile(corpus + "/jpeg/testimgint.jpg")));
}

}  // namespace
