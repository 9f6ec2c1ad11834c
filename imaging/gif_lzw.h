// The GIF adapter's own LZW decoder, for frames whose minimum code size is 9
// to 11: valid GIF (codes still take at most 12 bits) that giflib refuses
// when it sets up decompression.
#ifndef IMAGING_GIF_LZW_H
#define IMAGING_GIF_LZW_H

#include <cstdint>
#include <vector>

#include "byte_reader.h"

namespace imaging {
namespace gif {

constexpr int kMaxCodeBits = 12;
constexpr int kMaxMinCodeSize = kMaxCodeBits - 1;

// Reads a frame's pixel indices a row at a time from its data blocks.
class LzwDecoder {
public:
    // blocks starts at the first data block's length byte, right after the
    // minimum code size, which is 2 to kMaxMinCodeSize.
    LzwDecoder(ByteReader blocks, int minCodeSize);

    // Fills the next `width` indices; false when the data ends or breaks
    // before they are all decoded.
    bool Line(uint16_t* line, size_t width);

private:
    bool NextCode(unsigned& code);
    bool Expand(unsigned code);  // pushes code's string onto pending_

    ByteReader blocks_;
    size_t blockLeft_ = 0;
    bool blocksEnded_ = false;
    uint32_t bits_ = 0;
    int bitCount_ = 0;

    const int minCodeSize_;
    const unsigned clear_, end_;
    int codeBits_ = 0;
    unsigned next_ = 0;
    int previous_ = -1;  // no code yet since the last clear
    uint16_t prefix_[1 << kMaxCodeBits] = {};
    uint16_t suffix_[1 << kMaxCodeBits] = {};
    uint16_t first_[1 << kMaxCodeBits] = {};  // each string's first index
    std::vector<uint16_t> pending_;           // a string's indices, last first
};

}  // namespace gif
}  // namespace imaging

#endif
