// A plain baseline JPEG writer: 4:2:0, the example tables of the JPEG
// standard scaled by quality as the common encoders scale them. The Windows
// benchmark needs a JPEG of known quality, and the encoders there ignore the
// quality they are given.
#include <algorithm>
#include <cmath>
#include <vector>

#include "pictures.h"

namespace bench {

namespace {

// Maps a position in JPEG's zigzag order to an index in a block stored row by row: position 2 is
// index 8, the start of the second row. The table bytes and the coefficients both go through it,
// so their orders agree.
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const uint8_t kLumaQuant[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const uint8_t kChromaQuant[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Huffman tables: the number of codes of each length 1..16, then the values.
struct HuffmanTable {
    uint8_t counts[16];
    std::vector<uint8_t> values;
};

const HuffmanTable kLumaDc = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const HuffmanTable kChromaDc = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const HuffmanTable kLumaAc = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14,
     0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09,
     0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a,
     0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65,
     0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
     0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9,
     0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
     0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
     0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
const HuffmanTable kChromaAc = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32,
     0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16,
     0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39,
     0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86,
     0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
     0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8,
     0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9,
     0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

const double kPi = 3.14159265358979323846;

struct Code {
    // The code sits in the low bits, first bit highest; a length of 0 marks a value the table has
    // no code for.
    uint16_t bits = 0;
    uint8_t length = 0;
};

// The canonical codes of a table, indexed by value.
std::vector<Code> Codes(const HuffmanTable& table) {
    std::vector<Code> codes(256);
    uint16_t code = 0;
    size_t k = 0;
    // Codes of one length are consecutive numbers, and the shift appends a zero bit for the next
    // length. With kLumaDc, value 0 gets 00, the counter goes from 1 to 2, values 1 to 5 get 010
    // to 110, and 7 doubles to 14, so value 6 gets 1110. A decoder rebuilds the same codes from
    // the counts and values PutHuffman writes.
    for (int length = 1; length <= 16; ++length, code <<= 1)
        for (int i = 0; i < table.counts[length - 1]; ++i, ++code) codes[table.values[k++]] = {code, uint8_t(length)};
    return codes;
}

class BitWriter {
public:
    explicit BitWriter(Bytes& out) : out_(out) {}
    void Put(uint32_t bits, int length) {
        // The mask drops the high bits of the negative numbers EncodeBlock passes. Fewer than 8
        // bits wait between calls and at most 16 are added, so the pending bits fit in 32; bits
        // already written slide out at the top.
        acc_ = (acc_ << length) | (bits & ((1u << length) - 1));
        count_ += length;
        while (count_ >= 8) {
            const uint8_t byte = uint8_t(acc_ >> (count_ - 8));
            out_.push_back(byte);
            if (byte == 0xFF) out_.push_back(0);  // a data byte, not a marker
            count_ -= 8;
        }
    }
    void Flush() {
        if (count_ > 0) Put(0x7F, 8 - count_);  // padded with one bits
    }

private:
    Bytes& out_;
    uint32_t acc_ = 0;
    int count_ = 0;
};

struct Component {
    float quant[64];  // natural order
    std::vector<Code> dc, ac;
    // The quantised DC of the component's last block. EncodeBlock stores the difference from it,
    // so blocks must be coded in file order.
    int previousDc = 0;
};

void ScaledTable(const uint8_t* base, int quality, uint8_t* zigzagOut, float* naturalOut) {
    // Quality must be at least 1, as it is a divisor here. Quality 50 gives 100 percent, 25 gives
    // 200, and 90 gives 20, which turns a base entry of 16 into (320 + 50) / 100 = 3. At 100 the
    // scale is 0 and the clamp lifts each step to 1, since EncodeBlock divides by it; the upper
    // bound fits one byte.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    for (int i = 0; i < 64; ++i) {
        const int q = std::clamp((base[kZigzag[i]] * scale + 50) / 100, 1, 255);
        zigzagOut[i] = uint8_t(q);
        naturalOut[kZigzag[i]] = float(q);
    }
}

int Category(int v) {
    int n = 0;
    // Counts the bits of the magnitude: 0 gives 0, -3 gives 2, 5 gives 3.
    for (int a = v < 0 ? -v : v; a; a >>= 1) ++n;
    return n;
}

// Transforms, quantises and writes one 8x8 block of level-shifted samples.
void EncodeBlock(const float* samples, Component& c, BitWriter& bits) {
    // Built once for all blocks. The factors sqrt(1/8) and 1/2 make the transform orthonormal,
    // which is the scale JPEG expects: a flat block of value 10 yields a DC coefficient of 80.
    static const std::vector<float> cosines = [] {
        std::vector<float> t(64);
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                t[u * 8 + x] = float((u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * kPi / 16));
        return t;
    }();
    float rows[64], coefficients[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            float s = 0;
            for (int x = 0; x < 8; ++x) s += cosines[u * 8 + x] * samples[y * 8 + x];
            rows[y * 8 + u] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            float s = 0;
            for (int y = 0; y < 8; ++y) s += cosines[v * 8 + y] * rows[y * 8 + u];
            coefficients[v * 8 + u] = s;
        }
    int q[64];
    for (int i = 0; i < 64; ++i) q[i] = int(std::lround(coefficients[kZigzag[i]] / c.quant[kZigzag[i]]));

    const int diff = q[0] - c.previousDc;
    c.previousDc = q[0];
    const int dcSize = Category(diff);
    bits.Put(c.dc[dcSize].bits, c.dc[dcSize].length);
    // Negative values are sent as value minus one, cut to the low bits of their size: -3 has size
    // 2 and -4 ends in 00, while 3 is sent as 11. A leading 0 thus marks a negative value, and
    // size 0 adds no bits.
    bits.Put(uint32_t(diff < 0 ? diff - 1 : diff), dcSize);
    int run = 0;
    for (int i = 1; i < 64; ++i) {
        if (q[i] == 0) {
            ++run;
            continue;
        }
        // The run field has 4 bits, so 0xF0 stands for 16 zeros. Twenty zeros before a 3 give one
        // 0xF0, then 0x42 for run 4 and size 2. This waits for a nonzero value, so trailing zeros
        // cost no such codes.
        for (; run > 15; run -= 16) bits.Put(c.ac[0xF0].bits, c.ac[0xF0].length);
        const int size = Category(q[i]);
        const Code& code = c.ac[(run << 4) | size];
        bits.Put(code.bits, code.length);
        bits.Put(uint32_t(q[i] < 0 ? q[i] - 1 : q[i]), size);
        run = 0;
    }
    // Value 0 ends the block early; it is left out when the last coefficient is nonzero, as all 64
    // are then accounted for.
    if (run > 0) bits.Put(c.ac[0].bits, c.ac[0].length);
}

void PutMarker(Bytes& out, uint8_t marker, size_t length) {
    // The stored length counts its own two bytes but not the marker: 130 bytes of quantisation
    // tables are announced as 132.
    out.insert(out.end(), {0xFF, marker, uint8_t((length + 2) >> 8), uint8_t(length + 2)});
}

void PutHuffman(Bytes& out, uint8_t tableClassAndId, const HuffmanTable& table) {
    out.push_back(tableClassAndId);
    out.insert(out.end(), table.counts, table.counts + 16);
    out.insert(out.end(), table.values.begin(), table.values.end());
}

}  // namespace

Bytes EncodeBaselineJpeg(const Rgb& p, int quality) {
    Component luma, cb, cr;
    uint8_t lumaTable[64], chromaTable[64];
    ScaledTable(kLumaQuant, quality, lumaTable, luma.quant);
    ScaledTable(kChromaQuant, quality, chromaTable, cb.quant);
    // Cr shares Cb's steps and codes but needs its own Component for its running DC.
    std::copy(cb.quant, cb.quant + 64, cr.quant);
    luma.dc = Codes(kLumaDc), luma.ac = Codes(kLumaAc);
    cb.dc = cr.dc = Codes(kChromaDc);
    cb.ac = cr.ac = Codes(kChromaAc);

    Bytes out = {0xFF, 0xD8};
    PutMarker(out, 0xDB, 2 * 65);
    out.push_back(0);
    out.insert(out.end(), lumaTable, lumaTable + 64);
    out.push_back(1);
    out.insert(out.end(), chromaTable, chromaTable + 64);
    PutMarker(out, 0xC0, 15);
    // Height comes before width, two bytes each, so neither may pass 65535. Each component gives
    // its id, sampling factors and quantisation table; 0x22 against 0x11 gives luma twice the
    // chroma resolution both ways.
    out.insert(out.end(), {8, uint8_t(p.height >> 8), uint8_t(p.height), uint8_t(p.width >> 8), uint8_t(p.width), 3,
                           1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    PutMarker(out, 0xC4, 4 * 17 + kLumaDc.values.size() + kLumaAc.values.size() + kChromaDc.values.size() +
                             kChromaAc.values.size());
    PutHuffman(out, 0x00, kLumaDc);
    PutHuffman(out, 0x10, kLumaAc);
    PutHuffman(out, 0x01, kChromaDc);
    PutHuffman(out, 0x11, kChromaAc);
    PutMarker(out, 0xDA, 10);
    out.insert(out.end(), {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});

    // Samples of the pixel at (x, y), the edges repeated past the picture.
    auto pixel = [&](int x, int y) {
        return &p.pixels[(size_t(std::min(y, p.height - 1)) * p.width + std::min(x, p.width - 1)) * 3];
    };
    BitWriter bits(out);
    float y[4][64], u[64], v[64];
    for (int my = 0; my < p.height; my += 16)
        for (int mx = 0; mx < p.width; mx += 16) {
            // Cleared for each 16x16 block because the chroma samples are summed up below.
            std::fill(u, u + 64, 0.f);
            std::fill(v, v + 64, 0.f);
            for (int dy = 0; dy < 16; ++dy)
                for (int dx = 0; dx < 16; ++dx) {
                    const uint8_t* s = pixel(mx + dx, my + dy);
                    const float r = s[0], g = s[1], b = s[2];
                    // For dx = 10 and dy = 3 the luma goes to block 1 at index 26 and the chroma
                    // to index 13. Chroma already lies around zero, so only luma is shifted by
                    // 128; the division by 4 makes each chroma sum a mean over 2x2 pixels.
                    y[(dy / 8) * 2 + dx / 8][(dy % 8) * 8 + dx % 8] = 0.299f * r + 0.587f * g + 0.114f * b - 128;
                    u[(dy / 2) * 8 + dx / 2] += (-0.168736f * r - 0.331264f * g + 0.5f * b) / 4;
                    v[(dy / 2) * 8 + dx / 2] += (0.5f * r - 0.418688f * g - 0.081312f * b) / 4;
                }
            // The scan expects this order in each 16x16 block: four luma blocks, left to right and
            // top to bottom, then Cb, then Cr.
            for (auto& block : y) EncodeBlock(block, luma, bits);
            EncodeBlock(u, cb, bits);
            EncodeBlock(v, cr, bits);
        }
    // The end marker must start on a byte boundary and must not get a stuffed zero, hence the
    // flush first and the direct insert.
    bits.Flush();
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

}  // namespace bench
