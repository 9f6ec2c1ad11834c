// The sizes a HEIF or AVIF file's items claim, checked against what their
// coded streams hold before any decoder runs. libheif allocates and fills a
// grid's whole picture from the grid's header, and libavif an image's whole
// planes from its ispe property, so a few hundred bytes claiming 20000 x
// 20000 over one small coded picture would cost gigabytes. A coded picture's
// size is taken from its stream (the HEVC sequence parameter set in the hvcC
// property, the AV1 sequence header in the item's data), which is what
// decoding it gives.
#include "heif_items.h"

#include "size_limit.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace imaging {

namespace {

struct Box {
    char type[5] = {};
    ByteSpan body;  // after the size and type
};

// The boxes within bytes, in order; false when one runs past the end.
bool ReadBoxes(ByteSpan bytes, std::vector<Box>& boxes) {
    ByteReader reader(bytes);
    while (reader.remaining() >= 8) {
        uint64_t size = reader.read_u32be();
        const uint8_t* type = reader.take(4);
        size_t header = 8;
        if (size == 1) {  // a 64-bit size follows
            size = uint64_t{reader.read_u32be()} << 32 | reader.read_u32be();
            header = 16;
        } else if (size == 0) {
            size = header + reader.remaining();  // to the end
        }
        if (size < header || size - header > reader.remaining()) return false;
        Box box;
        std::memcpy(box.type, type, 4);
        box.body = {reader.take(static_cast<size_t>(size - header)), static_cast<size_t>(size - header)};
        boxes.push_back(box);
    }
    return true;
}

const Box* Find(const std::vector<Box>& boxes, const char* type) {
    for (const Box& b : boxes)
        if (std::memcmp(b.type, type, 4) == 0) return &b;
    return nullptr;
}

uint64_t ReadSized(ByteReader& r, unsigned bytes) {
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = v << 8 | r.read_u8();
    return v;
}


struct Size {
    uint64_t width = 0, height = 0;
};

// Exp-Golomb and fixed-width fields of an HEVC parameter set whose emulation
// prevention bytes are already gone; reads past the end give zeros.
class Bits {
public:
    explicit Bits(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint32_t u(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i, ++pos_)
            v = v << 1 | (pos_ / 8 < bytes_.size() ? bytes_[pos_ / 8] >> (7 - pos_ % 8) & 1 : 0);
        return v;
    }
    uint64_t ue() {
        unsigned zeros = 0;
        while (u(1) == 0 && zeros < 32) ++zeros;
        return (uint64_t{1} << zeros) - 1 + u(zeros);
    }
    bool ok() const { return pos_ <= bytes_.size() * 8; }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

// pic_width_in_luma_samples and pic_height_in_luma_samples of an SPS NAL unit.
Size SpsSize(ByteSpan nal) {
    std::vector<uint8_t> rbsp;
    for (size_t i = 2, zeros = 0; i < nal.size; ++i) {  // past the two-byte NAL header
        if (zeros >= 2 && nal.data[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal.data[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal.data[i]);
    }
    Bits b(std::move(rbsp));
    b.u(4);
    const unsigned subLayers = b.u(3);
    b.u(1);
    b.u(96);  // general profile, tier and level
    bool profile[8] = {}, level[8] = {};
    for (unsigned i = 0; i < subLayers; ++i) profile[i] = b.u(1), level[i] = b.u(1);
    if (subLayers > 0) b.u(2 * (8 - subLayers));
    for (unsigned i = 0; i < subLayers; ++i) b.u((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
    b.ue();
    if (b.ue() == 3) b.u(1);  // chroma_format_idc 4:4:4 and separate_colour_plane_flag
    Size size;
    size.width = b.ue();
    size.height = b.ue();
    return b.ok() ? size : Size{};
}

// The coded size an hvcC property gives through its SPS; zero without one.
Size HvccSize(ByteSpan hvcc) {
    ByteReader r(hvcc);
    r.skip(22);
    const unsigned arrays = r.read_u8();
    for (unsigned a = 0; a < arrays && r.ok(); ++a) {
        const unsigned type = r.read_u8() & 0x3F;
        const unsigned count = r.read_u16be();
        for (unsigned n = 0; n < count && r.ok(); ++n) {
            const unsigned length = r.read_u16be();
            const uint8_t* nal = r.take(length);
            if (nal && type == 33) return SpsSize({nal, length});
        }
    }
    return {};
}

// The largest frame an AV1 sequence header allows, from the first sequence
// header OBU among an item's OBUs.
Size Av1Size(ByteSpan data) {
    ByteReader r(data);
    while (r.remaining() > 0) {
        const uint8_t header = r.read_u8();
        if (header & 4) r.skip(1);  // extension
        uint64_t size = r.remaining();
        if (header & 2) {  // a LEB128 size follows
            size = 0;
            for (unsigned i = 0, more = 1; i < 8 && more && r.ok(); ++i) {
                const uint8_t byte = r.read_u8();
                size |= uint64_t{byte & 0x7Fu} << (7 * i);
                more = byte & 0x80;
            }
        }
        if (!r.ok() || size > r.remaining()) return {};
        const uint8_t* obu = r.take(static_cast<size_t>(size));
        if ((header >> 3 & 15) != 1) continue;
        Bits b(std::vector<uint8_t>(obu, obu + size));
        b.u(4);  // seq_profile, still_picture
        if (b.u(1)) {  // reduced_still_picture_header
            b.u(5);
        } else {
            unsigned delayBits = 0;
            bool decoderModel = false;
            if (b.u(1)) {  // timing_info
                b.u(64);
                if (b.u(1)) {  // equal_picture_interval: num_ticks_per_picture_minus_1 as uvlc
                    unsigned zeros = 0;
                    while (b.u(1) == 0 && zeros < 32) ++zeros;
                    b.u(zeros);
                }
                if ((decoderModel = b.u(1))) {
                    delayBits = b.u(5) + 1;
                    b.u(32 + 5 + 5);
                }
            }
            const bool displayDelay = b.u(1);
            const unsigned points = b.u(5) + 1;
            for (unsigned i = 0; i < points; ++i) {
                b.u(12);
                if (b.u(5) > 7) b.u(1);
                if (decoderModel && b.u(1)) b.u(2 * delayBits + 1);
                if (displayDelay && b.u(1)) b.u(4);
            }
        }
        const unsigned widthBits = b.u(4) + 1, heightBits = b.u(4) + 1;
        Size s;
        s.width = uint64_t{b.u(widthBits)} + 1;
        s.height = uint64_t{b.u(heightBits)} + 1;
        return b.ok() ? s : Size{};
    }
    return {};
}

const uint64_t kMaxPadding = 64;

// The parts of the meta box the check needs.
struct Meta {
    std::map<uint32_t, std::string> types;                  // item -> type
    bool duplicated = false;                                // an item declared twice
    std::map<uint32_t, std::vector<uint32_t>> tiles;        // grid item -> its dimg references
    std::map<uint32_t, std::vector<unsigned>> properties;   // item -> 1-based property indices
    std::vector<Box> propertyBoxes;
    std::map<uint32_t, ByteSpan> data;  // item -> its one extent, when it has one
    ByteSpan idat;
};

uint32_t ReadId(ByteReader& r, bool wide) { return wide ? r.read_u32be() : r.read_u16be(); }

void ReadItemTypes(ByteSpan iinf, Meta& meta) {
    ByteReader r(iinf);
    const unsigned version = r.read_u8();
    r.skip(3);
    r.skip(version == 0 ? 2 : 4);
    std::vector<Box> entries;
    ReadBoxes(r.rest(), entries);
    for (const Box& e : entries) {
        ByteReader infe(e.body);
        const unsigned v = infe.read_u8();
        infe.skip(3);
        if (v < 2) continue;
        const uint32_t id = ReadId(infe, v >= 3);
        infe.skip(2);
        const uint8_t* type = infe.take(4);
        // An item declared twice is two pictures to two readers: refused.
        if (type && !meta.types.emplace(id, std::string(reinterpret_cast<const char*>(type), 4)).second)
            meta.duplicated = true;
    }
}

void ReadReferences(ByteSpan iref, Meta& meta) {
    ByteReader r(iref);
    const bool wide = r.read_u8() == 1;
    r.skip(3);
    std::vector<Box> refs;
    ReadBoxes(r.rest(), refs);
    for (const Box& ref : refs) {
        if (std::memcmp(ref.type, "dimg", 4) != 0) continue;
        ByteReader d(ref.body);
        const uint32_t from = ReadId(d, wide);
        const unsigned count = d.read_u16be();
        for (unsigned i = 0; i < count && d.ok(); ++i) meta.tiles[from].push_back(ReadId(d, wide));
    }
}

void ReadAssociations(ByteSpan ipma, Meta& meta) {
    ByteReader r(ipma);
    const unsigned version = r.read_u8();
    r.skip(2);
    const bool wideIndex = r.read_u8() & 1;
    const uint32_t entries = r.read_u32be();
    for (uint32_t e = 0; e < entries && r.ok(); ++e) {
        const uint32_t id = ReadId(r, version >= 1);
        const unsigned count = r.read_u8();
        for (unsigned i = 0; i < count && r.ok(); ++i)
            meta.properties[id].push_back(wideIndex ? r.read_u16be() & 0x7FFF : r.read_u8() & 0x7F);
    }
}

// Where each item of one extent lies: in the file, or in the idat box.
void ReadLocations(ByteSpan iloc, ByteSpan file, Meta& meta) {
    ByteReader r(iloc);
    const unsigned version = r.read_u8();
    r.skip(3);
    const unsigned sizes = r.read_u8(), more = r.read_u8();
    const unsigned offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
    const unsigned indexSize = version >= 1 ? more & 15 : 0;
    const uint32_t items = version < 2 ? r.read_u16be() : r.read_u32be();
    for (uint32_t i = 0; i < items && r.ok(); ++i) {
        const uint32_t id = ReadId(r, version >= 2);
        const unsigned method = version >= 1 ? r.read_u16be() & 15 : 0;
        r.skip(2);
        const uint64_t base = ReadSized(r, baseSize);
        const unsigned extents = r.read_u16be();
        for (unsigned x = 0; x < extents && r.ok(); ++x) {
            ReadSized(r, indexSize);
            const uint64_t offset = base + ReadSized(r, offsetSize), length = ReadSized(r, lengthSize);
            const ByteSpan in = method == 1 ? meta.idat : file;
            if (extents == 1 && offset <= in.size && length <= in.size - offset)
                meta.data[id] = {in.data + offset, static_cast<size_t>(length ? length : in.size - offset)};
        }
    }
}

// The item's property of a type; null when it has none.
const Box* Property(const Meta& meta, uint32_t item, const char* type) {
    const auto found = meta.properties.find(item);
    if (found == meta.properties.end()) return nullptr;
    for (unsigned index : found->second)
        if (index >= 1 && index <= meta.propertyBoxes.size() &&
            std::memcmp(meta.propertyBoxes[index - 1].type, type, 4) == 0)
            return &meta.propertyBoxes[index - 1];
    return nullptr;
}

// What decoding a coded item gives; zero when its stream does not say.
Size CodedSize(const Meta& meta, uint32_t item) {
    const auto type = meta.types.find(item);
    if (type == meta.types.end()) return {};
    if (type->second == "hvc1") {
        const Box* hvcc = Property(meta, item, "hvcC");
        return hvcc ? HvccSize(hvcc->body) : Size{};
    }
    const auto data = meta.data.find(item);
    return type->second == "av01" && data != meta.data.end() ? Av1Size(data->second) : Size{};
}

// What an item's ispe property claims; zero without one.
Size Claimed(const Meta& meta, uint32_t item) {
    const Box* ispe = Property(meta, item, "ispe");
    if (!ispe) return {};
    ByteReader r(ispe->body);
    r.skip(4);
    Size s;
    s.width = r.read_u32be();
    s.height = r.read_u32be();
    return r.ok() ? s : Size{};
}

// A grid's tiles, all of one coded size, must cover its output picture.
bool GridCovered(const Meta& meta, uint32_t grid) {
    const auto data = meta.data.find(grid);
    const auto tiles = meta.tiles.find(grid);
    if (data == meta.data.end() || tiles == meta.tiles.end()) return false;
    ByteReader r(data->second);
    r.skip(1);
    const bool wide = r.read_u8() & 1;
    const uint64_t rows = r.read_u8() + 1u, columns = r.read_u8() + 1u;
    const uint64_t width = ReadSized(r, wide ? 4 : 2), height = ReadSized(r, wide ? 4 : 2);
    if (!r.ok() || tiles->second.size() != rows * columns) return false;
    // libheif allocates the grid's own size, whatever its ispe says.
    const Size claim = Claimed(meta, grid);
    if (claim.width != width || claim.height != height) return false;
    const Size first = CodedSize(meta, tiles->second.front());
    for (uint32_t tile : tiles->second) {
        const Size s = CodedSize(meta, tile);
        if (s.width != first.width || s.height != first.height) return false;
    }
    return first.width * columns >= width && first.height * rows >= height;
}

}  // namespace

Outcome CheckItemSizes(ByteSpan file) {
    std::vector<Box> top, inMeta, inIprp;
    if (!ReadBoxes(file, top)) return Outcome::CutShort;
    // A file has one meta box at most; with two, a reader may take either.
    const Box* meta = Find(top, "meta");
    if (!meta) return Outcome::Decoded;  // a sequence alone: no items
    if (std::count_if(top.begin(), top.end(), [](const Box& b) { return std::memcmp(b.type, "meta", 4) == 0; }) > 1)
        return Outcome::BadHeader;
    if (meta->body.size < 4 || !ReadBoxes({meta->body.data + 4, meta->body.size - 4}, inMeta))
        return Outcome::BadHeader;
    Meta m;
    if (const Box* idat = Find(inMeta, "idat")) m.idat = idat->body;
    if (const Box* iinf = Find(inMeta, "iinf")) ReadItemTypes(iinf->body, m);
    if (const Box* iref = Find(inMeta, "iref")) ReadReferences(iref->body, m);
    if (const Box* iloc = Find(inMeta, "iloc")) ReadLocations(iloc->body, file, m);
    const Box* iprp = Find(inMeta, "iprp");
    if (iprp && ReadBoxes(iprp->body, inIprp)) {
        if (const Box* ipco = Find(inIprp, "ipco")) ReadBoxes(ipco->body, m.propertyBoxes);
        if (const Box* ipma = Find(inIprp, "ipma")) ReadAssociations(ipma->body, m);
    }
    if (m.duplicated) return Outcome::BadHeader;
    // Any item past the size limit, then a claim its data does not hold:
    // the data runs out before the picture.
    for (const auto& [id, type] : m.types) {
        const Size claim = Claimed(m, id);
        if ((claim.width || claim.height) &&
            !PictureSizeAllowed(static_cast<int64_t>(claim.width), static_cast<int64_t>(claim.height)))
            return Outcome::TooLarge;
    }
    for (const auto& [id, type] : m.types) {
        if (type == "grid" && !GridCovered(m, id)) return Outcome::CutShort;
        if ((type != "hvc1" && type != "av01") || !Property(m, id, "ispe")) continue;
        // Coded pictures are padded at most to whole coding blocks (64
        // pixels); a stream of a far larger picture than its item claims
        // would make its decoder allocate that size.
        const Size claim = Claimed(m, id), coded = CodedSize(m, id);
        if (claim.width > coded.width || claim.height > coded.height) return Outcome::CutShort;
        if (coded.width > claim.width + kMaxPadding || coded.height > claim.height + kMaxPadding)
            return Outcome::BadHeader;
    }
    return Outcome::Decoded;
}

}  // namespace imaging
