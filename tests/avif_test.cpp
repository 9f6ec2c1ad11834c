// The AVIF adapter on files written at test time by avifenc, each frame held
// to the decoder's own output composited over black the same way: avifdec's
// for plain files, heif-convert's for files with transformations, which
// avifdec does not apply (those are encoded without chroma subsampling,
// where the two decoders' conversions agree).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "boxes.h"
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

uint64_t GetBe(const Bytes& b, size_t at, unsigned bytes) {
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = v << 8 | b.at(at + i);
    return v;
}

// The file with every extent of its items cut in two, as muxers that
// interleave items write them. avifenc writes ftyp, meta, mdat: the iloc box
// grows, so meta grows and every offset into mdat moves with it.
Bytes SplitExtents(const Bytes& file) {
    const size_t meta = GetBe(file, 0, 4);  // after ftyp
    size_t iloc = meta + 12;
    while (std::string(file.begin() + long(iloc + 4), file.begin() + long(iloc + 8)) != "iloc")
        iloc += GetBe(file, iloc, 4);
    const unsigned version = file.at(iloc + 8), offsetSize = file.at(iloc + 12) >> 4,
                   lengthSize = file.at(iloc + 12) & 15, baseSize = file.at(iloc + 13) >> 4,
                   indexSize = version >= 1 ? file.at(iloc + 13) & 15 : 0;
    if (version > 1 || baseSize != 0 || indexSize != 0 || offsetSize != 4 || lengthSize != 4)
        throw std::runtime_error("avifenc wrote an unexpected iloc");
    const size_t items = GetBe(file, iloc + 14, 2);
    Bytes body(file.begin() + long(iloc + 8), file.begin() + long(iloc + 16));
    struct Entry {
        Bytes head;
        std::vector<std::pair<uint64_t, uint64_t>> extents;
    };
    std::vector<Entry> entries;
    size_t at = iloc + 16;
    for (size_t i = 0; i < items; ++i) {
        Entry e;
        const size_t head = version == 1 ? 4 : 2;
        e.head.assign(file.begin() + long(at), file.begin() + long(at + head + 2));
        at += head + 2;
        const size_t count = GetBe(file, at, 2);
        at += 2;
        for (size_t x = 0; x < count; ++x, at += 8) {
            const uint64_t offset = GetBe(file, at, 4), length = GetBe(file, at + 4, 4);
            e.extents.push_back({offset, length / 2});
            e.extents.push_back({offset + length / 2, length - length / 2});
        }
        entries.push_back(e);
    }
    size_t grown = 0;
    for (const Entry& e : entries) grown += e.extents.size() * 4;  // twice the extents, 8 bytes each
    for (const Entry& e : entries) {
        body.insert(body.end(), e.head.begin(), e.head.end());
        boxes::PutBe(body, e.extents.size(), 2);
        for (const auto& [offset, length] : e.extents) {
            const bool inIdat = version == 1 && (e.head[3] & 15) == 1;
            boxes::PutBe(body, offset + (inIdat ? 0 : grown), 4);
            boxes::PutBe(body, length, 4);
        }
    }
    Bytes out(file.begin(), file.begin() + long(iloc));
    const Bytes box = boxes::Box("iloc", body);
    out.insert(out.end(), box.begin(), box.end());
    out.insert(out.end(), file.begin() + long(at), file.end());
    const size_t metaSize = GetBe(file, meta, 4) + grown;
    for (int i = 0; i < 4; ++i) out[meta + i] = uint8_t(metaSize >> (24 - 8 * i));
    return out;
}

// Items stored in several extents decode as the same items in one.
TEST(AvifExtents, ItemsInSeveralExtentsDecode) {
    for (const char* options : {"-y 420", "-y 420 -g 2x2"}) {
        const std::string out = fixtures::TempPath("extents.avif");
        const Bytes file = tools::Output("avifenc -s 10 " + std::string(options) + " '" +
                                             tools::WritePng("extents.png", fixtures::Translucent(128, 128)) + "' '" +
                                             out + "'", out);
        ASSERT_FALSE(file.empty());
        Picture whole, split;
        ASSERT_EQ(Decode(file, whole), Outcome::Decoded) << options;
        ASSERT_EQ(Decode(SplitExtents(file), split), Outcome::Decoded) << options;
        EXPECT_EQ(fixtures::DrawnFrame(split), fixtures::DrawnFrame(whole)) << options;
    }
}

}  // namespace
