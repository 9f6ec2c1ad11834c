#ifndef IMAGING_BYTE_READER_H
#define IMAGING_BYTE_READER_H

#include <cstddef>
#include <cstdint>

namespace imaging {

struct PixelBlock;

// A view of a file's bytes, and, for a whole file that pictures may show in
// place, what keeps them (see Picture::ShowRows).
struct ByteSpan {
    const uint8_t* data = nullptr;
    size_t size = 0;
    PixelBlock* keeper = nullptr;
};

// The only way adapters read input bytes: ask has(n), then read. A read past
// the end yields zeros and marks the reader failed, so a missed check shows up
// as a refused file rather than a stray read.
class ByteReader {
public:
    explicit ByteReader(ByteSpan bytes) : bytes_(bytes) {}

    bool has(size_t n) const { return n <= bytes_.size - pos_; }
    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t remaining() const { return bytes_.size - pos_; }

    bool seek(size_t pos) {
        if (pos > bytes_.size) return ok_ = false;
        pos_ = pos;
        return true;
    }
    bool skip(size_t n) {
        if (!has(n)) return ok_ = false;
        pos_ += n;
        return true;
    }
    // The next n bytes, or null (and failed) when fewer remain.
    const uint8_t* take(size_t n) {
        if (!has(n)) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* p = bytes_.data + pos_;
        pos_ += n;
        return p;
    }
    // The bytes from here to the end, consumed.
    ByteSpan rest() {
        ByteSpan r{bytes_.data + pos_, remaining()};
        pos_ = bytes_.size;
        return r;
    }

    uint8_t read_u8() {
        const uint8_t* p = take(1);
        return p ? p[0] : 0;
    }
    uint16_t read_u16le() {
        const uint8_t* p = take(2);
        return p ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
    }
    uint16_t read_u16be() {
        const uint8_t* p = take(2);
        return p ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
    }
    uint32_t read_u32le() {
        const uint8_t* p = take(4);
        return p ? (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24) : 0;
    }
    uint32_t read_u32be() {
        const uint8_t* p = take(4);
        return p ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]}) : 0;
    }
    int32_t read_i32le() { return static_cast<int32_t>(read_u32le()); }

private:
    ByteSpan bytes_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace imaging

#endif
