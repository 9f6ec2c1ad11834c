#include "gif_lzw.h"

namespace imaging {
namespace gif {

LzwDecoder::LzwDecoder(ByteReader blocks, int minCodeSize)
    : blocks_(blocks),
      minCodeSize_(minCodeSize),
      clear_(1u << minCodeSize),
      end_(clear_ + 1),
      codeBits_(minCodeSize + 1),
      next_(clear_ + 2) {
    for (unsigned i = 0; i < clear_; ++i) suffix_[i] = first_[i] = static_cast<uint16_t>(i);
    pending_.reserve(1 << kMaxCodeBits);
}

// Codes are packed from each byte's least significant bit, across data
// blocks; an empty block ends the data, and so does the file's end.
bool LzwDecoder::NextCode(unsigned& code) {
    while (bitCount_ < codeBits_) {
        if (blockLeft_ == 0) {
            if (blocksEnded_ || !blocks_.has(1)) return false;
            blockLeft_ = blocks_.read_u8();
            if (blockLeft_ == 0) blocksEnded_ = true;
            continue;
        }
        if (!blocks_.has(1)) return false;
        bits_ |= uint32_t{blocks_.read_u8()} << bitCount_;
        bitCount_ += 8;
        --blockLeft_;
    }
    code = bits_ & ((1u << codeBits_) - 1);
    bits_ >>= codeBits_;
    bitCount_ -= codeBits_;
    return true;
}

bool LzwDecoder::Expand(unsigned code) {
    if (code == clear_) {
        codeBits_ = minCodeSize_ + 1;
        next_ = clear_ + 2;
        previous_ = -1;
        return true;
    }
    if (code == end_) return false;
    if (previous_ < 0) {
        if (code >= clear_) return false;  // only a literal may follow a clear
        pending_.push_back(static_cast<uint16_t>(code));
        previous_ = static_cast<int>(code);
        return true;
    }
    if (code > next_) return false;
    // A code not yet in the table (code == next_) is the previous string and
    // its own first index.
    const auto prev = static_cast<unsigned>(previous_);
    const unsigned known = code < next_ ? code : prev;
    const uint16_t head = first_[known];
    if (code == next_) pending_.push_back(head);
    for (unsigned c = known; c >= clear_; c = prefix_[c]) pending_.push_back(suffix_[c]);
    pending_.push_back(head);
    if (next_ < 1u << kMaxCodeBits) {
        prefix_[next_] = static_cast<uint16_t>(prev), suffix_[next_] = head, first_[next_] = first_[prev];
        ++next_;
        if (next_ == 1u << codeBits_ && codeBits_ < kMaxCodeBits) ++codeBits_;
    }
    previous_ = static_cast<int>(code);
    return true;
}

bool LzwDecoder::Line(uint16_t* line, size_t width) {
    for (size_t x = 0; x < width;) {
        if (pending_.empty()) {
            unsigned code = 0;
            if (!NextCode(code) || !Expand(code)) return false;
            continue;
        }
        line[x++] = pending_.back();
        pending_.pop_back();
    }
    return true;
}

}  // namespace gif
}  // namespace imaging
