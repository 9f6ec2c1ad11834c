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
#include <set>
#include <string>
#include <tuple>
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
// header OBU among an item's OBUs; layered when it has several operating
// points.
Size Av1Size(ByteSpan data, bool& layered) {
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
            layered = points > 1;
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

// Pixels a picture's cells or inputs may decode again from coded data they
// already used (one item named twice, or two items of the same data): those
// cost decoding time and memory that no bytes of the file pay for.
const uint64_t kMaxRepeatedPixels = uint64_t{4096} * 4096;

// Where an item's data lies: its construction method and its extents.
struct Extent {
    uint64_t index, offset, length;
};
struct Location {
    unsigned method = 0;  // 0: in the file, 1: in the idat box, 2: in other items' data
    std::vector<Extent> extents;
};

// The parts of the meta box the check needs.
struct Meta {
    std::map<uint32_t, std::string> types;                                     // item -> type
    bool duplicated = false;                                                   // an item declared twice
    uint32_t primary = 0;                                                      // 0: none declared
    std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>> references;  // type -> item -> items
    std::map<uint32_t, std::vector<unsigned>> properties;                      // item -> 1-based indices
    std::map<uint32_t, std::vector<unsigned>> essential;                       // item -> 1-based indices
    std::vector<Box> propertyBoxes;
    std::map<uint32_t, Location> locations;
    std::map<uint32_t, std::vector<uint8_t>> data;  // item -> its data, as far as it was read
    ByteSpan file, idat;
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
        ByteReader d(ref.body);
        const uint32_t from = ReadId(d, wide);
        const unsigned count = d.read_u16be();
        std::vector<uint32_t>& to = meta.references[std::string(ref.type, 4)][from];
        for (unsigned i = 0; i < count && d.ok(); ++i) to.push_back(ReadId(d, wide));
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
        for (unsigned i = 0; i < count && r.ok(); ++i) {
            const unsigned entry = wideIndex ? r.read_u16be() : r.read_u8();
            const unsigned index = entry & (wideIndex ? 0x7FFF : 0x7F);
            meta.properties[id].push_back(index);
            if (entry >> (wideIndex ? 15 : 7)) meta.essential[id].push_back(index);
        }
    }
}

void ReadLocations(ByteSpan iloc, Meta& meta) {
    ByteReader r(iloc);
    const unsigned version = r.read_u8();
    r.skip(3);
    const unsigned sizes = r.read_u8(), more = r.read_u8();
    const unsigned offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
    const unsigned indexSize = version >= 1 ? more & 15 : 0;
    const uint32_t items = version < 2 ? r.read_u16be() : r.read_u32be();
    for (uint32_t i = 0; i < items && r.ok(); ++i) {
        Location location;
        const uint32_t id = ReadId(r, version >= 2);
        location.method = version >= 1 ? r.read_u16be() & 15 : 0;
        r.skip(2);
        const uint64_t base = ReadSized(r, baseSize);
        const unsigned extents = r.read_u16be();
        for (unsigned x = 0; x < extents && r.ok(); ++x) {
            Extent extent;
            extent.index = indexSize ? ReadSized(r, indexSize) : 1;
            extent.offset = base + ReadSized(r, offsetSize);
            extent.length = ReadSized(r, lengthSize);
            location.extents.push_back(extent);
        }
        if (r.ok()) meta.locations[id] = std::move(location);
    }
}

// An item's data, its extents joined, read as far as the file's size: no
// more is needed for the headers the check reads, and an item built from
// other items' data could otherwise claim far more. False when an extent
// lies outside its source. Items built from each other are followed so
// deep only.
bool ReadData(Meta& meta, uint32_t item, int depth = 0) {
    if (meta.data.count(item)) return true;
    const auto found = meta.locations.find(item);
    if (found == meta.locations.end() || depth > 4) return false;
    const Location& location = found->second;
    std::vector<uint8_t> bytes;
    for (const Extent& x : location.extents) {
        ByteSpan in = location.method == 1 ? meta.idat : meta.file;
        if (location.method == 2) {
            const auto from = meta.references["iloc"].find(item);
            if (from == meta.references["iloc"].end() || x.index < 1 || x.index > from->second.size()) return false;
            const uint32_t source = from->second[x.index - 1];
            if (!ReadData(meta, source, depth + 1)) return false;
            in = {meta.data[source].data(), meta.data[source].size()};
        } else if (location.method > 2) {
            return false;
        }
        if (x.offset > in.size || x.length > in.size - x.offset) return false;
        const size_t length = static_cast<size_t>(x.length ? x.length : in.size - x.offset);
        const size_t kept = std::min(length, meta.file.size - std::min(meta.file.size, bytes.size()));
        bytes.insert(bytes.end(), in.data + x.offset, in.data + x.offset + kept);
    }
    meta.data[item] = std::move(bytes);
    return true;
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

// The properties the decoders or the adapters act on, or that change no
// pixel. An item marks the ones it cannot be shown without as essential; one
// of any other kind (a predictively coded item's rref, say) makes it a
// picture nothing here decodes right.
bool Understood(const Box& property) {
    static const char* const kKnown[] = {"hvcC", "av1C", "ispe", "colr", "pixi", "irot", "imir", "clap", "auxC",
                                         "pasp", "clli", "mdcv", "a1op", "a1lx", "lsel"};
    return std::any_of(std::begin(kKnown), std::end(kKnown),
                       [&](const char* type) { return std::memcmp(property.type, type, 4) == 0; });
}

bool EssentialUnderstood(const Meta& meta, uint32_t item) {
    const auto found = meta.essential.find(item);
    if (found == meta.essential.end()) return true;
    for (unsigned index : found->second)
        if (index >= 1 && index <= meta.propertyBoxes.size() && !Understood(meta.propertyBoxes[index - 1]))
            return false;
    return true;
}

// What decoding a coded item gives; zero when its stream does not say.
// Layered when the stream holds layers an operating point chooses among.
Size CodedSize(Meta& meta, uint32_t item, bool* layered = nullptr) {
    bool several = false;
    Size size;
    const auto type = meta.types.find(item);
    if (type == meta.types.end()) return {};
    if (type->second == "hvc1") {
        const Box* hvcc = Property(meta, item, "hvcC");
        size = hvcc ? HvccSize(hvcc->body) : Size{};
    } else if (type->second == "av01" && ReadData(meta, item)) {
        const std::vector<uint8_t>& data = meta.data[item];
        size = Av1Size({data.data(), data.size()}, several);
        several = several || Property(meta, item, "a1lx") || Property(meta, item, "lsel");
    }
    if (layered) *layered = several;
    return size;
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

// The items a derived picture is made of, each with the coded data it
// decodes: the second use of the same data costs what it cost the first.
struct Inputs {
    std::vector<uint32_t> items;
    uint64_t repeatedPixels = 0;
};

Inputs InputsOf(Meta& meta, uint32_t derived) {
    Inputs inputs;
    const auto dimg = meta.references["dimg"].find(derived);
    if (dimg == meta.references["dimg"].end()) return inputs;
    inputs.items = dimg->second;
    // Where each input's data starts, or the input itself when it has none.
    std::set<std::tuple<unsigned, uint64_t, uint64_t>> seen;
    for (uint32_t item : inputs.items) {
        const auto where = meta.locations.find(item);
        const bool located = where != meta.locations.end() && !where->second.extents.empty();
        const auto key = located ? std::tuple{where->second.method, where->second.extents[0].index,
                                              where->second.extents[0].offset}
                                 : std::tuple{3u, uint64_t{0}, uint64_t{item}};
        if (!seen.insert(key).second) {
            const Size s = CodedSize(meta, item);
            inputs.repeatedPixels += s.width * s.height;
        }
    }
    return inputs;
}

// A grid's tiles, all of one coded size, must cover its output picture.
Outcome CheckGrid(Meta& meta, uint32_t grid) {
    const Inputs tiles = InputsOf(meta, grid);
    if (!ReadData(meta, grid) || tiles.items.empty()) return Outcome::CutShort;
    const std::vector<uint8_t>& data = meta.data[grid];
    ByteReader r({data.data(), data.size()});
    r.skip(1);
    const bool wide = r.read_u8() & 1;
    const uint64_t rows = r.read_u8() + 1u, columns = r.read_u8() + 1u;
    const uint64_t width = ReadSized(r, wide ? 4 : 2), height = ReadSized(r, wide ? 4 : 2);
    if (!r.ok() || tiles.items.size() != rows * columns) return Outcome::CutShort;
    // libheif allocates the grid's own size, whatever its ispe says.
    const Size claim = Claimed(meta, grid);
    if (claim.width != width || claim.height != height) return Outcome::CutShort;
    const Size first = CodedSize(meta, tiles.items.front());
    for (uint32_t tile : tiles.items) {
        const Size s = CodedSize(meta, tile);
        if (s.width != first.width || s.height != first.height) return Outcome::CutShort;
    }
    if (first.width * columns < width || first.height * rows < height) return Outcome::CutShort;
    return tiles.repeatedPixels > kMaxRepeatedPixels ? Outcome::CutShort : Outcome::Decoded;
}

int64_t Signed(uint64_t v, bool wide) {
    return wide ? static_cast<int32_t>(static_cast<uint32_t>(v)) : static_cast<int16_t>(static_cast<uint16_t>(v));
}

// An overlay's canvas, filled with its colour before its inputs are drawn
// on it, must be within the size limit and spanned by its inputs.
Outcome CheckOverlay(Meta& meta, uint32_t overlay) {
    const Inputs inputs = InputsOf(meta, overlay);
    if (!ReadData(meta, overlay) || inputs.items.empty()) return Outcome::CutShort;
    const std::vector<uint8_t>& data = meta.data[overlay];
    ByteReader r({data.data(), data.size()});
    r.skip(1);
    const bool wide = r.read_u8() & 1;
    r.skip(8);  // the fill colour
    const uint64_t width = ReadSized(r, wide ? 4 : 2), height = ReadSized(r, wide ? 4 : 2);
    if (!r.ok()) return Outcome::CutShort;
    if (!PictureSizeAllowed(static_cast<int64_t>(width), static_cast<int64_t>(height))) return Outcome::TooLarge;
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (uint32_t item : inputs.items) {
        const int64_t x = Signed(ReadSized(r, wide ? 4 : 2), wide), y = Signed(ReadSized(r, wide ? 4 : 2), wide);
        const Size s = CodedSize(meta, item);
        left = std::min(left, x), top = std::min(top, y);
        right = std::max(right, x + static_cast<int64_t>(s.width));
        bottom = std::max(bottom, y + static_cast<int64_t>(s.height));
    }
    if (!r.ok() || left > 0 || top > 0 || right < static_cast<int64_t>(width) || bottom < static_cast<int64_t>(height))
        return Outcome::CutShort;
    return inputs.repeatedPixels > kMaxRepeatedPixels ? Outcome::CutShort : Outcome::Decoded;
}

// The items a reader decodes for the primary picture: the primary, its
// alpha, and what either is derived from. Every item when the file names
// no primary.
std::vector<uint32_t> ItemsShown(Meta& meta) {
    std::vector<uint32_t> shown;
    if (!meta.primary) {
        for (const auto& item : meta.types) shown.push_back(item.first);
        return shown;
    }
    shown.push_back(meta.primary);
    for (const auto& [from, to] : meta.references["auxl"])
        if (std::find(to.begin(), to.end(), meta.primary) != to.end()) shown.push_back(from);
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto dimg = meta.references["dimg"].find(shown[i]);
        if (dimg == meta.references["dimg"].end()) continue;
        for (uint32_t input : dimg->second)
            if (std::find(shown.begin(), shown.end(), input) == shown.end()) shown.push_back(input);
    }
    return shown;
}

Outcome CheckItem(Meta& meta, uint32_t id) {
    const auto type = meta.types.find(id);
    if (type == meta.types.end()) return Outcome::CutShort;  // named but never declared
    if (!EssentialUnderstood(meta, id)) return Outcome::Unsupported;
    if (type->second == "grid") return CheckGrid(meta, id);
    if (type->second == "iovl") return CheckOverlay(meta, id);
    if ((type->second != "hvc1" && type->second != "av01") || !Property(meta, id, "ispe")) return Outcome::Decoded;
    // Coded pictures are padded at most to whole coding blocks (64
    // pixels); a stream of a far larger picture than its item claims
    // would make its decoder allocate that size. A layered stream's
    // largest frame may be any size beyond its chosen layer's: that is
    // left to the decoder's own limits.
    bool layered = false;
    const Size claim = Claimed(meta, id), coded = CodedSize(meta, id, &layered);
    if (claim.width > coded.width || claim.height > coded.height) return Outcome::CutShort;
    if (!layered && (coded.width > claim.width + kMaxPadding || coded.height > claim.height + kMaxPadding))
        return Outcome::BadHeader;
    return Outcome::Decoded;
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
    m.file = file;
    if (const Box* idat = Find(inMeta, "idat")) m.idat = idat->body;
    if (const Box* pitm = Find(inMeta, "pitm")) {
        ByteReader r(pitm->body);
        const bool wide = r.read_u8() != 0;
        r.skip(3);
        m.primary = ReadId(r, wide);
    }
    if (const Box* iinf = Find(inMeta, "iinf")) ReadItemTypes(iinf->body, m);
    if (const Box* iref = Find(inMeta, "iref")) ReadReferences(iref->body, m);
    if (const Box* iloc = Find(inMeta, "iloc")) ReadLocations(iloc->body, m);
    const Box* iprp = Find(inMeta, "iprp");
    if (iprp && ReadBoxes(iprp->body, inIprp)) {
        if (const Box* ipco = Find(inIprp, "ipco")) ReadBoxes(ipco->body, m.propertyBoxes);
        if (const Box* ipma = Find(inIprp, "ipma")) ReadAssociations(ipma->body, m);
    }
    if (m.duplicated) return Outcome::BadHeader;
    // Any item shown past the size limit, then a claim its data does not
    // hold: the data runs out before the picture.
    const std::vector<uint32_t> shown = ItemsShown(m);
    for (uint32_t id : shown) {
        const Size claim = Claimed(m, id);
        if ((claim.width || claim.height) &&
            !PictureSizeAllowed(static_cast<int64_t>(claim.width), static_cast<int64_t>(claim.height)))
            return Outcome::TooLarge;
    }
    for (uint32_t id : shown)
        if (const Outcome o = CheckItem(m, id); o != Outcome::Decoded) return o;
    return Outcome::Decoded;
}

}  // namespace imaging
