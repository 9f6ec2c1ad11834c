// The HEIF adapter on files written at test time by heif-enc, each frame held
// to heif-convert's output for the same file, composited over black the same
// way. heif-enc sets no rotation, mirror or crop and writes no grid of
// several tiles nor image sequences, so those files are put together here
// from the coded pictures of heif-enc's files.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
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

Outcome Decode(const Bytes& file, Picture& picture) { return imaging::DecodeHeif({file.data(), file.size()}, picture); }

Image HeifConvert(const Bytes& file, const std::string& name) {
    const std::string heic = fixtures::WriteTemp(name + ".heic", file), png = fixtures::TempPath(name + ".ref.png");
    return tools::Run("heif-convert '" + heic + "' '" + png + "'") ? tools::ReadPng(png) : Image(0, 0);
}

Bytes HeifEnc(const std::string& name, const std::string& png, const std::string& options = "") {
    const std::string out = fixtures::TempPath(name + ".heic");
    return tools::Output("heif-enc -q 60 " + options + " -o '" + out + "' '" + png + "'", out);
}

// --- boxes -------------------------------------------------------------------

using boxes::Box;
using boxes::Cat;
using boxes::FullBox;
using boxes::PutBe;

uint64_t GetBe(const Bytes& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b.at(at + i);
    return v;
}

struct Span {
    size_t start, end;  // of the payload
};
// The payload of the first box of `type` among those between from and to.
Span Find(const Bytes& b, size_t from, size_t to, const char* type) {
    while (from + 8 <= to) {
        const size_t size = GetBe(b, from, 4);
        if (std::equal(type, type + 4, b.begin() + long(from + 4))) return {from + 8, from + size};
        from += size;
    }
    throw std::runtime_error(std::string("no box ") + type);
}

// What heif-enc wrote for a picture of one coded image (sides multiples of
// 64): that image's property boxes (hvcC, ispe, ...) and its coded data.
struct Coded {
    std::vector<Bytes> properties;
    Bytes data;
};

Coded ReadCoded(const Bytes& file) {
    Coded coded;
    const Span meta = Find(file, 0, file.size(), "meta");
    const Span ipco = Find(file, Find(file, meta.start + 4, meta.end, "iprp").start, meta.end, "ipco");
    for (size_t at = ipco.start; at < ipco.end; at += GetBe(file, at, 4))
        coded.properties.emplace_back(file.begin() + long(at), file.begin() + long(at + GetBe(file, at, 4)));
    // iloc version 0 with 4-byte offsets and lengths, one item of one extent.
    const Span iloc = Find(file, meta.start + 4, meta.end, "iloc");
    if (file.at(iloc.start) != 0 || file.at(iloc.start + 4) != 0x44 || GetBe(file, iloc.start + 6, 2) != 1)
        throw std::runtime_error("heif-enc wrote an unexpected iloc");
    const int baseSize = file.at(iloc.start + 5) >> 4;
    const size_t base = GetBe(file, iloc.start + 12, baseSize), at = iloc.start + 12 + size_t(baseSize) + 2;
    const size_t offset = base + GetBe(file, at, 4), length = GetBe(file, at + 4, 4);
    coded.data.assign(file.begin() + long(offset), file.begin() + long(offset + length));
    return coded;
}

struct Item {
    uint16_t id;
    const char* type;
    Bytes data;
    std::vector<uint8_t> properties;  // 1-based indices into the file's properties
};

struct HeifFile {
    const char* brand = "heic";
    std::vector<Bytes> properties;
    std::vector<Item> items;  // the first is the primary
    std::vector<uint16_t> tiles;  // the grid's (the primary's) tiles, when it is a grid
    Bytes trailing;           // boxes after the data
};

Bytes Meta(const HeifFile& f, size_t dataStart) {
    Bytes infe, iloc, ipma, ipco;
    PutBe(iloc, 0x4400, 2);
    PutBe(iloc, f.items.size(), 2);
    PutBe(ipma, f.items.size(), 4);
    for (const Item& item : f.items) {
        Bytes entry;
        PutBe(entry, item.id, 2);
        PutBe(entry, 0, 2);
        entry.insert(entry.end(), item.type, item.type + 4);
        entry.push_back(0);
        // Tiles are hidden: no reader shows them as pictures of their own.
        const bool tile = std::find(f.tiles.begin(), f.tiles.end(), item.id) != f.tiles.end();
        infe = Cat({infe, FullBox("infe", 2, tile ? 1 : 0, entry)});
        PutBe(iloc, item.id, 2);
        PutBe(iloc, 0, 2);
        PutBe(iloc, 1, 2);
        PutBe(iloc, dataStart, 4);
        PutBe(iloc, item.data.size(), 4);
        dataStart += item.data.size();
        PutBe(ipma, item.id, 2);
        ipma.push_back(uint8_t(item.properties.size()));
        for (uint8_t p : item.properties) ipma.push_back(0x80 | p);
    }
    for (const Bytes& p : f.properties) ipco = Cat({ipco, p});
    Bytes hdlr(4, 0), pitm, iinfCount, iref;
    hdlr.insert(hdlr.end(), {'p', 'i', 'c', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    PutBe(pitm, f.items[0].id, 2);
    PutBe(iinfCount, f.items.size(), 2);
    if (!f.tiles.empty()) {
        Bytes dimg;
        PutBe(dimg, f.items[0].id, 2);
        PutBe(dimg, f.tiles.size(), 2);
        for (uint16_t t : f.tiles) PutBe(dimg, t, 2);
        iref = FullBox("iref", 0, 0, Box("dimg", dimg));
    }
    return FullBox("meta", 0, 0,
                   Cat({FullBox("hdlr", 0, 0, hdlr), FullBox("pitm", 0, 0, pitm),
                        FullBox("iinf", 0, 0, Cat({iinfCount, infe})), iref, FullBox("iloc", 0, 0, iloc),
                        Box("iprp", Cat({Box("ipco", ipco), FullBox("ipma", 0, 0, ipma)}))}));
}

Bytes Write(const HeifFile& f) {
    Bytes ftyp = {};
    ftyp.insert(ftyp.end(), f.brand, f.brand + 4);
    PutBe(ftyp, 0, 4);
    for (const char* b : {"mif1", "heic", f.brand}) ftyp.insert(ftyp.end(), b, b + 4);
    ftyp = Box("ftyp", ftyp);
    Bytes data;
    for (const Item& item : f.items) data = Cat({data, item.data});
    const size_t metaSize = Meta(f, 0).size();
    return Cat({ftyp, Meta(f, ftyp.size() + metaSize + 8), Box("mdat", data), f.trailing});
}

// heif-enc's picture of one coded image, as a file of this writer's with
// extra properties (irot, imir, clap) after heif-enc's own.
Bytes WithProperties(const Coded& coded, const std::vector<Bytes>& extra, const char* brand = "heic") {
    HeifFile f;
    f.brand = brand;
    f.properties = coded.properties;
    Item item{1, "hvc1", coded.data, {}};
    for (size_t i = 1; i <= coded.properties.size(); ++i) item.properties.push_back(uint8_t(i));
    for (const Bytes& p : extra) {
        f.properties.push_back(p);
        item.properties.push_back(uint8_t(f.properties.size()));
    }
    f.items.push_back(item);
    return Write(f);
}

Bytes Irot(uint8_t angle) { return Box("irot", {angle}); }
Bytes Imir(uint8_t axis) { return Box("imir", {axis}); }
// A clean aperture of width x height whose centre lies (dx, dy) from the
// picture's, in whole pixels.
Bytes Clap(int32_t width, int32_t height, int32_t dx, int32_t dy) {
    Bytes b;
    for (int32_t v : {width, 1, height, 1, dx, 1, dy, 1}) PutBe(b, uint32_t(v), 4);
    return Box("clap", b);
}

Coded Base() {
    const Bytes file = HeifEnc("base", tools::WritePng("base.png", fixtures::Pattern(128, 64)));
    return ReadCoded(file);
}

// --- tests -------------------------------------------------------------------

struct Variant {
    const char* name;
    bool alpha;
    int bits;
    int width, height;
    const char* colour = "";  // x265's options for the stream's colour description
};

class HeifVariant : public testing::TestWithParam<Variant> {};

TEST_P(HeifVariant, GivesHeifConvertsPicture) {
    const Variant& v = GetParam();
    const std::string name = v.name;
    const Image source = v.alpha ? fixtures::Translucent(v.width, v.height) : fixtures::Pattern(v.width, v.height);
    const std::string png = v.bits == 8 ? tools::WritePng(name + ".png", source) : tools::WritePng16(name + ".png", source, 0x5A);
    const Bytes file = HeifEnc(name, png, (v.bits == 8 ? "" : "-b " + std::to_string(v.bits) + " ") + v.colour);
    ASSERT_FALSE(file.empty()) << "heif-enc failed";
    Picture picture;
    ASSERT_EQ(Decode(file, picture), Outcome::Decoded);
    EXPECT_EQ(picture.layout(), v.alpha ? imaging::Layout::Bgra32 : imaging::Layout::Bgr24);
    EXPECT_LE(fixtures::FrameDifference(picture, HeifConvert(file, name)), 1);
}

// Sides that are not multiples of 64 make heif-enc write a grid of one tile
// cut to the picture's size. heif-enc writes no colour property: the range
// and matrix live in the HEVC stream alone.
INSTANTIATE_TEST_SUITE_P(HeifEnc, HeifVariant,
                         testing::Values(Variant{"opaque", false, 8, 64, 64}, Variant{"odd_size", false, 8, 37, 29},
                                         Variant{"alpha", true, 8, 64, 64}, Variant{"bits10", false, 10, 64, 64},
                                         Variant{"bits12", false, 12, 64, 64},
                                         Variant{"bits10_alpha", true, 10, 37, 29},
                                         Variant{"limited_range", false, 8, 64, 64, "-p x265:range=limited"},
                                         Variant{"limited_range_bt709", false, 10, 37, 29,
                                                 "-p x265:range=limited -p x265:colormatrix=bt709"},
                                         Variant{"bt709_full", true, 8, 64, 64, "-p x265:colormatrix=bt709"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Transformed {
    const char* name;
    std::vector<Bytes> properties;
    int width, height;  // of the picture they make of a 128 x 64 one
};

TEST(HeifTransformations, AppliedAsHeifConvertAppliesThem) {
    const Coded base = Base();
    const Bytes plainFile = WithProperties(base, {});
    Picture plain;
    ASSERT_EQ(Decode(plainFile, plain), Outcome::Decoded);
    const Bytes plainFrame = fixtures::DrawnFrame(plain);
    const std::vector<Transformed> cases = {
        {"rotated", {Irot(1)}, 64, 128},
        {"rotated_half", {Irot(2)}, 128, 64},
        {"rotated_three", {Irot(3)}, 64, 128},
        {"mirrored_0", {Imir(0)}, 128, 64},
        {"mirrored_1", {Imir(1)}, 128, 64},
        {"cropped", {Clap(90, 40, -7, 5)}, 90, 40},
        {"cropped_rotated_mirrored", {Clap(91, 41, 6, -3), Irot(3), Imir(1)}, 41, 91},
    };
    for (const Transformed& t : cases) {
        const Bytes file = WithProperties(base, t.properties);
        Picture picture;
        ASSERT_EQ(Decode(file, picture), Outcome::Decoded) << t.name;
        EXPECT_EQ(picture.width(), t.width) << t.name;
        EXPECT_EQ(picture.height(), t.height) << t.name;
        EXPECT_NE(fixtures::DrawnFrame(picture), plainFrame) << t.name << ": nothing was transformed";
        EXPECT_LE(fixtures::FrameDifference(picture, HeifConvert(file, t.name)), 1) << t.name;
    }
}

// Four tiles of 64 x 64, the grid's picture cut to 120 x 100 of their 128 x 128.
TEST(HeifGrid, GivesTheWholePicture) {
    const Image whole = fixtures::Pattern(128, 128);
    HeifFile f;
    f.items.push_back({1, "grid", {0, 0, 1, 1, 0, 120, 0, 100}, {}});
    for (uint16_t tile = 0; tile < 4; ++tile) {
        Image part(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) part.at(x, y) = whole.at(x + 64 * (tile % 2), y + 64 * (tile / 2));
        const std::string name = "tile" + std::to_string(tile);
        const Coded coded = ReadCoded(HeifEnc(name, tools::WritePng(name + ".png", part)));
        Item item{uint16_t(2 + tile), "hvc1", coded.data, {}};
        for (const Bytes& p : coded.properties) {
            f.properties.push_back(p);
            item.properties.push_back(uint8_t(f.properties.size()));
        }
        f.items.push_back(item);
        f.tiles.push_back(item.id);
    }
    Bytes ispe(4, 0);
    PutBe(ispe, 120, 4);
    PutBe(ispe, 100, 4);
    f.properties.push_back(Box("ispe", ispe));
    f.items[0].properties.push_back(uint8_t(f.properties.size()));
    const Bytes file = Write(f);
    Picture picture;
    ASSERT_EQ(Decode(file, picture), Outcome::Decoded);
    EXPECT_EQ(picture.width(), 120);
    EXPECT_EQ(picture.height(), 100);
    EXPECT_LE(fixtures::FrameDifference(picture, HeifConvert(file, "grid")), 1);
}

// A file of an image sequence, its brand saying so, with a track after the
// data, gives the still picture its primary item holds.
TEST(HeifSequence, GivesThePrimaryPicture) {
    const Coded base = Base();
    HeifFile f;
    const Bytes still = WithProperties(base, {});
    Bytes mvhd(96, 0);
    const Bytes sequence = Cat({WithProperties(base, {}, "msf1"), Box("moov", FullBox("mvhd", 0, 0, mvhd))});
    Picture picture, reference;
    ASSERT_EQ(Decode(sequence, picture), Outcome::Decoded);
    ASSERT_EQ(Decode(still, reference), Outcome::Decoded);
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::DrawnFrame(reference));
    EXPECT_TRUE(imaging::SniffHeif({sequence.data(), sequence.size()}));
}

TEST(HeifDamage, CutOrBrokenFilesAreRefused) {
    const Coded base = Base();
    const Bytes file = WithProperties(base, {});
    for (size_t keep : {size_t(20), size_t(100), file.size() / 2, file.size() - 1}) {
        Picture picture;
        EXPECT_NE(Decode(Bytes(file.begin(), file.begin() + long(keep)), picture), Outcome::Decoded) << keep << " bytes";
        EXPECT_TRUE(picture.empty());
    }
    // A grid naming a tile that does not exist.
    HeifFile f;
    f.properties = base.properties;
    f.items.push_back({1, "grid", {0, 0, 0, 1, 0, 128, 0, 64}, {2}});
    f.items.push_back({2, "hvc1", base.data, {1, 2}});
    f.tiles = {2, 9};
    Picture picture;
    EXPECT_NE(Decode(Write(f), picture), Outcome::Decoded);
    EXPECT_TRUE(picture.empty());
}

// A size property far smaller than the coded picture: its decoder would
// allocate the coded size, which no check has seen.
TEST(HeifDamage, CodedPicturesFarLargerThanTheirItemsAreRefused) {
    Coded base = Base();  // 128 x 64
    for (Bytes& p : base.properties)
        if (std::string(p.begin() + 4, p.begin() + 8) == "ispe") {
            p.resize(12);
            PutBe(p, 8, 4);
            PutBe(p, 8, 4);
        }
    Picture picture;
    EXPECT_EQ(Decode(WithProperties(base, {}), picture), Outcome::BadHeader);
    EXPECT_TRUE(picture.empty());
}

// A grid's header claiming more than its tiles' coded pictures cover, where
// libheif would fill the whole claimed picture from one small tile.
TEST(HeifDamage, GridsLargerThanTheirTilesAreRefused) {
    const Coded base = Base();  // 128 x 64
    auto grid = [&](uint16_t width, uint16_t height, uint8_t columns, int tiles) {
        HeifFile f;
        f.properties = base.properties;
        Bytes ispe(4, 0);
        PutBe(ispe, width, 4);
        PutBe(ispe, height, 4);
        f.properties.push_back(Box("ispe", ispe));
        f.items.push_back({1, "grid", {0, 0, 0, uint8_t(columns - 1), uint8_t(width >> 8), uint8_t(width),
                                       uint8_t(height >> 8), uint8_t(height)}, {uint8_t(f.properties.size())}});
        for (int t = 0; t < tiles; ++t) {
            f.items.push_back({uint16_t(2 + t), "hvc1", base.data, {1, 2}});
            f.tiles.push_back(uint16_t(2 + t));
        }
        return Write(f);
    };
    Picture picture;
    EXPECT_EQ(Decode(grid(250, 60, 2, 2), picture), Outcome::Decoded);
    EXPECT_EQ(picture.width(), 250);
    for (const auto& [w, h, columns, tiles] : {std::tuple{20000, 20000, 1, 1}, {257, 64, 2, 2}, {256, 65, 2, 2},
                                               {200, 64, 2, 1}}) {
        Picture refused;
        EXPECT_EQ(Decode(grid(uint16_t(w), uint16_t(h), uint8_t(columns), tiles), refused), Outcome::CutShort)
            << w << " x " << h << " from " << tiles << " tiles";
        EXPECT_TRUE(refused.empty());
    }
}

// Damaged coded data: libde265 leaves the parts of a picture no slice
// reached as its buffers held them. Each damaged file is decoded with the
// heap's fresh and freed memory filled three ways (glibc's perturbation);
// its picture, when it gives one, must not depend on what the heap held.
// Without the in-loop offset filter, libde265 decodes into the buffers the
// decoder allocates; with it, into its own (see heif_hevc.cpp).
TEST(HeifDamage, PicturesOfDamagedDataDoNotDependOnTheHeap) {
    const Bytes good = HeifEnc("damage", tools::WritePng("damage.png", fixtures::Pattern(128, 128)), "-p x265:sao=0");
    ASSERT_FALSE(good.empty());
    const Span mdat = Find(good, 0, good.size(), "mdat");
    std::mt19937 random(17);
    int decoded = 0, refused = 0;
    for (int mutant = 0; mutant < 300; ++mutant) {
        Bytes file = good;
        // A few bytes changed past the first NAL unit's length and header.
        for (int n = 0; n < 1 + mutant % 4; ++n)
            file[mdat.start + 6 + random() % (mdat.end - mdat.start - 6)] = uint8_t(random());
        Bytes first;
        Outcome firstOutcome = Outcome::Decoded;
        for (const int fill : {0x00, 0x5A, 0xE3}) {
            mallopt(M_PERTURB, fill);
            Picture picture;
            const Outcome outcome = Decode(file, picture);
            mallopt(M_PERTURB, 0);
            const Bytes frame = picture.empty() ? Bytes() : fixtures::DrawnFrame(picture);
            if (fill == 0) {
                firstOutcome = outcome, first = frame;
                (outcome == Outcome::Decoded ? decoded : refused)++;
            }
            ASSERT_EQ(outcome, firstOutcome) << "mutant " << mutant << ", heap filled with " << fill;
            ASSERT_TRUE(frame == first) << "mutant " << mutant << ": the frame changes with the heap";
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(decoded, 0);
}

// A derived picture of the 128 x 64 tile named `cells` times: a grid of
// `columns` columns, or an overlay of width x height with the tile at each
// place.
Bytes Derived(const Coded& tile, const char* type, const Bytes& header, uint32_t width, uint32_t height, int cells) {
    HeifFile f;
    f.properties = tile.properties;
    Bytes ispe(4, 0);
    PutBe(ispe, width, 4);
    PutBe(ispe, height, 4);
    f.properties.push_back(Box("ispe", ispe));
    f.items.push_back({1, type, header, {uint8_t(f.properties.size())}});
    f.items.push_back({2, "hvc1", tile.data, {1, 2}});
    f.tiles.assign(size_t(cells), 2);
    return Write(f);
}

Bytes GridOf(const Coded& tile, uint8_t columns, uint8_t rows) {
    const uint32_t width = 128u * columns, height = 64u * rows;
    return Derived(tile, "grid",
                   {0, 0, uint8_t(rows - 1), uint8_t(columns - 1), uint8_t(width >> 8), uint8_t(width),
                    uint8_t(height >> 8), uint8_t(height)},
                   width, height, columns * rows);
}

Bytes OverlayOf(const Coded& tile, uint16_t width, uint16_t height) {
    Bytes header = {0, 0};
    PutBe(header, 0xFFFF, 8);
    PutBe(header, width, 2);
    PutBe(header, height, 2);
    PutBe(header, 0, 4);  // the tile at 0, 0
    return Derived(tile, "iovl", header, width, height, 1);
}

// Pictures whose cells or inputs cost far more than the file holds: refused
// before libheif allocates and fills them.
TEST(HeifDamage, DerivedPicturesAreCountedByWhatTheyDecode) {
    const Coded base = Base();  // 128 x 64
    Picture plain;
    ASSERT_EQ(Decode(WithProperties(base, {}), plain), Outcome::Decoded);
    Picture grid, overlay;
    ASSERT_EQ(Decode(GridOf(base, 2, 2), grid), Outcome::Decoded);
    EXPECT_EQ(grid.width(), 256);
    ASSERT_EQ(Decode(OverlayOf(base, 128, 64), overlay), Outcome::Decoded);
    EXPECT_EQ(fixtures::DrawnFrame(overlay), fixtures::DrawnFrame(plain));
    const std::vector<std::pair<const char*, Bytes>> claims = {
        {"a grid of 4096 cells of one tile", GridOf(base, 64, 64)},
        {"an overlay of 26000 x 26000 over one tile", OverlayOf(base, 26000, 26000)},
    };
    for (const auto& [name, file] : claims) {
        Picture picture;
        EXPECT_EQ(Decode(file, picture), Outcome::CutShort) << name;
        EXPECT_TRUE(picture.empty()) << name;
    }
}

// A predictively coded item needs the item it refers to, which libheif
// does not apply: its residual alone is no picture.
TEST(HeifDamage, ItemsNeedingWhatNothingHereDoesAreRefused) {
    const Bytes rref = FullBox("rref", 0, 0, {1, 'p', 'r', 'e', 'd'});
    Picture picture;
    EXPECT_EQ(Decode(WithProperties(Base(), {rref}), picture), Outcome::Unsupported);
    EXPECT_TRUE(picture.empty());
}

}  // namespace
