// The checks of what a HEIF or AVIF file's items claim, on files put
// together here: AV1 items whose sequence headers give their coded sizes,
// stored in the file, in the idat box or in other items' data, in one
// extent or several, alone or as the cells of grids and overlays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boxes.h"
#include "heif_items.h"

using boxes::Box;
using boxes::Cat;
using boxes::FullBox;
using boxes::PutBe;
using fixtures::Bytes;
using imaging::Outcome;

namespace {

class BitWriter {
public:
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            bytes_.back() |= uint8_t((value >> i & 1) << (7 - used_ % 8));
            ++used_;
        }
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    int used_ = 0;
};

// An AV1 sequence header OBU whose largest frame is width x height, with
// one operating point or, layered, two.
Bytes SequenceHeader(uint32_t width, uint32_t height, bool layered = false) {
    BitWriter b;
    b.Put(0, 3);  // seq_profile
    b.Put(1, 1);  // still_picture
    b.Put(layered ? 0 : 1, 1);  // reduced_still_picture_header
    if (layered) {
        b.Put(0, 1);  // timing_info_present_flag
        b.Put(0, 1);  // initial_display_delay_present_flag
        b.Put(1, 5);  // operating_points_cnt_minus_1
        for (uint32_t idc : {0x103u, 0x101u}) {
            b.Put(idc, 12);
            b.Put(0, 5);  // seq_level_idx
        }
    } else {
        b.Put(0, 5);  // seq_level_idx
    }
    b.Put(15, 4), b.Put(15, 4);  // 16-bit frame_width_minus_1, frame_height_minus_1
    b.Put(width - 1, 16), b.Put(height - 1, 16);
    Bytes obu = {0x0A, uint8_t(b.bytes().size())};  // a sequence header with its size
    obu.insert(obu.end(), b.bytes().begin(), b.bytes().end());
    return Cat({obu, Bytes(20, 0x55)});  // and what stands for the frame's OBUs
}

Bytes Ispe(uint32_t width, uint32_t height) {
    Bytes body;
    PutBe(body, width, 4);
    PutBe(body, height, 4);
    return FullBox("ispe", 0, 0, body);
}

Bytes GridHeader(uint8_t rows, uint8_t columns, uint32_t width, uint32_t height) {
    Bytes body = {0, 0, uint8_t(rows - 1), uint8_t(columns - 1)};
    PutBe(body, width, 2);
    PutBe(body, height, 2);
    return body;
}

Bytes OverlayHeader(uint32_t width, uint32_t height, const std::vector<std::pair<int16_t, int16_t>>& at) {
    Bytes body = {0, 0};
    PutBe(body, 0xFFFF, 8);  // the fill colour
    PutBe(body, width, 2);
    PutBe(body, height, 2);
    for (const auto& [x, y] : at) PutBe(body, uint16_t(x), 2), PutBe(body, uint16_t(y), 2);
    return body;
}

// An extent: for construction method 0 or 1 its bytes (in mdat or idat),
// for method 2 a part of another item's data.
struct Extent {
    Bytes bytes;
    uint32_t index = 0, offset = 0, length = 0;  // method 2: the 1-based iloc reference
};

struct Item {
    uint32_t id;
    const char* type;
    std::vector<unsigned> properties;  // 1-based; | 0x80 when essential
    std::vector<Extent> extents;
    uint16_t method = 0;
};

struct Reference {
    const char* type;
    uint32_t from;
    std::vector<uint32_t> to;
};

struct File {
    uint32_t primary = 1;  // 0: no pitm box
    std::vector<Bytes> properties;
    std::vector<Item> items;
    std::vector<Reference> references;
};

Bytes Meta(const File& f, size_t mdatStart) {
    Bytes infe, iloc, ipma, ipco, idat, iref, mdat;
    PutBe(iloc, 0x4404, 2);  // 4-byte offsets and lengths, no base offset, 4-byte indices
    PutBe(iloc, f.items.size(), 2);
    PutBe(ipma, f.items.size(), 4);
    for (const Item& item : f.items) {
        Bytes entry;
        PutBe(entry, item.id, 2);
        PutBe(entry, 0, 2);
        entry.insert(entry.end(), item.type, item.type + 4);
        entry.push_back(0);
        infe = Cat({infe, FullBox("infe", 2, 0, entry)});
        PutBe(iloc, item.id, 2);
        PutBe(iloc, item.method, 2);
        PutBe(iloc, 0, 2);
        PutBe(iloc, item.extents.size(), 2);
        for (const Extent& x : item.extents) {
            Bytes& store = item.method == 1 ? idat : mdat;
            PutBe(iloc, item.method == 2 ? x.index : 0, 4);
            PutBe(iloc, item.method == 2 ? x.offset : (item.method == 1 ? 0 : mdatStart) + store.size(), 4);
            PutBe(iloc, item.method == 2 ? x.length : x.bytes.size(), 4);
            store.insert(store.end(), x.bytes.begin(), x.bytes.end());
        }
        PutBe(ipma, item.id, 2);
        ipma.push_back(uint8_t(item.properties.size()));
        for (unsigned p : item.properties) ipma.push_back(uint8_t(p));
    }
    for (const Bytes& p : f.properties) ipco = Cat({ipco, p});
    for (const Reference& r : f.references) {
        Bytes body;
        PutBe(body, r.from, 2);
        PutBe(body, r.to.size(), 2);
        for (uint32_t t : r.to) PutBe(body, t, 2);
        iref = Cat({iref, Box(r.type, body)});
    }
    Bytes hdlr(4, 0), pitm, count;
    hdlr.insert(hdlr.end(), {'p', 'i', 'c', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    PutBe(pitm, f.primary, 2);
    PutBe(count, f.items.size(), 2);
    return Cat({FullBox("meta", 0, 0,
                        Cat({FullBox("hdlr", 0, 0, hdlr), f.primary ? FullBox("pitm", 0, 0, pitm) : Bytes(),
                             FullBox("iinf", 0, 0, Cat({count, infe})),
                             iref.empty() ? Bytes() : FullBox("iref", 0, 0, iref), FullBox("iloc", 1, 0, iloc),
                             idat.empty() ? Bytes() : Box("idat", idat),
                             Box("iprp", Cat({Box("ipco", ipco), FullBox("ipma", 0, 0, ipma)}))})),
                Box("mdat", mdat)});
}

Bytes Write(const File& f) {
    const Bytes ftyp = Box("ftyp", {'a', 'v', 'i', 'f', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'a', 'v', 'i', 'f'});
    const Bytes meta = Meta(f, 0);
    const size_t mdatSize = 8 + [&] {
        size_t n = 0;
        for (const Item& item : f.items)
            if (item.method != 1 && item.method != 2)
                for (const Extent& x : item.extents) n += x.bytes.size();
        return n;
    }();
    return Cat({ftyp, Meta(f, ftyp.size() + meta.size() - mdatSize + 8)});
}

Outcome Check(const File& f) {
    const Bytes file = Write(f);
    return imaging::CheckItemSizes({file.data(), file.size()});
}

// Bytes split into extents of at most `size` bytes.
std::vector<Extent> Split(const Bytes& bytes, size_t size) {
    std::vector<Extent> extents;
    for (size_t at = 0; at < bytes.size(); at += size)
        extents.push_back({Bytes(bytes.begin() + long(at), bytes.begin() + long(std::min(bytes.size(), at + size)))});
    return extents;
}

// One AV1 picture of its coded size, its size property claiming width x height.
File Picture(uint32_t width, uint32_t height, const std::vector<Extent>& extents, uint16_t method = 0) {
    File f;
    f.properties = {Ispe(width, height)};
    f.items = {{1, "av01", {1}, extents, method}};
    return f;
}

struct Case {
    const char* name;
    File file;
    Outcome expected;
};

void Expect(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(Check(c.file), c.expected) << c.name;
}

TEST(HeifItems, ItemDataIsReadFromEveryExtentAndConstructionMethod) {
    const Bytes stream = SequenceHeader(640, 480);
    File fromItems = Picture(640, 480, {{{}, 1, 0, 3}, {{}, 1, 3, uint32_t(stream.size() - 3)}}, 2);
    fromItems.items.push_back({2, "mime", {}, {{stream}}});
    fromItems.references = {{"iloc", 1, {2}}};
    File pastItsSource = fromItems;
    pastItsSource.items[0].extents[1].length += 1;
    File noSuchSource = fromItems;
    noSuchSource.items[0].extents[1].index = 2;
    File cycle = Picture(640, 480, {{{}, 1, 0, 0}}, 2);
    cycle.items.push_back({2, "mime", {}, {{{}, 1, 0, 0}}, 2});
    cycle.references = {{"iloc", 1, {2}}, {"iloc", 2, {1}}};
    // Items of 64 extents, each the whole of the next item: without a
    // bound, 64^4 times the last one, a terabyte.
    File fanOut = Picture(640, 480, std::vector<Extent>(64, {{}, 1, 0, 0}), 2);
    for (uint32_t id = 2; id <= 4; ++id) {
        fanOut.items.push_back({id, "mime", {}, std::vector<Extent>(64, {{}, 1, 0, 0}), 2});
        fanOut.references.push_back({"iloc", id - 1, {id}});
    }
    fanOut.items.push_back({5, "mime", {}, {{stream}, {Bytes(65536, 0)}}});
    fanOut.references.push_back({"iloc", 4, {5}});
    Bytes cutObu = stream, shortObu = stream;
    cutObu[1] = 200;  // the sequence header's size, past the data
    shortObu[1] = 3;  // ending before the sizes
    File cutIspe = Picture(640, 480, {{stream}});
    cutIspe.properties[0] = FullBox("ispe", 0, 0, {0, 0, 2, 0x80});
    File twice = Picture(640, 480, {{stream}});
    twice.items.push_back({1, "av01", {1}, {{stream}}});
    Expect({
        {"one extent", Picture(640, 480, {{stream}}), Outcome::Decoded},
        {"one extent, claiming more", Picture(641, 480, {{stream}}), Outcome::CutShort},
        {"extents of 2 bytes", Picture(640, 480, Split(stream, 2)), Outcome::Decoded},
        {"extents of 2 bytes, claiming more", Picture(640, 481, Split(stream, 2)), Outcome::CutShort},
        {"idat", Picture(640, 480, Split(stream, 5), 1), Outcome::Decoded},
        {"idat, claiming far less", Picture(320, 480, Split(stream, 5), 1), Outcome::BadHeader},
        {"another item's data", fromItems, Outcome::Decoded},
        {"past the end of another item's data", pastItsSource, Outcome::CutShort},
        {"a reference the item does not have", noSuchSource, Outcome::CutShort},
        {"items made of each other", cycle, Outcome::CutShort},
        {"items of many extents of each other", fanOut, Outcome::Decoded},
        {"a construction method past the three", Picture(640, 480, {{stream}}, 3), Outcome::CutShort},
        {"an OBU past the end of the data", Picture(640, 480, {{cutObu}}), Outcome::CutShort},
        {"a sequence header ending early", Picture(1, 1, {{shortObu}}), Outcome::CutShort},
        {"a size property cut short", cutIspe, Outcome::BadHeader},
        {"an item declared twice", twice, Outcome::BadHeader},
        {"a claim past the size limit", Picture(30000, 30000, {{stream}}), Outcome::TooLarge},
    });
    // One extent more than the iloc box holds.
    Bytes extra = Write(Picture(640, 480, {{stream}}));
    const size_t iloc = std::string(extra.begin(), extra.end()).find("iloc");
    extra.at(iloc + 4 + 4 + 2 + 2 + 2 + 2 + 2 + 1) = 2;  // after version, sizes, count, id, method, reference
    EXPECT_EQ(imaging::CheckItemSizes({extra.data(), extra.size()}), Outcome::CutShort) << "an iloc box cut short";
    const Bytes file = Cat({Write(Picture(640, 480, {{stream}})), Box("free", Bytes(8, 0))});
    EXPECT_EQ(imaging::CheckItemSizes({file.data(), file.size() - 1}), Outcome::CutShort) << "a box past the end";
    const Bytes shortMeta = Cat({Box("ftyp", {'a', 'v', 'i', 'f', 0, 0, 0, 0}), Box("meta", {0, 0})});
    EXPECT_EQ(imaging::CheckItemSizes({shortMeta.data(), shortMeta.size()}), Outcome::BadHeader) << "a meta box of 2 bytes";
}

// An HEVC item's size is its sequence parameter set's, whatever the set holds.
TEST(HeifItems, HevcSizesComeFromTheParameterSet) {
    auto hevc = [](const Bytes& sps) {
        Bytes hvcc(22, 0);
        hvcc.push_back(1);     // one array
        hvcc.push_back(33);    // of SPS NAL units
        PutBe(hvcc, 1, 2);
        PutBe(hvcc, sps.size(), 2);
        hvcc.insert(hvcc.end(), sps.begin(), sps.end());
        File f;
        f.properties = {Ispe(64, 64), Box("hvcC", hvcc)};
        f.items = {{1, "hvc1", {1, 2}, {{Bytes(10, 0)}}}};
        return f;
    };
    // No sub-layers, profile, tier and level, sps id 0, chroma 4:2:0, then
    // width and height, Exp-Golomb coded.
    BitWriter b;
    b.Put(0x4201, 16);  // NAL header
    b.Put(0, 4), b.Put(0, 3), b.Put(1, 1);
    for (int i = 0; i < 3; ++i) b.Put(0, 32);
    b.Put(1, 1);         // sps_seq_parameter_set_id 0
    b.Put(0b010, 3);     // chroma_format_idc 1
    b.Put(0, 6), b.Put(65, 7);  // 64: 6 zeros, then 1000001
    b.Put(0, 6), b.Put(65, 7);
    b.Put(0xFF, 8);
    Expect({
        {"64 x 64", hevc(b.bytes()), Outcome::Decoded},
        {"a set of zeros", hevc(Bytes(40, 0)), Outcome::CutShort},
    });
}

// Only what the primary picture is made of is decoded: a thumbnail or
// another grid nobody shows is not checked.
TEST(HeifItems, OnlyThePrimaryPicturesItemsAreChecked) {
    File thumbnail = Picture(640, 480, {{SequenceHeader(640, 480)}});
    thumbnail.properties.push_back(Ispe(20000, 20000));
    thumbnail.items.push_back({2, "av01", {2}, {{SequenceHeader(64, 64)}}});
    thumbnail.references = {{"thmb", 2, {1}}};
    File bigPrimary = thumbnail;
    bigPrimary.primary = 2;
    File otherGrid = thumbnail;
    otherGrid.items[1] = {2, "grid", {2}, {{GridHeader(1, 1, 20000, 20000)}}};
    otherGrid.items.push_back({3, "lhv1", {}, {{Bytes(40, 1)}}});
    otherGrid.references = {{"dimg", 2, {3}}};
    File alpha = thumbnail;
    alpha.references = {{"auxl", 2, {1}}};
    File noPrimary = thumbnail;
    noPrimary.primary = 0;
    File undeclared = thumbnail;
    undeclared.primary = 9;
    Expect({
        {"a thumbnail claiming more than its data", thumbnail, Outcome::Decoded},
        {"the same item as the primary", bigPrimary, Outcome::CutShort},
        {"a grid of layered tiles beside the primary", otherGrid, Outcome::Decoded},
        {"the primary's alpha", alpha, Outcome::CutShort},
        {"every item when none is the primary", noPrimary, Outcome::CutShort},
        {"a primary never declared", undeclared, Outcome::CutShort},
    });
}

// A grid of cells x cells, each naming a tile's data of 1024 x 1024.
File Grid(uint8_t cells, bool oneItem) {
    File f;
    const uint32_t side = 1024u * cells;
    f.properties = {Ispe(side, side), Ispe(1024, 1024)};
    f.items = {{1, "grid", {1}, {{GridHeader(cells, cells, side, side)}}}};
    Reference dimg{"dimg", 1, {}};
    const Bytes tile = SequenceHeader(1024, 1024);
    for (uint32_t n = 0; n < uint32_t(cells) * cells; ++n) {
        if (!oneItem || n == 0) f.items.push_back({2 + n, "av01", {2}, {{tile}}});
        dimg.to.push_back(oneItem ? 2 : 2 + n);
    }
    f.references = {dimg};
    return f;
}

// Cells that decode the same data again cost decoding what they cost the
// first time; the data does not pay for them.
TEST(HeifItems, GridsAreCountedByWhatTheirCellsDecode) {
    File sameData = Grid(26, false);  // 676 items made of one item's data
    for (Item& item : sameData.items)
        if (item.id >= 2) {
            item.extents = {{{}, 1, 0, 0}};
            item.method = 2;
            sameData.references.push_back({"iloc", item.id, {1000}});
        }
    sameData.items.push_back({1000, "mime", {}, {{SequenceHeader(1024, 1024)}}});
    File otherIspe = Grid(2, false);
    otherIspe.properties[0] = Ispe(2048, 2047);
    File twoSizes = Grid(2, false);
    twoSizes.items[4].extents = {{SequenceHeader(1100, 1100)}};
    twoSizes.properties.push_back(Ispe(1100, 1100));
    twoSizes.items[4].properties = {3};
    Expect({
        {"2 x 2 cells of one tile", Grid(2, true), Outcome::Decoded},
        {"4 x 4 cells of one tile", Grid(4, true), Outcome::Decoded},
        {"26 x 26 cells of one tile", Grid(26, true), Outcome::CutShort},
        {"26 x 26 cells of distinct tiles", Grid(26, false), Outcome::Decoded},
        {"26 x 26 tiles of one item's data", sameData, Outcome::CutShort},
        {"a size property unlike the grid's", otherIspe, Outcome::CutShort},
        {"tiles of two sizes", twoSizes, Outcome::CutShort},
    });
}

File Overlay(uint32_t width, uint32_t height, const std::vector<std::pair<int16_t, int16_t>>& at) {
    File f;
    f.properties = {Ispe(width, height), Ispe(64, 64)};
    f.items = {{1, "iovl", {1}, {{OverlayHeader(width, height, at)}}}};
    Reference dimg{"dimg", 1, {}};
    for (uint32_t n = 0; n < at.size(); ++n) {
        f.items.push_back({2 + n, "av01", {2}, {{SequenceHeader(64, 64)}}});
        dimg.to.push_back(2 + n);
    }
    f.references = {dimg};
    return f;
}

TEST(HeifItems, OverlaysAreSpannedByTheirInputs) {
    File repeated = Overlay(64, 64, std::vector<std::pair<int16_t, int16_t>>(4100, {0, 0}));
    repeated.references[0].to.assign(4100, 2);
    File noIspe = Overlay(30000, 30000, {{0, 0}});
    noIspe.items[0].properties.clear();
    Expect({
        {"one input", Overlay(64, 64, {{0, 0}}), Outcome::Decoded},
        {"two inputs side by side", Overlay(128, 64, {{0, 0}, {64, 0}}), Outcome::Decoded},
        {"inputs past the canvas", Overlay(100, 50, {{-10, -5}, {50, 0}}), Outcome::Decoded},
        {"one input in the middle", Overlay(128, 128, {{32, 32}}), Outcome::CutShort},
        {"a canvas past the inputs", Overlay(129, 64, {{0, 0}, {64, 0}}), Outcome::CutShort},
        {"a canvas of 26000 x 26000", Overlay(26000, 26000, {{0, 0}}), Outcome::CutShort},
        {"a canvas past the size limit", Overlay(30000, 30000, {{0, 0}}), Outcome::TooLarge},
        {"one input 4100 times", repeated, Outcome::CutShort},
        {"a canvas past the size limit, no size property", noIspe, Outcome::TooLarge},
    });
}

TEST(HeifItems, EssentialPropertiesNothingHereUnderstandsAreRefused) {
    auto with = [](const char* type, unsigned essential) {
        File f = Picture(640, 480, {{SequenceHeader(640, 480)}});
        f.properties.push_back(type == std::string("rref") ? FullBox("rref", 0, 0, {1, 'p', 'r', 'e', 'd'})
                                                           : Box(type, {0}));
        f.items[0].properties.push_back(2 | essential);
        return f;
    };
    Expect({
        {"an essential rref", with("rref", 0x80), Outcome::Unsupported},
        {"an essential rotation", with("irot", 0x80), Outcome::Decoded},
        {"an rref not marked essential", with("rref", 0), Outcome::Decoded},
    });
}

// A layered item's stream codes every layer; its size property gives the
// layer its operating point chooses, which may be far smaller.
TEST(HeifItems, LayeredItemsMayBeFarSmallerThanTheirStream) {
    File lsel = Picture(360, 182, {{SequenceHeader(1436, 730)}});
    lsel.properties.push_back(Box("lsel", {0, 1}));
    lsel.items[0].properties.push_back(2);
    Expect({
        {"operating points", Picture(360, 182, {{SequenceHeader(1436, 730, true)}}), Outcome::Decoded},
        {"a layer selected", lsel, Outcome::Decoded},
        {"one layer", Picture(360, 182, {{SequenceHeader(1436, 730)}}), Outcome::BadHeader},
        {"claiming more than its stream", Picture(1500, 730, {{SequenceHeader(1436, 730, true)}}),
         Outcome::CutShort},
    });
}

}  // namespace
