#include "picture_files.h"

#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>

#include "codec_tools.h"

namespace pictures {

namespace {

using fixtures::PutU16;
using fixtures::PutU32;
using fixtures::PutU32be;

void SetU16(Bytes& b, size_t at, uint32_t v) {
    b.at(at) = uint8_t(v), b.at(at + 1) = uint8_t(v >> 8);
}
void SetU32(Bytes& b, size_t at, uint32_t v) {
    SetU16(b, at, v & 0xFFFF), SetU16(b, at + 2, v >> 16);
}
void SetU16be(Bytes& b, size_t at, uint32_t v) {
    b.at(at) = uint8_t(v >> 8), b.at(at + 1) = uint8_t(v);
}
void SetU32be(Bytes& b, size_t at, uint32_t v) {
    SetU16be(b, at, v >> 16), SetU16be(b, at + 2, v & 0xFFFF);
}

// --- GIF ---------------------------------------------------------------------

}  // namespace

Bytes LzwLiterals(const std::vector<uint8_t>& indices, bool end) {
    Bytes packed;
    uint32_t bits = 0, count = 0;
    auto put = [&](uint32_t code) {
        bits |= code << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8) packed.push_back(uint8_t(bits));
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % 128 == 0) put(256);
        put(indices[i]);
    }
    if (end) put(257);
    if (count) packed.push_back(uint8_t(bits));
    return GifImageData(8, packed);
}

Bytes GifImageData(int minCodeSize, const Bytes& packed) {
    Bytes blocks = {uint8_t(minCodeSize)};
    for (size_t pos = 0; pos < packed.size(); pos += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - pos);
        blocks.push_back(uint8_t(n));
        blocks.insert(blocks.end(), packed.begin() + long(pos), packed.begin() + long(pos + n));
    }
    blocks.push_back(0);
    return blocks;
}

namespace {

Bytes GifFile(uint32_t screenW, uint32_t screenH, uint32_t frameW, uint32_t frameH, const Bytes& palette,
              int transparent, const Bytes& lzw) {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    PutU16(gif, screenW);
    PutU16(gif, screenH);
    gif.insert(gif.end(), {0xF7, 0, 0});  // a global map of 256 entries
    gif.insert(gif.end(), palette.begin(), palette.end());
    gif.resize(13 + 768, 0);
    if (transparent >= 0) gif.insert(gif.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(transparent), 0});
    gif.push_back(0x2C);
    PutU16(gif, 0);
    PutU16(gif, 0);
    PutU16(gif, frameW);
    PutU16(gif, frameH);
    gif.push_back(0);
    gif.insert(gif.end(), lzw.begin(), lzw.end());
    gif.push_back(0x3B);
    return gif;
}

// --- TIFF --------------------------------------------------------------------

struct TiffEntry {
    uint16_t tag, type;
    uint32_t count, value;
    bool inPayload = false;  // value is an offset into the payload
};

// A TIFF: header, one directory at offset 8, then the payload. Little-endian
// unless bigEndian; the payload is written as given.
Bytes TiffFile(const std::vector<TiffEntry>& entries, const Bytes& payload, bool bigEndian = false) {
    const auto payloadAt = uint32_t(8 + 2 + 12 * entries.size() + 4);
    Bytes tiff;
    const auto u16 = [&](uint32_t v) {
        if (bigEndian) tiff.insert(tiff.end(), {uint8_t(v >> 8), uint8_t(v)});
        else PutU16(tiff, v);
    };
    const auto u32 = [&](uint32_t v) { bigEndian ? PutU32be(tiff, v) : PutU32(tiff, v); };
    tiff = bigEndian ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    u32(8);
    u16(uint32_t(entries.size()));
    for (const TiffEntry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        // A short held in the entry sits in its first two bytes.
        if (e.type == 3 && e.count == 1) u16(e.value), u16(0);
        else u32(e.inPayload ? payloadAt + e.value : e.value);
    }
    u32(0);
    tiff.insert(tiff.end(), payload.begin(), payload.end());
    return tiff;
}

Bytes RgbTiff(uint32_t w, uint32_t h, const Bytes& pixels, bool bigEndian = false) {
    Bytes payload = bigEndian ? Bytes{0, 8, 0, 8, 0, 8, 0, 0} : Bytes{8, 0, 8, 0, 8, 0, 0, 0};
    payload.insert(payload.end(), pixels.begin(), pixels.end());
    return TiffFile({{256, 4, 1, w},
                     {257, 4, 1, h},
                     {258, 3, 3, 0, true},
                     {259, 3, 1, 1},
                     {262, 3, 1, 2},
                     {273, 4, 1, 8, true},
                     {277, 3, 1, 3},
                     {278, 4, 1, h},
                     {279, 4, 1, uint32_t(pixels.size())}},
                    payload, bigEndian);
}

// --- patching real headers ---------------------------------------------------

Bytes BmpClaim(uint32_t w, uint32_t h, uint16_t bits, uint32_t compression) {
    Bytes bmp = fixtures::EncodeBmp(fixtures::Pattern(4, 4));
    SetU32(bmp, 18, w);
    SetU32(bmp, 22, h);
    SetU16(bmp, 28, bits);
    SetU32(bmp, 30, compression);
    return bmp;
}

Bytes PngClaim(uint32_t w, uint32_t h, uint8_t colour) {
    Bytes png = fixtures::EncodePng(fixtures::Pattern(2, 2), {fixtures::PngColour::Rgb});
    SetU32be(png, 16, w);
    SetU32be(png, 20, h);
    png.at(25) = colour;
    SetU32be(png, 29, fixtures::Crc32(png.data() + 12, 17));
    return png;
}

Bytes PngWithHugeChunk() {
    Bytes png = fixtures::EncodePng(fixtures::Pattern(2, 2), {fixtures::PngColour::Rgb});
    Bytes chunk;
    PutU32be(chunk, 0x7FFFFFFF);
    chunk.insert(chunk.end(), {'t', 'E', 'X', 't', 'k', 0, 'v'});
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

Bytes JpegClaim(uint32_t w, uint32_t h, bool whole = false) {
    Bytes jpeg = EncodeJpeg(fixtures::Pattern(16, 16));
    for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            SetU16be(jpeg, i + 5, h);
            SetU16be(jpeg, i + 7, w);
            break;
        }
    }
    if (!whole) jpeg.resize(jpeg.size() / 2);  // what follows the header is cut short as well
    return jpeg;
}

Bytes GifClaim(uint32_t w, uint32_t h) {
    return GifFile(w, h, w, h, {0, 0, 0, 255, 255, 255}, -1, LzwLiterals({1, 0, 1, 0}, false));
}

Bytes TiffClaim(uint32_t w, uint32_t h) { return RgbTiff(w, h, Bytes(48, 0x80)); }

// A 16x16 picture stored as one tile of 65536 x 65536 pixels.
Bytes TiffHugeTile() {
    Bytes payload = {8, 0, 8, 0, 8, 0, 0, 0};
    payload.resize(payload.size() + 64, 0x40);
    return TiffFile({{256, 4, 1, 16},
                     {257, 4, 1, 16},
                     {258, 3, 3, 0, true},
                     {259, 3, 1, 1},
                     {262, 3, 1, 2},
                     {277, 3, 1, 3},
                     {322, 4, 1, 65536},
                     {323, 4, 1, 65536},
                     {324, 4, 1, 8, true},
                     {325, 4, 1, 64}},
                    payload);
}

// A 16x16 picture in three separate planes of one zstd tile each, 45824 x
// 45824 pixels (2.1 GB a plane) in 70,000 bytes: more than libtiff's least
// for so large a tile, and the three together within what zstd can expand.
Bytes TiffHugePlanarTiles() {
    const uint32_t tileBytes = 70000;
    const std::vector<TiffEntry> entries = {{256, 4, 1, 16},        {257, 4, 1, 16},     {258, 3, 3, 0, true},
                                            {259, 3, 1, 50000},     {262, 3, 1, 2},      {277, 3, 1, 3},
                                            {284, 3, 1, 2},         {322, 4, 1, 45824},  {323, 4, 1, 45824},
                                            {324, 4, 3, 8, true},   {325, 4, 3, 20, true}};
    const auto payloadAt = uint32_t(8 + 2 + 12 * entries.size() + 4);
    Bytes payload = {8, 0, 8, 0, 8, 0, 0, 0};
    for (uint32_t plane = 0; plane < 3; ++plane) PutU32(payload, payloadAt + 32 + plane * tileBytes);
    for (uint32_t plane = 0; plane < 3; ++plane) PutU32(payload, tileBytes);
    payload.resize(32 + 3 * tileBytes, 0);
    return TiffFile(entries, payload);
}

// 6 x 83886084 pixels (a 1.5 GB frame) in one strip, as no RowsPerStrip
// says, of which the file holds 72 bytes; stored bottom row first, right to
// left, so the picture must be turned.
Bytes TiffTallStrip(uint32_t compression) {
    Bytes payload = {8, 0, 8, 0, 8, 0, 0, 0};
    payload.resize(payload.size() + 72, 0x40);
    return TiffFile({{256, 4, 1, 6},
                     {257, 4, 1, 83886084},
                     {258, 3, 3, 0, true},
                     {259, 3, 1, compression},
                     {262, 3, 1, 2},
                     {273, 4, 1, 8, true},
                     {274, 3, 1, 3},
                     {277, 3, 1, 3},
                     {279, 4, 1, 72}},
                    payload);
}

Bytes IcoBmpClaim(uint32_t w, uint32_t h) {
    Bytes inner = EncodeIco(fixtures::Pattern(4, 4), false);
    inner.erase(inner.begin(), inner.begin() + 22);
    SetU32(inner, 4, w);
    SetU32(inner, 8, h * 2);
    return fixtures::EncodeIcon(inner, 0, 0);
}

// --- formats written by their codec packages' tools ---------------------------

size_t Locate(const Bytes& b, const char* text, size_t from = 0) {
    const std::string s(b.begin(), b.end());
    const size_t at = s.find(text, from);
    if (at == std::string::npos) throw std::runtime_error(std::string("no ") + text);
    return at;
}

// A lossy WebP's frame header (the VP8 chunk's data starts at byte 20): 14
// bits of width and of height after the start code.
Bytes WebpLossyClaim(uint32_t w, uint32_t h) {
    Bytes webp = Encoded("claim-lossy.webp", "cwebp -quiet -q 70 {in} -o {out}", {fixtures::Pattern(16, 16)});
    SetU16(webp, 26, w);
    SetU16(webp, 28, h);
    return webp;
}

// A lossless WebP's header (byte 21 on): 14 bits of width - 1 and of height - 1.
Bytes WebpLosslessClaim(uint32_t w, uint32_t h) {
    Bytes webp = Encoded("claim-lossless.webp", "cwebp -quiet -lossless {in} -o {out}", {fixtures::Pattern(4, 4)});
    const uint32_t bits = uint32_t(webp.at(21)) | webp.at(22) << 8 | webp.at(23) << 16 | uint32_t(webp.at(24)) << 24;
    SetU32(webp, 21, (bits & 0xF0000000u) | (w - 1) | (h - 1) << 14);
    return webp;
}

// An animation's canvas (the VP8X chunk): 24 bits of width - 1 and of height
// - 1. Its two frames differ, or img2webp writes a still picture.
Bytes WebpCanvasClaim(uint32_t w, uint32_t h) {
    Image second = fixtures::Pattern(4, 4);
    second.at(0, 0) = {1, 2, 3, 255};
    Bytes webp = Encoded("claim-canvas.webp", "img2webp -lossless {in} -o {out}", {fixtures::Pattern(4, 4), second});
    if (std::string(webp.begin() + 12, webp.begin() + 16) != "VP8X") throw std::runtime_error("img2webp wrote no animation");
    for (int i = 0; i < 3; ++i) webp.at(24 + i) = uint8_t((w - 1) >> (8 * i)), webp.at(27 + i) = uint8_t((h - 1) >> (8 * i));
    return webp;
}

// Every ispe property (the claimed size) of a HEIF or AVIF file set to w x h.
Bytes IspeClaim(Bytes file, uint32_t w, uint32_t h) {
    for (size_t at = Locate(file, "ispe"); at != std::string::npos;) {
        SetU32be(file, at + 8, w);
        SetU32be(file, at + 12, h);
        const std::string s(file.begin(), file.end());
        at = s.find("ispe", at + 4);
    }
    return file;
}

Bytes HeicClaim(uint32_t w, uint32_t h) {
    return IspeClaim(Encoded("claim.heic", "heif-enc -q 50 -o {out} {in}", {fixtures::Pattern(64, 64)}), w, h);
}

// heif-enc writes a picture whose sides are not multiples of 64 as a grid of
// 64 x 64 tiles; this one's grid (in the idat box) claims w x h of one tile.
Bytes HeicGridClaim(uint32_t w, uint32_t h, bool tileToo) {
    Bytes heic = Encoded("claim-grid.heic", "heif-enc -q 50 -o {out} {in}", {fixtures::Pattern(37, 29)});
    const size_t idat = Locate(heic, "idat");
    SetU16be(heic, idat + 8, w);
    SetU16be(heic, idat + 10, h);
    for (size_t at = Locate(heic, "ispe"); at != std::string::npos;) {
        const bool tile = heic.at(at + 11) == 64;
        if (!tile || tileToo) SetU32be(heic, at + 8, w), SetU32be(heic, at + 12, h);
        const std::string s(heic.begin(), heic.end());
        at = s.find("ispe", at + 4);
    }
    return heic;
}

// --- an HEVC parameter set claiming another size ---------------------------

struct BitWriter {
    std::vector<bool> bits;
    void put(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back(v >> i & 1);
    }
    void ue(uint64_t v) {
        int n = 0;
        while ((v + 1) >> (n + 1)) ++n;
        put(0, n), put(v + 1, n + 1);
    }
};

struct BitReader {
    const std::vector<bool>& bits;
    size_t at = 0;
    uint64_t get(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 1 | bits.at(at++);
        return v;
    }
    uint64_t ue() {
        int n = 0;
        while (!bits.at(at++)) ++n;
        return (uint64_t{1} << n) - 1 + get(n);
    }
};

// An SPS NAL unit (two-byte header, emulation prevention bytes in place) of
// one sub-layer, its picture size replaced.
Bytes ResizedSps(const Bytes& nal, uint32_t w, uint32_t h) {
    std::vector<bool> bits;
    for (size_t i = 2, zeros = 0; i < nal.size(); ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        for (int b = 7; b >= 0; --b) bits.push_back(nal[i] >> b & 1);
    }
    BitReader in{bits};
    BitWriter out;
    out.put(in.get(4), 4);
    const uint64_t subLayers = in.get(3);
    if (subLayers != 0) throw std::runtime_error("heif-enc wrote sub-layers");
    out.put(0, 3), out.put(in.get(1), 1);
    for (int i = 0; i < 96; ++i) out.put(in.get(1), 1);  // profile, tier and level
    out.ue(in.ue());                                       // sps id
    const uint64_t chroma = in.ue();
    out.ue(chroma);
    if (chroma == 3) out.put(in.get(1), 1);
    in.ue(), in.ue();
    out.ue(w), out.ue(h);
    while (in.at < bits.size()) out.put(in.get(1), 1);
    while (!out.bits.empty() && !out.bits.back()) out.bits.pop_back();  // the stop bit stays
    while (out.bits.size() % 8) out.bits.push_back(false);
    Bytes sps(nal.begin(), nal.begin() + 2);
    size_t zeros = 0;
    for (size_t i = 0; i < out.bits.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t b = 0; b < 8; ++b) byte = uint8_t(byte << 1 | out.bits[i + b]);
        if (zeros >= 2 && byte <= 3) sps.push_back(3), zeros = 0;
        sps.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return sps;
}

// heif-enc's 64 x 64 picture whose coded data begins with a parameter set of
// a w x h picture: its hvcC property and its size say 64 x 64.
Bytes HeicDataSpsClaim(uint32_t w, uint32_t h) {
    Bytes heic = Encoded("claim-sps.heic", "heif-enc -q 50 -o {out} {in}", {fixtures::Pattern(64, 64)});
    // The hvcC's SPS: arrays after 22 bytes, each a type, a count and NAL units of a 2-byte length.
    size_t at = Locate(heic, "hvcC") + 4 + 22;
    Bytes nal;
    for (unsigned arrays = heic.at(at++), a = 0; a < arrays && nal.empty(); ++a) {
        const unsigned type = heic.at(at) & 0x3F, count = unsigned(heic.at(at + 1)) << 8 | heic.at(at + 2);
        at += 3;
        for (unsigned n = 0; n < count; ++n) {
            const size_t length = size_t(heic.at(at)) << 8 | heic.at(at + 1);
            if (type == 33) nal.assign(heic.begin() + long(at + 2), heic.begin() + long(at + 2 + length));
            at += 2 + length;
        }
    }
    const Bytes sps = ResizedSps(nal, w, h);
    Bytes unit;
    PutU32be(unit, uint32_t(sps.size()));
    unit.insert(unit.end(), sps.begin(), sps.end());
    // One item of one extent (iloc version 0, 4-byte fields, a 4-byte base
    // offset), its data last in the file, in the mdat box.
    const size_t iloc = Locate(heic, "iloc") + 4, mdat = Locate(heic, "mdat") - 4;
    const size_t data = size_t(heic.at(iloc + 12)) << 24 | heic.at(iloc + 13) << 16 | heic.at(iloc + 14) << 8 | heic.at(iloc + 15);
    const uint32_t length = uint32_t(heic.at(iloc + 22)) << 24 | heic.at(iloc + 23) << 16 | heic.at(iloc + 24) << 8 | heic.at(iloc + 25);
    SetU32be(heic, iloc + 22, length + uint32_t(unit.size()));
    SetU32be(heic, mdat, uint32_t(heic.size() - mdat + unit.size()));
    heic.insert(heic.begin() + long(data), unit.begin(), unit.end());
    return heic;
}

Bytes AvifClaim(uint32_t w, uint32_t h) {
    return IspeClaim(Encoded("claim.avif", "avifenc -s 10 {in} {out}", {fixtures::Pattern(16, 16)}), w, h);
}

// A JPEG XL codestream of headers alone: the size header with 30-bit height
// and width, and metadata left at its defaults.
Bytes JxlClaim(uint32_t w, uint32_t h) {
    std::vector<bool> bits;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bits.push_back(v >> i & 1);
    };
    put(0, 1);  // not a small size
    put(3, 2), put(h - 1, 30);
    put(0, 3);  // no aspect ratio: the width follows
    put(3, 2), put(w - 1, 30);
    put(1, 1);  // all metadata at its defaults
    Bytes jxl = {0xFF, 0x0A};
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t j = 0; j < 8 && i + j < bits.size(); ++j) byte |= uint8_t(bits[i + j] << j);
        jxl.push_back(byte);
    }
    jxl.resize(jxl.size() + 64, 0);
    return jxl;
}

}  // namespace

Bytes Encoded(const std::string& name, std::string command, const std::vector<Image>& images) {
    std::string inputs;
    for (size_t i = 0; i < images.size(); ++i)
        inputs += " '" + tools::WritePng(name + "." + std::to_string(i) + ".png", images[i]) + "'";
    const std::string out = fixtures::TempDir() + "/" + name;
    command.replace(command.find("{in}"), 4, inputs);
    command.replace(command.find("{out}"), 5, "'" + out + "'");
    Bytes file = tools::Output(command, out);
    if (file.empty()) throw std::runtime_error("cannot write " + name + ": " + command);
    return file;
}

Bytes EncodeGif(const Image& image) {
    std::map<uint32_t, uint8_t> index;
    Bytes palette;
    std::vector<uint8_t> indices;
    int transparent = -1;
    for (const auto& p : image.pixels) {
        if (p.a == 0) {
            if (transparent < 0) transparent = 255;
            indices.push_back(255);
            continue;
        }
        const uint32_t key = uint32_t(p.r) | p.g << 8 | p.b << 16;
        auto found = index.find(key);
        if (found == index.end()) {
            if (index.size() == 255) throw std::invalid_argument("more than 255 colours");
            found = index.emplace(key, uint8_t(index.size())).first;
            palette.insert(palette.end(), {p.r, p.g, p.b});
        }
        indices.push_back(found->second);
    }
    const auto w = uint32_t(image.width), h = uint32_t(image.height);
    return GifFile(w, h, w, h, palette, transparent, LzwLiterals(indices, true));
}

Bytes EncodeTiff(const Image& image, bool bigEndian) {
    Bytes pixels;
    for (const auto& p : image.pixels) pixels.insert(pixels.end(), {p.r, p.g, p.b});
    return RgbTiff(uint32_t(image.width), uint32_t(image.height), pixels, bigEndian);
}

Bytes EncodeJpeg(const Image& image) {
    Bytes rgb;
    for (const auto& p : image.pixels) rgb.insert(rgb.end(), {p.r, p.g, p.b});
    tjhandle compressor = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(compressor, rgb.data(), image.width, 0, image.height, TJPF_RGB, &out, &size,
                                   TJSAMP_444, 95, TJFLAG_ACCURATEDCT);
    Bytes jpeg = status == 0 ? Bytes(out, out + size) : Bytes();
    tjFree(out);
    tjDestroy(compressor);
    if (jpeg.empty()) throw std::runtime_error("cannot encode a JPEG");
    return jpeg;
}

Bytes EncodeIco(const Image& image, bool png) {
    if (png) return fixtures::EncodeIcon(fixtures::EncodePng(image), uint8_t(image.width), uint8_t(image.height));
    // every pixel kept
    return fixtures::EncodeIcon32(image, fixtures::DibRows(image.width, image.height, 1, false, [](int, int) { return 0u; }));
}

Bytes EncodeFlatPng(int width, int height, fixtures::Rgba colour) {
    Bytes row(1 + size_t(width) * 4);  // filter byte 0, then the pixels
    for (int x = 0; x < width; ++x) std::copy_n(&colour.r, 4, &row[1 + size_t(x) * 4]);
    z_stream z = {};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) throw std::runtime_error("cannot start deflate");
    Bytes idat;
    Bytes out(64 << 10);
    for (int y = 0; y < height; ++y) {
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        int status;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            status = deflate(&z, flush);
            idat.insert(idat.end(), out.data(), z.next_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    deflateEnd(&z);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutU32be(ihdr, uint32_t(width));
    PutU32be(ihdr, uint32_t(height));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
    fixtures::PutPngChunk(png, "IHDR", ihdr);
    fixtures::PutPngChunk(png, "IDAT", idat);
    fixtures::PutPngChunk(png, "IEND", {});
    return png;
}

std::vector<Named> GoodFiles() {
    using fixtures::PngColour;
    fixtures::Image clear = fixtures::Pattern(9, 7);
    for (int x = 0; x < 9; ++x) clear.at(x, 3).a = 0;
    fixtures::Image soft = fixtures::Pattern(6, 5);
    for (auto& p : soft.pixels) p.a = uint8_t(p.r | 1);
    return {
        {"pattern.png", fixtures::EncodePng(fixtures::Pattern(13, 11), {PngColour::Rgb})},
        {"alpha.png", fixtures::EncodePng(soft)},
        {"palette.png", fixtures::EncodePng(clear, {PngColour::Palette})},
        {"grey.png", fixtures::EncodePng(fixtures::Pattern(5, 3), {PngColour::Grey})},
        {"bottom-up.bmp", fixtures::EncodeBmp(fixtures::Pattern(7, 5))},
        {"top-down-32.bmp", fixtures::EncodeBmp(soft, 32, true)},
        {"pattern.gif", EncodeGif(fixtures::Pattern(10, 9))},
        {"transparent.gif", EncodeGif(clear)},
        {"pattern.tif", EncodeTiff(fixtures::Pattern(6, 4))},
        {"pattern.jpg", EncodeJpeg(fixtures::Pattern(24, 17))},
        {"bmp-entry.ico", EncodeIco(soft, false)},
        {"png-entry.ico", EncodeIco(soft, true)},
        {"lossy.webp", Encoded("lossy.webp", "cwebp -quiet -q 70 {in} -o {out}", {fixtures::Pattern(13, 11)})},
        {"lossless-alpha.webp", Encoded("lossless-alpha.webp", "cwebp -quiet -lossless -exact {in} -o {out}", {soft})},
        {"animated.webp", Encoded("animated.webp", "img2webp -lossy {in} -o {out}", {clear, fixtures::Pattern(9, 7)})},
        {"pattern.heic", Encoded("pattern.heic", "heif-enc -q 50 -o {out} {in}", {fixtures::Pattern(64, 64)})},
        {"alpha-grid.heic", Encoded("alpha-grid.heic", "heif-enc -q 50 -o {out} {in}", {soft})},
        {"yuv420.avif", Encoded("yuv420.avif", "avifenc -s 10 -y 420 {in} {out}", {fixtures::Pattern(13, 11)})},
        {"alpha-10-bit.avif", Encoded("alpha-10-bit.avif", "avifenc -s 10 -d 10 {in} {out}", {soft})},
        {"transformed.avif", Encoded("transformed.avif", "avifenc -s 10 -y 444 --crop 1,2,10,8 --irot 1 --imir 0 {in} {out}",
                                     {fixtures::Pattern(13, 11)})},
        {"grid.avif", Encoded("grid.avif", "avifenc -s 10 -g 2x1 {in} {out}", {fixtures::Pattern(128, 64)})},
        {"sequence.avif", Encoded("sequence.avif", "avifenc -s 10 {in} {out}", {clear, fixtures::Pattern(9, 7)})},
        {"lossy.jxl", Encoded("lossy.jxl", "cjxl -e 3 -d 1 {in} {out}", {fixtures::Pattern(13, 11)})},
        {"lossless-alpha.jxl", Encoded("lossless-alpha.jxl", "cjxl -e 3 -d 0 {in} {out}", {soft})},
    };
}

std::vector<Named> HugeClaims() {
    // Just over the frame limit in one dimension: 715827883 x 3 > INT32_MAX.
    const uint32_t wide = 715827883;
    return {
        {"bmp-100000x100000.bmp", BmpClaim(100000, 100000, 24, 0)},
        {"bmp-65535x65535-rle8.bmp", BmpClaim(65535, 65535, 8, 1)},
        {"bmp-wide.bmp", BmpClaim(wide, 1, 24, 0)},
        {"bmp-height-int-min.bmp", BmpClaim(1, 0x80000000u, 24, 0)},
        {"png-100000x100000.png", PngClaim(100000, 100000, 2)},
        {"png-65535x65535-rgba.png", PngClaim(65535, 65535, 6)},
        {"png-wide.png", PngClaim(wide, 1, 2)},
        {"gif-65535x65535.gif", GifClaim(65535, 65535)},
        {"gif-65535x10923.gif", GifClaim(65535, 10923)},
        {"tiff-100000x100000.tif", TiffClaim(100000, 100000)},
        {"tiff-wide.tif", TiffClaim(wide, 1)},
        {"jpeg-65535x65535.jpg", JpegClaim(65535, 65535)},
        {"jpeg-65535x10923.jpg", JpegClaim(65535, 10923)},
        {"ico-bmp-100000x100000.ico", IcoBmpClaim(100000, 100000)},
        {"ico-png-100000x100000.ico", fixtures::EncodeIcon(PngClaim(100000, 100000, 6), 0, 0)},
        {"webp-canvas-65536x32768.webp", WebpCanvasClaim(65536, 32768)},
        {"heic-100000x100000.heic", HeicClaim(100000, 100000)},
        // Within libheif's own limit, which let it spend 4 GB on this one.
        {"heic-27000x27000.heic", HeicClaim(27000, 27000)},
        {"heic-grid-65535x65535.heic", HeicGridClaim(65535, 65535, false)},
        {"avif-100000x100000.avif", AvifClaim(100000, 100000)},
        {"avif-27000x27000.avif", AvifClaim(27000, 27000)},
        {"jxl-1000000x1000000.jxl", JxlClaim(1000000, 1000000)},
        {"jxl-wide.jxl", JxlClaim(wide, 1)},
        // Frames that could exist (1.2 GB each) from files of a few hundred bytes.
        {"bmp-20000x20000.bmp", BmpClaim(20000, 20000, 24, 0)},
        {"png-20000x20000.png", PngClaim(20000, 20000, 2)},
        {"gif-20000x20000.gif", GifClaim(20000, 20000)},
        {"tiff-20000x20000.tif", TiffClaim(20000, 20000)},
        {"jpeg-20000x20000.jpg", JpegClaim(20000, 20000)},
        // Whole, with its end marker, but with the scan of a 16 x 16 picture.
        {"jpeg-8369x65534-whole.jpg", JpegClaim(8369, 65534, true)},
        {"ico-bmp-20000x20000.ico", IcoBmpClaim(20000, 20000)},
        // WebP's largest, over the data of a 16 x 16 picture.
        {"webp-lossy-16383x16383.webp", WebpLossyClaim(16383, 16383)},
        {"heic-20000x20000.heic", HeicClaim(20000, 20000)},
        // A grid of one small tile, the tile honest or claiming the grid's size.
        {"heic-grid-20000x20000.heic", HeicGridClaim(20000, 20000, false)},
        {"heic-grid-tile-20000x20000.heic", HeicGridClaim(20000, 20000, true)},
        {"heic-data-sps-5000x5000.heic", HeicDataSpsClaim(5000, 5000)},
        {"avif-16384x16384.avif", AvifClaim(16384, 16384)},
        {"jxl-20000x20000.jxl", JxlClaim(20000, 20000)},
        // Small pictures whose structures claim huge buffers.
        {"tiff-huge-tile.tif", TiffHugeTile()},
        // Each plane's tile passes every bound on what its bytes may become,
        // but libtiff reads separate planes into one block of all three: 6.3
        // GB, which only its cap on one allocation refuses.
        {"tiff-huge-planar-tiles.tif", TiffHugePlanarTiles()},
        {"tiff-tall-strip.tif", TiffTallStrip(1)},
        {"tiff-tall-strip-zstd.tif", TiffTallStrip(50000)},
        {"png-huge-chunk.png", PngWithHugeChunk()},
    };
}

std::vector<Named> ClaimsWithoutBound() {
    // Not WebP's largest (16384 x 16384): under AddressSanitizer the shadow of
    // what libwebp reserves for that comes to more than the allowance.
    return {{"webp-lossless-12000x12000.webp", WebpLosslessClaim(12000, 12000)}};
}

}  // namespace pictures
